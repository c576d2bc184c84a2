#include "platform/FeaturePrint.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qv::platform {

namespace {

// cos((2x + 1) u pi / 2N), one table for every print.
const std::array<std::array<double, FeaturePrint::side>, FeaturePrint::block>& cosines()
{
    static const auto table = [] {
        std::array<std::array<double, FeaturePrint::side>, FeaturePrint::block> t {};
        for (int u = 0; u < FeaturePrint::block; ++u)
            for (int x = 0; x < FeaturePrint::side; ++x)
                t[u][x] = std::cos((2 * x + 1) * u * std::numbers::pi / (2.0 * FeaturePrint::side));
        return t;
    }();
    return table;
}

// The luma part of a print from an opaque rendition: the compressed low-frequency DCT block without DC, unit
// length (zero for a flat picture).
std::array<float, FeaturePrint::lumaCount> lumaPrint(const QImage& opaque)
{
    constexpr int n = FeaturePrint::side;
    constexpr int b = FeaturePrint::block;
    std::array<float, FeaturePrint::lumaCount> out {};
    const QImage small = opaque.scaled(n, n, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (small.isNull())
        return out;
    double y[n][n];
    for (int r = 0; r < n; ++r) {
        const auto* line = reinterpret_cast<const QRgb*>(small.constScanLine(r));
        for (int c = 0; c < n; ++c)
            y[r][c] = (0.299 * qRed(line[c]) + 0.587 * qGreen(line[c]) + 0.114 * qBlue(line[c])) / 255.0;
    }
    // Separable DCT restricted to the low-frequency block: rows first, then columns.
    const auto& cos = cosines();
    double rows[n][b];
    for (int r = 0; r < n; ++r)
        for (int u = 0; u < b; ++u) {
            double s = 0;
            for (int c = 0; c < n; ++c)
                s += y[r][c] * cos[u][c];
            rows[r][u] = s;
        }
    double norm = 0;
    int k = 0;
    for (int v = 0; v < b; ++v)
        for (int u = 0; u < b; ++u) {
            if (u == 0 && v == 0)
                continue;
            double s = 0;
            for (int r = 0; r < n; ++r)
                s += rows[r][u] * cos[v][r];
            s = std::copysign(std::pow(std::abs(s), featurePrintCoefficientExponent), s);
            out[size_t(k++)] = float(s);
            norm += s * s;
        }
    norm = std::sqrt(norm);
    // A flat image has no structure: its luma part stays zero, so it matches only other flat images.
    if (norm > 1e-9)
        for (float& f : out)
            f = float(f / norm);
    return out;
}

double squaredDistance(
    const std::array<float, FeaturePrint::lumaCount>& a, const std::array<float, FeaturePrint::lumaCount>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - b[i];
        sum += d * d;
    }
    return sum;
}

} // namespace

std::optional<FeaturePrint> makeFeaturePrint(const QImage& image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return std::nullopt;
    constexpr int n = FeaturePrint::side;
    // Transparent parts count as white, so an icon's shape is what the print sees, not its hidden colour.
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    const QImage small = opaque.scaled(n, n, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (small.isNull())
        return std::nullopt;
    double sumY = 0, sumY2 = 0, sumCb = 0, sumCr = 0, sumCb2 = 0, sumCr2 = 0;
    for (int r = 0; r < n; ++r) {
        const auto* line = reinterpret_cast<const QRgb*>(small.constScanLine(r));
        for (int c = 0; c < n; ++c) {
            const double red = qRed(line[c]) / 255.0, green = qGreen(line[c]) / 255.0, blue = qBlue(line[c]) / 255.0;
            const double y = 0.299 * red + 0.587 * green + 0.114 * blue;
            sumY += y;
            sumY2 += y * y;
            const double cb = -0.168736 * red - 0.331264 * green + 0.5 * blue;
            const double cr = 0.5 * red - 0.418688 * green - 0.081312 * blue;
            sumCb += cb;
            sumCr += cr;
            sumCb2 += cb * cb;
            sumCr2 += cr * cr;
        }
    }
    FeaturePrint print;
    print.luma = lumaPrint(opaque);
    const QRect centre(QPoint(opaque.width() / 20, opaque.height() / 20), opaque.size() * 0.9);
    print.centre = centre.isEmpty() ? print.luma : lumaPrint(opaque.copy(centre));
    const double count = double(n) * n;
    const double meanCb = sumCb / count, meanCr = sumCr / count;
    const double spreadCb = std::sqrt(std::max(0.0, sumCb2 / count - meanCb * meanCb));
    const double spreadCr = std::sqrt(std::max(0.0, sumCr2 / count - meanCr * meanCr));
    print.colour = { float(meanCb + 0.5), float(meanCr + 0.5), float(spreadCb), float(spreadCr) };
    print.brightness = float(sumY / count);
    print.spread = float(std::sqrt(std::max(0.0, sumY2 / count - (sumY / count) * (sumY / count))));
    // Below this spread and offset the image is grey (a greyscale copy must still match its original).
    print.hasColour = spreadCb + spreadCr > 0.01 || std::abs(meanCb) + std::abs(meanCr) > 0.01;
    return print;
}

float FeaturePrint::distance(const FeaturePrint& other) const
{
    // The structure of the whole against the whole, or against the other's centre: a copy cut to its centre
    // is the other picture's centre seen whole.
    double sum = std::min({ squaredDistance(luma, other.luma), squaredDistance(luma, other.centre),
        squaredDistance(centre, other.luma) });
    // Brightness and contrast tell apart what the normalised structure cannot (flat images, one smooth
    // gradient against another); a greyscale copy keeps both.
    const double bright = double(featurePrintBrightnessWeight) * (double(brightness) - other.brightness);
    const double contrast = double(featurePrintSpreadWeight) * (double(spread) - other.spread);
    sum += bright * bright + contrast * contrast;
    if (hasColour && other.hasColour) {
        double c = 0;
        for (size_t i = 0; i < colour.size(); ++i) {
            const double d = double(colour[i]) - other.colour[i];
            c += d * d;
        }
        sum += double(featurePrintColourWeight) * featurePrintColourWeight * c;
    }
    return float(featurePrintScale * std::sqrt(sum));
}

} // namespace qv::platform
