/*
 * Turns a list of values into rectangles whose areas are proportional to them. layout scales the
 * values to the area of the target, then takes a run of consecutive areas at a time, lays it as a
 * strip across the shorter side of the free space and cuts that strip off. The values are not
 * sorted here, and descending input usually gives the squarest tiles. Nothing is kept between
 * calls.
 */
#include "spacemap/Treemap.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace qv::Treemap {

namespace {

constexpr double kSentinel = std::numeric_limits<double>::max();

// The worst ratio from a row's sum, largest and smallest area: the row grows one area at a time, so these are
// kept running instead of rescanning the row (the same figures, in the same order of additions).
double worst(double sum, double max, double min, double side)
{
    if (sum <= 0 || side <= 0 || min <= 0)
        return kSentinel;
    // The row's thickness is s, so an area a has the sides s and a / s. Areas 6 and 6 along a side
    // of 4 give s = 3, q = 9 and a worst ratio of 9 / 6 = 1.5.
    const double s = sum / side;
    if (s <= 0)
        return kSentinel;
    const double q = s * s;
    return std::max(max / q, q / min);
}

} // namespace

double worstRatio(std::span<const double> row, double side)
{
    if (row.empty())
        return kSentinel;
    double sum = 0, max = row[0], min = row[0];
    for (double a : row) {
        sum += a;
        if (a > max)
            max = a;
        if (a < min)
            min = a;
    }
    return worst(sum, max, min, side);
}

QList<QRectF> layout(std::span<const double> values, const QRectF& input)
{
    QList<QRectF> out(qsizetype(values.size()), QRectF());
    if (values.empty())
        return out;
    const QRectF r = input.normalized();
    if (r.width() <= 4 || r.height() <= 4)
        return out;
    double total = 0;
    for (double v : values)
        total += std::max(v, 0.0);
    if (total <= 0)
        return out;
    const double scale = r.width() * r.height() / total;
    std::vector<double> areas(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        areas[i] = std::max(values[i], 0.0) * scale;

    double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    size_t i = 0;
    const size_t n = areas.size();
    while (i < n) {
        const double side = std::min(w, h);
        if (side <= 0)
            break;
        double sum = areas[i], max = areas[i], min = areas[i];
        double worstSoFar = worst(sum, max, min, side);
        size_t end = i + 1;
        while (end < n) {
            const double a = areas[end];
            const double t = worst(sum + a, std::max(max, a), std::min(min, a), side);
            // Equal ratios let the row grow. A zero area after positive ones gives the sentinel
            // and starts its own row, while a row that begins with zero stays at the sentinel and
            // takes in all that follows.
            if (!(worstSoFar >= t))
                break;
            sum += a;
            max = std::max(max, a);
            min = std::min(min, a);
            worstSoFar = t;
            ++end;
        }
        if (sum <= 0)
            break;
        // Values 6, 6, 4, 3, 2, 2, 1 in 12 by 8 scale by 4. The first row takes 24 and 24, is 6
        // thick with two heights of 4, and leaves 6 by 8.
        if (w >= h) {
            const double thick = sum / h;
            double cy = y;
            for (size_t k = i; k < end; ++k) {
                const double hh = thick > 0 ? areas[k] / thick : 0;
                out[qsizetype(k)] = QRectF(x, cy, thick, hh);
                cy += hh;
            }
            x += thick;
            // Rounding could push the remainder just below zero; clamped, it ends the loop through
            // the side check.
            w = std::max(w - thick, 0.0);
        } else {
            const double thick = sum / w;
            double cx = x;
            for (size_t k = i; k < end; ++k) {
                const double ww = thick > 0 ? areas[k] / thick : 0;
                out[qsizetype(k)] = QRectF(cx, y, ww, thick);
                cx += ww;
            }
            y += thick;
            h = std::max(h - thick, 0.0);
        }
        i = end;
    }
    return out;
}

QList<QRectF> layout(const QList<double>& values, const QRectF& rect)
{
    return layout(std::span<const double>(values.constData(), size_t(values.size())), rect);
}

} // namespace qv::Treemap
