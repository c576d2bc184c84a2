#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QRectF>

namespace qv {

// The companion panel's own fixed palette. The panel is always dark, so nothing here follows an appearance.
// Each colour is built once on first use; callers apply any extra opacity where they draw (`withOpacity`).
namespace HelperTheme {

// Stops of the background gradient only; never used as flat fills.
const QColor& backgroundTop();
const QColor& backgroundMid();
const QColor& backgroundBottom();

const QColor& magenta();
const QColor& violet();
const QColor& green();
const QColor& blue();
const QColor& amber();
const QColor& red();

const QColor& textPrimary();
const QColor& textSecondary();
const QColor& textTertiary();
const QColor& hairline();
const QColor& cardFill();
// Same value as hairline, but its own role: the hover fill of footer rows and the open section header.
const QColor& highlight();
const QColor& track();

// The three background tones, evenly spaced, from the top-leading to the bottom-trailing corner of `rect`.
QLinearGradient backgroundGradient(const QRectF& rect);

// `color` with its alpha multiplied by `opacity`.
QColor withOpacity(const QColor& color, double opacity);

} // namespace HelperTheme

} // namespace qv
