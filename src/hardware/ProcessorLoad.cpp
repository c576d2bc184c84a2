/*
 * Computes load from the growth of the tick counters between calls, weighting processors by their
 * ticks: busy growth of 30 and 10 over totals of 100 each gives 0.2.
 */
#include "hardware/ProcessorLoad.h"

#include <algorithm>
#include <utility>

namespace qv {

double ProcessorLoad::update(const QList<Ticks>& ticks)
{
    const QList<Ticks> old = std::exchange(m_previous, ticks);
    if (old.isEmpty() || old.size() != ticks.size())
        return 0;
    double busy = 0;
    double total = 0;
    for (qsizetype i = 0; i < ticks.size(); ++i) {
        if (ticks[i].total < old[i].total || ticks[i].busy < old[i].busy)
            continue;
        busy += double(ticks[i].busy - old[i].busy);
        total += double(ticks[i].total - old[i].total);
    }
    // No growth in the totals gives 0 instead of a division by zero.
    return total > 0 ? std::clamp(busy / total, 0.0, 1.0) : 0.0;
}

} // namespace qv
