/*
 * Checks how the status model samples the host, keeps its histories and runs its process loop.
 * Each test points the host root at a fixture tree and builds the model from a Rig, which supplies
 * the disk figures, the clock and the process list. Samples come from start(), from refresh() or
 * from the timer, and process rows arrive only when the test answers a waiting request. The usual
 * intervals are a minute long, so nothing repeats by itself during a test. The Rig has to outlive
 * its model, because the process source points back into it.
 */
#include "performance/StatusModel.h"
#include "platform/HostRoot.h"
#include "platform/Profile.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <qcoro/qcorosignal.h>

#include <memory>

using namespace qv;
using platform::HostRoot::ScopedTestRoot;

namespace {

Path fixture(const char* name)
{
    return Path(test::fixturesDir().toStdString()) / "status" / name;
}

// The process list as the test hands it out: each request waits until the test answers it.
class FakeProcesses : public QObject {
    Q_OBJECT
public:
    int requests = 0;
    // Stores the rows before emitting, because a waiting request reads them when it resumes. With
    // no request waiting, the signal wakes nobody and the rows merely stay stored.
    void answer(QList<ProcessSample> rows)
    {
        m_rows = std::move(rows);
        emit answered();
    }
    StatusModel::ProcessSource source()
    {
        // After the wait the captured pointer is read from the lambda object itself, so the
        // function must stay alive while a request is pending. The limit is a parameter and is
        // kept with the coroutine.
        return [this](int limit) -> QCoro::Task<QList<ProcessSample>> {
            // Counted before the wait, so a test can see that the model has asked although no
            // answer exists yet.
            ++requests;
            // The object may be destroyed during the wait, so it is checked again before its rows
            // are read.
            QPointer<FakeProcesses> self(this);
            co_await qCoro(this, &FakeProcesses::answered);
            if (!self)
                co_return QList<ProcessSample> {};
            // mid() returns a shorter list whole, so the limit is just an upper bound.
            co_return m_rows.mid(0, limit);
        };
    }

signals:
    void answered();

private:
    QList<ProcessSample> m_rows;
};

// The shared pointers are copied into the services, so a test can still move the clock or count
// disk reads after handing them over.
struct Rig {
    std::shared_ptr<double> now = std::make_shared<double>(50.0);
    std::shared_ptr<int> diskReads = std::make_shared<int>(0);
    // The total is 1000, of which 250 is available.
    std::shared_ptr<DiskInfo> disk = std::make_shared<DiskInfo>(DiskInfo { 1000, 250 });
    FakeProcesses processes;

    StatusModel::Services services(int intervalMs = 60'000)
    {
        StatusModel::Services s;
        s.disk = [reads = diskReads, d = disk]() -> std::optional<DiskInfo> {
            ++*reads;
            return *d;
        };
        s.topProcesses = processes.source();
        s.clock = [n = now] { return *n; };
        // The minute-long default keeps the timer quiet; timerTicksSample passes 20 ms instead.
        s.sampleIntervalMs = intervalMs;
        s.processPauseMs = 60'000;
        return s;
    }
};

} // namespace

class TestStatusModel : public QObject {
    Q_OBJECT
private slots:
    // The fixtures are laid out like a Linux host, so the Linux profile must be current for them
    // to be read.
    void init() { platform::Profile::setCurrent(platform::Profile::linux()); }
    void cleanup() { platform::Profile::resetCurrent(); }

    void createdWithTheDiskOnly()
    {
        ScopedTestRoot root(fixture("laptop"));
        Rig rig;
        StatusModel model(rig.services());
        // Construction reads the disk once and nothing else, so every other figure below is still
        // at its default.
        QCOMPARE(*rig.diskReads, 1);
        SystemMetrics expected;
        expected.disk = { 1000, 250 };
        QCOMPARE(model.metrics(), expected);
        QVERIFY(model.topProcesses().isEmpty());
        QVERIFY(!model.isSampling());
        QVERIFY(!model.statusVisible());
    }

