/*
 * Draws a small capsule button and sizes it to its content. The click handler reads the stored
 * action when it runs, so setAction needs no new connection. The enabled state drives the look:
 * the foreground, the fill opacity and the border opacity are each worked out from isEnabled()
 * while painting. sizeHint and paintEvent use the same padding, gap and symbol box.
 */
#include "companion/panel/HelperPillButton.h"

#include "companion/panel/HelperTheme.h"
#include "kit/Fonts.h"
#include "kit/Paint.h"
#include "kit/Symbol.h"

#include <QPainter>

#include <cmath>

namespace qv {

namespace {

constexpr qreal kSymbolSize = 9;
constexpr qreal kPadX = 9;
constexpr qreal kPadY = 4.5;
constexpr qreal kGap = 4;

} // namespace

HelperPillButton::HelperPillButton(QString title, std::optional<QString> symbol, QColor tint, bool disabled,
    std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(std::move(symbol))
    , m_tint(tint)
    , m_action(std::move(action))
{
    setText(title);
    setFont(kit::systemFont(10, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setEnabled(!disabled);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (isEnabled() && m_action)
            m_action();
    });
}

void HelperPillButton::setTitle(const QString& title)
{
    if (title != text()) {
        setText(title);
        // The size policy is fixed, so the width follows sizeHint and a longer or shorter title
        // has to reach the layout as a new hint.
        updateGeometry();
    }
}

void HelperPillButton::setDisabled(bool disabled)
{
    setEnabled(!disabled);
    update();
}

QColor HelperPillButton::foreground() const
{
    return isEnabled() ? m_tint : HelperTheme::textTertiary();
}

QSize HelperPillButton::sizeHint() const
{
    const QFontMetricsF fm(font());
    qreal w = fm.horizontalAdvance(text());
    if (m_symbol)
        w += Symbol::boxSide(kSymbolSize) + kGap;
    // Rounded up so that a fractional width does not cut the text: a title 40.2 wide without a
    // symbol gives 40.2 + 18 = 58.2, hence 59.
    return QSize(int(std::ceil(w + 2 * kPadX)), int(std::ceil(fm.height() + 2 * kPadY)));
}

void HelperPillButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const QPainterPath shape = kit::capsule(r);
    p.fillPath(shape, HelperTheme::withOpacity(m_tint, fillOpacity()));
    kit::strokeInside(p, shape, 1, HelperTheme::withOpacity(m_tint, borderOpacity()));
    const QColor fg = foreground();
    qreal x = kPadX;
    if (m_symbol) {
        const qreal side = Symbol::boxSide(kSymbolSize);
        Symbol(*m_symbol).paint(p, QRectF(x, (r.height() - side) / 2, side, side), fg, kSymbolSize);
        // The same advance that sizeHint adds for a symbol; the two must change together.
        x += side + kGap;
    }
    p.setFont(font());
    p.setPen(fg);
    p.drawText(QRectF(x, 0, r.width() - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace qv
