// The startup items' machine-wide removal and restore through the real privileged remover and unit installer.
// The machine-wide folder here is the one service folder the root side knows below a test's home, marked as
// the machine's in the program's profile. The scripted elevator runs a hook first, as the dialog would stand
// open, and the hook changes what the user can change: nothing outside changes and the report is true.
#include "core/Shell.h"
#include "platform/Profile.h"
#include "startup/LoginActions.h"
#include "startup/LoginBackups.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QtTest>

#include <qcoro/qcorotask.h>

#include <filesystem>

#include <sys/stat.h>

using namespace qv;
using namespace qv::LoginItems;
using qv::test::TestTree;

namespace {

namespace fs = std::filesystem;

const QByteArray unitText = "[Unit]\nDescription=Sync\n[Service]\nExecStart=/bin/true\n";

QByteArray quoted(const Path& p)
{
    return "'" + QByteArray::fromStdString(p.native()) + "'";
}

struct RootHost {
    TestTree tree;
    Path units = tree.folder(".config/systemd/user");

    RootHost()
    {
        platform::Profile p = platform::Profile::linux();
        p.launchJobFolders = { { QString::fromStdString(units.native()), true, LoginItem::scopeMachine } };
        platform::Profile::setCurrent(p);
        tree.folder("tools");
        tree.folder("answers");
        const Path ctl = tree.path("tools/systemctl");
        fs::copy_file((test::fixturesDir() + "/sched/systemctl").toStdString(), ctl);
        tree.setMode(ctl, 0755);
        for (const char* tool : { "remove", "install-unit" })
            tree.setMode(
                tree.file(Path("tools") / tool, "#!/bin/sh\nexec \"$QV_SYS_TOOL\" " + QByteArray(tool) + " \"$@\"\n"),
                0755);
        const Path elevator = tree.file(Path("tools/elevator"),
            "#!/bin/sh\n"
            "printf '%s\\n' \"$*\" >>\"$FAKE_SYSTEMCTL_DIR/elevated\"\n"
            "[ -f \"$FAKE_SYSTEMCTL_DIR/hook\" ] && /bin/sh \"$FAKE_SYSTEMCTL_DIR/hook\"\n"
            "exec \"$@\"\n");
        tree.setMode(elevator, 0755);
        qputenv("QUILLOTAVER_TOOLS_DIR", QByteArray::fromStdString(tree.path("tools").native()));
        qputenv("FAKE_SYSTEMCTL_DIR", QByteArray::fromStdString(tree.path("answers").native()));
        qputenv("QUILLOTAVER_ELEVATOR", QByteArray::fromStdString(elevator.native()));
    }
    ~RootHost()
    {
        for (const char* name : { "QUILLOTAVER_TOOLS_DIR", "FAKE_SYSTEMCTL_DIR", "QUILLOTAVER_ELEVATOR" })
            qunsetenv(name);
        platform::Profile::resetCurrent();
    }

    // What the dialog's hook does while it stands open.
    void hook(const QByteArray& script) { tree.file(Path("answers/hook"), script); }
    int elevations() const
    {
        return test::readText(tree.path("answers/elevated")).split(u'\n', Qt::SkipEmptyParts).size();
    }

    LoginItem daemon(const char* name)
    {
        const Path file = tree.file(units / name, unitText);
        LoginItem i;
        i.id = QString::fromStdString(file.native());
        i.name = QString::fromUtf8(name).section(u'.', 0, 0);
        i.label = QString::fromUtf8(name);
        i.path = i.id;
        i.plistURL = file;
        i.kind = LoginItem::Kind::launchDaemon;
        i.scope = LoginItem::scopeMachine;
        return i;
    }
};

} // namespace

