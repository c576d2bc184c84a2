// The kit's rules that are not painting: clamping, truncation, line breaking and chart points.
#include "kit/BentoFeatureTile.h"
#include "kit/FlowLayout.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/ScanOrb.h"
#include "kit/Sparkline.h"
#include "support/TestMain.h"

#include <cmath>
#include <limits>

using namespace qv;

using Sizes = QList<QSizeF>;
using Points = QList<QPointF>;
// addColumn only accepts types declared to Qt's meta-type system. This lets the rows of
// flowMeasure carry an optional width, where an empty optional means an open width.
Q_DECLARE_METATYPE(std::optional<qreal>)

class TestKitRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs ringGauge once for each row added here. The arc has a floor of 0.001 that the
    // spoken value does not share, so an empty ring keeps a dot while it reads 0%.
    void ringGauge_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<double>("arcEnd");
        QTest::addColumn<QString>("value");
        QTest::newRow("zero is a dot") << 0.0 << 0.001 << "0%";
        QTest::newRow("negative is a dot, 0%") << -0.2 << 0.001 << "0%";
        QTest::newRow("over one closes the ring") << 1.3 << 1.0 << "100%";
        QTest::newRow("truncated, not rounded") << 0.999 << 0.999 << "99%";
        QTest::newRow("0.37") << 0.37 << 0.37 << "37%";
        // NaN compares false with every number, so a plain clamp may let it through; the rule is
        // that it counts as 0.
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 0.001 << "0%";
    }
    void ringGauge()
    {
        QFETCH(double, progress);
        QFETCH(double, arcEnd);
        QFETCH(QString, value);
        QCOMPARE(RingGauge::arcEnd(progress), arcEnd);
        QCOMPARE(RingGauge::accessibilityValue(progress), value);
    }

    // Fill widths are for the 200-wide track used in meterBar: 0.005 * 200 = 1 is raised to the
    // floor of 2, and 0.5 * 200 = 100. The text ignores that floor, so 0.005 still reads 0%.
    void meterBar_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<qreal>("fill");
        QTest::addColumn<QString>("a11y");
        QTest::newRow("zero keeps a 2-point sliver") << 0.0 << 2.0 << "0%";
        QTest::newRow("tiny share keeps a sliver") << 0.005 << 2.0 << "0%";
        QTest::newRow("negative") << -1.0 << 2.0 << "0%";
        QTest::newRow("half") << 0.5 << 100.0 << "50%";
        QTest::newRow("over one fills the track") << 1.5 << 200.0 << "100%";
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 2.0 << "0%";
    }
    void meterBar()
    {
        QFETCH(double, value);
        QFETCH(qreal, fill);
        QFETCH(QString, a11y);
        QCOMPARE(MeterBar::fillWidth(value, 200), fill);
        QCOMPARE(MeterBar::accessibilityValue(value), a11y);
        QCOMPARE(MeterBar::glowRadius(8), 6.4);
    }

    void iconBadgeGeometry()
    {
        // Everything scales with the badge's side: 34 * 0.3 = 10.2, 34 * 0.44 = 14.96, 34 * 0.18 =
        // 6.12 and 34 * 0.1 = 3.4. The products need not be exact, hence the fuzzy comparison.
        const auto g = IconBadge::geometry(34);
        QVERIFY(qFuzzyCompare(g.cornerRadius, 10.2));
        QVERIFY(qFuzzyCompare(g.symbolSize, 14.96));
        QVERIFY(qFuzzyCompare(g.shadowRadius, 6.12));
        QVERIFY(qFuzzyCompare(g.shadowOffset, 3.4));
    }

    // flowMeasure passes a spacing of 5, used between children and between rows alike. A finite
    // width comes back as the result's width even when the rows are narrower; an open one gives
    // the width of the single row.
    void flowMeasure_data()
    {
        QTest::addColumn<Sizes>("sizes");
        QTest::addColumn<std::optional<qreal>>("width");
        QTest::addColumn<QSizeF>("expected");
        QTest::newRow("no children, finite") << Sizes {} << std::optional<qreal>(150) << QSizeF(150, 0);
        QTest::newRow("no children, open") << Sizes {} << std::optional<qreal>() << QSizeF(0, 0);
        QTest::newRow("open width: one row, no trailing spacing") << Sizes { { 40, 10 }, { 30, 12 },
            { 20, 8 } } << std::optional<qreal>() << QSizeF(40 + 5 + 30 + 5 + 20, 12);
        QTest::newRow("infinite counts as open")
            << Sizes { { 40, 10 }, { 30, 12 } } << std::optional<qreal>(std::numeric_limits<qreal>::infinity())
            << QSizeF(75, 12);
        QTest::newRow("edge exactly on the width stays")
            << Sizes { { 50, 10 }, { 45, 10 } } << std::optional<qreal>(100) << QSizeF(100, 10);
        // 50 + 5 + 46 = 101 no longer fits in 100, so there are two rows: 10 + 5 + 10 = 25 high.
        QTest::newRow("one past the width wraps")
            << Sizes { { 50, 10 }, { 46, 10 } } << std::optional<qreal>(100) << QSizeF(100, 25);
        // The first child stays on the first row although it is wider than 0, so no empty row
        // precedes it: 3 * 10 + 2 * 5 = 40.
        QTest::newRow("width 0: every child after the first wraps")
            << Sizes { { 10, 10 }, { 10, 10 }, { 10, 10 } } << std::optional<qreal>(0) << QSizeF(0, 40);
        QTest::newRow("rows of different heights")
            << Sizes { { 60, 30 }, { 60, 10 }, { 30, 10 } } << std::optional<qreal>(100) << QSizeF(100, 30 + 5 + 10);
    }
    void flowMeasure()
    {
        QFETCH(Sizes, sizes);
        QFETCH(std::optional<qreal>, width);
        QFETCH(QSizeF, expected);
        QCOMPARE(FlowLayout::measure(sizes, width, 5), expected);
    }

    void flowPlace()
    {
        // A first child wider than the bounds stays alone at the row start; short children sit at the row top.
        const Sizes sizes { { 150, 20 }, { 40, 30 }, { 40, 10 }, { 30, 10 } };
        // The bounds run from x = 10 to 110. The 150-wide child overflows alone, so the next row
        // starts at y = 20 + 20 + 5 = 45. There the third child lands at x = 10 + 40 + 5 = 55 and
        // ends at 95; the fourth would end at 130 and wraps. The taller child sets the row height,
        // giving y = 45 + 30 + 5 = 80.
        const Points got = FlowLayout::place(QRectF(10, 20, 100, 500), sizes, 5);
        const Points want { { 10, 20 }, { 10, 45 }, { 55, 45 }, { 10, 80 } };
        QCOMPARE(got, want);
    }

    void sparklinePoints_data()
    {
        // Points are for a 100 x 40 area: x is spread evenly from edge to edge, and y is 40 * (1 -
        // value) after clamping, with NaN as 0. Values are not stretched to their own range, so a
        // flat 0.5 stays at 20.
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<Points>("expected");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("none") << QList<double> {} << Points {};
        QTest::newRow("one value draws nothing") << QList<double> { 0.5 } << Points {};
        QTest::newRow("0 and 1 touch the corners") << QList<double> { 0, 1 } << Points { { 0, 40 }, { 100, 0 } };
        QTest::newRow("out of range and nan")
            << QList<double> { -0.5, 2, nan } << Points { { 0, 40 }, { 50, 0 }, { 100, 40 } };
        QTest::newRow("flat") << QList<double> { 0.5, 0.5, 0.5 } << Points { { 0, 20 }, { 50, 20 }, { 100, 20 } };
    }
    void sparklinePoints()
    {
        QFETCH(QList<double>, values);
        QFETCH(Points, expected);
        QCOMPARE(Sparkline::points(values, QSizeF(100, 40)), expected);
    }

    void scanOrb_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<int>("percent");
        QTest::addColumn<double>("arc");
        QTest::newRow("zero keeps a tiny arc") << 0.0 << 0 << 0.001;
        QTest::newRow("over one") << 1.2 << 100 << 1.0;
        QTest::newRow("negative") << -0.3 << 0 << 0.001;
        QTest::newRow("truncated") << 0.999 << 99 << 0.999;
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 0 << 0.001;
    }
    void scanOrb()
    {
        QFETCH(double, progress);
        QFETCH(int, percent);
        QFETCH(double, arc);
        QCOMPARE(ScanOrb::percent(progress), percent);
        QCOMPARE(ScanOrb::arcEnd(progress), arc);
        QCOMPARE(ScanOrb::phaseText(QString()), QStringLiteral("正在准备…"));
        QCOMPARE(ScanOrb::phaseText(QStringLiteral(" 扫描 ")), QStringLiteral(" 扫描 "));
    }

    void bentoTile()
    {
        QCOMPARE(BentoFeatureTile::accessibilityLabel("A", "1 GB", "C"), QStringLiteral("A，1 GB，C"));
        // A value containing a placeholder is not substituted again.
        QCOMPARE(BentoFeatureTile::accessibilityLabel("{1}", "x", "y"), QStringLiteral("{1}，x，y"));
        const QRectF art = BentoFeatureTile::artworkRect(QSizeF(300, 170), 100);
        // The artwork hangs over the tile's corner, 22 past the right edge (300 + 22) and 15 above
        // the top.
        QCOMPARE(art.topRight(), QPointF(322, -15));
        QCOMPARE(art.size(), QSizeF(100, 100));
        QCOMPARE(BentoFeatureTile::valueScale(100, 200), 1.0);
        // The arguments are the text's width and the room for it: 150 / 200 = 0.75. Text that fits
        // is not enlarged, and 100 / 1000 = 0.1 is held at the floor of 0.55.
        QCOMPARE(BentoFeatureTile::valueScale(200, 150), 0.75);
        QCOMPARE(BentoFeatureTile::valueScale(1000, 100), 0.55);
    }

    // A kept elision follows every change of what it was made from, and equals Qt's own.
    void elidedTextFollowsItsInputs()
    {
        // One object serves all the calls, so an elision kept from an earlier call would show up
        // as a wrong result once the width, text, font or elide mode changes.
        kit::ElidedText kept;
        const QString text = QStringLiteral("系统垃圾与开发残留");
        QFont font = QGuiApplication::font();
        font.setPixelSize(13);
        const auto qt = [](const QString& t, const QFont& f, qreal w) {
            return QFontMetricsF(f).elidedText(t, Qt::ElideRight, w);
        };
        const qreal full = QFontMetricsF(font).horizontalAdvance(text);
        QCOMPARE(kept.of(text, font, full + 10), text);
        QCOMPARE(kept.of(text, font, full / 2), qt(text, font, full / 2));
        QVERIFY(kept.of(text, font, full / 2) != text);
        QCOMPARE(kept.of(QStringLiteral("大文件"), font, full / 2), QStringLiteral("大文件"));
        QFont larger = font;
        larger.setPixelSize(26);
        // Doubling the pixel size while halving the width makes the short text too wide, so the
        // unshortened result just returned must not be reused.
        QCOMPARE(kept.of(QStringLiteral("大文件"), larger, full / 4), qt(QStringLiteral("大文件"), larger, full / 4));
        QCOMPARE(kept.of(text, font, full / 2, Qt::ElideLeft),
            QFontMetricsF(font).elidedText(text, Qt::ElideLeft, full / 2));
    }
};

QV_TEST_MAIN_WIDGETS(TestKitRules)
#include "test_kit_rules.moc"
