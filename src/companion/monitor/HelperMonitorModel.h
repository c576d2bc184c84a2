#pragma once

#include "companion/monitor/HelperHealth.h"
#include "companion/monitor/HelperRecommendation.h"
#include "companion/monitor/HelperSnapshots.h"
#include "companion/monitor/HelperSystemSampler.h"
#include "companion/monitor/TrashRemoval.h"
#include "hardware/HardwareReadings.h"
#include "platform/RunningApps.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace qv {

// One reading of the fast loop.
struct HelperFastSample {
    double cpu = 0;
    HelperMemorySnapshot memory;
    double down = 0;
    double up = 0;
    HelperBatterySnapshot battery; // its temperature is the slow loop's
    QString diskName;
    qint64 diskTotal = 0;
    qint64 diskFree = 0;
    qint64 diskUsed = 0;
    double uptime = 0;
};

// One reading of the slow loop; an absent value was not read on this tick.
struct HelperSlowSample {
    std::optional<CPUTemperatureReading> cpuTemperature;
    std::optional<double> batteryTemperature;
    ThermalPressure thermal = ThermalPressure::nominal;
    std::optional<DiskHealthInfo> diskHealth;
    std::optional<HelperProtectionSnapshot> protection;
    std::optional<HelperSystemSampler::TrashReading> trash;
    std::optional<QList<HelperBluetoothDevice>> bluetooth;
    HelperSystemSampler::NetworkDetailSample network;
    QList<HelperVolume> volumes;
};

// A modal question the program puts to the user; the answer is the index of the button chosen, -1 for none.
struct HelperAlert {
    enum class Style { warning, informational };
    Style style = Style::warning;
    QString message;
    QString informativeText;
    QStringList buttons; // the first is the action
    bool firstIsDestructive = false;
};

