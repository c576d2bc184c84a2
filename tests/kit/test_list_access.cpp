#include "kit/AccessibleFacts.h"
#include "kit/ButtonStyles.h"
#include "kit/FocusRing.h"
#include "kit/Fonts.h"
#include "kit/PaintedList.h"
#include "kit/PartButton.h"
#include "kit/WindowChrome.h"
#include "support/TestMain.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <QtTest>

using namespace qv;

namespace {

// The state changes readers were told of, as (interface name, changed states).
QList<std::pair<QString, QAccessible::State>> g_stateChanges;

void recordEvent(QAccessibleEvent* event)
{
    if (event->type() != QAccessible::StateChanged)
        return;
    QAccessibleInterface* iface = event->accessibleInterface();
    g_stateChanges.append({ iface ? iface->text(QAccessible::Name) : QString(),
        static_cast<QAccessibleStateChangeEvent*>(event)->changedStates() });
}

// Rows: a heading with no name (never current), three files that tick, the middle one the keeper, and a
// closing note that only reads.
class Rows : public QAbstractListModel {
public:
    QList<bool> ticked { false, false, false, false, false };
    int opened = -1;

    int rowCount(const QModelIndex& = {}) const override { return 5; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const int r = index.row();
        if (role == Qt::AccessibleTextRole)
            return QStringList { QString(), "a.iso，1 GB，~/下载", "b.iso，1 GB，~/下载，保留", "c.iso，2 GB，~/文档",
                "共 3 项" }[r];
        if (role == Qt::CheckStateRole && r >= 1 && r <= 3)
            return ticked[r] ? Qt::Checked : Qt::Unchecked;
        if (role == kit::RowKeptRole)
            return r == 2;
        if (role == kit::RowActionRole && r >= 1 && r <= 3)
            return QStringLiteral("在访达中显示");
        return {};
    }
    void reset()
    {
        beginResetModel();
        endResetModel();
    }
    void toggle(int r)
    {
        ticked[r] = !ticked[r];
        // As the screens do: every row repaints.
        emit dataChanged(index(0), index(4));
    }
};

class List : public kit::PaintedListView {
public:
    explicit List(Rows* rows)
        : kit::PaintedListView(Qt::ScrollBarAsNeeded)
        , m_rows(rows)
    {
        setModel(rows);
    }
    int menus = 0;

protected:
    void clickAt(int, const QPoint&) override { }
    bool clickableAt(int, const QPoint&) const override { return false; }
    QMenu* contextMenuAt(int row) override
    {
        if (row < 1 || row > 3)
            return nullptr;
        ++menus;
        auto* menu = new QMenu(this);
        menu->addAction(QStringLiteral("快速查看"));
        return menu;
    }
    bool performRow(int row, RowAction action) override
    {
        if (action == RowAction::toggle)
            m_rows->toggle(row);
        else
            m_rows->opened = row;
        return true;
    }

private:
    Rows* m_rows;
};

// A field to Tab from, the list, a button after it.
struct Stage {
    QWidget window;
    Rows rows;
    QLineEdit* field;
    List* list;

    Stage()
    {
        auto* column = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        column->addWidget(field);
        list = new List(&rows);
        list->setParent(&window);
        column->addWidget(list);
        window.resize(400, 300);
        window.show();
        QApplication::setActiveWindow(&window);
    }
};

QAccessibleInterface* iface(QObject* o)
{
    return QAccessible::queryAccessibleInterface(o);
}

} // namespace

