#pragma once

#include "companion/monitor/HelperSnapshots.h"

#include <QList>
#include <QString>

#include <optional>

namespace qv {

enum class HelperFactorStatus { good, warning, critical };
QString toString(HelperFactorStatus status); // the case name

// Ordered by raw value: critical (0) is the lowest.
enum class HelperHealthTier { critical = 0, attention = 1, fair = 2, good = 3, excellent = 4 };
QString toString(HelperHealthTier tier); // the case name
// 0...4 only.
std::optional<HelperHealthTier> helperHealthTierFromRaw(int raw);
// "严重", "需要注意", "一般", "良好", "极佳", looked up.
QString title(HelperHealthTier tier);

// One line of the explanation under the score.
struct HelperHealthFactor {
    QString id; // "disk", "diskHealth", "memory", "battery", "uptime", "thermal" or "fda"
    QString title;
    QString detail;
    HelperFactorStatus status = HelperFactorStatus::good;

    bool operator==(const HelperHealthFactor&) const = default;
};

// The machine's health out of 100.
struct HelperHealth {
    int score = 100; // 0...100
    HelperHealthTier tier = HelperHealthTier::excellent;
    QList<HelperHealthFactor> factors; // in the order of evaluation

    // The titles of the first two factors that are not good (of the first two factors when all are), joined
    // with " · "; "" without factors.
    QString summary() const;

    // Pure: seven checks from 100 down (disk space, drive health, memory pressure, battery health, uptime, heat,
    // Full Disk Access); a missing input leaves its factor out and costs nothing.
    static HelperHealth evaluate(const HelperDiskSnapshot& disk, const HelperMemorySnapshot& memory,
        const HelperBatterySnapshot& battery, const HelperCPUSnapshot& cpu, std::optional<bool> fullDiskAccess);
    // The tier of a running total (which may be below 0).
    static HelperHealthTier tierOf(int total);

    bool operator==(const HelperHealth&) const = default;
};

} // namespace qv
