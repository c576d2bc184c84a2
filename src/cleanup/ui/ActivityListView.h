#pragma once

#include "cleanup/ActivityListModel.h"

#include <QHash>
#include <QImage>
#include <QListView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QUuid>

namespace qv {

class ActivityListView;

// Paints one record as a card: kind badge, title, detail, the put-back control or the unrestorable note,
// the bytes freed and the date.
class ActivityCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr qreal sideInset = 20; // room for the card's shadow on both sides
    static constexpr qreal rowGap = 8;
    static constexpr qreal padding = 12;
    static constexpr qreal radius = 12;

    explicit ActivityCardDelegate(ActivityListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static QRectF cardRect(const QRectF& row);
    // Where the put-back button or the unrestorable note lies in a row; empty when the row has neither.
    QRectF putBackRect(const QRectF& row, const QModelIndex& index) const;

private:
    QPixmap badge(const QString& symbol, bool caution) const;
    QPixmap button(const QString& text) const;
    qreal textsWidth(qreal rowWidth, const QModelIndex& index) const;
    qreal trailingWidth(const QModelIndex& index) const;

    ActivityListView* m_view;
    mutable QHash<QString, QPixmap> m_pixmaps;
};

// The scrolling list of activity cards; only the rows in view are painted. A card's put-back button reacts
// to clicks, the rest of it does not. By keyboard the list is one focus stop whose current card (ListKeys)
// paints the focus ring while the keyboard leads; Return or Space on it presses its put-back button.
class ActivityListView : public QListView {
    Q_OBJECT
public:
    explicit ActivityListView(ActivityListModel* model, QWidget* parent = nullptr);

    ActivityListModel* listModel() const { return m_model; }
    // The centre of a row's put-back button (or note), in viewport coordinates; (-1, -1) when it has none.
    QPoint putBackCenter(int row) const;
    // The tooltip of whatever lies under a viewport point.
    QString toolTipAt(const QPoint& viewportPos) const;
    int paintedRows() const { return m_painted; }
    void resetPaintedRows() { m_painted = 0; }
    void notePainted() const { ++m_painted; }
    // Whether the card's focus ring shows now: it is the current card and the list shows keyboard focus.
    bool showsRowRing(const QModelIndex& index) const;

signals:
    void putBackRequested(const QUuid& id);

protected:
    bool viewportEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // The row whose put-back button lies under the point, else -1.
    int putBackAt(const QPoint& viewportPos) const;
    const QImage& shadowImage(QSizeF card);

    ActivityListModel* m_model;
    ActivityCardDelegate* m_delegate;
    QHash<QString, QImage> m_shadows;
    QUuid m_currentRecord; // the current card across a reload
    mutable int m_painted = 0;
};

} // namespace qv
