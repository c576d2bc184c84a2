/*
 * Checks how the monitor model samples, merges and publishes its readings, with a set of counting
 * readers in place of the system. Many tests never start the model: they hand samples to its apply
 * and refresh functions and look at the result, so nothing else changes the state. The tests of
 * the loops start it and wait for the counters to move. The clock, the screen count and the
 * application lookup are replaced where a test needs to control them, and the shared fake is
 * cleared before each test function.
 */
#include "companion/monitor/HelperMonitorModel.h"
#include "platform/DefaultsStore.h"
#include "support/TestMain.h"

#include <QTemporaryDir>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <atomic>

using namespace qv;
using App = platform::RunningApps::RunningApplication;

namespace {

// Readers that count their calls and answer from the test's fields.
struct Fake {
    // Atomic because the model calls its readers on worker threads while the test reads the
    // counts.
    std::atomic<int> fast { 0 }, temperatures { 0 }, thermal { 0 }, diskHealth { 0 }, protection { 0 }, trash { 0 },
        bluetooth { 0 }, network { 0 }, volumes { 0 }, processes { 0 }, power { 0 };
    HelperSystemSampler::NetworkDetailSample details;
    QList<HelperBluetoothDevice> devices;
    QList<HelperProcess> table;
    // Pairs of a pid and its energy figure.
    QList<std::pair<qint32, double>> energy;

    // Clears the counters only; the answers are cleared by init().
    void reset()
    {
        for (auto* c : { &fast, &temperatures, &thermal, &diskHealth, &protection, &trash, &bluetooth, &network,
                 &volumes, &processes, &power })
            *c = 0;
    }

    // The lambdas keep a pointer to this object, so it has to outlive each model that uses them.
    // The models here are locals of the test functions and the fake is a member of the test class.
    HelperMonitorModel::Readers readers()
    {
        HelperMonitorModel::Readers r;
        // The value carries the call's number: 0.01 on the first call after a reset, 0.02 on the
        // second.
        r.cpuUsage = [this] { return double(++fast) / 100.0; };
        r.memory = [] { return HelperMemorySnapshot {}; };
        r.networkSpeed = [] { return NetworkThroughput::Speed { 1000, 500 }; };
        r.battery = [] { return HelperBatterySnapshot {}; };
        r.rootVolume = [] { return HelperSystemSampler::VolumeReading { "Data", 1000, 500, 400 }; };
        r.uptime = [] { return 100.0; };
        // The second figure is the hottest sensor: 61 on the first call after a reset.
        r.cpuTemperature = [this] { return CPUTemperatureReading { 50, 60 + double(++temperatures), 2 }; };
        r.batteryTemperature = [] { return std::optional<double>(31.5); };
        // The comparison is there to count the call; after the increment it holds, so the answer
        // is fair.
        r.thermal = [this] { return ++thermal > 0 ? ThermalPressure::fair : ThermalPressure::nominal; };
        r.diskHealth = [this] {
            ++diskHealth;
            return std::optional<DiskHealthInfo>(DiskHealthInfo {});
        };
        r.xprotectVersion = [this] {
            ++protection;
            return std::optional<QString>("1");
        };
        r.fullDiskAccess = [] { return std::optional<bool>(true); };
        r.trash = [this] { return HelperSystemSampler::TrashReading { ++trash, 100, true }; };
        r.bluetooth = [this] {
            ++bluetooth;
            return devices;
        };
        r.networkDetails = [this] {
            ++network;
            return details;
        };
        r.volumes = [this] {
            ++volumes;
            return QList<HelperVolume> {};
        };
        r.processes = [this] {
            ++processes;
            return table;
        };
        r.power = [this] {
            ++power;
            QThread::msleep(100); // long enough to be in flight while the test asks again
            return energy;
        };
        r.purge = [] { return MemoryPurgeOutcome { true, "ok" }; };
        r.speedTest = [] { return std::optional<HelperSpeedTestResult> {}; };
        return r;
    }
};

// Without a name the process is called after its pid, \"p5\" for 5, which tells a process name
// from an application's \"App 5\".
HelperProcess proc(qint32 pid, double cpu, qint64 memory, QString name = {})
{
    return { pid, name.isEmpty() ? QStringLiteral("p%1").arg(pid) : name, cpu, memory };
}

// Keeps the order, so one comparison checks both the choice and the sorting.
QList<qint32> pids(const QList<HelperAppUsage>& list)
{
    QList<qint32> out;
    for (const HelperAppUsage& u : list)
        out << u.pid;
    return out;
}

} // namespace

class TestMonitorModel : public QObject {
    Q_OBJECT

