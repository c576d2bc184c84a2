/*
 * Checks how login items from different sources become one sorted list and how each is tied to an
 * installed application. Some tests pass hand-made items and applications through resolveApps() or
 * sortForDisplay(); the others run loadAll() over a temporary tree, with fake command-line tools
 * found through QUILLOTAVER_TOOLS_DIR. The current Profile is shared state that selects the
 * platform's rules, so tests that depend on it set it first and cleanup() resets it.
 */
#include "platform/Profile.h"
#include "startup/LoginApps.h"
#include "startup/LoginInventory.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QtTest>

#include <qcoro/qcorotask.h>

#include <unistd.h>

using namespace qv;
using qv::platform::Profile;
using qv::test::TestTree;
using Reason = LoginItem::BrokenReason;

namespace {

// The id is derived from the label, so two jobs with one label also share an id unless the test
// changes it. Fields not set here keep their defaults; the sorting test counts on enabled being
// true.
LoginItem job(const QString& label, std::optional<QString> program, QStringList associated = {})
{
    LoginItem i;
    i.id = "/jobs/" + label;
    i.name = label;
    i.label = label;
    i.kind = LoginItem::Kind::launchAgent;
    i.program = program;
    i.associatedBundleIDs = associated;
    return i;
}

// Without an executable, an application can be matched only by its id or by its location.
InstalledApp app(const QString& id, const QString& name, const Path& url, std::optional<Path> exec = {})
{
    InstalledApp a;
    a.bundleID = id;
    a.name = name;
    a.url = url;
    a.executable = exec;
    return a;
}

} // namespace

class TestLoginInventory : public QObject {
    Q_OBJECT
private slots:
    // Runs even when a check has failed and left the test early, so a profile never carries over
    // into the next test.
    void cleanup() { Profile::resetCurrent(); }

    void attributesByIdThenProgram()
    {
        Profile::setCurrent(Profile::linux());
        // The first two ids differ only in case. Ids are compared without regard to case and the
        // first entry wins, so "Second" must not turn up in any result.
        const QList<InstalledApp> installed { app("org.Editor", "Editor", "/usr/share/applications/org.Editor.desktop"),
            app("org.editor", "Second", "/x/second.desktop"),
            app("viewer", "Viewer", "/usr/share/applications/viewer.desktop", Path("/usr/bin/viewer")),
            app("flat", "Flat", "/var/lib/flatpak/app/flat/current/active") };
        LoginItem login;
        login.id = "app:Ed";
        login.name = "Ed";
        login.kind = LoginItem::Kind::loginApp;
        // The case and the .desktop ending both differ from the installed id, and /usr/bin/ed
        // belongs to none of the applications, so only the desktop id can lead to Editor.
        login.desktopId = "ORG.EDITOR.desktop";
        login.path = "/usr/bin/ed";
        QList<LoginItem> items { job("org.editor.service", "/opt/x"), job("v.service", "/usr/bin/viewer"),
            job("f.timer", "/var/lib/flatpak/app/flat/current/active/files/bin/f"), job("none.service", "/opt/y"),
            login };
        // Set beforehand to show that resolveApps() leaves an existing reason alone when it finds
        // no application.
        items[3].brokenReason = Reason::missingProgram;
        items = LoginItems::resolveApps(items, installed);
        QCOMPARE(items[0].appName, QStringLiteral("Editor")); // label without .service; first of its id wins
        QCOMPARE(items[0].appURL, Path("/usr/share/applications/org.Editor.desktop"));
        QCOMPARE(items[1].appName, QStringLiteral("Viewer")); // the app's executable
        // This application has no executable; the job matches because its program lies below the
        // application's folder.
        QCOMPARE(items[2].appName, QStringLiteral("Flat")); // inside the Flatpak folder
        QVERIFY(!items[3].appName && items[3].brokenReason == Reason::missingProgram);
        QCOMPARE(items[4].appName, QStringLiteral("Editor")); // desktop id first
    }

