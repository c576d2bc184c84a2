/*
 * Runs a list view whose rows are reached by keyboard, mouse and assistive technology through
 * their row numbers. Names, check states and actions come from model roles, and a row with an
 * empty name is skipped by the keyboard. Key and mouse events settle on a row, make it current,
 * and pass it on to the calls that toggle, activate, click or open a menu; paintEvent then draws
 * the focus ring over the current row. Two tables keyed by row, the accessible interface ids and
 * the last known check states, are rebuilt from empty whenever the model's rows change.
 */
#include "kit/PaintedList.h"

#include "kit/FocusRing.h"
#include "kit/Fonts.h"
#include "kit/Paint.h"
#include "kit/PaintedListAccessible.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

namespace qv::kit {

// Leaves `font` and `color` set on the painter, so a caller that needs its earlier state must save
// and restore it. The text is cut to the width of `r`, whatever its height.
void drawElidedText(QPainter& p, const QRectF& r, const QString& text, const QFont& font, const QColor& color,
    Qt::Alignment align, Qt::TextElideMode elide)
{
    p.setFont(font);
    p.setPen(color);
    p.drawText(r, int(align) | Qt::TextSingleLine, QFontMetricsF(font).elidedText(text, elide, r.width()));
}

qreal dateTimeColumnWidth()
{
    // Measured once, at the first call, and kept for the life of the process. That call needs the
    // application object to exist, since font metrics depend on it.
    static const qreal w = QFontMetricsF(systemFont(9.5)).horizontalAdvance(QStringLiteral("8888-88-88 88:88"));
    return w;
}

PaintedListView::PaintedListView(Qt::ScrollBarPolicy verticalBar, QWidget* parent)
    : QListView(parent)
{
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(verticalBar);
    // Tracking delivers moves with no button held, which mouseMoveEvent needs to change the cursor
    // on hover.
    setMouseTracking(true);
    // One focus stop for Tab and clicks alike, as the rule list of the cleanup screen.
    setFocusPolicy(Qt::StrongFocus);
    trackKeyboardFocus();
    installPaintedListAccessibility();
    // Rows may differ in height, so the view must ask for the size of each instead of reusing the
    // first one's.
    setUniformItemSizes(false);
    // Only a keyboard move scrolls to the current row; a click or a rebuild leaves the list where it is.
    setAutoScroll(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setResizeMode(QListView::Adjust);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

PaintedListView::~PaintedListView()
{
    // The interfaces are registered with QAccessible, not owned by the view, so they would outlive
    // it and point at a destroyed widget.
    forgetRows();
}

void PaintedListView::setModel(QAbstractItemModel* model)
{
    // Only the connections made here are cut; the base view drops its own in QListView::setModel.
    // Without this, a replaced model that lives on would still clear the tables of the new one.
    for (const QMetaObject::Connection& c : std::as_const(m_modelConnections))
        disconnect(c);
    m_modelConnections.clear();
    forgetRows();
    QListView::setModel(model);
    m_checkStates.clear();
    if (!model)
        return;
    const auto rowsMoved = [this] {
        forgetRows();
        snapshotCheckStates();
    };
    // Connected after the base view has made its own connections, so on a reset these slots run
    // when the base has already lost its current index. That is why the row is noted beforehand,
    // in modelAboutToBeReset.
    m_modelConnections = {
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_rowBeforeReset = currentRow(); }),
        connect(model, &QAbstractItemModel::modelReset, this,
            [this, rowsMoved] {
                rowsMoved();
                // The current row stays where it was, as near as the new rows allow.
                const int count = this->model()->rowCount();
                if (m_rowBeforeReset >= 0 && count > 0) {
                    // With row 7 current and 5 rows after the reset, the search starts at row 4.
                    // If that row takes no focus, the nearest one above is chosen, then the
                    // nearest below; if neither exists, no row is made current.
                    int row = std::min(m_rowBeforeReset, count - 1);
                    if (!rowTakesFocus(row))
                        row = nextFocusRow(row, -1) >= 0 ? nextFocusRow(row, -1) : nextFocusRow(row, 1);
                    if (row >= 0)
                        setCurrentIndex(this->model()->index(row, 0));
                }
                m_rowBeforeReset = -1;
            }),
        connect(model, &QAbstractItemModel::rowsInserted, this, rowsMoved),
        connect(model, &QAbstractItemModel::rowsRemoved, this, rowsMoved),
        connect(model, &QAbstractItemModel::rowsMoved, this, rowsMoved),
        connect(model, &QAbstractItemModel::layoutChanged, this, rowsMoved),
        connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& a, const QModelIndex& b, const QList<int>& roles) { rowsChanged(a, b, roles); }),
    };
    snapshotCheckStates();
}

