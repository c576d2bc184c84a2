/*
 * Arranges layout items in wrapping rows. measure() and place() hold the arithmetic and work on
 * plain sizes: the first answers the size queries, the second gives setGeometry() the corners.
 * Both must break rows by the same rule, or the height promised by heightForWidth() would not
 * match the rows drawn.
 */
#include "kit/FlowLayout.h"

#include <QWidget>

#include <cmath>
#include <limits>

namespace qv {

// ---- FlowLayout

FlowLayout::FlowLayout(qreal spacing, QWidget* parent)
    : QLayout(parent)
    , m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, and takeAt(0) returns null once the list is empty, which ends the
// loop.
FlowLayout::~FlowLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

// Widths 40, 50 and 30, each 20 high, with spacing 10 and width 100: the second ends exactly at
// 100 and stays, the third wraps, giving 100 x 50. With no width they form one row of 140 x 20.
QSizeF FlowLayout::measure(const QList<QSizeF>& sizes, std::optional<qreal> width, qreal spacing)
{
    const qreal available = (width && std::isfinite(*width)) ? *width : std::numeric_limits<qreal>::infinity();
    qreal x = 0, rowHeight = 0, height = 0, widest = 0;
    for (const QSizeF& s : sizes) {
        // The test for x > 0 keeps an item wider than the whole row from wrapping off an empty row
        // and leaving a blank one above it.
        if (x > 0 && x + s.width() > available) {
            height += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        x += s.width() + spacing;
        widest = std::max(widest, x - spacing);
        rowHeight = std::max(rowHeight, s.height());
    }
    const qreal h = sizes.isEmpty() ? 0 : height + rowHeight;
    return QSizeF(std::isfinite(available) ? available : widest, h);
}

QList<QPointF> FlowLayout::place(const QRectF& bounds, const QList<QSizeF>& sizes, qreal spacing)
{
    QList<QPointF> out;
    out.reserve(sizes.size());
    qreal x = bounds.left(), y = bounds.top(), rowHeight = 0;
    for (const QSizeF& s : sizes) {
        if (x > bounds.left() && x + s.width() > bounds.left() + bounds.width()) {
            x = bounds.left();
            y += rowHeight + spacing;
            rowHeight = 0;
        }
        out.append(QPointF(x, y));
        x += s.width() + spacing;
        rowHeight = std::max(rowHeight, s.height());
    }
    return out;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return (index >= 0 && index < m_items.size()) ? m_items[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return (index >= 0 && index < m_items.size()) ? m_items.takeAt(index) : nullptr;
}

QList<QSizeF> FlowLayout::itemSizes() const
{
    QList<QSizeF> sizes;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            sizes.append(QSizeF(item->sizeHint()));
    return sizes;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // Rounded up so that a fractional row height is not cut off.
    return qCeil(measure(itemSizes(), width - m.left() - m.right(), m_spacing).height()) + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const
{
    const QMargins m = contentsMargins();
    return measure(itemSizes(), std::nullopt, m_spacing).toSize().grownBy(m);
}

QSize FlowLayout::minimumSize() const
{
    // Rows can shrink to one item each, so the widest single item sets the minimum width.
    QSize widest;
    for (QLayoutItem* item : m_items)
        widest = widest.expandedTo(item->minimumSize());
    return widest.grownBy(contentsMargins());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QList<QSizeF> sizes = itemSizes();
    const QList<QPointF> points = place(QRectF(rect.marginsRemoved(contentsMargins())), sizes, m_spacing);
    // Counts only the items that are not empty, matching itemSizes(); counting hidden ones would
    // pair items with the wrong corners.
    int i = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        item->setGeometry(QRect(points[i].toPoint(), sizes[i].toSize()));
        ++i;
    }
}

} // namespace qv
