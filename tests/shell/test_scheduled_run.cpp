/*
 * Checks the daily run's decisions in-process, without cleaning anything. Hand-made reports go
 * through scheduledCleanBody, scheduledCleanStatus and scheduledCleanTitle, and runScheduledClean
 * is driven through hooks that stand in for the other copies, the clean and the notification. The
 * steps of runWithHooks share one set of hooks, counters and stored preferences, so their order
 * matters. The remaining tests cover reading an update feed, comparing version numbers and an
 * update check that has no feed.
 */
#include "core/Cleaner.h"
#include "core/Preferences.h"
#include "platform/DefaultsStore.h"
#include "shell/AppUpdater.h"
#include "shell/ScheduledRun.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>

using namespace qv;

namespace {

// Builds a report with the given number of removed items and one failure per reason. The paths are
// placeholders, since the texts under test use counts, sizes and reasons. The trashed bytes are a
// part of freed, not an addition to it.
CleanReport report(int removed, qint64 freed, QStringList failureReasons, qint64 trashed = 0)
{
    CleanReport r;
    for (int i = 0; i < removed; ++i)
        r.removed << Path("/tmp/x" + std::to_string(i));
    r.freed = freed;
    r.trashedBytes = trashed;
    for (const QString& reason : failureReasons)
        r.failures << CleanFailure { Path("/var/cache/y"), reason };
    return r;
}

} // namespace

