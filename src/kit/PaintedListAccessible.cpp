/*
 * Presents a PaintedListView to assistive technology as a list object with one child object per
 * model row. Qt asks the installed factory for the list's interface, and the list fetches its rows
 * through the view's accessibleRow. A row stores only a guarded view pointer and its row number,
 * so names, states and positions are read from the model and view at each call. Actions run the
 * other way, from a row into the view's setCurrentRow, performRow and openRowMenu. Methods of a
 * row that need its model index first check isValid, because the view or the row may be gone.
 */
#include "kit/PaintedListAccessible.h"

#include "core/Format.h"
#include "kit/PaintedList.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QScrollBar>
#include <QWindow>

#include <mutex>

namespace qv::kit {

namespace {

class PaintedRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PaintedRowAccessible(PaintedListView* view, int row)
        : m_view(view)
        , m_row(row)
    { }

    int row() const { return m_row; }
    const PaintedListView* view() const { return m_view; }

    // A row number can outlive the row: row 5 is valid while the model has 6 rows and stops being
    // valid when it has 5.
    bool isValid() const override { return m_view && m_view->model() && m_row < m_view->model()->rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view && m_view->window() ? m_view->window()->windowHandle() : nullptr; }
    // Going through Qt's interface cache yields the same list object each time, which the pointer
    // comparison in PaintedListAccessible::indexOfChild depends on.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override { }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (t == QAccessible::Name)
            return m_view->rowName(m_row);
        if (t == QAccessible::Description)
            return index().data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // visualRect answers in viewport coordinates, so the corner is mapped through the viewport
        // and not through the list widget.
        const QRect r = m_view->visualRect(index());
        return QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State st;
        if (!isValid()) {
            st.invalid = true;
            return st;
        }
        const QModelIndex at = index();
        // A list on a page that is not shown (a stacked page, a hidden tab) is not showing, nor are its rows.
        st.invisible = !m_view->isVisible();
        // Any overlap counts as on screen: in a viewport 400 high, a row from y 380 to 420 is
        // showing, one from 420 to 460 is offscreen.
        st.offscreen = st.invisible || !m_view->viewport()->rect().intersects(m_view->visualRect(at));
        st.focusable = m_view->rowTakesFocus(m_row);
        // Needs both the widget's focus and the current row, so a list without focus reports no
        // focused row even though it keeps its current one.
        st.focused = st.focusable && m_view->hasFocus() && m_view->currentRow() == m_row;
        const QVariant check = at.data(Qt::CheckStateRole);
        // A keeper may still carry a check state, but it is reported as read-only and not as
        // checkable, since no tick changes it. For other rows a stored value of 1 (partially
        // checked) sets checkStateMixed and leaves checked false.
        if (check.isValid() && !at.data(RowKeptRole).toBool()) {
            st.checkable = true;
            const auto state = Qt::CheckState(check.toInt());
            st.checked = state == Qt::Checked;
            st.checkStateMixed = state == Qt::PartiallyChecked;
        }
        if (at.data(RowKeptRole).toBool())
            st.readOnly = true;
        // Validity and value mean different things here: no value is a row that does not open at
        // all, while a valid false is a closed one.
        if (const QVariant open = at.data(RowExpandedRole); open.isValid()) {
            st.expandable = true;
            st.expanded = open.toBool();
            st.collapsed = !open.toBool();
        }
        return st;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters because the action interface is the second base class; a plain this
        // converted to void* would point at the first base instead.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (!isValid())
            return names;
        auto* view = m_view.data();
        if (view->rowOffers(m_row, PaintedListView::RowAction::toggle))
            names << toggleAction();
        if (view->rowOffers(m_row, PaintedListView::RowAction::activate))
            names << pressAction();
        // hasRowMenu builds the menu to find out, so listing the actions costs more than reading a
        // few roles.
        if (view->hasRowMenu(m_row))
            names << showMenuAction();
        if (view->rowTakesFocus(m_row))
            names << setFocusAction();
        return names;
    }

    QString localizedActionDescription(const QString& name) const override
    {
        // The model's own wording describes the press; other actions get Qt's standard
        // description.
        if (name == pressAction() && isValid())
            return index().data(RowActionRole).toString();
        return QAccessibleActionInterface::localizedActionDescription(name);
    }

