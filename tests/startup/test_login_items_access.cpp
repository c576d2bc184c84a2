/*
 * Drives the login-items screen by keyboard and reads it back through the accessibility interface.
 * A Screen object wires the real view and model to services that work on an in-memory inventory
 * and log each switch or removal as text. The tests wait until the model has stopped loading, send
 * keys, and then compare the log and the accessible state of rows and chips. Results that arrive
 * through coroutines are polled with the QTRY macros.
 */
#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "kit/CountChip.h"
#include "kit/Fonts.h"
#include "platform/DefaultsStore.h"
#include "platform/Profile.h"
#include "startup/ui/LoginItemsView.h"
#include "support/AccessibleWalk.h"
#include "support/FakeScreenHost.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QtTest>

using namespace qv;
using namespace qv::test;
using Kind = LoginItem::Kind;
using RowKind = LoginRows::Kind;
using ActionResult = LoginItems::ActionResult;

namespace {

// The id doubles as the unit's path, and the label is the lower-case name with .service, so a
// distinct name is enough to make a distinct item.
LoginItem agent(const QString& name, bool enabled)
{
    LoginItem i;
    i.id = QStringLiteral("/home/u/.config/systemd/user/") + name.toLower() + QStringLiteral(".service");
    i.name = name;
    i.kind = Kind::launchAgent;
    i.scope = LoginItem::scopeUser;
    i.label = name.toLower() + QStringLiteral(".service");
    i.path = i.id;
    i.program = QStringLiteral("/usr/bin/") + name.toLower();
    i.enabled = enabled;
    return i;
}

// The screen over two user services; switching and removing are recorded, never done.
struct Screen {
    // The view takes references to host and prefs, and the services capture this, so a Screen must
    // stay where it was built and outlive its view.
    TestTree tree;
    platform::DefaultsStore store { QStringLiteral("com.quillotaver.test") };
    Preferences prefs { store };
    HistoryStore history { tree.path("history.json") };
    FakeScreenHost host;
    LoginItems::Inventory inventory;
    QStringList calls;
    LoginItemsView* view = nullptr;

    Screen()
    {
        inventory.items = { agent(QStringLiteral("Sync"), true), agent(QStringLiteral("Backup"), false) };
        LoginItemsModel::Services s;
        s.loadAll = [this]() -> QCoro::Task<LoginItems::Inventory> {
            // The model gets a copy, so the list that the switch service edits stays under the
            // fixture's control.
            LoginItems::Inventory copy = inventory;
            co_return copy;
        };
        s.dumpBackgroundTasks = []() -> QCoro::Task<Shell::Result> { co_return Shell::Result { 0, {}, {} }; };
        s.loadBackups = [] { return QList<LoginItemBackup> {}; };
        // The item is taken by value, which keeps it alive in the coroutine frame. The flag is
        // written back to the inventory, so a later load reports the new state.
        s.setEnabled = [this](LoginItem i, bool on) -> QCoro::Task<ActionResult> {
            calls << QStringLiteral("set %1 %2").arg(i.name).arg(on);
            for (LoginItem& x : inventory.items)
                if (x.id == i.id)
                    x.enabled = on;
            co_return ActionResult { true, QStringLiteral("已更新服务状态"), {} };
        };
        // Unlike switching, a removal is only logged; the inventory keeps the item.
        s.remove = [this](LoginItem i) -> QCoro::Task<ActionResult> {
            calls << QStringLiteral("remove ") + i.name;
            co_return ActionResult { true, QStringLiteral("已移除"), {} };
        };
        s.removeLoginApp = [this](QString name, std::optional<Path>) -> QCoro::Task<ActionResult> {
            calls << QStringLiteral("removeApp ") + name;
            co_return ActionResult { true, QStringLiteral("已移除"), {} };
        };
        s.history = &history;
        view = new LoginItemsView(host, prefs, new LoginItemsModel(s));
        view->resize(980, 800);
        view->show();
        QApplication::setActiveWindow(view);
    }
    // The body of a destructor runs before the members are destroyed, so the view goes while the
    // store, host and history it uses still exist.
    ~Screen() { delete view; }
    LoginRows& rows() const { return *view->list()->rows(); }
    int rowOf(const QString& name) const
    {
        // The list also has rows that are no items, so the kind is checked before the name. The
        // result is -1 if no item has that name.
        for (int i = 0; i < rows().rowCount(); ++i)
            if (rows().row(i).kind == RowKind::item && rows().row(i).item.name == name)
                return i;
        return -1;
    }
};

} // namespace

class TestLoginItemsAccess : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kit::installFonts(); }
    // Pins the Linux profile, so the outcome does not depend on the machine that runs the test.
    void init() { platform::Profile::setCurrent(platform::Profile::linux()); }
    void cleanup() { platform::Profile::resetCurrent(); }

    // Tab reaches the list; Space on a service's row flips its switch; the row reads its state; the menu key
    // offers the removal.
    void spaceSwitchesAServiceOff()
    {
        Screen s;
        QVERIFY(QTest::qWaitForWindowActive(s.view));
        QTRY_VERIFY(!s.view->model()->loading());
        LoginListView* list = s.view->list();
        s.view->searchField()->setFocus(Qt::TabFocusReason);
        // Tab is pressed as often as needed, since the number of stops before the list is not the
        // point. The limit of 30 keeps a focus loop from hanging the test.
        for (int i = 0; i < 30 && QApplication::focusWidget() != list; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), list);

        const int sync = s.rowOf(QStringLiteral("Sync"));
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = 0; i < 20 && list->currentRow() != sync; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentRow(), sync);
        // The accessible child index is the same as the row number.
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(list)->child(sync);
        QVERIFY(row->text(QAccessible::Name).startsWith(QStringLiteral("Sync")));
        QVERIFY(row->state().checkable && row->state().checked);

        QTest::keyClick(list, Qt::Key_Space);
        // The flag is logged as a number, so switching off reads "set Sync 0".
        QTRY_COMPARE(s.calls, QStringList { QStringLiteral("set Sync 0") });
        // The row is looked up afresh on each try, because a reload may rebuild the rows.
        QTRY_VERIFY(
            !QAccessible::queryAccessibleInterface(list)->child(s.rowOf(QStringLiteral("Sync")))->state().checked);

        list->setCurrentRow(s.rowOf(QStringLiteral("Backup")));
        QTest::keyClick(list, Qt::Key_Menu);
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QCOMPARE(menu->actions().value(0)->text(), QStringLiteral("移除"));
        menu->close();
    }

    // The filter chips say which one is selected; every interactive element of the screen has a name.
    void chipsAndNames()
    {
        Screen s;
        QVERIFY(QTest::qWaitForWindowActive(s.view));
        QTRY_VERIFY(!s.view->model()->loading());
        // Counts the checked chips, as agreement with isSelected alone would also hold if none or
        // several were selected.
        int checked = 0;
        for (CountChip* chip : s.view->chips()) {
            QAccessibleInterface* c = QAccessible::queryAccessibleInterface(chip);
            QCOMPARE(c->role(), QAccessible::RadioButton);
            QVERIFY(c->state().checkable);
            checked += c->state().checked ? 1 : 0;
            QCOMPARE(c->state().checked, chip->isSelected());
        }
        QCOMPARE(checked, 1);
        const AccessibleWalk walk = AccessibleWalk::of(QAccessible::queryAccessibleInterface(s.view));
        QVERIFY2(walk.unnamed.isEmpty(), qPrintable(walk.unnamed.join(u' ')));
    }
};

QV_TEST_MAIN_WIDGETS(TestLoginItemsAccess)
#include "test_login_items_access.moc"
