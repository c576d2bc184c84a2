/*
 * Paints the check-up tiles and turns clicks on the result tile into callbacks. Each of the three
 * paint events lays down the clipped background and artwork with paintFrame, then puts text and
 * marks over it. Geometry is worked out from the current size on every call, so the result tile's
 * painting and its hit test share openRect and toggleRect and cannot drift apart. A click changes
 * nothing in the tile itself; hovering is the one state that changes after construction.
 */
#include "privacy/ui/CareTiles.h"

#include "core/Format.h"
#include "kit/BentoTileBackground.h"
#include "kit/Fonts.h"
#include "kit/Symbol.h"
#include "kit/TileArtwork.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qv {

namespace {

QColor white(qreal opacity)
{
    QColor c(Qt::white);
    // In Qt 6 setAlphaF takes a float, while the callers work in qreal.
    c.setAlphaF(float(opacity));
    return c;
}

const QColor kMint(0xA8, 0xFF, 0xC4);

// Measures at full size, shrinks in proportion to the overflow but not below minScale, then elides
// what still does not fit. A 28 pixel text 200 wide in a rect of 100 with minScale 0.55 gets
// max(0.55, 0.5) and so 15 pixels; it is then about 107 wide and is cut. The font must be sized in
// pixels, as pixelSize() is -1 for a font set in points.
void drawText(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
    Qt::Alignment align, qreal minScale = 1)
{
    QFont f = font;
    const qreal width = QFontMetricsF(f).horizontalAdvance(text);
    // The second test keeps an empty text out of the division when a narrow tile gives the rect a
    // negative width.
    if (width > rect.width() && width > 0)
        f.setPixelSize(std::max(1, int(f.pixelSize() * std::max(minScale, rect.width() / width))));
    p.setFont(f);
    p.setPen(color);
    p.drawText(rect, align | Qt::TextSingleLine, QFontMetricsF(f).elidedText(text, Qt::ElideRight, rect.width()));
}

} // namespace

double CareTile::limited(double progress)
{
    // Written as a negation because each comparison with NaN is false: `progress <= 0` would let
    // NaN through, and std::min would return it.
    if (!(progress > 0))
        return 0;
    return std::min(progress, 1.0);
}

CareTile::CareTile(QString symbol, QList<QColor> colors, QWidget* parent)
    : QWidget(parent)
    , m_symbol(std::move(symbol))
    , m_colors(std::move(colors))
{ }

void CareTile::paintFrame(
    QPainter& p, qreal backgroundOpacity, qreal artSize, QPointF artCentre, qreal artOpacity) const
{
    const QRectF r = tileRect();
    QPainterPath clip;
    clip.addRoundedRect(r, kRadius, kRadius);
    // Clip and opacity are painter state. Without save and restore the artwork's opacity, 0.38 on
    // a waiting tile, would also fade the text drawn afterwards.
    p.save();
    p.setClipPath(clip);
    p.setOpacity(backgroundOpacity);
    BentoTileBackground::paintBody(p, r, m_colors, kRadius);
    // setOpacity replaces the earlier value and does not multiply with it, so the artwork does not
    // inherit the background's opacity.
    p.setOpacity(artOpacity);
    TileArtwork::paint(p, artCentre, m_symbol, m_colors, artSize, -10);
    p.restore();
}

// ---- Result tile

BentoResultTile::BentoResultTile(const TileSpec& spec, Content content, std::function<void()> onToggle,
    std::function<void()> onOpen, QWidget* parent)
    : CareTile(spec.symbol, spec.colors, parent)
    , m_label(spec.label)
    , m_content(std::move(content))
    , m_onToggle(std::move(onToggle))
    , m_onOpen(std::move(onOpen))
{
    setAttribute(Qt::WA_Hover);
    // Without a cursor of its own the tile would take over its parent's.
    setCursor(Qt::ArrowCursor);
    setAccessibleName(fill(QStringLiteral("{0}，{1}，{2}"), { m_label, m_content.value, m_content.caption }));
}

