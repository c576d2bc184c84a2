/*
 * Samples the machine on a private thread pool and merges each reading into snapshots on the
 * model's own thread. A loop awaits a pass, which copies the readers, runs a static sampling
 * function on a worker and hands the result to an apply function; that one emits change signals
 * and recomputes health and recommendations. Sleeping coroutines are held in a table of timers, so
 * stopping or destroying the model can wake them early. A generation number, raised on each start
 * and stop, tells a woken loop whether it is still current.
 */
#include "companion/monitor/HelperMonitorModel.h"

#include "companion/monitor/HelperParsers.h"
#include "core/FullDiskAccess.h"
#include "hardware/DiskHealthInfo.h"
#include "platform/Profile.h"
#include "platform/SystemCounters.h"

#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

#include <QTimer>
#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace qv {

namespace {

// Appends, then drops the oldest entries beyond the cap: with a cap of 3, adding to a list of 3
// gives 4 and the first one goes.
template <typename T> void appendCapped(QList<T>& list, T value, qsizetype cap)
{
    list.append(std::move(value));
    if (list.size() > cap)
        list.remove(0, list.size() - cap);
}

} // namespace

HelperMonitorModel::Readers HelperMonitorModel::Readers::system(std::shared_ptr<HelperSystemSampler> sampler)
{
    using S = HelperSystemSampler;
    Readers r;
    // This reader and networkSpeed share the one sampler object. Their captures keep it alive for
    // as long as a copy of the readers is in use on a worker.
    r.cpuUsage = [sampler] { return sampler->cpuUsage(); };
    r.memory = &S::memorySnapshot;
    r.networkSpeed = [sampler] { return sampler->networkSpeed(); };
    r.battery = &S::powerSource;
    r.rootVolume = &S::rootVolume;
    r.uptime = [] { return platform::SystemCounters::uptime().value_or(0.0); };
    r.cpuTemperature = [] { return readCPUTemperature(readHIDSensors()); };
    r.batteryTemperature = &readBatteryTemperature;
    r.thermal = &readThermalPressure;
    r.diskHealth = &readDiskHealth;
    r.xprotectVersion = &S::xprotectVersion;
    // Three states: an undetermined status becomes an empty optional, so that it is not taken for
    // a refusal.
    r.fullDiskAccess = []() -> std::optional<bool> {
        switch (FullDiskAccess::status()) {
        case FullDiskAccess::Status::granted:
            return true;
        case FullDiskAccess::Status::denied:
            return false;
        case FullDiskAccess::Status::unknown:
            break;
        }
        return std::nullopt;
    };
    r.trash = [] { return S::trashSnapshot(); };
    r.bluetooth = &S::bluetoothDevices;
    r.networkDetails = &S::networkDetails;
    r.volumes = &S::externalVolumes;
    // The trailing equals signs give every column an empty heading, so ps prints no header row and
    // the parser sees processes only.
    r.processes = [] {
        const S::RunResult run = S::runToolBlocking(
            QStringLiteral("ps"), { QStringLiteral("-axo"), QStringLiteral("pid=,pcpu=,rss=,comm=") }, 5.0);
        return parseProcessList(QString::fromUtf8(run.output));
    };
    // One logging-mode sample of top, cut to 40 rows ordered by power.
    r.power = [] {
        const S::RunResult run = S::runToolBlocking(QStringLiteral("top"),
            { QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-n"), QStringLiteral("40"),
                QStringLiteral("-o"), QStringLiteral("power"), QStringLiteral("-stats"), QStringLiteral("pid,power") },
            6.0);
        return parseTopPower(QString::fromUtf8(run.output));
    };
    r.purge = &runMemoryPurge;
    r.speedTest = [] {
        const S::RunResult run = S::runToolBlocking(QStringLiteral("networkQuality"),
            { QStringLiteral("-c"), QStringLiteral("-M"), QStringLiteral("10") }, 35.0);
        return parseSpeedTestResult(run.output);
    };
    return r;
}

// The sampler must be initialised before the readers, which capture it; members are built in
// declaration order, so keep m_sampler declared first. Readers passed in replace the system ones
// entirely.
HelperMonitorModel::HelperMonitorModel(std::optional<Readers> readers, QObject* parent)
    : QObject(parent)
    , m_sampler(std::make_shared<HelperSystemSampler>())
    , m_readers(readers ? std::move(*readers) : Readers::system(m_sampler))
    , m_pool(new QThreadPool(this))
    , m_toastID(QUuid::createUuid())
{
    m_pool->setMaxThreadCount(6);
    m_appLookup = [](qint32 pid) { return platform::RunningApps::application(pid_t(pid)); };
    // Stands in until the first fast reading overwrites the name.
    m_disk.volumeName = platform::Profile::current().defaultVolumeName;
}

