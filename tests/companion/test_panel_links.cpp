/*
 * Exercises the panel's outward actions against real processes, a temporary file tree and a real
 * session bus: finding the main program, asking a listed process to quit, confirming a destructive
 * action, and opening settings or quitting together with the main program. The quit tests start a
 * child, hand its pid and start time to quitApp, then look at both the child and what the fake
 * model recorded. The last test needs the built program named by QV_APP and a session bus, and
 * skips itself without them. It shares a defaults suite with the program it starts, so its steps
 * depend on their order.
 */
#include "PanelFixtures.h"
#include "companion/panel/HelperConfirmDialog.h"
#include "companion/panel/HelperPanelLinks.h"
#include "companion/panel/PanelLabel.h"
#include "kit/Fonts.h"
#include "platform/DefaultsStore.h"
#include "platform/RunningApps.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QAbstractButton>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

// A real child to aim quit requests at. It ends by itself after 60 s, and the destructor kills and
// reaps it, so a check that fails and returns early leaves no process behind.
struct Sleeper {
    QProcess process;
    Sleeper()
    {
        process.start(QStringLiteral("/bin/sleep"), { QStringLiteral("60") });
        process.waitForStarted();
    }
    ~Sleeper()
    {
        process.kill();
        process.waitForFinished();
    }
    qint32 pid() const { return qint32(process.processId()); }
    // Looks the process up by pid whoever owns it, and gives 0 when the lookup finds nothing. A
    // pid alone can be handed out again by the system; pid and start time together name one
    // process.
    quint64 startTime() const
    {
        const auto p = platform::RunningApps::processNow(pid_t(pid()), platform::RunningApps::Owner::anyone);
        return p ? p->startTime : 0;
    }
};

// Blocks until the bus answers, so the caller first makes sure that the session bus is connected.
bool busNameOwned(const QString& name)
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

} // namespace

