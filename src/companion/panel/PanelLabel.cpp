/*
 * Paints one text in one colour and tells the layout how much room it needs. The mode, fixed at
 * construction, decides the rest: a line label asks for its full width, the eliding modes may
 * shrink to an ellipsis, and a wrapped one ties its height to its width. A text change picks the
 * font first and measures second, since the size functions and the painting all read font().
 */
#include "companion/panel/PanelLabel.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

constexpr int kWrapFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;

} // namespace

PanelLabel::PanelLabel(QString text, QFont font, QColor color, Mode mode, QWidget* parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_color(color)
    , m_mode(mode)
{
    setFont(font);
    // Kept apart from the widget's current font, which chooseFont may replace, so that the label
    // can return to it.
    m_regular = font;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A fixed width holds a line label at its size hint; with Preferred the layout may squeeze the
    // others down to minimumSizeHint.
    QSizePolicy policy(mode == Mode::line ? QSizePolicy::Fixed : QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (mode == Mode::wrap)
        policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PanelLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // Must come before the height is measured below: another font can wrap the text differently.
    chooseFont();
    if (m_mode == Mode::wrap)
        setMinimumHeight(heightForWidth(width()));
    updateGeometry();
    update();
}

void PanelLabel::setMonoDigits(const QFont& mono)
{
    m_mono = mono;
    chooseFont();
    updateGeometry();
}

void PanelLabel::chooseFont()
{
    if (!m_mono)
        return;
    // Letters, digits, "°" and "·" lie below U+2000 and allow the figure font; one "—" (U+2014),
    // "↓" or Chinese character puts the whole text back in the regular one. An empty text counts
    // as figures.
    const bool figures = std::all_of(m_text.begin(), m_text.end(), [](QChar c) { return c.unicode() < 0x2000; });
    setFont(figures ? *m_mono : m_regular);
}

void PanelLabel::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

QString PanelLabel::shownText() const
{
    const QFontMetrics fm(font());
    switch (m_mode) {
    case Mode::elideRight:
        return fm.elidedText(m_text, Qt::ElideRight, width());
    case Mode::elideMiddle:
        return fm.elidedText(m_text, Qt::ElideMiddle, width());
    case Mode::line:
    case Mode::wrap:
        break;
    }
    return m_text;
}

QSize PanelLabel::sizeHint() const
{
    const QFontMetricsF fm(font());
    // Rounded up with one pixel to spare, so an advance of 41.2 asks for 43 and the text is not
    // elided at its own hint.
    const int w = int(std::ceil(fm.horizontalAdvance(m_text))) + 1;
    if (m_mode == Mode::wrap)
        return QSize(qMin(w, 320), heightForWidth(qMin(w, 320)));
    return QSize(w, int(std::ceil(fm.height())));
}

QSize PanelLabel::minimumSizeHint() const
{
    const QFontMetricsF fm(font());
    if (m_mode == Mode::line)
        return sizeHint();
    return QSize(int(std::ceil(fm.horizontalAdvance(QStringLiteral("…")))) + 1, int(std::ceil(fm.height())));
}

int PanelLabel::heightForWidth(int width) const
{
    if (m_mode != Mode::wrap)
        return sizeHint().height();
    const QFontMetrics fm(font());
    // The rectangle is far taller than a label needs, so only the width limits the text; a width
    // of 0 or less is measured as 1.
    return fm.boundingRect(QRect(0, 0, qMax(1, width), 100000), kWrapFlags, m_text).height();
}

void PanelLabel::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Not every layout asks a wrapped label its height at the width it got: insist on it.
    if (m_mode == Mode::wrap) {
        // The height depends on the width alone, so a resize caused by the new minimum finds the
        // same value and the exchange ends.
        const int needed = heightForWidth(width());
        if (needed != minimumHeight())
            setMinimumHeight(needed);
    }
}

void PanelLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(m_color);
    if (m_mode == Mode::wrap)
        p.drawText(rect(), kWrapFlags, m_text);
    else
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

} // namespace qv
