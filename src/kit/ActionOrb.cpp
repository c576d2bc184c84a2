/*
 * Paints a round button wholly through a graphics effect: paintEvent is empty, and paintOrb runs
 * from the effect set at the end of the constructor. Three animations write m_pulse, m_spin and
 * m_hover and ask for a repaint, while paintOrb only reads them. Showing the widget, setBusy and
 * the end of reduced motion all pass through startLoops, where m_pulsing and m_spinning record
 * which loops are running. The hover animation stands apart and does not look at the motion
 * setting.
 */
#include "kit/ActionOrb.h"

#include "kit/FocusRing.h"
#include "kit/Fonts.h"
#include "kit/Motion.h"
#include "kit/Paint.h"
#include "kit/Theme.h"

#include <QPainter>

#include <cmath>

namespace qv {

ActionOrb::ActionOrb(const QString& title, bool busy, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , m_busy(busy)
    , m_action(std::move(action))
{
    setText(title);
    setAccessibleName(title);
    setFixedSize(108, 108);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    kit::trackKeyboardFocus();
    // An orb made without an action still emits clicked; only the call is skipped.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    m_pulseAnimation.setDuration(1900);
    m_pulseAnimation.setEasingCurve(QEasingCurve::OutCubic);
    m_pulseAnimation.setStartValue(0.0);
    m_pulseAnimation.setEndValue(1.0);
    m_pulseAnimation.setLoopCount(-1);
    connect(&m_pulseAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_pulse = v.toReal();
        update();
    });
    m_spinAnimation.setDuration(1000);
    m_spinAnimation.setStartValue(0.0);
    m_spinAnimation.setEndValue(360.0);
    m_spinAnimation.setLoopCount(-1);
    connect(&m_spinAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_spin = v.toReal();
        update();
    });
    m_hoverAnimation.setDuration(160);
    m_hoverAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_hover = v.toReal();
        update();
    });
    connect(&kit::MotionSettings::shared(), &kit::MotionSettings::reduceMotionChanged, this, [this](bool reduce) {
        if (reduce) {
            m_pulseAnimation.stop();
            m_spinAnimation.stop();
            // The flags must fall together with the loops, or startLoops would take them for
            // running and not start them again when motion returns.
            m_pulsing = m_spinning = false;
            m_spin = 0;
            update();
        } else if (isVisible()) {
            // A hidden orb needs nothing here, because showEvent starts the loops when it appears.
            startLoops();
        }
    });
    // Glow, ripple and hover growth all reach past the 108 × 108 frame.
    setGraphicsEffect(new kit::OverflowEffect(
        QMarginsF(40, 40, 40, 48), [this](QPainter& p, const QRectF& r) { paintOrb(p, r); }, this));
}

std::pair<qreal, qreal> ActionOrb::ripple(qreal t)
{
    // Both values run linearly in t: at 0.5 the scale is 1.03 and the opacity 0.425, and at 1 the
    // ring has grown to 1.14 and faded out.
    return { 0.92 + (1.14 - 0.92) * t, 0.85 * (1 - t) };
}

bool ActionOrb::isRippleShown() const
{
    return !kit::reduceMotion();
}

void ActionOrb::setBusy(bool busy)
{
    m_busy = busy;
    // The orb may have been shown long ago, so the arc's loop has to be started from here as well.
    startLoops();
    update();
}

void ActionOrb::showEvent(QShowEvent* e)
{
    QAbstractButton::showEvent(e);
    startLoops();
}

void ActionOrb::startLoops()
{
    if (kit::reduceMotion())
        return;
    if (!m_pulsing) {
        m_pulsing = true;
        m_pulseAnimation.start();
    }
    if (m_busy && !m_spinning) {
        m_spinning = true;
        m_spinAnimation.start();
    }
}

void ActionOrb::setHovering(bool hovering)
{
    m_hovering = hovering;
    // start() does nothing on a running animation, so the old run is stopped first. Starting from
    // m_hover avoids a jump: a pointer leaving when it is 0.4 shrinks the orb from 0.4 back to 0.
    m_hoverAnimation.stop();
    m_hoverAnimation.setStartValue(m_hover);
    m_hoverAnimation.setEndValue(hovering ? 1.0 : 0.0);
    m_hoverAnimation.start();
}

