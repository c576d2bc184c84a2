/*
 * Paints a clickable gradient tile and keeps its costly parts as pooled layers. At rest the body
 * with its artwork and the shadows are drawn as ready images; while m_hover is above 0 both are
 * painted directly, scaled about the centre. The text is painted fresh on top in either case. Two
 * animations drive the repaints: one moves m_hover, the other m_roll, which slides the old value
 * out and the new one in. prepareResting() has to run before a layer is taken, and the keys have
 * to cover whatever the layers' painters depend on.
 */
#include "kit/BentoFeatureTile.h"

#include "core/Format.h"
#include "kit/BentoTileBackground.h"
#include "kit/FocusRing.h"
#include "kit/Fonts.h"
#include "kit/Motion.h"
#include "kit/Paint.h"
#include "kit/Symbol.h"
#include "kit/TileArtwork.h"

#include <QPainter>
#include <QResizeEvent>

namespace qv {

namespace {
constexpr qreal kRadius = 24;
constexpr qreal kPadding = 16;
constexpr qreal kHoverGrowth = 0.012;
constexpr qreal kArtworkTurn = -10;

// The tile at rest, inset so that its hover growth stays inside the widget's rectangle (a child never
// paints past it, so a full-size body would be cut flat at the edges).
QRectF bodyRect(const QRectF& r)
{
    // Half the growth per side. A tile 300 wide loses 1.8 at each edge and is 296.4 at rest; fully
    // hovered it is 296.4 * 1.012 = 299.96, still inside 300.
    const qreal dx = r.width() * kHoverGrowth / 2, dy = r.height() * kHoverGrowth / 2;
    return r.adjusted(dx, dy, -dx, -dy);
}
} // namespace

BentoFeatureTile::BentoFeatureTile(QString label, QString value, QString caption, QString symbol, Gradient colors,
    qreal artworkSize, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , m_label(std::move(label))
    , m_value(std::move(value))
    , m_caption(std::move(caption))
    , m_symbol(std::move(symbol))
    , m_colors(std::move(colors))
    , m_artworkSize(artworkSize)
    , m_action(std::move(action))
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    kit::trackKeyboardFocus();
    setAccessibleName(accessibilityLabel(m_label, m_value, m_caption));
    // Calling an empty std::function throws, so a tile without an action ignores the click.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    m_hoverAnimation.setDuration(160);
    m_hoverAnimation.setEasingCurve(QEasingCurve::OutCubic);
    // Start and end values are set on each hover change, as the animation begins wherever m_hover
    // stands; the roll below keeps its fixed range of 0 to 1.
    connect(&m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_hover = v.toReal();
        update();
    });
    m_rollAnimation.setDuration(350);
    m_rollAnimation.setEasingCurve(QEasingCurve::OutCubic);
    m_rollAnimation.setStartValue(0.0);
    m_rollAnimation.setEndValue(1.0);
    connect(&m_rollAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_roll = v.toReal();
        update();
    });
    // The shadows fall outside the widget's rectangle, which paintEvent() is clipped to, so an
    // effect paints them with the margins they need.
    setGraphicsEffect(new kit::OverflowEffect(
        BentoTileBackground::shadowMargins(),
        [this](QPainter& p, const QRectF& widgetRect) {
            if (m_hover == 0) {
                const QList<QColor> colors = m_colors.resolve(Theme::appearanceOf(this));
                // Prepared here as well as in paintEvent(), so that this callback does not depend
                // on which of the two runs first.
                prepareResting();
                const QMarginsF m = BentoTileBackground::shadowMargins();
                // The layer includes the margins, so its corner lies 40 left of and 28 above the
                // widget's; this undoes the translation made in prepareResting().
                p.drawImage(
                    widgetRect.topLeft() - QPointF(m.left(), m.top()), m_restingShadows.take(shadowsKey(colors)));
                return;
            }
            const QRectF r = bodyRect(widgetRect);
            const qreal scale = 1.0 + kHoverGrowth * m_hover;
            // The same scaling about the same centre as in paintEvent(): shadows and body must
            // grow together or a gap would show between them.
            p.translate(r.center());
            p.scale(scale, scale);
            p.translate(-r.center());
            BentoTileBackground::paintShadows(p, r, m_colors.resolve(Theme::appearanceOf(this)), kRadius);
        },
        this));
}