class TestScheduledRun : public QObject {
    Q_OBJECT
private slots:
    // Each row gives an outcome and the exact body and title it must produce. The rows fall into
    // two groups: something was removed, or nothing was.
    void bodyAndStatusFollowTheReport_data()
    {
        QTest::addColumn<qint64>("scanned");
        QTest::addColumn<int>("removed");
        QTest::addColumn<qint64>("freed");
        QTest::addColumn<qint64>("trashed");
        QTest::addColumn<QStringList>("failures");
        QTest::addColumn<QString>("historyError");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("title");
        // Taken from the engine itself, because a failure counts as "needs administrator rights"
        // by matching this exact reason.
        const QString admin = Cleaner::escalationNotAskedReason();
        const QString done = QStringLiteral("Quillotaver 计划清理完成");
        const QString partly = QStringLiteral("Quillotaver 计划清理部分失败");
        const QString failed = QStringLiteral("Quillotaver 计划清理失败");
        // Items that need administrator rights are never tried unattended: alone they are no failure.
        const qint64 none = 0;
        // Sizes are decimal and rounded: 1,234,567 bytes read as 1.2 MB. The one administrator
        // item is left out of the text and the title stays "done".
        QTest::newRow("deleted") << qint64(2'000'000) << 3 << qint64(1'234'567) << none << QStringList { admin }
                                 << QString() << QStringLiteral("移除 3 项，已释放 1.2 MB") << done;
        // What went to the Trash is still on the disk until the Trash is emptied.
        QTest::newRow("trashed") << qint64(2'000'000) << 3 << qint64(1'234'567) << qint64(1'234'567) << QStringList {}
                                 << QString() << QStringLiteral("移除 3 项，已移到废纸篓 1.2 MB，清空后释放") << done;
        // freed covers both parts: 1,234,567 less the 234,567 in the Trash leaves 1,000,000 bytes,
        // shown as 1 MB, and the trashed part rounds to 235 KB.
        QTest::newRow("both") << qint64(2'000'000) << 3 << qint64(1'234'567) << qint64(234'567) << QStringList {}
                              << QString() << QStringLiteral("移除 3 项，已释放 1 MB，已移到废纸篓 235 KB，清空后释放")
                              << done;
        // Three reasons but two failures in the text: once something was removed, the
        // administrator item is not counted.
        QTest::newRow("removed, some failed")
            << qint64(2'000'000) << 3 << qint64(1'234'567) << none
            << QStringList { admin, QStringLiteral("权限不足"), QStringLiteral("权限不足") } << QString()
            << QStringLiteral("移除 3 项，2 项失败，已释放 1.2 MB") << partly;
        // The clean itself went well. The history error alone lowers the title to "partly failed"
        // and is added after the sizes.
        QTest::newRow("removed, record lost")
            << qint64(10) << 1 << qint64(10) << none << QStringList {} << QStringLiteral("只读文件夹")
            << QStringLiteral("移除 1 项，已释放 10 字节；无法保存活动记录：只读文件夹") << partly;
        // A negative amount is shown as 0 bytes and does not change the status.
        QTest::newRow("negative freed") << qint64(10) << 1 << qint64(-5) << none << QStringList {} << QString()
                                        << QStringLiteral("移除 1 项，已释放 0 字节") << done;
        // With nothing removed the result is different: if administrator items are all there was,
        // the run counts as failed and has a text of its own.
        QTest::newRow("all need admin") << qint64(500) << 0 << qint64(0) << none << QStringList { admin, admin }
                                        << QString() << QStringLiteral("命中的条目都需要管理员权限，本次未删除")
                                        << failed;
        // Here the administrator item is counted, giving 2, because nothing was removed and
        // another reason is among the failures. Compare the row above where three reasons gave 2.
        QTest::newRow("other failures") << qint64(500) << 0 << qint64(0) << none
                                        << QStringList { admin, QStringLiteral("Permission denied") } << QString()
                                        << QStringLiteral("清理失败，2 项未能删除") << failed;
        // Only the engine's own reason counts, not any text that mentions the rights.
        QTest::newRow("mentions rights") << qint64(500) << 0 << qint64(0) << none
                                         << QStringList { QStringLiteral("管理员权限不足") } << QString()
                                         << QStringLiteral("清理失败，1 项未能删除") << failed;
        QTest::newRow("nothing found") << qint64(0) << 0 << qint64(0) << none << QStringList {} << QString()
                                       << QStringLiteral("没有发现可清理的系统垃圾") << done;
        // 900 bytes were scanned, yet nothing was removed and nothing failed, so the text is the
        // same as for an empty scan.
        QTest::newRow("only skipped") << qint64(900) << 0 << qint64(0) << none << QStringList {} << QString()
                                      << QStringLiteral("没有发现可清理的系统垃圾") << done;
    }
    void bodyAndStatusFollowTheReport()
    {
        QFETCH(qint64, scanned);
        QFETCH(int, removed);
        QFETCH(qint64, freed);
        QFETCH(qint64, trashed);
        QFETCH(QStringList, failures);
        QFETCH(QString, historyError);
        QFETCH(QString, body);
        QFETCH(QString, title);
        // The fields are filled by position: scanned bytes, report, history error.
        const ScheduledCleanOutcome outcome { scanned, report(removed, freed, failures, trashed), historyError };
        QCOMPARE(scheduledCleanBody(outcome), body);
        QCOMPARE(scheduledCleanTitle(scheduledCleanStatus(outcome)), title);
    }

    void runWithHooks()
    {
        test::TestTree tree;
        Preferences& prefs = Preferences::shared();
        int cleans = 0;
        QStringList posted;
        QString recordTitle;
        bool otherCopy = true;
        bool otherRun = false;
        // The clean hook hands out a copy of this outcome, so changing it between runs changes
        // what the next run reports. The history error is left at its empty default.
        ScheduledCleanOutcome next { 100, report(1, 100, {}) };
        ScheduledRunHooks hooks;
        // The hooks capture the locals by reference, so flipping a flag later takes effect at the
        // next run without setting the hook again.
        hooks.interactiveCopyRunning = [&] { return otherCopy; };
        hooks.claimRun = [&] { return !otherRun; };
        // A coroutine lambda reaches its captures through the lambda object, which must therefore
        // outlive the task. hooks holds it until the end of the test, and waitFor finishes each
        // task before going on.
        hooks.quickClean = [&](QString title) -> QCoro::Task<ScheduledCleanOutcome> {
            ++cleans;
            recordTitle = title;
            co_return next;
        };
        // Title and body are joined with a bar, so one list comparison checks both as well as the
        // number of posts.
        hooks.post = [&](QString title, QString body) -> QCoro::Task<> {
            posted << title + QLatin1Char('|') + body;
            co_return;
        };

        // Another interactive copy: nothing at all, not even the timestamp; no fault either.
        ScheduledRunResult result = QCoro::waitFor(runScheduledClean(hooks));
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.line, QStringLiteral("Quillotaver 计划清理未运行：Quillotaver 已在运行"));
        QCOMPARE(cleans, 0);
        QVERIFY(posted.isEmpty());
        QVERIFY(!prefs.lastScheduledRun().isValid());

        // Another daily run is cleaning: the same.
        otherCopy = false;
        otherRun = true;
        result = QCoro::waitFor(runScheduledClean(hooks));
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.line, QStringLiteral("Quillotaver 计划清理未运行：另一次计划清理正在运行"));
        QCOMPARE(cleans, 0);
        QVERIFY(!prefs.lastScheduledRun().isValid());

