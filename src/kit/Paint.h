#pragma once

#include "kit/Theme.h"

#include <QGraphicsEffect>
#include <QImage>
#include <QPainterPath>

#include <functional>

class QWidget;

namespace qv::kit {

// Continuous-corner rounded rectangle and capsule outlines.
QPainterPath roundedRect(const QRectF& rect, qreal radius);
QPainterPath capsule(const QRectF& rect);

// Blurs every channel of a premultiplied image in place, like a Gaussian whose radius is `radius`.
void blurImage(QImage& image, qreal radius);

// A soft shadow of `shape` in `color`, blurred by `radius` and moved by `offset`, drawn outside the shape.
void drawShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius, QPointF offset);

// Paints `paint` (in local coordinates) into an offscreen layer, blurs it by `radius` and draws the layer
// at `opacity`. `bounds` must cover what `paint` draws.
void drawBlurred(
    QPainter& painter, const QRectF& bounds, qreal radius, qreal opacity, const std::function<void(QPainter&)>& paint);

// A border of `width` drawn inside `shape`'s outline (the stroke never leaves the shape).
void strokeInside(QPainter& painter, const QPainterPath& shape, qreal width, const QBrush& brush);

// Draws a widget's shadows and glows beyond its own rectangle: `behind` paints first, in the widget's
// coordinates, into the widget's rectangle grown by `margins`; then the widget itself is drawn.
class OverflowEffect : public QGraphicsEffect {
public:
    using Painter = std::function<void(QPainter&, const QRectF& widgetRect)>;
    OverflowEffect(QMarginsF margins, Painter behind, QObject* parent = nullptr);
    void setMargins(QMarginsF margins);

protected:
    QRectF boundingRectFor(const QRectF& rect) const override;
    void draw(QPainter* painter) override;

private:
    QMarginsF m_margins;
    Painter m_behind;
};

// QLabel-free text drawing helpers read the colour at paint time, so they follow the appearance.
QColor resolve(const DynamicColor& color, const QWidget* widget);

} // namespace qv::kit
