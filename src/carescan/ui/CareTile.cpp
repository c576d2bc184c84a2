/*
 * Draws what the check-up tiles have in common: body, artwork, fitted text and shadows. A subclass
 * calls paintFrame in its own paint event and draws its content on top, while paintShadow takes a
 * painter and a frame from outside and reads the tile's opacity and growth through virtual
 * methods. Both inset their frame with bodyRect, so body and shadow line up.
 */
#include "carescan/ui/CareTile.h"

#include "kit/BentoTileBackground.h"
#include "kit/TileArtwork.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qv {

QColor CareTile::white(qreal opacity)
{
    QColor c(Qt::white);
    c.setAlphaF(float(opacity));
    return c;
}

void CareTile::drawText(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
    Qt::Alignment align, qreal minScale)
{
    QFont f = font;
    const qreal width = QFontMetricsF(f).horizontalAdvance(text);
    // A text 200 wide in a 160 wide rect scales by 0.8, so a 20 pixel font becomes 16; with a
    // minScale of 1 it stays at 20 and is elided below. The font must be sized in pixels, since
    // pixelSize() is -1 for one set in points.
    if (width > rect.width() && width > 0)
        f.setPixelSize(std::max(1, int(f.pixelSize() * std::max(minScale, rect.width() / width))));
    p.setFont(f);
    p.setPen(color);
    p.drawText(rect, align | Qt::TextSingleLine, QFontMetricsF(f).elidedText(text, Qt::ElideRight, rect.width()));
}

double CareTile::limited(double progress)
{
    // Written as a negation because every comparison with NaN is false, so NaN lands here too.
    if (!(progress > 0))
        return 0;
    return std::min(progress, 1.0);
}

QRectF CareTile::bodyRect(const QRectF& frame)
{
    // For a width of 1000 the inset is 6 a side, leaving 988; grown by 1.012 that is 999.9, still
    // within the frame.
    const qreal dx = frame.width() * kHoverGrowth / 2, dy = frame.height() * kHoverGrowth / 2;
    return frame.adjusted(dx, dy, -dx, -dy);
}

void CareTile::paintShadow(QPainter& p, const QRectF& frame) const
{
    const QRectF body = bodyRect(frame);
    const qreal scale = 1 + kHoverGrowth * growth();
    const QSizeF size = body.size() * scale;
    // On whole pixels: the shadow is drawn in slices, and slices that meet between pixels leave seams.
    const QRectF grown(body.center() - QPointF(size.width(), size.height()) / 2, size);
    const QRectF snapped(QPointF(std::round(grown.left()), std::round(grown.top())),
        QPointF(std::round(grown.right()), std::round(grown.bottom())));
    p.save();
    // Multiplied, so an opacity the caller has already set on the painter still counts.
    p.setOpacity(p.opacity() * backgroundOpacity());
    BentoTileBackground::paintShadows(p, snapped, m_colors, kRadius);
    p.restore();
}

CareTile::CareTile(QString symbol, QList<QColor> colors, QWidget* parent)
    : QWidget(parent)
    , m_symbol(std::move(symbol))
    , m_colors(std::move(colors))
{ }

void CareTile::paintFrame(
    QPainter& p, qreal backgroundOpacity, qreal artSize, QPointF artCentre, qreal artOpacity) const
{
    const QRectF r = tileRect();
    QPainterPath clip;
    clip.addRoundedRect(r, kRadius, kRadius);
    p.save();
    p.setClipPath(clip);
    p.setOpacity(backgroundOpacity);
    BentoTileBackground::paintBody(p, r, m_colors, kRadius);
    // Replaces the background's opacity rather than multiplying with it, so the two values are
    // independent of each other.
    p.setOpacity(artOpacity);
    TileArtwork::paint(p, artCentre, m_symbol, m_colors, artSize, -10);
    p.restore();
}

} // namespace qv
