/*
 * Paints one result tile and turns clicks on it into two callbacks. The label stands at the top,
 * value and caption at the bottom left, and the open button with an optional selection circle at
 * the bottom right. openRect and toggleRect serve both painting and hit testing, so a change to
 * either moves the drawing and the click area together. Entering and leaving start an animation
 * whose value drives the lift, the button's fill and the outline.
 */
#include "privacy/ui/BentoResultTile.h"

#include "core/Format.h"
#include "kit/Fonts.h"
#include "kit/Symbol.h"

#include <QMouseEvent>
#include <QPainter>

namespace qv {

BentoResultTile::BentoResultTile(const TileSpec& spec, Content content, std::function<void()> onToggle,
    std::function<void()> onOpen, QWidget* parent)
    : CareTile(spec.symbol, spec.colors, parent)
    , m_label(spec.label)
    , m_content(std::move(content))
    , m_onToggle(std::move(onToggle))
    , m_onOpen(std::move(onOpen))
{
    setAttribute(Qt::WA_Hover);
    m_hoverAnimation.setDuration(160);
    m_hoverAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_hover = v.toReal();
        update();
    });
    setCursor(Qt::ArrowCursor);
    // Built from the content given at construction: label, value and caption become one spoken
    // name.
    setAccessibleName(fill(QStringLiteral("{0}，{1}，{2}"), { m_label, m_content.value, m_content.caption }));
}

// The button is sized to its title, with 10 pixels of room at each side. The font must stay the
// one paintEvent draws the title with, or the text no longer fits.
QRectF BentoResultTile::openRect() const
{
    const QFont f = kit::systemFont(11, QFont::DemiBold);
    const qreal w = QFontMetricsF(f).horizontalAdvance(m_content.openTitle) + 20;
    const qreal h = QFontMetricsF(f).height() + 10;
    return QRectF(width() - 16 - w, height() - 16 - h, w, h);
}

// A 26-pixel square, 8 pixels left of the button and centred on it: a button at x 224 puts the
// circle at x 190. Without selection the rectangle is null and contains no point.
QRectF BentoResultTile::toggleRect() const
{
    if (!m_content.selectable)
        return {};
    const QRectF open = openRect();
    return QRectF(open.left() - 8 - 26, open.center().y() - 13, 26, 26);
}

void BentoResultTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (m_hover > 0) {
        // A slight lift about the centre while the pointer is over the tile.
        const QPointF c = tileRect().center();
        const qreal scale = 1 + 0.012 * m_hover;
        // Moving the centre to the origin before scaling and back afterwards keeps the tile in
        // place while it grows by up to 1.2 percent.
        p.translate(c);
        p.scale(scale, scale);
        p.translate(-c);
    }
    paintFrame(p, 1, 130, QPointF(width() - 65 + 28, 65 - 20), 1);
    const QRectF inner = tileRect().adjusted(16, 16, -16, -16);
    drawText(p, QRectF(inner.left(), inner.top(), inner.width(), 18), m_label, kit::systemFont(12, QFont::DemiBold),
        white(0.88), Qt::AlignLeft | Qt::AlignVCenter);

    const QRectF open = openRect();
    const QRectF toggle = toggleRect();
    // Text stops 8 pixels before the leftmost control. The null toggle rectangle has its left at
    // 0, so the button's edge is used when there is no circle.
    const qreal textRight = (m_content.selectable ? toggle.left() : open.left()) - 8;
    const qreal captionTop = inner.bottom() - 16;
    QFont captionFont = kit::systemFont(11.5, QFont::Medium);
    qreal captionLeft = inner.left();
    // An unset value and false both leave the mark out. With it, the caption moves right by 18: 14
    // for the mark and 4 as a gap.
    if (m_content.completed.value_or(false)) {
        Symbol(QStringLiteral("checkmark.circle.fill")).paint(p, QRectF(captionLeft, captionTop, 14, 16), mint(), 11.5);
        captionLeft += 18;
    }
    drawText(p, QRectF(captionLeft, captionTop, textRight - captionLeft, 16), m_content.caption, captionFont,
        white(0.82), Qt::AlignLeft | Qt::AlignVCenter);
    drawText(p, QRectF(inner.left(), captionTop - 3 - 36, textRight - inner.left(), 36), m_content.value,
        kit::systemFont(28, QFont::Bold), Qt::white, Qt::AlignLeft | Qt::AlignBottom, 0.55);

    if (m_content.selectable) {
        Symbol(m_content.selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"))
            .paint(p, toggle, white(m_content.selected ? 1.0 : 0.65), 20);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(white(0.18 + 0.1 * m_hover));
    p.drawRoundedRect(open, open.height() / 2, open.height() / 2);
    drawText(p, open, m_content.openTitle, kit::systemFont(11, QFont::DemiBold), white(0.92), Qt::AlignCenter);

    if (m_hover > 0) {
        // The button's fill is still set as the brush and would otherwise cover the tile. The
        // inset of 0.75 is half the pen's width, which keeps the outline inside the tile.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(white(0.4 * m_hover), 1.5));
        p.drawRoundedRect(tileRect().adjusted(0.75, 0.75, -0.75, -0.75), kRadius, kRadius);
    }
}

// Starts from the current value, so a pointer that leaves at 0.4 fades from there to 0 without a
// jump.
void BentoResultTile::setHovering(bool hovering)
{
    m_hovering = hovering;
    m_hoverAnimation.stop();
    m_hoverAnimation.setStartValue(m_hover);
    m_hoverAnimation.setEndValue(hovering ? 1.0 : 0.0);
    m_hoverAnimation.start();
}

void BentoResultTile::enterEvent(QEnterEvent*)
{
    setHovering(true);
}

void BentoResultTile::leaveEvent(QEvent*)
{
    setHovering(false);
}

// Only reports the click; m_content is not changed here. An empty callback is skipped because
// calling an empty std::function throws.
void BentoResultTile::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    if (m_content.selectable && toggleRect().contains(e->position())) {
        if (m_onToggle)
            m_onToggle();
    } else if (openRect().contains(e->position())) {
        if (m_onOpen)
            m_onOpen();
    }
}

} // namespace qv