HelperMonitorModel::~HelperMonitorModel()
{
    // QPointers to this object are cleared only in the QObject destructor, so loops woken below
    // still see a live model. The raised generation is what ends them.
    ++m_generation;
    // Set before waking: a coroutine resumed below that asks for another pause passes straight
    // through it instead of leaving a new timer behind.
    m_closing = true;
    wakePauses();
    // Readings under way finish on the pool before it goes; nothing merges into a model that is gone.
    m_pool->waitForDone();
}

HelperMonitorModel& HelperMonitorModel::shared()
{
    // Never deleted, so its destructor does not run at exit. The first call decides which thread
    // the model belongs to.
    static HelperMonitorModel* model = new HelperMonitorModel;
    return *model;
}

QDateTime HelperMonitorModel::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

Path HelperMonitorModel::trashFolder() const
{
    return m_trashFolder ? *m_trashFolder : platform::expandTemplate(platform::Profile::current().trashFolder);
}

// ---- Loops

void HelperMonitorModel::start()
{
    if (m_started)
        return;
    m_started = true;
    // The next slow pass then counts as tick 1, on which every reading is taken.
    m_slowTick = 0;
    // Must precede the loops: each runs at once up to its first suspension and compares its own
    // number with this one.
    const int generation = ++m_generation;
    fastLoop(generation);
    slowLoop(generation);
    processLoop(generation);
}

void HelperMonitorModel::stop()
{
    if (!m_started)
        return;
    m_started = false;
    // Raised before any loop is resumed; otherwise a woken loop would find its generation current
    // and begin another pass.
    ++m_generation;
    // Sleeping loops end now rather than at their next wake-up; the toast and quit timers keep running.
    const QHash<QObject*, std::coroutine_handle<>> pauses = m_pauses;
    // Walks a copy because entries are removed on the way. Each timer is deleted before its
    // coroutine resumes, so it cannot fire for a handle already used.
    for (auto it = pauses.cbegin(); it != pauses.cend(); ++it) {
        if (it.key()->property("loop").toBool()) {
            m_pauses.remove(it.key());
            delete it.key();
            it.value().resume();
        }
    }
}

void HelperMonitorModel::schedulePause(std::coroutine_handle<> handle, std::chrono::milliseconds period, bool loop)
{
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setProperty("loop", loop);
    m_pauses.insert(timer, handle);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        // Taken out before resuming, since the coroutine may schedule its next pause during
        // resume() and each handle may be resumed only once.
        const std::coroutine_handle<> h = m_pauses.take(timer);
        // Deferred deletion, because this code runs inside the timer's own signal.
        timer->deleteLater();
        if (h)
            h.resume();
    });
    timer->start(period);
}

void HelperMonitorModel::wakePauses()
{
    // Empties the member first, so whatever the resumed coroutines do to the table cannot disturb
    // this iteration.
    const QHash<QObject*, std::coroutine_handle<>> pauses = std::exchange(m_pauses, {});
    for (auto it = pauses.cbegin(); it != pauses.cend(); ++it) {
        delete it.key();
        it.value().resume();
    }
}

QCoro::Task<> HelperMonitorModel::fastLoop(int generation)
{
    // The model can be destroyed during either await, so existence and generation are checked
    // after both. The period starts when a pass ends: passes of this loop never overlap, and they
    // start 1.5 s plus the reading time apart.
    QPointer<HelperMonitorModel> self(this);
    while (self && self->m_generation == generation) {
        co_await self->passFast();
        if (!self || self->m_generation != generation)
            co_return;
        co_await self->loopPause(fastPeriod);
    }
}

QCoro::Task<> HelperMonitorModel::slowLoop(int generation)
{
    QPointer<HelperMonitorModel> self(this);
    while (self && self->m_generation == generation) {
        co_await self->passSlow();
        if (!self || self->m_generation != generation)
            co_return;
        co_await self->loopPause(slowPeriod);
    }
}

QCoro::Task<> HelperMonitorModel::processLoop(int generation)
{
    QPointer<HelperMonitorModel> self(this);
    // The first reading is discarded and only sets the starting point for the processor shares
    // that the next one reports.
    co_await primeProcesses();
    if (!self || self->m_generation != generation)
        co_return;
    co_await self->loopPause(firstProcessSpacing);
    while (self && self->m_generation == generation) {
        co_await self->passProcesses();
        if (!self || self->m_generation != generation)
            co_return;
        co_await self->loopPause(processPeriod);
    }
}

