#include "kit/Paint.h"

#include <QCache>
#include <QPaintDevice>
#include <QPainter>
#include <QWidget>

#include <array>
#include <atomic>
#include <cmath>
#include <vector>

namespace qv::kit {

namespace {

// One box-blur pass of half-width r along rows (horizontal) or columns, on all four channels. Works on the
// raw pixels: one detach check per pass, not one per pixel.
void boxPass(QImage& img, int r, bool horizontal)
{
    if (r <= 0)
        return;
    const int w = img.width();
    const int h = img.height();
    const int lines = horizontal ? h : w;
    const int len = horizontal ? w : h;
    auto* bits = reinterpret_cast<QRgb*>(img.bits());
    const qsizetype stride = img.bytesPerLine() / qsizetype(sizeof(QRgb));
    const qsizetype lineStep = horizontal ? stride : 1;
    const qsizetype pixelStep = horizontal ? 1 : stride;
    std::vector<quint32> line(static_cast<size_t>(len));
    const int window = 2 * r + 1;
    for (int l = 0; l < lines; ++l) {
        QRgb* px = bits + l * lineStep;
        for (int i = 0; i < len; ++i)
            line[size_t(i)] = px[i * pixelStep];
        int sa = 0, sr = 0, sg = 0, sb = 0;
        auto add = [&](int i, int sign) {
            if (i < 0 || i >= len)
                return;
            const quint32 v = line[size_t(i)];
            sa += sign * int(qAlpha(v));
            sr += sign * int(qRed(v));
            sg += sign * int(qGreen(v));
            sb += sign * int(qBlue(v));
        };
        for (int i = -r; i <= r; ++i)
            add(i, 1);
        for (int i = 0; i < len; ++i) {
            px[i * pixelStep] = qRgba(sr / window, sg / window, sb / window, sa / window);
            add(i - r, -1);
            add(i + r + 1, 1);
        }
    }
}

std::atomic<quint64> g_blurs { 0 };

// Blurred layers by what they show, so a repaint or an animation frame draws a ready image. The cost is in
// kilobytes; QCache drops the least recently used layer beyond the budget. GUI thread only, like painting.
QCache<QByteArray, QImage>& layerCache()
{
    static QCache<QByteArray, QImage> cache(48 * 1024);
    return cache;
}

} // namespace

void trimBlurredLayers(qsizetype keepKiB)
{
    QCache<QByteArray, QImage>& cache = layerCache();
    const qsizetype bound = cache.maxCost();
    cache.setMaxCost(std::min(keepKiB, bound));
    cache.setMaxCost(bound);
}

namespace {

void put(const QByteArray& key, const QImage& image)
{
    layerCache().insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
}

void addReal(QByteArray& key, qreal v)
{
    const qint32 q = qint32(std::lround(v * 64));
    key.append(reinterpret_cast<const char*>(&q), sizeof q);
}

qreal pixelRatio(const QPainter& painter)
{
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

qreal padFor(qreal radius)
{
    return std::ceil(radius * 1.6) + 2;
}

// The shadow of `shape` (whose bounding box starts at the origin) in opaque `rgb`, moved by `offset`, blurred
// and cut away where the shape lies, as an image whose top left is at `origin` in the shape's coordinates.
QImage shadowLayer(const QPainterPath& shape, QRgb rgb, qreal radius, QPointF offset, qreal dpr, QPointF& origin)
{
    const qreal pad = padFor(radius);
    const QRectF box = shape.boundingRect();
    const QRectF area = box.translated(offset).adjusted(-pad, -pad, pad, pad);
    origin = area.topLeft();
    const QSize px(std::max(1, int(std::ceil(area.width() * dpr))), std::max(1, int(std::ceil(area.height() * dpr))));
    QImage layer(px, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter lp(&layer);
    lp.setRenderHint(QPainter::Antialiasing);
    lp.scale(dpr, dpr);
    lp.translate(-area.topLeft());
    lp.setPen(Qt::NoPen);
    lp.setBrush(QColor::fromRgb(rgb));
    lp.drawPath(shape.translated(offset));
    lp.end();
    blurImage(layer, radius * dpr);
    // Only outside the shape: under a translucent surface a shadow would read as a dark stain.
    QPainter cut(&layer);
    cut.setRenderHint(QPainter::Antialiasing);
    cut.scale(dpr, dpr);
    cut.translate(-area.topLeft());
    cut.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    cut.setPen(Qt::NoPen);
    cut.setBrush(Qt::black);
    cut.drawPath(shape);
    cut.end();
    layer.setDevicePixelRatio(dpr);
    return layer;
}

// The cached shadow layer of a shape placed with its bounding box at the origin; `origin` as above.
QImage cachedShadow(const QPainterPath& local, QRgb rgb, qreal radius, QPointF offset, qreal dpr, QPointF& origin)
{
    QByteArray key("shadow");
    key.reserve(32 + local.elementCount() * 9);
    key.append(reinterpret_cast<const char*>(&rgb), sizeof rgb);
    for (qreal v : { radius, offset.x(), offset.y(), dpr })
        addReal(key, v);
    for (int i = 0; i < local.elementCount(); ++i) {
        const QPainterPath::Element e = local.elementAt(i);
        key.append(char(e.type));
        addReal(key, e.x);
        addReal(key, e.y);
    }
    const qreal pad = padFor(radius);
    const QRectF box = local.boundingRect();
    origin = box.translated(offset).topLeft() - QPointF(pad, pad);
    if (const QImage* hit = layerCache().object(key))
        return *hit;
    QPointF at;
    const QImage layer = shadowLayer(local, rgb, radius, offset, dpr, at);
    put(key, layer);
    return layer;
}

void drawAtOpacity(QPainter& painter, QPointF at, const QImage& image, qreal opacity)
{
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawImage(at, image);
    painter.restore();
}

} // namespace

QPainterPath roundedRect(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    const qreal r = std::min({ radius, rect.width() / 2, rect.height() / 2 });
    path.addRoundedRect(rect, std::max(0.0, r), std::max(0.0, r));
    return path;
}

QPainterPath capsule(const QRectF& rect)
{
    return roundedRect(rect, std::min(rect.width(), rect.height()) / 2);
}

void blurImage(QImage& image, qreal radius)
{
    if (radius <= 0 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ++g_blurs;
    const qreal sigma = radius / 2.0;
    const int r = std::max(1, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, r, true);
        boxPass(image, r, false);
    }
}

void drawBlurred(QPainter& painter, const QRectF& bounds, qreal radius, qreal opacity,
    const std::function<void(QPainter&)>& paint, const QByteArray& cacheKey)
{
    const qreal dpr = pixelRatio(painter);
    const qreal pad = padFor(radius);
    const QRectF area = bounds.adjusted(-pad, -pad, pad, pad);
    QByteArray key;
    if (!cacheKey.isEmpty()) {
        key = "layer" + cacheKey;
        for (qreal v : { bounds.width(), bounds.height(), radius, dpr })
            addReal(key, v);
        if (const QImage* hit = layerCache().object(key)) {
            drawAtOpacity(painter, area.topLeft(), *hit, opacity);
            return;
        }
    }
    const QSize px(std::max(1, int(std::ceil(area.width() * dpr))), std::max(1, int(std::ceil(area.height() * dpr))));
    QImage layer(px, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        lp.scale(dpr, dpr);
        lp.translate(-area.topLeft());
        paint(lp);
    }
    blurImage(layer, radius * dpr);
    layer.setDevicePixelRatio(dpr);
    if (!key.isEmpty())
        put(key, layer);
    drawAtOpacity(painter, area.topLeft(), layer, opacity);
}

void drawShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius, QPointF offset)
{
    if (color.alpha() == 0 || shape.isEmpty())
        return;
    // Blurring is linear: the layer is made once in the opaque colour and drawn at the colour's alpha, and a
    // shape that only moves finds its layer again.
    const QPointF corner = shape.boundingRect().topLeft();
    QPointF origin;
    const QImage layer = cachedShadow(
        shape.translated(-corner), color.rgb() | 0xff000000u, radius, offset, pixelRatio(painter), origin);
    drawAtOpacity(painter, corner + origin, layer, color.alphaF());
}

void drawShadow(
    QPainter& painter, const QRectF& rect, qreal cornerRadius, const QColor& color, qreal radius, QPointF offset)
{
    if (color.alpha() == 0 || rect.isEmpty())
        return;
    const qreal c = std::max(0.0, std::min({ cornerRadius, rect.width() / 2, rect.height() / 2 }));
    // Away from the corners a rounded rectangle's shadow does not change along an edge, so one small layer
    // serves every size: its corners are drawn as they are and its middle row and column are stretched.
    const qreal reach = std::ceil(radius * 1.6) + 1;
    const qreal mx = std::ceil(c + reach + std::abs(offset.x())) + 1;
    const qreal my = std::ceil(c + reach + std::abs(offset.y())) + 1;
    const bool sliceX = rect.width() > 2 * mx + 1;
    const bool sliceY = rect.height() > 2 * my + 1;
    const QSizeF small(sliceX ? 2 * mx + 1 : rect.width(), sliceY ? 2 * my + 1 : rect.height());
    const qreal dpr = pixelRatio(painter);
    QPointF origin;
    const QImage layer = cachedShadow(
        roundedRect(QRectF(QPointF(0, 0), small), c), color.rgb() | 0xff000000u, radius, offset, dpr, origin);
    if (!sliceX && !sliceY) {
        drawAtOpacity(painter, rect.topLeft() + origin, layer, color.alphaF());
        return;
    }
    // Source edges in the layer's own coordinates (logical units from its top left), and where they land.
    const QSizeF full = QSizeF(layer.size()) / dpr;
    auto edges = [](bool slice, qreal origin, qreal m, qreal length, qreal smallLength, qreal fullLength,
                     std::array<qreal, 4>& src, std::array<qreal, 4>& dst) {
        if (!slice) {
            src = { 0, 0, 0, fullLength };
            dst = { 0, 0, 0, fullLength };
            return;
        }
        const qreal stretch = length - smallLength;
        src = { 0, m - origin, m + 1 - origin, fullLength };
        dst = { 0, m - origin, m + 1 + stretch - origin, fullLength + stretch };
    };
    std::array<qreal, 4> sx, dx, sy, dy;
    edges(sliceX, origin.x(), mx, rect.width(), small.width(), full.width(), sx, dx);
    edges(sliceY, origin.y(), my, rect.height(), small.height(), full.height(), sy, dy);
    const QPointF at = rect.topLeft() + origin;
    painter.save();
    painter.setOpacity(painter.opacity() * color.alphaF());
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            if (sx[i + 1] <= sx[i] || sy[j + 1] <= sy[j])
                continue;
            const QRectF target(at.x() + dx[i], at.y() + dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]);
            const QRectF source(sx[i] * dpr, sy[j] * dpr, (sx[i + 1] - sx[i]) * dpr, (sy[j + 1] - sy[j]) * dpr);
            painter.drawImage(target, layer, source);
        }
    }
    painter.restore();
}

quint64 blurCount()
{
    return g_blurs.load();
}

void strokeInside(QPainter& painter, const QPainterPath& shape, qreal width, const QBrush& brush)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(shape, Qt::IntersectClip);
    QPen pen(brush, width * 2);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();
}

OverflowEffect::OverflowEffect(QMarginsF margins, Painter behind, QObject* parent)
    : QGraphicsEffect(parent)
    , m_margins(margins)
    , m_behind(std::move(behind))
{ }

void OverflowEffect::setMargins(QMarginsF margins)
{
    if (margins == m_margins)
        return;
    m_margins = margins;
    updateBoundingRect();
}

QRectF OverflowEffect::boundingRectFor(const QRectF& rect) const
{
    return rect.marginsAdded(m_margins);
}

void OverflowEffect::draw(QPainter* painter)
{
    if (m_behind) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        m_behind(*painter, sourceBoundingRect(Qt::LogicalCoordinates));
        painter->restore();
    }
    drawSource(painter);
}

QColor resolve(const DynamicColor& color, const QWidget* widget)
{
    return color.resolve(widget);
}

} // namespace qv::kit
