/*
 * Checks that a treemap and a result tile can be worked by keyboard and read by a screen reader.
 * The arrow rule is tested alone on plain rectangles, with no widget. The map and the tile are
 * then shown, sent key presses, and judged by signals or callbacks, the current tile and what
 * QAccessible reports. Both widget tests wait for an active window first, because focus is not
 * delivered without one.
 */
#include "carescan/ui/BentoResultTile.h"
#include "core/Format.h"
#include "kit/Fonts.h"
#include "kit/PartButton.h"
#include "spacemap/ui/TreemapAccess.h"
#include "spacemap/ui/TreemapView.h"
#include "support/TestMain.h"

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

using namespace qv;

namespace {

DirNode node(const char* path, qint64 size, bool folder)
{
    DirNode n;
    n.url = Path(path);
    n.size = size;
    n.isDirectory = folder;
    return n;
}

} // namespace

class TestTreemapAccess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { kit::installFonts(); }

    // A two-by-two grid with a wide tile under it and a sliver nobody can see:
    //   0 1
    //   2 3
    //   4 4
    void neighbourFollowsTheArrows_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        QTest::newRow("right") << 0 << int(Qt::Key_Right) << 1;
        QTest::newRow("down") << 0 << int(Qt::Key_Down) << 2;
        QTest::newRow("left") << 3 << int(Qt::Key_Left) << 2;
        QTest::newRow("up") << 3 << int(Qt::Key_Up) << 1;
        QTest::newRow("down onto the wide tile") << 3 << int(Qt::Key_Down) << 4;
        // Tile 4 spans x 0 to 200, so tiles 2 and 3 overlap it by 100 each and are equally near;
        // the earlier one is expected.
        QTest::newRow("up from the wide tile: the one most in line") << 4 << int(Qt::Key_Up) << 2;
        // The sliver at x 200 lies directly right of tile 1, so staying put also shows that a 0.4
        // by 0.4 rectangle is passed over.
        QTest::newRow("edge: stays") << 1 << int(Qt::Key_Right) << 1;
        QTest::newRow("no tile yet: the first") << -1 << int(Qt::Key_Up) << 0;
    }
    void neighbourFollowsTheArrows()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, to);
        const QList<QRectF> tiles { { 0, 0, 100, 50 }, { 100, 0, 100, 50 }, { 0, 50, 100, 50 }, { 100, 50, 100, 50 },
            { 0, 100, 200, 40 }, { 200, 0, 0.4, 0.4 } };
        QCOMPARE(TreemapAccess::neighbour(tiles, from, key), to);
    }

    // The map is one Tab stop whose tiles read "name，size，占 share"; arrows move the current tile, Space selects,
    // Return opens a folder and nothing for a file.
    void keysAndReaders()
    {
        TreemapView map;
        map.resize(400, 300);
        // The sizes add up to 10000, so the shares are 62%, 30% and 8%.
        map.setNodes({ node("/h/文档", 6200, true), node("/h/视频", 3000, true), node("/h/a.iso", 800, false) });
        map.show();
        QApplication::setActiveWindow(&map);
        QVERIFY(QTest::qWaitForWindowActive(&map));
        QSignalSpy selected(&map, &TreemapView::tileClicked);
        QSignalSpy opened(&map, &TreemapView::tileDoubleClicked);
        map.setFocus(Qt::TabFocusReason);
        // Taking focus is enough to make the first tile current; no key has been sent yet.
        QCOMPARE(map.currentTile(), 0);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&map);
        QCOMPARE(iface->role(), QAccessible::List);
        QCOMPARE(iface->childCount(), 3);
        QCOMPARE(iface->child(0)->text(QAccessible::Name), QStringLiteral("文档，%1，占 62%").arg(formatBytes(6200)));
        QCOMPARE(iface->child(2)->text(QAccessible::Name), QStringLiteral("a.iso，%1，占 8%").arg(formatBytes(800)));
        // This compares pointers, so asking twice for the same child has to give the same
        // interface object.
        QCOMPARE(iface->focusChild(), iface->child(0));

        QTest::keyClick(&map, Qt::Key_Return);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toInt(), 0);
        // Walk to the file: it selects, and Return does not open it.
        for (int i = 0; i < 4 && map.currentTile() != 2; ++i)
            QTest::keyClick(
                &map, map.rects()[2].left() > map.rects()[map.currentTile()].left() ? Qt::Key_Right : Qt::Key_Down);
        // The walk takes at most four steps and picks each key from the tiles' left edges, so it
        // is not tied to one layout; this check catches a walk that never arrived.
        QCOMPARE(map.currentTile(), 2);
        QTest::keyClick(&map, Qt::Key_Space);
        // A count of one also proves that the arrow steps before it selected nothing.
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.at(0).at(0).toInt(), 2);
        QTest::keyClick(&map, Qt::Key_Return);
        QCOMPARE(opened.size(), 1);
        QVERIFY(!iface->child(2)->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

        // Selection goes by node id, and tile 1 is selected while tile 2 is still the current one.
        map.setSelection({ map.nodes()[1].id() });
        QVERIFY(iface->child(1)->state().selected);
        iface->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(opened.size(), 2);
        QCOMPARE(map.currentTile(), 1);
    }

    // The result tile's tick and 「查看」 are focusable controls named for the tile; the tick reads checked,
    // and Space on it ticks, Return on 「查看」 opens.
    void resultTileControls()
    {
        // The callbacks hold these counters by reference, so they are declared before the tile and
        // outlive it.
        int toggles = 0;
        int opens = 0;
        TileSpec spec { "junk", "系统垃圾", "trash", { Qt::red, Qt::blue }, "cleanup" };
        BentoResultTile tile(
            spec, { "1 MB", "可清理", std::nullopt, true, true, "查看", 1'000'000 }, [&] { ++toggles; },
            [&] { ++opens; });
        tile.resize(300, 200);
        tile.show();
        QApplication::setActiveWindow(&tile);
        QVERIFY(QTest::qWaitForWindowActive(&tile));
        // Both pointers are used again after setContent, so the tile must keep its controls and
        // not rebuild them.
        kit::PartButton* tick = tile.tickControl();
        kit::PartButton* open = tile.openControl();
        QVERIFY(tick->isVisible() && (tick->focusPolicy() & Qt::TabFocus));
        QCOMPARE(QAccessible::queryAccessibleInterface(tick)->text(QAccessible::Name), QStringLiteral("选择系统垃圾"));
        QVERIFY(QAccessible::queryAccessibleInterface(tick)->state().checked);
        QCOMPARE(QAccessible::queryAccessibleInterface(open)->text(QAccessible::Name), QStringLiteral("查看 系统垃圾"));
        QCOMPARE(tick->geometry(), tile.toggleRect().toAlignedRect());

        tick->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tick, Qt::Key_Space);
        QCOMPARE(toggles, 1);
        open->setFocus(Qt::TabFocusReason);
        QTest::keyClick(open, Qt::Key_Return);
        QCOMPARE(opens, 1);

        tile.setContent(
            { "1 MB", "可清理", std::nullopt, true, false, "查看", 1'000'000 }, [&] { ++toggles; }, [&] { ++opens; });
        // The callback only counts, so the unticked state has to come from the new content.
        QVERIFY(!QAccessible::queryAccessibleInterface(tick)->state().checked);
        tile.setContent({ "完成", "已清理", true, false, false, "查看", std::nullopt }, {}, {});
        QVERIFY(!tick->isVisible());
    }
};

QV_TEST_MAIN_WIDGETS(TestTreemapAccess)
#include "test_treemap_access.moc"
