#include "largefiles/ui/ScreenParts.h"

#include "kit/Motion.h"

#include <QPainter>

namespace qv {

ScreenRule::ScreenRule(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
}

void ScreenRule::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Theme::neutral(0.1).resolve(this));
}

ScreenSurface::ScreenSurface(bool topLine, DynamicColor fill, QWidget* parent)
    : QWidget(parent)
    , m_topLine(topLine)
    , m_fill(std::move(fill))
{ }

void ScreenSurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_fill.resolve(this));
    if (m_topLine)
        p.fillRect(QRect(0, 0, width(), 1), Theme::hairline().resolve(this));
}

ScreenSpinner::ScreenSpinner(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(20, 20);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
    m_timer.setInterval(80);
}

void ScreenSpinner::showEvent(QShowEvent*)
{
    if (!kit::reduceMotion())
        m_timer.start();
}

void ScreenSpinner::hideEvent(QHideEvent*)
{
    m_timer.stop();
}

void ScreenSpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.setPen(QPen(Theme::neutral(0.12).resolve(this), 2.5));
    p.drawEllipse(r);
    p.setPen(QPen(Theme::textSecondary().resolve(this), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(r, -m_angle * 16, 90 * 16);
}

} // namespace qv