QRectF BentoResultTile::openRect() const
{
    // Keep this the font paintEvent uses for the title, or the pill no longer fits its text. The
    // pill hangs 16 from the right and bottom edges: with a title 40 wide on a tile 300 wide, w is
    // 60 and the left edge 224.
    const QFont f = kit::systemFont(11, QFont::DemiBold);
    const qreal w = QFontMetricsF(f).horizontalAdvance(m_content.openTitle) + 20;
    const qreal h = QFontMetricsF(f).height() + 10;
    return QRectF(width() - 16 - w, height() - 16 - h, w, h);
}

QRectF BentoResultTile::toggleRect() const
{
    // An empty rectangle contains no point, so a click cannot hit a toggle that is not there.
    if (!m_content.selectable)
        return {};
    const QRectF open = openRect();
    // A square of 26, its right edge 8 before the pill and centred on it by half its height. With
    // the pill at 224 it starts at 190.
    return QRectF(open.left() - 8 - 26, open.center().y() - 13, 26, 26);
}

void BentoResultTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (m_hovering) {
        // A slight lift about the centre while the pointer is over the tile.
        const QPointF c = tileRect().center();
        // The three calls take effect on coordinates in reverse: the centre goes to the origin, is
        // scaled there and moves back, so it stays fixed. On a tile 300 wide each side grows by
        // 1.8.
        p.translate(c);
        p.scale(1.012, 1.012);
        p.translate(-c);
    }
    // 65 is half of 130, which would put the artwork flush in the top right corner; the offsets 28
    // and 20 then push it over the edge for the clip to cut.
    paintFrame(p, 1, 130, QPointF(width() - 65 + 28, 65 - 20), 1);
    const QRectF inner = tileRect().adjusted(16, 16, -16, -16);
    drawText(p, QRectF(inner.left(), inner.top(), inner.width(), 18), m_label, kit::systemFont(12, QFont::DemiBold),
        white(0.88), Qt::AlignLeft | Qt::AlignVCenter);

    const QRectF open = openRect();
    const QRectF toggle = toggleRect();
    // Chosen by the flag and not by the rectangle: without a toggle its left edge is 0, which
    // would leave the texts no room.
    const qreal textRight = (m_content.selectable ? toggle.left() : open.left()) - 8;
    const qreal captionTop = inner.bottom() - 16;
    QFont captionFont = kit::systemFont(11.5, QFont::Medium);
    qreal captionLeft = inner.left();
    // Unset and false both go without the mark. With it the caption moves 18 to the right, 14 for
    // the mark and 4 for the gap.
    if (m_content.completed.value_or(false)) {
        Symbol(QStringLiteral("checkmark.circle.fill")).paint(p, QRectF(captionLeft, captionTop, 14, 16), kMint, 11.5);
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
    // drawText leaves its pen set, which would outline the pill.
    p.setPen(Qt::NoPen);
    p.setBrush(white(m_hovering ? 0.28 : 0.18));
    p.drawRoundedRect(open, open.height() / 2, open.height() / 2);
    drawText(p, open, m_content.openTitle, kit::systemFont(11, QFont::DemiBold), white(0.92), Qt::AlignCenter);

    if (m_hovering) {
        // Clears the brush left from the pill, which would otherwise fill the whole tile.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(white(0.4), 1.5));
        // The inset of 0.75 is half the pen's width, so the stroke lies wholly within the rounded
        // edge.
        p.drawRoundedRect(tileRect().adjusted(0.75, 0.75, -0.75, -0.75), kRadius, kRadius);
    }
}

void BentoResultTile::enterEvent(QEnterEvent*)
{
    m_hovering = true;
    update();
}

void BentoResultTile::leaveEvent(QEvent*)
{
    m_hovering = false;
    update();
}

// Acts on where the button is released. The toggle is tested first, and a release elsewhere on the
// tile does nothing. Either callback may be empty; calling an empty std::function would throw,
// hence the checks.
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

// ---- Scanning tile

ScanningTile::ScanningTile(const TileSpec& spec, double progress, QString headline, QWidget* parent)
    : CareTile(spec.symbol, spec.colors, parent)
    , m_progress(progress)
    , m_headline(std::move(headline))
{
    setAccessibleName(m_headline);
}

