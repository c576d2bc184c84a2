/*
 * Checks how external programs are run, both as the user and through an elevator that gives root
 * rights, and how their outcomes are reported. The plain tests use real shell scripts to pin down
 * exit codes, output order, time-outs and quoting. The elevated ones put a fake elevator and fake
 * tools in place through environment variables, so the whole route from request to per-path result
 * runs without a password. Those variables and the current profile belong to the whole process, so
 * each test must clear what it set before the next one starts. Several tests end by looking at the
 * disk or the process table, since a returned result alone would not prove what happened.
 */
#include "core/Shell.h"
#include "platform/Profile.h"
#include "platform/ToolPaths.h"
#include "support/FakeTools.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <qcoro/qcorotask.h>

using namespace qv;

namespace {

const QString sh = QStringLiteral("/bin/sh");
const QString timeoutMessage = QStringLiteral("操作超时，已终止");

// The script is a single argument to "sh -c", so it can use pipes, redirections and traps. Without
// a timeout the call waits for as long as the script runs.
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
    // The program name stands in parentheses and may itself hold blanks or parentheses, so the
    // last closing one is the only sure mark. In "12 (sh) S 1" it is at index 6 and the state
    // letter at index 8.
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() && line.at(close + 2) != 'Z';
}

// Gives 0 for a file that cannot be opened or holds no number. Callers check for a positive value
// before they use it.
qint64 readPid(const Path& file)
{
    QFile f(QString::fromStdString(file.native()));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().trimmed().toLongLong();
}

// The real shim's subcommand through the tool map's fake folder: the test binary has no shim beside it.
const QByteArray realShimScript = "#!/bin/sh\nexec \"$QV_SYS_TOOL\" remove \"$@\"\n";

// Sends the "remove" tool to the real root-side program for as long as the object lives. The
// variable wants a folder, which is taken from the path of a tool "x" that need not exist.
struct RealShim {
    test::FakeTools tools;
    RealShim()
    {
        tools.install(QStringLiteral("remove"), realShimScript);
        qputenv("QUILLOTAVER_TOOLS_DIR", QFile::encodeName(QFileInfo(tools.path(QStringLiteral("x"))).path()));
    }
    ~RealShim() { qunsetenv("QUILLOTAVER_TOOLS_DIR"); }
};