    Fake m_fake;
    QTemporaryDir m_config;

private slots:
    // Set before any test opens a settings store, which keeps the user's own settings out of the
    // run.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8()); }
    // Runs before each data row as well, so the counts in tickSchedule start from zero every time.
    void init()
    {
        m_fake.reset();
        m_fake.details = {};
        m_fake.devices = {};
        m_fake.table = {};
        m_fake.energy = {};
    }

    // The rows fit temperatures on every second tick, the drive, Trash and Bluetooth on every
    // third and protection on every sixth, with everything read on the first. Tick 6 is divisible
    // by all three, tick 7 by none.
    void tickSchedule_data()
    {
        QTest::addColumn<int>("tick");
        QTest::addColumn<QList<int>>("taken"); // temperatures, diskHealth, protection, trash, bluetooth
        QTest::newRow("1") << 1 << QList<int> { 1, 1, 1, 1, 1 };
        QTest::newRow("2") << 2 << QList<int> { 1, 0, 0, 0, 0 };
        QTest::newRow("3") << 3 << QList<int> { 0, 1, 0, 1, 1 };
        QTest::newRow("6") << 6 << QList<int> { 1, 1, 1, 1, 1 };
        QTest::newRow("7") << 7 << QList<int> { 0, 0, 0, 0, 0 };
    }
    void tickSchedule()
    {
        QFETCH(int, tick);
        QFETCH(QList<int>, taken);
        // Called directly on this thread without a model, so the counts are final when it returns.
        const HelperSlowSample s = HelperMonitorModel::sampleSlow(m_fake.readers(), tick);
        QCOMPARE(
            (QList<int> { m_fake.temperatures, m_fake.diskHealth, m_fake.protection, m_fake.trash, m_fake.bluetooth }),
            taken);
        // A reading that was not due is absent from the sample, not zero. applySlow relies on this
        // to keep the earlier value.
        QCOMPARE(s.cpuTemperature.has_value(), bool(taken[0]));
        QCOMPARE(s.batteryTemperature.has_value(), bool(taken[0]));
        QCOMPARE(s.protection.has_value(), bool(taken[2]));
        QCOMPARE(s.trash.has_value(), bool(taken[3]));
        QCOMPARE(s.bluetooth.has_value(), bool(taken[4]));
        // Every tick: thermal state, network details and volumes.
        QCOMPARE((QList<int> { m_fake.thermal, m_fake.network, m_fake.volumes }), (QList<int> { 1, 1, 1 }));
    }

    void startStopAndRestart()
    {
        HelperMonitorModel m(m_fake.readers());
        m.stop(); // not started: nothing
        QVERIFY(!m.started());
        m.start();
        m.start();
        QTRY_COMPARE(m.slowTick(), 1);
        QTRY_VERIFY(m_fake.processes >= 1);
        // Time for a second loop, had the second start() made one, to show in the counts.
        QTest::qWait(300);
        QCOMPARE(int(m_fake.fast), 1); // one fast loop, not two
        QCOMPARE(int(m_fake.protection), 1);
        QCOMPARE(m.disk().volumeName, QStringLiteral("Data"));
        m.stop();
        QVERIFY(!m.started());
        m.start();
        // Protection is not due again until tick 6, so a second reading this soon shows that the
        // count of ticks began anew.
        QTRY_COMPARE(int(m_fake.protection), 2); // tick 1 again: everything is read
        QCOMPARE(m.slowTick(), 1);
        m.stop();
    }

