#include "kit/Paint.h"

#include <QApplication>
#include <QCache>
#include <QEvent>
#include <QHash>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QWidget>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace qv::kit {

namespace {

// Blurs run on dense byte buffers of C channels a pixel (4 for premultiplied ARGB, 1 for an alpha mask). Every
// channel gets the same linear operations, so a premultiplied pixel's colour never exceeds its alpha.

// One box pass of half-width r along rows, from `src` into `dst`; what lies outside the buffer counts as zero.
template <int C> void boxRows(const quint8* src, quint8* dst, int w, int h, int r)
{
    const quint32 window = quint32(2 * r + 1);
    const quint32 mul = (65536 + window - 1) / window; // the division as a multiply; exact below 257 wide
    for (int y = 0; y < h; ++y) {
        const quint8* in = src + qsizetype(y) * w * C;
        quint8* out = dst + qsizetype(y) * w * C;
        quint32 sum[C] = {};
        for (int x = 0; x <= r && x < w; ++x)
            for (int k = 0; k < C; ++k)
                sum[k] += in[x * C + k];
        for (int x = 0; x < w; ++x) {
            for (int k = 0; k < C; ++k)
                out[x * C + k] = quint8(std::min<quint32>(255, (sum[k] * mul) >> 16));
            if (x + r + 1 < w)
                for (int k = 0; k < C; ++k)
                    sum[k] += in[(x + r + 1) * C + k];
            if (x - r >= 0)
                for (int k = 0; k < C; ++k)
                    sum[k] -= in[(x - r) * C + k];
        }
    }
}

// The same pass along columns, a whole row of running sums at a time so that memory is read in order.
template <int C> void boxColumns(const quint8* src, quint8* dst, int w, int h, int r, std::vector<quint32>& sum)
{
    const quint32 window = quint32(2 * r + 1);
    const quint32 mul = (65536 + window - 1) / window;
    const qsizetype n = qsizetype(w) * C;
    sum.assign(size_t(n), 0);
    quint32* s = sum.data();
    for (int y = 0; y <= r && y < h; ++y) {
        const quint8* row = src + y * n;
        for (qsizetype i = 0; i < n; ++i)
            s[i] += row[i];
    }
    for (int y = 0; y < h; ++y) {
        quint8* out = dst + y * n;
        for (qsizetype i = 0; i < n; ++i)
            out[i] = quint8(std::min<quint32>(255, (s[i] * mul) >> 16));
        if (y + r + 1 < h) {
            const quint8* add = src + (y + r + 1) * n;
            for (qsizetype i = 0; i < n; ++i)
                s[i] += add[i];
        }
        if (y - r >= 0) {
            const quint8* sub = src + (y - r) * n;
            for (qsizetype i = 0; i < n; ++i)
                s[i] -= sub[i];
        }
    }
}

// Three box passes each way approximate a Gaussian of sigma radius / 2: the widths are the two odd numbers
// around the ideal one, mixed so that the passes' variances add up to sigma squared.
template <int C> void boxBlur(quint8* data, int w, int h, qreal radius)
{
    const qreal sigma = radius / 2.0;
    constexpr int passes = 3;
    const qreal ideal = std::sqrt(12 * sigma * sigma / passes + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    lower = std::max(lower, 1);
    const int upper = lower + 2;
    const int lowerPasses
        = std::clamp(int(std::lround((12 * sigma * sigma - passes * lower * lower - 4 * passes * lower - 3 * passes)
                         / (-4.0 * lower - 4))),
            0, passes);
    std::vector<quint8> tmp(size_t(w) * size_t(h) * C);
    std::vector<quint32> sums;
    for (int pass = 0; pass < passes; ++pass) {
        const int r = std::max(1, ((pass < lowerPasses ? lower : upper) - 1) / 2);
        boxRows<C>(data, tmp.data(), w, h, r);
        boxColumns<C>(tmp.data(), data, w, h, r, sums);
    }
}

// Half the size, each pixel the mean of a 2 x 2 block (zero beyond the edges).
template <int C> std::vector<quint8> halve(const quint8* src, int w, int h, int& hw, int& hh)
{
    hw = (w + 1) / 2;
    hh = (h + 1) / 2;
    std::vector<quint8> out(size_t(hw) * size_t(hh) * C);
    for (int y = 0; y < hh; ++y) {
        const quint8* a = src + qsizetype(2 * y) * w * C;
        const quint8* b = 2 * y + 1 < h ? a + qsizetype(w) * C : nullptr;
        quint8* o = out.data() + qsizetype(y) * hw * C;
        for (int x = 0; x < hw; ++x) {
            const bool right = 2 * x + 1 < w;
            for (int k = 0; k < C; ++k) {
                quint32 v = a[2 * x * C + k] + (right ? a[(2 * x + 1) * C + k] : 0);
                if (b)
                    v += b[2 * x * C + k] + (right ? b[(2 * x + 1) * C + k] : 0);
                o[x * C + k] = quint8((v + 2) / 4);
            }
        }
    }
    return out;
}

// Back to w x h from the half-size buffer, bilinear between pixel centres: each output pixel takes 3/4 of the
// nearer and 1/4 of the farther source pixel in each direction.
template <int C> void doubleInto(const quint8* src, int hw, int hh, quint8* dst, int w, int h)
{
    // Across first, keeping four times the value; then down, sixteen times, rounded.
    std::vector<quint16> across(size_t(w) * size_t(hh) * C);
    for (int y = 0; y < hh; ++y) {
        const quint8* in = src + qsizetype(y) * hw * C;
        quint16* o = across.data() + qsizetype(y) * w * C;
        for (int x = 0; x < w; ++x) {
            const int near = x / 2;
            const int far = x % 2 ? near + 1 : near - 1;
            const bool hasFar = far >= 0 && far < hw;
            for (int k = 0; k < C; ++k)
                o[x * C + k] = quint16(3 * in[near * C + k] + (hasFar ? in[far * C + k] : 0));
        }
    }
    for (int y = 0; y < h; ++y) {
        const int near = y / 2;
        const int far = y % 2 ? near + 1 : near - 1;
        const quint16* a = across.data() + qsizetype(near) * w * C;
        const quint16* b = far >= 0 && far < hh ? across.data() + qsizetype(far) * w * C : nullptr;
        quint8* o = dst + qsizetype(y) * w * C;
        const qsizetype n = qsizetype(w) * C;
        for (qsizetype i = 0; i < n; ++i)
            o[i] = quint8((3u * a[i] + (b ? b[i] : 0u) + 8) / 16);
    }
}

// A wide blur runs on a smaller copy: a Gaussian of several pixels has no detail that the halved grid loses,
// and each halving quarters the work. Below 8 device pixels the blur runs at full size.
template <int C> void blurBuffer(quint8* data, int w, int h, qreal radius)
{
    if (radius >= 8 && w >= 4 && h >= 4) {
        int hw = 0, hh = 0;
        std::vector<quint8> half = halve<C>(data, w, h, hw, hh);
        // Halving and doubling blur by about one pixel squared of variance themselves; the rest is left to the copy.
        const qreal sigma = radius / 2;
        blurBuffer<C>(half.data(), hw, hh, 2 * std::sqrt(std::max<qreal>(0.25, (sigma * sigma - 1) / 4)));
        doubleInto<C>(half.data(), hw, hh, data, w, h);
        return;
    }
    boxBlur<C>(data, w, h, radius);
}

std::atomic<quint64> g_blurs { 0 };

// Blurs only the alpha of a premultiplied black image (a shadow's mask): a quarter of the work of all four channels.
void blurAlpha(QImage& mask, qreal radius)
{
    const int w = mask.width(), h = mask.height();
    std::vector<quint8> alpha(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[size_t(y) * size_t(w) + size_t(x)] = quint8(qAlpha(line[x]));
    }
    blurBuffer<1>(alpha.data(), w, h, radius);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(mask.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = QRgb(alpha[size_t(y) * size_t(w) + size_t(x)]) << 24;
    }
}

void blurMask(QImage& mask, qreal radius)
{
    ++g_blurs;
    blurAlpha(mask, radius);
}

// Whether a premultiplied image is black throughout (only its alpha varies), as a dark shadow's layer is.
bool onlyAlpha(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] & 0x00ffffffu)
                return false;
    }
    return true;
}

