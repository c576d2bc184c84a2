/*
 * Drives the disk map screen end to end over small fixture trees: landing page, running scan,
 * results, selection, removal and CSV export. Screen wires a real SpaceModel and SpaceMapView to a
 * fake host, and its service lambdas let a test hold a scan or a removal at a gate, or replace the
 * deletion guard. A typical test shows the view, scans a folder, acts through widgets or the
 * model, then waits with the QTRY macros, since scans, guard answers and removals finish later.
 * The last tests render TreemapView without a Screen and compare or save its pixels.
 */
#include "core/DeletionGuard.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "core/TaskPool.h"
#include "kit/ButtonStyles.h"
#include "kit/ConfirmRequest.h"
#include "kit/EmptyHint.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/ScanButton.h"
#include "kit/ThemedLabel.h"
#include "platform/DefaultsStore.h"
#include "platform/Profile.h"
#include "spacemap/SpaceCache.h"
#include "spacemap/ui/SpaceMapParts.h"
#include "spacemap/ui/SpaceMapView.h"
#include "spacemap/ui/TreemapView.h"
#include "support/FakeScreenHost.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSemaphore>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

using namespace qv;
using namespace qv::test;

namespace {

// A latch that opens once. A signal is not remembered, so a coroutine that awaited opened() after
// it was sent would wait for good; callers therefore test the flag first. release() sets the flag
// before it emits, so code resumed by the signal already finds the gate open.
class Gate : public QObject {
    Q_OBJECT
public:
    bool open = false;
    void release()
    {
        open = true;
        emit opened();
    }
signals:
    void opened();
};

// The screen over a fixture HOME: the real scanner and cache, a deletion engine the test may hold.
struct Screen {
    // Declaration order matters: prefs is built from store, and members are destroyed in reverse,
    // so the tree goes last, after the history that is kept inside it.
    TestTree tree;
    platform::DefaultsStore store { QStringLiteral("com.quillotaver.test") };
    Preferences prefs { store };
    std::unique_ptr<HistoryStore> history;
    FakeScreenHost host;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    Gate scanGate;
    bool holdScan = false;
    Gate cleanGate;
    bool holdClean = false;
    int unreadable = 0; // folders the scan reports it could not open
    std::function<bool(const Path&)> judge; // stands in for the deletion guard when set
    SpaceMapView* view = nullptr;

    Screen()
    {
        tree.file("Movies/家庭录像.mp4", 400000);
        tree.file("Movies/clip.mov", 120000);
        tree.file("Pictures/a.jpg", 160000);
        tree.file("Pictures/b.png", 90000);
        tree.file("Documents/报告.pdf", 80000);
        tree.file("Documents/notes.txt", 30000);
        tree.file("Music/song.mp3", 60000);
        tree.file("backup.tar.gz", 200000);
        tree.file("installer.deb", 50000);
        history = std::make_unique<HistoryStore>(tree.path("history.json"));
        SpaceModel::Services s;
        s.history = history.get();
        // The modifiers and the judge are looked up at each call, so a test can change mods or
        // judge after the view has been built.
        s.modifiers = [this] { return mods; };
        s.removable = [this](const Path& p) { return judge ? judge(p) : DeletionGuard::validate(p).allowed(); };
        // The parameters are taken by value because a coroutine keeps its own copies across a
        // co_await, while references could dangle. The captured pointer is not copied into the
        // coroutine: the lambda object must outlive a suspended call, because unreadable is read
        // after the wait.
        s.scan = [this](Path root, bool skip, ScanTokenPtr token,
                     SpaceScanProgressHandler progress) -> QCoro::Task<SpaceSnapshot> {
            // While held, the scan reports one fixed progress step and stops before the real walk.
            // Once the gate is open, later scans pass straight through even if holdScan is still
            // set.
            if (holdScan && !scanGate.open) {
                progress(SpaceScanProgress { 1234, 56, 7'800'000 });
                co_await qCoro(&scanGate, &Gate::opened);
            }
            SpaceScanOptions o;
            o.skipNoise = skip;
            // The walk gets the caller's own token, so a stop pressed while the scan was held at
            // the gate is already known when the walk starts.
            SpaceSnapshot snapshot = SpaceScanner::scan(root, o, token, progress);
            snapshot.unreadableFolders += unreadable;
            co_return snapshot;
        };
        s.clean = [this](QList<ScanEntry> entries) -> QCoro::Task<CleanReport> {
            if (holdClean && !cleanGate.open)
                co_await qCoro(&cleanGate, &Gate::opened);
            // The fixture files are really deleted, but their bytes are booked as trashed. With
            // freed equal to trashedBytes the screen shows the toast that offers to empty the
            // trash, which removalFlow() expects.
            CleanReport r;
            for (const ScanEntry& e : entries) {
                std::error_code ec;
                std::filesystem::remove_all(e.url, ec);
                r.removed.append(e.url);
                r.freed += e.size;
                r.trashedBytes += e.size;
            }
            co_return r;
        };
        view = new SpaceMapView(host, new SpaceModel(s), prefs);
        // A fixed size keeps the layout the same from run to run; the tests click on tile centres
        // and compare card positions.
        view->resize(1180, 760);
    }
    ~Screen()
    {
        // The view goes first, while the host, preferences and history it was given still exist.
        // Then the queued saves are waited for, so that none is still running when the members,
        // the fixture tree among them, are destroyed.
        delete view;
        SpaceModel::saveQueue()->waitForDone();
    }

