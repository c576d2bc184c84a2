/*
 * Paints a result card by hand and animates two numbers: m_hover for the lift under the pointer
 * and m_count for the change from an old figure to a new one. setContent swaps the data, restarts
 * the count if the figure differs and calls placeControls, which moves the two child buttons onto
 * the painted tick and pill. Painting, child placement and mouse hit tests all take their geometry
 * from toggleRect and openRect, so the three stay in step. The animations write their number and
 * ask for a repaint; what it means on screen is worked out in shownBytes, shownValue and
 * paintEvent.
 */
#include "carescan/ui/BentoResultTile.h"

#include "core/Format.h"
#include "kit/AccessibleFacts.h"
#include "kit/Fonts.h"
#include "kit/Motion.h"
#include "kit/Paint.h"
#include "kit/PartButton.h"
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
        emit shadowChanged();
    });
    // Runs over a plain 0 to 1 whatever the figures are; shownBytes does the interpolation. It is
    // not started here: m_count begins at 1, so the first content stands at once.
    m_countAnimation.setDuration(350);
    m_countAnimation.setEasingCurve(QEasingCurve::OutCubic);
    m_countAnimation.setStartValue(0.0);
    m_countAnimation.setEndValue(1.0);
    connect(&m_countAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_count = v.toReal();
        update();
    });
    setCursor(Qt::ArrowCursor);
    setAccessibleName(fill(QStringLiteral("{0}，{1}，{2}"), { m_label, m_content.value, m_content.caption }));
    m_tick = new kit::PartButton(fill(localized("选择{0}"), { m_label }), QAccessible::CheckBox, this);
    m_tick->setRingRadius(13);
    // The lambda reads m_onToggle when the click comes, so setContent can replace the callback
    // without reconnecting. The same holds for m_onOpen below.
    connect(m_tick, &QAbstractButton::clicked, this, [this] {
        if (m_onToggle)
            m_onToggle();
    });
    m_open = new kit::PartButton(QString(), QAccessible::PushButton, this);
    connect(m_open, &QAbstractButton::clicked, this, [this] {
        if (m_onOpen)
            m_onOpen();
    });
    placeControls();
}

// Has to run after a resize and after a content change: the pill is anchored to the bottom right
// corner and as wide as its title, and the tick is placed from the pill.
void BentoResultTile::placeControls()
{
    m_tick->setVisible(m_content.selectable);
    // A tile that cannot be selected passes no state at all, which is distinct from unchecked.
    kit::setAccessibleChecked(m_tick, m_content.selectable ? std::optional(m_content.selected) : std::nullopt);
    m_tick->setGeometry(toggleRect().toAlignedRect());
    m_open->setAccessibleName(fill(QStringLiteral("{0} {1}"), { m_content.openTitle, m_label }));
    m_open->setGeometry(openRect().toAlignedRect());
    m_open->setRingRadius(openRect().height() / 2);
}

void BentoResultTile::resizeEvent(QResizeEvent* e)
{
    CareTile::resizeEvent(e);
    placeControls();
}

// The callbacks are replaced before the equality test, so equal content still gets the caller's
// latest closures.
void BentoResultTile::setContent(Content content, std::function<void()> onToggle, std::function<void()> onOpen)
{
    m_onToggle = std::move(onToggle);
    m_onOpen = std::move(onOpen);
    if (content == m_content)
        return;
    const bool newFigure = content.value != m_content.value;
    // Must come before m_content is overwritten, since shownValue and shownBytes read both ends of
    // the running change. Halfway from 1000 to 3000 bytes this stores 2000, and the next count
    // starts there. A text-only change stores no bytes, so the one after it rolls too.
    if (newFigure) // a change during a change starts from what is shown
        m_previous = Content { shownValue(), {}, {}, false, false, {}, shownBytes() };
    m_content = std::move(content);
    setAccessibleName(fill(QStringLiteral("{0}，{1}，{2}"), { m_label, m_content.value, m_content.caption }));
    placeControls();
    if (newFigure) {
        // Stopping first keeps a running count from overwriting the m_count set below. A change of
        // caption or selection alone does not come here and leaves a count under way.
        m_countAnimation.stop();
        if (kit::reduceMotion()) {
            m_count = 1;
        } else {
            m_count = 0;
            m_countAnimation.start();
        }
    }
    update();
}

// The byte count to show now: from 1000 to 3000 at m_count 0.25 it is 1500. Null in mid-change
// means that one end has no byte count, and paintEvent then rolls the two texts instead of
// counting.
std::optional<qint64> BentoResultTile::shownBytes() const
{
    if (m_count >= 1 || !m_previous.bytes || !m_content.bytes)
        return m_count >= 1 ? m_content.bytes : std::nullopt;
    const double from = double(*m_previous.bytes), to = double(*m_content.bytes);
    return std::max<qint64>(0, qint64(std::llround(from + (to - from) * m_count)));
}

