/*
 * Checks how job definitions on disk become LoginItem records, systemd units under the Linux
 * profile and property lists under the macOS one, and how a program path is judged runnable and
 * traced to its app bundle. The two scanning tests build a temporary tree, install a current
 * profile whose job folders point into it, scan, and look the results up by label. The current
 * profile is shared static state, so it has to be set before the scan and reset afterwards. One
 * test forks a child that gives up its privileges, because the superuser and an ordinary user get
 * different answers for the same file.
 */
#include "platform/Profile.h"
#include "startup/LaunchJobs.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QtTest>

#include <pwd.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using qv::platform::Profile;
using qv::test::TestTree;
using Reason = LoginItem::BrokenReason;

namespace {

QByteArray plist(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

// Returns a pointer into the caller's list, which must therefore outlive it. The first match wins;
// no match gives nullptr.
const LoginItem* byLabel(const QList<LoginItem>& items, const QString& label)
{
    for (const LoginItem& i : items)
        if (i.label == label)
            return &i;
    return nullptr;
}

// The profile with its three job folders moved into the tree.
Profile withFolders(Profile p, const TestTree& tree)
{
    // The order of these folders is the order of the scan results: user agents, machine-wide
    // agents, daemons. Units from the folder marked true come back as launchDaemon, the others as
    // launchAgent.
    p.launchJobFolders = { { QString::fromStdString(tree.path("agents").native()), false, LoginItem::scopeUser },
        { QString::fromStdString(tree.path("machine-agents").native()), false, LoginItem::scopeMachine },
        { QString::fromStdString(tree.path("daemons").native()), true, LoginItem::scopeMachine } };
    return p;
}

} // namespace

class TestLaunchJobs : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this after each test function, also after a failed one. A failing QCOMPARE
    // returns from the function at once, so a reset at the end of a test would be skipped.
    void cleanup() { Profile::resetCurrent(); }

