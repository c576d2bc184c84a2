/*
 * Paints the header row of a section and animates its opening and closing. setInputs takes the
 * texts, the colors and the open state; m_expanded switches at once, while m_openness runs after
 * it between 0 and 1 and is what gets painted. geometry places the parts for the current size, and
 * both paintEvent and shownSummary rely on it, so the reported summary is the one drawn.
 */
#include "companion/panel/HelperSectionHeader.h"

#include "companion/panel/HelperTheme.h"
#include "companion/panel/PanelParts.h"
#include "kit/Motion.h"
#include "kit/Paint.h"
#include "kit/Symbol.h"

#include <QPainter>

#include <cmath>

namespace qv {

namespace {

constexpr qreal kPadX = 11;
constexpr qreal kPadY = 8;
constexpr qreal kTile = 26;
constexpr qreal kSpacing = 9;
constexpr qreal kChevronSize = 8.5;

QFont titleFont()
{
    return PanelParts::font(12, QFont::DemiBold);
}
QFont summaryFont()
{
    return PanelParts::font(9.5);
}
QFont valueFont()
{
    return PanelParts::font(11, QFont::DemiBold, true);
}

} // namespace

HelperSectionHeader::HelperSectionHeader(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_turn.setDuration(160);
    m_turn.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_openness = v.toReal();
        update();
    });
}

void HelperSectionHeader::setInputs(const PanelRules::SectionHeaderInputs& inputs, bool expanded)
{
    m_inputs = inputs;
    setText(inputs.title);
    // Only a change of the open state touches the animation; new figures for an unchanged section
    // leave a running turn alone.
    if (expanded != m_expanded) {
        m_expanded = expanded;
        m_turn.stop();
        if (isVisible() && !kit::reduceMotion()) {
            // Starts from the openness now shown, so a reversal halfway does not jump: closing at
            // 0.4 runs from 0.4 to 0.
            m_turn.setStartValue(m_openness);
            m_turn.setEndValue(expanded ? 1.0 : 0.0);
            m_turn.start();
        } else {
            // With nobody watching, or with reduced motion, the end state is taken at once.
            m_openness = expanded ? 1 : 0;
        }
    }
    update();
}

// Places the tile from the left edge, the chevron and the optional value from the right; the title
// and summary share what is left between them.
HelperSectionHeader::Geometry HelperSectionHeader::geometry() const
{
    Geometry g;
    const qreal h = height();
    g.tile = QRectF(kPadX, (h - kTile) / 2, kTile, kTile);
    const qreal chevronSide = Symbol::boxSide(kChevronSize);
    g.chevron = QRectF(width() - kPadX - chevronSide, (h - chevronSide) / 2, chevronSide, chevronSide);
    qreal right = g.chevron.left() - 3 - kSpacing;
    if (m_inputs.value) {
        // Rounded up with one pixel to spare, so the value, which is drawn without eliding, fits
        // its rectangle.
        const qreal w = std::ceil(QFontMetricsF(valueFont()).horizontalAdvance(*m_inputs.value)) + 1;
        g.value = QRectF(right - w, 0, w, h);
        right = g.value.left() - kSpacing;
    }
    // The spacer before the value keeps at least 6 beyond the row's spacing.
    const qreal left = g.tile.right() + kSpacing;
    // Without a value the texts end 3 + 9 + 6 = 18 before the chevron; with a value 40 wide, 3 + 9
    // + 40 + 9 + 6 = 67 before it.
    const qreal textRight = right - 6;
    const qreal titleH = QFontMetricsF(titleFont()).height();
    const qreal summaryH = QFontMetricsF(summaryFont()).height();
    // Centers title, gap and summary as one block.
    const qreal top = (h - titleH - 1.5 - summaryH) / 2;
    // In a very narrow row the right limit can fall left of the start; the width then becomes 0
    // instead of negative.
    g.title = QRectF(left, top, std::max(0.0, textRight - left), titleH);
    g.summary = QRectF(left, top + titleH + 1.5, std::max(0.0, textRight - left), summaryH);
    return g;
}

QString HelperSectionHeader::shownSummary() const
{
    return QFontMetricsF(summaryFont()).elidedText(m_inputs.summary, Qt::ElideMiddle, geometry().summary.width());
}

QSize HelperSectionHeader::sizeHint() const
{
    const qreal text = QFontMetricsF(titleFont()).height() + 1.5 + QFontMetricsF(summaryFont()).height();
    // The tile sets the least height: 26 + 2 * 8 = 42, more when the two text lines are taller
    // than the tile.
    return QSize(320, int(std::ceil(std::max(kTile, text) + 2 * kPadY)));
}

QSize HelperSectionHeader::minimumSizeHint() const
{
    // Far narrower than the hint, which works because title and summary are elided to the width
    // they get.
    return QSize(120, sizeHint().height());
}

void HelperSectionHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The highlight grows with the opening: 0.3 opacity at half open, 0.6 when open.
    if (m_openness > 0)
        p.fillRect(rect(), HelperTheme::withOpacity(HelperTheme::highlight(), 0.6 * m_openness));
    const Geometry g = geometry();
    p.fillPath(kit::roundedRect(g.tile, 7), HelperTheme::withOpacity(m_inputs.tint, 0.2));
    Symbol(m_inputs.icon).paint(p, g.tile, m_inputs.tint, 11);

    p.setFont(titleFont());
    p.setPen(HelperTheme::textPrimary());
    p.drawText(g.title, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(titleFont()).elidedText(m_inputs.title, Qt::ElideRight, g.title.width()));
    p.setFont(summaryFont());
    p.setPen(HelperTheme::textTertiary());
    p.drawText(g.summary, Qt::AlignLeft | Qt::AlignVCenter, shownSummary());
    if (m_inputs.value) {
        p.setFont(valueFont());
        p.setPen(m_inputs.valueColor);
        p.drawText(g.value, Qt::AlignRight | Qt::AlignVCenter, *m_inputs.value);
    }
    p.save();
    // Moves the origin to the chevron's center, so that it turns in place and not around the
    // widget's corner. At openness 0.5 it stands at 90 degrees.
    p.translate(g.chevron.center());
    p.rotate(180 * m_openness);
    p.translate(-g.chevron.center());
    Symbol(QStringLiteral("chevron.down")).paint(p, g.chevron, HelperTheme::textTertiary(), kChevronSize);
    p.restore();
}

} // namespace qv
