/*
 * Reads the system's counters and shapes them for the status screen. Processor load and network
 * speed need the previous reading, so they live in the instance; the other readings are static and
 * keep nothing between calls. The process list comes from a child process and is awaited.
 */
#include "performance/SystemSampler.h"

#include "core/Shell.h"
#include "platform/Profile.h"
#include "platform/ToolPaths.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>

namespace qv {

namespace SC = platform::SystemCounters;

SystemSampler::Clock SystemSampler::steadyClock()
{
    return [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
}

// The network part needs a start time, so m_clock must stay declared before m_network, and the
// clock must be callable already here.
SystemSampler::SystemSampler(Clock clock)
    : m_clock(std::move(clock))
    , m_network(m_clock())
{ }

double SystemSampler::cpuUsage()
{
    const std::optional<QList<SC::ProcessorTicks>> ticks = SC::processorTicks();
    return ticks ? m_load.update(*ticks) : 0.0;
}

NetworkThroughput::Speed SystemSampler::networkSpeed()
{
    const double now = m_clock();
    const std::optional<NetworkThroughput::Counters> counters = SC::interfaceBytes();
    // Returns before update(), so a failed read does not enter the stored counters.
    if (!counters)
        return {};
    return m_network.update(
        NetworkThroughput::counted(*counters, platform::Profile::current().networkExcludedPrefixes), now);
}

SystemSampler::Memory SystemSampler::memoryUsage()
{
    Memory m;
    m.total = SC::physicalMemory();
    const std::optional<qint64> used = SC::usedMemory();
    // When only the used amount is unreadable, the total is still given, with used and ratio at 0.
    if (!used)
        return m;
    m.used = *used;
    m.ratio = m.total > 0 ? std::min(double(m.used) / double(m.total), 1.0) : 0.0;
    return m;
}

qint64 SystemSampler::compressedMemory()
{
    return SC::compressedMemory();
}

std::optional<SC::BatteryHealth> SystemSampler::batteryInfo()
{
    return SC::batteryHealth();
}

std::optional<SC::PowerSource> SystemSampler::powerSource()
{
    return SC::powerSource();
}

std::array<double, 3> SystemSampler::loadAverage()
{
    return SC::loadAverage();
}

QCoro::Task<QList<ProcessSample>> SystemSampler::topProcesses(int limit)
{
    const ToolCommand command
        = toolCommand(QStringLiteral("ps"), { QStringLiteral("-axo"), QStringLiteral("pid=,pcpu=,rss=,comm=") });
    // Being static, the coroutine holds no sampler across this wait. The "=" after each column
    // name keeps ps from printing a header.
    const Shell::Result result = co_await Shell::run(command.program, command.arguments, processListTimeout);
    if (result.status != 0)
        co_return QList<ProcessSample> {};
    co_return ProcessSample::parseList(result.output, limit);
}

} // namespace qv
