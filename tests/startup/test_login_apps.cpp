/*
 * Tests how login applications are listed and judged. On Linux the items come from autostart
 * desktop files, where a user's file covers the system's file of the same name; under the macOS
 * profile they come from the text that a System Events script prints. readAutostartLoginApps does
 * the plain reading of desktop files, while readLoginApps picks the source by profile and also
 * keeps the automationDenied flag up to date. launchTarget works out which program a wrapped
 * command really runs, and the listing relies on that to tell whether an entry is broken.
 */
#include "platform/DefaultsStore.h"
#include "platform/Profile.h"
#include "startup/LoginApps.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QDir>
#include <QStandardPaths>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using qv::test::TestTree;

namespace {

// The values go in as they are, so a caller must escape them for the desktop entry format. Extra
// keys have to be whole lines, each with its line break.
QByteArray entry(const QByteArray& name, const QByteArray& exec, const QByteArray& extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra;
}

QStringList names(const QList<LoginItem>& items)
{
    QStringList out;
    for (const LoginItem& i : items)
        out.append(i.name);
    return out;
}

} // namespace

// There is no cleanup slot, so a test that changes the current profile or an environment variable
// puts it back itself.
class TestLoginApps : public QObject {
    Q_OBJECT
private slots:
    void listsEntriesWithShadowingAndSwitches()
    {
        TestTree tree;
        // The system folder lies beside the test home, under the tree's root, while relative paths
        // such as ".config/autostart" end up in the home.
        const Path sys = tree.root() / "etc-xdg/autostart";
        tree.file(Path(".config/autostart/b-user.desktop"), entry("User B", "sh -c true"));
        // Covering goes by file name, not by Name. This hidden user file therefore takes the
        // system's shared.desktop with it, and neither is listed.
        tree.file(Path(".config/autostart/shared.desktop"), entry("Mine", "/bin/true", "Hidden=true\n"));
        tree.file(sys / "shared.desktop", entry("System Shared", "/bin/true"));
        tree.file(sys / "a-sys.desktop", entry("Sys A", "/bin/true", "Name[zh_CN]=系统甲\n"));
        // Switched off through the GNOME key, the entry is left out altogether, unlike one that
        // merely does not start on this desktop.
        tree.file(sys / "off.desktop", entry("Off", "/bin/true", "X-GNOME-Autostart-enabled=false\n"));
        tree.file(sys / "gone.desktop", entry("Gone", "/opt/nowhere/run --x"));
        tree.file(sys / "bare.desktop", entry("Bare", "no-such-program-here"));
        // This file, noexec.desktop and readme.txt are passed over quietly: no valid entry, no
        // command to run, and the wrong suffix. The listing as a whole still succeeds.
        tree.file(sys / "broken.desktop", QByteArray("not an entry\n"));
        tree.file(sys / "noexec.desktop", QByteArray("[Desktop Entry]\nName=NoExec\n"));
        tree.file(sys / "readme.txt", entry("Txt", "/bin/true"));

        // The flag starts out true to show who touches it: the plain reading leaves it alone, and
        // the full listing clears it after a success.
        platform::DefaultsStore::standard().set("automationDenied", true);
        QVERIFY(!LoginItems::readAutostartLoginApps().message);
        QCOMPARE(platform::DefaultsStore::standard().boolValue("automationDenied"), true);
        const auto listing = QCoro::waitFor(LoginItems::readLoginApps());
        QVERIFY(!listing.message);
        QCOMPARE(platform::DefaultsStore::standard().boolValue("automationDenied"), false);
        // The user's entries come first, then the system's by file name: a-sys, bare, gone. The
        // first of these shows its zh_CN name.
        QCOMPARE(names(listing.items), (QStringList { "User B", "系统甲", "Bare", "Gone" }));

        const LoginItem& user = listing.items[0];
        // The id is built from the file's path and not from the displayed name, which need not be
        // unique.
        QCOMPARE(user.id,
            QStringLiteral("app:") + QString::fromStdString(tree.path(".config/autostart/b-user.desktop").native()));
        QCOMPARE(user.entryFile, tree.path(".config/autostart/b-user.desktop"));
        QCOMPARE(user.desktopId, QStringLiteral("b-user.desktop"));
        // "sh" is looked up and turned into a full path. Its folder differs between systems, so
        // only the start and the end are checked.
        QVERIFY(user.path && user.path->endsWith("/sh") && user.path->startsWith('/'));
        QCOMPARE(user.program, user.path);
        QVERIFY(!user.brokenReason && user.enabled && user.runAtLoad && !user.keepAlive && !user.hidden);
        QCOMPARE(user.scope, LoginItem::scopeUser);
        QVERIFY(user.kind == LoginItem::Kind::loginApp);
        QVERIFY(!listing.items[1].brokenReason);

        const LoginItem& bare = listing.items[2];
        // A program that cannot be found keeps the text from Exec as its path and is reported as
        // missing.
        QCOMPARE(bare.path, QStringLiteral("no-such-program-here"));
        QVERIFY(bare.brokenReason == LoginItem::BrokenReason::missingApp);
        QVERIFY(listing.items[3].brokenReason == LoginItem::BrokenReason::missingApp);
        QCOMPARE(listing.items[3].path, QStringLiteral("/opt/nowhere/run"));
    }

