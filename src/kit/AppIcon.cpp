#include "kit/AppIcon.h"

#include "kit/IconCache.h"
#include "kit/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace qv {

AppIcon::AppIcon(Path url, int size, QWidget* parent)
    : QWidget(parent)
    , m_url(std::move(url))
    , m_size(size)
{
    setFixedSize(m_size, m_size);
}

void AppIcon::setUrl(Path url)
{
    m_url = std::move(url);
    update();
}

void AppIcon::setIconSize(int size)
{
    m_size = size;
    setFixedSize(m_size, m_size);
    update();
}

QSize AppIcon::sizeHint() const
{
    return { m_size, m_size };
}

bool AppIcon::paint(QPainter& painter, const QRectF& rect, const Path& url, const QWidget* colors)
{
    const QIcon icon = IconCache::shared().icon(url);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    bool found = !icon.isNull();
    if (found) {
        // Ask for the device's pixels so the theme picks its sharpest size, then fit it to the square.
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QSize want = (rect.size() * dpr).toSize();
        const QPixmap pixmap = icon.pixmap(want, dpr);
        found = !pixmap.isNull();
        if (found)
            painter.drawPixmap(rect, pixmap, QRectF(QPointF(0, 0), pixmap.size()));
    }
    if (!found) {
        QPainterPath shape;
        const double radius = placeholderRadius(rect.width());
        shape.addRoundedRect(rect, radius, radius);
        painter.fillPath(shape, Theme::neutral(0.08).resolve(colors));
    }
    painter.restore();
    return found;
}

void AppIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const double side = std::min(width(), height());
    const QRectF square((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    paint(painter, square, m_url, this);
}

} // namespace qv
