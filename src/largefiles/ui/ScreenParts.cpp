/*
 * Paints a widget's whole area in one theme colour, resolved again at each paint event.
 */
#include "largefiles/ui/ScreenParts.h"

#include <QPainter>

namespace qv {

ScreenSurface::ScreenSurface(DynamicColor fill, QWidget* parent)
    : QWidget(parent)
    , m_fill(std::move(fill))
{ }

void ScreenSurface::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), m_fill.resolve(this));
}

} // namespace qv
