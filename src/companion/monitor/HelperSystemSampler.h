#pragma once

#include "companion/monitor/HelperSnapshots.h"
#include "hardware/NetworkThroughput.h"
#include "hardware/ProcessorLoad.h"
#include "platform/PathText.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <mutex>
#include <optional>

// The companion's reader of system figures and the runner every one of its commands goes through. Readers
// never fail: a failed system call gives 0, none, an empty list or the profile's volume name. Only the processor
// load and the network throughput keep state (the previous reading, under one lock), so calls may come from
// any thread and may overlap.
namespace qv {

class HelperSystemSampler {
public:
    // Seconds on a monotonic clock.
    using Clock = std::function<double()>;

    struct RunResult {
        int status = 0; // the exit status; -1 not launched; -2 stopped at its time limit
        QByteArray output; // standard output only, raw bytes
        bool operator==(const RunResult&) const = default;
    };
    static constexpr int launchFailed = -1;
    static constexpr int timedOut = -2;

    struct NetworkDetailSample {
        QString interfaceName;
        QString interfaceType;
        std::optional<QString> ssid;
        QString security;
        bool isWiFi = false;
        std::optional<QString> vpnName;
        bool isConnected = false;
        bool operator==(const NetworkDetailSample&) const = default;
    };

    struct TrashReading {
        int count = 0;
        qint64 size = 0;
        bool accessible = true;
        bool operator==(const TrashReading&) const = default;
    };

    struct VolumeReading {
        QString name;
        qint64 total = 0;
        qint64 available = 0;
        qint64 used = 0;
        bool operator==(const VolumeReading&) const = default;
    };

    struct BatteryDetails {
        std::optional<double> health;
        std::optional<int> cycles;
        std::optional<int> minutesToEmpty; // 1...5999, else none
        std::optional<int> minutesToFull;
        bool fullyCharged = false;
        bool operator==(const BatteryDetails&) const = default;
    };

    // One address of the interface list (the seam tests replace).
    struct InterfaceAddress {
        QString name;
        bool ipv4 = false;
        unsigned flags = 0; // IFF_UP, IFF_RUNNING, IFF_LOOPBACK ...
    };
    using InterfaceSource = std::function<QList<InterfaceAddress>()>;
    // getifaddrs(3) unless a test installed another source; an empty function restores it.
    static void setInterfaceSource(InterfaceSource source);

    explicit HelperSystemSampler(Clock clock = {});

    // 0...1 since the previous call (0 on the first).
    double cpuUsage();
    // Bytes per second since the previous call over the counted interfaces.
    NetworkThroughput::Speed networkSpeed();

    // Runs the executable (a path, never searched) in its own process group with standard error discarded. At the
    // time limit the whole group is stopped (SIGTERM, SIGKILL a second later) and reading ends: -2 with what was
    // written until then. The blocking form is for workers.
    static RunResult runBlocking(const QString& executable, const QStringList& arguments, double timeoutSeconds);
    static QCoro::Task<RunResult> run(QString executable, QStringList arguments, double timeoutSeconds);
    // A tool of the tool map by name, run as above.
    static RunResult runToolBlocking(const QString& tool, const QStringList& arguments, double timeoutSeconds);

    // used = MemTotal - MemAvailable; system = Unevictable + SUnreclaim + KernelStack + PageTables + compressed;
    // apps = used - system (at least 0); available = MemAvailable.
    static HelperMemorySnapshot memorySnapshot();
    static BatteryDetails batteryInfo();
    static HelperBatterySnapshot powerSource();
    // The home folder's volume: its file system's label, else the profile's name; 0 bytes when unreadable.
    static VolumeReading rootVolume();
    // The largest version of the profile's protection files, "%.0f"; none when no file gives one.
    static std::optional<QString> xprotectVersion();
    static qint64 allocatedSize(const Path& path);
    // The profile's Trash folder: its entries (hidden ones too) and their allocated size. A missing folder is an
    // empty, readable Trash.
    static TrashReading trashSnapshot();
    static TrashReading trashSnapshot(const Path& folder);
    static QList<HelperBluetoothDevice> bluetoothDevices();
    static std::optional<QString> connectedVPN();
    // Up, running, not loopback, IPv4, not excluded by name; the default route's interface first, else the
    // first seen.
    static std::optional<QString> primaryInterfaceName();
    static NetworkDetailSample networkDetails();
    // Mounted block devices (no loop or memory disks) that are removable or on a USB bus.
    static QList<HelperVolume> externalVolumes();

    // The name prefixes that never count as the primary interface (the fixed nine and the profile's).
    static QStringList excludedInterfacePrefixes();

    static constexpr double bluetoothTimeout = 6.0;
    static constexpr double vpnTimeout = 4.0;
    static constexpr double summaryTimeout = 4.0;

private:
    Clock m_clock;
    std::mutex m_lock;
    ProcessorLoad m_load;
    NetworkThroughput m_network;
};

// The version field of a virus-database header ("ClamAV-VDB:<built>:<version>:…"); none for anything else.
std::optional<double> virusDatabaseVersion(const QByteArray& header);

} // namespace qv
