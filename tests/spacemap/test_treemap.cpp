/*
 * Checks that the treemap layout divides a rectangle into areas proportional to its values. A
 * table of worked cases fixes exact positions and the handling of zero values, tiny rectangles and
 * negative extents. Separate tests cover the ratio that decides when a row is closed, and random
 * input is checked for the general properties: one result per value, right area, inside the bounds
 * and no overlap.
 */
#include "spacemap/Treemap.h"
#include "support/TestMain.h"

#include <QRandomGenerator>

#include <limits>

using namespace qv;

namespace {

// The tolerance fits expected figures written with three decimals, such as 17.143 for 120 / 7.
bool near(const QRectF& a, const QRectF& b)
{
    auto eq = [](double x, double y) { return std::abs(x - y) < 0.001; };
    return eq(a.x(), b.x()) && eq(a.y(), b.y()) && eq(a.width(), b.width()) && eq(a.height(), b.height());
}

// Prints the whole layout, since one wrong row shifts every rectangle after it.
QString show(const QList<QRectF>& rs)
{
    QStringList out;
    for (const QRectF& r : rs)
        out << QStringLiteral("(%1,%2,%3,%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    return out.join(u' ');
}

} // namespace

class TestTreemap : public QObject {
    Q_OBJECT
private slots:
    void figures_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QList<QRectF>>("expected");
        QTest::newRow("empty") << QList<double> {} << QRectF(0, 0, 100, 100) << QList<QRectF> {};
        // A side of 4 is too small to divide: each value still gets a rectangle, but an empty one.
        // The 4.5 case below is laid out normally.
        QTest::newRow("4 wide") << QList<double> { 1, 2 } << QRectF(0, 0, 4, 100) << QList<QRectF> { {}, {} };
        QTest::newRow("4 high") << QList<double> { 1 } << QRectF(0, 0, 100, 4) << QList<QRectF> { {} };
        QTest::newRow("4.5 wide") << QList<double> { 1 } << QRectF(0, 0, 4.5, 10)
                                  << QList<QRectF> { { 0, 0, 4.5, 10 } };
        // The 50 fills a 50 by 50 square. The 30 alone makes 30 by 50, a ratio of 1.67; with the
        // 20 beside it the worst would be 50 by 20, or 2.5, so the 20 gets its own column.
        QTest::newRow("columns") << QList<double> { 50, 30, 20 } << QRectF(0, 0, 100, 50)
                                 << QList<QRectF> { { 0, 0, 50, 50 }, { 50, 0, 30, 50 }, { 80, 0, 20, 50 } };
        // The values sum to 24 over an area of 2400, so one unit is worth 100. The two sixes take
        // 1200, a strip 30 wide along the side of 40, each 20 high.
        QTest::newRow("classic") << QList<double> { 6, 6, 4, 3, 2, 2, 1 } << QRectF(0, 0, 60, 40)
                                 << QList<QRectF> { { 0, 0, 30, 20 }, { 0, 20, 30, 20 }, { 30, 0, 17.143, 23.333 },
                                        { 47.143, 0, 12.857, 23.333 }, { 30, 23.333, 12, 16.667 },
                                        { 42, 23.333, 12, 16.667 }, { 54, 23.333, 6, 16.667 } };
        // One value alone would be 50 by 100 and two are 100 by 50 each. Both give a ratio of 2,
        // and on a tie the value joins the row.
        QTest::newRow("tie joins the row") << QList<double> { 1, 1 } << QRectF(0, 0, 100, 100)
                                           << QList<QRectF> { { 0, 0, 100, 50 }, { 0, 50, 100, 50 } };
        QTest::newRow("zeros after the fill")
            << QList<double> { 10, 0, 0 } << QRectF(0, 0, 100, 100) << QList<QRectF> { { 0, 0, 100, 100 }, {}, {} };
        QTest::newRow("all zero") << QList<double> { 0, 0 } << QRectF(0, 0, 100, 100) << QList<QRectF> { {}, {} };
        // The rectangle is normalised first: from (100, 50) back by 100 and 50 starts at (0, 0).
        QTest::newRow("negative extent") << QList<double> { 1 } << QRectF(100, 50, -100, -50)
                                         << QList<QRectF> { { 0, 0, 100, 50 } };
    }
    void figures()
    {
        QFETCH(QList<double>, values);
        QFETCH(QRectF, rect);
        QFETCH(QList<QRectF>, expected);
        const QList<QRectF> got = Treemap::layout(values, rect);
        QCOMPARE(got.size(), expected.size());
        for (qsizetype i = 0; i < got.size(); ++i)
            QVERIFY2(near(got[i], expected[i]), qPrintable(show(got)));
    }