    SpaceModel* model() const { return view->model(); }
    // Starts a scan and returns once its result is on the screen. Both conditions count: before a
    // first scan the model is not scanning either, but it has no snapshot yet.
    void scan(const Path& folder)
    {
        auto t = model()->startScan(folder);
        QTRY_VERIFY_WITH_TIMEOUT(!model()->scanning() && model()->hasSnapshot(), 20000);
        settle();
    }
    // Looks only in the folder on display, not in the whole tree, and ends the program if the name
    // is absent. The reference points into the model's list, so a test that uses the entry after
    // the list has changed must take a copy.
    const DirNode& node(const char* name) const
    {
        for (const DirNode& n : model()->nodes())
            if (n.url.filename() == name)
                return n;
        qFatal("no node %s", name);
    }
    void settle()
    {
        // The second round delivers what the handlers of the first one may have queued, such as a
        // layout that follows a change of the model.
        QApplication::processEvents();
        QApplication::processEvents();
    }
    void save(const QString& name)
    {
        settle();
        view->grab().save(artifactsDir() + "/" + name);
    }
};

// Gives the entry a composition that agrees with its size and category, as the bands and the
// legend read it. bands() overwrites it to try other mixes.
DirNode entry(const Path& path, qint64 size, SpaceCategory c, bool dir = false)
{
    DirNode n;
    n.url = path;
    n.size = size;
    n.category = c;
    n.isDirectory = dir;
    n.composition = Composition::only(c, size);
    return n;
}

} // namespace