// At rest the given text is used verbatim; during a count the interpolated bytes are formatted
// afresh. Without bytes at both ends the text switches at the halfway point, so 0.4 still gives
// the old one and 0.5 the new.
QString BentoResultTile::shownValue() const
{
    if (m_count >= 1)
        return m_content.value;
    if (const std::optional<qint64> bytes = shownBytes())
        return formatBytes(*bytes);
    return m_count < 0.5 ? m_previous.value : m_content.value;
}

void BentoResultTile::paintValue(
    QPainter& p, const QRectF& box, const QString& text, qreal offsetY, qreal opacity) const
{
    p.save();
    // Multiplies into the painter's current opacity instead of replacing it; the save and restore
    // keep the fade from reaching later drawing.
    p.setOpacity(p.opacity() * opacity);
    drawText(p, box.translated(0, offsetY), text, kit::systemFont(28, QFont::Bold), Qt::white,
        Qt::AlignLeft | Qt::AlignBottom, 0.55);
    p.restore();
}

QRectF BentoResultTile::openRect() const
{
    const QFont f = kit::systemFont(11, QFont::DemiBold);
    // The extra 20 leaves 10 px on either side of the title, so a 50 px title gives a 70 px pill.
    const qreal w = QFontMetricsF(f).horizontalAdvance(m_content.openTitle) + 20;
    const qreal h = QFontMetricsF(f).height() + 10;
    return QRectF(width() - 16 - w, height() - 16 - h, w, h);
}

// Empty when the tile cannot be selected, so callers check selectable before using its edges.
// Otherwise a 26 px square, 8 px left of the pill and centred on it: a pill starting at x 200 puts
// the tick from 166 to 192.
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
        // At full hover a 200 px wide tile is drawn 2.4 px wider, 1.2 px on either side. The
        // widget and the hit rectangles keep their size.
        const qreal scale = 1 + 0.012 * m_hover;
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
    // The caption and the figure end 8 px before the leftmost control, which is the tick when
    // there is one and the pill otherwise.
    const qreal textRight = (m_content.selectable ? toggle.left() : open.left()) - 8;
    const qreal captionTop = inner.bottom() - 16;
    QFont captionFont = kit::systemFont(11.5, QFont::Medium);
    qreal captionLeft = inner.left();
    if (m_content.completed.value_or(false)) {
        Symbol(QStringLiteral("checkmark.circle.fill")).paint(p, QRectF(captionLeft, captionTop, 14, 16), mint(), 11.5);
        captionLeft += 18;
    }
    drawText(p, QRectF(captionLeft, captionTop, textRight - captionLeft, 16), m_content.caption, captionFont,
        white(0.82), Qt::AlignLeft | Qt::AlignVCenter);
    const QRectF valueBox(inner.left(), captionTop - 3 - 36, textRight - inner.left(), 36);
    if (m_count < 1 && !shownBytes()) {
        // Not two counts: the old figure rolls up and out while the new one rolls in from below.
        p.save();
        p.setClipRect(valueBox.adjusted(0, -4, 0, 4));
        // At m_count 0.5 the old figure is 11 px up and the new one 11 px down, both at half
        // opacity; the clip cuts what leaves the box by more than 4 px.
        paintValue(p, valueBox, m_previous.value, -22 * m_count, 1 - m_count);
        paintValue(p, valueBox, m_content.value, 22 * (1 - m_count), m_count);
        p.restore();
    } else {
        paintValue(p, valueBox, shownValue(), 0, 1);
    }

    if (m_content.selectable) {
        const Symbol mark(m_content.selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"));
        kit::drawBlurred(
            p, toggle.adjusted(-4, -4, 4, 6), 2, 1,
            [&](QPainter& s) { mark.paint(s, toggle.translated(0, 1), blackAlpha(0.25), 20); },
            QByteArray("care-toggle-") + (m_content.selected ? "on" : "off"));
        mark.paint(p, toggle, white(m_content.selected ? 1.0 : 0.65), 20);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(white(0.18 + 0.1 * m_hover));
    p.drawRoundedRect(open, open.height() / 2, open.height() / 2);
    drawText(p, open, m_content.openTitle, kit::systemFont(11, QFont::DemiBold), white(0.92), Qt::AlignCenter);

    if (m_hover > 0) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(white(0.4 * m_hover), 1.5));
        // The inset is half the 1.5 px pen, which keeps the whole stroke inside the tile's
        // rectangle.
        p.drawRoundedRect(tileRect().adjusted(0.75, 0.75, -0.75, -0.75), kRadius, kRadius);
    }
}

// Starts from the current m_hover, so leaving halfway through the lift eases back from there
// without a jump. m_hovering flips at once while m_hover follows.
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

void BentoResultTile::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // The selectable test comes first because toggleRect is empty without it. Either callback may
    // be empty; the disk space tile, for one, is built without a toggle.
    if (m_content.selectable && toggleRect().contains(e->position())) {
        if (m_onToggle)
            m_onToggle();
    } else if (openRect().contains(e->position())) {
        if (m_onOpen)
            m_onOpen();
    }
}

} // namespace qv
