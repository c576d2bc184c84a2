#pragma once

#include <QList>
#include <QRectF>

#include <span>

namespace qv::Treemap {

// Squarified layout: one rectangle per value, in the values' order, tiling the rectangle (taken in its normalised
// form). Values are packed into rows along the shorter side of the remaining space; a row grows while that does
// not worsen its worst aspect ratio. A value that gets no place has the empty rectangle; so does every value when
// the rectangle is 4 points or less in either extent, or the values add up to nothing. Negative values count as 0.
QList<QRectF> layout(std::span<const double> values, const QRectF& rect);
QList<QRectF> layout(const QList<double>& values, const QRectF& rect);

// The worst aspect ratio of a row of areas laid along a side; the largest finite double when the row is empty,
// holds an area of 0 or less, or the side is not positive.
double worstRatio(std::span<const double> row, double side);

} // namespace qv::Treemap