class TestLoginRoot : public QObject {
    Q_OBJECT

private slots:
    // The copy is read and checked before the dialog; what the hook does to the copy, the unit folder or the
    // unit's name afterwards never reaches a file outside, and the result says what happened.
    void restoreHandsOverTheCheckedBytes_data()
    {
        QTest::addColumn<QString>("swap");
        QTest::addColumn<bool>("restored");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing changes") << "" << true << QString();
        QTest::newRow("the copy becomes a link to a secret") << "copy" << true << QString();
        QTest::newRow("the unit folder becomes a link")
            << "folder" << false << QStringLiteral("安全校验未通过：路径中有符号链接");
        QTest::newRow("a link takes the unit's name") << "name" << false << QString();
    }
    void restoreHandsOverTheCheckedBytes()
    {
        QFETCH(QString, swap);
        QFETCH(bool, restored);
        QFETCH(QString, message);
        RootHost host;
        const Path original = host.units / "sync.service";
        host.tree.file(original, unitText);
        const LoginItemBackup record = *backup(original, "sync.service");
        appendBackup(record);
        fs::remove(original);
        const Path secret = host.tree.file(Path("secret.service"), "[Service]\nExecStart=/bin/secret\n");
        host.tree.setMode(secret, 0600);
        const Path elsewhere = host.tree.folder("elsewhere");
        const Path copy = pathFromUtf8(record.backupPath);
        if (swap == "copy")
            host.hook("rm -f " + quoted(copy) + " && ln -s " + quoted(secret) + " " + quoted(copy) + "\n");
        else if (swap == "folder")
            host.hook("mv " + quoted(host.units) + " " + quoted(host.tree.path(".config/systemd/moved")) + " && ln -s "
                + quoted(elsewhere) + " " + quoted(host.units) + "\n");
        else if (swap == "name")
            host.hook("ln -s " + quoted(secret) + " " + quoted(original) + "\n");

        const RestoreResult result = QCoro::waitFor(restore(record));
        QCOMPARE(host.elevations(), 1);
        QCOMPARE(result.ok, restored);
        if (!message.isEmpty())
            QCOMPARE(result.message, std::optional(message));
        QCOMPARE(test::readText(secret), QStringLiteral("[Service]\nExecStart=/bin/secret\n"));
        struct stat st { };
        QVERIFY(::stat(secret.c_str(), &st) == 0 && (st.st_mode & 07777) == 0600);
        QVERIFY(fs::is_empty(elsewhere));
        if (restored) {
            QVERIFY(fs::is_regular_file(fs::symlink_status(original)));
            QCOMPARE(test::readText(original).toUtf8(), unitText);
            QVERIFY(::lstat(original.c_str(), &st) == 0 && (st.st_mode & 07777) == 0644);
            QVERIFY(loadBackups().isEmpty());
        } else {
            QCOMPARE(loadBackups().size(), 1); // kept for another try
        }
    }

    // A batch of machine-wide units in one authorisation: the root side removes every file, each leaves a copy
    // of its own bytes in the backup index, and the manager runs once per kind of step, not once per unit.
    void aBatchRemovesEveryUnitAndKeepsItsCopy()
    {
        RootHost host;
        QList<LoginItem> items;
        QHash<QString, QByteArray> bytes;
        for (int i = 0; i < 12; ++i) {
            LoginItem item = host.daemon(QByteArray("unit-" + QByteArray::number(i) + ".service").constData());
            item.kind = i % 3 == 0 ? LoginItem::Kind::launchAgent : LoginItem::Kind::launchDaemon;
            item.enabled = i % 2 == 0;
            bytes.insert(item.id, unitText + "# " + QByteArray::number(i) + "\n");
            host.tree.file(*item.plistURL, bytes.value(item.id));
            items << item;
        }
        const QHash<QString, ActionResult> results = QCoro::waitFor(removeSystemItems(items));
        QCOMPARE(host.elevations(), 1);
        for (const LoginItem& item : items) {
            QVERIFY2(results.value(item.id).ok, qPrintable(results.value(item.id).message));
            QVERIFY(!fs::exists(fs::symlink_status(*item.plistURL)));
        }
        const QList<LoginItemBackup> backups = loadBackups();
        QCOMPARE(backups.size(), items.size());
        for (const LoginItemBackup& b : backups)
            QCOMPARE(test::readText(pathFromUtf8(b.backupPath)).toUtf8(), bytes.value(b.originalPath));
        QCOMPARE(test::readText(host.tree.path("answers/calls")).split(u'\n', Qt::SkipEmptyParts),
            (QStringList { "disable --now -- unit-2.service unit-4.service unit-8.service unit-10.service",
                "--global disable -- unit-0.service unit-6.service", "daemon-reload",
                "--user stop -- unit-0.service unit-6.service", "--user daemon-reload" }));
    }

    // The folder of a machine-wide unit swapped for a link to another folder holding a unit of the same name:
    // the root side removes nothing, the item is reported not removed and its backup goes.
    void removalInASwappedFolderRemovesNothing()
    {
        RootHost host;
        const LoginItem item = host.daemon("sync.service");
        const Path elsewhere = host.tree.folder("elsewhere");
        const Path decoy = host.tree.file(elsewhere / "sync.service", "decoy");
        const Path moved = host.tree.path(".config/systemd/moved");
        host.hook("mv " + quoted(host.units) + " " + quoted(moved) + " && ln -s " + quoted(elsewhere) + " "
            + quoted(host.units) + "\n");
        const QHash<QString, ActionResult> results = QCoro::waitFor(removeSystemItems({ item }));
        QCOMPARE(host.elevations(), 1);
        QVERIFY(!results.value(item.id).ok);
        QCOMPARE(results.value(item.id).message, QStringLiteral("安全校验未通过：路径中有符号链接"));
        QCOMPARE(test::readText(decoy), QStringLiteral("decoy"));
        QCOMPARE(test::readText(moved / "sync.service").toUtf8(), unitText);
        QVERIFY(loadBackups().isEmpty());
    }
};

QV_TEST_MAIN_CORE(TestLoginRoot)
#include "test_login_root.moc"
