#include "kit/Paint.h"

#include <QPaintDevice>
#include <QPainter>
#include <QWidget>

#include <cmath>
#include <vector>

namespace qv::kit {

namespace {

// One box-blur pass of half-width r along rows (horizontal) or columns, on all four channels.
void boxPass(QImage& img, int r, bool horizontal)
{
    if (r <= 0)
        return;
    const int w = img.width();
    const int h = img.height();
    const int lines = horizontal ? h : w;
    const int len = horizontal ? w : h;
    std::vector<quint32> line(static_cast<size_t>(len));
    const int window = 2 * r + 1;
    for (int l = 0; l < lines; ++l) {
        auto px = [&](int i) -> QRgb& {
            return horizontal ? reinterpret_cast<QRgb*>(img.scanLine(l))[i]
                              : reinterpret_cast<QRgb*>(img.scanLine(i))[l];
        };
        for (int i = 0; i < len; ++i)
            line[size_t(i)] = px(i);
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
            px(i) = qRgba(sr / window, sg / window, sb / window, sa / window);
            add(i - r, -1);
            add(i + r + 1, 1);
        }
    }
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
    const qreal sigma = radius / 2.0;
    const int r = std::max(1, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, r, true);
        boxPass(image, r, false);
    }
}

void drawBlurred(
    QPainter& painter, const QRectF& bounds, qreal radius, qreal opacity, const std::function<void(QPainter&)>& paint)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal pad = std::ceil(radius * 1.6) + 2;
    const QRectF area = bounds.adjusted(-pad, -pad, pad, pad);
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
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawImage(area.topLeft(), layer);
    painter.restore();
}

void drawShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius, QPointF offset)
{
    if (color.alpha() == 0 || shape.isEmpty())
        return;
    // Only outside the shape: under a translucent surface a shadow would read as a dark stain.
    painter.save();
    const QRectF reach
        = shape.boundingRect().translated(offset).adjusted(-radius * 3, -radius * 3, radius * 3, radius * 3);
    QPainterPath outside;
    outside.addRect(reach.united(shape.boundingRect()));
    painter.setClipPath(outside.subtracted(shape), Qt::IntersectClip);
    drawBlurred(painter, shape.boundingRect().translated(offset), radius, 1.0, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(shape.translated(offset));
    });
    painter.restore();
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