    void mergesKeepEachOthersFields()
    {
        // Not started, so only the samples applied below change the model.
        HelperMonitorModel m(m_fake.readers());
        HelperSlowSample slow;
        slow.cpuTemperature = CPUTemperatureReading { 40, 70, 1 };
        slow.batteryTemperature = 33.0;
        slow.thermal = ThermalPressure::serious;
        DiskHealthInfo drive;
        drive.model = "NVMe";
        slow.diskHealth = drive;
        slow.trash = HelperSystemSampler::TrashReading { 4, 4000, false };
        // Given in the order B, A, Low, which is not the order expected below, so that the sorting
        // has something to do.
        slow.bluetooth = QList<HelperBluetoothDevice> { { "paired-B", "B", false, {} },
            { "connected-A", "A", true, {} }, { "paired-Low", "Low", false, { { "电量", 10 } } } };
        slow.volumes = { { "/media/x", "x", 10, 5, 5 } };
        m.applySlow(slow);

        HelperFastSample fast;
        fast.battery.present = true;
        // A value that must lose: the 33.0 from the slow sample has to survive the fast merge.
        fast.battery.temperatureC = 99.0; // the fast reading has none of its own
        fast.diskName = "Data";
        fast.diskTotal = 1000;
        // 10 of 1000 free is 1 %, low enough to bring up the disk warning checked below.
        fast.diskFree = 10;
        fast.diskUsed = 990;
        m.applyFast(fast);
        QCOMPARE(m.battery().temperatureC, 33.0);
        QVERIFY(m.battery().present);
        QCOMPARE(m.cpu().temperature->hottest, 70.0);
        QVERIFY(m.cpu().thermal == ThermalPressure::serious);
        QCOMPARE(m.disk().trashCount, 4);
        QVERIFY(!m.disk().trashAccessible);
        QCOMPARE(m.disk().health->model, QStringLiteral("NVMe"));
        QCOMPARE(m.disk().free, 10);
        QCOMPARE(m.disk().used, 990);
        QStringList order;
        for (const HelperBluetoothDevice& d : m.devices().bluetooth)
            order << d.name;
        // The device low on battery comes first although it is not connected, then the connected
        // one, then the rest.
        QCOMPARE(order, QStringList({ "Low", "A", "B" }));
        // Every merge recomputes: 1 % free is critical, and heat counts.
        QCOMPARE(m.health().factors.first().title, QStringLiteral("磁盘空间不足"));
        QCOMPARE(m.recommendations().first().id, QStringLiteral("disk"));

        // A tick without those readings keeps them; volumes are always replaced; an empty device list clears.
        HelperSlowSample bare;
        m.applySlow(bare);
        QCOMPARE(m.cpu().temperature->hottest, 70.0);
        QCOMPARE(m.battery().temperatureC, 33.0);
        QCOMPARE(m.disk().trashCount, 4);
        QCOMPARE(m.devices().bluetooth.size(), 3);
        QVERIFY(m.devices().volumes.isEmpty());
        // The thermal state is no optional: the default of the bare sample replaces the serious
        // one.
        QVERIFY(m.cpu().thermal == ThermalPressure::nominal);
        // An empty list that is present means that no devices were found; an absent one means that
        // nobody looked.
        bare.bluetooth = QList<HelperBluetoothDevice> {};
        m.applySlow(bare);
        QVERIFY(m.devices().bluetooth.isEmpty());
    }

    void historiesAndDisplays()
    {
        HelperMonitorModel m(m_fake.readers());
        // One sample more than the history holds: the first, 0.01, drops out and 0.02 becomes the
        // oldest.
        for (int i = 1; i <= 41; ++i) {
            HelperFastSample s;
            s.cpu = i / 100.0;
            // 13,107,200 comes out as 0.5, so the full scale is 26,214,400 bytes, or 25 MiB, a
            // second. 30,000,000 lies above it and is cut to 1.0.
            s.down = i == 41 ? 13'107'200 : 30'000'000;
            m.applyFast(s);
        }
        QCOMPARE(m.cpu().history.size(), 40);
        QCOMPARE(m.cpu().history.first(), 0.02);
        QCOMPARE(m.cpu().history.last(), 0.41);
        QCOMPARE(m.network().history.size(), 40);
        QCOMPARE(m.network().history.first(), 1.0);
        QCOMPARE(m.network().history.last(), 0.5);
        HelperFastSample idle;
        m.applyFast(idle);
        QCOMPARE(m.network().history.last(), 0.0);

        // One screen is taken as the built-in one: 3 screens give 2 external ones, and 0 gives 0,
        // not -1.
        for (const auto& [screens, external] : QList<std::pair<int, int>> { { 1, 0 }, { 3, 2 }, { 0, 0 } }) {
            m.setScreenCount([n = screens] { return n; });
            // The count is taken over with a slow sample, so even an empty one is enough to update
            // it.
            m.applySlow({});
            QCOMPARE(m.devices().externalDisplayCount, external);
        }
    }

    // Follows one timeline: connected at the start, still so after 60 s, a VPN at 120 s, then
    // another network that is first seen unconnected and counts from 125 s. The network's name and
    // the VPN's are both part of the key.
    void connectedSince()
    {
        HelperMonitorModel m(m_fake.readers());
        QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        // Captured by reference, so moving the variable moves the model's time.
        m.setClock([&] { return now; });
        HelperSlowSample s;
        s.network = { "wlan0", "WiFi", QString("Home"), "WPA2_PSK", true, std::nullopt, true };
        m.applySlow(s);
        const QDateTime first = now;
        QCOMPARE(m.network().connectedSince, first);
        now = now.addSecs(60);
        m.applySlow(s); // same key while connected: the first time stays
        QCOMPARE(m.network().connectedSince, first);
        s.network.isConnected = false;
        m.applySlow(s); // unchanged key while not connected: kept
        QCOMPARE(m.network().connectedSince, first);
        s.network.isConnected = true;
        s.network.vpnName = "Work"; // a VPN coming up changes the key
        now = now.addSecs(60);
        m.applySlow(s);
        QCOMPARE(m.network().connectedSince, now);
        s.network.ssid = "Other";
        s.network.isConnected = false; // changed key while not connected: none
        m.applySlow(s);
        QCOMPARE(m.network().connectedSince, std::nullopt);
        s.network.isConnected = true; // none and the key unchanged: now
        now = now.addSecs(5);
        m.applySlow(s);
        QCOMPARE(m.network().connectedSince, now);
        QCOMPARE(m.network().ssid, QStringLiteral("Other"));
    }

