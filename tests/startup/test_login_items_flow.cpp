// The screen over the real service on a fixture tree: a user unit removed to the Trash and put back through
// the activity history; a machine-wide unit removed after a backup and restored from the backup section.
#include "StartupFixture.h"

#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "kit/ConfirmRequest.h"
#include "kit/Fonts.h"
#include "platform/DefaultsStore.h"
#include "startup/LoginBackups.h"
#include "startup/ui/LoginItemsView.h"
#include "support/FakeScreenHost.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QLabel>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include <filesystem>

using namespace qv;
using namespace qv::test;
using RowKind = LoginRows::Kind;
using Part = LoginListView::Part;

namespace {

const QByteArray unit
    = "[Unit]\nDescription=Sync\n[Service]\nExecStart=/bin/sh -c true\n[Install]\nWantedBy=default.target\n";

// Finds a row by id rather than by name, since two entries may share a name. The tests also use -1
// as the sign that an item has left the list.
int rowOf(LoginRows& rows, const QString& id)
{
    for (int i = 0; i < rows.rowCount(); ++i) {
        if (rows.row(i).kind == RowKind::item && rows.row(i).item.id == id)
            return i;
    }
    return -1;
}

} // namespace

// Each test declares its fixture first. Locals are destroyed in reverse order, so the view and the
// stores go before the tree they work in.
class TestLoginItemsFlow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kit::installFonts(); }

    void removeAndPutBack()
    {
        StartupFixture fx;
        const Path userUnit = fx.tree->file(fx.userUnits / "sync.service", unit);
        const Path daemon = fx.tree->file(fx.machineDaemons / "old.service", unit);
        HistoryStore history(fx.tree->path("history.json"));
        platform::DefaultsStore store { QStringLiteral("com.quillotaver.test") };
        Preferences prefs { store };
        // With confirmation off, a click on the trash part acts at once and no dialog has to be
        // answered.
        prefs.setConfirmBeforeClean(false);
        FakeScreenHost host;
        // The services are the real ones; only the history is replaced, so that records land in
        // the fixture tree.
        LoginItemsModel::Services services = LoginItemsModel::Services::system();
        services.history = &history;
        LoginItemsView view(host, prefs, new LoginItemsModel(services));
        view.resize(980, 800);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The first load runs outside tools, so it gets far more time than the default wait.
        QTRY_VERIFY_WITH_TIMEOUT(!view.model()->loading(), 20'000);
        LoginRows& rows = *view.list()->rows();
        LoginListView* list = view.list();

        // The user's unit goes to the Trash, and the record's restore map brings it back.
        const QString userId = StartupFixture::text(userUnit);
        int row = rowOf(rows, userId);
        QVERIFY(row >= 0);
        // The click goes to the viewport, because that is the widget of a scroll area that
        // receives mouse events for its content.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->partCenter(row, Part::trash));
        QTRY_VERIFY_WITH_TIMEOUT(!std::filesystem::exists(userUnit), 20'000);
        // The file disappears before the model has necessarily finished, so the rows and the
        // history are read only once it is idle.
        QTRY_VERIFY(!view.model()->loading() && view.model()->busy().isEmpty());
        QCOMPARE(rowOf(rows, userId), -1);
        QCOMPARE(history.records().size(), 1);
        // A copy, since the restore below may change the history's own list.
        const ActivityRecord record = history.records()[0];
        QVERIFY(record.restoreMap);
        // The map leads from the original path to the place where the file lies now.
        QCOMPARE(record.restoreMap->firstKey(), userUnit);
        QVERIFY(std::filesystem::exists(record.restoreMap->first()));
        const HistoryStore::RestoreResult back = history.restore(record);
        QCOMPARE(back.restored, 1);
        QCOMPARE(readText(userUnit).toUtf8(), unit);

        // The machine-wide unit: one authorisation, a backup, and the backup section puts it back.
        const QString daemonId = StartupFixture::text(daemon);
        // The row is searched again, as the removal above may have moved every row below it.
        row = rowOf(rows, daemonId);
        QVERIFY(row >= 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->partCenter(row, Part::trash));
        // Compared without waiting: the notice has to be up as soon as the click returns, while
        // the removal itself is still pending.
        QCOMPARE(view.model()->notice(),
            QStringLiteral(
                "Quillotaver 需要管理员权限来移除后台服务配置，将永久删除该单元文件（会在应用内保留备份）。"));
        QTRY_VERIFY_WITH_TIMEOUT(!std::filesystem::exists(daemon), 20'000);
        // A backup row appears only after the removal, so its presence shows that the list was
        // rebuilt with the backup in it.
        QTRY_VERIFY(rows.find(RowKind::backupRow) >= 0);
        QCOMPARE(fx.adminLines().size(), 1);
        QCOMPARE(view.model()->backups().size(), 1);
        const int backupRow = rows.find(RowKind::backupRow);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->partCenter(backupRow, Part::restore));
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(daemon), 20'000);
        QTRY_COMPARE(view.model()->notice(), QStringLiteral("已恢复 old.service"));
        // A restored backup leaves its section, and the unit returns as an ordinary row once the
        // list has been read again.
        QTRY_COMPARE(rows.find(RowKind::backupRow), -1);
        QCOMPARE(readText(daemon).toUtf8(), unit);
        QTRY_VERIFY(rowOf(rows, daemonId) >= 0);
    }

    // A fixture home on GNOME over the real read side: a KDE-only entry that does not start, two system entries
    // of one name, wrapped entries whose programs are gone, units named by their descriptions, and the
    // read-only list from the shim over a fixture host with units that share programs. The PNG is for a person.
    void fixtureHomeScreen()
    {
        StartupFixture fx;
        // Has to be set before the view loads, because it decides whether an entry limited to one
        // desktop counts as enabled.
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
        const QByteArray app = "[Desktop Entry]\nType=Application\nName=NAME\nExec=EXEC\n";
        // The template is copied first, as replace edits in place. The match is case-sensitive, so
        // NAME is filled in while the key Name stays. Extra text goes after the final newline and
        // so forms further keys of the same group.
        const auto entry = [&](const Path& file, const char* name, const char* exec, const QByteArray& extra = {}) {
            fx.tree->file(file, QByteArray(app).replace("NAME", name).replace("EXEC", exec) + extra);
        };
        entry(fx.systemAutostart / "user-dirs-update-gtk.desktop", "User folders update", "sh -c true");
        entry(fx.systemAutostart / "xdg-user-dirs.desktop", "User folders update", "/bin/true");
        entry(fx.systemAutostart / "kde-wallet.desktop", "KDE Wallet", "/bin/true", "OnlyShowIn=KDE;\n");
        // Here env itself exists; the entry is broken because the program after the variable
        // assignment does not. In the next one the app id follows the options of flatpak run.
        entry(fx.autostart / "backup-tray.desktop", "Backup Tray", "env GDK_BACKEND=x11 /opt/qv-gone/backup-tray");
        entry(fx.autostart / "chat.desktop", "Chat", "flatpak run --branch=stable org.qvgone.Chat");
        const QByteArray service
            = "[Unit]\nDescription=DESC\n[Service]\nExecStart=EXEC\n[Install]\nWantedBy=default.target\n";
        const auto unitFile = [&](const Path& file, const char* desc, const char* exec) {
            fx.tree->file(file, QByteArray(service).replace("DESC", desc).replace("EXEC", exec));
        };
        // Both units run the program true and differ only in arguments and description. They must
        // stay two rows.
        unitFile(fx.userUnits / "photos-sync.service", "Photo sync", "true --photos");
        unitFile(fx.userUnits / "notes-sync.service", "Notes sync", "true --notes");
        // The text carries a line break, so the unit gets two ExecStart lines. The leading plus is
        // a systemd prefix and no part of the program's path.
        unitFile(fx.machineDaemons / "regen.service", "Daily regeneration",
            "+/usr/bin/install -d /x\nExecStart=/bin/sh -c true");

        // A second root inside the tree, read only through the sfltool script below. Its units
        // feed the background list and not the main one.
        const Path host = fx.tree->folder("host");
        unitFile(host / "usr/lib/systemd/system/getty@.service", "Getty on %I", "-/bin/sh -c getty");
        unitFile(host / "usr/lib/systemd/system/console-getty.service", "Console Getty", "-/bin/sh -c console");
        unitFile(host / "usr/lib/systemd/system/man-db.service", "Daily man-db regeneration",
            "+/usr/bin/install -d /var/cache/man\nExecStart=/opt/qv-gone/mandb --quiet");
        // man-db.service is left out of this answer and is expected as off below, just like the
        // unit that is listed as disabled.
        fx.answer("list-unit-files", "getty@.service enabled enabled\nconsole-getty.service disabled disabled\n");
        // The script sets the host root for this one tool alone and then hands over to the program
        // named by QV_SYS_TOOL. With exec, output and exit status pass straight through.
        const Path sfltool = fx.tree->file(Path("tools/sfltool"),
            "#!/bin/sh\nexport QUILLOTAVER_HOST_ROOT='" + QByteArray::fromStdString(host.native())
                + "'\nexec \"$QV_SYS_TOOL\" sfltool \"$@\"\n");
        fx.tree->setMode(sfltool, 0755);

        platform::DefaultsStore store { QStringLiteral("com.quillotaver.test") };
        Preferences prefs { store };
        FakeScreenHost screenHost;
        LoginItemsView view(screenHost, prefs);
        view.resize(980, 1240);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY_WITH_TIMEOUT(!view.model()->loading(), 20'000);
        // Background tasks are loaded by a separate request, so the end of the first load does not
        // cover them.
        QCoro::waitFor(view.model()->loadBackgroundTasks());

        QStringList rows;
        // State and breakage are independent: KDE Wallet is off yet intact, while Backup Tray is
        // on and broken.
        for (const LoginItem& i : view.model()->items())
            rows << i.name + u'|' + (i.enabled ? "on" : "off") + u'|' + (i.brokenReason ? "broken" : "ok");
        // Sorting makes the comparison independent of the order of the model. Both "User folders
        // update" entries must still be there.
        rows.sort();
        QCOMPARE(rows,
            (QStringList { "Backup Tray|on|broken", "Chat|on|broken", "Daily regeneration|on|ok", "KDE Wallet|off|ok",
                "Notes sync|on|ok", "Photo sync|on|ok", "User folders update|on|ok", "User folders update|on|ok" }));
        QStringList units;
        // This list is not sorted, so its order is checked as well.
        for (const BackgroundTaskItem& t : view.model()->btmItems())
            units << t.identifier.value_or("-") + u'|' + (t.enabled ? "on" : "off");
        QCOMPARE(units, (QStringList { "man-db.service|off", "getty@.service|on", "console-getty.service|off" }));
        // Each entry of the message starts on a new line with a dot, which makes two for Backup
        // Tray and Chat.
        QCOMPARE(
            LoginItemsView::removeAllBrokenMessage(view.model()->removableBroken()).count(QStringLiteral("\n· ")), 2);

        // Lets pending layout and paint events run, so that the picture shows the finished screen.
        QCoreApplication::processEvents();
        view.grab().save(artifactsDir() + QStringLiteral("/loginitems-fixture.png"));

        // The click opens the confirmation synchronously, so the alert can be read right away. It
        // shows paths under the home folder with a tilde.
        view.removeAllBrokenButton()->click();
        QVERIFY(view.confirmation()->alert());
        const QString message = view.confirmation()->alert()->messageLabel()->text();
        QVERIFY(message.contains(QStringLiteral("· Backup Tray（~/.config/autostart/backup-tray.desktop）")));
        QVERIFY(message.contains(QStringLiteral("· Chat（~/.config/autostart/chat.desktop）")));
        QCoreApplication::processEvents();
        view.confirmation()->alert()->grab().save(artifactsDir() + QStringLiteral("/loginitems-fixture-confirm.png"));
        // Cancelling ends the test without removing the two broken entries.
        view.confirmation()->alert()->cancelButton()->click();
        qunsetenv("XDG_CURRENT_DESKTOP");
    }
};

QV_TEST_MAIN_WIDGETS(TestLoginItemsFlow)
#include "test_login_items_flow.moc"
