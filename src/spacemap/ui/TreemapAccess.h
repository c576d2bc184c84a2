#pragma once

#include "spacemap/SpaceScanner.h"

#include <QList>
#include <QRectF>
#include <QString>

namespace qv {

// The keyboard and assistive-technology side of the treemap: which tile an arrow key lands on, what a tile
// is called, and the tiles as accessible children of the map.
namespace TreemapAccess {

// The drawn tile (at least one pixel each way) that `key` (an arrow) moves to from tile `from`: the nearest
// one on that side, those sharing a stretch of the edge first, then the one best in line. From no tile (-1)
// any key lands on the first drawn tile; `from` stays where there is none on that side.
int neighbour(const QList<QRectF>& tiles, int from, int key);
// "文档，2.1 GB，占 31%": the name, the size and its share of `total` (whole percent, "<1%" for a sliver).
QString tileText(const DirNode& node, qint64 total);
// Installs the map's accessible interface once (a list of its tiles); needs a QGuiApplication.
void install();

} // namespace TreemapAccess

} // namespace qv
