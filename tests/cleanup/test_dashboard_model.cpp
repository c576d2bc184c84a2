/*
 * Runs DashboardModel against a scripted engine, a clock moved by hand and a private cache and
 * history, to pin down when an estimate comes from the cache, when it starts the engine and when
 * its result is stored. Most tests build a Fixture, hand services() to a model, then either wait
 * out scan() through runToEnd or start rescan() and poll while the event loop turns. FakeEngine is
 * shared between the test and the running coroutine, so a test can hold a run, change its results
 * and let it go. The model keeps plain pointers into the Fixture, so the Fixture has to be
 * declared first and die last. One test leaves the fake out and measures real files.
 */
#include "cleanup/DashboardModel.h"
#include "core/ExclusionStore.h"
#include "core/HistoryStore.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <qcoro/qcorotimer.h>

#include <memory>

using namespace qv;

namespace {

// The id doubles as the name. Paths default to none because the fake engine looks at ids alone;
// the test on real files passes its own.
ScanRule rule(const QString& id, Risk risk, bool defaultSelected, QStringList paths = {})
{
    ScanRule r;
    r.id = id;
    r.name = id;
    r.risk = risk;
    r.defaultSelected = defaultSelected;
    r.paths = std::move(paths);
    return r;
}

// The rule is always a safe, preselected one, since the sums under test depend on totalSize and
// not on the rule.
RuleResult result(const QString& id, qint64 total)
{
    RuleResult r;
    r.rule = rule(id, Risk::safe, true);
    r.totalSize = total;
    return r;
}

// A stand-in engine: records what it was given, reports once, then holds until released or stopped and
// returns its canned results either way.
struct FakeEngine {
    // Counted in the scan service before the coroutine is entered, so this is runs started, while
    // `returned` below is runs ended.
    int calls = 0;
    QStringList ruleIds;
    // A run waits while held is set and released is not. With held left false it finishes without
    // suspending at all.
    bool held = false;
    bool released = false;
    int returned = 0; // runs that have handed their results back
    QList<RuleResult> results;
};

// The shared pointers are taken by value so that the coroutine frame keeps the engine and the
// token alive across each wait, even when the model that started the run has been destroyed.
QCoro::Task<QList<RuleResult>> fakeRun(
    std::shared_ptr<FakeEngine> engine, ScanTokenPtr token, std::function<void(const ScanEngine::Progress&)> progress)
{
    progress({ 1, 3, QStringLiteral("r1") });
    // Looked at again every 5 ms, so a cancelled token ends the run at the next wake-up and not at
    // the moment of the stop. Tests rely on that gap to see a stopped model still scanning.
    while (engine->held && !engine->released && !token->cancelled())
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    // A copy: co_return of an lvalue moves from it in this QCoro, which would empty the engine's results.
    QList<RuleResult> out = engine->results;
    // Raised after the results are copied, so a test that sees the count change knows the run has
    // left its waiting loop.
    ++engine->returned;
    co_return out;
}

// Time stands still unless advance() is called, which lets the tests sit exactly on either side of
// the cache's age limit: 119 seconds is fresh, 120 is not.
struct ManualClock {
    QDateTime wall = QDateTime(QDate(2025, 1, 5), QTime(10, 0), Qt::UTC);
    qint64 mono = 1000;
    // Both closures hold `this`, so the clock must stay at its address and outlive the cache that
    // reads it.
    SafeScanCache::Clock clock()
    {
        return { [this] { return wall; }, [this] { return mono; } };
    }
    void advance(qint64 seconds)
    {
        // Both readings have to move together, one in seconds and the other in milliseconds:
        // advance(119) takes wall from 10:00:00 to 10:01:59 and mono from 1000 to 120000.
        wall = wall.addSecs(seconds);
        mono += seconds * 1000;
    }
};

// Member order matters: the cache is built from time's clock and the history from a path inside
// historyDir, so each must follow what it uses.
struct Fixture {
    ManualClock time;
    SafeScanCache cache { time.clock() };
    QTemporaryDir historyDir;
    HistoryStore history { Path(historyDir.filePath(QStringLiteral("history.json")).toStdString()) };
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    QList<ScanRule> table;

