/*
 * Runs MenuBarHelper against a fake companion program and checks when a copy is started, restarted
 * or left alone, and what a failed launch returns. The evidence comes from two places: a log that
 * gets a line at each start, and the session bus, where the companion's name shows whether one is
 * running. Rig points the fake at its log through the environment and kills the logged processes
 * at the end, so the next test finds the name free. Tests and helper also exchange requests
 * through keys in the shared settings suite.
 */
#include "platform/Autostart.h"
#include "platform/DefaultsStore.h"
#include "shell/MenuBarHelper.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <signal.h>

using namespace qv;
using qv::test::TestTree;

namespace {

platform::DefaultsStore& suite()
{
    return platform::DefaultsStore::sharedSuite();
}

// interface() is null without a connection, so initTestCase() checks the bus before the first
// call.
bool companionOnBus()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(MenuBarHelper::companionBusName);
}

// A fixture HOME and the log the fake companion writes at each start.
struct Rig {
    TestTree tree;
    Path log;
    Path fake;

    Rig()
    {
        log = tree.path("companion.log");
        fake = Path(qgetenv("QV_FAKE_COMPANION").toStdString());
        // Set before any start, because a child process takes over the environment as it is when
        // it starts.
        qputenv("FAKE_COMPANION_LOG", QByteArray(log.c_str()));
    }
    // The tests declare Rig before the helper, so the helper is destroyed first and cannot restart
    // what is killed here. The wait is needed because the bus drops the name only after the
    // process has gone.
    ~Rig()
    {
        for (qint64 pid : pids())
            ::kill(pid_t(pid), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!companionOnBus(), qv::test::waitLimitMs);
    }
    QStringList lines() const
    {
        // No log yet means no start yet, hence the empty list. Skipping empty parts drops the
        // piece after the last line break, so the size equals the number of lines.
        QFile f(QFile::decodeName(log.c_str()));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                           : QStringList();
    }
    QList<qint64> pids() const
    {
        QList<qint64> out;
        // The process id is the text before the first space: "4711 owner" gives 4711.
        for (const QString& line : lines())
            out << line.section(QLatin1Char(' '), 0, 0).toLongLong();
        return out;
    }
    // Counts the owner lines since the log began, so it never falls when a copy dies; a restart
    // takes it from 1 to 2.
    int owners() const { return int(lines().filter(QStringLiteral(" owner")).size()); }
    void killOwner()
    {
        for (const QString& line : lines())
            if (line.endsWith(QLatin1String(" owner")))
                ::kill(pid_t(line.section(QLatin1Char(' '), 0, 0).toLongLong()), SIGTERM);
    }
};

} // namespace