QString BentoFeatureTile::accessibilityLabel(const QString& label, const QString& value, const QString& caption)
{
    return fill(localized("{0}，{1}，{2}"), { label, value, caption });
}

qreal BentoFeatureTile::valueScale(qreal naturalWidth, qreal available)
{
    // The second test matters when the box is so narrow that `available` is negative: an empty
    // text has width 0, fails the first test and would otherwise be divided by.
    if (naturalWidth <= available || naturalWidth <= 0)
        return 1.0;
    // A text 200 wide in 150 gets 0.75. One 400 wide would need 0.375 but stops at 0.55, and
    // paintValue() elides what still does not fit.
    return std::max(0.55, available / naturalWidth);
}

QRectF BentoFeatureTile::artworkRect(QSizeF size, qreal a)
{
    // For a 260 x 150 tile and a = 100 the square starts at x = 260 + 22 - 100 = 182 and y = -15,
    // and ends at x = 282, 22 past the right edge.
    return QRectF(size.width() + 0.22 * a - a, -0.15 * a, a, a);
}

void BentoFeatureTile::prepareShadowLayers(const QList<QList<QColor>>& palettes, qreal devicePixelRatio)
{
    // Only a target to paint on: the pixels are thrown away and the blurred layers left in the
    // cache are the result. The image carries the pixel ratio the layers are wanted for.
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    scratch.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&scratch);
    p.setRenderHint(QPainter::Antialiasing);
    // Any body taller and wider than its shadows' corners shares one sliced layer, as every tile on screen does.
    for (const QList<QColor>& colors : palettes)
        BentoTileBackground::paintShadows(p, QRectF(0, 0, 400, 300), colors, kRadius);
}

void BentoFeatureTile::prepareArtworkLayers(
    const QList<QList<QColor>>& palettes, qreal artworkSize, qreal devicePixelRatio)
{
    // The angle has to be the one paintResting() uses, or the prepared layers would not match the
    // artwork drawn later.
    TileArtwork::prepareLayers(palettes, artworkSize, kArtworkTurn, devicePixelRatio);
}

void BentoFeatureTile::setValue(const QString& value)
{
    // An unchanged value must not start the roll again.
    if (value == m_value)
        return;
    // Saved before it is overwritten. A change in the middle of a roll makes the value that was
    // rolling in the old one, and the roll starts over.
    m_previousValue = m_value;
    m_value = value;
    setAccessibleName(accessibilityLabel(m_label, m_value, m_caption));
    // Stopped before m_roll is set, since a running animation would overwrite it with its next
    // step.
    m_rollAnimation.stop();
    if (kit::reduceMotion()) {
        m_roll = 1;
    } else {
        m_roll = 0;
        m_rollAnimation.start();
    }
    update();
}

void BentoFeatureTile::setHovering(bool hovering)
{
    // Hover feedback stays even with reduced motion.
    m_hovering = hovering;
    // Restarts from the current progress: a pointer leaving at m_hover = 0.4 shrinks the tile from
    // 0.4 to 0 without a jump.
    m_hoverAnimation.stop();
    m_hoverAnimation.setStartValue(m_hover);
    m_hoverAnimation.setEndValue(hovering ? 1.0 : 0.0);
    m_hoverAnimation.start();
}

void BentoFeatureTile::enterEvent(QEnterEvent* e)
{
    QAbstractButton::enterEvent(e);
    setHovering(true);
}

void BentoFeatureTile::leaveEvent(QEvent* e)
{
    QAbstractButton::leaveEvent(e);
    setHovering(false);
}