int PaintedListView::currentRow() const
{
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

void PaintedListView::setCurrentRow(int row)
{
    if (!model() || row < 0 || row >= model()->rowCount())
        return;
    setCurrentIndex(model()->index(row, 0));
    // Needed because auto-scroll is off: setCurrentIndex alone would leave the row out of view.
    scrollTo(currentIndex());
}

bool PaintedListView::rowTakesFocus(int row) const
{
    return model() && row >= 0 && row < model()->rowCount() && !rowName(row).isEmpty();
}

// A toggle needs a check state and a row that is not marked as kept; any other action needs a
// non-empty RowActionRole text. Key handling asks this before it calls performRow.
bool PaintedListView::rowOffers(int row, RowAction action) const
{
    if (!model() || row < 0 || row >= model()->rowCount())
        return false;
    const QModelIndex at = model()->index(row, 0);
    if (action == RowAction::toggle)
        return at.data(Qt::CheckStateRole).isValid() && !at.data(RowKeptRole).toBool();
    return !at.data(RowActionRole).toString().isEmpty();
}

QString PaintedListView::rowName(int row) const
{
    if (!model() || row < 0 || row >= model()->rowCount())
        return {};
    const QModelIndex at = model()->index(row, 0);
    // The accessible text wins over the display text. When both are empty the name is empty, which
    // is what makes rowTakesFocus refuse the row.
    const QString text = at.data(Qt::AccessibleTextRole).toString();
    return text.isEmpty() ? at.data(Qt::DisplayRole).toString() : text;
}

bool PaintedListView::hasRowMenu(int row)
{
    // Building the menu is the only way to know whether it has entries, so it is made and deleted
    // at once. contextMenuAt must therefore return a menu that the caller owns, or null.
    QMenu* menu = row >= 0 ? contextMenuAt(row) : nullptr;
    const bool has = menu && !menu->actions().isEmpty();
    delete menu;
    return has;
}

// Returns true only if a menu was shown. An empty menu is deleted here; a shown one belongs to
// popUpMenu from then on.
bool PaintedListView::openRowMenu(int row)
{
    if (row < 0 || !model() || row >= model()->rowCount())
        return false;
    QMenu* menu = contextMenuAt(row);
    if (!menu)
        return false;
    if (menu->actions().isEmpty()) {
        delete menu;
        return false;
    }
    const QRect r = visualRect(model()->index(row, 0));
    popUpMenu(menu, viewport()->mapToGlobal(QPoint(r.left() + 40, r.center().y())));
    return true;
}

void PaintedListView::popUpMenu(QMenu* menu, const QPoint& globalPos)
{
    // popup() returns while the menu is still open, so the menu deletes itself on closing. Callers
    // must not touch or delete it after handing it over.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

bool PaintedListView::showsRowRing(int row) const
{
    return row >= 0 && row == currentRow() && showsFocusRing(this);
}

QRectF PaintedListView::rowFocusRect(int row) const
{
    // In viewport coordinates; a row 300 wide and 40 high gives a ring rectangle of 272 by 38. The
    // model is not checked here, so the caller must have one.
    return QRectF(visualRect(model()->index(row, 0))).adjusted(14, 1, -14, -1);
}

QAccessibleInterface* PaintedListView::accessibleRow(int row) const
{
    // An id may outlast its interface, so a known id still has to be looked up. If nothing is
    // found, a new interface is made and its id replaces the old one.
    if (const auto it = m_rowIds.constFind(row); it != m_rowIds.constEnd())
        if (QAccessibleInterface* known = QAccessible::accessibleInterface(*it))
            return known;
    QAccessibleInterface* iface = createPaintedRowInterface(const_cast<PaintedListView*>(this), row);
    // Registering hands ownership to QAccessible; forgetRows later deletes the interface by this
    // id.
    m_rowIds.insert(row, QAccessible::registerAccessibleInterface(iface));
    return iface;
}

// Pointers obtained from accessibleRow are invalid after this call.
void PaintedListView::forgetRows()
{
    // Row interfaces stand for row numbers, which mean other rows once the rows change.
    for (const QAccessible::Id id : std::as_const(m_rowIds))
        QAccessible::deleteAccessibleInterface(id);
    m_rowIds.clear();
}

void PaintedListView::snapshotCheckStates()
{
    m_checkStates.clear();
    // Leaves the table empty when nobody listens, which spares reading every row. rowsChanged
    // recognises this by the differing size.
    if (!accessibleEventsWanted() || !model())
        return;
    const int count = model()->rowCount();
    m_checkStates.reserve(count);
    for (int r = 0; r < count; ++r)
        m_checkStates.append(model()->index(r, 0).data(Qt::CheckStateRole));
}

void PaintedListView::rowsChanged(const QModelIndex& first, const QModelIndex& last, const QList<int>& roles)
{
    if (!accessibleEventsWanted() || !model())
        return;
    // An empty role list means that any role may have changed, so it is not filtered out.
    if (!roles.isEmpty() && !roles.contains(Qt::CheckStateRole))
        return;
    // Happens on the first change after accessible events become wanted. With no earlier states to
    // compare, the present ones are recorded and nothing is announced.
    if (m_checkStates.size() != model()->rowCount()) {
        snapshotCheckStates();
        return;
    }
    for (int r = std::max(0, first.row()); r <= last.row() && r < m_checkStates.size(); ++r) {
        const QVariant now = model()->index(r, 0).data(Qt::CheckStateRole);
        if (now == m_checkStates[r])
            continue;
        m_checkStates[r] = now;
        QAccessible::State changed;
        // These flags name the states that changed, not their new values; a listener reads those
        // from the row's interface.
        changed.checked = true;
        changed.checkStateMixed = true;
        QAccessibleStateChangeEvent event(accessibleRow(r), changed);
        sendAccessibleEvent(event);
    }
}

// Searches from the row after `from` in the direction of `step`, excluding `from` itself. So -1
// with step 1 finds the first focusable row, and rowCount() with step -1 the last. Returns -1 if
// there is none; `step` must not be 0, or the loop would not advance.
int PaintedListView::nextFocusRow(int from, int step) const
{
    if (!model())
        return -1;
    for (int r = from + step; r >= 0 && r < model()->rowCount(); r += step)
        if (rowTakesFocus(r))
            return r;
    return -1;
}

void PaintedListView::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    // The base view makes the first row current, which may be a row without focus (a heading).
    if (!rowTakesFocus(currentRow())) {
        const int row = nextFocusRow(-1, 1);
        if (row >= 0)
            setCurrentRow(row);
    }
    // The ring depends on focus and is drawn in paintEvent, so gaining or losing focus needs a
    // repaint.
    viewport()->update();
}

void PaintedListView::focusOutEvent(QFocusEvent* event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
}

void PaintedListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QListView::currentChanged(current, previous);
    // The whole viewport is repainted, since the ring leaves one row and appears on another.
    viewport()->update();
}

