/*
 * Checks that AppEvents hands out posted events through the GUI thread's event loop and not inside
 * the post call, whether the post comes from a worker or from the GUI thread itself. Each test
 * posts first, checks that nothing has arrived, and only then lets the loop run.
 */
#include "core/AppEvents.h"
#include "support/TestMain.h"

#include <QSignalSpy>
#include <QThread>
#include <QtConcurrent>

using namespace qv;

class TestAppEvents : public QObject {
    Q_OBJECT
private slots:
    void noticeFromWorkerArrivesQueuedOnGuiThread()
    {
        CleanReport report;
        report.failures.append({ Path("/tmp/x"), QStringLiteral("删除失败") });
        CleanFailureNotice notice(report);
        QVERIFY(!notice.id().isNull());
        // Ids belong to the notice, not to its content: two notices made from one report differ.
        QVERIFY(CleanFailureNotice(report).id() != notice.id());

        QThread* gui = QThread::currentThread();
        QThread* seenOn = nullptr;
        QList<CleanFailureNotice> seen;
        // Ends the connection when the test returns, since the lambda refers to local variables.
        QObject ctx;
        connect(&AppEvents::shared(), &AppEvents::cleanReportDidFail, &ctx, [&](const CleanFailureNotice& n) {
            seenOn = QThread::currentThread();
            seen.append(n);
        });
        // waitForFinished() blocks without running this thread's event loop, so an early delivery
        // could only be a direct call.
        QtConcurrent::run([notice] { AppEvents::shared().postCleanReportDidFail(notice); }).waitForFinished();
        QVERIFY(seen.isEmpty()); // not delivered until the GUI loop runs
        QTRY_COMPARE(seen.size(), 1);
        QCOMPARE(seenOn, gui);
        QCOMPARE(seen.first().id(), notice.id());
        QCOMPARE(seen.first().report().failures.first().reason, QStringLiteral("删除失败"));
    }

    void postingOnGuiThreadIsStillDeferred()
    {
        QSignalSpy settings(&AppEvents::shared(), &AppEvents::showSettingsRequested);
        QSignalSpy onboarding(&AppEvents::shared(), &AppEvents::showOnboarding);
        QSignalSpy trash(&AppEvents::shared(), &AppEvents::trashDidReceiveApp);
        AppEvents::shared().postShowSettingsRequested();
        AppEvents::shared().postShowOnboarding();
        UninstallRequest req { QUuid::createUuid(), QStringLiteral("Demo"), QStringLiteral("org.example.demo"),
            Path("/opt/Demo.AppImage"), { ScanEntry { Path("/home/u/.config/demo"), 10, {}, true } } };
        AppEvents::shared().postTrashDidReceiveApp(req);
        QCOMPARE(settings.size() + onboarding.size() + trash.size(), 0);
        // The trash event was posted last, so once it is here the two posted before it must have
        // arrived too.
        QTRY_COMPARE(trash.size(), 1);
        QCOMPARE(settings.size(), 1);
        QCOMPARE(onboarding.size(), 1);
        QCOMPARE(trash.first().first().value<UninstallRequest>(), req);
    }
};

QV_TEST_MAIN_CORE(TestAppEvents)
#include "test_app_events.moc"
