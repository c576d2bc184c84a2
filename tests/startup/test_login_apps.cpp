#include "platform/DefaultsStore.h"
#include "platform/Profile.h"
#include "startup/LoginApps.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QtTest>

#include <qcoro/qcorotask.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using qv::test::TestTree;

namespace {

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

class TestLoginApps : public QObject {
    Q_OBJECT
private slots:
    void listsEntriesWithShadowingAndSwitches()
    {
        TestTree tree;
        const Path sys = tree.root() / "etc-xdg/autostart";
        tree.file(Path(".config/autostart/b-user.desktop"), entry("User B", "sh -c true"));
        tree.file(Path(".config/autostart/shared.desktop"), entry("Mine", "/bin/true", "Hidden=true\n"));
        tree.file(sys / "shared.desktop", entry("System Shared", "/bin/true"));
        tree.file(sys / "a-sys.desktop", entry("Sys A", "/bin/true", "Name[zh_CN]=系统甲\n"));
        tree.file(sys / "off.desktop", entry("Off", "/bin/true", "X-GNOME-Autostart-enabled=false\n"));
        tree.file(sys / "gone.desktop", entry("Gone", "/opt/nowhere/run --x"));
        tree.file(sys / "bare.desktop", entry("Bare", "no-such-program-here"));
        tree.file(sys / "broken.desktop", QByteArray("not an entry\n"));
        tree.file(sys / "noexec.desktop", QByteArray("[Desktop Entry]\nName=NoExec\n"));
        tree.file(sys / "readme.txt", entry("Txt", "/bin/true"));

        platform::DefaultsStore::standard().set("automationDenied", true);
        QVERIFY(!LoginItems::readAutostartLoginApps().message);
        QCOMPARE(platform::DefaultsStore::standard().boolValue("automationDenied"), true);
        const auto listing = QCoro::waitFor(LoginItems::readLoginApps());
        QVERIFY(!listing.message);
        QCOMPARE(platform::DefaultsStore::standard().boolValue("automationDenied"), false);
        QCOMPARE(names(listing.items), (QStringList { "User B", "系统甲", "Bare", "Gone" }));

        const LoginItem& user = listing.items[0];
        QCOMPARE(user.id, QStringLiteral("app:User B"));
        QCOMPARE(user.desktopId, QStringLiteral("b-user.desktop"));
        QVERIFY(user.path && user.path->endsWith("/sh") && user.path->startsWith('/'));
        QCOMPARE(user.program, user.path);
        QVERIFY(!user.brokenReason && user.enabled && user.runAtLoad && !user.keepAlive && !user.hidden);
        QCOMPARE(user.scope, LoginItem::scopeUser);
        QVERIFY(user.kind == LoginItem::Kind::loginApp);
        QVERIFY(!listing.items[1].brokenReason);

        const LoginItem& bare = listing.items[2];
        QCOMPARE(bare.path, QStringLiteral("no-such-program-here"));
        QVERIFY(bare.brokenReason == LoginItem::BrokenReason::missingApp);
        QVERIFY(listing.items[3].brokenReason == LoginItem::BrokenReason::missingApp);
        QCOMPARE(listing.items[3].path, QStringLiteral("/opt/nowhere/run"));
    }

    void readsTheSystemEventsListing()
    {
        const QString script = LoginItems::listScript();
        QCOMPARE(script.size(), 500);
        QCOMPARE(script.count(u'\n'), 16);
        QVERIFY(!script.endsWith(u'\n'));

        TestTree tree;
        tree.folder("Apps/Here.app");
        const QString here = QString::fromStdString(tree.path("Apps/Here.app").native());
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
        QVERIFY(items[2].hidden && !items[2].brokenReason);
        QCOMPARE(items[2].program, std::optional<QString>(here));
        QVERIFY(!items[3].hidden && !items[3].brokenReason); // "~" expanded for the test only
        QCOMPARE(items[3].path, QStringLiteral("~/Apps/Here.app"));
        QVERIFY(items[4].brokenReason == LoginItem::BrokenReason::missingApp);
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
        QCOMPARE(test::readText(tree.path("tools/script")), LoginItems::listScript());
        QCOMPARE(platform::DefaultsStore::standard().boolValue("automationDenied"), false);

        tree.file(Path("tools/deny"), "");
        listing = QCoro::waitFor(LoginItems::readLoginApps());
        QCOMPARE(listing.message, LoginItems::loginAppsDeniedMessage());
        QVERIFY(listing.items.isEmpty());
        QCOMPARE(platform::DefaultsStore::standard().boolValue("automationDenied"), true);
        qunsetenv("QUILLOTAVER_TOOLS_DIR");
        platform::Profile::resetCurrent();
    }

    void unreadableUserFolderFailsTheListing()
    {
        TestTree tree;
        const Path own = tree.folder(".config/autostart");
        tree.file(tree.root() / "etc-xdg/autostart/a.desktop", entry("A", "/bin/true"));
        for (const Path& p : { tree.root(), tree.home(), tree.path(".config"), tree.root() / "etc-xdg",
                 tree.root() / "etc-xdg/autostart" })
            tree.setMode(p, 0755);
        tree.setMode(own, 0700);

        const pid_t child = fork();
        if (child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(9);
            const auto listing = LoginItems::readAutostartLoginApps();
            _exit(listing.message == LoginItems::loginAppsDeniedMessage() && listing.items.isEmpty() ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);

        // A missing user folder is no failure: the system entries are listed.
        std::filesystem::remove(own);
        const auto listing = LoginItems::readAutostartLoginApps();
        QVERIFY(!listing.message);
        QCOMPARE(names(listing.items), QStringList { "A" });
    }
};

QV_TEST_MAIN_CORE(TestLoginApps)
#include "test_login_apps.moc"
