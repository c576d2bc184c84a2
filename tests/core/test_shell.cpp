#include "core/Shell.h"
#include "platform/Profile.h"
#include "platform/ToolPaths.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QFile>

#include <csignal>
#include <qcoro/qcorotask.h>

using namespace qv;

namespace {

const QString sh = QStringLiteral("/bin/sh");
const QString timeoutMessage = QStringLiteral("操作超时，已终止");

Shell::Result shell(const QString& script, std::optional<double> timeout = {})
{
    return Shell::runBlocking(sh, { QStringLiteral("-c"), script }, timeout);
}

QString fakeElevator(const char* name)
{
    return test::fixturesDir() + QStringLiteral("/guard/") + QLatin1String(name);
}

// A process that exists and has not ended (a zombie has ended).
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() && line.at(close + 2) != 'Z';
}

qint64 readPid(const Path& file)
{
    QFile f(QString::fromStdString(file.native()));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().trimmed().toLongLong();
}

class ElevatorEnv {
public:
    explicit ElevatorEnv(const QString& program) { qputenv("QUILLOTAVER_ELEVATOR", program.toUtf8()); }
    ~ElevatorEnv() { qunsetenv("QUILLOTAVER_ELEVATOR"); }
};

} // namespace

class TestShell : public QObject {
    Q_OBJECT
private slots:
    void bothStreamsInArrivalOrder()
    {
        Shell::Result r = shell(QStringLiteral("echo one; echo two >&2; echo three"));
        QCOMPARE(r.status, 0);
        QCOMPARE(r.output, QStringLiteral("one\ntwo\nthree\n"));
    }

