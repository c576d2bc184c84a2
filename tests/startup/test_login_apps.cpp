#include "platform/DefaultsStore.h"
#include "startup/LoginApps.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QtTest>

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
        const auto listing = LoginItems::readLoginApps();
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
            const auto listing = LoginItems::readLoginApps();
            _exit(listing.message == LoginItems::loginAppsDeniedMessage() && listing.items.isEmpty() ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);

        // A missing user folder is no failure: the system entries are listed.
        std::filesystem::remove(own);
        const auto listing = LoginItems::readLoginApps();
        QVERIFY(!listing.message);
        QCOMPARE(names(listing.items), QStringList { "A" });
    }
};

QV_TEST_MAIN_CORE(TestLoginApps)
#include "test_login_apps.moc"
