#pragma once

#include "kit/AccessibleFacts.h"

#include <QAccessible>
#include <QHash>
#include <QListView>

class QMenu;

namespace qv::kit {

// Single-line text in `font` and `color`, elided to fit `r`.
void drawElidedText(QPainter& p, const QRectF& r, const QString& text, const QFont& font, const QColor& color,
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, Qt::TextElideMode elide = Qt::ElideRight);

// The width of a file list's date-and-time column ("8888-88-88 88:88" in the 9.5-point system font).
qreal dateTimeColumnWidth();

// What a painted list's model tells keyboards and assistive technology about a row, beside Qt's roles:
// Qt::AccessibleTextRole is what a sighted user reads on the row ("big2.iso，1.2 GB，下载"), Qt::CheckStateRole
// is present on a row that ticks or switches, Qt::AccessibleDescriptionRole adds a hint.
enum PaintedRowRole {
    RowKeptRole = Qt::UserRole + 0x4b00, // bool: the keeper of its group, which no tick removes
    RowActionRole, // QString: what Return does on the row ("在访达中显示"); empty when it does nothing
    RowExpandedRole, // bool on a row that opens and closes (a group's card): whether it is open now
};

// A borderless, transparent list whose delegate paints every item and whose views answer clicks by hit tests:
// no selection, pixel scrolling, a left click acts on release, the context menu comes from the row.
// By keyboard the list is one Tab stop with a current row: Up/Down/Home/End move it, Space ticks, Return acts,
// the menu key (or Shift+F10) opens the row's menu, and the row shows the focus ring while the keyboard leads.
// Each row is an accessible list item named by its model, with its check state and working actions.
class PaintedListView : public QListView {
    Q_OBJECT
public:
    enum class RowAction { toggle, activate };

    explicit PaintedListView(Qt::ScrollBarPolicy verticalBar, QWidget* parent = nullptr);
    ~PaintedListView() override;

    void setModel(QAbstractItemModel* model) override;

    // The keyboard's current row; -1 for none.
    int currentRow() const;
    void setCurrentRow(int row);
    // Whether `row` can be the current row; by default every row that has a name.
    virtual bool rowTakesFocus(int row) const;
    // Whether `row` offers `action` now: a tick on a row with a check state that is not a keeper, an action on
    // a row whose model names it (RowActionRole).
    bool rowOffers(int row, RowAction action) const;
    // Carries out `action` on `row` as a click on its mark or its main part would; false when nothing happened.
    virtual bool performRow(int /*row*/, RowAction /*action*/) { return false; }
    // Pops the row's context menu up beside the row; false when it has none.
    bool openRowMenu(int row);
    // Whether the row has a context menu (builds it to see).
    bool hasRowMenu(int row);
    // What a reader says for the row: its accessible text, else its display text.
    QString rowName(int row) const;
    // Whether the current row's focus ring shows now.
    bool showsRowRing(int row) const;
    // The ring's rectangle around `row`, in viewport coordinates.
    virtual QRectF rowFocusRect(int row) const;

    // The row's accessible interface, one per row until the rows change (the interface cache owns it).
    QAccessibleInterface* accessibleRow(int row) const;

protected:
    // What a left click at `pos` (viewport coordinates) on item `row` does; row may be -1.
    virtual void clickAt(int row, const QPoint& pos) = 0;
    // Whether `pos` on item `row` lies on something a click acts on (the pointing-hand cursor).
    virtual bool clickableAt(int row, const QPoint& pos) const = 0;
    // The context menu of item `row`, owned by the caller; null for none.
    virtual QMenu* contextMenuAt(int row) = 0;
    // The tool tip over `pos` on item `row` (row may be -1); empty hides any.
    virtual QString toolTipAt(int /*row*/, const QPoint& /*pos*/) const { return {}; }

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    // The row a move lands on from `from` by `step` (+1/-1), skipping rows that take no focus; -1 for none.
    int nextFocusRow(int from, int step) const;
    void popUpMenu(QMenu* menu, const QPoint& globalPos);
    void forgetRows();
    void rowsChanged(const QModelIndex& first, const QModelIndex& last, const QList<int>& roles);
    void snapshotCheckStates();

    int m_rowBeforeReset = -1;
    // Each row's check state as last reported, so a repaint of every row announces only the real changes.
    QList<QVariant> m_checkStates;
    mutable QHash<int, QAccessible::Id> m_rowIds;
    QList<QMetaObject::Connection> m_modelConnections;
};

} // namespace qv::kit
