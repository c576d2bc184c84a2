// The companion panel's costs, side by side with procps in one run:
// - paint time after a merge: the panel over a busy fixture state, 300 merges (processor, network, memory and
//   battery figures changing as the fast loop changes them), each applied and painted at once; p50 and p99;
// - the companion (`quillotaver-menu --show-panel`, under the display the run is given) with its panel open for
//   --seconds (60), its processor share from /proc/<pid>/stat, against `top -b -d 1.5` over the same time (its
//   share from the children's rusage); then the same with the panel closed.
// Goals: open at most 2x top's share and under 1 %; closed near 0.
// Run under a display and a session bus: dbus-run-session -- xvfb-run -a build/dev/bench/panel/bench_panel
#include "companion/PanelFixtures.h"
#include "companion/panel/HelperPanelView.h"
#include "kit/Fonts.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

using namespace qv;

namespace {

double percentile(QList<double> v, double p)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    const qsizetype i = std::min<qsizetype>(v.size() - 1, qsizetype(std::ceil(p * double(v.size())) - 1));
    return v[std::max<qsizetype>(i, 0)];
}

// utime + stime of a process in clock ticks; -1 when it is gone.
long long processTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    const qsizetype close = line.lastIndexOf(')');
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // After the name: state is field 3, utime 14 and stime 15 (1-based over the whole line).
    if (fields.size() < 13)
        return -1;
    return fields[11].toLongLong() + fields[12].toLongLong();
}

double childrenCpu()
{
    rusage u {};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void paintAfterMerges()
{
    test::FakePanelModel model;
    model.current = test::busyState();
    HelperPanelView panel(&model);
    panel.show();
    QCoreApplication::processEvents();
    QList<double> ms;
    PanelState s = model.current;
    for (int i = 0; i < 300; ++i) {
        s.sections.cpu.usage = 0.3 + 0.2 * std::sin(i * 0.3);
        s.sections.cpu.history.append(s.sections.cpu.usage);
        if (s.sections.cpu.history.size() > 40)
            s.sections.cpu.history.removeFirst();
        s.sections.network.download = 1'000'000 + 500'000 * std::cos(i * 0.2);
        s.sections.memory.used = 12'000'000'000 + i * 1'000'000;
        s.sections.battery.level = 0.5 + 0.001 * i;
        QElapsedTimer t;
        t.start();
        model.set(s);
        panel.repaint();
        ms << double(t.nsecsElapsed()) / 1e6;
        if (i == 100) // the rest with the processor card open, as someone watching it would have it
            panel.toggleSection(HelperSection::cpu, false);
    }
    std::printf("paint after a merge: p50 %.2f ms, p99 %.2f ms (%lld merges)\n", percentile(ms, 0.5),
        percentile(ms, 0.99), (long long)ms.size());
    std::fflush(stdout);
}

bool busNameOwned(const QString& name)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface()->isServiceRegistered(name).value();
}

struct Share {
    double companion = -1; // percent of one processor
    double top = -1;
};

Share measure(const QString& companion, bool open, int seconds)
{
    Share out;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(companion, open ? QStringList { QStringLiteral("--show-panel") } : QStringList {});
    if (!p.waitForStarted())
        return out;
    for (int i = 0; i < 100 && !busNameOwned(QStringLiteral("com.quillotaver.menu")); ++i)
        QThread::msleep(100);
    QThread::sleep(2); // settle: the first passes read everything once
    const long long before = processTicks(p.processId());
    const double topBefore = childrenCpu();
    QProcess top;
    top.start(QStringLiteral("top"),
        { QStringLiteral("-b"), QStringLiteral("-d"), QStringLiteral("1.5"), QStringLiteral("-n"),
            QString::number(int(seconds / 1.5)) });
    top.waitForFinished(seconds * 1000 + 30'000);
    top.readAllStandardOutput();
    const double topCpu = childrenCpu() - topBefore;
    const long long after = processTicks(p.processId());
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    if (before >= 0 && after >= 0)
        out.companion = 100.0 * double(after - before) / ticks / seconds;
    out.top = 100.0 * topCpu / seconds;
    p.terminate();
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished();
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 60;
    bool paintOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(3, atoi(argv[++i]));
        else if (qstrcmp(argv[i], "--paint-only") == 0)
            paintOnly = true;
    }
    const QByteArray display = qgetenv("DISPLAY");
    // This process paints offscreen; the companion gets the display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kit::installFonts();
    paintAfterMerges();
    if (paintOnly)
        return 0;

    const QString companion
        = QCoreApplication::applicationDirPath() + QStringLiteral("/../../src/app/quillotaver-menu");
    if (!QFileInfo(companion).isExecutable() || display.isEmpty() || !QDBusConnection::sessionBus().isConnected()) {
        // bench/run runs every benchmark as it is; the processor share needs the companion, a display and a bus.
        std::printf("processor share: skipped (needs %s, a display and a session bus)\n", qPrintable(companion));
        return 0;
    }
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    const Share open = measure(companion, true, seconds);
    std::printf("panel open %d s: companion %.2f %% of a processor, top -b -d 1.5 %.2f %% (ratio %.2f)\n", seconds,
        open.companion, open.top, open.top > 0 ? open.companion / open.top : 0.0);
    const Share closed = measure(companion, false, seconds);
    std::printf("panel closed %d s: companion %.2f %% of a processor, top -b -d 1.5 %.2f %%\n", seconds,
        closed.companion, closed.top);
    std::fflush(stdout);
    return open.companion >= 0 && closed.companion >= 0 ? 0 : 1;
}