void PaintedListView::keyPressEvent(QKeyEvent* event)
{
    // Shift and the keypad flag are left out, so Shift+Down or an arrow on the keypad still moves.
    // Menu and Shift+F10 are handled before this mask is tested.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    const int row = currentRow();
    const bool menuKey = key == Qt::Key_Menu || (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menuKey) {
        openRowMenu(row);
        event->accept();
        return;
    }
    if (mods || !model()) {
        QWidget::keyPressEvent(event);
        return;
    }
    int to = -2;
    switch (key) {
    case Qt::Key_Up:
        // From row 5 with a heading at 4, Up goes to row 3. With no current row it goes to the
        // first focusable one, as Down does because currentRow() is then -1.
        to = row < 0 ? nextFocusRow(-1, 1) : nextFocusRow(row, -1);
        break;
    case Qt::Key_Down:
        to = nextFocusRow(row, 1);
        break;
    case Qt::Key_Home:
        to = nextFocusRow(-1, 1);
        break;
    case Qt::Key_End:
        to = nextFocusRow(model()->rowCount(), -1);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Scrolls the page only; the current row stays, even if it moves out of view.
        verticalScrollBar()->triggerAction(
            key == Qt::Key_PageUp ? QAbstractSlider::SliderPageStepSub : QAbstractSlider::SliderPageStepAdd);
        event->accept();
        return;
    case Qt::Key_Space:
        if (rowOffers(row, RowAction::toggle))
            performRow(row, RowAction::toggle);
        // Accepted even when the row has nothing to toggle, so Space does not travel on to a
        // parent widget.
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (rowOffers(row, RowAction::activate)) {
            performRow(row, RowAction::activate);
            event->accept();
            return;
        }
        // A row without an action leaves Return to the screen (a default button).
        QWidget::keyPressEvent(event);
        return;
    default:
        // Not the base view's: its arrows and type-ahead would land on rows without focus.
        QWidget::keyPressEvent(event);
        return;
    }
    // At either end of the list the search gives -1: the current row stays, yet the key counts as
    // handled.
    if (to >= 0)
        setCurrentRow(to);
    event->accept();
}