// Blurred layers by what they show, so a repaint or an animation frame draws a ready image. The cost is in
// kilobytes; QCache drops the least recently used layer beyond the budget. Layers may be made on pool threads
// ahead of a first frame, so every look-up and insertion holds the lock; a layer is never changed once stored.
QCache<QByteArray, QImage>& layerCache()
{
    static QCache<QByteArray, QImage> cache(48 * 1024);
    return cache;
}

std::mutex& layerLock()
{
    static std::mutex lock;
    return lock;
}

// A shared copy of the stored layer, or a null image.
QImage storedLayer(const QByteArray& key)
{
    std::scoped_lock guard(layerLock());
    const QImage* hit = layerCache().object(key);
    return hit ? *hit : QImage();
}

std::condition_variable& layerMade()
{
    static std::condition_variable made;
    return made;
}

// The layers some thread is making now, each with whether its maker is a thread of the global pool; under the
// layer lock.
QHash<QByteArray, bool>& layersInMaking()
{
    static QHash<QByteArray, bool> keys;
    return keys;
}

// The stored layer for `key`, made by `make` when missing. While a thread of the global pool makes a layer, any
// other thread wanting it waits, so layers painted side by side on the pool are blurred once. One made elsewhere
// is not waited for but made again: the GUI thread's fills are run by the pool's threads, which must never be
// blocked on it.
QImage layerFor(const QByteArray& key, const std::function<QImage()>& make)
{
    std::unique_lock guard(layerLock());
    for (;;) {
        if (const QImage* hit = layerCache().object(key))
            return *hit;
        const auto making = layersInMaking().constFind(key);
        if (making == layersInMaking().cend() || !making.value())
            break;
        layerMade().wait(guard);
    }
    const bool tracked = !layersInMaking().contains(key);
    if (tracked)
        layersInMaking().insert(key, QThreadPool::globalInstance()->contains(QThread::currentThread()));
    guard.unlock();
    QImage made = make();
    guard.lock();
    if (tracked)
        layersInMaking().remove(key);
    layerCache().insert(key, new QImage(made), std::max<qsizetype>(1, made.sizeInBytes() / 1024));
    layerMade().notify_all();
    return made;
}

} // namespace