    // Writes units into the three folders, scans them once, then checks the items one by one. The
    // setup covers command prefixes, specifiers, bare program names, execute bits and files that
    // must not be listed.
    void readsUnits()
    {
        TestTree tree;
        Profile::setCurrent(withFolders(Profile::linux(), tree));
        const Path tool = tree.file(Path("bin/tool"), "#!/bin/sh\n");
        tree.setMode(tool, 0755);
        const Path ownerOnly = tree.file(Path("bin/owner-only"), "#!/bin/sh\n");
        tree.setMode(ownerOnly, 0700);
        const Path notExec = tree.file(Path("bin/plain"), "data");
        tree.setMode(notExec, 0644);
        // Gives the tool a signing team by path. It takes effect through the environment variable
        // set next, which has to be in place before the scan, and shows up as the signature of
        // a.service.
        tree.file(Path("standin/codesign.json"),
            "{\"" + QByteArray::fromStdString(tool.native()) + "\": {\"teamid\": \"TEAM1\"}}");
        qputenv("QUILLOTAVER_STANDIN_ROOT", QByteArray::fromStdString(tree.path("standin").native()));

        // The leading "-" is a systemd prefix and not part of the path, and %h stands for the
        // user's home, so the expected program is the tree's own bin/tool.
        tree.file(Path("agents/a.service"),
            "[Unit]\nDescription=Tool runner\n[Service]\nExecStart=-%h/bin/tool --run\nRestart=always\n"
            "[Install]\nWantedBy=default.target\n");
        tree.file(Path("agents/b.service"), "[Service]\nExecStart=/opt/none/x\n");
        // In a template unit %i has no value until an instance is named. The program stays as
        // written and is not judged, so the item is not reported broken.
        tree.file(Path("agents/inst@.service"), "[Service]\nExecStart=/opt/%i/run\n");
        tree.file(Path("agents/c.timer"), "[Timer]\nOnCalendar=daily\n[Install]\nWantedBy=timers.target\n");
        // This file, d.conf, bad.service and the alias link below must all stay out of the result:
        // a dot file, a foreign suffix, a file without any section, and a second name for
        // a.service.
        tree.file(Path("agents/.hidden.service"), "[Service]\nExecStart=/bin/true\n");
        tree.file(Path("agents/d.conf"), "[Service]\nExecStart=/bin/true\n");
        tree.file(Path("agents/bad.service"), "garbage\n");
        tree.symlink("agents/alias.service", tree.path("agents/a.service"));
        tree.file(Path("machine-agents/env.service"), "[Service]\nExecStart=env FOO=1 true\n");
        // A oneshot unit prepares, then runs its main program; units of one program keep their own names.
        tree.file(Path("machine-agents/regen.service"),
            "[Unit]\nDescription=Daily regeneration\n[Service]\nType=oneshot\nExecStart=+/usr/bin/install -d /x\n"
            "ExecStart="
                + QByteArray::fromStdString(tool.native()) + " --quiet\n");
        tree.file(Path("machine-agents/true.service"), "[Unit]\nDescription=Umbrella\n[Service]\nExecStart=true\n");
        tree.file(Path("machine-agents/nowhere.service"), "[Service]\nExecStart=no-such-tool-anywhere -x\n");
        tree.file(Path("daemons/owner.service"),
            "[Service]\nExecStart=" + QByteArray::fromStdString(ownerOnly.native()) + "\n");
        tree.file(Path("daemons/plain.service"),
            "[Service]\nExecStart=" + QByteArray::fromStdString(notExec.native()) + "\n");
        // A machine-wide daemon runs as root: its %h is root's home, not the user's.
        tree.file(Path("daemons/rooted.service"), "[Service]\nExecStart=%h/bin/tool\n");

        // The argument lists labels that are switched off: b.service has to come back with enabled
        // false.
        const QList<LoginItem> items = LoginItems::scanLaunchdPlists({ "b.service" });
        QStringList labels;
        for (const LoginItem& i : items)
            labels.append(i.label.value_or("?"));
        // Folders come in profile order and units by file name within each. This check stands
        // before the lookups because a mismatch ends the test here, so the pointers used below are
        // not null.
        QCOMPARE(labels,
            (QStringList { "a.service", "b.service", "c.timer", "inst@.service", "env.service", "nowhere.service",
                "regen.service", "true.service", "owner.service", "plain.service", "rooted.service" }));

        const LoginItem* a = byLabel(items, "a.service");
        QCOMPARE(a->program, QString::fromStdString(tool.native()));
        QCOMPARE(a->name, QStringLiteral("Tool runner"));
        QCOMPARE(a->id, QString::fromStdString(tree.path("agents/a.service").native()));
        QCOMPARE(a->path, a->id);
        QVERIFY(a->kind == LoginItem::Kind::launchAgent && a->scope == LoginItem::scopeUser);
        QVERIFY(a->enabled && a->runAtLoad && a->keepAlive && !a->brokenReason);
        QCOMPARE(a->signature, QStringLiteral("签名 TEAM1"));

        const LoginItem* b = byLabel(items, "b.service");
        // b.service has neither Restart= nor an [Install] section, where a.service has both, hence
        // the opposite keepAlive and runAtLoad.
        QVERIFY(!b->enabled && !b->runAtLoad && !b->keepAlive);
        QVERIFY(b->brokenReason == Reason::missingProgram);
        QVERIFY(!b->signature);

        const LoginItem* timer = byLabel(items, "c.timer");
        // A timer has no ExecStart. Having no program is not the same as having a missing one, so
        // there is no broken reason, and without a Description the name falls back to the file
        // name.
        QVERIFY(!timer->program && timer->runAtLoad && !timer->brokenReason);
        QCOMPARE(timer->name, QStringLiteral("c.timer"));

        const LoginItem* inst = byLabel(items, "inst@.service");
        QCOMPARE(inst->program, QStringLiteral("/opt/%i/run"));
        QVERIFY(!inst->brokenReason && !inst->signature);

        const LoginItem* env = byLabel(items, "env.service");
        QCOMPARE(env->program, QStringLiteral("/usr/bin/env")); // a bare name, found where the manager looks
        QCOMPARE(env->name, QStringLiteral("env.service"));
        QVERIFY(!env->brokenReason && !env->signature);
        QVERIFY(env->scope == LoginItem::scopeMachine && env->kind == LoginItem::Kind::launchAgent);
        const LoginItem* regen = byLabel(items, "regen.service");
        // Of the two ExecStart lines the last one counts: "install -d /x" only prepares, and the
        // reported program is the tool.
        QCOMPARE(regen->program, QString::fromStdString(tool.native()));
        QCOMPARE(regen->name, QStringLiteral("Daily regeneration"));
        QCOMPARE(byLabel(items, "true.service")->program, QStringLiteral("/usr/bin/true"));
        QCOMPARE(byLabel(items, "true.service")->name, QStringLiteral("Umbrella"));
        const LoginItem* nowhere = byLabel(items, "nowhere.service");
        // A bare name that is found nowhere is kept as written, so the user can still see what the
        // unit asked for.
        QCOMPARE(nowhere->program, QStringLiteral("no-such-tool-anywhere"));
        QVERIFY(nowhere->brokenReason == Reason::missingProgram);

        QVERIFY(byLabel(items, "owner.service")->kind == LoginItem::Kind::launchDaemon);
        QVERIFY(!byLabel(items, "owner.service")->brokenReason);
        // The file exists, but mode 0644 has no execute bit, which counts as a missing program.
        // The 0700 file of owner.service passes.
        QVERIFY(byLabel(items, "plain.service")->brokenReason == Reason::missingProgram);
        // The expected home is read from the password database, as root's home need not be /root.
        const passwd* rootEntry = ::getpwuid(0);
        QVERIFY(rootEntry);
        QCOMPARE(byLabel(items, "rooted.service")->program, QString::fromLocal8Bit(rootEntry->pw_dir) + "/bin/tool");
        qunsetenv("QUILLOTAVER_STANDIN_ROOT");
    }

