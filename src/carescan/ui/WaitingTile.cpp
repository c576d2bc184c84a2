/*
 * Paints a tile for a stage that is not running, with its label at the top and a status line at
 * the bottom. Constructor and setState both store the state and derive the spoken name from it,
 * while paintEvent asks statusText and showsMark for what to draw. In both, a given text takes
 * precedence over the done flag.
 */
#include "carescan/ui/WaitingTile.h"

#include "core/Format.h"
#include "kit/Fonts.h"
#include "kit/Symbol.h"

#include <QPainter>

namespace qv {

WaitingTile::WaitingTile(const TileSpec& spec, bool done, std::optional<QString> text, QWidget* parent)
    : CareTile(spec.symbol, spec.colors, parent)
    , m_label(spec.label)
    , m_done(done)
    , m_text(std::move(text))
{
    // Sets the accessible name as well; it needs m_label, which the initialiser list has already
    // filled.
    setState(m_done, m_text);
}

void WaitingTile::setState(bool done, std::optional<QString> text)
{
    m_done = done;
    m_text = std::move(text);
    // Tests whether a text is present, not whether it has content: an empty string still replaces
    // the standard status and hides the mark.
    const QString spoken = m_text ? *m_text : m_done ? localized("已检查") : localized("等待中");
    setAccessibleName(fill(QStringLiteral("{0}，{1}"), { m_label, spoken }));
    update();
}

QString WaitingTile::statusText() const
{
    if (m_text)
        return *m_text;
    return m_done ? localized("已检查") : localized("等待中…");
}

void WaitingTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The 0.62 must agree with backgroundOpacity(), which the shadow painted outside this widget
    // follows.
    paintFrame(p, 0.62, 104, QPointF(width() - 52 + 24, 52 - 14), 0.38);
    const QRectF inner = tileRect().adjusted(16, 16, -16, -16);
    drawText(p, QRectF(inner.left(), inner.top(), inner.width(), 18), m_label, kit::systemFont(12, QFont::DemiBold),
        white(0.8), Qt::AlignLeft | Qt::AlignVCenter);
    qreal left = inner.left();
    const QRectF status(left, inner.bottom() - 16, inner.width(), 16);
    if (showsMark()) {
        Symbol(QStringLiteral("checkmark.circle.fill")).paint(p, QRectF(left, status.top(), 14, 16), mint(), 12);
        // Makes room for the 14 wide mark and a gap of 5. The status text keeps its right edge, so
        // it gets 19 less width.
        left += 19;
    }
    drawText(p, QRectF(left, status.top(), inner.right() - left, 16), statusText(), kit::systemFont(12, QFont::Medium),
        white(0.72), Qt::AlignLeft | Qt::AlignVCenter);
    // The dimming veil over the whole tile.
    p.setPen(Qt::NoPen);
    // An alpha of 51 out of 255 is one fifth. Painted last, the veil darkens the label, mark and
    // status along with the background.
    p.setBrush(QColor(0, 0, 0, 51));
    p.drawRoundedRect(tileRect(), kRadius, kRadius);
}

} // namespace qv