void trimBlurredLayers(qsizetype keepKiB)
{
    std::scoped_lock guard(layerLock());
    QCache<QByteArray, QImage>& cache = layerCache();
    const qsizetype bound = cache.maxCost();
    cache.setMaxCost(std::min(keepKiB, bound));
    cache.setMaxCost(bound);
}

namespace {

void put(const QByteArray& key, const QImage& image)
{
    std::scoped_lock guard(layerLock());
    layerCache().insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
}

void addReal(QByteArray& key, qreal v)
{
    const qint32 q = qint32(std::lround(v * 64));
    key.append(reinterpret_cast<const char*>(&q), sizeof q);
}

qreal pixelRatio(const QPainter& painter)
{
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

qreal padFor(qreal radius)
{
    return std::ceil(radius * 1.6) + 2;
}

// A transparent layer over `area` (logical pixels) at `dpr`, painted by `paint` in the area's own coordinates,
// antialiased; its pixel ratio is left at 1.
QImage paintedLayer(const QRectF& area, qreal dpr, const std::function<void(QPainter&)>& paint)
{
    const QSize px(std::max(1, int(std::ceil(area.width() * dpr))), std::max(1, int(std::ceil(area.height() * dpr))));
    QImage layer(px, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter lp(&layer);
    lp.setRenderHint(QPainter::Antialiasing);
    lp.scale(dpr, dpr);
    lp.translate(-area.topLeft());
    paint(lp);
    lp.end();
    return layer;
}

// The shadow mask of `shape` (whose bounding box starts at the origin): the shape moved by `offset`, blurred and
// cut away where the shape lies, in premultiplied black, as an image whose top left is at `origin` in the
// shape's coordinates.
QImage shadowMask(const QPainterPath& shape, qreal radius, QPointF offset, qreal dpr, bool cut, QPointF& origin)
{
    const qreal pad = padFor(radius);
    const QRectF box = shape.boundingRect();
    const QRectF area = box.translated(offset).adjusted(-pad, -pad, pad, pad);
    origin = area.topLeft();
    QImage layer = paintedLayer(area, dpr, [&](QPainter& lp) {
        lp.setPen(Qt::NoPen);
        lp.setBrush(Qt::black);
        lp.drawPath(shape.translated(offset));
    });
    blurMask(layer, radius * dpr);
    if (!cut)
        return layer;
    // Only outside the shape: under a translucent surface a shadow would read as a dark stain.
    QPainter out(&layer);
    out.setRenderHint(QPainter::Antialiasing);
    out.scale(dpr, dpr);
    out.translate(-area.topLeft());
    out.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    out.setPen(Qt::NoPen);
    out.setBrush(Qt::black);
    out.drawPath(shape);
    out.end();
    return layer;
}

// A shadow's mask as kept: its alpha alone, a byte a pixel.
QImage alphaOf(const QImage& premultiplied)
{
    QImage mask(premultiplied.size(), QImage::Format_Alpha8);
    for (int y = 0; y < premultiplied.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(premultiplied.constScanLine(y));
        uchar* out = mask.scanLine(y);
        for (int x = 0; x < premultiplied.width(); ++x)
            out[x] = uchar(qAlpha(in[x]));
    }
    return mask;
}

// The kept mask in opaque `rgb`, made for one draw: blurring is linear, so this is the shape blurred in that colour.
// A premultiplied layer: the painter blends it several times faster than an 8-bit or indexed image.
QImage inColour(const QImage& mask, QRgb rgb, qreal dpr)
{
    std::array<QRgb, 256> table;
    const quint32 r = quint32(qRed(rgb)), g = quint32(qGreen(rgb)), b = quint32(qBlue(rgb));
    for (quint32 a = 0; a < 256; ++a)
        table[a] = qRgba(int((r * a + 127) / 255), int((g * a + 127) / 255), int((b * a + 127) / 255), int(a));
    QImage layer(mask.size(), QImage::Format_ARGB32_Premultiplied);
    const int w = mask.width(), h = mask.height();
    for (int y = 0; y < h; ++y) {
        const uchar* in = mask.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(layer.scanLine(y));
        for (int x = 0; x < w; ++x)
            out[x] = table[in[x]];
    }
    layer.setDevicePixelRatio(dpr);
    return layer;
}

// Whether the mask holds nothing within `source` (device pixels) and the pixel around it that filtering reads.
bool clearAround(const QImage& mask, const QRectF& source)
{
    const QRect area = QRect(QPoint(int(std::floor(source.left())) - 1, int(std::floor(source.top())) - 1),
        QPoint(int(std::ceil(source.right())), int(std::ceil(source.bottom()))))
                           .intersected(mask.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* row = mask.constScanLine(y);
        for (int x = area.left(); x <= area.right(); ++x)
            if (row[x] != 0)
                return false;
    }
    return !area.isEmpty();
}

// The cached shadow mask of a shape placed with its bounding box at the origin; `origin` as above. Only the mask
// is kept, apart from any colour, so shapes alike in different colours (a row of tiles) blur once and a layer
// costs a byte a pixel.
QImage cachedShadow(
    const QPainterPath& local, qreal radius, QPointF offset, qreal dpr, QPointF& origin, bool cut = true)
{
    QByteArray key(cut ? "shadow-cut" : "shadow-whole");
    key.reserve(32 + local.elementCount() * 9);
    for (qreal v : { radius, offset.x(), offset.y(), dpr })
        addReal(key, v);
    for (int i = 0; i < local.elementCount(); ++i) {
        const QPainterPath::Element e = local.elementAt(i);
        key.append(char(e.type));
        addReal(key, e.x);
        addReal(key, e.y);
    }
    const qreal pad = padFor(radius);
    origin = local.boundingRect().translated(offset).topLeft() - QPointF(pad, pad);
    return layerFor(key, [&] {
        QPointF at;
        return alphaOf(shadowMask(local, radius, offset, dpr, cut, at));
    });
}

void drawAtOpacity(QPainter& painter, QPointF at, const QImage& image, qreal opacity)
{
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawImage(at, image);
    painter.restore();
}

} // namespace

QPainterPath roundedRect(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    const qreal r = std::min({ radius, rect.width() / 2, rect.height() / 2 });
    path.addRoundedRect(rect, std::max(0.0, r), std::max(0.0, r));
    return path;
}

QPainterPath capsule(const QRectF& rect)
{
    return roundedRect(rect, std::min(rect.width(), rect.height()) / 2);
}

void blurImage(QImage& image, qreal radius)
{
    if (radius <= 0 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ++g_blurs;
    // Black content (a dark shadow) has nothing but alpha to blur.
    if (onlyAlpha(image)) {
        blurAlpha(image, radius);
        return;
    }
    // An image Qt allocated keeps 32-bit lines dense; one wrapping outside memory may pad them.
    if (image.bytesPerLine() != qsizetype(image.width()) * 4)
        image = image.copy();
    blurBuffer<4>(image.bits(), image.width(), image.height(), radius);
}

void drawBlurred(QPainter& painter, const QRectF& bounds, qreal radius, qreal opacity,
    const std::function<void(QPainter&)>& paint, const QByteArray& cacheKey)
{
    const qreal dpr = pixelRatio(painter);
    const qreal pad = padFor(radius);
    const QRectF area = bounds.adjusted(-pad, -pad, pad, pad);
    QByteArray key;
    if (!cacheKey.isEmpty()) {
        key = "layer" + cacheKey;
        for (qreal v : { bounds.width(), bounds.height(), radius, dpr })
            addReal(key, v);
    }
    const auto make = [&] {
        QImage layer = paintedLayer(area, dpr, paint);
        blurImage(layer, radius * dpr);
        layer.setDevicePixelRatio(dpr);
        return layer;
    };
    drawAtOpacity(painter, area.topLeft(), key.isEmpty() ? make() : layerFor(key, make), opacity);
}

void drawShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius, QPointF offset)
{
    if (color.alpha() == 0 || shape.isEmpty())
        return;
    // Blurring is linear: the layer is made once in the opaque colour and drawn at the colour's alpha, and a
    // shape that only moves finds its layer again.
    const QPointF corner = shape.boundingRect().topLeft();
    QPointF origin;
    const qreal dpr = pixelRatio(painter);
    const QImage mask = cachedShadow(shape.translated(-corner), radius, offset, dpr, origin);
    drawAtOpacity(painter, corner + origin, inColour(mask, color.rgb(), dpr), color.alphaF());
}

void drawGlow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius, qreal opacity)
{
    if (color.alpha() == 0 || opacity <= 0 || shape.isEmpty())
        return;
    const QPointF corner = shape.boundingRect().topLeft();
    QPointF origin;
    const qreal dpr = pixelRatio(painter);
    const QImage mask = cachedShadow(shape.translated(-corner), radius, QPointF(0, 0), dpr, origin, false);
    drawAtOpacity(painter, corner + origin, inColour(mask, color.rgb(), dpr), color.alphaF() * opacity);
}

void drawShadow(
    QPainter& painter, const QRectF& rect, qreal cornerRadius, const QColor& color, qreal radius, QPointF offset)
{
    if (color.alpha() == 0 || rect.isEmpty())
        return;
    const qreal c = std::max(0.0, std::min({ cornerRadius, rect.width() / 2, rect.height() / 2 }));
    // Away from the corners a rounded rectangle's shadow does not change along an edge, so one small layer
    // serves every size: its corners are drawn as they are and its middle row and column are stretched.
    const qreal reach = std::ceil(radius * 1.6) + 1;
    const qreal mx = std::ceil(c + reach + std::abs(offset.x())) + 1;
    const qreal my = std::ceil(c + reach + std::abs(offset.y())) + 1;
    const bool sliceX = rect.width() > 2 * mx + 1;
    const bool sliceY = rect.height() > 2 * my + 1;
    const QSizeF small(sliceX ? 2 * mx + 1 : rect.width(), sliceY ? 2 * my + 1 : rect.height());
    const qreal dpr = pixelRatio(painter);
    QPointF origin;
    const QImage mask = cachedShadow(roundedRect(QRectF(QPointF(0, 0), small), c), radius, offset, dpr, origin);
    const QImage layer = inColour(mask, color.rgb(), dpr);
    if (!sliceX && !sliceY) {
        drawAtOpacity(painter, rect.topLeft() + origin, layer, color.alphaF());
        return;
    }
    // Source edges in the layer's own coordinates (logical units from its top left), and where they land.
    const QSizeF full = QSizeF(layer.size()) / dpr;
    auto edges = [](bool slice, qreal origin, qreal m, qreal length, qreal smallLength, qreal fullLength,
                     std::array<qreal, 4>& src, std::array<qreal, 4>& dst) {
        if (!slice) {
            src = { 0, 0, 0, fullLength };
            dst = { 0, 0, 0, fullLength };
            return;
        }
        const qreal stretch = length - smallLength;
        src = { 0, m - origin, m + 1 - origin, fullLength };
        dst = { 0, m - origin, m + 1 + stretch - origin, fullLength + stretch };
    };
    // The place and the stretched lengths on whole device pixels: a piece drawn at its own size lands on whole
    // pixels while a stretched one ends wherever its edge falls, so between two pixels they would meet with a bare
    // or a doubled column (a tile inset by a fraction while not hovered). Under a rotation or shear nothing snaps.
    const QTransform& device = painter.deviceTransform();
    const bool snap = device.type() <= QTransform::TxScale && device.m11() > 0 && device.m22() > 0;
    const auto whole
        = [](qreal v, qreal scale, qreal shift) { return (std::round(v * scale + shift) - shift) / scale; };
    QPointF at = rect.topLeft() + origin;
    QSizeF length = rect.size();
    if (snap) {
        at = QPointF(whole(at.x(), device.m11(), device.dx()), whole(at.y(), device.m22(), device.dy()));
        length = QSizeF(whole(length.width(), device.m11(), 0), whole(length.height(), device.m22(), 0));
    }
    std::array<qreal, 4> sx, dx, sy, dy;
    edges(sliceX, origin.x(), mx, length.width(), small.width(), full.width(), sx, dx);
    edges(sliceY, origin.y(), my, length.height(), small.height(), full.height(), sy, dy);
    painter.save();
    painter.setOpacity(painter.opacity() * color.alphaF());
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            if (sx[i + 1] <= sx[i] || sy[j + 1] <= sy[j])
                continue;
            const QRectF target(at.x() + dx[i], at.y() + dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]);
            const QRectF source(sx[i] * dpr, sy[j] * dpr, (sx[i + 1] - sx[i]) * dpr, (sy[j + 1] - sy[j]) * dpr);
            // A cut shadow is empty under its shape: stretching that middle over the whole body would blend
            // nothing at the cost of the body's every pixel.
            if ((i == 1 || j == 1) && clearAround(mask, source))
                continue;
            painter.drawImage(target, layer, source);
        }
    }
    painter.restore();
}

