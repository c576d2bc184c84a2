/*
 * Turns successive interface byte counters into speeds by keeping the last reading with its time,
 * and filters interfaces by name.
 */
#include "hardware/NetworkThroughput.h"

#include <algorithm>

namespace qv {

NetworkThroughput::NetworkThroughput(double createdAt)
    : m_previousTime(createdAt)
{ }

NetworkThroughput::Speed NetworkThroughput::update(const Counters& counters, double now)
{
    quint64 received = 0;
    quint64 sent = 0;
    if (m_primed) {
        for (auto it = counters.cbegin(); it != counters.cend(); ++it) {
            const auto old = m_previous.constFind(it.key());
            if (old == m_previous.cend())
                continue;
            // Compared before subtracting, since a negative difference would wrap to a huge
            // unsigned number. Each direction is checked separately, so a reset of one still lets
            // the other count.
            if (it->rx >= old->rx)
                received += it->rx - old->rx;
            if (it->tx >= old->tx)
                sent += it->tx - old->tx;
        }
    }
    // The floor also covers a zero or negative time step. 1000 bytes after 0.05 s are divided by
    // 0.2 and give 5000 bytes per second, not 20000.
    const double elapsed = std::max(now - m_previousTime, minimumInterval);
    m_previous = counters;
    m_previousTime = now;
    m_primed = true;
    return { double(received) / elapsed, double(sent) / elapsed };
}

NetworkThroughput::Counters NetworkThroughput::counted(const Counters& counters, const QStringList& excludedPrefixes)
{
    Counters out;
    for (auto it = counters.cbegin(); it != counters.cend(); ++it) {
        // An empty prefix list excludes nothing.
        const bool excluded = std::any_of(excludedPrefixes.cbegin(), excludedPrefixes.cend(),
            [&](const QString& prefix) { return it.key().startsWith(prefix); });
        if (!excluded)
            out.insert(it.key(), *it);
    }
    return out;
}

} // namespace qv