    // On GNOME a KDE-only entry, one kept off GNOME and one whose TryExec is not installed are listed but do not
    // start; on KDE the KDE one does. Hidden ones are gone (that is how a removed system entry stays removed).
    void startsOnlyWhatThisSessionStarts()
    {
        TestTree tree;
        platform::Profile::setCurrent(platform::Profile::linux());
        const Path sys = tree.root() / "etc-xdg/autostart";
        tree.file(sys / "a-kde.desktop", entry("KDE Wallet", "/bin/true", "OnlyShowIn=KDE;\n"));
        tree.file(sys / "b-not-gnome.desktop", entry("Not GNOME", "/bin/true", "NotShowIn=GNOME;XFCE;\n"));
        tree.file(sys / "c-gnome.desktop", entry("GNOME Only", "/bin/true", "OnlyShowIn=GNOME;\n"));
        tree.file(sys / "d-tryexec.desktop", entry("Try Gone", "/bin/true", "TryExec=/opt/none/tool\n"));
        tree.file(sys / "e-tryexec.desktop", entry("Try Here", "/bin/true", "TryExec=sh\n"));
        tree.file(sys / "f-hidden.desktop", entry("Hidden", "/bin/true", "Hidden=true\n"));
        // Condenses each item to "name|on or off|reason". It reads the folders afresh on each
        // call, so the change of desktop between the two comparisons takes effect.
        const auto states = [] {
            QStringList out;
            for (const LoginItem& i : LoginItems::readAutostartLoginApps().items)
                out << i.name + u'|' + (i.enabled ? "on" : "off") + u'|'
                        + (i.notStarting ? LoginItem::notStartingText(*i.notStarting) : QString());
            return out;
        };
        // The variable holds a list separated by colons, and one matching part is enough: GNOME
        // matches although ubuntu stands first.
        qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
        QCOMPARE(states(),
            (QStringList { "KDE Wallet|off|当前桌面不启动", "Not GNOME|off|当前桌面不启动", "GNOME Only|on|",
                "Try Gone|off|程序未安装，不启动", "Try Here|on|" }));
        // NotShowIn names GNOME and XFCE, so under KDE that entry starts. The missing TryExec
        // program blocks its entry on either desktop.
        qputenv("XDG_CURRENT_DESKTOP", "KDE");
        QCOMPARE(states(),
            (QStringList { "KDE Wallet|on|", "Not GNOME|on|", "GNOME Only|off|当前桌面不启动",
                "Try Gone|off|程序未安装，不启动", "Try Here|on|" }));
        qunsetenv("XDG_CURRENT_DESKTOP");
        platform::Profile::resetCurrent();
    }

