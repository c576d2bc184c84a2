// ps for the status screen's process list: `ps -axo <columns>` with header-less columns pid, pcpu, rss and comm
// in the other platform's layout, read from /proc below the host root.
//
// pcpu is the processor time used since the previous call over the wall time between them, not procps'
// lifetime average (an editor busy an hour ago would top the list). Each call leaves the processes' ticks in
// $XDG_RUNTIME_DIR/quillotaver-sys/ps.state; without a state younger than 30 s, two readings 200 ms apart
// stand in. rss is in KiB; comm is the executable's path, else the kernel's name.

#include "platform/AtomicSave.h"
#include "platform/HostRoot.h"
#include "platform/RunningApps.h"
#include "platform/SystemCounters.h"
#include "platform/tools/Subcommands.h"

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <unistd.h>

namespace qv::tools {

namespace {

using platform::RunningApps::ProcessId;
using platform::RunningApps::ProcessUsage;

enum class Column { pid, pcpu, rss, comm };

constexpr double stateMaxAge = 30.0;
// Ticks count in hundredths of a second: a shorter interval would make one tick a large share.
constexpr unsigned long doubleSampleMs = 200;

struct Reading {
    double time = 0; // seconds since boot
    QList<ProcessUsage> processes;
};

struct State {
    double time = 0;
    QHash<ProcessId, quint64> ticks;
};

// Seconds since boot: the kernel's boot-time clock on the host itself, a snapshot's own uptime below another root.
double bootClock()
{
    if (platform::HostRoot::root() != Path("/")) {
        if (const std::optional<double> up = platform::SystemCounters::uptime())
            return *up;
    }
    timespec ts {};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

Reading readNow()
{
    return { bootClock(), platform::RunningApps::usageNow() };
}

QString stateFile()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return {};
    return QFile::decodeName(runtime) + QStringLiteral("/quillotaver-sys/ps.state");
}

// "quillotaver-sys ps 1 <time>", then "<pid> <start> <ticks>" per process. Anything else reads as no state.
std::optional<State> loadState(const QString& file)
{
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = f.readAll().split('\n');
    const QList<QByteArray> head = lines.value(0).split(' ');
    bool ok = false;
    State state;
    if (head.size() != 4 || head[0] != "quillotaver-sys" || head[1] != "ps" || head[2] != "1")
        return std::nullopt;
    state.time = head[3].toDouble(&ok);
    if (!ok)
        return std::nullopt;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const QList<QByteArray> f3 = lines[i].split(' ');
        bool a = false, b = false, c = false;
        if (f3.size() != 3)
            return std::nullopt;
        const ProcessId id { pid_t(f3[0].toInt(&a)), f3[1].toULongLong(&b) };
        const quint64 ticks = f3[2].toULongLong(&c);
        if (!a || !b || !c)
            return std::nullopt;
        state.ticks.insert(id, ticks);
    }
    return state;
}

// Replaced atomically: two calls at once each leave a whole state, never a mixed one.
void saveState(const QString& file, const Reading& reading)
{
    if (file.isEmpty())
        return;
    const QString folder = QFileInfo(file).path();
    if (!QDir().mkpath(folder))
        return;
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QByteArray text = "quillotaver-sys ps 1 " + QByteArray::number(reading.time, 'f', 2) + '\n';
    for (const ProcessUsage& p : reading.processes)
        text += QByteArray::number(p.pid) + ' ' + QByteArray::number(p.startTime) + ' ' + QByteArray::number(p.cpuTicks)
            + '\n';
    platform::saveAtomically(Path(QFile::encodeName(file).toStdString()), text);
}

// The name as one safe field: every control character (C0, DEL, and C1 as UTF-8) becomes "?", so a name
// holding a line break cannot forge a row. Other bytes pass as they are.
QByteArray printable(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = quint8(bytes[i]);
        if (c < 0x20 || c == 0x7f) {
            out += '?';
        } else if (c == 0xc2 && i + 1 < bytes.size() && quint8(bytes[i + 1]) >= 0x80 && quint8(bytes[i + 1]) <= 0x9f) {
            out += '?';
            ++i;
        } else {
            out += char(c);
        }
    }
    return out;
}