    // A unit is an application's by the application's own identity, never because entries share a program.
    void attachesOnlyByOwnIdentity()
    {
        Profile::setCurrent(Profile::linux());
        TestTree tree;
        const Path own = tree.path("~/.local/share/applications");
        // The first four applications start programs that others may use as well: true, sh, and
        // one soffice named by both Writer and Calc. Sketch and PixelMill have programs of their
        // own in the user's Applications folder.
        const QList<InstalledApp> installed { app("chrome-webmail", "网页邮箱", own / "chrome-webmail.desktop",
                                                  Path("/usr/bin/true")),
            app("shell-tool", "Shell Tool", "/usr/share/applications/shell-tool.desktop", Path("/bin/sh")),
            app("writer", "Writer", "/usr/share/applications/writer.desktop", Path("/usr/lib/office/soffice")),
            app("calc", "Calc", "/usr/share/applications/calc.desktop", Path("/usr/lib/office/soffice")),
            app("sketch", "Sketch", own / "sketch.desktop", tree.path("~/Applications/sketch/sketch")),
            app("PixelMill", "PixelMill", tree.path("~/Applications/PixelMill.AppImage"),
                tree.path("~/Applications/PixelMill.AppImage")) };
        // The first job runs exactly the executable that chrome-webmail names and still must not
        // attach to it, although /usr/bin/viewer did attach to viewer in the test above. An equal
        // program path is not enough by itself.
        QList<LoginItem> items { job("backup.service", "/usr/bin/true"), job("loop.service", "/bin/sh"),
            job("office.service", "/usr/lib/office/soffice"),
            job("sketch-sync.service", QString::fromStdString(tree.path("~/Applications/sketch/sketch").native())),
            job("pm.service", QString::fromStdString(tree.path("~/Applications/PixelMill.AppImage").native())),
            job("chrome-webmail.service", "/opt/other") };
        items = LoginItems::resolveApps(items, installed);
        QStringList names;
        for (const LoginItem& i : items)
            names.append(i.appName.value_or("-"));
        // The last job attaches by its label without .service, even though its program /opt/other
        // has nothing to do with the application.
        QCOMPARE(names, QStringList({ "-", "-", "-", "Sketch", "PixelMill", "网页邮箱" }));
    }

    void judgesAssociatedApplications()
    {
        Profile::setCurrent(Profile::macos());
        TestTree tree;
        // The bundle exists on disk but is not in the installed list, so it can be found only by
        // way of the job's program path.
        const Path bundle = tree.folder("Apps/Tool.app");
        const QString toolProgram = QString::fromStdString((bundle / "Contents/MacOS/tool").native());
        // The first two jobs name the same absent application. The first is marked broken for it;
        // the second is not, because its program sits inside an existing bundle. The third differs
        // from the installed id only in case.
        QList<LoginItem> items { job("com.a.helper", "/usr/local/bin/helper", { "com.gone.app" }),
            job("com.b.helper", toolProgram, { "com.gone.app" }),
            job("com.c.helper", "/usr/local/bin/c", { "COM.Installed.App" }), job("plainlabel", "/bin/x") };
        // Neither the bundle nor its program exists, so the name "Old" can come only from the
        // path, and there is no location to report.
        LoginItem gone = job("com.d.helper", "/Gone/Old.app/Contents/MacOS/old");
        gone.brokenReason = Reason::missingApp;
        items.append(gone);
        const QList<InstalledApp> installed { app("com.installed.app", "Installed", "/Applications/I.app"),
            app("plainlabel", "Plain", "/Applications/P.app") };
        items = LoginItems::resolveApps(items, installed);
        QVERIFY(items[0].brokenReason == Reason::missingAssociatedApp && !items[0].appName);
        QVERIFY(!items[1].brokenReason);
        QCOMPARE(items[1].appName, QStringLiteral("Tool")); // through its program's bundle
        QCOMPARE(items[1].appURL, pathFromUtf8(QString::fromStdString(bundle.native())));
        QCOMPARE(items[2].appName, QStringLiteral("Installed"));
        QVERIFY(!items[3].appName); // a label without "." is never looked up here
        QCOMPARE(items[4].appName, QStringLiteral("Old"));
        QVERIFY(!items[4].appURL);
    }