    // Five files, three items: list.plist has an array at its root and upper.PLIST has its suffix
    // in capitals, so both are left out.
    void readsPropertyLists()
    {
        TestTree tree;
        Profile::setCurrent(withFolders(Profile::macos(), tree));
        // The bundle folder is made without the executable in it, which separates missingProgram
        // from missingApp further down.
        tree.folder("Apps/Tool.app/Contents/MacOS");
        // KeepAlive given as a dictionary counts as on, even an empty one. Of the two bundle
        // identifiers the first is trimmed to "com.a.x" and the blank one is dropped.
        tree.file(Path("agents/com.a.keep.plist"),
            plist("<dict><key>Label</key><string>com.a.keep</string><key>ProgramArguments</key><array>"
                  "<string>~/Apps/Tool.app/Contents/MacOS/tool</string></array><key>KeepAlive</key><dict/>"
                  "<key>RunAtLoad</key><true/><key>AssociatedBundleIdentifiers</key><array><string> com.a.x "
                  "</string><string>  </string></array></dict>"));
        // Without a Label the file name minus its suffix is used, here "nolabel". The identifiers
        // are a plain string where a list is expected, so none are taken.
        tree.file(Path("agents/nolabel.plist"),
            plist("<dict><key>Program</key><string>/gone/Old.app/Contents/MacOS/old</string><key>Disabled</key>"
                  "<true/><key>AssociatedBundleIdentifiers</key><string>com.a.single</string></dict>"));
        tree.file(Path("agents/empty.plist"),
            plist("<dict><key>Label</key><string></string><key>ProgramArguments</key><array/>"
                  "<key>KeepAlive</key><false/></dict>"));
        tree.file(Path("agents/list.plist"), plist("<array><string>x</string></array>"));
        tree.file(Path("agents/upper.PLIST"), plist("<dict><key>Label</key><string>up</string></dict>"));

        const QList<LoginItem> items = LoginItems::scanLaunchdPlists({});
        QCOMPARE(items.size(), 3);
        const LoginItem* keep = byLabel(items, "com.a.keep");
        QVERIFY(keep->keepAlive && keep->runAtLoad && keep->enabled);
        QCOMPARE(keep->program, QStringLiteral("~/Apps/Tool.app/Contents/MacOS/tool")); // kept as written
        QVERIFY(keep->brokenReason == Reason::missingProgram); // bundle present, executable gone
        QCOMPARE(keep->associatedBundleIDs, QStringList { "com.a.x" });

        const LoginItem* noLabel = byLabel(items, "nolabel");
        QVERIFY(noLabel && !noLabel->enabled);
        // Here Old.app itself is gone, not just the executable inside it, so the reason is
        // missingApp.
        QVERIFY(noLabel->brokenReason == Reason::missingApp);
        QVERIFY(noLabel->associatedBundleIDs.isEmpty());
        QCOMPARE(noLabel->name, QStringLiteral("old"));

        // A Label that is present but empty stays empty and does not fall back to the file name.
        // With no program either, there is nothing to derive a name from.
        const LoginItem* empty = byLabel(items, "");
        QVERIFY(empty && !empty->program && !empty->keepAlive && !empty->brokenReason && !empty->signature);
        QCOMPARE(empty->name, QString());
    }