    void zeroAmongPositivesGetsNoArea()
    {
        // The row holding a zero is the sentinel: the zero starts its own row, which takes every value after it.
        const QList<QRectF> got = Treemap::layout(QList<double> { 5, 0, 5 }, QRectF(0, 0, 100, 50));
        QCOMPARE(got.size(), 3);
        // One side may stay non-zero, so either being 0 is accepted.
        QVERIFY(got[1].width() == 0 || got[1].height() == 0);
        QVERIFY(std::abs(got[0].width() * got[0].height() + got[2].width() * got[2].height() - 5000) < 1e-6);
    }

    void worstRatio()
    {
        // The largest double stands for a row with no usable shape: no values, a zero among them,
        // or no side to lie along. Any real ratio is better than it.
        const double sentinel = std::numeric_limits<double>::max();
        QCOMPARE(Treemap::worstRatio({}, 10), sentinel);
        const double row[] = { 4, 0 };
        QCOMPARE(Treemap::worstRatio(row, 10), sentinel);
        const double one[] = { 100 };
        QCOMPARE(Treemap::worstRatio(one, 0), sentinel);
        // An area of 100 along a side of 10 is 10 thick, a square.
        QCOMPARE(Treemap::worstRatio(one, 10), 1.0);
        const double two[] = { 5000, 5000 };
        // Together 10000 along a side of 100, so 100 thick; each is 50 by 100.
        QCOMPARE(Treemap::worstRatio(two, 100), 2.0);
    }

    void randomLayoutsTileWithoutOverlap()
    {
        // A fixed seed, so a failing round comes back on the next run.
        QRandomGenerator rng(20240611);
        for (int round = 0; round < 200; ++round) {
            const int n = 1 + int(rng.bounded(60));
            QList<double> values;
            // About a quarter of the values shrink a thousandfold, which puts slivers beside large
            // areas. The added 1 keeps each value above zero.
            for (int i = 0; i < n; ++i)
                values << 1 + rng.bounded(1000000.0) * (rng.bounded(4) == 0 ? 0.001 : 1.0);
            std::sort(values.begin(), values.end(), std::greater<>());
            // Sides of at least 5 stay clear of the size at which the layout gives empty
            // rectangles.
            const QRectF rect(rng.bounded(50.0), rng.bounded(50.0), 5 + rng.bounded(900.0), 5 + rng.bounded(600.0));
            const QList<QRectF> got = Treemap::layout(values, rect);
            QCOMPARE(got.size(), values.size());
            double area = 0, total = 0;
            for (double v : values)
                total += v;
            // Rounding errors grow with the area, so the tolerance does too.
            const double eps = 1e-6 * rect.width() * rect.height();
            for (qsizetype i = 0; i < got.size(); ++i) {
                const QRectF& r = got[i];
                area += r.width() * r.height();
                // Area proportional to the value, inside the rectangle.
                QVERIFY(std::abs(r.width() * r.height() - values[i] / total * rect.width() * rect.height()) < eps);
                QVERIFY(r.left() >= rect.left() - 1e-6 && r.top() >= rect.top() - 1e-6);
                QVERIFY(r.right() <= rect.right() + 1e-6 && r.bottom() <= rect.bottom() + 1e-6);
                for (qsizetype j = 0; j < i; ++j) {
                    // Neighbours that share an edge intersect with zero area, up to rounding, and
                    // pass.
                    const QRectF overlap = r.intersected(got[j]);
                    QVERIFY2(overlap.width() * overlap.height() < eps, qPrintable(QString::number(round)));
                }
            }
            // The errors of up to 60 rectangles add up, hence the wider tolerance. Full area
            // without overlap and within the bounds means that no gap is left.
            QVERIFY(std::abs(area - rect.width() * rect.height()) < eps * 10);
        }
    }
};

QV_TEST_MAIN_CORE(TestTreemap)
#include "test_treemap.moc"