    void sortsEnabledFirstThenByNumberAwareName()
    {
        // Both "Item 2" jobs start with the same id, so the last one is renamed to tell them apart
        // in the result.
        QList<LoginItem> items { job("Item 10", {}), job("Item 2", {}), job("Alpha", {}), job("Item 2", {}) };
        items[2].enabled = false;
        items[3].id = "second";
        LoginItems::sortForDisplay(items);
        QStringList order;
        for (const LoginItem& i : items)
            order.append(i.id);
        // 2 comes before 10 because digits compare as numbers; compared as text, "10" would be
        // first. Alpha is last only because it is disabled. The two equal names come out in an
        // order that is both their input order and their id order.
        QCOMPARE(order, (QStringList { "/jobs/Item 2", "second", "/jobs/Item 10", "/jobs/Alpha" }));
    }

    void loadsEverySourceAndSurvivesAFailingOne()
    {
        TestTree tree;
        Profile p = Profile::linux();
        // Points the unit folders into the tree, so units installed on the machine running the
        // test do not appear in the rows.
        p.launchJobFolders = { { QString::fromStdString(tree.path("units/user").native()), false, "用户" },
            { QString::fromStdString(tree.path("units/system").native()), true, "本机" } };
        Profile::setCurrent(p);
        tree.folder("tools");
        tree.folder("answers");
        const Path tool = tree.path("tools/systemctl");
        std::filesystem::copy_file((test::fixturesDir() + "/sched/systemctl").toStdString(), tool);
        // The tool is started as a program, so it needs the execute bits whatever mode the copied
        // file came with.
        tree.setMode(tool, 0755);
        qputenv("QUILLOTAVER_TOOLS_DIR", QByteArray::fromStdString(tree.path("tools").native()));
        // The fake systemctl takes its answers from this folder, in files named after the
        // subcommand: .out holds the text and .status the exit code.
        qputenv("FAKE_SYSTEMCTL_DIR", QByteArray::fromStdString(tree.path("answers").native()));
        // The second column is the unit's state and the third its preset, so this unit is off in
        // spite of the word "enabled".
        tree.file(Path("answers/list-unit-files.out"), "zz-off.service disabled enabled\n");
        tree.file(Path("answers/list-units.out"), "agent.service loaded active running A\n");
        // A blank line separates the units, as in the output of systemctl show. zz-off.service has
        // no entry and therefore no process id.
        tree.file(Path("answers/show.out"), "Id=agent.service\nMainPID=41\n\nId=daemon.service\nMainPID=77\n");
        // The Description becomes the displayed name; the units without one are shown by their
        // file name.
        tree.file(Path("units/user/agent.service"), "[Unit]\nDescription=Sync agent\n[Service]\nExecStart=/bin/sh\n");
        tree.file(Path("units/user/zz-off.service"), "[Service]\nExecStart=/bin/sh\n");
        tree.file(Path("units/system/daemon.service"), "[Service]\nExecStart=/bin/sh\n");
        tree.file(Path(".config/autostart/login.desktop"), "[Desktop Entry]\nName=Login Thing\nExec=/bin/sh\n");

        auto inv = QCoro::waitFor(LoginItems::loadAll());
        QVERIFY(!inv.message);
        QStringList rows;
        for (const LoginItem& i : inv.items)
            rows.append(i.name + "|" + i.label.value_or("-") + "|" + QString::number(i.pid.value_or(0)) + "|"
                + (i.enabled ? "on" : "off"));
        // Enabled items come first, sorted without regard to case, so daemon precedes Login. The
        // disabled unit is last, and a missing process id is printed as 0.
        QCOMPARE(rows,
            (QStringList { "daemon.service|daemon.service|77|on", "Login Thing|-|0|on",
                "Sync agent|agent.service|41|on", "zz-off.service|zz-off.service|0|off" }));

        // Both listings now fail, while the answer files from before stay in place.
        tree.file(Path("answers/list-units.status"), "1");
        tree.file(Path("answers/list-unit-files.status"), "1");
        inv = QCoro::waitFor(LoginItems::loadAll());
        QCOMPARE(inv.items.size(), 4);
        // All four items still come from their files. zz-off.service counts as enabled since no
        // usable listing says otherwise, and the process ids in show.out go unused without the
        // list of running units.
        for (const LoginItem& i : inv.items)
            QVERIFY(!i.pid && i.enabled);
        qunsetenv("QUILLOTAVER_TOOLS_DIR");
        qunsetenv("FAKE_SYSTEMCTL_DIR");
    }

