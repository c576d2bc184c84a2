/*
 * Drives CleanScheduler against a fake systemctl and checks three things: the unit files on disk,
 * the exact commands sent, and the status and error texts. The Rig sets up the environment,
 * profile and program file first and builds the scheduler last. Tests change rig.settings, script
 * the tool's replies with answer(), and run the scheduler's coroutines to their end with
 * QCoro::waitFor. Two static helpers, for unit text and for quoting, are tested without a Rig.
 */
#include "core/Format.h"
#include "platform/Profile.h"
#include "shell/CleanScheduler.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace qv;
using qv::test::readText;
using qv::test::TestTree;

namespace {

// A HOME, a fake service tool that records its calls, and a program file the units point at.
struct Rig {
    TestTree tree;
    // Folder shared with the fake tool: the tool logs to "calls" there, and the tests leave files
    // there that steer its reply to a verb, such as "enable.status".
    Path control;
    Path program;
    // Enabled, hour, minute: switched on for 10:00. The scheduler reads this through a callback,
    // so a test changes it in place between operations.
    CleanScheduler::Settings settings { true, 10, 0 };
    std::unique_ptr<CleanScheduler> scheduler;

    Rig()
    {
        control = tree.folder(QStringLiteral("control"));
        program = tree.file(QStringLiteral("opt/Quillotaver/bin/quillotaver"), 16);
        // The execute bits are needed: an install with a program of mode 0644 is expected to fail.
        tree.setMode(program, 0755);
        qputenv("FAKE_SYSTEMCTL_DIR", QByteArray(control.c_str()));
        qputenv("QUILLOTAVER_TOOLS_DIR", QFile::encodeName(qv::test::fixturesDir() + QStringLiteral("/sched")));
        platform::Profile::setCurrent(platform::Profile::linux());
        // Built only now, after the environment variables and the profile are in place.
        scheduler = std::make_unique<CleanScheduler>();
        scheduler->setProgramPath(program);
        // A program under one of these roots counts as not installed, which blocks the install.
        scheduler->setTransientRoots({ tree.path("Downloads") });
        scheduler->setSettingsSource([this] { return settings; });
    }
    // The profile and both variables belong to the whole process, so they are undone here to keep
    // one test from steering the next.
    ~Rig()
    {
        platform::Profile::resetCurrent();
        qunsetenv("QUILLOTAVER_TOOLS_DIR");
        qunsetenv("FAKE_SYSTEMCTL_DIR");
    }

    // One entry per command, in the order the tool was called, counted since the start or the last
    // clearCalls().
    QStringList calls() const
    {
        QStringList lines = readText(control / "calls").split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines;
    }
    void clearCalls() { std::filesystem::remove(control / "calls"); }
    // Sets the exit status and output the fake tool gives for one verb. It must come before the
    // operation that is meant to meet that reply.
    void answer(const char* verb, int status, const QByteArray& out = {})
    {
        tree.file(control / (std::string(verb) + ".status"), QByteArray::number(status));
        tree.file(control / (std::string(verb) + ".out"), out);
    }
    QString service() const { return readText(scheduler->serviceUnitPath()); }
    QString timer() const { return readText(scheduler->timerUnitPath()); }
    // True if either file is there, so a negated check proves that both are gone.
    bool unitsExist() const
    {
        return std::filesystem::exists(scheduler->serviceUnitPath())
            || std::filesystem::exists(scheduler->timerUnitPath());
    }
};

// Whole argument lines as the tool logs them, so an added, missing or reordered argument fails the
// comparison. With --now, systemd starts or stops the timer in the same step as enabling or
// disabling it.
const QString kEnable = QStringLiteral("--user enable --now com.quillotaver.app.autoclean.timer");
const QString kDisable = QStringLiteral("--user disable --now com.quillotaver.app.autoclean.timer");
const QString kReload = QStringLiteral("--user daemon-reload");

// The status text for an agent that was installed by apply() or found intact. The time is given as
// two-digit hour and minute, such as "09:05".
QString healthy(const char* time)
{
    return fill(
        localized("已启用：每天 {0} 自动清理（由登录项触发，睡眠期间会在唤醒后补跑）"), { QString::fromLatin1(time) });
}

// The status text after a repair rewrote the agent; comparing with this rather than healthy()
// shows which path was taken.
QString repaired(const char* time)
{
    return fill(localized("已启用：每天 {0} 自动清理（后台任务已自动修复）"), { QString::fromLatin1(time) });
}

} // namespace