void ActionOrb::enterEvent(QEnterEvent* e)
{
    QAbstractButton::enterEvent(e);
    setHovering(true);
}

void ActionOrb::leaveEvent(QEvent* e)
{
    QAbstractButton::leaveEvent(e);
    setHovering(false);
}

void ActionOrb::paintOrb(QPainter& p, const QRectF& rect) const
{
    const QPointF c = rect.center();
    // With the origin at the centre, the shapes below use coordinates around 0 and hovering grows
    // them evenly: at m_hover 1 the 76 wide sphere is drawn 79.8 wide.
    p.translate(c);
    p.scale(currentScale(), currentScale());

    if (isRippleShown()) {
        // Until the loop has started the ring stands at phase 0, with scale 0.92 and opacity 0.85.
        const auto [scale, opacity] = ripple(m_pulsing ? m_pulse : 0.0);
        p.save();
        p.scale(scale, scale);
        p.setOpacity(opacity);
        p.setPen(QPen(whiteAlpha(0.32), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(-51, -51, 102, 102));
        p.restore();
    }
    if (m_busy) {
        p.save();
        // Turning the painter turns the arc, whose own start angle stays fixed; restore keeps the
        // sphere and title upright.
        p.rotate(m_spinning ? m_spin : 0.0);
        p.setPen(QPen(whiteAlpha(0.88), 3, Qt::SolidLine, Qt::RoundCap));
        // The arc covers 0...0.28 of the circle from 3 o'clock, clockwise as drawn.
        p.drawArc(QRectF(-44.5, -44.5, 89, 89), 0, -int(0.28 * 360 * 16));
        p.restore();
    }

    const QRectF sphere(-38, -38, 76, 76);
    QPainterPath circle;
    circle.addEllipse(sphere);
    QColor glow = rgbHex(0xB33BFF, 0.85);
    // Hovering blends the cached glows of its two ends instead of blurring a new one per frame.
    QColor rest = glow, hovered = glow;
    // The two alphas add up to the glow's 0.85: at m_hover 0.4 the resting glow gets 0.51 and the
    // hovered one 0.34.
    rest.setAlphaF(glow.alphaF() * float(1 - m_hover));
    hovered.setAlphaF(glow.alphaF() * float(m_hover));
    kit::drawShadow(p, circle, rest, 20, QPointF(0, 5));
    kit::drawShadow(p, circle, hovered, 26, QPointF(0, 5));
    QLinearGradient fill(sphere.topLeft(), sphere.bottomRight());
    fill.setColorAt(0, rgbHex(0xF05AFF));
    fill.setColorAt(1, rgbHex(0x7B2BFF));
    p.fillPath(circle, fill);
    QRadialGradient sheen(sphere.topLeft(), 46);
    // Stops are fractions of the radius 46, so the white is strongest within 2 units of the corner
    // and gone at 46.
    sheen.setColorAt(2.0 / 46.0, whiteAlpha(0.5));
    sheen.setColorAt(1, whiteAlpha(0));
    p.fillPath(circle, sheen);
    kit::strokeInside(p, circle, 2.5, whiteAlpha(0.88));

    const QFont font = kit::systemFont(14, QFont::Bold);
    p.setFont(font);
    const QRectF textBox(-54, -20, 108, 40);
    // A dark copy one unit lower goes first, so the white title stands out from the bright fill.
    p.setPen(blackAlpha(0.25));
    p.drawText(textBox.translated(0, 1), Qt::AlignCenter, text());
    p.setPen(Qt::white);
    p.drawText(textBox, Qt::AlignCenter, text());
    if (kit::showsFocusRing(this)) {
        // Around the sphere with a gap, inside the frame the ripple leaves free.
        QPainterPath ring;
        ring.addEllipse(QRectF(-44, -44, 88, 88));
        kit::paintFocusRing(p, this, ring);
    }
}

} // namespace qv