namespace {

// The image a painter draws on when its pixels can be written in place of a Source draw at full opacity: a raster
// image of a 32-bit format, held by nobody else, under no clip but the system's and a transform that only
// moves by whole device pixels and scales by the pixel ratio, with `origin` landing on a whole device pixel.
QImage* directTarget(const QPainter& painter, qreal dpr, QPointF origin)
{
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice()
        || engine->paintDevice()->devType() != QInternal::Image || painter.hasClipping() || painter.opacity() < 1.0)
        return nullptr;
    auto* image = static_cast<QImage*>(engine->paintDevice());
    // A Source draw copies the premultiplied pixels as they are into either format (an opaque window's store).
    if ((image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32)
        || !image->isDetached())
        return nullptr;
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale || !qFuzzyCompare(t.m11(), dpr) || !qFuzzyCompare(t.m22(), dpr))
        return nullptr;
    const auto whole = [](qreal v) { return std::abs(v - std::round(v)) < 1e-6; };
    return whole(origin.x()) && whole(origin.y()) ? image : nullptr;
}

} // namespace

void drawSmooth(QPainter& painter, const QRect& bounds, const QRect& exposed,
    const std::function<void(QPainter&)>& paint, const QByteArray& cacheKey)
{
    constexpr int scale = 8;
    const qreal dpr = pixelRatio(painter);
    const int w = int(std::ceil(bounds.width() * dpr)), h = int(std::ceil(bounds.height() * dpr));
    if (w <= 0 || h <= 0)
        return;
    // The small layer spans exactly the bounds, so that its edge pixels are whole.
    const int sw = std::max(2, (w + scale - 1) / scale), sh = std::max(2, (h + scale - 1) / scale);
    QByteArray key = "smooth" + cacheKey;
    for (qreal v : { qreal(w), qreal(h), dpr })
        addReal(key, v);
    QImage small = storedLayer(key);
    if (small.isNull()) {
        small = QImage(sw, sh, QImage::Format_ARGB32_Premultiplied);
        small.fill(Qt::transparent);
        QPainter lp(&small);
        lp.setRenderHint(QPainter::Antialiasing);
        lp.scale(qreal(sw) / bounds.width(), qreal(sh) / bounds.height());
        lp.translate(-bounds.topLeft());
        paint(lp);
        lp.end();
        put(key, small);
    }
    // The exposed part in device pixels of the layer.
    const QRect part = QRect(QPoint(int(std::floor((exposed.left() - bounds.left()) * dpr)),
                                 int(std::floor((exposed.top() - bounds.top()) * dpr))),
        QPoint(int(std::ceil((exposed.right() + 1 - bounds.left()) * dpr)) - 1,
            int(std::ceil((exposed.bottom() + 1 - bounds.top()) * dpr)) - 1))
                           .intersected(QRect(0, 0, w, h));
    if (part.isEmpty())
        return;
    // Output pixel x samples the small layer at (x + 0.5) * small / full - 0.5; edges are held.
    struct Tap {
        int near, far, weight; // weight of `far` in sixteenths
    };
    const auto taps = [](int from, int count, int small, int full) {
        std::vector<Tap> out(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            // In sixteenths: ((2x + 1) * small - full) * 8 / full, rounded down.
            const qint64 num = (qint64(2 * (from + i) + 1) * small - full) * 8;
            const qint64 u = num >= 0 ? num / full : -((-num + full - 1) / full);
            const int base = int(u >= 0 ? u / 16 : -((-u + 15) / 16));
            const int frac = int(u - 16 * qint64(base));
            out[size_t(i)] = { std::clamp(base, 0, small - 1), std::clamp(base + 1, 0, small - 1), frac };
        }
        return out;
    };
    const std::vector<Tap> xs = taps(part.left(), part.width(), sw, w);
    const std::vector<Tap> ys = taps(part.top(), part.height(), sh, h);
    const int n = part.width() * 4;
    // Each needed row of the small layer, scaled across once (sixteen times its value).
    const int rowFrom = ys.front().near, rowTo = ys.back().far;
    std::vector<quint16> across(size_t(rowTo - rowFrom + 1) * size_t(n));
    for (int row = rowFrom; row <= rowTo; ++row) {
        const auto* in = reinterpret_cast<const quint8*>(small.constScanLine(row));
        quint16* out = across.data() + size_t(row - rowFrom) * size_t(n);
        for (int i = 0; i < part.width(); ++i) {
            const Tap& t = xs[size_t(i)];
            for (int k = 0; k < 4; ++k)
                out[i * 4 + k] = quint16((16 - t.weight) * in[t.near * 4 + k] + t.weight * in[t.far * 4 + k]);
        }
    }
    // Row j of the part, columns [from, to), scaled down into `out`.
    const auto scaleRow = [&](int j, int from, int to, quint8* out) {
        const Tap& t = ys[size_t(j)];
        const quint16* a = across.data() + size_t(t.near - rowFrom) * size_t(n);
        const quint16* b = across.data() + size_t(t.far - rowFrom) * size_t(n);
        const quint32 wa = quint32(16 - t.weight), wb = quint32(t.weight);
        for (int i = from * 4; i < to * 4; ++i)
            *out++ = quint8((wa * a[i] + wb * b[i] + 128) >> 8);
    };
    const QPointF at = painter.deviceTransform().map(QPointF(bounds.topLeft()));
    if (QImage* device = directTarget(painter, dpr, at)) {
        // Straight into the image the painter draws on, rectangle by rectangle of what it may paint. Drawn as an
        // image, a part under a clip of several rectangles is split into pieces that the GUI thread waits for on
        // the pool, and the image in between faults in a window's worth of fresh pages.
        const QRect target = part.translated(qRound(at.x()), qRound(at.y()));
        const QRegion allowed = painter.paintEngine()->systemClip().isEmpty()
            ? QRegion(device->rect())
            : painter.paintEngine()->systemClip().intersected(device->rect());
        for (const QRect& r : allowed.intersected(target)) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                scaleRow(y - target.top(), r.left() - target.left(), r.right() + 1 - target.left(),
                    device->scanLine(y) + size_t(r.left()) * 4);
        }
        return;
    }
    QImage region(part.size(), QImage::Format_ARGB32_Premultiplied);
    for (int j = 0; j < part.height(); ++j)
        scaleRow(j, 0, part.width(), region.scanLine(j));
    region.setDevicePixelRatio(dpr);
    // A backdrop replaces what the buffer held: blending would read a fresh buffer's every page before writing
    // it, and each such page is then faulted in twice.
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(bounds.topLeft()) + QPointF(part.topLeft()) / dpr, region);
    painter.restore();
}

