/*
 * Scales traffic for the network chart and keeps the histories at a fixed length.
 */
#include "performance/SystemMetrics.h"

#include <algorithm>

namespace qv {

double SystemMetrics::netHistoryValue(double downSpeed, double upSpeed)
{
    // 13107200 bytes per second in total gives 0.5.
    return std::min((downSpeed + upSpeed) / netHistoryScale, 1.0);
}

void SystemMetrics::append(QList<double>& history, double value)
{
    history.append(value);
    if (history.size() > historyLength)
        history.remove(0, history.size() - historyLength);
}

} // namespace qv