// The tests share one bus name, so they cannot run side by side.
class TestMenuBarHelper : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips the other tests as well.
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a session bus (run under dbus-run-session)");
        QVERIFY(std::filesystem::exists(Path(qgetenv("QV_FAKE_COMPANION").toStdString())));
        QVERIFY(!companionOnBus());
    }

    // Started at launch, started again when killed, left alone after quit-all, and back at the next launch.
    void keepAlive()
    {
        Rig rig;
        // Starts out true so that the reset to false by start() can be seen.
        suite().set(MenuBarHelper::userQuitKey, true);
        MenuBarHelper helper;
        helper.setCompanionPath(rig.fake);
        helper.start();
        QCOMPARE(suite().boolValue(MenuBarHelper::userQuitKey), std::optional<bool>(false));
        QTRY_COMPARE_WITH_TIMEOUT(rig.owners(), 1, qv::test::waitLimitMs);
        QTRY_VERIFY(companionOnBus());
        QVERIFY(platform::Autostart::isEnabled(MenuBarHelper::autostartId));
        // A launch still in flight holds back further ones, so wait for its end before the kill;
        // otherwise the restart could be missed.
        QTRY_VERIFY(!helper.launchInFlight());

        rig.killOwner();
        QTRY_COMPARE_WITH_TIMEOUT(rig.owners(), 2, qv::test::waitLimitMs);
        QTRY_VERIFY(companionOnBus());
        QTRY_VERIFY(!helper.launchInFlight());

        // Has to be set before the kill, or the helper would bring the companion back as it did
        // above.
        suite().set(MenuBarHelper::userQuitKey, true);
        rig.killOwner();
        QTRY_VERIFY_WITH_TIMEOUT(!companionOnBus(), qv::test::waitLimitMs);
        // That nothing starts can only be shown by giving a restart time to happen.
        QTest::qWait(1500);
        QCOMPARE(rig.owners(), 2);
        QVERIFY(!companionOnBus());

        helper.start();
        QTRY_COMPARE_WITH_TIMEOUT(rig.owners(), 3, qv::test::waitLimitMs);
        // Three lines and three owners: no extra copy was started that failed to become owner.
        QCOMPARE(rig.lines().size(), 3);
    }

    // A companion already running is not started twice; the login item is still registered.
    void alreadyRunning()
    {
        Rig rig;
        QProcess first;
        first.start(QFile::decodeName(rig.fake.c_str()), {});
        QVERIFY(first.waitForStarted());
        // The helper did not start this copy, so the name has to be on the bus before start() for
        // it to be noticed.
        QTRY_VERIFY_WITH_TIMEOUT(companionOnBus(), qv::test::waitLimitMs);
        MenuBarHelper helper;
        helper.setCompanionPath(rig.fake);
        QSignalSpy launched(&helper, &MenuBarHelper::companionLaunched);
        helper.start();
        QTest::qWait(1200);
        QCOMPARE(launched.count(), 0);
        QCOMPARE(rig.lines().size(), 1);
        QVERIFY(platform::Autostart::isEnabled(MenuBarHelper::autostartId));
        first.kill();
        first.waitForFinished();
    }

    // Two launch requests in a row start one copy.
    void launchInFlightGuards()
    {
        Rig rig;
        MenuBarHelper helper;
        helper.setCompanionPath(rig.fake);
        QSignalSpy launched(&helper, &MenuBarHelper::companionLaunched);
        // QCoro tasks begin to run when called, so the first launch is under way when the second
        // is requested. Waiting for `a` in between would no longer test the guard.
        auto a = helper.launch();
        auto b = helper.launch();
        QVERIFY(!QCoro::waitFor(std::move(a)));
        // An empty result means no error: a request held back by the guard counts as a success
        // too.
        QVERIFY(!QCoro::waitFor(std::move(b)));
        QTRY_COMPARE_WITH_TIMEOUT(rig.owners(), 1, qv::test::waitLimitMs);
        QCOMPARE(launched.count(), 1);
        QTRY_VERIFY(!helper.launchInFlight());
        QVERIFY(!QCoro::waitFor(helper.launch()));
        QTest::qWait(300);
        QCOMPARE(launched.count(), 1);
    }

    // No companion: the error value, no log line, no login item; one that cannot start logs the one line.
    void missingOrBrokenCompanion()
    {
        Rig rig;
        MenuBarHelper helper;
        helper.setCompanionPath(rig.tree.path("nowhere/quillotaver-menu"));
        // From here to the end of this test any warning is a failure, which covers launch() and
        // ensureRunning() alike.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        const auto failure = QCoro::waitFor(helper.launch());
        QVERIFY(failure);
        QCOMPARE(failure->domain, QStringLiteral("Quillotaver.MenuBarHelper"));
        QCOMPARE(failure->code, 1);
        QCOMPARE(failure->message, QStringLiteral("找不到内嵌的菜单栏组件"));
        QVERIFY(!helper.launchInFlight());
        // Returns true although nothing is registered, as the next check shows.
        QVERIFY(helper.registerIfNeeded());
        QVERIFY(!platform::Autostart::isEnabled(MenuBarHelper::autostartId));
        QCoro::waitFor(helper.ensureRunning(true));
        QVERIFY(rig.lines().isEmpty());
    }

    void brokenCompanionLogsOneLine()
    {
        Rig rig;
        const Path broken = rig.tree.file(QStringLiteral("bin/quillotaver-menu"), 8);
        // The file exists but has no execute bit, so it is found and then fails to start, even for
        // root.
        rig.tree.setMode(broken, 0644);
        MenuBarHelper helper;
        helper.setCompanionPath(broken);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Quillotaver: 无法启动菜单栏组件：.+")));
        // Unlike a missing companion, a failed start returns no error; the warning is the only
        // sign of it, and ignoreMessage() fails the test if it does not come.
        QVERIFY(!QCoro::waitFor(helper.launch()));
        QVERIFY(!helper.launchInFlight());
    }

    void consumeOpenSettingsRequest_data()
    {
        QTest::addColumn<QJsonValue>("stored"); // Null: absent
        QTest::addColumn<bool>("first");
        QTest::addColumn<bool>("keptAfter");
        const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        // The limit used below is 15 s. An age of 10 passes and 20 is refused, but both remove the
        // key. A time 60 s ahead has an age of -60 and passes; text is refused and stays stored.
        QTest::newRow("10 s ago") << QJsonValue(now - 10) << true << false;
        QTest::newRow("20 s ago") << QJsonValue(now - 20) << false << false;
        QTest::newRow("in the future") << QJsonValue(now + 60) << true << false;
        QTest::newRow("text") << QJsonValue(QStringLiteral("soon")) << false << true;
        QTest::newRow("absent") << QJsonValue() << false << false;
    }
    void consumeOpenSettingsRequest()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(bool, first);
        QFETCH(bool, keptAfter);
        TestTree tree;
        if (!stored.isNull())
            suite().set(MenuBarHelper::openSettingsKey, stored);
        MenuBarHelper helper;
        QCOMPARE(helper.consumeOpenSettingsRequest(15), first);
        QCOMPARE(suite().contains(MenuBarHelper::openSettingsKey), keptAfter);
        // A second call is refused in each row: the key is gone, or it still holds text.
        QCOMPARE(helper.consumeOpenSettingsRequest(15), false);
    }
};

QV_TEST_MAIN_CORE(TestMenuBarHelper)
#include "test_menu_bar_helper.moc"