    void dismissalRebuildsAtOnce()
    {
        // Declared before the model, so it is destroyed after it.
        platform::DefaultsStore store(QStringLiteral("test.dismissals"), true);
        HelperMonitorModel m(m_fake.readers());
        m.setDismissals(RecommendationDismissals(&store));
        HelperFastSample s;
        s.memory.pressure = HelperMemoryPressure::warning;
        m.applyFast(s);
        QCOMPARE(m.recommendations().size(), 1);
        // No new sample is applied before the next check: the dismissal itself has to rebuild the
        // list.
        m.dismissRecommendation("memory");
        QVERIFY(m.recommendations().isEmpty());
        QVERIFY(m.isRecommendationDismissed("memory"));
        // The same memory pressure again must not bring the dismissed advice back.
        m.applyFast(s);
        QVERIFY(m.recommendations().isEmpty());
    }

    void applicationLists()
    {
        HelperMonitorModel m(m_fake.readers());
        // pids 1..20: cpu and memory fall with the pid; 20 is last by both.
        QList<HelperProcess> table;
        // Pid 1 has 99 % and 99,000 bytes, pid 20 has 80 % and 80,000.
        for (int pid = 1; pid <= 20; ++pid)
            table << proc(pid, 100 - pid, (100 - pid) * 1000);
        // Had this row won, pid 3 would fall from 97 % to 5 % and leave the lists.
        table << proc(3, 5, 5, "duplicate"); // the first occurrence wins
        QHash<qint32, App> apps;
        for (int pid = 1; pid <= 20; ++pid)
            apps.insert(pid,
                App { pid_t(pid), quint64(pid), QStringLiteral("app%1").arg(pid), QStringLiteral("App %1").arg(pid),
                    true });
        apps[2].regular = false; // an accessory
        apps[4].identifier = "com.quillotaver.app"; // our own
        apps[5].name.clear(); // listed under its process name
        apps.remove(6); // no application: a helper, or gone
        m.setAppLookup(
            [&](qint32 pid) { return apps.contains(pid) ? std::optional<App>(apps.value(pid)) : std::nullopt; });

        // Pid 7 appears twice and 19 sits exactly on the threshold, one case for each rule checked
        // below.
        m.refreshProcesses(table, { { 20, 0.06 }, { 19, 0.05 }, { 1, 2.0 }, { 99, 9.0 }, { 7, 1.0 }, { 7, 1.5 } });
        // Pid 2 is an accessory, 4 is the program itself and 6 has no application. The lists stop
        // at five, so 8 is the last one in.
        QCOMPARE(pids(m.appsByCPU()), (QList<qint32> { 1, 3, 5, 7, 8 }));
        QCOMPARE(pids(m.appsByMemory()), (QList<qint32> { 1, 3, 5, 7, 8 }));
        QCOMPARE(m.appsByCPU()[1].name, QStringLiteral("App 3"));
        QCOMPARE(m.appsByCPU()[1].cpu, 97.0);
        // With the application's name empty, the name from the process table takes its place.
        QCOMPARE(m.appsByCPU()[2].name, QStringLiteral("p5"));
        QCOMPARE(m.appsByCPU()[0].startTime, 1u);
        // Energy: later pairs replace earlier ones; 0.05 is not listed, 0.06 is; a pid only known from the energy
        // reading (99) is not a process of the table.
        QCOMPARE(pids(m.appsByPower()), (QList<qint32> { 1, 7, 20 }));
        QCOMPARE(m.appsByPower()[1].power, 1.5);

        // Twentieth by processor and memory, without an energy figure: not a candidate.
        m.refreshProcesses(table, { { 1, 2.0 } });
        QVERIFY(!pids(m.appsByCPU()).contains(20));
        // The energy table is kept by a pass without energy.
        m.refreshProcesses(table, {});
        // An empty energy list means that there was no new reading, so the 2.0 of pid 1 from the
        // pass before still counts.
        QCOMPARE(pids(m.appsByPower()), (QList<qint32> { 1 }));
        m.refreshProcesses({}, {});
        QVERIFY(m.appsByCPU().isEmpty());
    }