quint64 blurCount()
{
    return g_blurs.load();
}

qsizetype blurredLayersKiB()
{
    std::scoped_lock guard(layerLock());
    return layerCache().totalCost();
}

void strokeInside(QPainter& painter, const QPainterPath& shape, qreal width, const QBrush& brush)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(shape, Qt::IntersectClip);
    QPen pen(brush, width * 2);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();
}

void startPoolThreads()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int count = pool->maxThreadCount();
    if (count < 2)
        return;
    // Each task holds its thread until all have started, so the pool cannot hand two of them one thread; the wait
    // is bounded, so a pool that cannot grow that far keeps its threads busy for no longer than that.
    struct Gate {
        std::mutex lock;
        std::condition_variable all;
        int arrived = 0;
    };
    auto gate = std::make_shared<Gate>();
    const auto hold = [gate, count] {
        std::unique_lock guard(gate->lock);
        if (++gate->arrived == count)
            gate->all.notify_all();
        gate->all.wait_for(guard, std::chrono::milliseconds(100), [&] { return gate->arrived >= count; });
    };
    pool->start([pool, count, hold] {
        for (int i = 1; i < count; ++i)
            pool->start(hold);
        hold();
    });
}

void fillInRuns(QPainter& painter, const QRectF& rect, const QBrush& brush)
{
    if (rect.isEmpty())
        return;
    // The bands meet on whole device rows, where no pixel is blended twice.
    const QTransform device = painter.deviceTransform();
    const bool upright = !device.isRotating() && device.m22() > 0;
    const qreal sy = device.m22(), dy = device.dy();
    constexpr qreal kRowsPerRun = 60;
    const qreal end = rect.bottom();
    for (qreal from = rect.top(), cut = std::floor(from * sy + dy) + kRowsPerRun; from < end; cut += kRowsPerRun) {
        const qreal to = std::min(end, upright ? (cut - dy) / sy : from + kRowsPerRun);
        painter.fillRect(QRectF(rect.left(), from, rect.width(), to - from), brush);
        from = to;
    }
}