// The companion's one source of truth: a published snapshot per panel section, the health score, the
// recommendations, the application lists and the state of its actions. Three loops keep it current while the
// panel is open (fast 1.5 s, slow 5 s with its costly readings on a tick schedule, processes 4 s, the first shown after
// a 1 s double sample); each reads on a worker and merges here, on the GUI thread, changing only its own fields. Lives
// on the GUI thread.
class HelperMonitorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(qv::HelperDiskSnapshot disk READ disk NOTIFY diskChanged)
    Q_PROPERTY(qv::HelperMemorySnapshot memory READ memory NOTIFY memoryChanged)
    Q_PROPERTY(qv::HelperBatterySnapshot battery READ battery NOTIFY batteryChanged)
    Q_PROPERTY(qv::HelperCPUSnapshot cpu READ cpu NOTIFY cpuChanged)
    Q_PROPERTY(qv::HelperNetworkSnapshot network READ network NOTIFY networkChanged)
    Q_PROPERTY(qv::HelperDevicesSnapshot devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(qv::HelperProtectionSnapshot protection READ protection NOTIFY protectionChanged)
    Q_PROPERTY(qv::HelperHealth health READ health NOTIFY healthChanged)
    Q_PROPERTY(QList<qv::HelperAppUsage> appsByCPU READ appsByCPU NOTIFY appsChanged)
    Q_PROPERTY(QList<qv::HelperAppUsage> appsByMemory READ appsByMemory NOTIFY appsChanged)
    Q_PROPERTY(QList<qv::HelperAppUsage> appsByPower READ appsByPower NOTIFY appsChanged)
    Q_PROPERTY(QList<qv::HelperRecommendation> recommendations READ recommendations NOTIFY recommendationsChanged)
    Q_PROPERTY(bool speedTesting READ speedTesting NOTIFY speedTestingChanged)
    Q_PROPERTY(std::optional<QString> speedTestError READ speedTestError NOTIFY speedTestErrorChanged)
    Q_PROPERTY(bool purging READ purging NOTIFY purgingChanged)
    Q_PROPERTY(bool emptyingTrash READ emptyingTrash NOTIFY emptyingTrashChanged)
    Q_PROPERTY(std::optional<QString> toastMessage READ toastMessage NOTIFY toastMessageChanged)

public:
    // Everything the model reads, each callable from any thread. system() reads this machine.
    struct Readers {
        std::function<double()> cpuUsage;
        std::function<HelperMemorySnapshot()> memory;
        std::function<NetworkThroughput::Speed()> networkSpeed;
        std::function<HelperBatterySnapshot()> battery;
        std::function<HelperSystemSampler::VolumeReading()> rootVolume;
        std::function<double()> uptime;

        std::function<std::optional<CPUTemperatureReading>()> cpuTemperature;
        std::function<std::optional<double>()> batteryTemperature;
        std::function<ThermalPressure()> thermal;
        std::function<std::optional<DiskHealthInfo>()> diskHealth;
        std::function<std::optional<QString>()> xprotectVersion;
        std::function<std::optional<bool>()> fullDiskAccess;
        std::function<HelperSystemSampler::TrashReading()> trash;
        std::function<QList<HelperBluetoothDevice>()> bluetooth;
        std::function<HelperSystemSampler::NetworkDetailSample()> networkDetails;
        std::function<QList<HelperVolume>()> volumes;

        std::function<QList<HelperProcess>()> processes; // `ps -axo pid=,pcpu=,rss=,comm=`, 5 s
        std::function<QList<std::pair<qint32, double>>()> power; // `top … -stats pid,power`, 6 s
        std::function<MemoryPurgeOutcome()> purge;
        std::function<std::optional<HelperSpeedTestResult>()> speedTest; // `networkQuality -c -M 10`, 35 s

        static Readers system(std::shared_ptr<HelperSystemSampler> sampler);
    };

    // The running application a process is the own process of; none for any other process.
    using AppLookup = std::function<std::optional<platform::RunningApps::RunningApplication>(qint32 pid)>;
    using Confirmer = std::function<int(const HelperAlert&)>;
    using Clock = std::function<QDateTime()>;

    static constexpr std::chrono::milliseconds fastPeriod { 1500 };
    static constexpr std::chrono::milliseconds slowPeriod { 5000 };
    static constexpr std::chrono::milliseconds processPeriod { 4000 };
    // The process table's processor figures are shares since its previous reading: after a start the first
    // table is read twice this far apart and only the second is shown, so the first lists come within about a
    // second, over a known second.
    static constexpr std::chrono::milliseconds firstProcessSpacing { 1000 };
    static constexpr std::chrono::milliseconds toastDuration { 3000 };
    static constexpr std::chrono::milliseconds quitCheckDelay { 1200 };
    static constexpr double networkFullScale = 26'214'400.0;
    static constexpr qint64 powerSpacingMs = 12'000;

    explicit HelperMonitorModel(std::optional<Readers> readers = std::nullopt, QObject* parent = nullptr);
    ~HelperMonitorModel() override;

    // The program's one model, created on first use.
    static HelperMonitorModel& shared();

    // ---- Seams the program (or a test) installs.
    void setAppLookup(AppLookup lookup) { m_appLookup = std::move(lookup); }
    void setConfirmer(Confirmer confirmer) { m_confirmer = std::move(confirmer); }
    void setScreenCount(std::function<int()> count) { m_screenCount = std::move(count); }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setDismissals(RecommendationDismissals dismissals) { m_dismissals = std::move(dismissals); }
    void setTrashFolder(Path folder) { m_trashFolder = std::move(folder); }
    // Shown by "去授权" when the Trash cannot be read; the default opens the host's setting or reveals the folder.
    void setOpenTrashAccess(std::function<void()> open) { m_openTrashAccess = std::move(open); }

    // ---- Published state.
    const HelperDiskSnapshot& disk() const { return m_disk; }
    const HelperMemorySnapshot& memory() const { return m_memory; }
    const HelperBatterySnapshot& battery() const { return m_battery; }
    const HelperCPUSnapshot& cpu() const { return m_cpu; }
    const HelperNetworkSnapshot& network() const { return m_network; }
    const HelperDevicesSnapshot& devices() const { return m_devices; }
    const HelperProtectionSnapshot& protection() const { return m_protection; }
    const HelperHealth& health() const { return m_health; }
    const QList<HelperAppUsage>& appsByCPU() const { return m_appsByCPU; }
    const QList<HelperAppUsage>& appsByMemory() const { return m_appsByMemory; }
    const QList<HelperAppUsage>& appsByPower() const { return m_appsByPower; }
    const QList<HelperRecommendation>& recommendations() const { return m_recommendations; }
    bool speedTesting() const { return m_speedTesting; }
    const std::optional<QString>& speedTestError() const { return m_speedTestError; }
    bool purging() const { return m_purging; }
    // Why the last purge did not happen ("已取消授权" for a refused elevator), until the next one starts. The
    // toast alone is lost when the authorisation dialog has closed the panel.
    const std::optional<QString>& purgeFailure() const { return m_purgeFailure; }
    bool emptyingTrash() const { return m_emptyingTrash; }
    const std::optional<QString>& toastMessage() const { return m_toastMessage; }
    bool started() const { return m_started; }
    int slowTick() const { return m_slowTick; }

    // ---- Loops.
    void start();
    void stop();
    // One pass of each loop: read on the pool, merge here.
    QCoro::Task<> passFast();
    QCoro::Task<> passSlow();
    QCoro::Task<> passProcesses();
    // A reading of the table that is not shown: the first half of the double sample after a start.
    QCoro::Task<> primeProcesses();

    static HelperFastSample sampleFast(const Readers& readers);
    static HelperSlowSample sampleSlow(const Readers& readers, int tick);
    void applyFast(const HelperFastSample& sample);
    void applySlow(const HelperSlowSample& sample);
    void recompute();

    // ---- Recommendations.
    QList<HelperRecommendation> buildRecommendations() const;
    void dismissRecommendation(const QString& id);
    bool isRecommendationDismissed(const QString& id) const;

    // ---- Application usage.
    using ResolvedApps = QHash<qint32, std::optional<platform::RunningApps::RunningApplication>>;
    // `resolved`: the applications of candidates already looked up (on the worker); the rest are asked here.
    void refreshProcesses(const QList<HelperProcess>& processes, const QList<std::pair<qint32, double>>& power,
        const ResolvedApps& resolved = {});
    void refreshPowerIfNeeded(bool force);
    void buildAppUsage();
    bool powerInFlight() const { return m_powerInFlight; }

    // ---- Actions.
    void showToast(const QString& text);
    QCoro::Task<> freeMemory();
    // Lists the Trash itself and asks; the entries confirmed are the ones removed.
    void confirmEmptyTrash();
    QCoro::Task<> emptyTrash(QList<std::string> entries, qint64 expectedBytes);
    // After a quit request: a toast when the process (held by its handle) still runs after a moment.
    QCoro::Task<> checkQuit(std::shared_ptr<platform::RunningApps::ProcessHandle> process, HelperAppUsage usage);
    QCoro::Task<> runSpeedTest();

    Path trashFolder() const;

signals:
    void diskChanged();
    void memoryChanged();
    void batteryChanged();
    void cpuChanged();
    void networkChanged();
    void devicesChanged();
    void protectionChanged();
    void healthChanged();
    void appsChanged();
    void recommendationsChanged();
    void speedTestingChanged();
    void speedTestErrorChanged();
    void purgingChanged();
    void emptyingTrashChanged();
    void toastMessageChanged();

private:
    // The processes the lists are chosen from: the first 15 by processor, 15 by memory, 12 by energy.
    static QSet<qint32> candidatePids(const QList<HelperProcess>& processes, const QHash<qint32, double>& powerByPID);
    static ResolvedApps resolveApps(
        const AppLookup& lookup, const QList<HelperProcess>& processes, const QHash<qint32, double>& powerByPID);

    // A pause of a loop or a timer of the model: resumed by its timer, or at once by stop() and by the destructor,
    // so no coroutine outlives the model asleep.
    struct Pause {
        HelperMonitorModel* model;
        std::chrono::milliseconds period;
        bool loop;
        bool await_ready() const noexcept { return model->m_closing; }
        void await_suspend(std::coroutine_handle<> handle) { model->schedulePause(handle, period, loop); }
        void await_resume() const noexcept { }
    };
    Pause pause(std::chrono::milliseconds period) { return { this, period, false }; }
    Pause loopPause(std::chrono::milliseconds period) { return { this, period, true }; }
    void schedulePause(std::coroutine_handle<> handle, std::chrono::milliseconds period, bool loop);
    void wakePauses();

    QCoro::Task<> fastLoop(int generation);
    QCoro::Task<> slowLoop(int generation);
    QCoro::Task<> processLoop(int generation);
    QDateTime now() const;

    std::shared_ptr<HelperSystemSampler> m_sampler;
    Readers m_readers;
    QThreadPool* m_pool;
    AppLookup m_appLookup;
    Confirmer m_confirmer;
    std::function<int()> m_screenCount;
    Clock m_clock;
    RecommendationDismissals m_dismissals;
    std::optional<Path> m_trashFolder;
    std::function<void()> m_openTrashAccess;

    HelperDiskSnapshot m_disk;
    HelperMemorySnapshot m_memory;
    HelperBatterySnapshot m_battery;
    HelperCPUSnapshot m_cpu;
    HelperNetworkSnapshot m_network;
    HelperDevicesSnapshot m_devices;
    HelperProtectionSnapshot m_protection;
    HelperHealth m_health;
    QList<HelperAppUsage> m_appsByCPU;
    QList<HelperAppUsage> m_appsByMemory;
    QList<HelperAppUsage> m_appsByPower;
    QList<HelperRecommendation> m_recommendations;
    bool m_speedTesting = false;
    std::optional<QString> m_speedTestError;
    bool m_purging = false;
    std::optional<QString> m_purgeFailure;
    bool m_emptyingTrash = false;
    std::optional<QString> m_toastMessage;

    int m_generation = 0; // a stop or restart ends the loops of older generations
    bool m_started = false;
    int m_slowTick = 0;
    QString m_networkKey;
    std::optional<QDateTime> m_connectedSince;
    QUuid m_toastID;
    QList<HelperProcess> m_rawProcesses;
    QHash<qint32, double> m_powerByPID;
    ResolvedApps m_resolvedApps; // of the last reading
    bool m_powerInFlight = false;
    std::optional<QDateTime> m_lastPowerRefresh;
    QHash<QObject*, std::coroutine_handle<>> m_pauses; // by their timers
    bool m_closing = false; // in the destructor: pauses end at once
};

} // namespace qv
