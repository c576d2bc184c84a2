#include "largefiles/ui/ScreenParts.h"

#include <QPainter>

namespace qv {

ScreenRule::ScreenRule(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
}

void ScreenRule::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Theme::neutral(0.1).resolve(this));
}

ScreenSurface::ScreenSurface(bool topLine, DynamicColor fill, QWidget* parent)
    : QWidget(parent)
    , m_topLine(topLine)
    , m_fill(std::move(fill))
{ }

void ScreenSurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_fill.resolve(this));
    if (m_topLine)
        p.fillRect(QRect(0, 0, width(), 1), Theme::hairline().resolve(this));
}

} // namespace qv
