/*
 * Paints a short title centred in a capsule and sizes the widget to fit that title, so a new title
 * can change the layout while a new tone only needs a repaint.
 */
#include "companion/panel/HelperStatusBadge.h"

#include "companion/panel/HelperTheme.h"
#include "kit/Fonts.h"
#include "kit/Paint.h"

#include <QPainter>

#include <cmath>

namespace qv {

HelperStatusBadge::HelperStatusBadge(QString title, QColor tone, QWidget* parent)
    : QWidget(parent)
    , m_title(std::move(title))
    , m_tone(tone)
{
    setFont(kit::systemFont(9, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HelperStatusBadge::set(const QString& title, const QColor& tone)
{
    if (title != m_title) {
        m_title = title;
        updateGeometry();
    }
    m_tone = tone;
    update();
}

QSize HelperStatusBadge::sizeHint() const
{
    const QFontMetricsF fm(font());
    // Leaves 6 at each side and 2 above and below the centred text; rounding up keeps a fractional
    // text width from being cut.
    return QSize(int(std::ceil(fm.horizontalAdvance(m_title) + 12)), int(std::ceil(fm.height() + 4)));
}

void HelperStatusBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(kit::capsule(QRectF(rect())), HelperTheme::withOpacity(m_tone, 0.16));
    p.setPen(m_tone);
    p.drawText(rect(), Qt::AlignCenter, m_title);
}

} // namespace qv