QString ScanningTile::percentText(double progress)
{
    // limited() has to come first, as converting NaN to int is undefined. Cutting keeps 0.999 at
    // 99, so an unfinished check does not read 100.
    const int percent = int(std::trunc(limited(progress) * 100));
    return fill(localized("{0}% · 正在深度检查，可随时停止"), { QString::number(percent) });
}

qreal ScanningTile::fillWidth(double progress, qreal barWidth)
{
    // On the bar of 190 a progress of 0.5 gives 95, while 0.01 gives 1.9 and is raised to 4. That
    // equals the bar's height, so the smallest fill is still a round dot.
    return std::max<qreal>(4, barWidth * limited(progress));
}

void ScanningTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintFrame(p, 1, 150, QPointF(width() - 75 + 44, height() / 2.0), 1);
    const QRectF inner = tileRect().adjusted(16, 18, -16, -18);
    const QRectF headline(inner.left(), inner.top(), inner.width(), 30);
    // The shadow goes first so that the white headline covers it. Both calls need the same font
    // and minimum scale, or they would shrink differently.
    drawText(p, headline.translated(0, 2), m_headline, kit::systemFont(21, QFont::Bold), QColor(0, 0, 0, 51),
        Qt::AlignCenter, 0.72);
    drawText(p, headline, m_headline, kit::systemFont(21, QFont::Bold), Qt::white, Qt::AlignCenter, 0.72);
    const QRectF bar(tileRect().center().x() - 95, inner.bottom() - 4, 190, 4);
    drawText(p, QRectF(inner.left(), bar.top() - 8 - 16, inner.width(), 16), percentText(m_progress),
        kit::systemFont(11.5, QFont::Medium), white(0.82), Qt::AlignCenter);
    p.setPen(Qt::NoPen);
    p.setBrush(white(0.24));
    p.drawRoundedRect(bar, 2, 2);
    p.setBrush(white(0.92));
    p.drawRoundedRect(QRectF(bar.left(), bar.top(), fillWidth(m_progress, bar.width()), 4), 2, 2);
}

// ---- Waiting tile

WaitingTile::WaitingTile(const TileSpec& spec, bool done, std::optional<QString> text, QWidget* parent)
    : CareTile(spec.symbol, spec.colors, parent)
    , m_label(spec.label)
    , m_done(done)
    , m_text(std::move(text))
{
    // Follows the order of statusText, a given text before the done flag; just the waiting wording
    // differs, here without the ellipsis.
    const QString spoken = m_text ? *m_text : m_done ? localized("已检查") : localized("等待中");
    setAccessibleName(fill(QStringLiteral("{0}，{1}"), { m_label, spoken }));
}

QString WaitingTile::statusText() const
{
    // A text that is present but empty still wins: the status stays blank and showsMark() is
    // false.
    if (m_text)
        return *m_text;
    return m_done ? localized("已检查") : localized("等待中…");
}

void WaitingTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintFrame(p, 0.62, 104, QPointF(width() - 52 + 24, 52 - 14), 0.38);
    const QRectF inner = tileRect().adjusted(16, 16, -16, -16);
    drawText(p, QRectF(inner.left(), inner.top(), inner.width(), 18), m_label, kit::systemFont(12, QFont::DemiBold),
        white(0.8), Qt::AlignLeft | Qt::AlignVCenter);
    qreal left = inner.left();
    const QRectF status(left, inner.bottom() - 16, inner.width(), 16);
    if (showsMark()) {
        Symbol(QStringLiteral("checkmark.circle.fill")).paint(p, QRectF(left, status.top(), 14, 16), kMint, 12);
        // 14 for the mark and 5 for the gap.
        left += 19;
    }
    drawText(p, QRectF(left, status.top(), inner.right() - left, 16), statusText(), kit::systemFont(12, QFont::Medium),
        white(0.72), Qt::AlignLeft | Qt::AlignVCenter);
    // The dimming veil over the whole tile.
    p.setPen(Qt::NoPen);
    // Drawn last so that it darkens the text and mark as well; an alpha of 51 out of 255 is a
    // fifth.
    p.setBrush(QColor(0, 0, 0, 51));
    p.drawRoundedRect(tileRect(), kRadius, kRadius);
}

} // namespace qv