// Measures the text at size 27 first, then shrinks the font by valueScale(): a text 285 wide in a
// box of 228 gets 0.8, so size 21.6. The box is bottom-aligned, so a shrunken figure stays at the
// foot of its row.
void BentoFeatureTile::paintValue(
    QPainter& p, const QRectF& box, const QString& text, qreal offsetY, qreal opacity) const
{
    QFont font = kit::systemFont(27, QFont::Bold);
    const qreal natural = QFontMetricsF(font).horizontalAdvance(text);
    const qreal scale = valueScale(natural, box.width());
    if (scale < 1.0)
        font = kit::systemFont(27 * scale, QFont::Bold);
    const QFontMetricsF fm(font);
    p.save();
    // Multiplied, so that an opacity already set on the painter is kept.
    p.setOpacity(p.opacity() * opacity);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(box.translated(0, offsetY), Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
        fm.elidedText(text, Qt::ElideRight, box.width()));
    p.restore();
}

// Holds each input of paintResting() that can differ between tiles or over time; the radius and
// the artwork's turn are constants. A new input there needs an entry here, or a stale image would
// be shown.
QByteArray BentoFeatureTile::restingKey(const QList<QColor>& colors) const
{
    QByteArray key = "tile";
    for (qreal v : { qreal(width()), qreal(height()), devicePixelRatioF(), m_artworkSize })
        kit::addToKey(key, v);
    for (const QColor& c : colors)
        kit::addToKey(key, c);
    key.append(m_symbol.toUtf8());
    return key;
}

// Static and fed by arguments alone, so that the pooled painter works on copies and does not reach
// into the widget.
void BentoFeatureTile::paintResting(
    QPainter& p, const QRectF& r, const QString& symbol, const QList<QColor>& colors, qreal artworkSize)
{
    p.setRenderHint(QPainter::Antialiasing);
    BentoTileBackground::paintBody(p, r, colors, kRadius);
    p.save();
    // Cuts the overhanging artwork to the rounded body. The clip is dropped again by restore().
    p.setClipPath(kit::roundedRect(r, kRadius));
    // artworkRect() assumes a tile at the origin, so the square is moved to the inset body. Only
    // its centre is passed on, as the artwork is turned about it.
    const QRectF art = artworkRect(r.size(), artworkSize).translated(r.topLeft());
    TileArtwork::paint(p, art.center(), symbol, colors, artworkSize, kArtworkTurn);
    p.restore();
}

// Symbol and artwork size are left out because the shadows do not depend on them.
QByteArray BentoFeatureTile::shadowsKey(const QList<QColor>& colors) const
{
    QByteArray key = "tile-shadows";
    for (qreal v : { qreal(width()), qreal(height()), devicePixelRatioF() })
        kit::addToKey(key, v);
    for (const QColor& c : colors)
        kit::addToKey(key, c);
    return key;
}

void BentoFeatureTile::prepareResting()
{
    const QList<QColor> colors = m_colors.resolve(Theme::appearanceOf(this));
    m_resting.prepare(restingKey(colors), size(), devicePixelRatioF(),
        [r = bodyRect(rect()), symbol = m_symbol, colors, artworkSize = m_artworkSize](
            QPainter& p) { paintResting(p, r, symbol, colors, artworkSize); });
    // The shadows at rest in a layer over the widget's rectangle grown by their margins.
    const QMarginsF m = BentoTileBackground::shadowMargins();
    // A 260 x 150 tile gets a layer of 340 x 230: 40 more on the left and right, 28 above and 52
    // below.
    const QSize grown = QRectF(rect()).marginsAdded(m).toAlignedRect().size();
    m_restingShadows.prepare(
        shadowsKey(colors), grown, devicePixelRatioF(), [r = bodyRect(rect()), colors, m](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing);
            // Puts the widget's origin at (40, 28) in the layer, leaving room for the shadows on
            // the upper and left sides.
            p.translate(m.left(), m.top());
            BentoTileBackground::paintShadows(p, r, colors, kRadius);
        });
}

