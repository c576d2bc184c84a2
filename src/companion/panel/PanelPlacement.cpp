/*
 * Computes where the panel window goes from three rectangles and a size. trayEdge decides the
 * side, heightLimit uses it to find the free height there, and frame uses both to cut the height
 * and set the position. The three must agree on the edge, so they share the one decision.
 * Coordinates may start anywhere, as on a second screen.
 */
#include "companion/panel/PanelPlacement.h"

#include <algorithm>

namespace qv::PanelPlacement {

namespace {

// Edges past the last row or column: QRect's bottom() and right() are the last ones inside.
int bottomEdge(const QRect& r)
{
    return r.top() + r.height();
}
int rightEdge(const QRect& r)
{
    return r.left() + r.width();
}

// When high is below low, low wins, so a panel too large for its range starts at the near edge.
int clampTo(int value, int low, int high)
{
    return std::max(low, std::min(value, high));
}

} // namespace

TrayEdge trayEdge(const QRect& icon, const QRect& screen, const QRect& available)
{
    // An icon wholly outside the available area settles the edge. With an area from 0 to 1040 on a
    // 1080 high screen, an icon at 1045 is in a bottom tray.
    if (icon.top() >= bottomEdge(available))
        return TrayEdge::bottom;
    if (bottomEdge(icon) <= available.top())
        return TrayEdge::top;
    if (rightEdge(icon) <= available.left())
        return TrayEdge::left;
    if (icon.left() >= rightEdge(available))
        return TrayEdge::right;
    // The icon overlaps the area, as when the tray reserves no space, so the nearest screen edge
    // decides.
    const QPoint c = icon.center();
    const int toTop = c.y() - screen.top();
    const int toBottom = bottomEdge(screen) - c.y();
    const int toLeft = c.x() - screen.left();
    const int toRight = rightEdge(screen) - c.x();
    if (std::min(toTop, toBottom) <= std::min(toLeft, toRight))
        return toBottom <= toTop ? TrayEdge::bottom : TrayEdge::top;
    return toRight <= toLeft ? TrayEdge::right : TrayEdge::left;
}

int heightLimit(const QRect& icon, const QRect& screen, const QRect& available)
{
    const int whole = available.height() - 2 * screenMargin;
    if (!icon.isValid())
        return std::max(whole, 0);
    switch (trayEdge(icon, screen, available)) {
    case TrayEdge::bottom: {
        // Whichever comes first, icon or end of the area, bounds the panel. With the icon at 1045
        // and an area from 0 to 1040 this is 1040, leaving 1040 - 4 - 8 = 1028.
        const int line = std::min(icon.top(), bottomEdge(available));
        return std::max(line - iconGap - (available.top() + screenMargin), 0);
    }
    case TrayEdge::top: {
        const int line = std::max(bottomEdge(icon), available.top());
        return std::max(bottomEdge(available) - screenMargin - (line + iconGap), 0);
    }
    case TrayEdge::left:
    case TrayEdge::right:
        break;
    }
    return std::max(whole, 0);
}

QRect frame(const QRect& icon, const QRect& screen, const QRect& available, QSize size)
{
    const int w = size.width();
    const int h = std::min(size.height(), heightLimit(icon, screen, available));
    // Across the tray the panel keeps the margin from the screen's edges; towards the tray only the gap counts.
    const int lowX = available.left() + screenMargin;
    // Never below lowX: a panel wider than the area keeps its left margin and overflows on the
    // right.
    const int highX = std::max(lowX, rightEdge(available) - screenMargin - w);
    const int lowY = available.top() + screenMargin;
    const int highY = std::max(lowY, bottomEdge(available) - screenMargin - h);
    // Tested before trayEdge is asked, as an invalid rectangle has no meaningful side.
    if (!icon.isValid())
        return QRect(highX, lowY, w, h);

    const QPoint c = icon.center();
    switch (trayEdge(icon, screen, available)) {
    case TrayEdge::bottom:
        return QRect(clampTo(c.x() - w / 2, lowX, highX),
            std::max(available.top(), std::min(icon.top(), bottomEdge(available)) - iconGap - h), w, h);
    case TrayEdge::top:
        return QRect(clampTo(c.x() - w / 2, lowX, highX), std::max(bottomEdge(icon), available.top()) + iconGap, w, h);
    case TrayEdge::left:
    case TrayEdge::right:
        break;
    }
    // Along a side tray the panel hangs from the icon's top in the upper half, stands on its bottom in the lower.
    const int y = clampTo(c.y() < available.center().y() ? icon.top() : bottomEdge(icon) - h, lowY, highY);
    // The gap starts at the icon or at the area's edge, whichever lies further in, so the panel
    // covers neither.
    const int x = trayEdge(icon, screen, available) == TrayEdge::left
        ? std::max(rightEdge(icon), available.left()) + iconGap
        : std::min(icon.left(), rightEdge(available)) - iconGap - w;
    // Limited to the bare area without the margin, which would otherwise widen the gap on the
    // tray's side.
    return QRect(clampTo(x, available.left(), std::max(available.left(), rightEdge(available) - w)), y, w, h);
}

} // namespace qv::PanelPlacement