    void exitStatus_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("status");
        QTest::newRow("zero") << "true" << 0;
        QTest::newRow("three") << "exit 3" << 3;
        // Qt reports a killed process as exit code 0; that must never read as success.
        QTest::newRow("terminated") << "kill -TERM $$" << 128 + SIGTERM;
        QTest::newRow("killed") << "kill -KILL $$" << 128 + SIGKILL;
    }
    void exitStatus()
    {
        QFETCH(QString, script);
        QFETCH(int, status);
        QCOMPARE(shell(script).status, status);
    }

    void launchFailure_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::newRow("missing") << "/nonexistent/tool";
        QTest::newRow("not executable") << "/etc/hostname";
        QTest::newRow("bare name is not searched on PATH") << "sh";
    }
    void launchFailure()
    {
        QFETCH(QString, executable);
        Shell::Result r = Shell::runBlocking(executable, { QStringLiteral("-c"), QStringLiteral("true") });
        QCOMPARE(r.status, -1);
        QVERIFY(!r.output.isEmpty());
    }

    void noTimerWithoutPositiveTimeout_data()
    {
        QTest::addColumn<std::optional<double>>("timeout");
        QTest::newRow("none") << std::optional<double>();
        QTest::newRow("zero") << std::optional<double>(0.0);
        QTest::newRow("negative") << std::optional<double>(-1.0);
    }
    void noTimerWithoutPositiveTimeout()
    {
        QFETCH(std::optional<double>, timeout);
        Shell::Result r = shell(QStringLiteral("sleep 0.3; echo done"), timeout);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.output, QStringLiteral("done\n"));
    }

    void endedBeforeDeadlineIsNormal()
    {
        Shell::Result r = shell(QStringLiteral("echo quick; exit 4"), 30.0);
        QCOMPARE(r.status, 4);
        QCOMPARE(r.output, QStringLiteral("quick\n"));
    }

    void toolIgnoringTermIsKilledAndKeepsItsOutput()
    {
        Shell::Result r = shell(QStringLiteral("trap '' TERM; echo partial; while :; do sleep 0.05; done"), 0.3);
        QCOMPARE(r.status, 128 + SIGKILL);
        QCOMPARE(r.output, QStringLiteral("partial\n\n") + timeoutMessage);
    }

    void silentTimedOutToolGivesMessageOnly()
    {
        Shell::Result r = shell(QStringLiteral("sleep 30"), 0.2);
        QVERIFY(r.status != 0);
        QCOMPARE(r.output, timeoutMessage);
    }

    void timeoutStopsGrandchildHoldingThePipe()
    {
        test::TestTree t;
        const Path pidFile = t.path("grandchild.pid");
        // The grandchild ignores SIGTERM and keeps the output pipe open; only a group-wide SIGKILL ends it.
        const QString inner = QStringLiteral("trap '' TERM; echo $$ > %1; while :; do sleep 0.05; done")
                                  .arg(Shell::quote(QString::fromStdString(pidFile.native())));
        const QString script = QStringLiteral("sh -c %1 & wait").arg(Shell::quote(inner));
        Shell::Result r = shell(script, 0.3);
        QVERIFY(r.output.endsWith(timeoutMessage));
        const qint64 pid = readPid(pidFile);
        QVERIFY(pid > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!running(pid), 5000);
    }

    void childExitDoesNotWaitForGrandchild()
    {
        test::TestTree t;
        const Path pidFile = t.path("grandchild.pid");
        const QString file = Shell::quote(QString::fromStdString(pidFile.native()));
        const QString inner = QStringLiteral("echo $$ > %1; exec sleep 60").arg(file);
        const QString script = QStringLiteral("sh -c %1 & while [ ! -s %2 ]; do sleep 0.01; done; echo parent-done")
                                   .arg(Shell::quote(inner), file);
        Shell::Result r = shell(script);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.output, QStringLiteral("parent-done\n"));
        const qint64 pid = readPid(pidFile);
        QVERIFY(pid > 0);
        // The call came back while the grandchild still held the pipe; without a time-out it is left alone.
        QVERIFY(running(pid));
        ::kill(pid_t(pid), SIGKILL);
    }

    void invalidUtf8IsDecodedLossily()
    {
        Shell::Result r = shell(QStringLiteral("printf 'ok \\377\\376 end'"));
        QCOMPARE(r.status, 0);
        QCOMPARE(r.output, QStringLiteral("ok \uFFFD\uFFFD end"));
    }

    void quoteRoundTripsThroughTheShell_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "plain";
        QTest::newRow("empty") << "";
        QTest::newRow("quote, blank, newline") << "/tmp/it's a\nname";
        QTest::newRow("shell syntax") << "$(rm -rf x) `id` $HOME; | & > * \\ \" ' ''";
        QTest::newRow("carriage return and tab") << "a\rb\tc";
        QTest::newRow("leading dash") << "-rf";
    }
    void quoteRoundTripsThroughTheShell()
    {
        QFETCH(QString, text);
        Shell::Result r = shell(QStringLiteral("printf '%s' ") + Shell::quote(text));
        QCOMPARE(r.status, 0);
        QCOMPARE(r.output, text);
    }

    void adminCommandReachesTheShellUnchanged()
    {
        ElevatorEnv env(fakeElevator("elevator-accept"));
        const QString text = QStringLiteral("back\\slash \"quoted\"\nline\rreturn");
        Shell::Result r = Shell::runAdminBlocking(
            QStringLiteral("printf '%s' ") + Shell::quote(text) + " >&2; exit 5", QStringLiteral("需要管理员权限"));
        QCOMPARE(r.status, 5);
        QCOMPARE(r.output, text);
        QCOMPARE(r.prompt, QStringLiteral("需要管理员权限"));
    }

    void adminCancelIsDecidedByExitCode_data()
    {
        QTest::addColumn<QString>("elevator");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");
        QTest::newRow("dismissed") << "elevator-dismiss"
                                   << "true" << -128 << "已取消授权";
        QTest::newRow("not authorised") << "elevator-refuse"
                                        << "true" << -128 << "已取消授权";
        QTest::newRow("command prints -128") << "elevator-accept"
                                             << "echo 'error -128'; exit 1" << 1 << "error -128\n";
        QTest::newRow("accepted") << "elevator-accept"
                                  << "echo fine" << 0 << "fine\n";
    }
    void adminCancelIsDecidedByExitCode()
    {
        QFETCH(QString, elevator);
        QFETCH(QString, command);
        QFETCH(int, status);
        QFETCH(QString, output);
        ElevatorEnv env(fakeElevator(elevator.toUtf8().constData()));
        Shell::Result r = Shell::runAdminBlocking(command, QStringLiteral("prompt"));
        QCOMPARE(r.status, status);
        QCOMPARE(r.output, output);
    }

    void missingElevatorIsALaunchFailure()
    {
        ElevatorEnv env(QStringLiteral("/nonexistent/elevator"));
        Shell::Result r = Shell::runAdminBlocking(QStringLiteral("true"), QString());
        QCOMPARE(r.status, -1);
        QVERIFY(!r.output.isEmpty());
    }

    void removeAdminRemovesExactlyThePaths()
    {
        test::TestTree t;
        ElevatorEnv env(fakeElevator("elevator-accept"));
        const Path odd = t.file(QStringLiteral("victims/it's a\nname"), 10);
        const Path folder = t.folder(QStringLiteral("victims/-rf folder"));
        t.file(QStringLiteral("victims/-rf folder/inner"), 10);
        const Path prefixSibling = t.file(QStringLiteral("victims/it's a"), 10);
        const Path keep = t.file(QStringLiteral("victims/keep"), 10);
        Shell::Result r = Shell::removeAdminBlocking({ odd, folder }, QStringLiteral("删除"));
        QCOMPARE(r.status, 0);
        QVERIFY(!std::filesystem::exists(odd));
        QVERIFY(!std::filesystem::exists(folder));
        QVERIFY(std::filesystem::exists(prefixSibling));
        QVERIFY(std::filesystem::exists(keep));
    }

    void removeCommandShape()
    {
        QCOMPARE(Shell::removeCommand({ Path("/a b"), Path("/c'd") }),
            std::optional(QStringLiteral("/bin/rm -rf -- '/a b' '/c'\\''d' 2>&1")));
        QCOMPARE(Shell::removeCommand({ Path("/ok"), Path("/bad\xff") }), std::nullopt);
    }

    void removeAdminEmptyRunsNothing()
    {
        test::TestTree t;
        ElevatorEnv env(fakeElevator("elevator-accept"));
        const Path mark = t.path("elevator-ran");
        qputenv("FAKE_ELEVATOR_MARK", QByteArray::fromStdString(mark.native()));
        Shell::Result r = Shell::removeAdminBlocking({}, QStringLiteral("p"));
        QCOMPARE(r.status, 0);
        QCOMPARE(r.output, QString());
        QVERIFY(!std::filesystem::exists(mark));
        QCOMPARE(QCoro::waitFor(Shell::removeAdmin({}, QStringLiteral("p"))).status, 0);
        QVERIFY(!std::filesystem::exists(mark));
        // The marker does work: a real run leaves it.
        Shell::removeAdminBlocking({ t.file(QStringLiteral("x")) }, QStringLiteral("p"));
        qunsetenv("FAKE_ELEVATOR_MARK");
        QVERIFY(std::filesystem::exists(mark));
    }

    void removeAdminRefusesPathsThatAreNotText()
    {
        test::TestTree t;
        ElevatorEnv env(fakeElevator("elevator-accept"));
        const Path good = t.file(QStringLiteral("good"));
        const Path bad = t.file(t.home() / "bad\xff\xfe", QByteArray("x"));
        Shell::Result r = Shell::removeAdminBlocking({ good, bad }, QStringLiteral("p"));
        QCOMPARE(r.status, -1);
        QVERIFY(std::filesystem::exists(good));
        QVERIFY(std::filesystem::exists(bad));
    }

    void asyncFormsAwait()
    {
        test::TestTree t;
        ElevatorEnv env(fakeElevator("elevator-accept"));
        Shell::Result r = QCoro::waitFor(Shell::run(sh, { QStringLiteral("-c"), QStringLiteral("echo async") }, 5.0));
        QCOMPARE(r.output, QStringLiteral("async\n"));
        QCOMPARE(QCoro::waitFor(Shell::runAdmin(QStringLiteral("exit 7"), QString())).status, 7);
        const Path victim = t.file(QStringLiteral("victim"));
        QCOMPARE(QCoro::waitFor(Shell::removeAdmin({ victim }, QString())).status, 0);
        QVERIFY(!std::filesystem::exists(victim));
    }

    void toolCommands()
    {
        test::TestTree t;
        const Path fake = t.file(Path("tools/ps"), QByteArray("#!/bin/sh\necho fake ps\n"));
        t.setMode(fake, 0755);
        t.file(Path("tools/top"), QByteArray("not executable"));

        platform::Profile::setCurrent(platform::Profile::linux());
        QCOMPARE(toolCommand(QStringLiteral("systemctl"), { QStringLiteral("--user") }),
            (ToolCommand { QStringLiteral("/usr/bin/systemctl"), { QStringLiteral("--user") } }));
        ToolCommand shim = toolCommand(QStringLiteral("top"), { QStringLiteral("-l") });
        QVERIFY(shim.program.endsWith(QLatin1String("/quillotaver-sys")));
        QCOMPARE(shim.arguments, (QStringList { QStringLiteral("top"), QStringLiteral("-l") }));

        qputenv("QUILLOTAVER_TOOLS_DIR", QByteArray::fromStdString((t.home() / "tools").native()));
        ToolCommand faked = toolCommand(QStringLiteral("ps"), { QStringLiteral("-ax") });
        QCOMPARE(faked.program, QString::fromStdString(fake.native()));
        QCOMPARE(Shell::runBlocking(faked.program, faked.arguments).output, QStringLiteral("fake ps\n"));
        // A file that cannot run is no fake: the map decides.
        QCOMPARE(toolCommand(QStringLiteral("top")).arguments, QStringList { QStringLiteral("top") });
        qunsetenv("QUILLOTAVER_TOOLS_DIR");

        platform::Profile::setCurrent(platform::Profile::macos());
        QCOMPARE(toolCommand(QStringLiteral("launchctl")).program, QStringLiteral("/bin/launchctl"));
        platform::Profile::resetCurrent();
    }
};

QV_TEST_MAIN_CORE(TestShell)
#include "test_shell.moc"