    void startTwiceIsOneTimerOneLoopOneSample()
    {
        ScopedTestRoot root(fixture("laptop"));
        Rig rig;
        StatusModel model(rig.services());
        QSignalSpy samples(&model, &StatusModel::metricsChanged);
        model.start();
        // Taken between the two starts, to prove that the second one keeps the same timer.
        QTimer* timer = model.sampleTimer();
        model.start();
        // The first start samples at once; the second finds sampling on and adds nothing.
        QCOMPARE(samples.size(), 1);
        QCOMPARE(model.sampleTimer(), timer);
        QCOMPARE(model.findChildren<QTimer*>().size(), 1);
        QCOMPARE(timer->interval(), 60'000);
        QCOMPARE(model.processLoopsStarted(), 1);
        QCOMPARE(rig.processes.requests, 1);
        // The sample right after priming: the same snapshot twice gives no load and no traffic, and real figures.
        const SystemMetrics& m = model.metrics();
        QCOMPARE(m.cpu, 0.0);
        // The LL suffix matters: 16,000,000 kB times 1024 is 16,384,000,000, too large for a
        // 32-bit int.
        QCOMPARE(m.memoryTotal, 16000000LL * 1024);
        QCOMPARE(m.memoryPressureLevel, 2);
        QCOMPARE(m.swapUsed, 1048576LL * 1024);
        QCOMPARE(m.batteryLevel, std::optional<double>(0.76));
        QCOMPARE(m.batteryCycles, std::optional<int>(312));
        QCOMPARE(m.uptime, 90061.37);
        QCOMPARE(m.cpuHistory, QList<double> { 0.0 });
        // One read at construction and one for the first sample.
        QCOMPARE(*rig.diskReads, 2);
    }

    void stopIsIdempotent()
    {
        ScopedTestRoot root(fixture("laptop"));
        Rig rig;
        StatusModel model(rig.services());
        QSignalSpy sampling(&model, &StatusModel::samplingChanged);
        // Stopping a model that never started emits nothing.
        model.stop();
        QCOMPARE(sampling.size(), 0);
        model.start();
        model.stop();
        model.stop();
        // One signal for the start and one for the first stop; the repeated stop is silent.
        QCOMPARE(sampling.size(), 2);
        QVERIFY(!model.isSampling());
        // Stopping removes the timer altogether, not just its ticks.
        QVERIFY(model.findChildren<QTimer*>().isEmpty());
        // Starting again after a stop starts a new loop and takes a sample at once.
        QSignalSpy samples(&model, &StatusModel::metricsChanged);
        model.start();
        QCOMPARE(samples.size(), 1);
        // The count runs over the model's whole life and does not go back to zero on a stop.
        QCOMPARE(model.processLoopsStarted(), 2);
    }

    void timerTicksSample()
    {
        ScopedTestRoot root(fixture("laptop"));
        Rig rig;
        StatusModel model(rig.services(20));
        QSignalSpy samples(&model, &StatusModel::metricsChanged);
        model.start();
        // The first sample comes from start() itself, so three prove at least two timer ticks.
        QTRY_VERIFY(samples.size() >= 3);
        model.stop();
        const qsizetype after = samples.size();
        // Four intervals of 20 ms, long enough for a timer still running to show itself.
        QTest::qWait(80);
        QCOMPARE(samples.size(), after);
    }

    void historiesKeepForty()
    {
        ScopedTestRoot root(fixture("laptop"));
        Rig rig;
        StatusModel model(rig.services());
        // The first sample's memory ratio differs from all later ones: it must be the one that goes.
        {
            test::TestTree other;
            // 900 of 1000 kB are available, so the used ratio is 0.1, a value the laptop fixture
            // does not give.
            other.file(Path("proc/meminfo"), "MemTotal: 1000 kB\nMemAvailable: 900 kB\n");
            ScopedTestRoot first(other.home());
            model.refresh();
        }
        QCOMPARE(model.metrics().memoryHistory.first(), 0.1);
        // With the sample above this makes 41, one more than a history holds, so the oldest must
        // drop out.
        for (int i = 0; i < 40; ++i)
            model.refresh();
        const SystemMetrics& m = model.metrics();
        QCOMPARE(m.cpuHistory.size(), 40);
        QCOMPARE(m.memoryHistory.size(), 40);
        QCOMPARE(m.netHistory.size(), 40);
        QVERIFY(!m.memoryHistory.contains(0.1));
        // 10,000,000 of 16,000,000 kB in use.
        QCOMPARE(m.memoryHistory.last(), 0.625);
    }

    void netHistoryScale_data()
    {
        QTest::addColumn<double>("down");
        QTest::addColumn<double>("up");
        QTest::addColumn<double>("value");
        // 25 MiB/s is 26,214,400 bytes per second, the top of the scale; anything faster stays at
        // 1.
        QTest::newRow("25 MiB/s") << 26214400.0 << 0.0 << 1.0;
        QTest::newRow("above") << 30000000.0 << 1.0 << 1.0;
        // Both directions are added: 13,107,200 of 26,214,400 is one half.
        QTest::newRow("half, both ways") << 6553600.0 << 6553600.0 << 0.5;
        QTest::newRow("idle") << 0.0 << 0.0 << 0.0;
    }
    void netHistoryScale()
    {
        QFETCH(double, down);
        QFETCH(double, up);
        QFETCH(double, value);
        QCOMPARE(SystemMetrics::netHistoryValue(down, up), value);
    }

    void sampleBetweenSnapshots()
    {
        Rig rig;
        // Held in an optional so that the host can be swapped while the model lives. The old root
        // is released before the next one is set.
        std::optional<ScopedTestRoot> root(std::in_place, fixture("laptop"));
        StatusModel model(rig.services());
        model.start();
        root.reset();
        root.emplace(fixture("laptop-later"));
        *rig.now += 1.5;
        // Measures against the snapshot taken at start, with the clock moved on by 1.5 seconds.
        model.refresh();
        const SystemMetrics& m = model.metrics();
        // 270 busy ticks out of 890 between the two snapshots, about 30 percent.
        QVERIFY(qAbs(m.cpu - 270.0 / 890.0) < 1e-9);
        QVERIFY(qAbs(m.downSpeed - 2000000 / 1.5) < 1e-3);
        // 2,000,000 bytes down and 500,000 up over 1.5 s are about 1,666,667 bytes per second, or
        // 0.064 of the scale.
        QVERIFY(qAbs(m.netHistory.last() - (2500000 / 1.5) / 26214400.0) < 1e-9);
        QCOMPARE(m.memoryPressureLevel, 4);
        QCOMPARE(m.batteryLevel, std::optional<double>(0.8));
        QVERIFY(m.charging && m.onAC);
        model.stop();
    }

    void noBatteryStaysAbsent()
    {
        ScopedTestRoot root(fixture("desktop"));
        Rig rig;
        StatusModel model(rig.services());
        // Repeated, because a later sample must not turn the missing battery into a zero.
        for (int i = 0; i < 3; ++i) {
            model.refresh();
            const SystemMetrics& m = model.metrics();
            QCOMPARE(m.batteryLevel, std::nullopt);
            QCOMPARE(m.batteryHealth, std::nullopt);
            QCOMPARE(m.batteryCycles, std::nullopt);
            QVERIFY(!m.charging && !m.onAC);
        }
    }

    void lostBatteryKeepsItsLastValues()
    {
        Rig rig;
        std::optional<ScopedTestRoot> root(std::in_place, fixture("laptop"));
        StatusModel model(rig.services());
        model.refresh();
        root.reset();
        root.emplace(fixture("broken")); // battery unreadable, pressure unreadable
        model.refresh();
        // A battery that can no longer be read keeps its last values, whereas pressure and uptime
        // drop to 0 in the same sample.
        QCOMPARE(model.metrics().batteryLevel, std::optional<double>(0.76));
        QCOMPARE(model.metrics().batteryCycles, std::optional<int>(312));
        QCOMPARE(model.metrics().memoryPressureLevel, 0);
        QCOMPARE(model.metrics().uptime, 0.0);
    }

    void processListAppliedWhileSampling()
    {
        ScopedTestRoot root(fixture("desktop"));
        Rig rig;
        StatusModel model(rig.services());
        QSignalSpy changed(&model, &StatusModel::topProcessesChanged);
        model.start();
        // start() has already made its request, so this answer reaches a waiting loop.
        rig.processes.answer({ { 1, 3.0, 10, "a" } });
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(model.topProcesses(), (QList<ProcessSample> { { 1, 3.0, 10, "a" } }));
        model.stop();
    }

    void processListAfterStopIsDropped()
    {
        ScopedTestRoot root(fixture("desktop"));
        Rig rig;
        StatusModel model(rig.services());
        model.start();
        rig.processes.answer({ { 1, 3.0, 10, "a" } });
        // From here the first loop is in its one-minute pause, with its rows applied.
        QTRY_COMPARE(model.topProcesses().size(), 1);
        model.stop();
        model.start(); // a new loop asks again; the first loop is asleep and cancelled
        QCOMPARE(rig.processes.requests, 2);
        model.stop();
        // This wakes the second loop's request, which was made before the stop. Its rows must be
        // thrown away.
        rig.processes.answer({ { 2, 9.0, 10, "late" } });
        QTest::qWait(20);
        // The stop neither applies the late rows nor clears the ones already shown.
        QCOMPARE(model.topProcesses(), (QList<ProcessSample> { { 1, 3.0, 10, "a" } }));
    }

    void emptyAnswerEmptiesTheList()
    {
        ScopedTestRoot root(fixture("desktop"));
        Rig rig;
        StatusModel::Services s = rig.services();
        s.processPauseMs = 10;
        StatusModel model(std::move(s));
        model.start();
        rig.processes.answer({ { 1, 3.0, 10, "a" } });
        QTRY_COMPARE(model.topProcesses().size(), 1);
        // The next answer must wait for this request, because a signal sent with nobody waiting
        // would be lost.
        QTRY_COMPARE(rig.processes.requests, 2); // the next reading 10 ms after the answer
        rig.processes.answer({});
        QTRY_VERIFY(model.topProcesses().isEmpty());
        model.stop();
    }

    void diskGoneKeepsLastFigures()
    {
        ScopedTestRoot root(fixture("desktop"));
        Rig rig;
        StatusModel model(rig.services());
        // Replaced after construction, when the first figures are already stored. A source with
        // nothing to report leaves them as they are.
        model.setDiskSource([] { return std::optional<DiskInfo>(); });
        model.refresh();
        QCOMPARE(model.metrics().disk, (DiskInfo { 1000, 250 }));
    }
};

QV_TEST_MAIN_CORE(TestStatusModel)
#include "test_status_model.moc"