void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, qreal width, const QBrush& brush)
{
    const qreal r = std::min({ radius, rect.width() / 2, rect.height() / 2 });
    if (width <= 0 || rect.isEmpty())
        return;
    if (r < width) { // the corner arcs would overlap the straight runs
        strokeInside(painter, roundedRect(rect, radius), width, brush);
        return;
    }
    // A stroked outline as tall as the shape is blended as a span or more per pixel row, and Qt hands any blend of
    // more than 96 spans to the thread pool while the painting thread waits. Runs of a few rows and four small
    // arcs each stay under that, and need no clip to the shape either.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal left = rect.left(), top = rect.top(), right = rect.right(), bottom = rect.bottom();
    painter.fillRect(QRectF(left + r, top, rect.width() - 2 * r, width), brush);
    painter.fillRect(QRectF(left + r, bottom - width, rect.width() - 2 * r, width), brush);
    fillInRuns(painter, QRectF(left, top + r, width, rect.height() - 2 * r), brush);
    fillInRuns(painter, QRectF(right - width, top + r, width, rect.height() - 2 * r), brush);
    const qreal inner = r - width;
    auto corner = [&](QPointF centre, qreal startDegrees) {
        QPainterPath arc;
        arc.arcMoveTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), startDegrees);
        arc.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), startDegrees, 90);
        arc.arcTo(QRectF(centre.x() - inner, centre.y() - inner, 2 * inner, 2 * inner), startDegrees + 90, -90);
        arc.closeSubpath();
        painter.fillPath(arc, brush);
    };
    corner(QPointF(right - r, top + r), 0);
    corner(QPointF(left + r, top + r), 90);
    corner(QPointF(left + r, bottom - r), 180);
    corner(QPointF(right - r, bottom - r), 270);
    painter.restore();
}

