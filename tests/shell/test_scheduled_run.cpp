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

CleanReport report(int removed, qint64 freed, QStringList failureReasons)
{
    CleanReport r;
    for (int i = 0; i < removed; ++i)
        r.removed << Path("/tmp/x" + std::to_string(i));
    r.freed = freed;
    for (const QString& reason : failureReasons)
        r.failures << CleanFailure { Path("/var/cache/y"), reason };
    return r;
}

} // namespace

class TestScheduledRun : public QObject {
    Q_OBJECT
private slots:
    void bodyFollowsTheReport_data()
    {
        QTest::addColumn<qint64>("scanned");
        QTest::addColumn<int>("removed");
        QTest::addColumn<qint64>("freed");
        QTest::addColumn<QStringList>("failures");
        QTest::addColumn<QString>("body");
        const QString admin = Cleaner::escalationNotAskedReason();
        QTest::newRow("removed") << qint64(2'000'000) << 3 << qint64(1'234'567) << QStringList { admin }
                                 << QStringLiteral("已释放 1.2 MB，移除 3 项");
        QTest::newRow("negative freed") << qint64(10) << 1 << qint64(-5) << QStringList {}
                                        << QStringLiteral("已释放 0 字节，移除 1 项");
        QTest::newRow("all need admin") << qint64(500) << 0 << qint64(0) << QStringList { admin, admin }
                                        << QStringLiteral("命中的条目都需要管理员权限，本次未删除");
        QTest::newRow("other failures") << qint64(500) << 0 << qint64(0)
                                        << QStringList { admin, QStringLiteral("Permission denied") }
                                        << QStringLiteral("清理失败，2 项未能删除");
        // Only the engine's own reason counts, not any text that mentions the rights.
        QTest::newRow("mentions rights") << qint64(500) << 0 << qint64(0)
                                         << QStringList { QStringLiteral("管理员权限不足") }
                                         << QStringLiteral("清理失败，1 项未能删除");
        QTest::newRow("nothing found") << qint64(0) << 0 << qint64(0) << QStringList {}
                                       << QStringLiteral("没有发现可清理的系统垃圾");
        QTest::newRow("only skipped") << qint64(900) << 0 << qint64(0) << QStringList {}
                                      << QStringLiteral("没有发现可清理的系统垃圾");
    }
    void bodyFollowsTheReport()
    {
        QFETCH(qint64, scanned);
        QFETCH(int, removed);
        QFETCH(qint64, freed);
        QFETCH(QStringList, failures);
        QFETCH(QString, body);
        QCOMPARE(scheduledCleanBody({ scanned, report(removed, freed, failures) }), body);
        QCOMPARE(scheduledCleanTitle(), QStringLiteral("Quillotaver 计划清理完成"));
    }

    void runWithHooks()
    {
        test::TestTree tree;
        Preferences& prefs = Preferences::shared();
        int cleans = 0;
        QStringList posted;
        QString recordTitle;
        bool otherCopy = true;
        ScheduledRunHooks hooks;
        hooks.interactiveCopyRunning = [&] { return otherCopy; };
        hooks.quickClean = [&](QString title) -> QCoro::Task<ScheduledCleanOutcome> {
            ++cleans;
            recordTitle = title;
            co_return ScheduledCleanOutcome { 100, report(1, 100, {}) };
        };
        hooks.post = [&](QString title, QString body) -> QCoro::Task<> {
            posted << title + QLatin1Char('|') + body;
            co_return;
        };

        // Another interactive copy: nothing at all, not even the timestamp.
        QCoro::waitFor(runScheduledClean(hooks));
        QCOMPARE(cleans, 0);
        QVERIFY(posted.isEmpty());
        QVERIFY(!prefs.lastScheduledRun().isValid());

        otherCopy = false;
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        QCoro::waitFor(runScheduledClean(hooks));
        QCOMPARE(cleans, 1);
        QCOMPARE(recordTitle, QStringLiteral("计划清理"));
        QCOMPARE(posted, QStringList { QStringLiteral("Quillotaver 计划清理完成|已释放 100 字节，移除 1 项") });
        QVERIFY(prefs.lastScheduledRun() >= before);
        QVERIFY(platform::DefaultsStore::standard().contains(QStringLiteral("lastScheduledRun")));

        // Notifications off: the clean still runs, nothing is posted.
        prefs.setNotificationsEnabled(false);
        QCoro::waitFor(runScheduledClean(hooks));
        QCOMPARE(cleans, 2);
        QCOMPARE(posted.size(), 1);
        prefs.setNotificationsEnabled(true);
    }

    void appcastAndVersions()
    {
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
        QVERIFY(!newestAppcastRelease("<rss><item><enclosure/></item>"));
        QVERIFY(!newestAppcastRelease("not xml <<"));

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
        QCOMPARE(done.count(), 1);
        QCOMPARE(done[0][0].value<AppUpdater::Outcome>(), AppUpdater::Outcome::noFeed);
    }
};

QV_TEST_MAIN_CORE(TestScheduledRun)
#include "test_scheduled_run.moc"