    // A daemon's program needs only an execute bit; an agent's must be runnable by the user, so the owner-only
    // file passes for the superuser and fails for anyone else.
    void judgesWhetherAProgramRuns()
    {
        TestTree tree;
        // The unprivileged child must be able to pass through these folders. Otherwise its checks
        // would fail on the way to the file and say nothing about the file's own mode.
        for (const Path& p : { tree.root(), tree.home() })
            tree.setMode(p, 0755);
        const Path tool = tree.file(Path("owner-only"), "#!/bin/sh\n");
        tree.setMode(tool, 0700);
        const Path plain = tree.file(Path("plain"), "x");
        tree.setMode(plain, 0644);
        const Path dangling = tree.symlink("dangling", tree.path("gone"));
        const Path linked = tree.symlink("linked", tool);
        const QString t = QString::fromStdString(tool.native());
        QVERIFY(LoginItems::isRunnableProgram(t, true));
        QVERIFY(LoginItems::isRunnableProgram(QString::fromStdString(linked.native()), true));
        QVERIFY(!LoginItems::isRunnableProgram(QString::fromStdString(plain.native()), true));
        QVERIFY(!LoginItems::isRunnableProgram(QString::fromStdString(dangling.native()), false));
        // A folder has execute bits too, but it is not a program.
        QVERIFY(!LoginItems::isRunnableProgram(QString::fromStdString(tree.home().native()), true));
        QVERIFY(LoginItems::resolveProgram(QString::fromStdString(dangling.native()), false).reason
            == Reason::missingProgram);

        // The child drops the group before the user, because after setuid it would no longer have
        // the right to change its group. It reports through its exit code and uses no QtTest
        // macros, as a failing one would merely return and let the child go on with the remaining
        // tests.
        const pid_t child = fork();
        if (child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(9);
            const bool daemonRuns = LoginItems::isRunnableProgram(t, true);
            const bool agentRuns = LoginItems::isRunnableProgram(t, false);
            // The 0700 file belongs to another user now: some execute bit is set, so the daemon
            // rule passes, while the agent rule must fail. _exit skips the exit handlers and
            // buffers inherited from the parent.
            _exit(daemonRuns && !agentRuns ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        // A child killed by a signal has no exit code, so that case is ruled out first. Code 1
        // means a wrong verdict, 9 that the privileges could not be dropped.
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void findsTheOutermostBundle()
    {
        // Starter.app lies inside Tool.app; the search runs from the front of the path, so the
        // outer bundle is the answer.
        QCOMPARE(LoginItems::appBundlePath("/Applications/Tool.app/Contents/Library/LoginItems/Starter.app"),
            QStringLiteral("/Applications/Tool.app"));
        // "~" is not expanded here. It is treated as an ordinary path component, which is why the
        // result starts with "/~".
        QCOMPARE(LoginItems::appBundlePath("~/x/A.app/b"), QStringLiteral("/~/x/A.app"));
        QVERIFY(!LoginItems::appBundlePath("/usr/bin/tool"));
        // The ".app" suffix is matched with its case.
        QVERIFY(!LoginItems::appBundlePath("/x/Tool.APP/y"));
    }
};

QV_TEST_MAIN_CORE(TestLaunchJobs)
#include "test_launch_jobs.moc"
