/*
 * Turns an arc with a timer that starts on show and stops on hide, so a hidden spinner causes no
 * ticks. Each tick moves the angle and asks for a repaint.
 */
#include "kit/Spinner.h"

#include "kit/Motion.h"
#include "kit/Theme.h"

#include <QPainter>

namespace qv::kit {

Spinner::Spinner(QWidget* parent)
    : Spinner(Style {}, parent)
{ }

Spinner::Spinner(const Style& style, QWidget* parent)
    : QWidget(parent)
    , m_style(style)
    , m_angle(style.startAngle)
{
    setFixedSize(style.side, style.side);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Wraps at a full turn: 330 + 30 goes back to 0.
        m_angle = (m_angle + m_style.step) % 360;
        update();
    });
    m_timer.setInterval(style.interval);
}

void Spinner::showEvent(QShowEvent*)
{
    if (!reduceMotion())
        m_timer.start();
}

void Spinner::hideEvent(QHideEvent*)
{
    m_timer.stop();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal in = m_style.inset;
    const QRectF r = QRectF(rect()).adjusted(in, in, -in, -in);
    p.setPen(QPen(Theme::neutral(0.12).resolve(this), m_style.line));
    p.drawEllipse(r);
    p.setPen(QPen(Theme::textSecondary().resolve(this), m_style.line, Qt::SolidLine, Qt::RoundCap));
    // drawArc takes sixteenths of a degree and counts anticlockwise, so the negated start turns
    // the arc clockwise: 30 degrees becomes -480.
    p.drawArc(r, -m_angle * 16, m_style.arc * 16);
}

} // namespace qv::kit