        otherRun = false;
        // One second of slack, so a stored time with less precision than the clock does not fall
        // before it.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        result = QCoro::waitFor(runScheduledClean(hooks));
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.line, QStringLiteral("Quillotaver 计划清理完成：移除 1 项，已释放 100 字节"));
        QCOMPARE(cleans, 1);
        QCOMPARE(recordTitle, QStringLiteral("计划清理"));
        QCOMPARE(posted, QStringList { QStringLiteral("Quillotaver 计划清理完成|移除 1 项，已释放 100 字节") });
        QVERIFY(prefs.lastScheduledRun() >= before);
        // Looks in the store behind the preferences as well, where the time must have arrived
        // under this key.
        QVERIFY(platform::DefaultsStore::standard().contains(QStringLiteral("lastScheduledRun")));

        // Every item failed: a failure title, and a status the timer sees.
        next = { 100, report(0, 0, { QStringLiteral("权限不足"), QStringLiteral("权限不足") }) };
        result = QCoro::waitFor(runScheduledClean(hooks));
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.line, QStringLiteral("Quillotaver 计划清理失败：清理失败，2 项未能删除"));
        QCOMPARE(posted.last(), QStringLiteral("Quillotaver 计划清理失败|清理失败，2 项未能删除"));

        // The user's exclusions are unknown: no clean, and it says why.
        const QDateTime lastRun = prefs.lastScheduledRun();
        // A text from the blocker stops the run before the clean. The exit code is 1 and the
        // reason is posted, whereas giving way to another copy is silent and gives 0.
        hooks.blocker = [] { return std::optional<QString>(QStringLiteral("设置无法读取")); };
        result = QCoro::waitFor(runScheduledClean(hooks));
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.line, QStringLiteral("Quillotaver 计划清理未运行：设置无法读取"));
        // Still 2, from the successful run and the one where every item failed; the blocked run
        // added none.
        QCOMPARE(cleans, 2);
        QCOMPARE(posted.last(), QStringLiteral("Quillotaver 计划清理未运行|设置无法读取"));
        // The blocked run leaves the time of the last real run as it was.
        QCOMPARE(prefs.lastScheduledRun(), lastRun);
        // An empty function takes the blocker away again, so the next run can clean.
        hooks.blocker = {};

        // Notifications off: the clean still runs, nothing is posted.
        next = { 100, report(1, 100, {}) };
        prefs.setNotificationsEnabled(false);
        const qsizetype shown = posted.size();
        QCOMPARE(QCoro::waitFor(runScheduledClean(hooks)).exitCode, 0);
        QCOMPARE(cleans, 3);
        QCOMPARE(posted.size(), shown);
        // The shared preferences outlive this test, so the switch is put back for whatever runs
        // after it.
        prefs.setNotificationsEnabled(true);
    }

    void appcastAndVersions()
    {
        // Two releases, of which the second carries no short version. The expected result takes
        // both of its version fields from the first item.
        const QByteArray feed
            = "<?xml version=\"1.0\"?>\n"
              "<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\" version=\"2.0\"><channel>\n"
              "<item><title>0.3</title><enclosure url=\"https://example.invalid/q-0.3.tar\" sparkle:version=\"12\"\n"
              " sparkle:shortVersionString=\"0.3\"/></item>\n"
              "<item><title>0.2</title><enclosure url=\"https://example.invalid/q-0.2.tar\" "
              "sparkle:version=\"9\"/></item>\n"
              "</channel></rss>\n";
        std::optional<AppcastRelease> newest = newestAppcastRelease(feed);
        QVERIFY(newest);
        QCOMPARE(newest->shortVersion, QStringLiteral("0.3"));
        QCOMPARE(newest->version, QStringLiteral("12"));
        QVERIFY(!newestAppcastRelease("<rss><channel></channel></rss>"));
        // An enclosure without a version gives no release; the document also ends before its root
        // element is closed.
        QVERIFY(!newestAppcastRelease("<rss><item><enclosure/></item>"));
        QVERIFY(!newestAppcastRelease("not xml <<"));

        // Parts are compared as numbers: 10 is greater than 9, although as text "1.10" would sort
        // before "1.9". A missing part counts as zero, so 0.1 equals 0.1.0.
        QCOMPARE(compareVersions("1.10", "1.9"), 1);
        QCOMPARE(compareVersions("0.1", "0.1.0"), 0);
        QCOMPARE(compareVersions("0.1", "0.2"), -1);
    }

    void updateCheckWithoutFeedSaysSo()
    {
        test::TestTree tree;
        AppUpdater updater;
        QSignalSpy done(&updater, &AppUpdater::checkFinished);
        updater.checkForUpdates();
        // Counted right after the call with no event loop in between, so without a feed the signal
        // must be sent from within checkForUpdates.
        QCOMPARE(done.count(), 1);
        QCOMPARE(done[0][0].value<AppUpdater::Outcome>(), AppUpdater::Outcome::noFeed);
    }
};

QV_TEST_MAIN_CORE(TestScheduledRun)
#include "test_scheduled_run.moc"