    // Two system entries of one name (two packages' "User folders update") are two items, told apart by file.
    void entriesOfOneNameStayApart()
    {
        TestTree tree;
        const Path sys = tree.root() / "etc-xdg/autostart";
        tree.file(sys / "user-dirs-update-gtk.desktop", entry("User folders update", "/bin/true"));
        tree.file(sys / "xdg-user-dirs.desktop", entry("User folders update", "/bin/sh"));
        const QList<LoginItem> items = LoginItems::readAutostartLoginApps().items;
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].name, items[1].name);
        // Equal names with different ids: code that acts on an item has to go by its id or file,
        // as the name would hit both.
        QVERIFY(items[0].id != items[1].id);
        QCOMPARE(items[0].entryFile, sys / "user-dirs-update-gtk.desktop");
        QCOMPARE(items[1].entryFile, sys / "xdg-user-dirs.desktop");
        QCOMPARE(items[1].desktopId, QStringLiteral("xdg-user-dirs.desktop"));
    }

    // Each row gives a command already split into arguments and the program it really starts. An
    // empty target means that no program can be named with certainty, which must be preferred to a
    // wrong guess, since the target decides whether an entry is shown as broken.
    void seesThroughWrappers_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("target"); // "flatpak:<id>" for an application; empty: cannot be told
        QTest::newRow("plain") << QStringList { "/usr/bin/foo", "--x" } << "/usr/bin/foo";
        QTest::newRow("bare") << QStringList { "foo" } << "foo";
        // The arguments are already split, so "BAR=a b" is a single assignment despite its blank.
        QTest::newRow("env assignments") << QStringList { "env", "FOO=1", "BAR=a b", "prog", "-a" } << "prog";
        // -u takes the next argument as its value, so HOME must not be mistaken for the program.
        // --chdir=/tmp carries its value with it.
        QTest::newRow("env options") << QStringList { "/usr/bin/env", "-i", "-u", "HOME", "--chdir=/tmp", "PATH=/bin",
            "/opt/p" } << "/opt/p";
        QTest::newRow("env chdir") << QStringList { "env", "-C", "/tmp", "p" } << "p";
        QTest::newRow("env alone") << QStringList { "env", "FOO=1" } << "";
        // With no -c and no script the shell itself is what runs, so it is the target.
        QTest::newRow("shell reading its input") << QStringList { "env", "LANG=C", "/bin/bash", "-l" } << "/bin/bash";
        QTest::newRow("env split string") << QStringList { "env", "-S", "a b" } << "";
        QTest::newRow("sh exec") << QStringList { "sh", "-c", "exec /opt/app --tray" } << "/opt/app";
        // The c may be bundled with other letters, as in -lc. Of the command, the pause, the
        // assignment, exec and the redirections are all set aside, which leaves "app".
        QTest::newRow("bash pause and redirections")
            << QStringList { "bash", "-lc", "sleep 5 && LANG=C exec app >/dev/null 2>&1" } << "app";
        // The last real program counts. "wait" is a builtin, so the answer is /opt/b and not
        // /opt/a.
        QTest::newRow("or-else and background")
            << QStringList { "sh", "-c", "/opt/a --check || /opt/b & wait" } << "/opt/b";
        // The & in 2>&1 belongs to the redirection and must not split the command. Of a pipeline
        // the first program is taken, as the logger only receives its output.
        QTest::newRow("pipeline counts by its first")
            << QStringList { "sh", "-c", "/opt/tool 'a b' 2>&1 | logger -t x" } << "/opt/tool";
        QTest::newRow("ends with a builtin") << QStringList { "sh", "-c", "/opt/a; exit 0" } << "/opt/a";
        QTest::newRow("only builtins and pauses") << QStringList { "sh", "-c", "sleep 10; true" } << "";
        // "./run" depends on the folder set by cd, so it cannot be resolved from here.
        QTest::newRow("relative after cd") << QStringList { "sh", "-c", "cd /opt/x; ./run" } << "";
        QTest::newRow("control structure") << QStringList { "sh", "-c", "if [ -x /opt/a ]; then /opt/a; fi" } << "";
        QTest::newRow("expansion in the program") << QStringList { "sh", "-c", "$HOME/bin/tool" } << "";
        // A leading tilde can be expanded reliably, unlike the variable in the row above. HOME in
        // the target is a marker that the test function replaces with the real home.
        QTest::newRow("tilde") << QStringList { "sh", "-c", "~/bin/tool --x" } << "HOME/bin/tool";
        QTest::newRow("open quote") << QStringList { "sh", "-c", "echo \"unterminated" } << "";
        QTest::newRow("here-document") << QStringList { "sh", "-c", "cat <<EOF\nx\nEOF" } << "";
        QTest::newRow("script file") << QStringList { "sh", "/home/u/start.sh" } << "/home/u/start.sh";
        // The inner command is unwrapped by the same rules, so wrappers may be nested.
        QTest::newRow("nested shell") << QStringList { "sh", "-c", "sh -c 'exec /opt/deep'" } << "/opt/deep";
        QTest::newRow("env then shell") << QStringList { "env", "FOO=1", "sh", "-c", "exec prog" } << "prog";
        // The first argument after the options is the application. What follows it, such as the @@
        // markers around forwarded files, is ignored.
        QTest::newRow("flatpak export") << QStringList { "/usr/bin/flatpak", "run", "--branch=stable", "--arch=x86_64",
            "--command=app", "--file-forwarding", "org.foo.App", "@@u", "@@" }
                                        << "flatpak:org.foo.App";
        // Options may stand before the verb, --command takes "tool" as its value, and the branch
        // after "//" is cut off the id.
        QTest::newRow("flatpak options with values") << QStringList { "flatpak", "--user", "run", "--command", "tool",
            "org.foo.App//beta" } << "flatpak:org.foo.App";
        QTest::newRow("env then flatpak")
            << QStringList { "env", "A=1", "flatpak", "run", "org.a.B" } << "flatpak:org.a.B";
        QTest::newRow("flatpak other verb") << QStringList { "flatpak", "update" } << "";
        QTest::newRow("flatpak no id") << QStringList { "flatpak", "run", "not-an-id" } << "";
    }
    void seesThroughWrappers()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, target);
        const auto got = LoginItems::launchTarget(args);
        // The prefix keeps an application id apart from a program of the same spelling. A missing
        // target gives a null string, which Qt compares equal to the empty one in the table.
        const QString text = !got ? QString() : got->flatpak ? QStringLiteral("flatpak:") + got->program : got->program;
        QCOMPARE(text, QString(target).replace(QStringLiteral("HOME"), QDir::homePath()));
    }

    // An entry started through a wrapper is broken when the program it runs is gone, a Flatpak one when the
    // application is not installed in any installation.
    void judgesWrappedEntriesByTheirProgram()
    {
        TestTree tree;
        platform::Profile::setCurrent(platform::Profile::linux());
        const Path own = tree.path(".config/autostart");
        // The one application that counts as installed, in the user's own Flatpak installation
        // inside the test home.
        tree.folder(".local/share/flatpak/app/org.here.App/current");
        tree.file(own / "env-gone.desktop", entry("Env Gone", "env FOO=1 /opt/gone/prog --x"));
        tree.file(own / "env-here.desktop", entry("Env Here", "env LANG=C sh"));
        tree.file(own / "sh-gone.desktop", entry("Shell Gone", "sh -c \"sleep 3; exec /opt/gone/x --y\""));
        // The program named inside the if is missing, but the command cannot be taken apart. The
        // entry must not be called broken on a guess.
        tree.file(own / "sh-unread.desktop", entry("Shell Unread", "sh -c 'if true; then /opt/gone/x; fi'"));
        tree.file(own / "fp-gone.desktop", entry("Flatpak Gone", "flatpak run --branch=stable org.gone.App"));
        tree.file(own / "fp-here.desktop", entry("Flatpak Here", "/usr/bin/flatpak run org.here.App @@u %U @@"));
        QHash<QString, LoginItem> byName;
        for (const LoginItem& i : LoginItems::readAutostartLoginApps().items)
            byName.insert(i.name, i);
        // Checked before the lookups: operator[] on a QHash adds a default item for an unknown
        // key, which would look like an entry that is not broken.
        QCOMPARE(byName.size(), 6);
        const auto reason = [&](const char* name) { return byName[name].brokenReason; };
        QVERIFY(reason("Env Gone") == LoginItem::BrokenReason::missingApp);
        QCOMPARE(byName["Env Gone"].path, QStringLiteral("/opt/gone/prog"));
        QVERIFY(!reason("Env Here"));
        QCOMPARE(byName["Env Here"].path, std::optional<QString>(QStandardPaths::findExecutable("sh")));
        QVERIFY(reason("Shell Gone") == LoginItem::BrokenReason::missingApp);
        QCOMPARE(byName["Shell Gone"].program, QStringLiteral("/opt/gone/x"));
        QVERIFY(!reason("Shell Unread")); // judged by the shell, which is there
        QCOMPARE(byName["Shell Unread"].path, std::optional<QString>(QStandardPaths::findExecutable("sh")));
        QVERIFY(reason("Flatpak Gone") == LoginItem::BrokenReason::missingApp);
        // For a missing application the path is the place where the user's installation would hold
        // it.
        QCOMPARE(byName["Flatpak Gone"].path,
            QString::fromStdString(tree.path(".local/share/flatpak/app/org.gone.App").native()));
        QVERIFY(!reason("Flatpak Here"));
        QCOMPARE(byName["Flatpak Here"].path,
            QString::fromStdString(tree.path(".local/share/flatpak/app/org.here.App").native()));
        platform::Profile::resetCurrent();
    }

    void readsTheSystemEventsListing()
    {
        const QString script = LoginItems::listScript();
        // Pins the script's length and its number of line breaks, so an accidental edit shows up
        // here.
        QCOMPARE(script.size(), 500);
        QCOMPARE(script.count(u'\n'), 16);
        QVERIFY(!script.endsWith(u'\n'));

        TestTree tree;
        tree.folder("Apps/Here.app");
        const QString here = QString::fromStdString(tree.path("Apps/Here.app").native());
        // Fields are split by tabs: name, path, hidden flag. The blank line and the line without a
        // name are dropped, a fourth field is ignored, and the last line needs no line break.
        const QList<LoginItem> items = LoginItems::parseLoginAppListing("\n"
                                                                        "Only Name\n"
                                                                        "\t/Apps/NoName.app\t0\n"
                                                                        "Hidden\t\t1\n"
                                                                        "Blanks\t"
            + here
            + "\t 1 \t extra\n"
              "Other\t~/Apps/Here.app\tyes\n"
              "Gone\t/nowhere/Gone.app\t0\n"
              "Rel\tApps/Gone.app\t0");
        QCOMPARE(names(items), (QStringList { "Only Name", "Hidden", "Blanks", "Other", "Gone", "Rel" }));
        QVERIFY(!items[0].path && !items[0].program && !items[0].hidden && !items[0].brokenReason);
        QCOMPARE(items[0].id, QStringLiteral("app:Only Name"));
        QVERIFY(!items[1].path && items[1].hidden);
        // The flag is trimmed before it is compared, so " 1 " means hidden, while "yes" in the
        // next item does not.
        QVERIFY(items[2].hidden && !items[2].brokenReason);
        QCOMPARE(items[2].program, std::optional<QString>(here));
        QVERIFY(!items[3].hidden && !items[3].brokenReason); // "~" expanded for the test only
        QCOMPARE(items[3].path, QStringLiteral("~/Apps/Here.app"));
        QVERIFY(items[4].brokenReason == LoginItem::BrokenReason::missingApp);
        // A relative path cannot be checked against the disk, so it is not reported as missing.
        QVERIFY(!items[5].brokenReason);
        for (const LoginItem& i : items)
            QVERIFY(i.enabled && i.runAtLoad && !i.keepAlive && !i.label && i.kind == LoginItem::Kind::loginApp);
    }

    // Where the profile has no autostart folders the listing is the System Events script through the tool map.
    void listingRunsTheScriptAndKeepsTheFlag()
    {
        TestTree tree;
        platform::Profile p = platform::Profile::macos();
        platform::Profile::setCurrent(p);
        // Stands in for osascript. It insists on -e, saves the script it was given beside itself,
        // and prints one entry, or an error with code -1743 once a file called "deny" lies next to
        // it.
        const Path tool = tree.file(Path("tools/osascript"),
            "#!/bin/sh\n[ \"$1\" = -e ] || exit 2\nprintf %s \"$2\" >\"$(dirname \"$0\")/script\"\n"
            "[ -f \"$(dirname \"$0\")/deny\" ] && { echo 'not allowed (-1743)'; exit 1; }\n"
            "printf 'Mail\\t\\t0\\n'\n");
        tree.setMode(tool, 0755);
        qputenv("QUILLOTAVER_TOOLS_DIR", QByteArray::fromStdString(tree.path("tools").native()));

        platform::DefaultsStore::standard().set("automationDenied", true);
        auto listing = QCoro::waitFor(LoginItems::readLoginApps());
        QVERIFY(!listing.message);
        QCOMPARE(names(listing.items), QStringList { "Mail" });
        // printf %s adds no line break, so the saved text must equal the script exactly.
        QCOMPARE(test::readText(tree.path("tools/script")), LoginItems::listScript());
        QCOMPARE(platform::DefaultsStore::standard().boolValue("automationDenied"), false);

        // From here on the tool refuses. The denial has to come back as the message with an empty
        // list, and the flag has to turn true again.
        tree.file(Path("tools/deny"), "");
        listing = QCoro::waitFor(LoginItems::readLoginApps());
        QCOMPARE(listing.message, LoginItems::loginAppsDeniedMessage());
        QVERIFY(listing.items.isEmpty());
        QCOMPARE(platform::DefaultsStore::standard().boolValue("automationDenied"), true);
        qunsetenv("QUILLOTAVER_TOOLS_DIR");
        platform::Profile::resetCurrent();
    }

    // When the user's folder exists but cannot be read, the listing fails as a whole. Returning
    // only the system's entries would pass off a partial list as complete, and those the user has
    // covered would reappear.
    void unreadableUserFolderFailsTheListing()
    {
        TestTree tree;
        const Path own = tree.folder(".config/autostart");
        tree.file(tree.root() / "etc-xdg/autostart/a.desktop", entry("A", "/bin/true"));
        // Every other folder on the way is opened up, so the 0700 mode of the user's own folder is
        // the only obstacle left for the child.
        for (const Path& p : { tree.root(), tree.home(), tree.path(".config"), tree.root() / "etc-xdg",
                 tree.root() / "etc-xdg/autostart" })
            tree.setMode(p, 0755);
        tree.setMode(own, 0700);

        // The superuser can read any folder, so the check runs in a child with another user id.
        // The group is given up first, while the right to do so still exists.
        const pid_t child = fork();
        if (child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(9);
            const auto listing = LoginItems::readAutostartLoginApps();
            // The system entry A was readable, yet it must not be in the list. The exit code
            // carries the verdict, because a QtTest failure in the child would not reach the
            // parent.
            _exit(listing.message == LoginItems::loginAppsDeniedMessage() && listing.items.isEmpty() ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);

        // A missing user folder is no failure: the system entries are listed.
        std::filesystem::remove(own);
        // The folder was empty and has just been removed, so the same call now succeeds in the
        // parent and returns the system's entry.
        const auto listing = LoginItems::readAutostartLoginApps();
        QVERIFY(!listing.message);
        QCOMPARE(names(listing.items), QStringList { "A" });
    }
};

QV_TEST_MAIN_CORE(TestLoginApps)
#include "test_login_apps.moc"
