#pragma once

#include <QRect>
#include <QSize>

// Where the panel's window goes: beside the tray icon, on the tray's side, wholly inside the available area of
// the icon's screen. Pure geometry over the screen's rectangles, so every tray edge is testable without one.
namespace qv::PanelPlacement {

enum class TrayEdge { top, bottom, left, right };

// Between the icon (or the tray's strut) and the panel, and between the panel and the other screen edges.
inline constexpr int iconGap = 4;
inline constexpr int screenMargin = 8;

// The edge the icon's tray is on: the side where the icon lies outside the available area (the tray's strut),
// else the screen edge nearest to the icon, top or bottom winning a tie with a side.
TrayEdge trayEdge(const QRect& icon, const QRect& screen, const QRect& available);

// The tallest panel that fits on the icon's side of the area; an invalid icon gives the whole area's height.
int heightLimit(const QRect& icon, const QRect& screen, const QRect& available);

// The panel's frame for a window of the given size (its height cut to heightLimit): above a bottom tray,
// below a top one, beside a side one, centred on the icon along the tray and kept inside the area. Without an
// icon, the area's top right corner.
QRect frame(const QRect& icon, const QRect& screen, const QRect& available, QSize size);

} // namespace qv::PanelPlacement
