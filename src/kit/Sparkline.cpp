/*
 * Plots a list of fractions as a line over a fading area. Each paint computes the points afresh
 * from the values and the current size, so a resize needs no extra work. The area is filled first
 * and the line stroked over it.
 */
#include "kit/Sparkline.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qv {

Sparkline::Sparkline(QList<double> values, Gradient gradient, QWidget* parent)
    : QWidget(parent)
    , m_values(std::move(values))
    , m_gradient(std::move(gradient))
{ }

void Sparkline::setValues(QList<double> values)
{
    m_values = std::move(values);
    update();
}

QList<QPointF> Sparkline::points(const QList<double>& values, QSizeF size)
{
    QList<QPointF> out;
    const auto n = values.size();
    if (n < 2)
        return out;
    out.reserve(n);
    // At least two values are left here, so the divisor is never zero; three values across 120
    // stand 60 apart.
    const qreal step = size.width() / qreal(n - 1);
    for (qsizetype i = 0; i < n; ++i) {
        const double v = values[i];
        // y grows downwards, so the fraction is flipped: at height 40, 0.25 lands at y 30 and 1.5
        // is capped to y 0. NaN needs its own test because comparisons with it are false.
        const double f = (std::isnan(v) || v < 0) ? 1.0 : 1.0 - std::min(v, 1.0);
        out.append(QPointF(qreal(i) * step, size.height() * f));
    }
    return out;
}

void Sparkline::paintEvent(QPaintEvent*)
{
    const QSizeF size = this->size();
    const QList<QPointF> pts = points(m_values, size);
    if (pts.size() < 2)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Appearance a = Theme::appearanceOf(this);

    QPainterPath area;
    area.moveTo(pts.front().x(), size.height());
    for (const QPointF& pt : pts)
        area.lineTo(pt);
    area.lineTo(pts.back().x(), size.height());
    area.closeSubpath();
    QLinearGradient fade(0, 0, 0, size.height());
    fade.setColorAt(0, Theme::success().opacity(0.25).resolve(a));
    fade.setColorAt(1, Theme::success().opacity(0).resolve(a));
    p.fillPath(area, fade);

    // A separate open path, since stroking the area would also outline its sides and base.
    QPainterPath line;
    line.moveTo(pts.front());
    for (qsizetype i = 1; i < pts.size(); ++i)
        line.lineTo(pts[i]);
    QPen pen(
        QBrush(m_gradient.diagonal(QRectF(QPointF(0, 0), size), a)), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    p.strokePath(line, pen);
}

} // namespace qv
