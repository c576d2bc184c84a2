#include "kit/Paint.h"
#include "support/TestMain.h"

#include <QPainter>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QWidget>

#include <atomic>
#include <cmath>
#include <functional>
#include <vector>

using namespace qv;

namespace {

QImage canvas(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The largest difference of any channel between two images of one size.
int maxDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            worst = std::max({ worst, std::abs(qAlpha(pa[x]) - qAlpha(pb[x])), std::abs(qRed(pa[x]) - qRed(pb[x])),
                std::abs(qGreen(pa[x]) - qGreen(pb[x])), std::abs(qBlue(pa[x]) - qBlue(pb[x])) });
        }
    }
    return worst;
}

int alphaAt(const QImage& image, QPoint p)
{
    return qAlpha(image.pixel(p));
}

// The alpha of `image` convolved with a true Gaussian of sigma radius / 2 (zero beyond the edges), as reals.
std::vector<double> gaussianAlpha(const QImage& image, qreal radius)
{
    const double sigma = radius / 2;
    const int reach = int(std::ceil(4 * sigma));
    std::vector<double> kernel(size_t(2 * reach + 1));
    double total = 0;
    for (int i = -reach; i <= reach; ++i)
        total += kernel[size_t(i + reach)] = std::exp(-double(i * i) / (2 * sigma * sigma));
    for (double& k : kernel)
        k /= total;
    const int w = image.width(), h = image.height();
    std::vector<double> a(size_t(w * h)), t(size_t(w * h), 0.0), out(size_t(w * h), 0.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            a[size_t(y * w + x)] = qAlpha(image.pixel(x, y));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int i = -reach; i <= reach; ++i)
                if (x + i >= 0 && x + i < w)
                    t[size_t(y * w + x)] += kernel[size_t(i + reach)] * a[size_t(y * w + x + i)];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int i = -reach; i <= reach; ++i)
                if (y + i >= 0 && y + i < h)
                    out[size_t(y * w + x)] += kernel[size_t(i + reach)] * t[size_t((y + i) * w + x)];
    return out;
}

} // namespace

