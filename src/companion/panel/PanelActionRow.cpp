/*
 * Implements a clickable footer row that paints itself. Enter and leave events go to setHovering,
 * which moves one hover amount between 0 and 1, either directly or through an animation. Each step
 * asks for a repaint, and both the fill and the icon colour are computed from that amount, so they
 * stay in step.
 */
#include "companion/panel/PanelActionRow.h"

#include "companion/panel/HelperTheme.h"
#include "companion/panel/PanelParts.h"
#include "kit/Motion.h"
#include "kit/Paint.h"
#include "kit/Symbol.h"

#include <QPainter>

#include <cmath>

namespace qv {

namespace {

constexpr qreal kInset = 6; // the row's own margin inside the panel
constexpr qreal kPadX = 12;
constexpr qreal kPadY = 7;
constexpr qreal kIconFrame = 18;
constexpr qreal kIconSize = 12;

} // namespace

PanelActionRow::PanelActionRow(QString icon, QString title, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , m_icon(std::move(icon))
    , m_action(std::move(action))
{
    setText(title);
    setFont(PanelParts::font(11.5));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // An empty action is allowed; the click then does nothing here.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    m_hoverMotion.setDuration(120);
    m_hoverMotion.setEasingCurve(QEasingCurve::OutQuad);
    connect(&m_hoverMotion, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_hoverAmount = v.toReal();
        update();
    });
}

QColor PanelActionRow::iconColor() const
{
    const QColor from = HelperTheme::textSecondary();
    const QColor to = HelperTheme::textPrimary();
    // Blends each channel linearly. Both colours are white, so in effect only the alpha moves:
    // from 0.72 to 0.96, with 0.84 at the halfway point.
    const auto mix = [t = m_hoverAmount](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
        mix(from.alphaF(), to.alphaF()));
}

QColor PanelActionRow::fillColor() const
{
    return HelperTheme::withOpacity(HelperTheme::highlight(), m_hoverAmount);
}

void PanelActionRow::setHovering(bool hovering)
{
    m_hovering = hovering;
    const qreal target = hovering ? 1 : 0;
    // The running animation is stopped before it gets new end points. It restarts from the amount
    // reached so far, so a pointer leaving at 0.4 fades from 0.4 to 0 without a jump.
    m_hoverMotion.stop();
    // A hidden row has no fade to show, so it takes the final look at once, as it does with
    // reduced motion.
    if (!isVisible() || kit::reduceMotion()) {
        m_hoverAmount = target;
        update();
        return;
    }
    m_hoverMotion.setStartValue(m_hoverAmount);
    m_hoverMotion.setEndValue(target);
    m_hoverMotion.start();
}

QSize PanelActionRow::sizeHint() const
{
    // The taller of text and icon sets the height, plus 7 above and below.
    const qreal h = std::max(QFontMetricsF(font()).height(), Symbol::boxSide(kIconSize));
    return QSize(340, int(std::ceil(h + 2 * kPadY)));
}

void PanelActionRow::enterEvent(QEnterEvent*)
{
    setHovering(true);
}

void PanelActionRow::leaveEvent(QEvent*)
{
    setHovering(false);
}

void PanelActionRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Only the painted fill is inset; the widget itself still takes hover and clicks across its
    // full width.
    const QRectF r = QRectF(rect()).adjusted(kInset, 0, -kInset, 0);
    if (m_hoverAmount > 0)
        p.fillPath(kit::roundedRect(r, 8), fillColor());
    const QRectF icon(r.left() + kPadX, 0, kIconFrame, height());
    Symbol(m_icon).paint(p, icon, iconColor(), kIconSize);
    p.setFont(font());
    p.setPen(HelperTheme::textPrimary());
    // The title starts 9 after the icon frame. In a row 340 wide the frame ends at 6 + 12 + 18 =
    // 36, so the text runs from 45 to 322, leaving 18 at the right.
    p.drawText(QRectF(icon.right() + 9, 0, r.right() - kPadX - icon.right() - 9, height()),
        Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace qv
