#include "kit/Paint.h"
#include "support/TestMain.h"

#include <QPainter>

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
