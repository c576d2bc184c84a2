/*
 * Checks three helpers that scans rely on: cancellation, waiting with a limit, and a short-lived
 * result cache. Cancellation has two sources, a token for one scan and a flag shared by the whole
 * process, and the tests raise them separately to show that either one is enough. The waiting
 * tests run blocking work elsewhere while the event loop turns, and the cache tests replace both
 * of its clocks with variables, so no real time has to pass.
 */
#include "core/Bounded.h"
#include "core/SafeScanCache.h"
#include "core/ScanToken.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>

using namespace qv;

class TestScanSupport : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and data row, even a failed one, so a raised
    // process-wide flag cannot cancel the work of later tests.
    void cleanup() { ScanCancellation::shared().reset(); }

    void tokenAndApplicationFlag()
    {
        // An empty token is allowed and leaves the answer to the shared flag alone.
        QVERIFY(!ScanToken::isCancelled({}));
        auto token = makeScanToken();
        QVERIFY(!ScanToken::isCancelled(token));
        ScanCancellation::shared().raise();
        QVERIFY(ScanToken::isCancelled({}));
        QVERIFY(ScanToken::isCancelled(token));
        ScanCancellation::shared().reset();
        // The flag is down again, so only the token can answer from here on. Cancelling twice must
        // be harmless.
        token->cancel();
        token->cancel();
        QVERIFY(ScanToken::isCancelled(token));
        QVERIFY(!ScanToken::isCancelled({}));
    }

    void boundedGivesTheValueOrNoneOnce_data()
    {
        QTest::addColumn<int>("workMs");
        QTest::addColumn<double>("limit");
        QTest::addColumn<bool>("answers");
        QTest::newRow("quick work") << 20 << 1.0 << true;
        // The work is in milliseconds and the limit in seconds: 400 ms of work against 50 ms of
        // waiting gives no value.
        QTest::newRow("slow work") << 400 << 0.05 << false;
    }
    void boundedGivesTheValueOrNoneOnce()
    {
        QFETCH(int, workMs);
        QFETCH(double, limit);
        QFETCH(bool, answers);
        // The slow work outlives the wait, so it shares ownership of this flag.
        auto finished = std::make_shared<std::atomic<bool>>(false);
        int resumptions = 0;
        std::optional<int> got;
        auto task = [&]() -> QCoro::Task<void> {
            // Named, not a temporary: temporaries inside co_await expressions are mishandled by this compiler.
            std::function<int()> work = [workMs, finished] {
                QThread::msleep(workMs);
                finished->store(true);
                return 42;
            };
            got = co_await bounded<int>(limit, std::move(work));
            ++resumptions;
        };
        QCoro::waitFor(task());
        QCOMPARE(got.has_value(), answers);
        if (answers)
            QCOMPARE(*got, 42);
        // Let the slow work end and the timer run; neither resumes the caller again.
        QTRY_VERIFY(finished->load());
        // Waits past the limit, 1050 ms for the quick row, with the event loop running so that a
        // late timer would show itself.
        QTest::qWait(int(limit * 1000) + 50);
        QCOMPARE(resumptions, 1);
    }

    void boundedStopsWaitingWhenCancelled()
    {
        auto token = makeScanToken();
        auto release = std::make_shared<std::atomic<bool>>(false);
        // Fires inside the event loop that waitFor runs. The limit below is 30 seconds, so an
        // empty answer after 30 ms comes from the token.
        QTimer::singleShot(30, [token] { token->cancel(); });
        auto task = [&]() -> QCoro::Task<std::optional<int>> {
            std::function<int()> work = [release] {
                while (!release->load())
                    QThread::msleep(5);
                return 1;
            };
            std::optional<int> value = co_await bounded<int>(30.0, std::move(work), token);
            co_return value;
        };
        QVERIFY(!QCoro::waitFor(task()));
        // Ends the worker's loop, which cancelling the wait does not do.
        release->store(true);
    }

    void cacheFreshnessBoundaries_data()
    {
        QTest::addColumn<qint64>("wallSeconds"); // wall clock moved after the store
        QTest::addColumn<qint64>("monoSeconds"); // monotonic time passed after the store
        QTest::addColumn<bool>("fresh");
        QTest::newRow("just stored") << 0LL << 0LL << true;
        QTest::newRow("119 s") << 119LL << 119LL << true;
        QTest::newRow("120 s") << 120LL << 120LL << false;
        QTest::newRow("clock set back, little time passed") << -3600LL << 10LL << true;
        QTest::newRow("clock set back, 120 s passed") << -3600LL << 120LL << false;
        // Either clock can make the entry stale: here 5 s really passed, but the wall clock says
        // two hours.
        QTest::newRow("clock set forward") << 7200LL << 5LL << false;
    }
    void cacheFreshnessBoundaries()
    {
        QFETCH(qint64, wallSeconds);
        QFETCH(qint64, monoSeconds);
        QFETCH(bool, fresh);
        const QDateTime start(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC);
        QDateTime wall = start;
        // Milliseconds, unlike the table's seconds: 119 s moves it from 1000 to 120000.
        qint64 mono = 1000;
        SafeScanCache cache({ [&] { return wall; }, [&] { return mono; } });
        QVERIFY(!cache.freshResults());
        RuleResult r;
        r.rule.id = "x";
        r.totalSize = 7;
        cache.store({ r });
        wall = start.addSecs(wallSeconds);
        mono += monoSeconds * 1000;
        const auto got = cache.freshResults();
        QCOMPARE(got.has_value(), fresh);
        if (fresh)
            QCOMPARE(got->first().totalSize, 7);
    }

    void cacheEmptyListAndClear()
    {
        qint64 mono = 0;
        QDateTime wall = QDateTime::currentDateTimeUtc();
        SafeScanCache cache({ [&] { return wall; }, [&] { return mono; } });
        cache.store({});
        // A stored empty list is a result and differs from having stored nothing.
        QVERIFY(cache.freshResults() && cache.freshResults()->isEmpty());
        cache.store({ RuleResult {} });
        cache.clear();
        QVERIFY(!cache.freshResults());
        QVERIFY(!cache.storedAt());
        // Cleared from another thread, as the deletion engine does.
        cache.store({ RuleResult {} });
        QThread* t = QThread::create([&] { cache.clear(); });
        t->start();
        t->wait();
        delete t;
        QVERIFY(!cache.freshResults());
    }
};

QV_TEST_MAIN_CORE(TestScanSupport)
#include "test_scan_support.moc"