    // The other platform's sources: both launchd domains, one map of running jobs, and the job files still
    // listed when the System Events listing is refused.
    void loadsLaunchdSourcesWithARefusedListing()
    {
        TestTree tree;
        Profile p = Profile::macos();
        p.launchJobFolders = { { "~/Library/LaunchAgents", false, "用户" } };
        Profile::setCurrent(p);
        // Logs its arguments to a file beside itself, then answers. The list columns are process
        // id, last status and label. For the gui domain the bracket test fails, so the final exit
        // 0 is needed to keep that call from looking like an error.
        const QByteArray launchctl = "#!/bin/sh\necho \"$*\" >>\"$(dirname \"$0\")/calls\"\n"
                                     "case \"$1\" in\n"
                                     "list) printf '33\\t0\\tcom.x.run\\n' ;;\n"
                                     "print-disabled) [ \"$2\" = system ] && printf '\"com.x.off\" => true\\n' ;;\n"
                                     "esac\nexit 0\n";
        tree.setMode(tree.file(Path("tools/launchctl"), launchctl), 0755);
        tree.setMode(tree.file(Path("tools/osascript"), "#!/bin/sh\necho denied\nexit 1\n"), 0755);
        tree.setMode(tree.file(Path("tools/pkgutil"), "#!/bin/sh\nexit 1\n"), 0755);
        qputenv("QUILLOTAVER_TOOLS_DIR", QByteArray::fromStdString(tree.path("tools").native()));
        const QByteArray plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                 "<key>Label</key><string>LABEL</string><key>Program</key><string>/bin/sh</string>"
                                 "</dict></plist>\n";
        // Replaces the placeholder in a temporary copy, because replace() works in place and the
        // template is needed again for the second job.
        tree.file(Path("Library/LaunchAgents/run.plist"), QByteArray(plist).replace("LABEL", "com.x.run"));
        tree.file(Path("Library/LaunchAgents/off.plist"), QByteArray(plist).replace("LABEL", "com.x.off"));

        const auto inv = QCoro::waitFor(LoginItems::loadAll());
        // The refusal is reported as a message next to the items, not instead of them.
        QCOMPARE(inv.message, LoginItems::loginAppsDeniedMessage());
        QStringList rows;
        for (const LoginItem& i : inv.items)
            rows.append(
                i.label.value_or("-") + "|" + QString::number(i.pid.value_or(0)) + "|" + (i.enabled ? "on" : "off"));
        // Only the system domain named com.x.off as disabled, yet the job from the user's folder
        // is off, so the answers of both domains apply to every job.
        QCOMPARE(rows, (QStringList { "com.x.run|33|on", "com.x.off|0|off" }));
        QStringList calls = test::readText(tree.path("tools/calls")).split(u'\n', Qt::SkipEmptyParts);
        // Sorted because the order in which the commands run is not part of the check. The three
        // lines show that the running jobs are asked for once, not once per domain.
        calls.sort();
        QCOMPARE(calls,
            (QStringList { "list", "print-disabled gui/" + QString::number(getuid()), "print-disabled system" }));
        qunsetenv("QUILLOTAVER_TOOLS_DIR");
    }
};

QV_TEST_MAIN_CORE(TestLoginInventory)
#include "test_login_inventory.moc"