class TestListAccess : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kit::installFonts();
        kit::setAccessibleObserver([](QAccessibleEvent& e) { recordEvent(&e); });
    }
    void init() { g_stateChanges.clear(); }

    // One Tab stop; the first row that takes focus is current; arrows, Home and End skip the heading; Space
    // ticks, not on the keeper; Return acts; the menu key opens the row's menu.
    void keysDriveTheCurrentRow()
    {
        Stage s;
        QVERIFY(QTest::qWaitForWindowActive(&s.window));
        s.field->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(s.field, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), s.list);
        QCOMPARE(s.list->currentRow(), 1);
        QVERIFY(s.list->showsRowRing(1));

        QTest::keyClick(s.list, Qt::Key_Space);
        QCOMPARE(s.rows.ticked, (QList<bool> { false, true, false, false, false }));
        QTest::keyClick(s.list, Qt::Key_Down);
        QTest::keyClick(s.list, Qt::Key_Space); // the keeper: nothing to tick
        QCOMPARE(s.rows.ticked, (QList<bool> { false, true, false, false, false }));
        QTest::keyClick(s.list, Qt::Key_End);
        QCOMPARE(s.list->currentRow(), 4);
        QTest::keyClick(s.list, Qt::Key_Return); // the note does nothing
        QCOMPARE(s.rows.opened, -1);
        QTest::keyClick(s.list, Qt::Key_Up);
        QTest::keyClick(s.list, Qt::Key_Return);
        QCOMPARE(s.rows.opened, 3);
        QTest::keyClick(s.list, Qt::Key_Home);
        QCOMPARE(s.list->currentRow(), 1);
        QTest::keyClick(s.list, Qt::Key_Up); // nowhere above: stays
        QCOMPARE(s.list->currentRow(), 1);

        QTest::keyClick(s.list, Qt::Key_Menu);
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        QApplication::activePopupWidget()->close();
        QTest::keyClick(s.list, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != s.list);
    }

    // The list is a List of list items named by the model, with check states (none on the keeper, which is
    // read-only), actions that tick, and rows of a hidden page reported as not showing.
    void rowsAreAccessibleChildren()
    {
        Stage s;
        QVERIFY(QTest::qWaitForWindowActive(&s.window));
        QAccessibleInterface* list = iface(s.list);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->childCount(), 5);
        QAccessibleInterface* a = list->child(1);
        QCOMPARE(a->role(), QAccessible::ListItem);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("a.iso，1 GB，~/下载"));
        QCOMPARE(list->indexOfChild(a), 1);
        QCOMPARE(a->parent(), list);
        QVERIFY(a->state().checkable && !a->state().checked && a->state().focusable);
        QVERIFY(!a->state().invisible);
        QVERIFY(list->child(1) == a); // one interface per row
        QAccessibleInterface* keeper = list->child(2);
        QVERIFY(!keeper->state().checkable && keeper->state().readOnly);
        QVERIFY(!list->child(0)->state().focusable);
        QVERIFY(!list->child(4)->state().checkable);

        QAccessibleActionInterface* actions = a->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
        QVERIFY(!keeper->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        QVERIFY(list->child(4)->actionInterface()->actionNames().isEmpty()
            || !list->child(4)->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

        actions->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(s.rows.ticked[1]);
        QVERIFY(a->state().checked);
        // Exactly one announcement, for the row that changed, though every row was repainted.
        QCOMPARE(g_stateChanges.size(), 1);
        QCOMPARE(g_stateChanges[0].first, a->text(QAccessible::Name));
        QVERIFY(g_stateChanges[0].second.checked);
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(s.rows.opened, 1);

        s.list->setFocus(Qt::OtherFocusReason);
        QCOMPARE(list->focusChild(), list->child(s.list->currentRow()));

        // The same list on a page that is not the shown one.
        QStackedWidget pages;
        auto* shown = new QWidget;
        Rows hiddenRows;
        auto* hidden = new List(&hiddenRows);
        pages.addWidget(shown);
        pages.addWidget(hidden);
        pages.show();
        QAccessibleInterface* hiddenRow = iface(hidden)->child(1);
        QVERIFY(hiddenRow->state().invisible && hiddenRow->state().offscreen);
    }

    // A reset of the rows gives new row interfaces (old numbers mean other rows) and keeps the current row.
    void resetForgetsRowsAndKeepsThePlace()
    {
        Stage s;
        QVERIFY(QTest::qWaitForWindowActive(&s.window));
        s.list->setFocus(Qt::TabFocusReason);
        s.list->setCurrentRow(3);
        const QAccessible::Id before = QAccessible::uniqueId(iface(s.list)->child(3));
        s.rows.reset();
        QVERIFY(!QAccessible::accessibleInterface(before));
        QCOMPARE(s.list->currentRow(), 3);
        QCOMPARE(iface(s.list)->child(3)->text(QAccessible::Name), QStringLiteral("c.iso，2 GB，~/文档"));
    }

    // A described control: the role and checked state readers get, the event on a change, the action that
    // clicks; the part button clicks by Return and Space.
    void describedWidgets()
    {
        QWidget window;
        auto* chip = new StyledButton(QStringLiteral("全部"), QString(), GhostButtonStyle { true }, &window);
        kit::setAccessibleRole(chip, QAccessible::RadioButton);
        kit::setAccessibleChecked(chip, false);
        g_stateChanges.clear();
        int clicks = 0;
        connect(chip, &QAbstractButton::clicked, this, [&clicks] { ++clicks; });
        QAccessibleInterface* c = iface(chip);
        QCOMPARE(c->role(), QAccessible::RadioButton);
        QCOMPARE(c->text(QAccessible::Name), QStringLiteral("全部"));
        QVERIFY(c->state().checkable && !c->state().checked);
        kit::setAccessibleChecked(chip, true);
        QVERIFY(c->state().checked);
        QCOMPARE(g_stateChanges.size(), 1);
        kit::setAccessibleChecked(chip, true); // no change, no event
        QCOMPARE(g_stateChanges.size(), 1);
        c->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(clicks, 1);

        auto* part = new kit::PartButton(QStringLiteral("查看 系统垃圾"), QAccessible::PushButton, &window);
        int opened = 0;
        connect(part, &QAbstractButton::clicked, this, [&opened] { ++opened; });
        window.show();
        part->setFocus(Qt::TabFocusReason);
        QTest::keyClick(part, Qt::Key_Return);
        QTest::keyClick(part, Qt::Key_Space);
        QCOMPARE(opened, 2);
        QCOMPARE(iface(part)->text(QAccessible::Name), QStringLiteral("查看 系统垃圾"));
        QCOMPARE(iface(part)->role(), QAccessible::PushButton);

        // A described widget with no click signal (a painted label) is described without a warning.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("unknown")));
        auto* label = new QWidget(&window);
        kit::setAccessibleRole(label, QAccessible::StaticText);
        QCOMPARE(iface(label)->role(), QAccessible::StaticText);
    }

    // Arrow keys walk a row of buttons but pass over the window's own buttons; Tab reaches them, and only then
    // does Space press one.
    void windowButtonsTakeTabOnly()
    {
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* first = new StyledButton(QStringLiteral("一"), QString(), GhostButtonStyle { true }, &window);
        auto* close = new kit::WindowCloseButton(&window);
        auto* zoom = new kit::WindowCloseButton(QColor(0x28, 0xC8, 0x40), QStringLiteral("plus"), &window);
        auto* last = new StyledButton(QStringLiteral("二"), QString(), GhostButtonStyle { true }, &window);
        for (QWidget* w : std::initializer_list<QWidget*> { first, close, zoom, last })
            row->addWidget(w);
        int closes = 0;
        connect(close, &QAbstractButton::clicked, this, [&closes] { ++closes; });
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));

        first->setFocus(Qt::TabFocusReason);
        QTest::keyClick(first, Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), last);
        QTest::keyClick(last, Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), first);

        close->setFocus(Qt::OtherFocusReason); // not by Tab: a stray Space does nothing
        QTest::keyClick(close, Qt::Key_Space);
        QCOMPARE(closes, 0);
        QTest::keyClick(close, Qt::Key_Right); // nor do arrows move on from it
        QCOMPARE(QApplication::focusWidget(), close);

        first->setFocus(Qt::TabFocusReason);
        QTest::keyClick(first, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), close);
        QTest::keyClick(close, Qt::Key_Space);
        QCOMPARE(closes, 1);
    }
};

QV_TEST_MAIN_WIDGETS(TestListAccess)
#include "test_list_access.moc"