    DashboardModel::Services services()
    {
        DashboardModel::Services s;
        // Reads the table when the model asks, so rules put in after services() was called are
        // seen too.
        s.rules = [this] { return table; };
        // The closure holds the engine itself and not the fixture, so a run still under way does
        // not reach back through `this`.
        std::shared_ptr<FakeEngine> e = engine;
        s.scan = [e](QList<ScanRule> rules, ScanTokenPtr token,
                     std::function<void(const ScanEngine::Progress&)> progress) {
            ++e->calls;
            // Cleared on each start, so ruleIds describes the latest run and does not pile up over
            // several.
            e->ruleIds.clear();
            for (const ScanRule& r : rules)
                e->ruleIds << r.id;
            return fakeRun(e, std::move(token), std::move(progress));
        };
        s.cache = &cache;
        s.history = &history;
        return s;
    }
};

// waitFor turns the event loop until the task is done, so the model has settled on return. An
// engine that is held and not released would keep this from returning.
void runToEnd(DashboardModel& model)
{
    QCoro::Task<void> estimate = model.scan();
    QCoro::waitFor(std::move(estimate));
}

} // namespace

class TestDashboardModel : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test and data row. The flag is shared by the whole process, so the row that
    // raises it would otherwise stop the scans of later tests.
    void cleanup() { ScanCancellation::shared().reset(); }

    void freshCacheAnswersWithoutEngine()
    {
        Fixture f;
        f.cache.store({ result("a", 100), result("b", 23) });
        f.time.advance(119);
        DashboardModel model(f.services());
        // Attached before the scan, so even a change to scanning and straight back would be
        // counted.
        QSignalSpy scanningSpy(&model, &DashboardModel::scanningChanged);
        runToEnd(model);
        QCOMPARE(model.junk(), 123);
        QCOMPARE(f.engine->calls, 0);
        QVERIFY(!model.scanToken());
        QVERIFY(!model.progress());
        QVERIFY(!model.scanning());
        QCOMPARE(scanningSpy.count(), 0); // never observed as scanning
    }

    // A clean or a put-back elsewhere: the estimate is redone from the disk although the cache is still fresh,
    // and a change during a running estimate is followed by one more.
    void historyChangeRefreshesTheEstimate_data()
    {
        QTest::addColumn<bool>("whileRunning");
        QTest::newRow("idle") << false;
        QTest::newRow("while estimating") << true;
    }
    // The three figures tell the sources apart: 100 is the cache, 140 the idle refresh and 160 the
    // refresh after a running estimate.
    void historyChangeRefreshesTheEstimate()
    {
        QFETCH(bool, whileRunning);
        Fixture f;
        f.table = { rule("a", Risk::safe, true) };
        f.cache.store({ result("a", 100) });
        DashboardModel model(f.services());
        runToEnd(model);
        QCOMPARE(model.junk(), 100);
        QCOMPARE(f.engine->calls, 0);

        f.engine->results = { result("a", 140) };
        f.engine->held = whileRunning;
        CleanReport put;
        put.removed = { Path("/x/y") };
        if (whileRunning) {
            // With the cached 100 still fresh, rescan() would be answered at once and nothing
            // would be running when the record arrives.
            f.cache.clear();
            model.rescan();
            QTRY_VERIFY(model.scanning());
        }
        f.history.record(ActivityRecord::fromReport(ActivityRecord::Kind::largeFiles, "t", "d", put));
        if (whileRunning) {
            // Both runs return 160, because the held one copies the results after its release. The
            // call count of 2 is therefore what proves the second run.
            f.engine->results = { result("a", 160) };
            f.engine->released = true;
        }
        QTRY_COMPARE(model.junk(), whileRunning ? 160 : 140);
        QTRY_COMPARE(f.engine->calls, whileRunning ? 2 : 1);
        QTRY_VERIFY(!model.scanning());
    }

    // Sits exactly on the age limit of 120 seconds. Of the four rules, s-off is not preselected
    // and c-on is not safe, so s1 and s2 reach the engine and 40 + 2 gives 42.
    void staleCacheRunsEngineOverSafeDefaultRulesAndStores()
    {
        Fixture f;
        f.cache.store({ result("old", 5) });
        f.time.advance(120);
        f.table = { rule("s1", Risk::safe, true), rule("s-off", Risk::safe, false), rule("c-on", Risk::caution, true),
            rule("s2", Risk::safe, true) };
        f.engine->results = { result("s1", 40), result("s2", 2) };
        DashboardModel model(f.services());
        runToEnd(model);
        QCOMPARE(f.engine->calls, 1);
        QCOMPARE(f.engine->ruleIds, QStringList({ "s1", "s2" }));
        QCOMPARE(model.junk(), 42);
        QVERIFY(!model.scanToken());
        QVERIFY(!model.scanning());
        QVERIFY(!model.progress());
        QCOMPARE(f.cache.storedAt(), f.time.wall);
        QCOMPARE(DashboardModel::totalSize(*f.cache.freshResults()), 42);
    }

    void emptyTableStillCallsEngineAndStoresZero()
    {
        Fixture f;
        DashboardModel model(f.services());
        runToEnd(model);
        QCOMPARE(f.engine->calls, 1);
        QVERIFY(f.engine->ruleIds.isEmpty());
        QCOMPARE(model.junk(), 0);
        // An empty result list is still an answer: the cache must hold a value, not stay unset, or
        // each later estimate would run again.
        QVERIFY(f.cache.freshResults().has_value());
    }

    void tokenExistsWhileEngineRunsAndSecondCallDoesNothing()
    {
        Fixture f;
        f.engine->held = true;
        f.engine->results = { result("s1", 7) };
        DashboardModel model(f.services());
        model.rescan();
        QVERIFY(model.scanning());
        QVERIFY(model.scanToken());
        QTRY_VERIFY(model.progress().has_value());
        QCOMPARE(model.progress()->currentRule, QStringLiteral("r1"));
        // Asked again during a run, the model neither queues nor restarts, so the count stays at
        // 1.
        model.rescan();
        QCOMPARE(f.engine->calls, 1);
        f.engine->released = true;
        QTRY_VERIFY(!model.scanning());
        QVERIFY(!model.scanToken());
        QCOMPARE(model.junk(), 7);
    }

    // A held engine: the estimate shows as scanning without an engine until released; a stop or the model
    // going away before the release never starts one.
    void heldEngineStartsOnRelease_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("released") << "release";
        QTest::newRow("stopped first") << "stop";
        QTest::newRow("model gone first") << "gone";
    }
    void heldEngineStartsOnRelease()
    {
        QFETCH(QString, then);
        Fixture f;
        f.engine->held = true;
        f.engine->results = { result("s1", 9) };
        // On the heap so that one row can destroy the model halfway through.
        auto model = std::make_unique<DashboardModel>(f.services());
        model->holdEngine();
        model->rescan();
        QVERIFY(model->scanning());
        QVERIFY(!model->scanToken());
        QCOMPARE(f.engine->calls, 0);
        model->rescan(); // one estimate waits, however often asked
        if (then == "stop") {
            model->stopScan();
            // With no engine started there is nothing to wait for, so scanning ends at once and
            // the release that follows finds no estimate to start.
            QVERIFY(!model->scanning());
            model->releaseEngine();
        } else if (then == "gone") {
            model.reset();
            // Gives anything the model might have left queued a chance to run before the count is
            // checked. The row then returns, since the steps below need a model.
            QCoreApplication::processEvents();
            QCOMPARE(f.engine->calls, 0);
            return;
        } else {
            model->releaseEngine();
            // Checked without turning the event loop: the release starts the engine within the
            // call.
            QVERIFY(model->scanToken());
            f.engine->released = true;
        }
        QCOMPARE(f.engine->calls, then == "release" ? 1 : 0);
        QTRY_VERIFY(!model->scanning());
        QCOMPARE(model->junk(), then == "release" ? 9 : 0);
        QCOMPARE(f.cache.storedAt().has_value(), then == "release");
        // Released, later estimates start their engine at once.
        f.cache.clear();
        model->rescan();
        QCOMPARE(f.engine->calls, then == "release" ? 2 : 1);
    }

    // Whatever stopped the scan, its partial figure is shown but never cached as fresh.
    void stoppedScanLeavesCacheUntouched_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("stop button") << "stop";
        QTest::newRow("application-wide flag") << "flag";
    }
    void stoppedScanLeavesCacheUntouched()
    {
        QFETCH(QString, how);
        Fixture f;
        f.cache.store({ result("old", 5) });
        const std::optional<QDateTime> before = f.cache.storedAt();
        // Past the 120 second limit, so the stored 5 cannot answer and the engine has to run.
        f.time.advance(300);
        f.engine->held = true;
        f.engine->results = { result("partial", 11) };
        DashboardModel model(f.services());
        model.rescan();
        QTRY_VERIFY(model.progress().has_value());
        if (how == "stop") {
            model.stopScan();
            QVERIFY(!model.progress()); // at once
            QVERIFY(model.scanning()); // until the engine returns
        } else {
            ScanCancellation::shared().raise();
            // Released by hand, so this row does not depend on the fake's token reporting the
            // shared flag.
            f.engine->released = true;
        }
        QTRY_VERIFY(!model.scanning());
        QCOMPARE(model.junk(), 11);
        QCOMPARE(model.stopped(), how == "stop"); // a screen kept, not rebuilt to estimate again
        QVERIFY(!model.scanToken());
        QCOMPARE(f.cache.storedAt(), before);
        QVERIFY(!f.cache.freshResults());
    }

    void modelGoneDuringScanStoresNothing()
    {
        Fixture f;
        f.engine->held = true;
        f.engine->results = { result("partial", 11) };
        auto model = std::make_unique<DashboardModel>(f.services());
        model->rescan();
        QTRY_VERIFY(model->progress().has_value());
        ScanTokenPtr token = model->scanToken();
        model.reset();
        // The token outlives the model through this shared pointer. The engine is never released
        // here, so the cancellation is what ends its run.
        QVERIFY(token->cancelled());
        QTRY_COMPARE(f.engine->returned, 1); // the engine has returned into the finished estimate
        QVERIFY(!f.cache.storedAt());
    }

    void realEngineOverFixtureHome()
    {
        test::TestTree tree;
        // The store is shared by the process, so it is read again once the new tree is in place.
        ExclusionStore::shared().reload();
        tree.file("junk/a.log", 4096);
        tree.file("junk/b.log", 8192);
        ManualClock time;
        SafeScanCache cache(time.clock());
        // The scan service stays unset, so the figure has to come from the engine reading the
        // tree.
        DashboardModel::Services s;
        s.rules = [&] { return QList<ScanRule> { rule("junk", Risk::safe, true, { "~/junk/*" }) }; };
        s.cache = &cache;
        DashboardModel model(s);
        runToEnd(model);
        // 4096 + 8192 = 12288 is the least the two files can come to; sizes counted in whole disk
        // blocks may be larger.
        QVERIFY(model.junk() >= 12288);
        QCOMPARE(DashboardModel::totalSize(*cache.freshResults()), model.junk());
    }
};

QV_TEST_MAIN_CORE(TestDashboardModel)
#include "test_dashboard_model.moc"
