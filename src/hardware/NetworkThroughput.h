#pragma once

#include "platform/SystemCounters.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace qv {

// Network throughput between two readings of the interface byte counters, shared by both programs' samplers.
// Times are seconds on one monotonic clock chosen by the caller. One instance per sampler; not thread-safe.
class NetworkThroughput {
public:
    using Counters = QHash<QString, platform::SystemCounters::InterfaceBytes>;
    struct Speed {
        double down = 0; // received bytes per second
        double up = 0; // sent bytes per second
        bool operator==(const Speed&) const = default;
    };

    // The shortest interval a difference is divided by: two readings close together give no spike.
    static constexpr double minimumInterval = 0.2;

    explicit NetworkThroughput(double createdAt);

    // Bytes per second since the previous call, over the interfaces both readings have. The first call gives
    // zeros and primes the state; a counter lower than before (the interface was re-created) adds nothing.
    // Always stores the reading and its time.
    Speed update(const Counters& counters, double now);

    // The interfaces whose names begin with none of the prefixes (case-sensitive).
    static Counters counted(const Counters& counters, const QStringList& excludedPrefixes);

    bool primed() const { return m_primed; }

private:
    Counters m_previous;
    double m_previousTime;
    bool m_primed = false;
};

} // namespace qv
