#pragma once

// Temporary copies of the companion's records and formatters, until the monitor's own land.

#include "hardware/DiskHealthInfo.h"
#include "hardware/HardwareReadings.h"
#include "hardware/ThermalPressure.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace qv {

enum class HelperSection { protection, storage, memory, battery, cpu, network, devices };
QList<HelperSection> allHelperSections();

struct HelperDiskSnapshot {
    QString volumeName = QStringLiteral("Macintosh HD");
    qint64 total = 0;
    qint64 free = 0;
    int trashCount = 0;
    qint64 trashSize = 0;
    bool trashAccessible = true;
    std::optional<DiskHealthInfo> health;
};

enum class HelperMemoryPressure { normal, warning, critical, unknown };
QString title(HelperMemoryPressure pressure);

struct HelperMemorySnapshot {
    qint64 total = 0, used = 0, systemBytes = 0, appBytes = 0, availableBytes = 0, compressed = 0, swapUsed = 0;
    HelperMemoryPressure pressure = HelperMemoryPressure::unknown;
};

struct HelperBatterySnapshot {
    bool present = false;
    double level = 0;
    bool charging = false, onAC = false, fullyCharged = false;
    std::optional<double> health;
    std::optional<int> cycles;
    std::optional<double> temperatureC;
    std::optional<int> timeRemainingMinutes, timeToFullMinutes;
};

struct HelperCPUSnapshot {
    double usage = 0;
    QList<double> history;
    std::optional<CPUTemperatureReading> temperature;
    ThermalPressure thermal = ThermalPressure::nominal;
    double uptime = 0;
};

struct HelperSpeedTestResult {
    double downloadMbps = 0, uploadMbps = 0;
    QDateTime date;
};

struct HelperNetworkSnapshot {
    double download = 0, upload = 0;
    QList<double> history;
    QString interfaceName, interfaceType;
    std::optional<QString> ssid;
    QString security;
    bool isWiFi = false;
    std::optional<QString> vpnName;
    bool isConnected = false;
    std::optional<QDateTime> connectedSince;
    std::optional<HelperSpeedTestResult> speedTest;
};

struct HelperVolume {
    QString id, name;
    qint64 total = 0, free = 0;
};

struct HelperBluetoothDevice {
    QString id, name;
    bool connected = false;
    QHash<QString, int> batteries;
    QString batteryText() const;
};

struct HelperDevicesSnapshot {
    QList<HelperVolume> volumes;
    int externalDisplayCount = 0;
    QList<HelperBluetoothDevice> bluetooth;
};

struct HelperProtectionSnapshot {
    std::optional<QString> xprotectVersion;
    std::optional<bool> fullDiskAccessGranted;
};

enum class HelperFactorStatus { good, warning, critical };
enum class HelperHealthTier { critical = 0, attention = 1, fair = 2, good = 3, excellent = 4 };
QString title(HelperHealthTier tier);

struct HelperHealthFactor {
    QString id, title, detail;
    HelperFactorStatus status = HelperFactorStatus::good;
};

struct HelperHealth {
    int score = 100;
    HelperHealthTier tier = HelperHealthTier::excellent;
    QList<HelperHealthFactor> factors;
    QString summary() const;
};

struct HelperRecommendation {
    enum class Action { emptyTrash, freeMemory, openMain };
    QString id, symbol, title, detail;
    std::optional<QString> actionTitle;
    std::optional<Action> action;
};

struct HelperAppUsage {
    qint32 pid = 0;
    QString name;
    double cpu = 0;
    qint64 memory = 0;
    double power = 0;
};

QString formatPercent(double fraction);
QString formatByteRate(double bytesPerSecond);
QString formatMinutes(int minutes);
QString formatUptime(double seconds);

} // namespace qv