class TestSpaceMapView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { kit::installFonts(); }
    // Runs after each test, even a failed one, so the dark pass of the PNG test cannot colour the
    // tests that follow.
    void cleanup() { Theme::setApplicationAppearance(Appearance::light); }

    void landingPage()
    {
        Screen s;
        // isVisible() is true only when the parents are shown too, so without this call the
        // positive checks below would fail and the negative ones would prove nothing.
        s.view->show();
        QCOMPARE(s.view->area(), SpaceMapView::Area::landing);
        QCOMPARE(s.view->mainArea()->currentIndex(), 1);
        QCOMPARE(s.host.diskRefreshes, 1);
        QVERIFY(!s.view->scanButton()->isVisible());
        QVERIFY(!s.view->exportButton()->isVisible());
        QVERIFY(!s.view->landingButton()->isVisible());
        QVERIFY(!s.view->upButton()->isVisible());
        QVERIFY(s.view->chooseButton()->isVisible());
        QCOMPARE(s.view->subtitle()->text(), QString("按目录分析磁盘占用，快速找到最占空间的内容"));
        QStringList cards;
        for (const auto* c : s.view->quickCards())
            cards << c->objectName() + " " + c->title() + " " + c->detail();
        QCOMPARE(cards,
            QStringList({ "home 个人文件夹 ~", "downloads 下载 ~/Downloads", "apps 应用程序 /usr",
                "trash 废纸篓 ~/.local/share/Trash/files" }));
        // Two rows of two.
        QCOMPARE(s.view->quickCards()[0]->y(), s.view->quickCards()[1]->y());
        // Equal y for cards 0 and 1 and a greater y for card 2 is what makes this two rows and not
        // a column or a single line.
        QVERIFY(s.view->quickCards()[2]->y() > s.view->quickCards()[0]->y());
        QVERIFY(!s.view->recentSection()->isVisible());
        QVERIFY(s.view->skipNotice()->text().startsWith("当前已开启智能跳过"));
        s.view->skipNoiseAction()->trigger(); // off on the start page: no scan, new notice
        QVERIFY(!s.model()->skipNoise());
        QVERIFY(s.view->skipNotice()->text().startsWith("当前会扫描隐藏目录"));
        s.settle();
        QVERIFY(!s.model()->scanning());
        QVERIFY(!s.model()->hasSnapshot());
        QVERIFY(!s.view->holdsUserState()); // the window may release the landing page while hidden
    }

    void volumeCard_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<qint64>("used");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("percent");
        // The share is used / (used + free), cut to a whole percent, while the warning looks at
        // the exact value and begins above 85 %. So 850 of 1000 is calm, whereas 851 of 1000 warns
        // although both read 85%.
        QTest::newRow("85 %") << qint64(1000) << qint64(150) << qint64(850) << false << "已用 85%";
        QTest::newRow("85.1 %") << qint64(1000) << qint64(149) << qint64(851) << true << "已用 85%";
        QTest::newRow("87.9 %") << qint64(1000) << qint64(121) << qint64(879) << true << "已用 87%";
        // The total plays no part in the share: 279 / (279 + 121) is 69.75 %, shown as 69%.
        // Measured against the total of 1000 it would be 27.9 %.
        QTest::newRow("reserved blocks") << qint64(1000) << qint64(121) << qint64(279) << false << "已用 69%";
        QTest::newRow("unreadable") << qint64(0) << qint64(0) << qint64(0) << false << "已用 0%";
    }
    void volumeCard()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, free);
        QFETCH(qint64, used);
        QFETCH(bool, warning);
        QFETCH(QString, percent);
        Screen s;
        s.host.setDisk({ total, free, used });
        QCOMPARE(s.view->volumePercent()->text(), percent);
        QCOMPARE(SpaceMapView::volumeFigures({ total, free, used }).warning, warning);
        QCOMPARE(s.view->volumePercent()->color(), warning ? Theme::warning() : Theme::textTertiary());
        // An unreadable disk reports zeros, and the meter must then stand at 0 instead of the
        // result of 0 / 0.
        QCOMPARE(s.view->volumeMeter()->value(), total ? double(used) / double(used + free) : 0.0);
    }

    void scanningPanelAndPngs()
    {
        // Each appearance gets a Screen of its own, with a fresh tree and closed gates, and the
        // theme is set before the widgets are built. One pass goes through the landing page, the
        // held scan, the results and the empty folder in that order, saving pictures on the way.
        for (Appearance a : { Appearance::light, Appearance::dark }) {
            Theme::setApplicationAppearance(a);
            const QString suffix = a == Appearance::dark ? "_dark.png" : "_light.png";
            Screen s;
            s.view->show();
            s.model()->refreshRecentScans();
            // This first scan is there to put one entry into the recent list, which the landing
            // page then shows.
            s.scan(s.tree.home() / "Movies");
            s.model()->resetToLanding();
            QTRY_VERIFY(s.view->recentSection()->isVisible());
            QCOMPARE(s.view->recentRows().size(), 1);
            QCOMPARE(s.view->recentRows().first()->title(), QString("Movies"));
            s.save("spacemap_landing" + suffix);

            // Set only now, as the scan of Movies above had to run through. The next one stays at
            // the gate, which leaves time to check and save the progress panel.
            s.holdScan = true;
            s.view->openTarget(s.tree.home());
            QTRY_VERIFY(s.model()->scanning());
            QVERIFY(s.view->holdsUserState()); // a running scan is kept
            QCOMPARE(s.view->area(), SpaceMapView::Area::scanning);
            QTRY_VERIFY(s.view->progressCounter()->isVisible());
            // These are the figures the held scan reported; 7,800,000 bytes read as 7.8 MB because
            // the units are decimal.
            QCOMPARE(s.view->progressCounter()->text(), QString("已扫描 1234 个文件、56 个目录 · 7.8 MB"));
            QVERIFY(s.view->progressTitle()->text().startsWith("正在分析 "));
            QVERIFY(s.view->scanButton()->isVisible());
            QVERIFY(s.view->scanButton()->isScanning());
            QVERIFY(!s.view->exportButton()->isVisible());
            QVERIFY(!s.view->landingButton()->isVisible());
            s.save("spacemap_scanning" + suffix);
            s.scanGate.release();
            QTRY_VERIFY(!s.model()->scanning());
            s.settle();
            QCOMPARE(s.view->area(), SpaceMapView::Area::results);
            s.model()->select(s.node("Movies"));
            s.save("spacemap_results_one" + suffix);
            // With Ctrl down the next two selections are added to Movies, which makes the three of
            // the next picture. Without it each would replace the one before.
            s.mods = Qt::ControlModifier;
            s.model()->select(s.node("Pictures"));
            s.model()->select(s.node("backup.tar.gz"));
            s.save("spacemap_results_three" + suffix);

            s.tree.folder("Empty");
            // holdScan is still set here, but the gate was opened above, so this scan is not held.
            s.scan(s.tree.home() / "Empty");
            s.save("spacemap_empty" + suffix);
        }
    }

    void resultsToolbarCrumbsAndLegend()
    {
        Screen s;
        s.view->show();
        s.scan(s.tree.home());
        QCOMPARE(s.view->area(), SpaceMapView::Area::results);
        QVERIFY(s.view->exportButton()->isVisible());
        QVERIFY(s.view->landingButton()->isVisible());
        // At the scanned root there is nowhere to go up to. The button appears once a subfolder is
        // open.
        QVERIFY(!s.view->upButton()->isVisible());
        QVERIFY(!s.view->scanButton()->isScanning());
        QCOMPARE(s.view->subtitle()->text(), QString("~"));
        QCOMPARE(s.view->crumbs().size(), 1);
        // The last crumb stands for the folder on display and cannot be clicked; in a subfolder
        // the first one becomes the way back.
        QVERIFY(!s.view->crumbs().first()->isEnabled());
        QVERIFY(!s.view->statusLine()->isVisible());
        // Only the categories present are listed, and in category order, not by size: audio stands
        // before documents although the fixture writes 60000 bytes of it against 110000.
        QCOMPARE(s.view->legendTitles(), QStringList({ "视频", "图片", "音频", "文档", "压缩包", "其他" }));

        s.model()->openFolder(s.node("Pictures"));
        s.settle();
        QVERIFY(s.view->upButton()->isVisible());
        QCOMPARE(s.view->subtitle()->text(), QString("~/Pictures"));
        QCOMPARE(s.view->crumbs().size(), 2);
        QVERIFY(s.view->crumbs().first()->isEnabled());
        QCOMPARE(s.view->crumbs().last()->text(), QString("Pictures"));
        QCOMPARE(s.view->legendTitles(), QStringList({ "图片" }));
        s.view->crumbs().first()->click();
        QCOMPARE(s.model()->currentURL(), s.tree.home());
        QCOMPARE(s.view->crumbs().size(), 1);

        // Smart skip switched while a result is shown: the folder on display is scanned again.
        s.model()->openFolder(s.node("Documents"));
        s.view->skipNoiseAction()->trigger();
        // The new scan may be over before the first look at it, so a changed root is accepted as
        // proof that it ran. Before the trigger the root was the home folder.
        QTRY_VERIFY(s.model()->scanning() || s.model()->snapshot()->root == s.tree.home() / "Documents");
        QTRY_VERIFY(!s.model()->scanning());
        QCOMPARE(s.model()->snapshot()->root, s.tree.home() / "Documents");
        QVERIFY(!s.model()->snapshot()->skipNoise);
    }

    void treemapTilesAndClicks()
    {
        Screen s;
        s.view->show();
        s.scan(s.tree.home());
        TreemapView* map = s.view->treemap();
        // One rectangle per entry, in the same order, so an index into nodes() is also an index
        // for tileRect().
        QCOMPARE(map->rects().size(), s.model()->nodes().size());
        // Directly in the home folder the guard lets nothing go: a click selects nothing and says why.
        QTest::mouseClick(map, Qt::LeftButton, {}, map->tileRect(0).center().toPoint());
        // The guard answers later, so the toast has to be waited for. Only after it does a
        // selection count of 0 show that the click was refused and not merely still undecided.
        QTRY_VERIFY(s.host.lastToast().endsWith("是受保护的位置，不能移除"));
        QCOMPARE(s.model()->selectionCount(), 0);
        const int movies = int(s.model()->nodes().indexOf(s.node("Movies")));
        QTest::mouseDClick(map, Qt::LeftButton, {}, map->tileRect(movies).center().toPoint());
        QCOMPARE(s.model()->currentURL(), s.tree.home() / "Movies");
        QCOMPARE(s.model()->selectionCount(), 0);
        // The opened folder needs its new layout before tile positions are asked for again.
        s.settle();
        const int file = 0;
        QVERIFY(!s.model()->nodes().at(file).isDirectory);
        QTest::mouseClick(map, Qt::LeftButton, {}, map->tileRect(file).center().toPoint());
        QTRY_COMPARE(s.model()->selectionCount(), 1);
        QVERIFY(s.model()->isSelected(s.model()->nodes().first()));
        // The tiles begin 16 from the left and 8 from the top, so this point lies in the margin,
        // where a click clears the selection at once.
        QTest::mouseClick(map, Qt::LeftButton, {}, QPoint(4, 4)); // beside the tiles
        QCOMPARE(s.model()->selectionCount(), 0);
        // A double click opens folders only; on a file the folder on display stays the same.
        QTest::mouseDClick(map, Qt::LeftButton, {}, map->tileRect(file).center().toPoint());
        QCOMPARE(s.model()->currentURL(), s.tree.home() / "Movies");
        // A widget this small still yields an area of 10 by 10, so the layout is never handed an
        // empty or negative rectangle here.
        QCOMPARE(TreemapView::layoutArea(QSizeF(40, 30)), QRectF(16, 8, 10, 10));
        QVERIFY(TreemapView::toolTipFor(s.model()->nodes().first()).contains("\n"));
    }

    void tileLabels_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<bool>("name");
        QTest::addColumn<bool>("sizeLine");
        QTest::addColumn<bool>("compact");
        // The sizes sit at the limits. A width of 25.9 is too narrow for a name however high the
        // tile is, 26 by 16 is enough for one, 36 by 28 adds the size line, and 46 by 34 leaves
        // the compact style.
        QTest::newRow("25.9x40") << QSizeF(25.9, 40) << false << false << true;
        QTest::newRow("26x16") << QSizeF(26, 16) << true << false << true;
        QTest::newRow("36x28") << QSizeF(36, 28) << true << true << true;
        QTest::newRow("46x34") << QSizeF(46, 34) << true << true << false;
    }
    void tileLabels()
    {
        QFETCH(QSizeF, size);
        QFETCH(bool, name);
        QFETCH(bool, sizeLine);
        QFETCH(bool, compact);
        const DirNode n = entry(Path("/x/y"), 10, SpaceCategory::video);
        // The block holds a pointer to the entry, so the entry has to outlive it.
        const BlockView b { &n, SpaceCategories::color(n.category), false, size };
        QCOMPARE(b.showName(), name);
        QCOMPARE(b.showSize(), sizeLine);
        QCOMPARE(b.compact(), compact);
    }

    void bands()
    {
        DirNode folder = entry(Path("/x/f"), 1'000'000, SpaceCategory::video, true);
        folder.composition = {};
        // The three parts add up to the folder's 1,000,000 bytes. On a tile 100 high, 300 bytes
        // come to 100 * 300 / 1,000,000 = 0.03, which is raised to the least band height of 1.
        folder.composition[SpaceCategory::document] = 300;
        folder.composition[SpaceCategory::image] = 300;
        folder.composition[SpaceCategory::video] = 999'400;
        const BlockView b { &folder, QColor(), false, QSizeF(100, 100) };
        const auto segs = b.segments();
        QCOMPARE(segs.size(), 3);
        QVERIFY(segs[0].first == SpaceCategory::video);
        QVERIFY(segs[1].first == SpaceCategory::image); // equal bytes: category order
        QVERIFY(segs[2].first == SpaceCategory::document);
        QCOMPARE(b.bandHeights()[1], 1.0); // 0.03 pt would be drawn 1 pt high
        const DirNode file = entry(Path("/x/a.mp4"), 10, SpaceCategory::video);
        // A file has a single category, so it gets one band and no division.
        QCOMPARE(BlockView({ &file, QColor(), false, QSizeF(50, 50) }).segments().size(), 1);
        DirNode bare = entry(Path("/x/b"), 10, SpaceCategory::archive, true);
        // A folder without a composition falls back on its own category for the full height, and
        // the legend does the same, so the tile and its legend agree.
        bare.composition = {};
        QVERIFY(BlockView({ &bare, QColor(), false, QSizeF(50, 50) }).segments()
            == (QList<QPair<SpaceCategory, double>> { { SpaceCategory::archive, 1.0 } }));
        QVERIFY(SpaceMapView::legendCategories({ bare }) == QList<SpaceCategory>({ SpaceCategory::archive }));
    }

    void sidePanelRowsAndCards()
    {
        Screen s;
        // The pictures differ in size, from 4096 bytes for f00 to 45 * 4096 = 184320 for f44, so
        // f44.jpg must come first in the list.
        for (int i = 0; i < 45; ++i)
            s.tree.file(QString("Many/f%1.jpg").arg(i, 2, 10, QChar('0')), 4096 * (i + 1));
        s.tree.folder("Many/sub");
        s.tree.file("Many/sub/inner.txt", 4096);
        s.view->show();
        s.scan(s.tree.home() / "Many");
        QCOMPARE(s.model()->nodes().size(), 46);
        // The panel builds at most 30 rows, while the count beside it still gives all 46 entries.
        QCOMPARE(s.view->itemRows().size(), 30);
        QCOMPARE(s.view->folderCount()->text(), QString("46 项"));
        QCOMPARE(s.view->itemRows().first()->name(), QString("f44.jpg"));
        QVERIFY(!s.view->selectionDetail()->isVisible());
        QVERIFY(!s.view->selectionBar()->isVisible());

        // A folder: open, reveal and trash; a file: reveal and trash.
        s.model()->select(s.node("sub"));
        QVERIFY(s.view->selectionDetail()->isVisible());
        QVERIFY(s.view->detailOpen()->isVisible());
        QCOMPARE(s.view->detailPath()->text(), QString("~/Many/sub"));
        // With no modifier held this replaces the folder, so the card now describes a file and
        // loses its open button.
        s.model()->select(s.node("f10.jpg"));
        QVERIFY(!s.view->detailOpen()->isVisible());
        QVERIFY(s.view->detailReveal()->isVisible());
        QCOMPARE(s.view->detailReveal()->text(), QString("文件管理器"));
        s.mods = Qt::ControlModifier;
        s.model()->select(s.node("f20.jpg"));
        // One selected entry is shown in the detail card, two or more in the bar; the two are not
        // shown together.
        QVERIFY(s.view->selectionBar()->isVisible());
        QVERIFY(!s.view->selectionDetail()->isVisible());
        QCOMPARE(s.view->barCount()->text(), QString("已选 2 项"));
        QVERIFY(s.view->barDetail()->text().endsWith("按住 Ctrl 点击可继续多选"));
        s.view->barClear()->click();
        QVERIFY(!s.view->selectionBar()->isVisible());

        // A row click selects; a double click on a folder row opens it.
        s.mods = Qt::NoModifier;
        // A click on a row passes through the guard as a click on a tile does, so the selection
        // arrives a little later. Many is a visible folder inside home, whose entries may be
        // selected.
        QTest::mouseClick(s.view->itemRows()[3], Qt::LeftButton);
        QTRY_COMPARE(s.model()->selectionCount(), 1);
        QVERIFY(s.view->itemRows()[3]->isSelected());
        // The 45 pictures and the text file inside sub make two categories, and the larger one
        // leads. The contents of a subfolder therefore count towards the folder on display.
        QCOMPARE(s.view->compositionRows().size(), 2);
        QVERIFY(s.view->compositionRows().first().startsWith("图片 "));
    }

    void compositionEntriesKeepCategoryOrder()
    {
        Composition c;
        c[SpaceCategory::document] = 300;
        c[SpaceCategory::image] = 300;
        const auto e = c.orderedEntries();
        QVERIFY(e.first().first == SpaceCategory::image);
        QCOMPARE(SpaceMapView::percentText(300, 600), QString("50.0%"));
        // Three bytes out of 1,000,000,003 would be far less than a pixel of the 244 wide bar, so
        // the part is widened to 1. A gap of 1 separates it from its neighbour.
        const QList<QRectF> segs = spacemap::CompositionBar::segments({ 1'000'000'000, 3 }, 1'000'000'003, 244, 8);
        QCOMPARE(segs[1].width(), 1.0);
        QCOMPARE(segs[1].left(), segs[0].right() + 1);
    }

    void confirmationTexts()
    {
        TestTree t;
        const Path home = t.home();
        const DirNode movies = entry(home / "Movies", 5'000'000'000, SpaceCategory::video, true);
        QCOMPARE(SpaceMapView::removalTitle({ movies }), QString("确认移除「Movies」？"));
        QCOMPARE(SpaceMapView::removalMessage({ movies }), QString("约 5 GB。将移到废纸篓，可从活动记录放回原处。"));
        const QList<DirNode> three { movies, entry(home / "a.txt", 1000, SpaceCategory::document),
            entry(Path("/usr/share/big"), 2000, SpaceCategory::other, true) };
        QCOMPARE(SpaceMapView::removalTitle(three), QString("确认移除选中的 3 项？"));
        // One entry outside home is enough to add the warning about administrator rights to the
        // message for the whole selection.
        QVERIFY(
            SpaceMapView::removalMessage(three).endsWith("系统级项目需要管理员授权并会永久删除，无法从废纸篓恢复。"));
        // The trash folder is taken from the profile and not written out, so the entry lies where
        // the code under test looks for it. Something already in the trash can only be deleted for
        // good, and the message has to say so.
        const Path trashed = platform::Profile::current().expand(platform::Profile::current().trashFolder) / "old.iso";
        QCOMPARE(SpaceMapView::removalMessage({ entry(trashed, 0, SpaceCategory::archive) }),
            QString("约 0 字节。废纸篓中的项目将被永久删除，无法恢复。"));
    }

    void toasts()
    {
        CleanReport trashed;
        trashed.freed = 3'000'000;
        trashed.trashedBytes = 3'000'000;
        trashed.removed = { Path("/h/a") };
        // In the Trash the bytes are still on the disk; only what was deleted for good is freed.
        QCOMPARE(SpaceMapView::toastFor(trashed).first, QString("已移到废纸篓 3 MB，清空后释放"));
        QVERIFY(SpaceMapView::toastFor(trashed).second == ToastAction::emptyTrash());
        CleanReport admin = trashed;
        // The same 3 MB with nothing in the trash counts as really freed, and there is nothing
        // left to empty, so the toast has no action.
        admin.trashedBytes = 0;
        QCOMPARE(SpaceMapView::toastFor(admin).first, QString("已释放 3 MB"));
        QVERIFY(SpaceMapView::toastFor(admin).second == ToastAction {});
        CleanReport skipped;
        skipped.skipped = 2;
        QCOMPARE(SpaceMapView::toastFor(skipped).first, QString("2 项位于排除项中，已跳过"));
        CleanReport failed = trashed;
        // A failure takes precedence: the report still carries 3 MB of trashed bytes, yet the
        // toast gives the failure's text and offers no action.
        failed.failures = { { Path("/h/b"), QStringLiteral("已取消授权，未清理") } };
        QCOMPARE(SpaceMapView::toastFor(failed).first, QString("已取消授权，未清理"));
        QVERIFY(SpaceMapView::toastFor(failed).second == ToastAction {});
    }

    void removalFlow()
    {
        Screen s;
        s.view->show();
        s.scan(s.tree.home());
        // A copy, because the entry leaves the model's list during the test and is still needed
        // for the checks at the end.
        const DirNode backup = s.node("backup.tar.gz");
        // Selected through the model on purpose. The view's selectNode() would ask the guard,
        // which refuses files lying directly in the home folder, as
        // protectedPlacesAreNotSelectable() shows.
        s.model()->select(backup);
        s.settle();
        // Confirmation on: the alert first; cancelling removes nothing.
        s.view->detailTrash()->click();
        QVERIFY(s.view->pendingConfirm()->alert());
        QCOMPARE(s.view->pendingConfirm()->alert()->titleLabel()->text(), QString("确认移除「backup.tar.gz」？"));
        s.view->pendingConfirm()->alert()->cancelButton()->click();
        s.settle();
        QVERIFY(std::filesystem::exists(backup.url));

        // Confirmation off: removal at once; both trash buttons disabled while it runs.
        s.prefs.setConfirmBeforeClean(false);
        // Without the hold the removal could be over before the disabled buttons were looked at.
        s.holdClean = true;
        s.view->detailTrash()->click();
        QVERIFY(!s.view->pendingConfirm()->alert());
        QTRY_VERIFY(s.model()->cleaning());
        QVERIFY(!s.view->detailTrash()->isEnabled());
        QVERIFY(!s.view->barTrash()->isEnabled());
        QVERIFY(s.view->detailReveal()->isEnabled());
        s.cleanGate.release();
        // The toast marks the end of the removal, so the buttons, the list and the history are
        // checked only after it.
        QTRY_COMPARE(s.host.toasts.size(), 1);
        QVERIFY(s.view->detailTrash()->isEnabled());
        QVERIFY(s.host.lastToast().startsWith("已移到废纸篓 "));
        QVERIFY(s.host.toasts.last().second == ToastAction::emptyTrash());
        QVERIFY(!std::filesystem::exists(backup.url));
        QVERIFY(!s.model()->nodes().contains(backup));
        QCOMPARE(s.history->records().size(), 1);
        // Showing the view asks for the disk figures once and the removal must ask again. More
        // requests are allowed, hence no exact number, unlike the single trash refresh.
        QVERIFY(s.host.diskRefreshes >= 2);
        QCOMPARE(s.host.trashRefreshes, 1);
    }

    // The header's stop and the centre's stop end the same scan, and the result says it was stopped.
    void bothStopButtonsStop_data()
    {
        QTest::addColumn<bool>("header");
        QTest::newRow("header") << true;
        QTest::newRow("centre") << false;
    }
    void bothStopButtonsStop()
    {
        QFETCH(bool, header);
        Screen s;
        s.view->show();
        s.scan(s.tree.home());
        s.holdScan = true;
        s.view->rescan();
        QTRY_VERIFY(s.model()->scanning());
        s.settle();
        // The two buttons have different types, and the conditional operator needs a common one.
        QAbstractButton* stop = header ? static_cast<QAbstractButton*>(s.view->scanButton()->button())
                                       : static_cast<QAbstractButton*>(s.view->progressStop());
        QVERIFY(stop->isVisible());
        QCOMPARE(stop->text(), header ? QString("停止") : QString("停止分析"));
        // Through the window, as a pointer would: whatever lies over the button would take the click.
        const QPoint at = stop->mapTo(s.view->window(), stop->rect().center());
        // The window handle exists only once the window has been shown, which show() above takes
        // care of.
        QTest::mouseClick(s.view->window()->windowHandle(), Qt::LeftButton, {}, at);
        // Checked without waiting: the click itself must cancel the token, although the scan still
        // stands at the gate.
        QVERIFY(s.model()->scanToken()->cancelled());
        // Taken at once, on both buttons, while the walk winds down.
        QVERIFY(!s.view->scanButton()->isEnabled());
        QCOMPARE(s.view->progressStop()->text(), QString("正在停止…"));
        QVERIFY(!s.view->progressStop()->isEnabled());
        // The real walk now starts with a token that is already cancelled, and this is how the
        // snapshot comes to be marked as stopped.
        s.scanGate.release();
        QTRY_VERIFY(!s.model()->scanning());
        s.settle();
        QVERIFY(s.view->scanButton()->isEnabled());
        QCOMPARE(s.view->progressStop()->text(), QString("停止分析"));
        QVERIFY(s.model()->snapshot()->cancelled);
        QCOMPARE(s.model()->status(), SpaceModel::stoppedText());
        QVERIFY(s.view->statusText()->text().startsWith("已停止"));
        // A walk stopped this early may have gathered nothing, and then the empty page stands in
        // for the results and their status line.
        QVERIFY(s.view->statusLine()->isVisible() || s.view->area() == SpaceMapView::Area::empty);
    }

    // Folders the walk could not open are left out of the figures, and the screen says how many.
    void unreadableFoldersAreSaid()
    {
        // No status and no unreadable folder give an empty text. When both are present, the status
        // comes first and a full-width semicolon joins them.
        QCOMPARE(SpaceMapView::statusLineText({}, 0), QString());
        QCOMPARE(SpaceMapView::statusLineText({}, 3), QString("3 个目录无法读取"));
        QCOMPARE(SpaceMapView::statusLineText(SpaceModel::stoppedText(), 1),
            SpaceModel::stoppedText() + QString("；1 个目录无法读取"));
        Screen s;
        // Added to what the scanner itself counts. The text below says exactly 2, so the fixture
        // contributes none of its own.
        s.unreadable = 2;
        s.view->show();
        s.scan(s.tree.home());
        QVERIFY(s.view->statusLine()->isVisible());
        QCOMPARE(s.view->statusText()->text(), QString("2 个目录无法读取"));
        s.save("spacemap_unreadable.png");
    }

    // After a removal the recent scans list the corrected total; their dates are in the screens' one style.
    void recentScansFollowARemoval()
    {
        Screen s;
        s.view->show();
        s.scan(s.tree.home());
        // The recent list is filled after the scan has ended, so the row is waited for.
        QTRY_COMPARE(s.view->recentRows().size(), 1);
        const qint64 before = s.model()->snapshot()->total;
        QCOMPARE(s.view->recentRows().first()->figure(), formatBytes(before));
        QCOMPARE(s.view->recentRows().first()->date(), formatDateTime(s.model()->recentScans().first().scannedAt));
        QVERIFY(QRegularExpression("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}$")
                    .match(s.view->recentRows().first()->date())
                    .hasMatch());
        s.prefs.setConfirmBeforeClean(false);
        const DirNode backup = s.node("backup.tar.gz");
        s.model()->select(backup);
        s.view->detailTrash()->click();
        QTRY_COMPARE(s.host.toasts.size(), 1);
        // The removal corrects the snapshot in place: the total falls by the size of the removed
        // entry, with no new scan started by the test. The recent row must then follow.
        const qint64 after = s.model()->snapshot()->total;
        QCOMPARE(after, before - backup.size);
        QTRY_COMPARE(s.view->recentRows().first()->figure(), formatBytes(after));
    }

    // A place the deletion guard protects is never offered for removal: a click selects nothing and says why.
    void protectedPlacesAreNotSelectable()
    {
        Screen s;
        s.tree.file(".ssh/id_ed25519", 4000);
        // Must come before the scan: with smart skip on, hidden folders are left out and there
        // would be no .ssh entry to click.
        s.model()->setSkipNoise(false);
        s.view->show();
        s.scan(s.tree.home());
        const DirNode ssh = s.node(".ssh");
        // Rows carry the entry's id as their object name, which finds the right one wherever its
        // size has placed it.
        spacemap::ItemRow* row = nullptr;
        for (spacemap::ItemRow* r : s.view->itemRows())
            if (r->objectName() == QString::fromStdString(ssh.id()))
                row = r;
        QVERIFY(row);
        QTest::mouseClick(row, Qt::LeftButton);
        QTRY_COMPARE(s.host.lastToast(), QString("「.ssh」是受保护的位置，不能移除"));
        QCOMPARE(s.model()->selectionCount(), 0);
        QVERIFY(!s.view->selectionDetail()->isVisible());
        // Neither is a loose file directly in the home folder; inside a visible folder an entry is selectable.
        s.view->selectNode(s.node("backup.tar.gz"));
        QTRY_COMPARE(s.host.lastToast(), QString("「backup.tar.gz」是受保护的位置，不能移除"));
        QCOMPARE(s.model()->selectionCount(), 0);
        s.model()->openFolder(s.node("Documents"));
        s.settle();
        s.view->selectNode(s.model()->nodes().first());
        QTRY_COMPARE(s.model()->selectionCount(), 1);
    }

    // The guard judges a click off the GUI thread (its first look outside home builds the package index): while
    // it holds its answer the window keeps turning and nothing is selected; a later click's answer wins.
    void selectionWaitsForTheGuardOffTheGuiThread()
    {
        Screen s;
        // held tells the test that the judge has been reached for Movies, and release lets it
        // answer. Other names are answered at once, so the test decides which answer comes last.
        QSemaphore held, release;
        s.judge = [&](const Path& p) {
            if (p.filename() == "Movies") {
                held.release();
                // The time limit keeps a failed test from blocking the worker for good.
                release.tryAcquire(1, 30000);
            }
            return true;
        };
        s.view->show();
        s.scan(s.tree.home());
        s.view->selectNode(s.node("Movies"));
        QVERIFY(held.tryAcquire(1, 20000));
        // The timer can only tick while the event loop runs. Three ticks with the answer still
        // held show that the GUI thread is not waiting for the guard.
        int ticks = 0;
        QTimer timer;
        timer.callOnTimeout([&] { ++ticks; });
        timer.start(1);
        QTRY_VERIFY(ticks >= 3);
        QCOMPARE(s.model()->selectionCount(), 0);
        // A later click without a modifier replaces the earlier wish. When Movies is allowed after
        // all, its late answer must be dropped, which leaves Pictures alone.
        s.view->selectNode(s.node("Pictures"));
        QTRY_COMPARE(s.model()->selectionCount(), 1);
        release.release();
        ioPool()->waitForDone(); // the held judgement has answered
        QCoreApplication::processEvents(); // and its answer has reached the model
        QCOMPARE(s.model()->selectedNodes().size(), 1);
        QCOMPARE(s.model()->selectedNodes().first().url.filename(), "Pictures");

        // A selection cleared while an answer is awaited stays cleared.
        s.model()->clearSelection();
        s.view->selectNode(s.node("Movies"));
        // The clearing has to fall between question and answer, so the test first makes sure that
        // the judge is already at work.
        QVERIFY(held.tryAcquire(1, 20000));
        s.model()->clearSelection();
        release.release();
        ioPool()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(s.model()->selectionCount(), 0);

        // Ctrl clicks add up, whichever answer comes first.
        s.mods = Qt::ControlModifier;
        s.view->selectNode(s.node("Movies"));
        QVERIFY(held.tryAcquire(1, 20000));
        s.view->selectNode(s.node("Pictures"));
        // Pictures is answered first although it was clicked second. The later answer for Movies
        // must add to it and not replace it, which brings the count to 2.
        QTRY_COMPARE(s.model()->selectionCount(), 1);
        release.release();
        QTRY_COMPARE(s.model()->selectionCount(), 2);
    }

    void exportCsv()
    {
        Screen s;
        s.view->show();
        s.scan(s.tree.home() / "Pictures");
        QString suggested;
        const QString target = QString::fromStdString(s.tree.path("out/Pictures.csv").native());
        s.tree.folder("out");
        // Takes the place of the save dialog. An empty optional means that the user dismissed it,
        // so a wrong title would end in no export and fail the checks below.
        s.view->setSaveChooser([&](QWidget*, const QString& title, const QString& name) -> std::optional<QString> {
            suggested = name;
            return title == "导出磁盘分析结果" ? std::optional<QString>(target) : std::nullopt;
        });
        s.view->exportButton()->click();
        QVERIFY(suggested.endsWith("/Pictures/Pictures.csv"));
        QCOMPARE(s.host.lastToast(), QString("已导出 2 项"));
        // A header and two rows, with no line break at the end, split into three parts; a trailing
        // one would make four.
        QCOMPARE(readText(Path(target.toStdString())).split('\n').size(), 3);

        // An unwritable place: the failure toast and no file at all.
        const QString bad = QString::fromStdString(s.tree.path("missing/dir/x.csv").native());
        s.view->setSaveChooser([&](QWidget*, const QString&, const QString&) { return std::optional<QString>(bad); });
        s.view->exportButton()->click();
        QVERIFY(s.host.lastToast().startsWith("导出失败："));
        QVERIFY(!QFile::exists(bad));
        // Dismissed: nothing.
        s.view->setSaveChooser([](QWidget*, const QString&, const QString&) { return std::optional<QString>(); });
        // Compares the number of toasts, because a repeated text would not show up in lastToast().
        const int before = int(s.host.toasts.size());
        s.view->exportButton()->click();
        QCOMPARE(s.host.toasts.size(), before);
    }

    void emptyState()
    {
        Screen s;
        s.tree.folder("Void");
        s.view->show();
        s.scan(s.tree.home() / "Void");
        QCOMPARE(s.view->area(), SpaceMapView::Area::empty);
        QCOMPARE(s.view->emptyHint()->titleLabel()->text(), QString("这个目录里没有可统计的内容"));
        // An empty folder is a finished result, so it can be scanned again and exported, and the
        // way back to the landing page stays open.
        QVERIFY(s.view->reanalyzeButton()->isVisible());
        QVERIFY(s.view->exportButton()->isVisible());
        s.view->backToLandingButton()->click();
        QCOMPARE(s.view->area(), SpaceMapView::Area::landing);
    }

    // A map kept across changes of entries, size and selection paints exactly what a new map paints: nothing
    // kept for a frame (layout, colours, elided labels, selection) outlives what it was made for.
    void keptMapPaintsLikeANewOne()
    {
        auto entries = [](int count, const char* stem) {
            QList<DirNode> nodes;
            // Sizes fall from 2,001,000 for the first entry to 2,000 for entry 1999, which gives
            // both tiles with labels and tiny ones. i % 7 goes through the seven categories in
            // turn.
            for (int i = 0; i < count; ++i)
                nodes.append(entry(Path(std::string("/m/") + stem + std::to_string(i) + "-a-rather-long-name.bin"),
                    2'000'000 / (i + 1) + 1000, SpaceCategory(i % 7)));
            return nodes;
        };
        auto frameOf = [](const TreemapView& map) {
            QImage image(map.size(), QImage::Format_ARGB32_Premultiplied);
            // A new QImage holds undefined pixels, and any that the map leaves unpainted would
            // make two equal frames differ.
            image.fill(Qt::white);
            // render() is not const in Qt, although the map is only read here.
            const_cast<TreemapView&>(map).render(&image);
            return image;
        };
        const QList<DirNode> first = entries(2000, "a"), second = entries(300, "b");
        struct Step {
            const QList<DirNode>* nodes;
            QSize size;
            std::unordered_set<std::string> selected;
        };
        const QList<Step> steps {
            { &first, { 900, 640 }, {} },
            { &first, { 900, 640 }, { first[0].id(), first[1900].id() } }, // a large and a tiny tile selected
            { &first, { 500, 420 }, { first[1900].id() } }, // smaller: labels elided again
            { &first, { 500, 420 }, {} },
            { &second, { 500, 420 }, { second[1].id() } },
            { &second, { 900, 640 }, { second[1].id() } },
        };
        TreemapView kept;
        for (int k = 0; k < steps.size(); ++k) {
            const Step& step = steps[k];
            // Entries are set only when the list changes, so in the other steps the map works with
            // whatever it has kept.
            if (kept.nodes().size() != step.nodes->size() || kept.nodes().first() != step.nodes->first())
                kept.setNodes(*step.nodes);
            kept.resize(step.size);
            kept.setSelection(step.selected);
            const QImage keptFrame = frameOf(kept);
            TreemapView fresh;
            // The new map gets its size before its entries, whereas the kept one is often resized
            // with the entries already in place. Either order must lead to the same frame.
            fresh.resize(step.size);
            fresh.setNodes(*step.nodes);
            fresh.setSelection(step.selected);
            QVERIFY2(keptFrame == frameOf(fresh), qPrintable(QString("step %1").arg(k)));
            // Checks the premise of the steps once: tile 0 is large enough for labels, and tile
            // 1900 is from 1 to under 8 wide.
            if (k == 0) // the selections below take a tile with labels and a plain tiny one
                QVERIFY(
                    kept.block(0).showSize() && kept.tileRect(1900).width() < 8 && kept.tileRect(1900).width() >= 1);
        }
        // The selection shows: selecting a tile changes the frame.
        const QImage plain = frameOf(kept);
        // Without this check, a map that ignored the selection altogether would pass the
        // comparison above.
        kept.setSelection({ second[200].id() });
        QVERIFY(frameOf(kept) != plain);
    }

    void frameOfTenThousandEntries()
    {
        QList<DirNode> nodes;
        // Sizes run from 1,000,000 down to 1,000,000 - 9999 * 50 = 500,050, so they stay positive
        // and no entry is dropped for having no size. Each of the 10000 must get its rectangle.
        for (int i = 0; i < 10000; ++i)
            nodes.append(entry(Path("/big/f" + std::to_string(i)), 1'000'000 - i * 50, SpaceCategory(i % 7)));
        TreemapView map;
        map.resize(900, 640);
        map.setNodes(nodes);
        QImage image(map.size(), QImage::Format_ARGB32_Premultiplied);
        map.render(&image);
        QCOMPARE(map.rects().size(), 10000);
        image.save(artifactsDir() + "/spacemap_treemap_10000.png");
    }
};

// Classes with Q_OBJECT that are defined in a .cpp need the generated .moc file included after
// them; here that goes for Gate as well as for the test class.
QV_TEST_MAIN_WIDGETS(TestSpaceMapView)
#include "test_space_map_view.moc"
