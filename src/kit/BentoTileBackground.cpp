/*
 * Draws a glossy gradient card and the shadows around it. The painting functions are static and
 * take resolved colours, so tiles can use them without an instance; the widget paints its body in
 * paintEvent() and its shadows through an effect, as they reach past its rectangle.
 */
#include "kit/BentoTileBackground.h"

#include "kit/Paint.h"

#include <QPainter>

namespace qv {

BentoTileBackground::BentoTileBackground(Gradient colors, qreal radius, QWidget* parent)
    : QWidget(parent)
    , m_colors(std::move(colors))
    , m_radius(radius)
{
    setGraphicsEffect(new kit::OverflowEffect(
        shadowMargins(),
        [this](QPainter& p, const QRectF& r) {
            paintShadows(p, r, m_colors.resolve(Theme::appearanceOf(this)), m_radius);
        },
        this));
}

void BentoTileBackground::paintShadows(QPainter& p, const QRectF& rect, const QList<QColor>& colors, qreal radius)
{
    // The second colour tints the first shadow, so a shorter list draws none.
    if (colors.size() < 2)
        return;
    QColor coloured = colors[1];
    coloured.setAlphaF(0.45f);
    kit::drawShadow(p, rect, radius, coloured, 22, QPointF(0, 12));
    kit::drawShadow(p, rect, radius, blackAlpha(0.28), 16, QPointF(0, 8));
}

void BentoTileBackground::paintBody(QPainter& p, const QRectF& rect, const QList<QColor>& colors, qreal radius)
{
    // A single colour would make the stop position below 0 / 0.
    if (colors.size() < 2)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = kit::roundedRect(rect, radius);
    p.setClipPath(shape, Qt::IntersectClip);
    QLinearGradient fill(rect.topLeft(), rect.bottomRight());
    // Spreads the stops evenly: three colours land at 0, 0.5 and 1.
    for (qsizetype i = 0; i < colors.size(); ++i)
        fill.setColorAt(qreal(i) / qreal(colors.size() - 1), colors[i]);
    p.fillPath(shape, fill);
    QRadialGradient sheen(rect.topLeft(), 320);
    // Full strength up to 6 from the corner, then fading to nothing at 320.
    sheen.setColorAt(6.0 / 320.0, whiteAlpha(0.18));
    sheen.setColorAt(1, whiteAlpha(0));
    p.fillPath(shape, sheen);
    QLinearGradient rim(rect.topLeft(), rect.bottomRight());
    rim.setColorAt(0, whiteAlpha(0.4));
    rim.setColorAt(1, whiteAlpha(0.06));
    kit::strokeInside(p, rect, radius, 1, rim);
    p.restore();
}

void BentoTileBackground::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintBody(p, rect(), m_colors.resolve(Theme::appearanceOf(this)), m_radius);
}

} // namespace qv
