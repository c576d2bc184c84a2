#pragma once

#include "hardware/DiskHealthInfo.h"
#include "hardware/HardwareReadings.h"
#include "hardware/ThermalPressure.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The companion's plain value records, one per panel section. The monitor model owns one published instance of
// each and replaces it as samples arrive; the panel only reads them. The initialisers are the values shown
// before the first sample.
namespace qv {

// The volume that holds the home folder, and the user's Trash.
struct HelperDiskSnapshot {
    QString volumeName = QStringLiteral("Macintosh HD");
    qint64 total = 0;
    qint64 free = 0; // df's available bytes
    qint64 used = 0; // df's used bytes; the blocks kept for the administrator are in neither
    int trashCount = 0; // top-level entries
    qint64 trashSize = 0; // allocated bytes
    bool trashAccessible = true; // false when the Trash folder could not be read
    std::optional<DiskHealthInfo> health; // the internal drive's NVMe health

    bool operator==(const HelperDiskSnapshot&) const = default;
};

enum class HelperMemoryPressure { normal, warning, critical, unknown };
QString toString(HelperMemoryPressure pressure); // the case name
// "正常", "偏高", "紧张", "未知", looked up.
QString title(HelperMemoryPressure pressure);

struct HelperMemorySnapshot {
    qint64 total = 0;
    qint64 used = 0;
    qint64 systemBytes = 0;
    qint64 appBytes = 0;
    qint64 availableBytes = 0;
    qint64 compressed = 0;
    qint64 swapUsed = 0;
    HelperMemoryPressure pressure = HelperMemoryPressure::unknown;

    bool operator==(const HelperMemorySnapshot&) const = default;
};

struct HelperBatterySnapshot {
    bool present = false;
    double level = 0; // fraction of full
    bool charging = false;
    bool onAC = false;
    bool fullyCharged = false;
    std::optional<double> health; // maximum over design capacity, at most 1
    std::optional<int> cycles;
    std::optional<double> temperatureC;
    std::optional<int> timeRemainingMinutes;
    std::optional<int> timeToFullMinutes;

    bool operator==(const HelperBatterySnapshot&) const = default;
};

struct HelperCPUSnapshot {
    static constexpr int historyLength = 40;

    double usage = 0; // 0...1 of all processor time
    QList<double> history; // oldest first, at most historyLength
    std::optional<CPUTemperatureReading> temperature;
    ThermalPressure thermal = ThermalPressure::nominal;
    double uptime = 0; // seconds since boot

    bool operator==(const HelperCPUSnapshot&) const = default;
};

struct HelperSpeedTestResult {
    double downloadMbps = 0;
    double uploadMbps = 0;
    QDateTime date; // when the result was read

    bool operator==(const HelperSpeedTestResult&) const = default;
};

// The reading of one interface summary.
struct HelperNetworkDetails {
    std::optional<QString> ssid;
    QString interfaceType;
    QString security;
    bool isConnected = false;

    bool operator==(const HelperNetworkDetails&) const = default;
};

struct HelperNetworkSnapshot {
    static constexpr int historyLength = 40;

    double download = 0; // bytes per second over every counted interface
    double upload = 0;
    QList<double> history;
    QString interfaceName; // the primary interface
    QString interfaceType; // as the interface summary reports it
    std::optional<QString> ssid; // none when the system reports none or withholds it
    QString security;
    bool isWiFi = false;
    std::optional<QString> vpnName;
    bool isConnected = false;
    std::optional<QDateTime> connectedSince; // when the current connection was first seen
    std::optional<HelperSpeedTestResult> speedTest; // the last speed test

    bool operator==(const HelperNetworkSnapshot&) const = default;
};

struct HelperVolume {
    QString id; // the mount point
    QString name;
    qint64 total = 0;
    qint64 free = 0; // df's available bytes
    qint64 used = 0; // df's used bytes

    bool operator==(const HelperVolume&) const = default;
};

struct HelperBluetoothDevice {
    QString id; // "connected-<name>" or "paired-<name>"
    QString name;
    bool connected = false;
    // Part name ("电量", "左耳", "右耳", "充电盒") to a level in percent, 0...100.
    QMap<QString, int> batteries;

    // "" without levels; "85%" for one; "左耳 40% · 右耳 50% · 充电盒 30%" (only those three) for several.
    QString batteryText() const;
    // The published order: a low device (a level below 20) first, then a connected one, then by name (localised,
    // case-insensitive).
    static bool sortsBefore(const HelperBluetoothDevice& a, const HelperBluetoothDevice& b);

    bool operator==(const HelperBluetoothDevice&) const = default;
};

struct HelperDevicesSnapshot {
    QList<HelperVolume> volumes;
    int externalDisplayCount = 0;
    QList<HelperBluetoothDevice> bluetooth;

    bool operator==(const HelperDevicesSnapshot&) const = default;
};

struct HelperProtectionSnapshot {
    std::optional<QString> xprotectVersion; // the malware definitions' version; none when unreadable
    std::optional<bool> fullDiskAccessGranted; // none when it cannot be told

    bool operator==(const HelperProtectionSnapshot&) const = default;
};

// One row of the process list.
struct HelperProcess {
    qint32 pid = 0;
    QString name; // the last path component of the command
    double cpu = 0; // percent of one core, as the process list reports it (can exceed 100)
    qint64 memory = 0; // resident bytes

    bool operator==(const HelperProcess&) const = default;
};

// One application in the usage lists, listed and quit under one process; its figures are that process's alone.
struct HelperAppUsage {
    qint32 pid = 0;
    QString name;
    double cpu = 0; // percent of one core
    qint64 memory = 0; // resident bytes
    double power = 0; // the energy figure of the process monitor
    quint64 startTime = 0; // the process's start (clock ticks after boot): a quit never reaches a reused pid

    bool operator==(const HelperAppUsage&) const = default;
};

// ---- Formatters every panel view uses.

// The fraction at most 1, as a whole percentage rounded half away from zero; negative or undefined gives "0%".
QString formatPercent(double fraction);
// "%.0f B/s" below 1024, then "%.1f KB/s", "%.1f MB/s", "%.2f GB/s"; negative or undefined counts as 0.
QString formatByteRate(double bytesPerSecond);
// "{0} 小时 {1} 分" from 60 minutes on, else "{0} 分钟".
QString formatMinutes(int minutes);
// "{0} 天 {1} 小时", "{0} 小时 {1} 分" or "{0} 分钟" of the whole seconds (0 below 1).
QString formatUptime(double seconds);
// A whole percentage of a fraction (no clamping), rounded half away from zero.
int roundedPercent(double fraction);

} // namespace qv