class TestPanelLinks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kit::installFonts(); }

    // The steps share one tree, and each adds an item that outranks what the step before it found:
    // installed copy, then the prefix's bin/, then beside the companion. Adding them in another
    // order would hide the lower ranks.
    void mainAppURL()
    {
        TestTree tree;
        const Path prefix = tree.path("opt/qv");
        tree.folder("opt/qv/libexec");
        tree.folder("opt/qv/bin");
        const Path installed = tree.path("usr/bin/quillotaver");
        using L = HelperPanelLinks;
        // Nothing anywhere.
        QCOMPARE(L::mainAppURL(prefix / "libexec", installed), std::nullopt);
        // Only the installed copy.
        tree.file("usr/bin/quillotaver", 4);
        QCOMPARE(L::mainAppURL(prefix / "libexec", installed), installed);
        // A companion in libexec/ or libexec/quillotaver/ finds the prefix's bin/ first.
        tree.file("opt/qv/bin/quillotaver", 4);
        QCOMPARE(L::mainAppURL(prefix / "libexec", installed), prefix / "bin" / "quillotaver");
        tree.folder("opt/qv/libexec/quillotaver");
        QCOMPARE(L::mainAppURL(prefix / "libexec" / "quillotaver", installed), prefix / "bin" / "quillotaver");
        // A trailing slash must not change the result. In a standard path it counts as an empty
        // last element, so going up to the parent once would only drop the slash and stop a level
        // short.
        QCOMPARE(L::mainAppURL(prefix / "libexec" / "quillotaver/", installed), prefix / "bin" / "quillotaver");
        // Beside the companion wins over both; any item there counts, a folder too.
        tree.folder("opt/qv/libexec/quillotaver/quillotaver");
        QCOMPARE(L::mainAppURL(prefix / "libexec" / "quillotaver", installed),
            prefix / "libexec" / "quillotaver" / "quillotaver");
        // A folder elsewhere is not a prefix.
        tree.folder("elsewhere");
        QCOMPARE(L::mainAppURL(tree.path("elsewhere"), installed), installed);
    }

    // The inner scope ends the child before the request is made and keeps only its pid and start
    // time. A process that is already gone is not a failure, so neither a toast nor a later check
    // of the pid is expected.
    void quitAppOfAnEndedProcess()
    {
        FakePanelModel model;
        HelperPanelLinks links;
        qint32 pid = 0;
        quint64 started = 0;
        {
            Sleeper gone;
            pid = gone.pid();
            started = gone.startTime();
        }
        links.quitApp({ pid, QStringLiteral("sleep"), 0, 0, 0, started }, &model);
        QVERIFY(model.toasts.isEmpty());
        QVERIFY(model.quitChecks.isEmpty());
    }

    void quitAppOfAReusedPid()
    {
        FakePanelModel model;
        HelperPanelLinks links;
        Sleeper other;
        // A 0 here would mean that the lookup had failed, and the mismatch made below would then
        // say nothing about a reused pid.
        QVERIFY(other.startTime() != 0);
        // The pid now names a process started at another time than the listed one.
        links.quitApp({ other.pid(), QStringLiteral("sleep"), 0, 0, 0, other.startTime() + 1 }, &model);
        // waitForFinished gives false on a timeout, so a signal sent by mistake has 300 ms to show
        // itself.
        QVERIFY(!other.process.waitForFinished(300));
        QCOMPARE(other.process.state(), QProcess::Running);
        QVERIFY(model.toasts.isEmpty());
        QVERIFY(model.quitChecks.isEmpty());
    }

    void quitAppOfTheListedProcess()
    {
        FakePanelModel model;
        HelperPanelLinks links;
        Sleeper listed;
        const qint32 pid = listed.pid();
        links.quitApp({ pid, QStringLiteral("sleep"), 0, 0, 0, listed.startTime() }, &model);
        QVERIFY(listed.process.waitForFinished(3000));
        // A process ended by a signal counts as CrashExit. NormalExit would mean that the sleep
        // had run to its own end.
        QCOMPARE(listed.process.exitStatus(), QProcess::CrashExit);
        // The request went out, so the pid is noted once for a later check and there is nothing to
        // tell the user yet.
        QCOMPARE(model.quitChecks, QList<qint32> { pid });
        QVERIFY(model.toasts.isEmpty());
    }

    void quitAppRefused()
    {
        // A process of another user: the request is refused, which the user is told.
        Sleeper rootOwned;
        const qint32 pid = rootOwned.pid();
        // Read before the fork, so that the child need not touch a QProcess that belongs to the
        // parent.
        const quint64 started = rootOwned.startTime();
        // A process cannot simply take back a dropped user id, so a forked child drops it and
        // reports by exit code: 0 for the expected toast without a quit check, 1 for another
        // outcome, 3 when the ids could not be changed. Changing them takes privileges, so the
        // test passes only where the runner has them.
        const pid_t child = ::fork();
        if (child == 0) {
            // The group has to go first: once the user id is dropped, the process may no longer
            // change its group.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            FakePanelModel model;
            // No connection was opened under this name, so the object is unconnected and the child
            // stays off the bus connection inherited from the parent.
            HelperPanelLinks links(QDBusConnection(QStringLiteral("none")));
            links.quitApp({ pid, QStringLiteral("sleep"), 0, 0, 0, started }, &model);
            // The outcome is worked out before _exit, which runs no destructors: the child's copy
            // of the Sleeper must not try to kill the real one.
            const bool told = model.toasts == QStringList { QStringLiteral("无法退出 sleep") };
            ::_exit(told && model.quitChecks.isEmpty() ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // The exit code has a meaning only after a normal exit, so a child that crashed fails
        // here.
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(rootOwned.process.state(), QProcess::Running);
    }

    void confirmDialog()
    {
        HelperConfirmDialog dialog(QStringLiteral("清空废纸篓？"),
            QStringLiteral("将永久删除废纸篓中的 3 项（约 1.5 MB），清空后无法恢复。"), QStringLiteral("清空废纸篓"),
            true);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.isModal());
        // The informative text wraps onto all the lines it needs.
        const auto* info = dialog.informativeLabel();
        // The height a wrapping label needs depends on its width; a label lower than that would
        // cut off its last lines.
        QVERIFY(info->height() >= info->heightForWidth(info->width()));
        QVERIFY(info->geometry().bottom() < dialog.cancelButton()->geometry().top());
        QVERIFY(dialog.cancelButton()->hasFocus());
        QCOMPARE(dialog.cancelButton()->text(), QStringLiteral("取消"));
        QVERIFY(dialog.grab().save(artifactsDir() + QStringLiteral("/panel-confirm-trash.png")));
        // The focused button answers the keyboard: Space cancels, and Escape does too.
        QTest::keyClick(dialog.cancelButton(), Qt::Key_Space);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // The first dialog has already finished, so accepting needs a fresh one. This one also has
        // an empty informative text.
        HelperConfirmDialog again(QStringLiteral("清空废纸篓？"), QString(), QStringLiteral("清空废纸篓"), true);
        again.show();
        QTest::mouseClick(again.confirmButton(), Qt::LeftButton);
        QCOMPARE(again.result(), int(QDialog::Accepted));
    }

    void settingsAndQuitWithTheMainProgram()
    {
        const QString app = qEnvironmentVariable("QV_APP");
        if (app.isEmpty() || !QFile::exists(app))
            QSKIP("the main program is not built");
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus");
        // Checked before the start, because the wait for the name below would otherwise succeed on
        // the other copy.
        QVERIFY2(!busNameOwned(HelperPanelLinks::mainBusName), "another copy owns the main program's name");
        // This test holds the companion's name, so the main program's launcher starts no companion of its own.
        QVERIFY2(QDBusConnection::sessionBus().registerService(QStringLiteral("com.quillotaver.menu")),
            "a companion runs on this bus");
        const auto releaseName = qScopeGuard(
            [] { QDBusConnection::sessionBus().unregisterService(QStringLiteral("com.quillotaver.menu")); });
        TestTree tree;
        QProcess main;
        // Starting from the system environment passes on the bus address and folders set there,
        // which the two processes have to share; only the platform plugin is replaced.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        main.setProcessEnvironment(env);
        main.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        main.start(app, {});
        QVERIFY(main.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(busNameOwned(HelperPanelLinks::mainBusName), 20000);

        HelperPanelLinks links;
        // With the companion's folder set to the program's own, the rule for a copy beside the
        // companion finds the binary started above. The empty installed path keeps a system copy
        // from standing in for it.
        links.setCompanionDir(Path(QFile::encodeName(app).toStdString()).parent_path());
        links.setInstalledPath({});
        QCOMPARE(links.mainAppURL(), Path(QFile::encodeName(app).toStdString()));
        auto& suite = platform::DefaultsStore::sharedSuite();
        // A request left by an earlier run would otherwise pass for the one that openSettings
        // writes.
        suite.remove(HelperPanelLinks::settingsRequestKey);

        // Both handlers append to one list, so a single comparison proves that opening completes
        // before the signal goes out.
        QStringList order;
        connect(
            &links, &HelperPanelLinks::openCompleted, this, [&](bool ok) { order << (ok ? "open" : "open-failed"); });
        connect(&links, &HelperPanelLinks::settingsSignalSent, this, [&] { order << "signal"; });
        const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        links.openSettings();
        // The request is in the suite before anything was opened.
        QVERIFY(order.isEmpty());
        const auto written = suite.doubleValue(HelperPanelLinks::settingsRequestKey);
        QVERIFY(written.has_value());
        // The value is a time in seconds since the epoch. One second of slack is allowed: with
        // before at 1000.4, anything from 999.4 on counts as new.
        QVERIFY(*written >= before - 1);
        QTRY_COMPARE_WITH_TIMEOUT(order, (QStringList { "open", "signal" }), qv::test::waitLimitMs);
        // The main program took the request on the signal: its settings window is on its way.
        QTRY_VERIFY_WITH_TIMEOUT(!suite.contains(HelperPanelLinks::settingsRequestKey), qv::test::waitLimitMs);

        bool quitAsked = false;
        int exitCode = -1;
        // These handlers stand in for really quitting, so the test survives quitAll. The first is
        // called before quitAll returns and is checked at once; the exit code comes later through
        // the event loop and is waited for.
        links.setQuitHandlers([&] { quitAsked = true; }, [&](int code) { exitCode = code; });
        links.quitAll();
        QVERIFY(quitAsked);
        QCOMPARE(suite.boolValue(HelperPanelLinks::userQuitKey), std::optional<bool>(true));
        QVERIFY(main.waitForFinished(10000));
        QCOMPARE(main.exitStatus(), QProcess::NormalExit);
        QTRY_COMPARE_WITH_TIMEOUT(exitCode, 0, qv::test::waitLimitMs);
        // Nobody started the companion's peer again.
        QTest::qWait(300);
        QVERIFY(!busNameOwned(HelperPanelLinks::mainBusName));
    }
};

QV_TEST_MAIN_WIDGETS(TestPanelLinks)
#include "test_panel_links.moc"