struct PooledLayer::Job {
    enum State { Queued, Painting, Done };
    QByteArray key;
    QSize size;
    qreal dpr = 1;
    std::function<void(QPainter&)> paint;
    std::atomic<int> state { Queued };
    std::mutex lock;
    std::condition_variable done;
    QImage image;

    // Whoever moves the job from queued to painting paints it; the other side waits or returns.
    void run()
    {
        int expected = Queued;
        if (!state.compare_exchange_strong(expected, Painting))
            return;
        QImage out(QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr))),
            QImage::Format_ARGB32_Premultiplied);
        out.setDevicePixelRatio(dpr);
        out.fill(Qt::transparent);
        {
            QPainter p(&out);
            paint(p);
        }
        paint = {};
        std::scoped_lock guard(lock);
        image = std::move(out);
        state = Done;
        done.notify_all();
    }
};

namespace {

// Every pooled layer alive; they belong to widgets, so only the GUI thread adds, removes and walks them.
QSet<PooledLayer*>& pooledLayers()
{
    static QSet<PooledLayer*> layers;
    return layers;
}

} // namespace

PooledLayer::PooledLayer()
{
    pooledLayers().insert(this);
}

PooledLayer::~PooledLayer()
{
    pooledLayers().remove(this);
}

void PooledLayer::dropAll()
{
    for (PooledLayer* layer : std::as_const(pooledLayers()))
        if (layer->m_job && layer->m_job->state == Job::Done)
            layer->m_job.reset();
}

