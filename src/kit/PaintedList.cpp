#include "kit/PaintedList.h"

#include "kit/Fonts.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace qv::kit {

void drawElidedText(QPainter& p, const QRectF& r, const QString& text, const QFont& font, const QColor& color,
    Qt::Alignment align, Qt::TextElideMode elide)
{
    p.setFont(font);
    p.setPen(color);
    p.drawText(r, int(align) | Qt::TextSingleLine, QFontMetricsF(font).elidedText(text, elide, r.width()));
}

qreal dateTimeColumnWidth()
{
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
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setUniformItemSizes(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setResizeMode(QListView::Adjust);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

void PaintedListView::mousePressEvent(QMouseEvent* event)
{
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
    clickAt(indexAt(pos).row(), pos);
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
    return true;
}

void PaintedListView::contextMenuEvent(QContextMenuEvent* event)
{
    if (QMenu* menu = contextMenuAt(indexAt(event->pos()).row())) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
}

void PaintedListView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // Item heights do not depend on the width, but their rectangles do.
    scheduleDelayedItemsLayout();
}

} // namespace qv::kit
