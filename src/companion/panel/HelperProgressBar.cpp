/*
 * Paints a capsule track and a gradient fill over it. The setters store a value and ask for a
 * repaint when it changed; paintEvent then takes the fill from fillRect, which uses the current
 * width, so a resize needs no extra bookkeeping.
 */
#include "companion/panel/HelperProgressBar.h"

#include "companion/panel/HelperTheme.h"
#include "companion/panel/PanelRules.h"
#include "kit/Paint.h"

#include <QPainter>

namespace qv {

HelperProgressBar::HelperProgressBar(double value, QColor tint, int height, QWidget* parent)
    : QWidget(parent)
    , m_value(value)
    , m_tint(tint)
    , m_height(height)
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HelperProgressBar::setValue(double value)
{
    if (!(value == m_value)) {
        m_value = value;
        update();
    }
}

void HelperProgressBar::setTint(const QColor& tint)
{
    if (tint != m_tint) {
        m_tint = tint;
        update();
    }
}

QRectF HelperProgressBar::fillRect() const
{
    // m_value is passed on as it was given; this class does not limit it itself.
    return QRectF(0, 0, PanelRules::fillWidth(width(), m_value, m_height), m_height);
}

void HelperProgressBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(HelperTheme::track());
    p.drawPath(kit::capsule(QRectF(rect())));
    const QRectF fill = fillRect();
    // The gradient spans the fill and not the track, so the full tint is reached at the fill's
    // right end at every value.
    QLinearGradient g(fill.topLeft(), fill.topRight());
    g.setColorAt(0, HelperTheme::withOpacity(m_tint, 0.85));
    g.setColorAt(1, m_tint);
    p.setBrush(g);
    p.drawPath(kit::capsule(fill));
}

} // namespace qv