void PooledLayer::prepare(const QByteArray& key, QSize size, qreal dpr, std::function<void(QPainter&)> paint)
{
    if (m_job && m_job->key == key)
        return;
    if (size.isEmpty()) {
        m_job.reset();
        return;
    }
    auto job = std::make_shared<Job>();
    job->key = key;
    job->size = size;
    job->dpr = dpr;
    job->paint = std::move(paint);
    m_job = job;
    // Ahead of the pool's background work: a frame waits for it.
    QThreadPool::globalInstance()->start([job] { job->run(); }, 1);
}

QImage PooledLayer::take(const QByteArray& key)
{
    if (!m_job || m_job->key != key)
        return {};
    m_job->run();
    std::unique_lock guard(m_job->lock);
    m_job->done.wait(guard, [this] { return m_job->state == Job::Done; });
    return m_job->image;
}

void PooledLayer::clear()
{
    m_job.reset();
}

namespace {

// Widgets waiting for their window's next paint to start their layers; GUI thread only.
class PaintPrefetch : public QObject {
public:
    static PaintPrefetch& shared()
    {
        static auto* prefetch = new PaintPrefetch(qApp);
        return *prefetch;
    }

    void add(QWidget* widget, std::function<void()> prepare)
    {
        QWidget* window = widget->window();
        if (!m_windows.contains(window)) {
            m_windows.insert(window);
            window->installEventFilter(this);
            connect(window, &QObject::destroyed, this, [this, window] { m_windows.remove(window); });
        }
        for (Pending& p : m_pending) {
            if (p.widget == widget) {
                p.prepare = std::move(prepare);
                return;
            }
        }
        m_pending.append({ widget, std::move(prepare) });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || m_pending.isEmpty())
            return false;
        QList<Pending> ready;
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (!it->widget) {
                it = m_pending.erase(it);
            } else if (it->widget->window() == watched && it->widget->isVisible()) {
                ready.append(std::move(*it));
                it = m_pending.erase(it);
            } else {
                ++it;
            }
        }
        for (const Pending& p : ready)
            if (p.widget)
                p.prepare();
        return false;
    }

private:
    using QObject::QObject;
    struct Pending {
        QPointer<QWidget> widget;
        std::function<void()> prepare;
    };
    QList<Pending> m_pending;
    QSet<QObject*> m_windows;
};

} // namespace

void addToKey(QByteArray& key, qreal value)
{
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void addToKey(QByteArray& key, const QColor& color)
{
    const QRgba64 c = color.rgba64();
    key.append(reinterpret_cast<const char*>(&c), sizeof c);
}

void addToKey(QByteArray& key, const QLinearGradient& gradient)
{
    for (const QPointF& q : { gradient.start(), gradient.finalStop() }) {
        addToKey(key, q.x());
        addToKey(key, q.y());
    }
    for (const QGradientStop& stop : gradient.stops()) {
        addToKey(key, stop.first);
        addToKey(key, stop.second);
    }
}

void prepareShadow(qreal cornerRadius, qreal radius, QPointF offset, qreal dpr)
{
    prepareShadow(QSizeF(2000, 2000), cornerRadius, radius, offset, dpr);
}

void prepareShadow(QSizeF size, qreal cornerRadius, qreal radius, QPointF offset, qreal dpr)
{
    if (size.isEmpty())
        return;
    QThreadPool::globalInstance()->start(
        [size, cornerRadius, radius, offset, dpr] {
            QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
            scratch.setDevicePixelRatio(dpr);
            QPainter p(&scratch);
            p.setRenderHint(QPainter::Antialiasing);
            drawShadow(p, QRectF(QPointF(0, 0), size), cornerRadius, Qt::black, radius, offset);
        },
        1);
}

void prepareBeforePaint(QWidget* widget, std::function<void()> prepare)
{
    if (widget && prepare)
        PaintPrefetch::shared().add(widget, std::move(prepare));
}

OverflowEffect::OverflowEffect(QMarginsF margins, Painter behind, QObject* parent)
    : QGraphicsEffect(parent)
    , m_margins(margins)
    , m_behind(std::move(behind))
{ }

void OverflowEffect::setMargins(QMarginsF margins)
{
    if (margins == m_margins)
        return;
    m_margins = margins;
    updateBoundingRect();
}

QRectF OverflowEffect::boundingRectFor(const QRectF& rect) const
{
    return rect.marginsAdded(m_margins);
}

void OverflowEffect::draw(QPainter* painter)
{
    if (m_behind) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        m_behind(*painter, sourceBoundingRect(Qt::LogicalCoordinates));
        painter->restore();
    }
    drawSource(painter);
}

QColor resolve(const DynamicColor& color, const QWidget* widget)
{
    return color.resolve(widget);
}

} // namespace qv::kit