QCoro::Task<> HelperMonitorModel::passFast()
{
    QPointer<HelperMonitorModel> self(this);
    // The worker gets its own copy of the readers and never touches the model.
    const Readers readers = m_readers;
    QFuture<HelperFastSample> reading = QtConcurrent::run(m_pool, [readers] { return sampleFast(readers); });
    const HelperFastSample sample = co_await reading;
    // Only existence is checked here, not the generation: a reading that ends after stop() is
    // still merged, and the loop quits afterwards.
    if (self)
        self->applyFast(sample);
}

QCoro::Task<> HelperMonitorModel::passSlow()
{
    QPointer<HelperMonitorModel> self(this);
    // Counted here on the model's thread and passed by value, so the worker needs no access to the
    // member.
    const int tick = ++m_slowTick;
    const Readers readers = m_readers;
    QFuture<HelperSlowSample> reading
        = QtConcurrent::run(m_pool, [readers, tick] { return sampleSlow(readers, tick); });
    const HelperSlowSample sample = co_await reading;
    if (self)
        self->applySlow(sample);
}

QCoro::Task<> HelperMonitorModel::primeProcesses()
{
    const Readers readers = m_readers;
    QFuture<void> reading = QtConcurrent::run(m_pool, [readers] { readers.processes(); });
    co_await reading;
}

QCoro::Task<> HelperMonitorModel::passProcesses()
{
    QPointer<HelperMonitorModel> self(this);
    const Readers readers = m_readers;
    const AppLookup lookup = m_appLookup;
    // Copied for the worker, where energy figures help to choose the candidates whose applications
    // are looked up.
    const QHash<qint32, double> power = m_powerByPID;
    using Reading = std::pair<QList<HelperProcess>, ResolvedApps>;
    // The table and the applications of its candidates are both read on the worker.
    QFuture<Reading> reading = QtConcurrent::run(m_pool, [readers, lookup, power] {
        QList<HelperProcess> table = readers.processes();
        ResolvedApps apps = resolveApps(lookup, table, power);
        return Reading { std::move(table), std::move(apps) };
    });
    const Reading result = co_await reading;
    if (self)
        self->refreshProcesses(result.first, {}, result.second);
}

HelperFastSample HelperMonitorModel::sampleFast(const Readers& r)
{
    HelperFastSample s;
    s.cpu = r.cpuUsage();
    s.memory = r.memory();
    const NetworkThroughput::Speed speed = r.networkSpeed();
    s.down = speed.down;
    s.up = speed.up;
    s.battery = r.battery();
    // Read once, so name, total, free and used all come from the same reading.
    const HelperSystemSampler::VolumeReading volume = r.rootVolume();
    s.diskName = volume.name;
    s.diskTotal = volume.total;
    s.diskFree = volume.available;
    s.diskUsed = volume.used;
    s.uptime = r.uptime();
    return s;
}

// Ticks spread the costly readings: temperatures on 1, 2, 4, 6; disk health, Trash and Bluetooth
// on 1, 3, 6, 9; protection on 1, 6, 12. Tick 1 takes everything, so a freshly started model has
// no gaps to wait for. Skipped values stay empty.
HelperSlowSample HelperMonitorModel::sampleSlow(const Readers& r, int t)
{
    HelperSlowSample s;
    if (t == 1 || t % 2 == 0) {
        s.cpuTemperature = r.cpuTemperature();
        s.batteryTemperature = r.batteryTemperature();
    }
    s.thermal = r.thermal();
    if (t == 1 || t % 3 == 0)
        s.diskHealth = r.diskHealth();
    if (t == 1 || t % 6 == 0)
        s.protection = HelperProtectionSnapshot { r.xprotectVersion(), r.fullDiskAccess() };
    if (t == 1 || t % 3 == 0) {
        s.trash = r.trash();
        s.bluetooth = r.bluetooth();
    }
    s.network = r.networkDetails();
    s.volumes = r.volumes();
    return s;
}

