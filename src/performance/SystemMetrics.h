#pragma once

#include "core/DiskInfo.h"

#include <QList>

#include <array>
#include <optional>

namespace qv {

// One complete sample of the status screen.
struct SystemMetrics {
    static constexpr int historyLength = 40;

    double cpu = 0; // 0...1
    double memoryRatio = 0; // memoryUsed / memoryTotal, 0...1
    qint64 memoryUsed = 0;
    qint64 memoryTotal = 0;
    qint64 compressedMemory = 0;
    qint64 swapUsed = 0;
    double downSpeed = 0; // bytes per second over the counted interfaces
    double upSpeed = 0;
    std::optional<double> batteryLevel; // 0...1; absent without a power source that reports a charge
    std::optional<double> batteryHealth; // full-charge over design capacity, at most 1
    std::optional<int> batteryCycles;
    bool charging = false;
    bool onAC = false;
    int memoryPressureLevel = 0; // 1 normal, 2 warning, 4 critical; 0 unreadable; other values kept as read
    std::array<double, 3> load {}; // 1, 5 and 15 minutes
    DiskInfo disk;
    double uptime = 0; // seconds since boot
    QList<double> cpuHistory; // oldest first, at most historyLength each
    QList<double> memoryHistory;
    QList<double> netHistory; // (down + up) relative to 25 MiB/s, at most 1

    bool operator==(const SystemMetrics&) const = default;

    // The combined traffic that fills the network chart.
    static constexpr double netHistoryScale = 26214400.0;
    static double netHistoryValue(double downSpeed, double upSpeed);
    // `history` with `value` appended and only the last historyLength values kept.
    static void append(QList<double>& history, double value);
};

} // namespace qv