    // After a start the first lists come from the second of two table readings a second apart (the shares of
    // the first cover an unknown span), and a restart does the same again.
    void firstListsAfterTheDoubleSample()
    {
        HelperMonitorModel::Readers r = m_fake.readers();
        std::atomic<int> readings { 0 };
        r.processes = [&readings] {
            const int n = ++readings;
            // The first reading differs from all later ones, so the published share tells which
            // reading it came from.
            return QList<HelperProcess> { proc(41, n == 1 ? 3.0 : 100.0, 1000) };
        };
        HelperMonitorModel m(r);
        m.setAppLookup([](qint32 pid) -> std::optional<App> {
            return App { pid_t(pid), 7, QStringLiteral("appimage"), QStringLiteral("Busy"), true };
        });
        QList<std::pair<int, QList<HelperAppUsage>>> published; // the readings made, the list shown
        // Connected before the start, so that the very first publication is recorded along with
        // the number of readings made by then.
        connect(&m, &HelperMonitorModel::appsChanged, this, [&] {
            published.append({ readings.load(), m.appsByCPU() });
        });
        m.start();
        QTRY_VERIFY(!published.isEmpty());
        // A list published from the first reading would show 1 here and 3.0 below.
        QCOMPARE(published.front().first, 2);
        QCOMPARE(published.front().second.size(), 1);
        QCOMPARE(published.front().second.front().cpu, 100.0);
        m.stop();
        published.clear();
        const int before = readings;
        m.start();
        QTRY_VERIFY(!published.isEmpty());
        // Counted from the readings made before the restart: two more must come before anything is
        // shown.
        QCOMPARE(published.front().first, before + 2);
        m.stop();
    }

    void processPassLooksUpOnTheWorker()
    {
        m_fake.table = { proc(41, 30, 1000), proc(42, 20, 2000) };
        HelperMonitorModel m(m_fake.readers());
        std::atomic<int> onGui { 0 }, offGui { 0 };
        QThread* gui = QThread::currentThread();
        m.setAppLookup([&](qint32 pid) -> std::optional<App> {
            // Counts the lookup under the thread it runs on; atomic, since that may be a worker.
            ++(QThread::currentThread() == gui ? onGui : offGui);
            return App { pid_t(pid), 7, QStringLiteral("app%1").arg(pid), QStringLiteral("App"), true };
        });
        // Runs a single pass to its end, without the loops that start() would bring.
        QCoro::waitFor(m.passProcesses());
        QCOMPARE(pids(m.appsByCPU()), (QList<qint32> { 41, 42 }));
        // One lookup for each pid, although both processes stand in the processor list and the
        // memory list.
        QCOMPARE(int(offGui), 2);
        QCOMPARE(int(onGui), 0);
    }

    void powerReadings()
    {
        HelperMonitorModel m(m_fake.readers());
        QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        m.setClock([&] { return now; });
        m.refreshPowerIfNeeded(true); // not started: nothing
        QCOMPARE(int(m_fake.power), 0);
        m.start();
        QTRY_VERIFY(m_fake.processes >= 1);
        const int tables = m_fake.processes;
        m_fake.table = { proc(1, 1, 1) };
        m.refreshPowerIfNeeded(false);
        // The flag is up as soon as the call returns, and the fake reader's 100 ms keep it up for
        // the next request.
        QVERIFY(m.powerInFlight());
        m.refreshPowerIfNeeded(true); // one in flight: nothing
        QTRY_VERIFY(!m.powerInFlight());
        QCOMPARE(int(m_fake.power), 1);
        // The table was empty when it started: the reading took one too.
        QCOMPARE(int(m_fake.processes), tables + 1);
        // Five seconds after a reading an unforced request is still too early, while a forced one
        // goes through.
        now = now.addSecs(5);
        m.refreshPowerIfNeeded(false);
        QCOMPARE(int(m_fake.power), 1);
        m.refreshPowerIfNeeded(true);
        QTRY_VERIFY(!m.powerInFlight());
        QCOMPARE(int(m_fake.power), 2);
        // Twelve more seconds make an unforced reading due again.
        now = now.addSecs(12);
        m.refreshPowerIfNeeded(false);
        QTRY_VERIFY(!m.powerInFlight());
        QCOMPARE(int(m_fake.power), 3);
        m.stop();
    }
};

QV_TEST_MAIN_CORE(TestMonitorModel)
#include "test_monitor_model.moc"
