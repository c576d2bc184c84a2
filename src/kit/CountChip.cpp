/*
 * Draws a clickable capsule holding a title and a number, and presents its selected state to
 * accessibility tools as a checked radio button. Measuring and painting share the same fonts and
 * paddings, so the hinted size fits what paintEvent draws. Both setters return early on an
 * unchanged value and otherwise schedule a repaint.
 */
#include "kit/CountChip.h"

#include "kit/AccessibleFacts.h"
#include "kit/Fonts.h"
#include "kit/Paint.h"
#include "kit/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace qv {

namespace {

constexpr qreal kPadX = 11;
constexpr qreal kPadY = 5.5;
constexpr qreal kGap = 6;

QFont titleFont()
{
    return kit::systemFont(11.5, QFont::Medium);
}

QFont countFont()
{
    return kit::systemFont(10, QFont::DemiBold, kit::FontDesign::monospaced);
}

} // namespace

CountChip::CountChip(const QString& title, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    kit::setAccessibleRole(this, QAccessible::RadioButton);
    kit::setAccessibleChecked(this, false);
}

void CountChip::setCount(int count)
{
    if (m_count == count)
        return;
    m_count = count;
    // The hinted width depends on the digits, so going from 9 to 10 needs a new layout as well as
    // a repaint. A selection change needs only the repaint.
    updateGeometry();
    update();
}

void CountChip::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    kit::setAccessibleChecked(this, selected);
    update();
}

QSize CountChip::sizeHint() const
{
    const QFontMetricsF title(titleFont());
    const QFontMetricsF count(countFont());
    // A title 40 wide and a count 14 wide give 11 + 40 + 6 + 14 + 11 = 82.
    const qreal w
        = kPadX + title.horizontalAdvance(text()) + kGap + count.horizontalAdvance(QString::number(m_count)) + kPadX;
    const qreal h = kPadY + std::max(title.height(), count.height()) + kPadY;
    return { int(std::ceil(w)), int(std::ceil(h)) };
}

void CountChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    const QPainterPath shape = kit::capsule(r);
    p.fillPath(shape, Theme::neutral(m_selected ? 0.12 : 0.04).resolve(this));
    kit::strokeInside(
        p, shape, 1, m_selected ? Theme::green().opacity(0.45).resolve(this) : Theme::neutral(0.1).resolve(this));

    const QFontMetricsF tm(titleFont());
    // The extra point of width is slack against rounding cutting the title. The count's rectangle
    // takes it off again, so the count starts at kPadX + title + kGap, as sizeHint assumes.
    const QRectF titleRect(kPadX, 0, tm.horizontalAdvance(text()) + 1, r.height());
    p.setFont(titleFont());
    p.setPen((m_selected ? Theme::textPrimary() : Theme::textSecondary()).resolve(this));
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, text());
    p.setFont(countFont());
    p.setPen(m_selected ? Theme::asText(Theme::green()).resolve(this) : Theme::textTertiary().resolve(this));
    p.drawText(QRectF(titleRect.right() - 1 + kGap, 0, r.width(), r.height()), Qt::AlignLeft | Qt::AlignVCenter,
        QString::number(m_count));
}

} // namespace qv
