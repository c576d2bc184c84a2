/*
 * Checks where the panel goes for a tray icon, using rectangle arithmetic alone and no window.
 * Each row gives a screen, the part of it that bars leave free, the icon's rectangle and a wanted
 * height, followed by the expected edge, height limit and frame. Besides matching these figures,
 * the frame has to stay within the free area and off the icon.
 */
#include "companion/panel/PanelPlacement.h"
#include "support/TestMain.h"

using namespace qv;
using PanelPlacement::TrayEdge;

// Lets QTest hold the enumeration in a data column and fetch it by type.
Q_DECLARE_METATYPE(TrayEdge)

// Where the panel goes for a tray at each edge, on an 800 px laptop screen unless a row says otherwise.
class TestPanelPlacement : public QObject {
    Q_OBJECT

private slots:
    void frame_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<int>("height");
        QTest::addColumn<TrayEdge>("edge");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QRect>("frame");
        const QRect laptop(0, 0, 1280, 800);
        const QRect bottomBar(0, 0, 1280, 760);
        const QRect topBar(0, 28, 1280, 772);
        // A panel 643 tall, which once sat at y 502 and reached 345 px below the screen.
        QTest::newRow("bottom tray") << laptop << bottomBar << QRect(1200, 770, 22, 22) << 643 << TrayEdge::bottom
                                     << 748 << QRect(920, 113, 352, 643);
        // The free area ends at 760. A gap of 4 at the bar and a margin of 8 at the top leave 748,
        // so the wanted 900 is cut to that and the panel starts at y 8.
        QTest::newRow("bottom tray, taller than the screen") << laptop << bottomBar << QRect(1200, 770, 22, 22) << 900
                                                             << TrayEdge::bottom << 748 << QRect(920, 8, 352, 748);
        // Centred on the icon, the panel would start near 110 - 176 = -66, so the margin holds it
        // at x 8.
        QTest::newRow("bottom tray, icon at the left end") << laptop << bottomBar << QRect(100, 770, 22, 22) << 643
                                                           << TrayEdge::bottom << 748 << QRect(8, 113, 352, 643);
        // Here there is room to centre: QRect puts the middle of the icon at 610, and 610 - 176 =
        // 434. The top is the bar's 28 plus the gap of 4.
        QTest::newRow("top tray") << laptop << topBar << QRect(600, 3, 22, 22) << 643 << TrayEdge::top << 760
                                  << QRect(434, 32, 352, 643);
        QTest::newRow("top tray, taller than the screen")
            << laptop << topBar << QRect(600, 3, 22, 22) << 900 << TrayEdge::top << 760 << QRect(434, 32, 352, 760);
        // Beside a vertical tray the panel's top lines up with the icon's, as y 100 in the next
        // row shows. From 700 it would run off the screen, so the bottoms line up instead: 722 -
        // 643 = 79.
        QTest::newRow("left tray, icon low") << laptop << QRect(48, 0, 1232, 800) << QRect(13, 700, 22, 22) << 643
                                             << TrayEdge::left << 784 << QRect(52, 79, 352, 643);
        // A tray without a strut: the nearest screen edge tells its side.
        QTest::newRow("right tray, icon high") << laptop << laptop << QRect(1260, 100, 16, 16) << 643 << TrayEdge::right
                                               << 784 << QRect(904, 100, 352, 643);
        // Only the pointer is known (a tray that keeps its icon's rectangle to itself).
        QTest::newRow("pointer at the bottom edge") << laptop << laptop << QRect(1270, 799, 1, 1) << 643
                                                    << TrayEdge::bottom << 787 << QRect(920, 152, 352, 643);
        // The pointer is equally near the right and bottom edges. With no bar, the gap is measured
        // from the pointer itself: 799 - 4 - 643 = 152, and the limit is 799 - 4 - 8 = 787.
        QTest::newRow("pointer in the corner: top and bottom win a tie")
            << laptop << laptop << QRect(1279, 799, 1, 1) << 643 << TrayEdge::bottom << 787
            << QRect(920, 152, 352, 643);
        // Margins count from this screen's own sides, not from the desktop's origin: 1280 + 1920 -
        // 8 - 352 = 2840.
        QTest::newRow("second screen's bottom tray")
            << QRect(1280, 0, 1920, 1080) << QRect(1280, 0, 1920, 1040) << QRect(3100, 1050, 24, 24) << 643
            << TrayEdge::bottom << 1028 << QRect(2840, 393, 352, 643);
    }
    void frame()
    {
        QFETCH(QRect, screen);
        QFETCH(QRect, available);
        QFETCH(QRect, icon);
        QFETCH(int, height);
        QFETCH(TrayEdge, edge);
        QFETCH(int, limit);
        QFETCH(QRect, frame);
        QCOMPARE(PanelPlacement::trayEdge(icon, screen, available), edge);
        QCOMPARE(PanelPlacement::heightLimit(icon, screen, available), limit);
        // The full wanted height is passed in, so frame() has to apply the limit itself, as the
        // rows asking for 900 require.
        const QRect placed = PanelPlacement::frame(icon, screen, available, QSize(352, height));
        QCOMPARE(placed, frame);
        QVERIFY(available.contains(placed));
        QVERIFY(!placed.intersects(icon));
    }

    // An empty icon rectangle means that no position is known. The panel then goes to the top
    // right corner with margins of 8, so x is 1280 - 8 - 352 = 920, and the limit loses 8 at both
    // ends: 760 - 16 = 744.
    void withoutAnIcon()
    {
        const QRect screen(0, 0, 1280, 800);
        QCOMPARE(PanelPlacement::frame({}, screen, screen, QSize(352, 500)), QRect(920, 8, 352, 500));
        QCOMPARE(PanelPlacement::heightLimit({}, screen, QRect(0, 0, 1280, 760)), 744);
    }
};

QV_TEST_MAIN_CORE(TestPanelPlacement)
#include "test_panel_placement.moc"
