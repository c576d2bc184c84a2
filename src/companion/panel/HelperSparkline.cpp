/*
 * Draws a small history chart from a list of numbers. The setters store new input and ask for a
 * repaint only when it differs; each paint turns the values into points through
 * PanelRules::sparklinePoints. An empty result selects the placeholder capsule, otherwise a faded
 * area goes down first and the line on top of it.
 */
#include "companion/panel/HelperSparkline.h"

#include "companion/panel/HelperTheme.h"
#include "companion/panel/PanelRules.h"
#include "kit/Paint.h"

#include <QPainter>
#include <QPainterPath>

namespace qv {

HelperSparkline::HelperSparkline(QList<double> values, QColor tint, int height, QWidget* parent)
    : QWidget(parent)
    , m_values(std::move(values))
    , m_tint(tint)
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HelperSparkline::setValues(const QList<double>& values)
{
    if (values != m_values) {
        m_values = values;
        update();
    }
}

void HelperSparkline::setTint(const QColor& tint)
{
    if (tint != m_tint) {
        m_tint = tint;
        update();
    }
}

bool HelperSparkline::showsPlaceholder() const
{
    // Asks the same function as paintEvent but with a fixed size, so the answer does not depend on
    // the widget's current layout.
    return PanelRules::sparklinePoints(m_values, QSizeF(100, 30)).isEmpty();
}

void HelperSparkline::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = this->size();
    const QList<QPointF> points = PanelRules::sparklinePoints(m_values, size);
    if (points.isEmpty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(HelperTheme::withOpacity(HelperTheme::track(), 0.6));
        p.drawPath(kit::capsule(QRectF(rect())));
        return;
    }
    QPainterPath area(QPointF(0, size.height()));
    QPainterPath line(points.front());
    for (const QPointF& pt : points) {
        area.lineTo(pt);
        // The line path already starts at the first point, so that one is skipped by address; this
        // works because the loop takes references.
        if (&pt != &points.front())
            line.lineTo(pt);
    }
    area.lineTo(size.width(), size.height());
    area.closeSubpath();
    // The fade spans the widget's height, not the line's, so the area under low values starts
    // fainter.
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, HelperTheme::withOpacity(m_tint, 0.28));
    g.setColorAt(1, HelperTheme::withOpacity(m_tint, 0.02));
    p.fillPath(area, g);
    QPen pen(m_tint, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.strokePath(line, pen);
}

} // namespace qv