void HelperMonitorModel::applyFast(const HelperFastSample& s)
{
    // Assigned field by field, because health and the Trash figures in the same snapshot belong to
    // the slow loop.
    m_disk.volumeName = s.diskName;
    m_disk.total = s.diskTotal;
    m_disk.free = s.diskFree;
    m_disk.used = s.diskUsed;
    emit diskChanged();

    m_memory = s.memory;
    emit memoryChanged();

    // Saved across the whole-snapshot assignment below, which would otherwise wipe it until the
    // next slow temperature reading.
    const std::optional<double> temperature = m_battery.temperatureC; // the slow loop's
    m_battery = s.battery;
    m_battery.temperatureC = temperature;
    emit batteryChanged();

    m_cpu.usage = s.cpu;
    appendCapped(m_cpu.history, s.cpu, HelperCPUSnapshot::historyLength);
    m_cpu.uptime = s.uptime;
    emit cpuChanged();

    m_network.download = s.down;
    m_network.upload = s.up;
    const double total = s.down + s.up;
    // History holds fractions of full scale: 10,000,000 down plus 3,107,200 up is 13,107,200,
    // stored as 0.5. Anything above full scale is stored as 1.
    appendCapped(
        m_network.history, std::clamp(total / networkFullScale, 0.0, 1.0), HelperNetworkSnapshot::historyLength);
    emit networkChanged();

    recompute();
}

void HelperMonitorModel::applySlow(const HelperSlowSample& s)
{
    m_cpu.thermal = s.thermal;
    // Empty means either skipped on this tick or read without a result; in both cases the last
    // known value stays.
    if (s.cpuTemperature)
        m_cpu.temperature = s.cpuTemperature;
    emit cpuChanged();

    if (s.batteryTemperature) {
        m_battery.temperatureC = s.batteryTemperature;
        emit batteryChanged();
    }
    if (s.diskHealth)
        m_disk.health = s.diskHealth;
    if (s.protection) {
        m_protection = *s.protection;
        emit protectionChanged();
    }
    if (s.trash) {
        m_disk.trashCount = s.trash->count;
        m_disk.trashSize = s.trash->size;
        m_disk.trashAccessible = s.trash->accessible;
    }
    emit diskChanged();

    if (s.bluetooth) {
        QList<HelperBluetoothDevice> sorted = *s.bluetooth;
        // Stable, so devices that compare equal keep their reported order and do not swap places
        // between readings.
        std::stable_sort(sorted.begin(), sorted.end(), &HelperBluetoothDevice::sortsBefore);
        m_devices.bluetooth = std::move(sorted);
    }
    m_devices.volumes = s.volumes;
    // One screen is taken as built in: 3 screens give 2, and a count of 0 is held at 0 instead of
    // −1. With no counter installed the result is 0.
    m_devices.externalDisplayCount = std::max(0, (m_screenCount ? m_screenCount() : 1) - 1);
    emit devicesChanged();

    const HelperSystemSampler::NetworkDetailSample& n = s.network;
    m_network.interfaceName = n.interfaceName;
    m_network.interfaceType = n.interfaceType;
    m_network.ssid = n.ssid;
    m_network.security = n.security;
    m_network.isWiFi = n.isWiFi;
    m_network.vpnName = n.vpnName;
    m_network.isConnected = n.isConnected;
    // Identifies the connection. A change of interface, network name, security or VPN restarts the
    // connected time, so switching on a VPN counts as a new connection.
    const QString key
        = QStringList { n.interfaceName, n.ssid.value_or(QString()), n.security, n.vpnName.value_or(QString()) }.join(
            QLatin1Char('|'));
    // The second condition retries while no time is held, so a link that comes up under an
    // unchanged key still gets its start time.
    if (key != m_networkKey || !m_connectedSince) {
        m_networkKey = key;
        m_connectedSince = n.isConnected ? std::optional<QDateTime>(now()) : std::nullopt;
    }
    m_network.connectedSince = m_connectedSince;
    emit networkChanged();

    recompute();
}

// Call it after the snapshots are merged, as both results are derived from the stored members
// rather than from a sample.
void HelperMonitorModel::recompute()
{
    m_health = HelperHealth::evaluate(m_disk, m_memory, m_battery, m_cpu, m_protection.fullDiskAccessGranted);
    emit healthChanged();
    m_recommendations = buildRecommendations();
    emit recommendationsChanged();
}

// ---- Recommendations

QList<HelperRecommendation> HelperMonitorModel::buildRecommendations() const
{
    // The predicate is asked by id on each build, so a dismissal takes effect the next time the
    // list is built.
    return HelperRecommendation::build(
        m_disk, m_memory, m_cpu, [this](const QString& id) { return isRecommendationDismissed(id); });
}

void HelperMonitorModel::dismissRecommendation(const QString& id)
{
    m_dismissals.dismiss(id);
    // Rebuilt at once, so the dismissed entry need not wait for the next pass. Health does not
    // depend on dismissals and is left alone.
    m_recommendations = buildRecommendations();
    emit recommendationsChanged();
}

bool HelperMonitorModel::isRecommendationDismissed(const QString& id) const
{
    return m_dismissals.isDismissed(id);
}

} // namespace qv