class TestPaint : public QObject {
    Q_OBJECT

private slots:
    // The sliced rounded-rectangle shadow against the same shadow blurred whole from its outline.
    void slicedShadowMatchesWholeBlur_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<qreal>("corner");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<QPointF>("offset");
        QTest::newRow("card") << QRectF(60, 50, 420, 180) << 16.0 << 12.0 << QPointF(0, 5);
        QTest::newRow("wide capsule") << QRectF(40, 40, 300, 44) << 22.0 << 14.0 << QPointF(0, 4);
        QTest::newRow("tall") << QRectF(70, 30, 90, 360) << 20.0 << 22.0 << QPointF(0, 12);
        QTest::newRow("too small to slice") << QRectF(80, 80, 30, 30) << 9.0 << 8.0 << QPointF(0, 2);
        QTest::newRow("sideways offset") << QRectF(50, 60, 380, 140) << 10.0 << 6.0 << QPointF(3, 2);
    }
    void slicedShadowMatchesWholeBlur()
    {
        QFETCH(QRectF, rect);
        QFETCH(qreal, corner);
        QFETCH(qreal, radius);
        QFETCH(QPointF, offset);
        const QColor color = QColor::fromRgba(qRgba(40, 10, 90, 150));
        QImage whole = canvas(QSize(560, 460));
        QImage sliced = whole.copy();
        {
            QPainter p(&whole);
            kit::drawShadow(p, kit::roundedRect(rect, corner), color, radius, offset);
        }
        {
            QPainter p(&sliced);
            kit::drawShadow(p, rect, corner, color, radius, offset);
        }
        QVERIFY(
            alphaAt(whole, (rect.bottomLeft() + QPointF(rect.width() / 2, radius / 2 + offset.y())).toPoint()) > 10);
        QVERIFY2(maxDifference(whole, sliced) <= 3, qPrintable(QString::number(maxDifference(whole, sliced))));
    }

    // Along a straight edge the shadow is the same at every point, also for a rectangle at a fractional place and
    // size (a tile inset while not hovered) drawn antialiased, as shadows are: where the stretched middle meets a
    // corner there is no paler or darker column.
    void slicedShadowHasNoSeam_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("whole") << QRectF(40, 60, 400, 150) << 22.0 << 1.0;
        QTest::newRow("fractional size") << QRectF(40.25, 60.75, 401.4, 150.3) << 22.0 << 1.0;
        QTest::newRow("tile inset") << QRectF(5.56, 3.81, 544.88, 202.38) << 16.0 << 1.0;
        QTest::newRow("ratio 1.5") << QRectF(40.3, 60.2, 400.7, 150.1) << 22.0 << 1.5;
    }
    void slicedShadowHasNoSeam()
    {
        QFETCH(QRectF, rect);
        QFETCH(qreal, radius);
        QFETCH(qreal, ratio);
        const qreal corner = 24;
        QImage image(QSize(600, 320) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            kit::drawShadow(p, rect, corner, QColor::fromRgba(qRgba(0, 0, 0, 200)), radius, QPointF(0, 12));
        }
        // Rows below the shape across its straight bottom edge, from where the corners' blur no longer reaches.
        const qreal clear = corner + std::ceil(radius * 1.6) + 1;
        for (const qreal below : { 2.0, 8.0, 16.0 }) {
            const int y = int((rect.bottom() + below) * ratio);
            const int from = int(std::ceil((rect.left() + clear) * ratio));
            const int to = int((rect.right() - clear) * ratio);
            const int first = qAlpha(image.pixel(from, y));
            QVERIFY(first > 0);
            for (int x = from; x <= to; ++x)
                QVERIFY2(std::abs(qAlpha(image.pixel(x, y)) - first) <= 1,
                    qPrintable(QStringLiteral("x %1 y %2: %3 against %4")
                                   .arg(x)
                                   .arg(y)
                                   .arg(qAlpha(image.pixel(x, y)))
                                   .arg(first)));
        }
    }

    // Small radii blur at full size, wide ones on halved copies: both stay close to a true Gaussian, keep the
    // picture where it was (a centred disc stays mirror-symmetric) and keep colour within alpha.
    void blurFollowsAGaussian_data()
    {
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<int>("tolerance");
        // Three box passes are not quite a Gaussian; each halving adds a little (in 255ths of full alpha).
        QTest::newRow("full size") << 5.0 << 6;
        QTest::newRow("halved once") << 12.0 << 8;
        QTest::newRow("halved twice") << 22.0 << 14;
        QTest::newRow("halved three times") << 40.0 << 14;
    }
    void blurFollowsAGaussian()
    {
        QFETCH(qreal, radius);
        QFETCH(int, tolerance);
        const int side = int(4 * radius) + 61; // odd, so the disc has a centre pixel
        QImage image = canvas(QSize(side, side));
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(200, 40, 120));
            p.drawEllipse(QPointF(side / 2.0, side / 2.0), 20, 20);
            p.setBrush(QColor(20, 200, 60, 160)); // a translucent corner square
            p.drawRect(QRectF(side / 2.0 - 10, side / 2.0 - 10, 10, 10));
        }
        const std::vector<double> expected = gaussianAlpha(image, radius);
        QImage blurred = image.copy();
        kit::blurImage(blurred, radius);
        int worst = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const QRgb px = blurred.pixel(x, y);
                worst = std::max(worst, int(std::lround(std::abs(qAlpha(px) - expected[size_t(y * side + x)]))));
                QVERIFY(qRed(px) <= qAlpha(px) && qGreen(px) <= qAlpha(px) && qBlue(px) <= qAlpha(px));
            }
        QVERIFY2(worst <= tolerance, qPrintable(QString::number(worst)));

        // Without the square the picture is symmetric: any shift of the halving grid would show as a difference.
        QImage disc = canvas(QSize(side, side));
        {
            QPainter p(&disc);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawEllipse(QPointF(side / 2.0, side / 2.0), 20, 20);
        }
        kit::blurImage(disc, radius);
        QVERIFY(maxDifference(disc, disc.mirrored(true, true)) <= 2);
        QVERIFY(alphaAt(disc, QPoint(side / 2, side / 2)) > 60);
    }

    // Shadows of one shape in two colours blur once and differ only in colour.
    void shadowsOfOneShapeShareTheirBlur()
    {
        const QRectF rect(60, 60, 160, 120);
        const quint64 before = kit::blurCount();
        QImage violet = canvas(QSize(300, 260)), black = violet.copy();
        {
            QPainter p(&violet);
            kit::drawShadow(p, rect, 18, QColor(150, 60, 240), 22, QPointF(0, 12));
        }
        {
            QPainter p(&black);
            kit::drawShadow(p, rect, 18, QColor(0, 0, 0), 22, QPointF(0, 12));
        }
        QCOMPARE(kit::blurCount(), before + 1);
        int seen = 0;
        for (int y = 0; y < violet.height(); ++y)
            for (int x = 0; x < violet.width(); ++x) {
                const QRgb v = violet.pixel(x, y), b = black.pixel(x, y);
                QCOMPARE(qAlpha(v), qAlpha(b));
                if (qAlpha(v) < 40)
                    continue;
                ++seen;
                const QRgb plain = qUnpremultiply(v);
                QVERIFY(std::abs(qRed(plain) - 150) <= 4 && std::abs(qGreen(plain) - 60) <= 4
                    && std::abs(qBlue(plain) - 240) <= 4);
            }
        QVERIFY(seen > 100);
    }

    // A shadow prepared on the pool for a size is the one a frame then draws, at that size and pixel ratio:
    // drawing it blurs nothing more, while a size of its own (too small to share the layer) still blurs.
    void preparedShadowIsTheOneDrawn()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        for (qreal dpr : { 1.0, 2.0 }) {
            kit::prepareShadow(QSizeF(118, 34), 17, 6, QPointF(0, 2), dpr);
            QVERIFY(pool->waitForDone(5000));
            QImage image(QSize(200, 100) * dpr, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            image.fill(Qt::transparent);
            QPainter p(&image);
            const quint64 before = kit::blurCount();
            kit::drawShadow(p, QRectF(40, 30, 118, 34), 17, QColor(20, 0, 40, 90), 6, QPointF(0, 2));
            QCOMPARE(kit::blurCount(), before);
            kit::drawShadow(p, QRectF(40, 30, 118, 30), 15, QColor(20, 0, 40, 90), 6, QPointF(0, 2));
            QCOMPARE(kit::blurCount(), before + 1);
        }
    }

    // A shadow or glow drawn again from the kept mask is the one drawn when it was blurred, and it is what a layer
    // blurred in the colour and drawn at the colour's alpha gives, in every colour, at any opacity and pixel ratio;
    // the kept mask costs about a byte a pixel.
    void shadowFromTheCacheMatchesAFreshOne_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<qreal>("opacity");
        QTest::newRow("black") << QColor(0, 0, 0, 255) << 1.0 << 1.0;
        QTest::newRow("violet") << QColor(150, 60, 240, 255) << 1.0 << 1.0;
        QTest::newRow("translucent white on a faded painter") << QColor(255, 255, 255, 120) << 1.0 << 0.6;
        QTest::newRow("orange at pixel ratio 2") << QColor(240, 150, 70, 200) << 2.0 << 1.0;
    }
    void shadowFromTheCacheMatchesAFreshOne()
    {
        QFETCH(QColor, color);
        QFETCH(qreal, dpr);
        QFETCH(qreal, opacity);
        QPainterPath disc;
        disc.addEllipse(QRectF(40, 40, 90, 90));
        const QList<std::function<void(QPainter&, QColor)>> shapes {
            [](QPainter& p, QColor c) { kit::drawShadow(p, QRectF(30, 30, 140, 200), 16, c, 14, QPointF(0, 6)); },
            [disc](QPainter& p, QColor c) { kit::drawShadow(p, disc, c, 12, QPointF(0, 5)); },
            [disc](QPainter& p, QColor c) { kit::drawGlow(p, disc, c, 16); },
        };
        const auto canvasOf = [dpr] {
            QImage image(QSize(200, 270) * dpr, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            image.fill(Qt::transparent);
            return image;
        };
        const auto draw = [&](const std::function<void(QPainter&, QColor)>& shape, QColor c, qreal o) {
            QImage image = canvasOf();
            QPainter p(&image);
            p.setOpacity(o);
            shape(p, c);
            return image;
        };
        for (const auto& shape : shapes) {
            kit::trimBlurredLayers(0);
            const quint64 before = kit::blurCount();
            const QImage fresh = draw(shape, color, opacity);
            QCOMPARE(kit::blurCount(), before + 1);
            const qsizetype kept = kit::blurredLayersKiB();
            QCOMPARE(draw(shape, color, opacity), fresh);
            QCOMPARE(kit::blurCount(), before + 1);
            // A colour layer took four bytes a pixel of the canvas' worth; the mask takes one at most.
            QVERIFY2(kept <= qsizetype(200 * 270 * dpr * dpr / 1024), qPrintable(QString::number(kept)));

            // The mask is the shape in opaque black; coloured and drawn at the colour's alpha as a layer was.
            const QImage mask = draw(shape, Qt::black, 1);
            QImage layer(mask.size(), QImage::Format_ARGB32_Premultiplied);
            int inked = 0;
            for (int y = 0; y < mask.height(); ++y)
                for (int x = 0; x < mask.width(); ++x) {
                    const int a = qAlpha(mask.pixel(x, y));
                    inked += a > 20;
                    layer.setPixel(x, y,
                        qRgba((color.red() * a + 127) / 255, (color.green() * a + 127) / 255,
                            (color.blue() * a + 127) / 255, a));
                }
            QVERIFY(inked > 2000 * dpr * dpr);
            layer.setDevicePixelRatio(dpr);
            QImage reference = canvasOf();
            {
                QPainter p(&reference);
                p.setOpacity(opacity * color.alphaF());
                p.drawImage(QPoint(0, 0), layer);
            }
            QVERIFY2(
                maxDifference(fresh, reference) <= 1, qPrintable(QString::number(maxDifference(fresh, reference))));
        }
    }

    // A fill made in bands leaves exactly what one fill of the whole rectangle leaves: no band edge is blended twice.
    void fillInRunsIsOneFill_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<qreal>("dpr");
        QTest::newRow("tall strip") << QRectF(3, 2, 1, 700) << 1.0;
        QTest::newRow("off the pixel grid") << QRectF(2.5, 1.25, 40.5, 333.4) << 1.0;
        QTest::newRow("doubled pixels") << QRectF(2, 3.5, 30, 260.25) << 2.0;
    }
    void fillInRunsIsOneFill()
    {
        QFETCH(QRectF, rect);
        QFETCH(qreal, dpr);
        const QSize size(int((rect.right() + 3) * dpr), int((rect.bottom() + 3) * dpr));
        QImage whole = canvas(size), runs = canvas(size);
        whole.setDevicePixelRatio(dpr);
        runs.setDevicePixelRatio(dpr);
        const QColor colour(180, 120, 255, 70);
        {
            QPainter p(&whole);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillRect(rect, colour);
        }
        {
            QPainter p(&runs);
            p.setRenderHint(QPainter::Antialiasing);
            kit::fillInRuns(p, rect, colour);
        }
        QCOMPARE(maxDifference(whole, runs), 0);
    }

    void roundedBorderIsTheBandInsideTheOutline_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("dpr");
        QTest::newRow("sheet") << QRectF(4, 4, 700, 520) << 16.0 << 1.0 << 1.0;
        QTest::newRow("off the pixel grid") << QRectF(4.5, 3.25, 300.5, 201) << 11.0 << 1.0 << 1.0;
        QTest::newRow("capsule") << QRectF(4, 4, 120, 34) << 17.0 << 1.0 << 1.0;
        QTest::newRow("thick, doubled pixels") << QRectF(4, 4, 240, 180) << 20.0 << 1.5 << 2.0;
        QTest::newRow("corner below the width") << QRectF(4, 4, 80, 60) << 1.0 << 2.0 << 1.0;
    }
    // The border drawn as straight runs and corner arcs is the band inside the outline, but for the rounding of
    // edge pixels where the pieces meet; nothing lands outside the shape or in its middle.
    void roundedBorderIsTheBandInsideTheOutline()
    {
        QFETCH(QRectF, rect);
        QFETCH(qreal, radius);
        QFETCH(qreal, width);
        QFETCH(qreal, dpr);
        const QSize size((rect.right() + 4) * dpr, (rect.bottom() + 4) * dpr);
        QImage outline = canvas(size), runs = canvas(size);
        outline.setDevicePixelRatio(dpr);
        runs.setDevicePixelRatio(dpr);
        const QLinearGradient brush = [&] {
            QLinearGradient g(rect.topLeft(), rect.bottomRight());
            g.setColorAt(0, QColor(255, 255, 255, 200));
            g.setColorAt(1, QColor(120, 80, 255, 90));
            return g;
        }();
        {
            // The band between the outline and the outline moved in by the width, filled in one piece.
            QPainter p(&outline);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath band = kit::roundedRect(rect, radius);
            band.addPath(kit::roundedRect(rect.adjusted(width, width, -width, -width), std::max(0.0, radius - width)));
            band.setFillRule(Qt::OddEvenFill);
            p.fillPath(band, brush);
        }
        {
            QPainter p(&runs);
            kit::strokeInside(p, rect, radius, width, brush);
        }
        QVERIFY2(maxDifference(outline, runs) <= 24, qPrintable(QString::number(maxDifference(outline, runs))));
        qint64 outlineAlpha = 0, runsAlpha = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                outlineAlpha += alphaAt(outline, QPoint(x, y));
                runsAlpha += alphaAt(runs, QPoint(x, y));
            }
        }
        QVERIFY2(std::abs(outlineAlpha - runsAlpha) <= outlineAlpha / 50, qPrintable(QString::number(runsAlpha)));
        QCOMPARE(alphaAt(runs, QPoint(1, 1)), 0);
        QCOMPARE(alphaAt(runs, (rect.center() * dpr).toPoint()), 0);
        QVERIFY(alphaAt(runs, QPoint(int(rect.center().x() * dpr), int((rect.top() + width / 2) * dpr))) > 0);
    }

    // A smooth layer drawn from its small copy looks like the content painted directly, and a repaint of a
    // part draws nothing outside it.
    void smoothLayerMatchesDirectPainting()
    {
        const QRect bounds(0, 0, 420, 300);
        const auto paint = [bounds](QPainter& p) {
            QLinearGradient base(bounds.topLeft(), bounds.bottomRight());
            base.setColorAt(0, QColor(76, 20, 120, 240));
            base.setColorAt(1, QColor(23, 6, 46, 240));
            p.fillRect(bounds, base);
            QRadialGradient glow(QPointF(bounds.center().x(), bounds.bottom()), 260);
            glow.setColorAt(0, QColor(226, 59, 184, 110));
            glow.setColorAt(1, QColor(226, 59, 184, 0));
            p.fillRect(bounds, glow);
        };
        QImage direct = canvas(bounds.size()), smooth = direct.copy(), part = direct.copy();
        {
            QPainter p(&direct);
            paint(p);
        }
        {
            QPainter p(&smooth);
            kit::drawSmooth(p, bounds, bounds, paint, "test-smooth");
        }
        QVERIFY2(maxDifference(direct, smooth) <= 3, qPrintable(QString::number(maxDifference(direct, smooth))));
        const QRect exposed(100, 50, 80, 60);
        {
            QPainter p(&part);
            kit::drawSmooth(p, bounds, exposed, paint, "test-smooth");
        }
        QCOMPARE(part.copy(exposed), smooth.copy(exposed));
        QCOMPARE(alphaAt(part, QPoint(99, 80)), 0);
        QCOMPARE(alphaAt(part, QPoint(140, 110)), 0);
        // A backdrop replaces what lay under the exposed part, whatever it was.
        QImage stale = canvas(bounds.size());
        stale.fill(QColor(200, 30, 30, 255));
        {
            QPainter p(&stale);
            kit::drawSmooth(p, bounds, exposed, paint, "test-smooth");
        }
        QCOMPARE(stale.copy(exposed), smooth.copy(exposed));
        QCOMPARE(stale.pixel(99, 80), QColor(200, 30, 30).rgba());
    }

    // Painted through a clip of two rectangles, at an offset too, the backdrop written into the painter's own image
    // is the one drawn as an image into any other, and nothing outside the clip changes.
    void smoothLayerKeepsToTheClip()
    {
        class Backdrop : public QWidget {
        protected:
            void paintEvent(QPaintEvent* e) override
            {
                QPainter p(this);
                kit::drawSmooth(
                    p, rect(), e->rect(),
                    [r = rect()](QPainter& q) {
                        QLinearGradient g(r.topLeft(), r.bottomRight());
                        g.setColorAt(0, QColor(76, 20, 120, 240));
                        g.setColorAt(1, QColor(226, 59, 184, 160));
                        q.fillRect(r, g);
                    },
                    "test-smooth-clip");
            }
        } backdrop;
        backdrop.resize(240, 160);
        const QRegion region = QRegion(10, 10, 60, 40) + QRegion(120, 70, 90, 60);
        const QColor marker(200, 30, 30);
        // The pixels as stored, read as premultiplied: an opaque window's store keeps what a Source copy put there.
        const auto renderInto = [&](QImage::Format format, QPoint offset) {
            QImage image(280, 200, format);
            image.fill(marker);
            backdrop.render(&image, offset, region, QWidget::RenderFlags());
            if (format == QImage::Format_RGB32)
                image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
            return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        for (const QPoint offset : { QPoint(0, 0), QPoint(7, 5) }) {
            const QImage drawn = renderInto(QImage::Format_RGBA8888_Premultiplied, offset);
            QCOMPARE(renderInto(QImage::Format_ARGB32_Premultiplied, offset), drawn);
            QCOMPARE(renderInto(QImage::Format_RGB32, offset), drawn);
        }
        // The region's corner lands on the offset.
        const QImage written = renderInto(QImage::Format_ARGB32_Premultiplied, QPoint(0, 0));
        const QPoint corner = region.boundingRect().topLeft();
        for (const QPoint at : { QPoint(15, 55), QPoint(100, 30), QPoint(200, 60), QPoint(70, 49) })
            QCOMPARE(written.pixelColor(at - corner), marker);
        for (const QPoint at : { QPoint(10, 10), QPoint(69, 49), QPoint(120, 70), QPoint(209, 129) })
            QVERIFY(written.pixelColor(at - corner) != marker);
    }

    // A widget's layer is started once, at the size its window first paints it at, and not for a hidden widget.
    void layersStartWhenTheirWindowPaints()
    {
        QWidget window;
        window.resize(300, 200);
        auto* child = new QWidget(&window);
        auto* hidden = new QWidget(&window);
        hidden->hide();
        QList<QSize> prepared;
        int hiddenPrepared = 0;
        for (QSize size : { QSize(10, 10), QSize(50, 40), QSize(120, 80) }) {
            child->resize(size);
            kit::prepareBeforePaint(child, [&prepared, child] { prepared << child->size(); });
        }
        kit::prepareBeforePaint(hidden, [&hiddenPrepared] { ++hiddenPrepared; });
        QVERIFY(prepared.isEmpty());
        window.show();
        QTRY_COMPARE(prepared.size(), 1);
        QCOMPARE(prepared.front(), QSize(120, 80));
        window.repaint();
        QCOMPARE(prepared.size(), 1);
        QCOMPARE(hiddenPrepared, 0);
    }

    void poolThreadsStartAndLetGo_data()
    {
        QTest::addColumn<bool>("oneReserved");
        QTest::newRow("the whole pool") << false;
        QTest::newRow("one thread short") << true; // the last holder never arrives: the wait ends on its own
    }
    // Starting the pool's threads holds each one only until all have started, or briefly when the pool cannot
    // grow that far; afterwards the pool runs work as before.
    void poolThreadsStartAndLetGo()
    {
        QFETCH(bool, oneReserved);
        QThreadPool* pool = QThreadPool::globalInstance();
        QVERIFY(pool->waitForDone(5000));
        if (oneReserved)
            pool->reserveThread();
        kit::startPoolThreads();
        const bool done = pool->waitForDone(5000);
        if (oneReserved)
            pool->releaseThread();
        QVERIFY(done);
        std::atomic<int> ran { 0 };
        QSemaphore finished;
        for (int i = 0; i < pool->maxThreadCount(); ++i) {
            pool->start([&] {
                ++ran;
                finished.release();
            });
        }
        QVERIFY(finished.tryAcquire(pool->maxThreadCount(), 5000));
        QCOMPARE(ran.load(), pool->maxThreadCount());
    }

    // A pooled layer holds what its function paints, painted on a pool thread while the pool is free and on the
    // caller's thread when every pool thread is busy; a key it was not prepared for gives nothing.
    void pooledLayerPaintsOnThePoolOrInPlace()
    {
        const auto paint = [](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(QColor(30, 160, 90, 220));
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(QRectF(10.5, 8.25, 180, 130), 24, 24);
        };
        QImage direct(QSize(200, 150) * 2, QImage::Format_ARGB32_Premultiplied);
        direct.setDevicePixelRatio(2);
        direct.fill(Qt::transparent);
        {
            QPainter p(&direct);
            paint(p);
        }

        std::atomic<QThread*> painter { nullptr };
        const auto recorded = [&painter, paint](QPainter& p) {
            painter = QThread::currentThread();
            paint(p);
        };
        kit::PooledLayer layer;
        layer.prepare("free", QSize(200, 150), 2, recorded);
        QTRY_VERIFY(painter.load() != nullptr);
        const QImage pooled = layer.take("free");
        QVERIFY(painter.load() != QThread::currentThread());
        QCOMPARE(pooled.devicePixelRatio(), 2.0);
        QCOMPARE(pooled, direct);
        QVERIFY(layer.take("another").isNull());

        // Every pool thread held: the layer cannot wait for one. (Small enough that the raster engine does not hand
        // its fills to the pool either.)
        const auto small = [&painter](QPainter& p) {
            painter = QThread::currentThread();
            p.fillRect(QRect(2, 2, 20, 10), QColor(30, 160, 90));
        };
        QImage smallDirect(QSize(24, 14), QImage::Format_ARGB32_Premultiplied);
        smallDirect.fill(Qt::transparent);
        {
            QPainter p(&smallDirect);
            small(p);
        }
        QThreadPool* pool = QThreadPool::globalInstance();
        QSemaphore held, release;
        for (int i = 0; i < pool->maxThreadCount(); ++i)
            pool->start([&] {
                held.release();
                release.acquire();
            });
        QTRY_COMPARE(held.available(), pool->maxThreadCount());
        painter = nullptr;
        layer.prepare("busy", QSize(24, 14), 1, small);
        const QImage inPlace = layer.take("busy");
        release.release(pool->maxThreadCount());
        QCOMPARE(painter.load(), QThread::currentThread());
        QCOMPARE(inPlace, smallDirect);

        // Dropped once the window has settled: the next use paints it anew.
        kit::PooledLayer::dropAll();
        QVERIFY(layer.take("busy").isNull());
        painter = nullptr;
        layer.prepare("busy", QSize(24, 14), 1, small);
        QCOMPARE(layer.take("busy"), smallDirect);
        QVERIFY(painter.load() != nullptr);
        pool->waitForDone();
    }

    void shadowNeverDarkensTheShapeItself()
    {
        QImage image = canvas(QSize(300, 200));
        const QRectF rect(50, 50, 200, 100);
        {
            QPainter p(&image);
            kit::drawShadow(p, rect, 12, Qt::black, 14, QPointF(0, 6));
        }
        QCOMPARE(alphaAt(image, rect.center().toPoint()), 0);
        QVERIFY(alphaAt(image, QPoint(150, 160)) > 0);
    }

    // What repaints and animation frames do: move, fade, resize and re-colour's alpha.
    void framesThatMoveFadeOrResizeDrawTheCachedLayer()
    {
        QImage image = canvas(QSize(800, 400));
        QPainter p(&image);
        QColor color(20, 30, 40);
        kit::drawShadow(p, QRectF(10, 10, 300, 120), 14, color, 12, QPointF(0, 5));
        QPainterPath circle;
        circle.addEllipse(QRectF(0, 0, 76, 76));
        kit::drawShadow(p, circle, color, 20, QPointF(0, 5));
        const quint64 before = kit::blurCount();
        for (int frame = 0; frame < 30; ++frame) {
            color.setAlphaF(float(frame) / 30);
            kit::drawShadow(p, QRectF(10 + frame * 3.0, 10 + frame, 300 + frame * 9.0, 120 + frame * 2.0), 14, color,
                12, QPointF(0, 5));
            kit::drawShadow(p, circle.translated(frame * 7, frame * 2), color, 20, QPointF(0, 5));
        }
        QCOMPARE(kit::blurCount(), before);
    }

    // A black layer (only alpha to blur) blurs exactly as the same shape in colour does in its alpha, for narrow
    // and wide radii alike.
    void blackLayerBlursLikeItsAlpha_data()
    {
        QTest::addColumn<qreal>("radius");
        QTest::newRow("narrow") << 3.0;
        QTest::newRow("wide, on a halved copy") << 14.0;
    }
    void blackLayerBlursLikeItsAlpha()
    {
        QFETCH(qreal, radius);
        QImage black = canvas(QSize(120, 90)), white = black.copy();
        for (auto [image, color] :
            { std::pair { &black, QColor(0, 0, 0, 90) }, { &white, QColor(255, 255, 255, 90) } }) {
            QPainter p(image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QRectF(30, 20, 50, 40));
            p.drawRect(QRectF(5, 70, 30, 10));
        }
        kit::blurImage(black, radius);
        kit::blurImage(white, radius);
        int inked = 0;
        for (int y = 0; y < black.height(); ++y)
            for (int x = 0; x < black.width(); ++x) {
                QCOMPARE(qAlpha(black.pixel(x, y)), qAlpha(white.pixel(x, y)));
                QCOMPARE(black.pixel(x, y) & 0x00ffffffu, 0u);
                inked += qAlpha(black.pixel(x, y)) > 0;
            }
        QVERIFY(inked > 1800);
    }

    // A glow is the shape filled and blurred, itself included; glows of one shape in other colours and places
    // share one blur.
    void glowIsTheBlurredFillAndSharesItsBlur()
    {
        QPainterPath square;
        square.addRoundedRect(QRectF(-40, -40, 80, 80), 28, 28);
        QTransform turn;
        turn.rotate(-10);
        const QPainterPath shape = turn.map(square);
        const QColor orange(240, 150, 70, 230);
        QImage glow = canvas(QSize(240, 240)), blurred = glow.copy();
        {
            QPainter p(&glow);
            p.translate(120, 120);
            kit::drawGlow(p, shape, orange, 24, 0.55);
        }
        {
            QPainter p(&blurred);
            p.translate(120, 120);
            kit::drawBlurred(p, shape.boundingRect(), 24, 0.55, [&](QPainter& q) {
                q.setPen(Qt::NoPen);
                q.setBrush(orange);
                q.drawPath(shape);
            });
        }
        QVERIFY(maxDifference(glow, blurred) <= 3);
        QVERIFY(alphaAt(glow, QPoint(120, 120)) > 100); // the middle of the shape glows too
        const quint64 before = kit::blurCount();
        QImage other = canvas(QSize(240, 240));
        QPainter p(&other);
        p.translate(117.3, 121.6);
        kit::drawGlow(p, shape, QColor(80, 140, 250), 24, 0.55);
        p.end();
        QCOMPARE(kit::blurCount(), before);
    }

    void keyedLayerIsBlurredOnce()
    {
        QImage image = canvas(QSize(200, 200));
        QPainter p(&image);
        int painted = 0;
        auto paint = [&painted](QPainter& q) {
            ++painted;
            q.fillRect(QRectF(40, 40, 60, 60), Qt::red);
        };
        const quint64 before = kit::blurCount();
        for (int i = 0; i < 5; ++i)
            kit::drawBlurred(p, QRectF(40, 40, 60, 60), 6, 0.5, paint, "test-square");
        QCOMPARE(painted, 1);
        QCOMPARE(kit::blurCount(), before + 1);
        kit::drawBlurred(p, QRectF(40, 40, 60, 60), 6, 0.5, paint);
        QCOMPARE(painted, 2); // without a key nothing is kept
        p.end();
        QVERIFY(qRed(image.pixel(70, 70)) > 0);
    }
};

QV_TEST_MAIN_WIDGETS(TestPaint)
#include "test_paint.moc"
