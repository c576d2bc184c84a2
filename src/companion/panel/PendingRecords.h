/*
 * Declares plain value records for the panel's sections, together with the functions that put them
 * into words. Each snapshot starts from harmless defaults and uses optionals for readings that may
 * be absent, so a missing value stays distinct from zero. Defaulted equality compares snapshots
 * member by member, which lets a holder tell whether a new reading differs from the last.
 */
#pragma once

// Temporary copies of the companion's records and formatters, until the monitor's own land.

#include "hardware/DiskHealthInfo.h"
#include "hardware/HardwareReadings.h"
#include "hardware/ThermalPressure.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace qv {

enum class HelperSection { protection, storage, memory, battery, cpu, network, devices };
// Refers to one static list, built on the first call, so the reference stays valid for later use.
const QList<HelperSection>& allHelperSections();

struct HelperDiskSnapshot {
    QString volumeName = QStringLiteral("Macintosh HD");
    qint64 total = 0;
    qint64 free = 0;
    int trashCount = 0;
    qint64 trashSize = 0;
    bool trashAccessible = true;
    // Empty means no health information is held, which differs from a disk reported as bad.
    std::optional<DiskHealthInfo> health;
    bool operator==(const HelperDiskSnapshot&) const = default;
};

// The unknown value is the starting state of a memory snapshot and has a title of its own.
enum class HelperMemoryPressure { normal, warning, critical, unknown };
QString title(HelperMemoryPressure pressure);

struct HelperMemorySnapshot {
    qint64 total = 0, used = 0, systemBytes = 0, appBytes = 0, availableBytes = 0, compressed = 0, swapUsed = 0;
    HelperMemoryPressure pressure = HelperMemoryPressure::unknown;
    bool operator==(const HelperMemorySnapshot&) const = default;
};

struct HelperBatterySnapshot {
    bool present = false;
    double level = 0;
    bool charging = false, onAC = false, fullyCharged = false;
    // These readings are optional one by one: a battery can have a cycle count and no temperature,
    // for example.
    std::optional<double> health;
    std::optional<int> cycles;
    std::optional<double> temperatureC;
    std::optional<int> timeRemainingMinutes, timeToFullMinutes;
    bool operator==(const HelperBatterySnapshot&) const = default;
};

struct HelperCPUSnapshot {
    double usage = 0;
    // The history takes part in equality, so two snapshots with the same usage but different
    // histories are unequal.
    QList<double> history;
    std::optional<CPUTemperatureReading> temperature;
    ThermalPressure thermal = ThermalPressure::nominal;
    double uptime = 0;
    bool operator==(const HelperCPUSnapshot&) const = default;
};

struct HelperSpeedTestResult {
    double downloadMbps = 0, uploadMbps = 0;
    QDateTime date;
    bool operator==(const HelperSpeedTestResult&) const = default;
};

struct HelperNetworkSnapshot {
    double download = 0, upload = 0;
    QList<double> history;
    QString interfaceName, interfaceType;
    // An absent name is distinct from an empty one, and the two compare unequal.
    std::optional<QString> ssid;
    QString security;
    bool isWiFi = false;
    std::optional<QString> vpnName;
    bool isConnected = false;
    std::optional<QDateTime> connectedSince;
    std::optional<HelperSpeedTestResult> speedTest;
    bool operator==(const HelperNetworkSnapshot&) const = default;
};

struct HelperVolume {
    QString id, name;
    qint64 total = 0, free = 0;
    bool operator==(const HelperVolume&) const = default;
};

struct HelperBluetoothDevice {
    QString id, name;
    bool connected = false;
    // Keyed by the battery's part name. batteryText recognizes the left ear, right ear and case
    // keys when there are several entries, so a new part name needs a change there too.
    QMap<QString, int> batteries;
    QString batteryText() const;
    bool operator==(const HelperBluetoothDevice&) const = default;
};

struct HelperDevicesSnapshot {
    QList<HelperVolume> volumes;
    int externalDisplayCount = 0;
    QList<HelperBluetoothDevice> bluetooth;
    bool operator==(const HelperDevicesSnapshot&) const = default;
};

struct HelperProtectionSnapshot {
    std::optional<QString> xprotectVersion;
    std::optional<bool> fullDiskAccessGranted;
    bool operator==(const HelperProtectionSnapshot&) const = default;
};

// Anything other than good counts as a problem in HelperHealth::summary and is shown ahead of good
// factors.
enum class HelperFactorStatus { good, warning, critical };
// The numbers rise from worst to best, so tiers can be ordered by value.
enum class HelperHealthTier { critical = 0, attention = 1, fair = 2, good = 3, excellent = 4 };
QString title(HelperHealthTier tier);

struct HelperHealthFactor {
    QString id, title, detail;
    HelperFactorStatus status = HelperFactorStatus::good;
    bool operator==(const HelperHealthFactor&) const = default;
};

struct HelperHealth {
    int score = 100;
    HelperHealthTier tier = HelperHealthTier::excellent;
    QList<HelperHealthFactor> factors;
    // Joins the titles of at most two factors in list order, so the order of the list decides
    // which problems are named; a critical one in third place is not shown.
    QString summary() const;
    bool operator==(const HelperHealth&) const = default;
};

struct HelperRecommendation {
    enum class Action { emptyTrash, freeMemory, openMain };
    QString id, symbol, title, detail;
    std::optional<QString> actionTitle;
    std::optional<Action> action;
    bool operator==(const HelperRecommendation&) const = default;
};

struct HelperAppUsage {
    qint32 pid = 0;
    QString name;
    double cpu = 0;
    qint64 memory = 0;
    double power = 0;
    // Also part of equality: two entries with the same pid but different start times are unequal.
    quint64 startTime = 0;
    bool operator==(const HelperAppUsage&) const = default;
};

// Takes a fraction, not a percentage: 0.5 gives 50%.
QString formatPercent(double fraction);
QString formatByteRate(double bytesPerSecond);
// Sixty minutes or more splits into hours and minutes: 135 gives 2 hours and 15 minutes, while 59
// stays in minutes.
QString formatMinutes(int minutes);
QString formatUptime(double seconds);

} // namespace qv