void PaintedListView::paintEvent(QPaintEvent* event)
{
    // The rows are painted first so that the ring lies on top of them.
    QListView::paintEvent(event);
    const int row = currentRow();
    if (!showsRowRing(row) || !rowTakesFocus(row))
        return;
    QPainter p(viewport());
    paintFocusRing(p, this, roundedRect(rowFocusRect(row), 10));
}

void PaintedListView::mousePressEvent(QMouseEvent* event)
{
    // The base view is not called, as it would change the current row on press; here that waits
    // for the release.
    event->accept();
}

void PaintedListView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    viewport()->setCursor(clickableAt(indexAt(pos).row(), pos) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    event->accept();
}

void PaintedListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const int row = indexAt(pos).row();
    // The row clicked becomes the current one, so the keyboard carries on from there; no scroll, or the click
    // would land beside what it pressed.
    if (rowTakesFocus(row))
        setCurrentIndex(model()->index(row, 0));
    // Called for empty space too, with row -1, so clickAt has to cope with that. It comes after
    // the current row is set, because a click may change the model and with it the meaning of
    // `row`.
    clickAt(row, pos);
    event->accept();
}

bool PaintedListView::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QListView::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QString tip = toolTipAt(indexAt(help->pos()).row(), help->pos());
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), tip, viewport());
    // The event is consumed even without a tip, which keeps the base view from showing one of its
    // own.
    return true;
}

void PaintedListView::contextMenuEvent(QContextMenuEvent* event)
{
    if (event->reason() == QContextMenuEvent::Keyboard) {
        openRowMenu(currentRow());
        return;
    }
    // The pointer's row is used here, not the current one, and it is -1 off the rows;
    // contextMenuAt may answer null for no menu.
    if (QMenu* menu = contextMenuAt(indexAt(event->pos()).row()))
        popUpMenu(menu, event->globalPos());
}

void PaintedListView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // Item heights do not depend on the width, but their rectangles do.
    scheduleDelayedItemsLayout();
}

} // namespace qv::kit
