// top -l 1 -n <rows> -o power -stats pid,power: the busiest processes in the other platform's logging layout
// (summary lines, a "PID POWER" header, then the rows, highest first).
//
// Linux keeps no energy figure per process; POWER stands in as each process's processor percent (of one core)
// over a 1 s double sample of its ticks below the host root.

#include "platform/RunningApps.h"
#include "platform/SystemCounters.h"
#include "platform/tools/Subcommands.h"

#include <QDateTime>
#include <QHash>
#include <QThread>

#include <algorithm>

#include <unistd.h>

namespace qv::tools {

namespace {

using platform::RunningApps::ProcessId;
using platform::RunningApps::ProcessUsage;

constexpr unsigned long sampleMs = 1000;

} // namespace

int top(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    int rows = 40;
    bool ok = arguments.size() % 2 == 0;
    for (qsizetype i = 0; ok && i + 1 < arguments.size(); i += 2) {
        const QString& option = arguments[i];
        const QString& value = arguments[i + 1];
        if (option == QLatin1String("-l"))
            ok = value == QLatin1String("1");
        else if (option == QLatin1String("-n"))
            rows = value.toInt(&ok), ok = ok && rows >= 0;
        else if (option == QLatin1String("-o"))
            ok = value == QLatin1String("power") || value == QLatin1String("cpu");
        else if (option == QLatin1String("-stats"))
            ok = value == QLatin1String("pid,power");
        else
            ok = false;
    }
    if (!ok) {
        err << "usage: top -l 1 -n <rows> -o power -stats pid,power\n";
        return usageStatus;
    }

    QHash<ProcessId, quint64> before;
    for (const ProcessUsage& p : platform::RunningApps::usageNow())
        before.insert(p.id(), p.cpuTicks);
    QThread::msleep(sampleMs);
    const QList<ProcessUsage> after = platform::RunningApps::usageNow();
    const double ticks = double(::sysconf(_SC_CLK_TCK)) * (double(sampleMs) / 1000.0);

    QList<std::pair<pid_t, double>> shares;
    for (const ProcessUsage& p : after) {
        const auto it = before.constFind(p.id());
        const quint64 used = it == before.cend() || p.cpuTicks < *it ? 0 : p.cpuTicks - *it;
        shares.append({ p.pid, ticks > 0 ? double(used) / ticks * 100.0 : 0.0 });
    }
    std::stable_sort(shares.begin(), shares.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

    const auto load = platform::SystemCounters::loadAverage();
    out << "Processes: " << after.size() << " total\n";
    out << QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) << '\n';
    out << QString::asprintf("Load Avg: %.2f, %.2f, %.2f\n", load[0], load[1], load[2]);
    out << '\n';
    out << "PID    POWER\n";
    for (qsizetype i = 0; i < std::min<qsizetype>(rows, shares.size()); ++i)
        out << QString::asprintf("%-6d %.1f\n", int(shares[i].first), shares[i].second);
    return 0;
}

} // namespace qv::tools