QByteArray command(const ProcessUsage& p)
{
    const std::string& exe = p.executable.native();
    return printable(exe.empty() ? p.comm : QByteArray(exe.data(), qsizetype(exe.size())));
}

std::optional<QList<Column>> parseColumns(const QString& spec)
{
    QList<Column> columns;
    for (const QString& item : spec.split(QLatin1Char(','))) {
        if (item == QLatin1String("pid="))
            columns << Column::pid;
        else if (item == QLatin1String("pcpu="))
            columns << Column::pcpu;
        else if (item == QLatin1String("rss="))
            columns << Column::rss;
        else if (item == QLatin1String("comm="))
            columns << Column::comm;
        else
            return std::nullopt;
    }
    return columns;
}

} // namespace

int ps(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    QString spec;
    if (arguments.size() == 2 && arguments[0] == QLatin1String("-axo"))
        spec = arguments[1];
    else if (arguments.size() == 3 && arguments[0] == QLatin1String("-ax") && arguments[1] == QLatin1String("-o"))
        spec = arguments[2];
    const std::optional<QList<Column>> columns = spec.isEmpty() ? std::nullopt : parseColumns(spec);
    if (!columns) {
        err << "usage: ps -axo pid=,pcpu=,rss=,comm= (any of these columns, without headers)\n";
        return usageStatus;
    }

    const QString file = stateFile();
    const bool needsShare = columns->contains(Column::pcpu);
    std::optional<State> base;
    double interval = 0;
    Reading now;
    if (needsShare) {
        base = loadState(file);
        const double age = base ? bootClock() - base->time : 0;
        if (!base || age <= 0 || age >= stateMaxAge) {
            const Reading first = readNow();
            base = State { first.time, {} };
            for (const ProcessUsage& p : first.processes)
                base->ticks.insert(p.id(), p.cpuTicks);
            QThread::msleep(doubleSampleMs);
        } else if (age < doubleSampleMs / 1000.0) {
            QThread::msleep((unsigned long)((doubleSampleMs / 1000.0 - age) * 1000.0) + 1);
        }
        now = readNow();
        // A snapshot's clock stands still: its processes' ticks do too, so their share reads 0.
        interval = now.time > base->time ? now.time - base->time : doubleSampleMs / 1000.0;
        saveState(file, now);
    } else {
        now = readNow();
    }

    static const double ticksPerSecond = double(::sysconf(_SC_CLK_TCK));
    QByteArray text;
    const pid_t self = ::getpid();
    for (const ProcessUsage& p : now.processes) {
        // This tool itself is busy only because it is asked: it would top every list.
        if (p.pid == self && platform::HostRoot::root() == Path("/"))
            continue;
        QByteArray line;
        for (Column c : *columns) {
            if (!line.isEmpty())
                line += ' ';
            switch (c) {
            case Column::pid:
                line += QByteArray::number(p.pid).rightJustified(5, ' ');
                break;
            case Column::pcpu: {
                // A process the state does not know started since: all its ticks fall in its own lifetime.
                const auto known = base->ticks.constFind(p.id());
                const quint64 before = known == base->ticks.cend() ? 0 : *known;
                double span = interval;
                if (known == base->ticks.cend())
                    span = std::min(span, now.time - double(p.startTime) / ticksPerSecond);
                const quint64 used = p.cpuTicks >= before ? p.cpuTicks - before : 0;
                const double share = span > 0 ? 100.0 * double(used) / ticksPerSecond / span : 0.0;
                line += QByteArray::number(share, 'f', 1).rightJustified(4, ' ');
                break;
            }
            case Column::rss:
                line += QByteArray::number(p.residentBytes / 1024).rightJustified(5, ' ');
                break;
            case Column::comm:
                line += command(p);
                break;
            }
        }
        text += line + '\n';
    }
    out.flush();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace qv::tools