    void doAction(const QString& name) override
    {
        if (!isValid())
            return;
        PaintedListView* view = m_view.data();
        // View and row are copied to locals so that nothing below reads this object's members. An
        // action can change the rows, and a row's interface lasts only until they change.
        const int row = m_row;
        // The current row moves before the action runs, so the keyboard continues from the row
        // that was acted on. Opening the menu leaves it to openRowMenu.
        if (name == setFocusAction() || name == toggleAction() || name == pressAction()) {
            if (view->rowTakesFocus(row))
                view->setCurrentRow(row);
        }
        // Making the row current is not enough for this action, because state() also asks for the
        // widget's focus. Toggle and press check rowOffers again, as the row may have changed
        // since its action names were read.
        if (name == setFocusAction())
            view->setFocus(Qt::OtherFocusReason);
        else if (name == toggleAction() && view->rowOffers(row, PaintedListView::RowAction::toggle))
            view->performRow(row, PaintedListView::RowAction::toggle);
        else if (name == pressAction() && view->rowOffers(row, PaintedListView::RowAction::activate))
            view->performRow(row, PaintedListView::RowAction::activate);
        else if (name == showMenuAction())
            view->openRowMenu(row);
    }

    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name == toggleAction())
            return { QStringLiteral("Space") };
        if (name == pressAction())
            return { QStringLiteral("Return") };
        if (name == showMenuAction())
            return { QStringLiteral("Menu") };
        return {};
    }

private:
    // Dereferences the view and its model, so callers must have passed isValid first.
    QModelIndex index() const { return m_view->model()->index(m_row, 0); }

    // Becomes null when the view is destroyed, which isValid then reports.
    QPointer<PaintedListView> m_view;
    int m_row;
};

class PaintedListAccessible : public QAccessibleWidget {
public:
    explicit PaintedListAccessible(PaintedListView* view)
        : QAccessibleWidget(view, QAccessible::List)
    { }

    // The cast holds because the constructor accepts nothing but a PaintedListView.
    PaintedListView* view() const { return static_cast<PaintedListView*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        QString out = QAccessibleWidget::text(t);
        // A list its screen left unnamed is called by its length.
        if (t == QAccessible::Name && out.isEmpty())
            out = fill(localized("{0} 项"), { QString::number(childCount()) });
        return out;
    }

    // Counts the model's rows and not the painted ones, so rows scrolled out of view remain
    // reachable as children.
    int childCount() const override { return view()->model() ? view()->model()->rowCount() : 0; }
    QAccessibleInterface* child(int index) const override
    {
        return index >= 0 && index < childCount() ? view()->accessibleRow(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // These tests must precede the cast below: the ListItem role alone could belong to another
        // widget's item, while a parent equal to this list marks one of its own rows.
        if (!child || child->role() != QAccessible::ListItem || child->parent() != this)
            return -1;
        return static_cast<const PaintedRowAccessible*>(child)->row();
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The point arrives in screen coordinates and indexAt expects viewport ones. Empty space
        // below the last row gives an invalid index and so no child.
        const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex at = view()->indexAt(local);
        return at.isValid() ? child(at.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        if (!view()->hasFocus() || view()->currentRow() < 0)
            return nullptr;
        return child(view()->currentRow());
    }
    QAccessible::State state() const override
    {
        QAccessible::State st = QAccessibleWidget::state();
        st.focusable = true;
        return st;
    }
};

QAccessibleInterface* paintedListFactory(const QString&, QObject* object)
{
    // The cast also accepts subclasses of PaintedListView, so they need no factory of their own.
    // Null for other objects leaves them to Qt's remaining factories.
    if (auto* view = qobject_cast<PaintedListView*>(object))
        return new PaintedListAccessible(view);
    return nullptr;
}

} // namespace

void installPaintedListAccessibility()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(paintedListFactory); });
}

QAccessibleInterface* createPaintedRowInterface(PaintedListView* view, int row)
{
    // The row number is not checked here; one past the end gives an interface whose isValid is
    // false.
    return new PaintedRowAccessible(view, row);
}

} // namespace qv::kit
