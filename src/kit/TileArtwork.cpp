/*
 * Draws a rotated gradient tile with a symbol, whose shadow and glow spread past the widget's
 * square. The widget hands a graphics effect a callback that runs the static paint() with the
 * gradient resolved for the current appearance. paint() lays down the halo through paintHalo(),
 * then body, sheen, rim and symbol over it. prepareLayers() runs the same paintHalo() on a scratch
 * image, so it asks for the same blurred layers.
 */
#include "kit/TileArtwork.h"

#include "kit/Paint.h"
#include "kit/Symbol.h"

#include <QPainter>

namespace qv {

TileArtwork::TileArtwork(QString symbol, Gradient colors, qreal size, qreal rotationDegrees, QWidget* parent)
    : QWidget(parent)
    , m_symbol(std::move(symbol))
    , m_colors(std::move(colors))
    , m_size(size)
    , m_rotation(rotationDegrees)
{
    setFixedSize(qCeil(size), qCeil(size));
    const qreal m = overflow(size);
    // The effect is owned by the widget whose pointer its callback captures. At size 100 the
    // margins are 75 on each side.
    setGraphicsEffect(new kit::OverflowEffect(
        QMarginsF(m, m, m, m),
        [this](QPainter& p, const QRectF& r) {
            paint(p, r.center(), m_symbol, m_colors.resolve(Theme::appearanceOf(this)), m_size, m_rotation);
        },
        this));
}

QSize TileArtwork::sizeHint() const
{
    return QSize(qCeil(m_size), qCeil(m_size));
}

void TileArtwork::paintHalo(
    QPainter& p, QPointF centre, const QColor& first, const QColor& second, qreal size, qreal rotationDegrees)
{
    const QRectF local(-size / 2, -size / 2, size, size);
    // The coloured shadow comes after the rotation, so it falls straight down in the container.
    QColor shadow = second;
    shadow.setAlphaF(0.65f);
    // Turned about the art's own centre, so that every artwork of this size and angle finds one blurred layer.
    QTransform turn;
    turn.rotate(rotationDegrees);
    p.save();
    p.translate(centre);
    const QPainterPath turned = turn.map(kit::roundedRect(local, cornerRadius(size)));
    // Only the path is turned, not the painter, so at size 100 the shadow lies 10 units down at
    // any angle.
    kit::drawShadow(p, turned, shadow, 0.22 * size, QPointF(0, 0.1 * size));
    kit::drawGlow(p, turned, first, 0.24 * size, 0.55);
    p.restore();
}

void TileArtwork::prepareLayers(
    const QList<QList<QColor>>& palettes, qreal size, qreal rotationDegrees, qreal devicePixelRatio)
{
    // Only the blurred layers are wanted: what lands on this pixel is thrown away.
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    scratch.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&scratch);
    p.setRenderHint(QPainter::Antialiasing);
    for (const QList<QColor>& colors : palettes)
        if (colors.size() >= 2)
            paintHalo(p, QPointF(), colors[0], colors[1], size, rotationDegrees);
}

void TileArtwork::paint(
    QPainter& p, QPointF centre, const QString& symbol, const QList<QColor>& colors, qreal size, qreal rotationDegrees)
{
    if (colors.size() < 2)
        return;
    const QColor first = colors[0];
    const QColor second = colors[1];
    const qreal c = cornerRadius(size);
    const QRectF local(-size / 2, -size / 2, size, size);
    QTransform rot;
    rot.translate(centre.x(), centre.y());
    rot.rotate(rotationDegrees);

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // This must precede the transform below: paintHalo() moves and turns by itself, and would
    // otherwise do both twice.
    paintHalo(p, centre, first, second, size, rotationDegrees);
    // Combined with the painter's existing transform rather than replacing it, so a caller's own
    // offset or scale still holds.
    p.setTransform(rot, true);

    const QPainterPath body = kit::roundedRect(local, c);
    QLinearGradient fill(local.topLeft(), local.bottomRight());
    fill.setColorAt(0, first);
    fill.setColorAt(1, second);
    p.fillPath(body, fill);
    const qreal end = 0.62 * size;
    QRadialGradient sheen(local.topLeft(), end);
    sheen.setColorAt(2.0 / end, whiteAlpha(0.42));
    sheen.setColorAt(1, whiteAlpha(0));
    p.fillPath(body, sheen);
    QLinearGradient rim(local.topLeft(), local.bottomRight());
    rim.setColorAt(0, whiteAlpha(0.7));
    rim.setColorAt(1, whiteAlpha(0.04));
    kit::strokeInside(p, body, 0.014 * size, rim);

    const Symbol sym(symbol);
    const qreal s = 0.44 * size;
    // The symbol's shadow, unlike the halo's, shifts along the tilted axis, as the painter is
    // already turned. The key carries the symbol's name so that different symbols do not share
    // one.
    kit::drawBlurred(
        p, local, 0.08 * size, 1.0,
        [&](QPainter& q) { sym.paint(q, local.translated(0, 0.045 * size), blackAlpha(0.3), s); },
        "tile-symbol:" + symbol.toUtf8());
    sym.paint(p, local, Qt::white, s);
    p.restore();
}

} // namespace qv