class TestCleanScheduler : public QObject {
    Q_OBJECT

private slots:
    // The expected text is spelled out in full, so a change to the unit shows up here. The rows
    // cover a zero minute, which must be padded to "10:00:00", and the last minute of the day.
    // Persistent=true makes systemd catch up on a run that was missed while the timer was
    // inactive.
    void unitFiles_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QString>("timer");
        QTest::newRow("10:00") << 10 << 0
                               << QStringLiteral("[Unit]\nDescription=Quillotaver 每日自动清理（每天 10:00）\n\n"
                                                 "[Timer]\nOnCalendar=*-*-* 10:00:00\nPersistent=true\n"
                                                 "Unit=com.quillotaver.app.autoclean.service\n\n"
                                                 "[Install]\nWantedBy=timers.target\n");
        QTest::newRow("23:59") << 23 << 59
                               << QStringLiteral("[Unit]\nDescription=Quillotaver 每日自动清理（每天 23:59）\n\n"
                                                 "[Timer]\nOnCalendar=*-*-* 23:59:00\nPersistent=true\n"
                                                 "Unit=com.quillotaver.app.autoclean.service\n\n"
                                                 "[Install]\nWantedBy=timers.target\n");
    }
    void unitFiles()
    {
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(QString, timer);
        QCOMPARE(CleanScheduler::timerUnitText(hour, minute), timer);
        // The service text depends on the program path alone; the time appears only in the timer.
        QCOMPARE(CleanScheduler::serviceUnitText(Path("/usr/bin/quillotaver")),
            QStringLiteral("[Unit]\nDescription=Quillotaver 每日自动清理\n\n"
                           "[Service]\nType=oneshot\nExecStart=\"/usr/bin/quillotaver\" --scheduled-clean\n"
                           "Nice=19\nCPUSchedulingPolicy=batch\nIOSchedulingClass=idle\n"));
    }

    void execQuoting_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << QByteArray("/usr/bin/quillotaver") << QStringLiteral("\"/usr/bin/quillotaver\"");
        // systemd expands % specifiers in unit files, so a literal percent sign has to be doubled:
        // "100%" becomes "100%%".
        QTest::newRow("blank and percent") << QByteArray("/home/a b/100%/q") << QStringLiteral("\"/home/a b/100%%/q\"");
        QTest::newRow("quote and backslash") << QByteArray("/x/\"q\\") << QStringLiteral("\"/x/\\\"q\\\\\"");
        QTest::newRow("chinese") << QByteArray("/home/用户/程序") << QStringLiteral("\"/home/用户/程序\"");
        // The bytes c4 e3 are not valid UTF-8, so each is written as a \x escape. The newline
        // becomes \x0a, since a raw one would end the ExecStart line.
        QTest::newRow("not utf-8 and newline")
            << QByteArray("/x/\xc4\xe3\n") << QStringLiteral("\"/x/\\xc4\\xe3\\x0a\"");
        // Only the percent sign changes here; the dollar sign is passed through as it is.
        QTest::newRow("dollar and specifier") << QByteArray("/x/$HOME/%h") << QStringLiteral("\"/x/$HOME/%%h\"");
    }
    void execQuoting()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, quoted);
        // Kept as raw bytes, because a path that is not UTF-8 would not survive a trip through
        // QString.
        const std::string bytes = path.toStdString();
        QCOMPARE(CleanScheduler::quoteExecWord(bytes), quoted);
        // The round trip: splitting the quoted word must give back the same bytes, with the
        // argument as a second word.
        const auto words = CleanScheduler::splitExecLine(quoted + QStringLiteral(" --scheduled-clean"));
        QVERIFY(words);
        QCOMPARE(words->size(), 2);
        QVERIFY(words->at(0) == bytes);
        QVERIFY(words->at(1) == "--scheduled-clean");
        // An open quote gives no result at all instead of a partial list, and that lets a damaged
        // unit be recognised.
        QVERIFY(!CleanScheduler::splitExecLine(QStringLiteral("\"/unbalanced --scheduled-clean")));
    }

    // On, a new time, then off: the tool sees reload and enable twice, then disable; the files follow.
    void applyOnChangeOff()
    {
        Rig rig;
        rig.settings = { true, 9, 5 };
        QSignalSpy busy(rig.scheduler.get(), &CleanScheduler::busyChanged);
        QCoro::waitFor(rig.scheduler->apply());
        // The reload comes first because the manager has to read the newly written files before it
        // can enable the timer.
        QCOMPARE(rig.calls(), QStringList({ kReload, kEnable }));
        QCOMPARE(rig.scheduler->statusText(), healthy("09:05"));
        QVERIFY(rig.scheduler->errorText().isEmpty());
        QCOMPARE(rig.timer(), CleanScheduler::timerUnitText(9, 5));
        QCOMPARE(rig.service(), CleanScheduler::serviceUnitText(rig.program));
        QVERIFY(rig.service().contains(QStringLiteral("ExecStart=\"") + displayPath(rig.program)));
        QVERIFY(rig.scheduler->serviceUnitPath().native().ends_with(
            "/.config/systemd/user/com.quillotaver.app.autoclean.service"));
        // One change to busy and one back for the whole operation, though it ran two commands.
        QCOMPARE(busy.count(), 2);
        QVERIFY(!rig.scheduler->isBusy());

        rig.settings = { true, 23, 59 };
        QCoro::waitFor(rig.scheduler->apply());
        // The log was not cleared, so it still holds the first install's two calls ahead of the
        // new pair.
        QCOMPARE(rig.calls(), QStringList({ kReload, kEnable, kReload, kEnable }));
        QCOMPARE(rig.timer(), CleanScheduler::timerUnitText(23, 59));
        QCOMPARE(rig.scheduler->statusText(), healthy("23:59"));

        rig.settings.enabled = false;
        QCoro::waitFor(rig.scheduler->apply());
        // Switching off adds a single disable, with no reload after the files are removed.
        QCOMPARE(rig.calls(), QStringList({ kReload, kEnable, kReload, kEnable, kDisable }));
        QVERIFY(!rig.unitsExist());
        QCOMPARE(rig.scheduler->statusText(), localized("计划清理已关闭"));
    }

    // A moved executable or another time reinstalls; a matching agent is left alone.
    void repairIfNeeded_data()
    {
        // The installed agent runs at 10:00, so a new hour of 10 means no change of time.
        QTest::addColumn<bool>("moveProgram");
        QTest::addColumn<int>("newHour");
        QTest::addColumn<bool>("reinstalled");
        QTest::newRow("matching") << false << 10 << false;
        QTest::newRow("executable moved") << true << 10 << true;
        QTest::newRow("time changed") << false << 7 << true;
    }
    void repairIfNeeded()
    {
        QFETCH(bool, moveProgram);
        QFETCH(int, newHour);
        QFETCH(bool, reinstalled);
        Rig rig;
        QCoro::waitFor(rig.scheduler->apply());
        // Drops the calls of the first install, so that what follows counts only those of the
        // repair.
        rig.clearCalls();
        if (moveProgram) {
            // The new place lies outside Downloads, so the program still counts as installed and
            // can be repaired instead of removed.
            const Path moved = rig.tree.file(QStringLiteral("bin/quillotaver"), 16);
            rig.tree.setMode(moved, 0755);
            rig.scheduler->setProgramPath(moved);
        }
        rig.settings.hour = newHour;
        QCOMPARE(rig.scheduler->needsRepair(), reinstalled);
        QCoro::waitFor(rig.scheduler->repairIfNeeded());
        if (!reinstalled) {
            // A matching agent is recognised without a single call to the tool.
            QVERIFY(rig.calls().isEmpty());
            QCOMPARE(rig.scheduler->statusText(), healthy("10:00"));
            return;
        }
        QCOMPARE(rig.calls(), QStringList({ kReload, kEnable }));
        QCOMPARE(rig.scheduler->statusText(), repaired(qPrintable(CleanScheduler::timeText(newHour, 0))));
        // The rewritten files must satisfy the same check that asked for the repair, or each start
        // would repair again.
        QVERIFY(!rig.scheduler->needsRepair());
        QCOMPARE(rig.service(), CleanScheduler::serviceUnitText(rig.scheduler->programPath()));
    }

    // Hand-edited or damaged units are repaired at the next start; refreshStatus reports a healthy one.
    void refreshStatusRepairsDamage_data()
    {
        // An empty text leaves the installed file as it is; %1 stands for the program path and is
        // filled in by the test.
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("timer");
        QTest::addColumn<bool>("repair");
        QTest::newRow("healthy") << QString() << QString() << false;
        QTest::newRow("no minute") << QString() << QStringLiteral("[Timer]\nOnCalendar=*-*-* 10\n") << true;
        // The program is right but the --scheduled-clean argument is missing, which has to count
        // as damage.
        QTest::newRow("program only") << QStringLiteral("[Service]\nExecStart=\"%1\"\n") << QString() << true;
        QTest::newRow("unbalanced quote")
            << QStringLiteral("[Service]\nExecStart=\"%1 --scheduled-clean\n") << QString() << true;
        // The right line under the wrong heading: ExecStart counts only within [Service].
        QTest::newRow("other section") << QStringLiteral("[Unit]\nExecStart=\"%1\" --scheduled-clean\n") << QString()
                                       << true;
    }
    void refreshStatusRepairsDamage()
    {
        QFETCH(QString, service);
        QFETCH(QString, timer);
        QFETCH(bool, repair);
        Rig rig;
        QCoro::waitFor(rig.scheduler->apply());
        if (!service.isEmpty())
            rig.tree.file(rig.scheduler->serviceUnitPath(), service.arg(displayPath(rig.program)).toUtf8());
        if (!timer.isEmpty())
            rig.tree.file(rig.scheduler->timerUnitPath(), timer.toUtf8());
        rig.clearCalls();
        // A second scheduler on the same files plays the next start of the application. It knows
        // nothing of the first one's work, so its status reads as off until refreshStatus() looks
        // at the disk.
        CleanScheduler fresh;
        fresh.setProgramPath(rig.program);
        fresh.setTransientRoots({ rig.tree.path("Downloads") });
        fresh.setSettingsSource([&] { return rig.settings; });
        QCOMPARE(fresh.statusText(), localized("计划清理已关闭"));
        QCoro::waitFor(fresh.refreshStatus());
        QCOMPARE(fresh.statusText(), repair ? repaired("10:00") : healthy("10:00"));
        QCOMPARE(rig.calls(), repair ? QStringList({ kReload, kEnable }) : QStringList());
    }

    // Running from a temporary place removes an installed agent and raises the reinstall flag; apply then
    // installs nothing.
    void notInstalledRemovesAgent()
    {
        Rig rig;
        QCoro::waitFor(rig.scheduler->apply());
        rig.clearCalls();
        const Path download = rig.tree.file(QStringLiteral("Downloads/Quillotaver/quillotaver"), 16);
        rig.tree.setMode(download, 0755);
        rig.scheduler->setProgramPath(download);
        QVERIFY(!rig.scheduler->isInstalledInApplications());

        QCoro::waitFor(rig.scheduler->repairIfNeeded());
        const QString moveText = localized("计划清理需要重新安装：应用不在「应用程序」文件夹");
        // Only the disable is expected: the agent is taken down and nothing is put in its place.
        QCOMPARE(rig.calls(), QStringList({ kDisable }));
        QVERIFY(!rig.unitsExist());
        QVERIFY(rig.scheduler->needsReinstall());
        QCOMPARE(rig.scheduler->statusText(), moveText);

        rig.clearCalls();
        QCoro::waitFor(rig.scheduler->apply());
        // The agent is already gone, so apply() has nothing to disable and must not install from
        // here either.
        QVERIFY(rig.calls().isEmpty());
        QVERIFY(!rig.unitsExist());
        QVERIFY(rig.scheduler->needsReinstall());

        // Through a symbolic link that resolves into the install folder it counts as installed.
        const Path link = rig.tree.symlink(QStringLiteral("Downloads/link"), rig.program);
        // By its own name this path lies in Downloads, a transient root, so the answer must come
        // from the link's target under opt.
        rig.scheduler->setProgramPath(rig.tree.path("Downloads/link"));
        QVERIFY(rig.scheduler->isInstalledInApplications());
        QVERIFY(!link.empty());
    }

    // Switched off, repair touches nothing, not even a stale file; apply deletes it.
    void offLeavesStaleFileToApply()
    {
        Rig rig;
        QCoro::waitFor(rig.scheduler->apply());
        // Off, and with another hour too, so the files on disk no longer match the settings in
        // either respect.
        rig.settings = { false, 8, 0 };
        rig.clearCalls();
        QCoro::waitFor(rig.scheduler->repairIfNeeded());
        QVERIFY(rig.calls().isEmpty());
        QVERIFY(rig.unitsExist());
        // refreshStatus() reports the agent as off but leaves the files alone as well; only
        // apply() below removes them.
        QCoro::waitFor(rig.scheduler->refreshStatus());
        QCOMPARE(rig.scheduler->statusText(), localized("计划清理已关闭"));
        QVERIFY(rig.unitsExist());
        QCoro::waitFor(rig.scheduler->apply());
        QVERIFY(!rig.unitsExist());
    }

    // Success only on exit 0, or "already" confirmed by the manager; never on a silent non-zero exit.
    void installOutcome_data()
    {
        // The rows pair the exit status and output of enable with the reply of is-enabled; the
        // last column is the reason expected in the error text.
        QTest::addColumn<int>("enableStatus");
        QTest::addColumn<QByteArray>("enableOut");
        QTest::addColumn<QByteArray>("isEnabled");
        QTest::addColumn<QString>("error"); // empty: success
        QTest::newRow("exit 0") << 0 << QByteArray("Created symlink.\n") << QByteArray() << QString();
        // With no output to quote, the message has to carry the exit code itself.
        QTest::newRow("silent failure") << 1 << QByteArray() << QByteArray()
                                        << fill(localized("systemctl 失败（退出码 {0}），没有输出"),
                                               { QStringLiteral("1") });
        // Exit 1 still counts as success here: the output says "already" and is-enabled answers
        // "enabled".
        QTest::newRow("already, confirmed")
            << 1 << QByteArray("Unit is already enabled\n") << QByteArray("enabled\n") << QString();
        // The same words, but the manager says "disabled", so it is a failure. The reason is
        // quoted without its leading blanks and line end.
        QTest::newRow("already, not confirmed")
            << 1 << QByteArray("  Unit is already enabled\n") << QByteArray("disabled\n")
            << QStringLiteral("Unit is already enabled");
        QTest::newRow("bus missing") << 1 << QByteArray("Failed to connect to bus: No medium found\n") << QByteArray()
                                     << QStringLiteral("Failed to connect to bus: No medium found");
    }
    void installOutcome()
    {
        QFETCH(int, enableStatus);
        QFETCH(QByteArray, enableOut);
        QFETCH(QByteArray, isEnabled);
        QFETCH(QString, error);
        Rig rig;
        rig.answer("enable", enableStatus, enableOut);
        // Exits 0 only for "enabled", so that status and output agree.
        rig.answer("is-enabled", isEnabled == "enabled\n" ? 0 : 1, isEnabled);
        // The timer is reported active in each row, which leaves is-enabled alone to decide
        // whether "already" is believed.
        rig.answer("is-active", 0, "active\n");
        QCoro::waitFor(rig.scheduler->apply());
        if (error.isEmpty()) {
            QCOMPARE(rig.scheduler->statusText(), healthy("10:00"));
            QVERIFY(rig.scheduler->errorText().isEmpty());
        } else {
            QCOMPARE(rig.scheduler->statusText(), localized("计划任务注册失败"));
            QCOMPARE(rig.scheduler->errorText(), fill(localized("无法注册计划任务：{0}"), { error }));
        }
        // The same failure met by the start-up repair carries the repair's own text.
        if (!error.isEmpty()) {
            // Without the timer file the agent no longer matches, so the repair has to install
            // again and meets the same scripted failure.
            std::filesystem::remove(rig.scheduler->timerUnitPath());
            QCoro::waitFor(rig.scheduler->repairIfNeeded());
            QCOMPARE(rig.scheduler->statusText(), localized("计划任务注册失败"));
            QCOMPARE(rig.scheduler->errorText(), fill(localized("无法修复计划任务：{0}"), { error }));
            // That flag is for a program in the wrong place; a failing tool must not raise it.
            QVERIFY(!rig.scheduler->needsReinstall());
        }
    }

    void toolFailures_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("reload fails") << QStringLiteral("reload");
        QTest::newRow("tool missing") << QStringLiteral("missing");
        QTest::newRow("tool hangs") << QStringLiteral("hang");
        QTest::newRow("program not executable") << QStringLiteral("noexec");
    }
    void toolFailures()
    {
        QFETCH(QString, what);
        Rig rig;
        // Stays empty for the missing tool, where only the presence of some reason is checked and
        // not its wording.
        QString expected;
        if (what == QLatin1String("reload")) {
            rig.answer("daemon-reload", 1, "Failed to reload daemon: Access denied\n");
            expected = QStringLiteral("Failed to reload daemon: Access denied");
        } else if (what == QLatin1String("missing")) {
            // Points the tool at a path that does not exist. The folder variable has to go as
            // well, since it is what leads the scheduler to the fake tool.
            auto profile = platform::Profile::current();
            profile.tools.insert(QStringLiteral("systemctl"), displayPath(rig.tree.path("no/such/systemctl")));
            platform::Profile::setCurrent(profile);
            qunsetenv("QUILLOTAVER_TOOLS_DIR");
        } else if (what == QLatin1String("hang")) {
            // The fake's enable is told to sleep for 30, far beyond the 300 ms limit set next, so
            // the scheduler has to end it.
            rig.tree.file(rig.control / "enable.sleep", QByteArray("30"));
            rig.scheduler->setToolTimeout(std::chrono::milliseconds(300));
            expected = localized("操作超时，已终止");
        } else {
            rig.tree.setMode(rig.program, 0644);
            expected = localized("找不到可执行文件路径");
        }
        QCoro::waitFor(rig.scheduler->apply());
        QCOMPARE(rig.scheduler->statusText(), localized("计划任务注册失败"));
        // Filling the placeholder with nothing leaves the fixed opening of the message, and a
        // longer text then proves that a reason follows it.
        const QString prefix = fill(localized("无法注册计划任务：{0}"), { QString() });
        QVERIFY(rig.scheduler->errorText().startsWith(prefix));
        QVERIFY(rig.scheduler->errorText().size() > prefix.size());
        if (!expected.isEmpty())
            QCOMPARE(rig.scheduler->errorText(), fill(localized("无法注册计划任务：{0}"), { expected }));
        // Failure has to clear the busy state just as success does.
        QVERIFY(!rig.scheduler->isBusy());
    }

    // Overlapping calls run one after another, so the tool never sees interleaved installs.
    void operationsAreSerialised()
    {
        Rig rig;
        // Started but not awaited: it must go by the settings of this moment, still switched on,
        // although they change before it has finished.
        auto first = rig.scheduler->apply();
        rig.settings.enabled = false;
        auto second = rig.scheduler->apply();
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(second));
        // Reload and enable from the first call plus disable from the second make three. With the
        // disable last, the later request wins and no files remain.
        QCOMPARE(rig.calls().size(), 3);
        QCOMPARE(rig.calls().last(), kDisable);
        QVERIFY(!rig.unitsExist());
    }
};

QV_TEST_MAIN_CORE(TestCleanScheduler)
#include "test_clean_scheduler.moc"