// Chooses the elevator for one scope. The destructor clears the variable and does not bring back
// an earlier value, so two of these must not be nested.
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
        // The middle line goes to standard error, so the expected text holds only if both streams
        // are read as one.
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
        // Uses the shell's convention: signal 9 gives 137, and SIGTERM above, signal 15, gives
        // 143.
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
        // The name is used as given, so a tool cannot be swapped by changing PATH.
        QTest::newRow("bare name is not searched on PATH") << "sh";
    }
    void launchFailure()
    {
        QFETCH(QString, executable);
        Shell::Result r = Shell::runBlocking(executable, { QStringLiteral("-c"), QStringLiteral("true") });
        // No exit code or signal status has this value, so a program that never started can be
        // told from one that failed.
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
        // A zero or negative limit taken literally would end the script during its sleep, and
        // "done" would be missing.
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
        // An empty trap makes the shell and its children ignore SIGTERM, so the time-out has to go
        // on to SIGKILL. What was printed before that must not be lost.
        Shell::Result r = shell(QStringLiteral("trap '' TERM; echo partial; while :; do sleep 0.05; done"), 0.3);
        QCOMPARE(r.status, 128 + SIGKILL);
        // The first newline is the tool's own, the second sets the message apart.
        QCOMPARE(r.output, QStringLiteral("partial\n\n") + timeoutMessage);
    }

    void silentTimedOutToolGivesMessageOnly()
    {
        Shell::Result r = shell(QStringLiteral("sleep 30"), 0.2);
        // Only non-zero is asked for, as this script does not fix which signal ends it.
        QVERIFY(r.status != 0);
        // With no output before it, the message gets no leading newline.
        QCOMPARE(r.output, timeoutMessage);
    }

    void timeoutStopsGrandchildHoldingThePipe()
    {
        test::TestTree t;
        const Path pidFile = t.path("grandchild.pid");
        // The grandchild ignores SIGTERM and keeps the output pipe open; only a group-wide SIGKILL ends it.
        const QString inner = QStringLiteral("trap '' TERM; echo $$ > %1; while :; do sleep 0.05; done")
                                  .arg(Shell::quote(QString::fromStdString(pidFile.native())));
        // Quoted twice: the file name for the inner shell, then the whole inner script for the
        // outer one. The wait keeps the parent alive until the limit, so the time-out path is the
        // one tested.
        const QString script = QStringLiteral("sh -c %1 & wait").arg(Shell::quote(inner));
        Shell::Result r = shell(script, 0.3);
        QVERIFY(r.output.endsWith(timeoutMessage));
        const qint64 pid = readPid(pidFile);
        QVERIFY(pid > 0);
        // The kill takes effect a little after the call returns, so the process table is polled. A
        // zombie already counts as ended here.
        QTRY_VERIFY_WITH_TIMEOUT(!running(pid), qv::test::waitLimitMs);
    }

    void childExitDoesNotWaitForGrandchild()
    {
        test::TestTree t;
        const Path pidFile = t.path("grandchild.pid");
        const QString file = Shell::quote(QString::fromStdString(pidFile.native()));
        // With exec the sleep takes over the shell's process, so the number written by $$ is that
        // of the process holding the pipe.
        const QString inner = QStringLiteral("echo $$ > %1; exec sleep 60").arg(file);
        // The parent ends only once the pid file has content. Otherwise it could exit before the
        // grandchild had started, and the test would prove nothing.
        const QString script = QStringLiteral("sh -c %1 & while [ ! -s %2 ]; do sleep 0.01; done; echo parent-done")
                                   .arg(Shell::quote(inner), file);
        Shell::Result r = shell(script);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.output, QStringLiteral("parent-done\n"));
        // It must be checked before the kill below, because kill with pid 0 signals the test's own
        // process group.
        const qint64 pid = readPid(pidFile);
        QVERIFY(pid > 0);
        // The call came back while the grandchild still held the pipe; without a time-out it is left alone.
        QVERIFY(running(pid));
        ::kill(pid_t(pid), SIGKILL);
    }

    void invalidUtf8IsDecodedLossily()
    {
        // The shell's printf turns the octal escapes into the bytes 0xFF and 0xFE. Neither can
        // occur in UTF-8, and each becomes one replacement character while the text around them
        // survives.
        Shell::Result r = shell(QStringLiteral("printf 'ok \\377\\376 end'"));
        QCOMPARE(r.status, 0);
        QCOMPARE(r.output, QStringLiteral("ok \uFFFD\uFFFD end"));
    }

    void quoteRoundTripsThroughTheShell_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "plain";
        QTest::newRow("empty") << "";
        // A single quote would end a single-quoted word and a newline would end the command, so
        // both need to survive quoting.
        QTest::newRow("quote, blank, newline") << "/tmp/it's a\nname";
        QTest::newRow("shell syntax") << "$(rm -rf x) `id` $HOME; | & > * \\ \" ' ''";
        QTest::newRow("carriage return and tab") << "a\rb\tc";
        QTest::newRow("leading dash") << "-rf";
    }
    void quoteRoundTripsThroughTheShell()
    {
        QFETCH(QString, text);
        // The %s format adds no newline and leaves backslashes alone, so the output must equal the
        // text exactly.
        Shell::Result r = shell(QStringLiteral("printf '%s' ") + Shell::quote(text));
        QCOMPARE(r.status, 0);
        QCOMPARE(r.output, text);
    }

    void adminCommandReachesTheShellUnchanged()
    {
        ElevatorEnv env(fakeElevator("elevator-accept"));
        const QString text = QStringLiteral("back\\slash \"quoted\"\nline\rreturn");
        // The text goes to standard error and the exit code is 5, so this also shows that the
        // elevated route keeps both the error stream and the command's own status.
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
        // An exit code lies between 0 and 255, so -128 cannot come from the command itself.
        QTest::newRow("dismissed") << "elevator-dismiss"
                                   << "true" << -128 << "已取消授权";
        QTest::newRow("not authorised") << "elevator-refuse"
                                        << "true" << -128 << "已取消授权";
        // The output looks like a cancel but the exit code is 1, so it is reported as an ordinary
        // failure with its text kept.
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
        // The temporary byte array lives until the end of this statement, long enough for
        // fakeElevator to copy the name.
        ElevatorEnv env(fakeElevator(elevator.toUtf8().constData()));
        Shell::Result r = Shell::runAdminBlocking(command, QStringLiteral("prompt"));
        QCOMPARE(r.status, status);
        QCOMPARE(r.output, output);
    }

    void missingElevatorIsALaunchFailure()
    {
        ElevatorEnv env(QStringLiteral("/nonexistent/elevator"));
        Shell::Result r = Shell::runAdminBlocking(QStringLiteral("true"), QString());
        // An elevator that cannot start gives -1, not the -128 of a cancelled request: the user
        // was never asked.
        QCOMPARE(r.status, -1);
        QVERIFY(!r.output.isEmpty());
    }

    // The root side's own lines decide each path: odd names pass as they are, refusals carry the guard's words.
    void removeAsRootReportsWhatTheShimSaid()
    {
        test::TestTree t;
        RealShim shim;
        ElevatorEnv env(fakeElevator("elevator-accept"));
        const Path odd = t.file(QStringLiteral(".cache/victims/it's a\nname"), 10);
        // The leading dash would be read as an option by a tool that takes bare names.
        const Path folder = t.folder(QStringLiteral(".cache/victims/-rf folder"));
        t.file(QStringLiteral(".cache/victims/-rf folder/inner"), 10);
        // These bytes are not valid UTF-8. The path must reach the root side and come back
        // unchanged, without passing through a lossy text conversion.
        const Path bytes = t.file(t.home() / ".cache/victims/bad\xff\xfe", QByteArray("x"));
        // This is the name above cut at its newline. A root side that split its input by lines
        // would remove this file instead.
        const Path prefixSibling = t.file(QStringLiteral(".cache/victims/it's a"), 10);
        const Path ssh = t.file(QStringLiteral(".ssh/config"), 10);
        const Path missing = t.path(QStringLiteral(".cache/victims/none"));
        const Shell::RootRemoval r
            = Shell::removeAsRootBlocking({ odd, folder, bytes, ssh, missing }, QStringLiteral("删除"));
        QVERIFY(!r.cancelled);
        // Refusing single paths is not a failure of the run: this stays empty although the status
        // is 1.
        QCOMPARE(r.failure, QString());
        QCOMPARE(r.run.status, 1);
        QCOMPARE(r.run.prompt, QStringLiteral("删除"));
        // Outcomes come back in the order of the request, one for each path, whether it was
        // removed or refused.
        QCOMPARE(r.paths,
            (QList<Shell::PathOutcome> { { odd, true, {} }, { folder, true, {} }, { bytes, true, {} },
                { ssh, false, QStringLiteral("安全校验未通过：受保护路径") },
                { missing, false, QStringLiteral("项目不存在，可能已被移走或删除") } }));
        QVERIFY(!std::filesystem::exists(odd) && !std::filesystem::exists(folder) && !std::filesystem::exists(bytes));
        QVERIFY(std::filesystem::exists(prefixSibling) && std::filesystem::exists(ssh));
    }

    // Cancelled only when the elevator said so and the shim, which can run, printed nothing; a command that
    // could not run is a failure of its own, never a cancel.
    void cancelOrFailure_data()
    {
        QTest::addColumn<QString>("elevator");
        QTest::addColumn<QString>("shim"); // real, missing, or the script of a fake
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("elevatorRan");
        QTest::newRow("dismissed") << "elevator-dismiss"
                                   << "real" << true << "已取消授权" << true;
        QTest::newRow("not authorised") << "elevator-refuse"
                                        << "real" << true << "已取消授权" << true;
        QTest::newRow("the command cannot run") << "elevator-accept"
                                                << "#!/bin/sh\necho 'cannot run' >&2\nexit 127\n"
                                                << false << "无法运行管理员命令：cannot run" << true;
        QTest::newRow("the command fails before any result") << "elevator-accept"
                                                             << "#!/bin/sh\necho busy\nexit 1\n"
                                                             << false << "无法运行管理员命令：busy" << true;
        QTest::newRow("the shim is missing") << "elevator-accept"
                                             << "missing" << false << "无法运行管理员命令：" << false;
    }
    void cancelOrFailure()
    {
        QFETCH(QString, elevator);
        QFETCH(QString, shim);
        QFETCH(bool, cancelled);
        QFETCH(QString, reason);
        QFETCH(bool, elevatorRan);
        test::TestTree t;
        test::FakeTools tools;
        // For "missing" nothing is installed, so the lookup finds no fake and the command has no
        // program to run.
        if (shim == "real")
            tools.install(QStringLiteral("remove"), realShimScript);
        else if (shim != "missing")
            tools.install(QStringLiteral("remove"), shim.toUtf8());
        qputenv("QUILLOTAVER_TOOLS_DIR", QFile::encodeName(QFileInfo(tools.path(QStringLiteral("x"))).path()));
        // The accepting elevator creates this file when it runs, which shows whether the user
        // would have been asked at all.
        const Path mark = t.path("elevator-ran");
        qputenv("FAKE_ELEVATOR_MARK", QByteArray::fromStdString(mark.native()));
        ElevatorEnv env(fakeElevator(elevator.toUtf8().constData()));
        const Path victim = t.file(QStringLiteral(".cache/victim"), 10);
        const Shell::RootRemoval r = Shell::removeAsRootBlocking({ victim }, QStringLiteral("p"));
        // Cleared before the checks, because a failed QCOMPARE returns at once and would leave the
        // variables set for later tests.
        qunsetenv("QUILLOTAVER_TOOLS_DIR");
        qunsetenv("FAKE_ELEVATOR_MARK");
        QCOMPARE(r.cancelled, cancelled);
        QCOMPARE(r.paths.size(), 1);
        QVERIFY(!r.paths.first().removed);
        // The table gives only the beginning of the message; for the missing shim the rest is left
        // open.
        QVERIFY2(r.paths.first().reason.startsWith(reason), qPrintable(r.paths.first().reason));
        // Exactly one of the two is reported: a cancel leaves the failure text empty, and each
        // failure row fills it.
        QCOMPARE(r.failure.isEmpty(), cancelled);
        QCOMPARE(r.run.status == Shell::cancelledStatus, cancelled);
        QVERIFY(std::filesystem::exists(victim));
        if (elevator == "elevator-accept") // the other two fixtures leave no mark
            QCOMPARE(std::filesystem::exists(mark), elevatorRan);
    }

    // A path the shim never reported was not removed, whatever became of it.
    void unreportedPathsAreNotRemoved()
    {
        test::TestTree t;
        test::FakeTools tools;
        // Reports name a path by its position in the request, so "ok 0" covers the first one only.
        // The exit status 0 must not be taken as success for the second.
        tools.install(QStringLiteral("remove"), "#!/bin/sh\necho 'ok 0'\nexit 0\n");
        qputenv("QUILLOTAVER_TOOLS_DIR", QFile::encodeName(QFileInfo(tools.path(QStringLiteral("x"))).path()));
        ElevatorEnv env(fakeElevator("elevator-accept"));
        // Neither path is created, so the first counts as removed on the shim's word and not after
        // a look at the disk.
        const Shell::RootRemoval r = Shell::removeAsRootBlocking({ t.path("a"), t.path("b") }, QStringLiteral("p"), {});
        qunsetenv("QUILLOTAVER_TOOLS_DIR");
        QCOMPARE(r.paths.size(), 2);
        QVERIFY(r.paths.at(0).removed);
        QVERIFY(!r.paths.at(1).removed);
        QCOMPARE(r.paths.at(1).reason, QStringLiteral("管理员命令没有报告此项的结果，未删除"));
    }

    void removeAsRootWithNothingRunsNothing()
    {
        test::TestTree t;
        RealShim shim;
        ElevatorEnv env(fakeElevator("elevator-accept"));
        const Path mark = t.path("elevator-ran");
        qputenv("FAKE_ELEVATOR_MARK", QByteArray::fromStdString(mark.native()));
        const Shell::RootRemoval r = Shell::removeAsRootBlocking({}, QStringLiteral("p"));
        // An empty request succeeds without starting the elevator, so the user sees no password
        // prompt for nothing.
        QCOMPARE(r.run.status, 0);
        QVERIFY(r.paths.isEmpty() && r.steps.isEmpty() && !r.cancelled);
        QVERIFY(!std::filesystem::exists(mark));
        // The awaited form must take the same early exit as the blocking one.
        QVERIFY(QCoro::waitFor(Shell::removeAsRoot({}, QStringLiteral("p"))).paths.isEmpty());
        QVERIFY(!std::filesystem::exists(mark));
        // The marker does work: a real run leaves it.
        Shell::removeAsRootBlocking({ t.file(QStringLiteral(".cache/x")) }, QStringLiteral("p"));
        qunsetenv("FAKE_ELEVATOR_MARK");
        QVERIFY(std::filesystem::exists(mark));
    }

    // Steps reach the tools as argument vectors in the same elevated run, each with its outcome.
    void stepsRunInTheSameRun()
    {
        test::TestTree t;
        RealShim shim;
        // The fake appends each argument to a log beside itself, followed by the byte with octal
        // code 036, and ends each call with a newline. Arguments that hold blanks can thus be told
        // apart. It fails for daemon-reload alone, so one step succeeds and one does not.
        shim.tools.install(QStringLiteral("systemctl"),
            "#!/bin/sh\nprintf '%s\\036' \"$@\" >> \"$(dirname \"$0\")/calls.log\"; printf '\\n' >> "
            "\"$(dirname \"$0\")/calls.log\"\n[ \"$1\" = daemon-reload ] && { echo 'no manager' >&2; exit 1; }\n"
            "exit 0\n");
        ElevatorEnv env(fakeElevator("elevator-accept"));
        const Path unit = t.file(QStringLiteral(".config/systemd/user/x.service"), 10);
        Shell::RootOptions options;
        options.serviceFiles = true;
        options.steps = { { Shell::RootStep::Kind::disableNow, QStringLiteral("x.service") },
            { Shell::RootStep::Kind::daemonReload, {} } };
        const Shell::RootRemoval r = QCoro::waitFor(Shell::removeAsRoot({ unit }, QStringLiteral("p"), options));
        QCOMPARE(r.paths, (QList<Shell::PathOutcome> { { unit, true, {} } }));
        // Both steps ran, and the second carries exit status 1 and the tool's own words. Its
        // failure leaves the removal above untouched.
        QCOMPARE(r.steps,
            (QList<Shell::StepOutcome> { { options.steps.at(0), true, 0, {} },
                { options.steps.at(1), true, 1, QStringLiteral("no manager") } }));
        QVERIFY(r.steps.at(0).ok() && !r.steps.at(1).ok());
        // The double dash ends the options, so a unit name that starts with a dash is still read
        // as a name.
        QCOMPARE(shim.tools.calls(),
            (QList<QStringList> { { "disable", "--now", "--", "x.service" }, { "daemon-reload" } }));
    }

    // The unit's bytes reach the root side on its standard input, never through a file the user can change.
    void installUnitPipesTheBytes()
    {
        test::TestTree t;
        RealShim shim;
        shim.tools.install(QStringLiteral("systemctl"), "#!/bin/sh\nexit 0\n");
        // The same script with its subcommand changed. The copy is needed because replace alters
        // the array it is called on and the script is a shared constant.
        shim.tools.install(
            QStringLiteral("install-unit"), QByteArray(realShimScript).replace("remove", "install-unit"));
        ElevatorEnv env(fakeElevator("elevator-accept"));
        // The folder has to be there first; the unit itself must not be, since an existing name is
        // refused.
        t.folder(QStringLiteral(".config/systemd/user"));
        const Path unit = t.path(QStringLiteral(".config/systemd/user/back.service"));
        // The quotes and the line break inside them would be damaged by a route through a command
        // line.
        const QByteArray bytes("[Service]\nExecStart=/bin/echo 'a\nb'\n");
        const Shell::RootInstall r = QCoro::waitFor(Shell::installUnitAsRoot(unit, bytes, QStringLiteral("p")));
        QVERIFY2(r.installed, qPrintable(r.reason));
        QVERIFY(r.reload.ok());
        QCOMPARE(test::readText(unit).toUtf8(), bytes);
        // A second install at the same path must keep the first bytes and skip the reload, as
        // nothing has changed on disk.
        const Shell::RootInstall again = Shell::installUnitAsRootBlocking(unit, QByteArray("other"), QString());
        QVERIFY(!again.installed);
        QCOMPARE(again.reason, QStringLiteral("已有同名项目"));
        QVERIFY(!again.reload.ran);
        QCOMPARE(test::readText(unit).toUtf8(), bytes);
    }

    void asyncFormsAwait()
    {
        test::TestTree t;
        RealShim shim;
        ElevatorEnv env(fakeElevator("elevator-accept"));
        Shell::Result r = QCoro::waitFor(Shell::run(sh, { QStringLiteral("-c"), QStringLiteral("echo async") }, 5.0));
        QCOMPARE(r.output, QStringLiteral("async\n"));
        QCOMPARE(QCoro::waitFor(Shell::runAdmin(QStringLiteral("exit 7"), QString())).status, 7);
        const Path victim = t.file(QStringLiteral(".cache/victim"));
        // With an empty list, value(0) gives a default outcome where first() would assert.
        QVERIFY(QCoro::waitFor(Shell::removeAsRoot({ victim }, QString())).paths.value(0).removed);
        QVERIFY(!std::filesystem::exists(victim));
        // The cat program sends its input straight back, so equal output shows that the bytes
        // reached the elevated program complete and with no newline added.
        const Shell::Result piped = Shell::runAdminProgramBlocking(
            QStringLiteral("/bin/cat"), {}, QByteArray("through\nstdin"), QStringLiteral("p"));
        QCOMPARE(piped.output, QStringLiteral("through\nstdin"));
    }

    void toolCommands()
    {
        test::TestTree t;
        const Path fake = t.file(Path("tools/ps"), QByteArray("#!/bin/sh\necho fake ps\n"));
        t.setMode(fake, 0755);
        t.file(Path("tools/top"), QByteArray("not executable"));

        // The profile is set by hand, so the expected paths do not depend on the system the test
        // runs on. No tools folder is set yet, which leaves the answers to the map.
        platform::Profile::setCurrent(platform::Profile::linux());
        QCOMPARE(toolCommand(QStringLiteral("systemctl"), { QStringLiteral("--user") }),
            (ToolCommand { QStringLiteral("/usr/bin/systemctl"), { QStringLiteral("--user") } }));
        // A tool without a direct program here goes to the shim, with its own name put in front as
        // the first argument.
        ToolCommand shim = toolCommand(QStringLiteral("top"), { QStringLiteral("-l") });
        QVERIFY(shim.program.endsWith(QLatin1String("/quillotaver-sys")));
        QCOMPARE(shim.arguments, (QStringList { QStringLiteral("top"), QStringLiteral("-l") }));

        qputenv("QUILLOTAVER_TOOLS_DIR", QByteArray::fromStdString((t.home() / "tools").native()));
        ToolCommand faked = toolCommand(QStringLiteral("ps"), { QStringLiteral("-ax") });
        // An executable in the tools folder wins over the map and is run directly, so its
        // arguments carry no added tool name.
        QCOMPARE(faked.program, QString::fromStdString(fake.native()));
        QCOMPARE(Shell::runBlocking(faked.program, faked.arguments).output, QStringLiteral("fake ps\n"));
        // A file that cannot run is no fake: the map decides.
        QCOMPARE(toolCommand(QStringLiteral("top")).arguments, QStringList { QStringLiteral("top") });
        qunsetenv("QUILLOTAVER_TOOLS_DIR");

        // Only the path is looked up, nothing is run, so the macOS map can be checked on Linux
        // too.
        platform::Profile::setCurrent(platform::Profile::macos());
        QCOMPARE(toolCommand(QStringLiteral("launchctl")).program, QStringLiteral("/bin/launchctl"));
        // The profile is shared by the process, so it goes back to its default for the code that
        // runs next.
        platform::Profile::resetCurrent();
    }
};

QV_TEST_MAIN_CORE(TestShell)
#include "test_shell.moc"
