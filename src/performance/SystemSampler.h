#pragma once

#include "hardware/NetworkThroughput.h"
#include "hardware/ProcessorLoad.h"
#include "performance/ProcessSample.h"

#include <QList>

#include <qcoro/qcorotask.h>

#include <array>
#include <functional>
#include <optional>

namespace qv {

// The status screen's reader of live figures: processor load and network throughput as differences to the
// previous call (the rules of hardware/), memory, battery, load and the busiest processes, all from
// platform::SystemCounters below the host root. One instance per status model, used from the GUI thread only;
// no reading reports an error, a failed one gives the neutral value named below.
class SystemSampler {
public:
    // Seconds on a monotonic clock; tests drive their own.
    using Clock = std::function<double()>;
    static Clock steadyClock();

    explicit SystemSampler(Clock clock = steadyClock());

    // 0...1 since the previous call; 0 on the first call and when the counters cannot be read (the stored
    // ticks then stay as they were).
    double cpuUsage();
    // Download and upload bytes per second since the previous call over the profile's counted interfaces;
    // zeros on the first call, and zeros with nothing stored when no interface can be read.
    NetworkThroughput::Speed networkSpeed();

    struct Memory {
        qint64 used = 0;
        qint64 total = 0;
        double ratio = 0; // used / total, at most 1; 0 when total is 0
        bool operator==(const Memory&) const = default;
    };
    static Memory memoryUsage();
    static qint64 compressedMemory();
    static std::optional<platform::SystemCounters::BatteryHealth> batteryInfo();
    static std::optional<platform::SystemCounters::PowerSource> powerSource();
    static std::array<double, 3> loadAverage();

    // Runs the tool map's `ps -axo pid=,pcpu=,rss=,comm=` with a 5 s limit; empty unless it exits with 0.
    static QCoro::Task<QList<ProcessSample>> topProcesses(int limit);

    static constexpr double processListTimeout = 5.0;

private:
    Clock m_clock;
    ProcessorLoad m_load;
    NetworkThroughput m_network;
};

} // namespace qv