void BentoFeatureTile::resizeEvent(QResizeEvent* e)
{
    QAbstractButton::resizeEvent(e);
    // A new size means new keys, so both layers are requested here ahead of the paint that takes
    // them.
    kit::prepareBeforePaint(this, [this] { prepareResting(); });
}

void BentoFeatureTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = bodyRect(rect());
    const QList<QColor> colors = m_colors.resolve(Theme::appearanceOf(this));
    const QPainterPath shape = kit::roundedRect(r, kRadius);
    if (m_hover > 0) {
        // Growing with the hover: painted as it is drawn, the layer would blur when scaled.
        const qreal scale = 1.0 + kHoverGrowth * m_hover;
        p.translate(r.center());
        p.scale(scale, scale);
        p.translate(-r.center());
        paintResting(p, r, m_symbol, colors, m_artworkSize);
    } else {
        prepareResting();
        p.drawImage(QPointF(0, 0), m_resting.take(restingKey(colors)));
    }
    // The text column lies inside the rounded body (its corners are cut well outside the padding), so it is
    // drawn without the body's clip.
    p.save();

    // Text column.
    const QRectF col = r.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    // During a hover the scale set above still applies, so text, outline and focus ring grow with
    // the body.
    const QFont labelFont = kit::systemFont(12, QFont::DemiBold);
    const QFontMetricsF lfm(labelFont);
    const qreal arrowSide = Symbol::boxSide(11);
    p.setFont(labelFont);
    p.setPen(whiteAlpha(0.88));
    // Leaves room for the arrow and a gap of 6, so a long label is elided before it reaches the
    // arrow.
    const QRectF labelBox(col.left(), col.top(), col.width() - arrowSide - 6, std::max(lfm.height(), arrowSide));
    p.drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        m_shownLabel.of(m_label, labelFont, labelBox.width()));
    // The arrow brightens with the hover, from 0.5 opacity at rest to 0.95.
    Symbol(QStringLiteral("arrow.up.right"))
        .paint(p, QRectF(col.right() - arrowSide, labelBox.top(), arrowSide, labelBox.height()),
            whiteAlpha(0.5 + 0.45 * m_hover), 11);

    const QFont captionFont = kit::systemFont(11.5, QFont::Medium);
    const QFontMetricsF cfm(captionFont);
    // The lower rows are laid out from the bottom up: the caption on the padding line, the value 3
    // above it.
    const QRectF captionBox(col.left(), col.bottom() - cfm.height(), col.width(), cfm.height());
    p.setFont(captionFont);
    p.setPen(whiteAlpha(0.82));
    p.drawText(captionBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        m_shownCaption.of(m_caption, captionFont, captionBox.width()));

    // Full-size metrics even for a figure that will be shrunk, so the row keeps its height
    // whatever the text.
    const QFontMetricsF vfm(kit::systemFont(27, QFont::Bold));
    const QRectF valueBox(col.left(), captionBox.top() - 3 - vfm.height(), col.width(), vfm.height());
    if (m_roll < 1.0) {
        // The old figure rolls up and out while the new one rolls in from below.
        const qreal shift = vfm.height() * 0.6;
        // With a row 32 high the shift is 19.2. At m_roll = 0.25 the old value is 4.8 up at
        // opacity 0.75 and the new one 14.4 down at 0.25.
        paintValue(p, valueBox, m_previousValue, -shift * m_roll, 1.0 - m_roll);
        paintValue(p, valueBox, m_value, shift * (1.0 - m_roll), m_roll);
    } else {
        paintValue(p, valueBox, m_value, 0, 1);
    }
    p.restore();

    if (m_hover > 0)
        kit::strokeInside(p, shape, 1.5, whiteAlpha(0.4 * m_hover));
    kit::paintFocusRing(p, this, shape);
}

} // namespace qv
