/*
 * Exercises the check-up screen end to end over fake services: tile widths and texts, animation,
 * the scan stages, stopping, confirming and cleaning. Each screen test builds a Screen, whose
 * constructor wires a model to coroutines that return canned data and then shows the view. A test
 * sets the fixture's fields before starting a scan or clean, because the fakes read them when
 * their stage runs. The fakes go through stage(), which can stop the scan or park it on a gate so
 * that a state in between can be checked. Scans, cleans and animations advance in the event loop,
 * so their outcomes are mostly awaited with the QTRY macros, while plain QCOMPARE states what must
 * hold at once.
 */
#include "privacy/PrivacyFixture.h"

#include "carescan/CareScanModel.h"
#include "carescan/ui/BentoResultTile.h"
#include "carescan/ui/CareScanView.h"
#include "carescan/ui/ScanningTile.h"
#include "carescan/ui/WaitingTile.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "core/SafeScanCache.h"
#include "core/TrashService.h"
#include "kit/ActionOrb.h"
#include "kit/ButtonStyles.h"
#include "kit/ConfirmRequest.h"
#include "kit/Fonts.h"
#include "kit/Motion.h"
#include "platform/DefaultsStore.h"
#include "support/FakeScreenHost.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QtTest>

using namespace qv;
using namespace qv::test;

namespace {

constexpr qint64 MB = 1024 * 1024;

// The check-up over fake stages: `holdIn` holds a stage until its gate opens, `stopIn` stops during one.
struct Screen {
    // Declaration order matters here: prefs is built from store and history from a path in tree,
    // so both sources have to come first.
    TestTree tree;
    platform::DefaultsStore store { QStringLiteral("com.quillotaver.test") };
    Preferences prefs { store };
    HistoryStore history { tree.path("history.json") };
    SafeScanCache cache;
    FakeScreenHost host;
    Gate gate;
    // Holds one of the names passed to stage(): junk, privacy, large, duplicates or clean. stopIn
    // takes the same names; a name that matches no stage leaves the run undisturbed.
    QString holdIn;
    QString stopIn;
    QList<ScanEntry> junk;
    QList<LargeFile> large;
    // Decides whether the fake clean reports its entries as moved to the trash. When false, the
    // report has freed bytes but an empty trashMap and no trashedBytes.
    bool trashed = true;
    CareScanView* view = nullptr;

    Screen()
    {
        // The default data is one 40 MB junk entry and one 300 MB large file, and the sizes in the
        // expected messages follow from it. Neither file is created on disk; the fakes pass on
        // just the path and the size.
        junk = { ScanEntry { tree.path(".cache/a"), 40 * MB, std::nullopt, false } };
        LargeFile f;
        f.url = tree.path("movie.mkv");
        f.size = 300 * MB;
        large = { f };
        CareScanModel::Services s;
        // A single default rule is enough, as the fake scanRules ignores the rules it is given and
        // answers from junk.
        s.rules = [] { return QList<ScanRule> { ScanRule {} }; };
        s.cache = &cache;
        s.history = &history;
        // These lambdas are coroutines, and a resumed body reads `this` out of its closure. The
        // services must therefore outlive a suspended stage.
        s.scanRules = [this](QList<ScanRule>, ScanTokenPtr,
                          std::function<void(const ScanEngine::Progress&)>) -> QCoro::Task<QList<RuleResult>> {
            // The data is read after the stage has passed, so a stop requested inside stage()
            // still lets this fake return its full result. What becomes of that result is the
            // model's decision.
            co_await stage("junk");
            RuleResult r;
            r.entries = junk;
            for (const ScanEntry& e : junk)
                r.totalSize += e.size;
            co_return QList<RuleResult> { r };
        };
        s.scanPrivacy = [this](ScanTokenPtr) -> QCoro::Task<PrivacyScanResult> {
            co_await stage("privacy");
            co_return PrivacyScanResult {};
        };
        s.scanLarge = [this](ScanTokenPtr, CareScanModel::FractionScan p) -> QCoro::Task<QList<LargeFile>> {
            // Reports half progress before the stage can be held or stopped, so the callback has
            // run once by the time a test sees the gate reached.
            p(0.5);
            co_await stage("large");
            co_return large;
        };
        s.scanDuplicates = [this](ScanTokenPtr, CareScanModel::FractionScan) -> QCoro::Task<QList<DuplicateGroup>> {
            co_await stage("duplicates");
            co_return QList<DuplicateGroup> {};
        };
        s.clean = [this](QList<ScanEntry> entries) -> QCoro::Task<CleanReport> {
            co_await stage("clean");
            CleanReport report;
            for (const ScanEntry& e : entries) {
                report.removed << e.url;
                report.freed += e.size;
                if (trashed) {
                    const Path copy = tree.path("trashcopy") / e.url.filename();
                    std::filesystem::create_directories(copy.parent_path());
                    FakeProc::write(copy, "x");
                    report.trashMap.insert(e.url, copy);
                    report.trashedBytes += e.size;
                }
            }
            co_return report;
        };
        // Comes last because the view takes host and prefs, and the model's services reach into
        // the other members. The fixed size below keeps the grid width, and with it the tile
        // widths, the same from test to test.
        view = new CareScanView(host, new CareScanModel(std::move(s)), prefs);
        view->resize(980, 760);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
    }
    // The view goes first, while the host, preferences, cache and gate it works with are still
    // alive; members are destroyed only after this body.
    ~Screen() { delete view; }

    QCoro::Task<> stage(const char* name)
    {
        // The stop is requested from inside the running stage, which is how a test hits one exact
        // stage without depending on timing.
        if (stopIn == QLatin1String(name))
            view->model()->stop();
        if (holdIn == QLatin1String(name)) {
            // Counted before the wait begins, and with no return to the event loop in between. A
            // test that sees the count rise can open the gate knowing the stage is already
            // listening for the signal.
            ++gate.calls;
            co_await qCoro(&gate, &Gate::opened);
        }
    }

    void save(const char* name)
    {
        // Gives layout, painting and short animations time to run before the grab.
        QTest::qWait(50);
        QCoreApplication::processEvents();
        view->grab().save(artifactsDir() + QLatin1Char('/') + QLatin1String(name));
    }
    // A press once the orb takes clicks again after its last change.
    void pressOrb()
    {
        QVERIFY(view->orb());
        QTRY_VERIFY(view->orbArmed());
        view->orb()->click();
    }
    // Gives null when the slot holds another kind of tile, so tests use it both to reach a tile
    // and to check which kind the slot shows.
    template <class T> T* tileAs(int slot) const { return qobject_cast<T*>(view->tile(slot)); }
};

} // namespace

class TestCareScanView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kit::installFonts(); }
    void rowWidths_data();
    void rowWidths();
    void springEndsOnTarget();
    void tileTexts();
    void changedFiguresAnimate();
    void introThenScanningGrid();
    void stopInLargeStageShowsResults();
    void resultTileCaptions();
    void confirmAndCleanToDone();
    void cleanWithoutConfirmationOrTrash();
    void orbWhileCleaning();
    void lateClickOnStopOpensNothing();
};

// The five widths are a row of three and a row of two. At 900 the first row shares 900 - 28 = 872,
// or 290.67 each, and the second shares 900 - 14 = 886. A focus shifts shares inside its own row:
// junk widens slot 0 at the cost of slots 1 and 2, while duplicates changes just the second row.
void TestCareScanView::rowWidths_data()
{
    QTest::addColumn<qreal>("width");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QList<qreal>>("expected");
    QTest::newRow("900, none") << 900.0 << QString() << QList<qreal> { 290.67, 290.67, 290.67, 508.98, 377.02 };
    QTest::newRow("900, junk") << 900.0 << "junk" << QList<qreal> { 401.12, 235.44, 235.44, 508.98, 377.02 };
    QTest::newRow("900, duplicates") << 900.0 << "duplicates"
                                     << QList<qreal> { 290.67, 290.67, 290.67, 513.88, 372.12 };
    // At 20 the first row has nothing left after its 28 of gaps and clamps to 0, while the second
    // still shares 20 - 14 = 6 as 3.45 and 2.55. At 10 both rows clamp to 0, so no width turns
    // negative even with a focus.
    QTest::newRow("below 28") << 20.0 << QString() << QList<qreal> { 0, 0, 0, 3.45, 2.55 };
    QTest::newRow("below 28, focused") << 10.0 << "privacy" << QList<qreal> { 0, 0, 0, 0, 0 };
}

void TestCareScanView::rowWidths()
{
    QFETCH(qreal, width);
    QFETCH(QString, focus);
    QFETCH(QList<qreal>, expected);
    const QList<qreal> got
        = CareScanView::slotWidths(width, focus.isEmpty() ? std::nullopt : std::optional<QString>(focus));
    // The sizes are compared first because the loop indexes expected by the positions in got. The
    // tolerance of 0.01 covers expected values written to two decimals.
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i)
        QVERIFY2(std::abs(got[i] - expected[i]) < 0.01, qPrintable(QString::number(got[i])));
}

// The curve starts at exactly 0, is past halfway by 0.2 and lies within a thousandth of its target
// by 0.9.
void TestCareScanView::springEndsOnTarget()
{
    QCOMPARE(CareScanView::spring(0), 0.0);
    QVERIFY(CareScanView::spring(0.2) > 0.5);
    QVERIFY(std::abs(CareScanView::spring(0.9) - 1) < 1e-3);
}

void TestCareScanView::tileTexts()
{
    const TileSpec& spec = CareScanView::tileSpecs()[0];
    // Percentages are cut, not rounded: 0.456 gives 45, not 46. Values outside 0 to 1 are clamped,
    // and NaN counts as 0.
    QCOMPARE(ScanningTile::percentText(0.456), QString("45% · 正在深度检查，可随时停止"));
    QCOMPARE(ScanningTile::percentText(1.3), QString("100% · 正在深度检查，可随时停止"));
    QCOMPARE(ScanningTile::percentText(-0.2), QString("0% · 正在深度检查，可随时停止"));
    QCOMPARE(ScanningTile::percentText(std::nan("")), QString("0% · 正在深度检查，可随时停止"));
    // The fill keeps its fraction, 190 * 0.456 = 86.64, but stays between 4 and the full width, so
    // an empty or NaN progress still shows a sliver of 4.
    QCOMPARE(ScanningTile::fillWidth(0.456, 190), 190 * 0.456);
    QCOMPARE(ScanningTile::fillWidth(1.3, 190), 190.0);
    QCOMPARE(ScanningTile::fillWidth(-0.2, 190), 4.0);
    QCOMPARE(ScanningTile::fillWidth(std::nan(""), 190), 4.0);
    // An explicit text takes the place of the check mark even on a finished tile; without one, the
    // finished flag decides between the mark and the waiting text.
    WaitingTile doneText(spec, true, QString("未扫描"));
    QCOMPARE(doneText.statusText(), QString("未扫描"));
    QVERIFY(!doneText.showsMark());
    QCOMPARE(doneText.accessibleName(), QString("系统垃圾，未扫描"));
    WaitingTile waiting(spec, false, std::nullopt);
    QCOMPARE(waiting.statusText(), QString("等待中…"));
    QCOMPARE(waiting.accessibleName(), QString("系统垃圾，等待中"));
    WaitingTile checked(spec, true, std::nullopt);
    QVERIFY(checked.showsMark());
    QCOMPARE(checked.accessibleName(), QString("系统垃圾，已检查"));
    BentoResultTile result(spec, { "1 MB", "可清理", std::nullopt, false, false, "查看" }, {}, {});
    QCOMPARE(result.accessibleName(), QString("系统垃圾，1 MB，可清理"));
    QVERIFY(result.toggleRect().isEmpty());
    // Hover eases in and out.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // Sent straight to the tile, so the test does not depend on where the real pointer is.
    // isHovering() flips at once, while hoverAmount() eases towards 1 or 0.
    QCoreApplication::sendEvent(&result, &enter);
    QVERIFY(result.isHovering());
    QTRY_COMPARE(result.hoverAmount(), 1.0);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&result, &leave);
    QVERIFY(!result.isHovering());
    QTRY_COMPARE(result.hoverAmount(), 0.0);
}

void TestCareScanView::changedFiguresAnimate()
{
    const TileSpec& spec = CareScanView::tileSpecs()[0];
    // Passes the size both as text and as a raw number. The raw number is what gives the tile
    // figures to count through; the content without it further down swaps its text instead.
    const auto content = [](qint64 bytes) {
        return BentoResultTile::Content { formatBytes(bytes), "可清理", std::nullopt, true, true, "查看", bytes };
    };
    BentoResultTile tile(spec, content(10 * MB), {}, {});
    // A byte figure counts through the figures between the old and the new one.
    tile.setContent(content(900 * MB), {}, {});
    // The content and the accessible name carry the new figure immediately; only shownValue() lags
    // behind while the count runs.
    QCOMPARE(tile.content().value, formatBytes(900 * MB));
    QCOMPARE(tile.accessibleName(), QString("系统垃圾，%1，可清理").arg(formatBytes(900 * MB)));
    QTRY_VERIFY(tile.shownValue() != formatBytes(10 * MB) && tile.shownValue() != formatBytes(900 * MB));
    QTRY_COMPARE(tile.shownValue(), formatBytes(900 * MB));
    // A word in place of a count is swapped, and lands on the new word.
    tile.setContent({ "0 字节", "非常干净", true, false, false, "查看", std::nullopt }, {}, {});
    QTRY_COMPARE(tile.shownValue(), QString("0 字节"));

    ScanningTile scanning(spec, 0, "正在扫描系统垃圾…");
    QCOMPARE(scanning.shownFill(), 4.0);
    scanning.setState(0.5, "正在扫描系统垃圾…");
    // Still 4 right after setState(), as the animation needs the event loop to move. It then
    // passes through the values between and ends on 0.5 * 190 = 95.
    QCOMPARE(scanning.shownFill(), 4.0);
    QTRY_VERIFY(scanning.shownFill() > 4 && scanning.shownFill() < 95);
    QTRY_COMPARE(scanning.shownFill(), 95.0);

    // Reduced motion: both at once.
    kit::setReduceMotionOverride(true);
    tile.setContent(content(5 * MB), {}, {});
    QCOMPARE(tile.shownValue(), formatBytes(5 * MB));
    scanning.setState(1.0, "正在扫描系统垃圾…");
    QCOMPARE(scanning.shownFill(), 190.0);
    // Hands the choice back to the default, so that the tests that follow animate again.
    kit::setReduceMotionOverride(std::nullopt);
}

void TestCareScanView::introThenScanningGrid()
{
    Screen s;
    QVERIFY(s.view->showsIntro());
    QVERIFY(!s.view->holdsUserState()); // the window may release the intro while another module shows
    QVERIFY(s.view->intro()->isVisible());
    QCOMPARE(s.view->orb()->text(), QString("扫描"));
    s.save("carescan-intro.png");

    // Set before the press, so the scan parks in its second stage: junk is already checked,
    // privacy is running, and large and duplicates still wait. Slot 4, the disk tile, shows a
    // result throughout because no scan stage feeds it.
    s.holdIn = "privacy";
    s.pressOrb();
    QTRY_COMPARE(s.gate.calls, 1);
    QVERIFY(s.view->holdsUserState()); // a running scan is kept
    QVERIFY(!s.view->intro()->isVisible());
    QCOMPARE(s.view->orb()->text(), QString("停止"));
    QVERIFY(s.view->orb()->isBusy());
    QVERIFY(!s.view->restartButton()->isVisible());
    QCOMPARE(s.view->focusedTileID(), QString("privacy"));
    QVERIFY(s.tileAs<WaitingTile>(0) && s.tileAs<WaitingTile>(0)->showsMark());
    QVERIFY(s.tileAs<ScanningTile>(1));
    QVERIFY(s.tileAs<WaitingTile>(2) && !s.tileAs<WaitingTile>(2)->showsMark());
    QVERIFY(s.tileAs<WaitingTile>(3) && !s.tileAs<WaitingTile>(3)->showsMark());
    QVERIFY(s.tileAs<BentoResultTile>(4));
    // The focused tile settles exactly on its share.
    const QList<qreal> target = CareScanView::slotWidths(s.view->grid()->width(), QString("privacy"));
    QTRY_COMPARE(s.view->shownWidths(), target);
    // Widgets have whole-pixel widths while the shares are fractional, hence the allowance of one
    // pixel.
    QVERIFY(std::abs(s.view->tile(1)->width() - target[1]) <= 1);
    s.save("carescan-privacy-stage.png");
    s.gate.open();
    // Lets the scan run to its end before the Screen is destroyed, so no stage is left waiting on
    // the gate.
    QTRY_VERIFY(!s.view->model()->scanning());
}

void TestCareScanView::stopInLargeStageShowsResults()
{
    Screen s;
    // The stage that is stopped still delivers its file, so slot 2 shows a result, while the
    // duplicates stage after it never runs and reads as not scanned.
    s.stopIn = "large";
    s.view->startScan();
    QTRY_VERIFY(s.view->model()->hasScanned());
    QVERIFY(s.view->holdsUserState()); // and so are its results
    QVERIFY(s.tileAs<BentoResultTile>(0));
    QVERIFY(s.tileAs<BentoResultTile>(1));
    BentoResultTile* large = s.tileAs<BentoResultTile>(2);
    QVERIFY(large);
    QCOMPARE(large->content().caption, QString("需要你确认"));
    QVERIFY(!large->content().selectable);
    QVERIFY(s.tileAs<WaitingTile>(3));
    QCOMPARE(s.tileAs<WaitingTile>(3)->statusText(), QString("未扫描"));
    QVERIFY(s.view->restartButton()->isVisible());
    QCOMPARE(s.view->orb()->text(), QString("清理"));
    QTRY_COMPARE(s.view->shownWidths(), CareScanView::slotWidths(s.view->grid()->width(), std::nullopt));
    s.save("carescan-stopped.png");

    // Deselecting the only selectable tile offers a rescan instead; the tile is updated in place.
    BentoResultTile* junk = s.tileAs<BentoResultTile>(0);
    QVERIFY(junk->content().selected);
    s.view->toggleItem(*s.view->model()->item("junk"));
    // The same pointer proves that toggling updates the existing tile, which is also why junk can
    // still be read on the next line.
    QCOMPARE(s.tileAs<BentoResultTile>(0), junk);
    QVERIFY(!junk->content().selected);
    QCOMPARE(s.view->orb()->text(), QString("重扫"));
    // With nothing selected, a request to clean must not raise a confirmation.
    s.view->requestClean();
    QVERIFY(!s.view->pendingConfirm()->pending());
    // Restart returns to the introduction.
    s.view->restart();
    QVERIFY(s.view->showsIntro());
    QVERIFY(!s.view->holdsUserState());
    QCOMPARE(s.view->orb()->text(), QString("扫描"));
}

void TestCareScanView::resultTileCaptions()
{
    Screen s;
    s.junk.clear();
    s.large.clear();
    // A disk of size zero must read as 0% used instead of dividing by zero.
    s.host.setDisk(DiskInfo { 0, 0 });
    s.view->startScan();
    QTRY_VERIFY(s.view->model()->hasScanned());
    QCOMPARE(s.tileAs<BentoResultTile>(0)->content().value, QString("0 字节"));
    QCOMPARE(s.tileAs<BentoResultTile>(0)->content().caption, QString("非常干净"));
    QCOMPARE(s.tileAs<BentoResultTile>(0)->content().completed, true);
    QCOMPARE(s.tileAs<BentoResultTile>(2)->content().value, QString("—"));
    QCOMPARE(s.tileAs<BentoResultTile>(2)->content().caption, QString("无需处理"));
    QCOMPARE(s.tileAs<BentoResultTile>(4)->content().caption, QString("可用 · 已用 0%"));
    QCOMPARE(s.view->orb()->text(), QString("重扫"));
    // The share is used / (used + available): 544 / (544 + 456) gives 54%. In the next case 144 /
    // (144 + 456) gives 24%, leaving out the 400 that belong to neither. The caption follows
    // setDisk() without a new scan.
    s.host.setDisk(DiskInfo { 1000, 456, 544 });
    QCOMPARE(s.tileAs<BentoResultTile>(4)->content().caption, QString("可用 · 已用 54%"));
    s.host.setDisk(DiskInfo { 1000, 456, 144 }); // 400 kept for the administrator
    QCOMPARE(s.tileAs<BentoResultTile>(4)->content().caption, QString("可用 · 已用 24%"));
    QCOMPARE(s.tileAs<BentoResultTile>(4)->content().openTitle, QString("分析"));
}

void TestCareScanView::confirmAndCleanToDone()
{
    Screen s;
    s.prefs.setConfirmBeforeClean(true);
    // An entry already in the trash cannot be moved there again, so the message must count it
    // apart as a permanent deletion. Together with the default entry this makes 2 items and 40 +
    // 10 = 50 MB.
    s.junk << ScanEntry { TrashService::folder() / "old.iso", 10 * MB, std::nullopt, false };
    s.view->startScan();
    QTRY_VERIFY(s.view->model()->hasScanned());
    s.pressOrb();
    QVERIFY(s.view->pendingConfirm()->pending());
    const QString message = s.view->pendingConfirm()->pending()->message;
    QCOMPARE(message,
        QString("将清理 2 项，约 %1：系统垃圾 2 项。\n其中 1 项是废纸篓中的内容，会被永久删除，无法恢复。\n"
                "其余 1 项移到废纸篓，可以放回。")
            .arg(formatBytes(50 * MB)));
    QCOMPARE(s.view->pendingConfirm()->pending()->title, QString("确认清理选中的项目？"));
    // The spy has to exist before the confirmation, or it could miss the signal.
    QSignalSpy finished(s.view, &CareScanView::cleanFinished);
    s.view->pendingConfirm()->alert()->confirm();
    QTRY_COMPARE(finished.size(), 1);
    // The fake clean reports both entries as trashed, so the toast names the full 50 MB and offers
    // to empty the trash.
    QCOMPARE(s.host.lastToast(), QString("已移到废纸篓 %1，清空后释放").arg(formatBytes(50 * MB)));
    QVERIFY(s.host.toasts.last().second.kind == ToastAction::Kind::emptyTrash);
    QCOMPARE(s.host.diskRefreshes, 1);
    QVERIFY(!s.view->orb());
    QVERIFY(s.view->banner()->isVisible());
    QCOMPARE(
        s.view->bannerDetail()->text(), QString("清理 2 项，已移到废纸篓 %1，清空后释放").arg(formatBytes(50 * MB)));
    QVERIFY(s.view->historyButton()->isVisible());
    BentoResultTile* junk = s.tileAs<BentoResultTile>(0);
    QCOMPARE(junk->content().caption, QString("已清理"));
    QCOMPARE(junk->content().value, formatBytes(50 * MB));
    QCOMPARE(s.view->shownWidths(), CareScanView::slotWidths(s.view->grid()->width(), std::nullopt));
    // QRect::right() is the last pixel inside the rectangle, so 1 is added to get the edge that
    // should meet the grid's width.
    QVERIFY(std::abs(s.view->tile(4)->geometry().right() + 1 - s.view->grid()->width()) <= 1);
    s.save("carescan-done.png");
    s.view->historyButton()->click();
    QCOMPARE(s.host.selectedModules, QStringList({ "activity" }));
    s.view->restartButton()->click();
    QVERIFY(s.view->showsIntro());
}

void TestCareScanView::cleanWithoutConfirmationOrTrash()
{
    Screen s;
    s.prefs.setConfirmBeforeClean(false);
    s.trashed = false;
    s.view->startScan();
    QTRY_VERIFY(s.view->model()->hasScanned());
    // The message can be built without asking for confirmation. With no entry in the trash it ends
    // after the first sentence, without the lines on permanent deletion.
    QCOMPARE(s.view->confirmationMessage(), QString("将清理 1 项，约 %1：系统垃圾 1 项。").arg(formatBytes(40 * MB)));
    QSignalSpy finished(s.view, &CareScanView::cleanFinished);
    s.pressOrb();
    QVERIFY(!s.view->pendingConfirm()->pending());
    QTRY_COMPARE(finished.size(), 1);
    // Nothing went to the trash, so the toast offers no action to empty it.
    QVERIFY(s.host.toasts.last().second.kind == ToastAction::Kind::none);
}

void TestCareScanView::orbWhileCleaning()
{
    Screen s;
    s.prefs.setConfirmBeforeClean(false);
    s.holdIn = "clean";
    s.view->startScan();
    QTRY_VERIFY(s.view->model()->hasScanned());
    s.pressOrb();
    QTRY_COMPARE(s.gate.calls, 1);
    QVERIFY(s.view->isCleaning());
    QCOMPARE(s.view->orbState(), (CareScanView::Orb { "清理中", true, false }));
    QCOMPARE(s.view->orb()->text(), QString("清理中"));
    // A second press while the clean runs starts nothing.
    s.view->requestClean();
    // Called directly as well, past the confirmation step, to show that performClean() itself
    // refuses to start twice. A second clean would enter stage() and raise gate.calls to 2.
    s.view->performClean();
    QCOMPARE(s.gate.calls, 1);
    QSignalSpy finished(s.view, &CareScanView::cleanFinished);
    s.gate.open();
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(!s.view->isCleaning());
    QVERIFY(!s.view->orb());
}

// The orb turns from "停止" into "清理" under the pointer as the scan ends: a click that comes right then is the
// user's late "停止" and opens nothing; once the orb has settled, a click asks to clean, with what goes named.
void TestCareScanView::lateClickOnStopOpensNothing()
{
    Screen s;
    s.prefs.setConfirmBeforeClean(true);
    // Duplicates is the last stage, so opening its gate ends the scan and changes the orb's text.
    // The clicks here are made directly, since pressOrb() would wait until the orb is armed and
    // miss the moment under test.
    s.holdIn = "duplicates";
    s.view->startScan();
    QTRY_COMPARE(s.gate.calls, 1);
    QCOMPARE(s.view->orb()->text(), QString("停止"));
    s.gate.open();
    QTRY_VERIFY(s.view->model()->hasScanned());
    QCOMPARE(s.view->orb()->text(), QString("清理"));
    QVERIFY(!s.view->orbArmed());
    s.view->orb()->click();
    QVERIFY(!s.view->pendingConfirm()->pending());
    QVERIFY(!s.view->isCleaning());

    QTRY_VERIFY(s.view->orbArmed());
    s.view->orb()->click();
    QVERIFY(s.view->pendingConfirm()->pending());
    QCOMPARE(s.view->pendingConfirm()->pending()->message,
        QString("将清理 1 项，约 %1：系统垃圾 1 项。").arg(formatBytes(40 * MB)));
    s.view->pendingConfirm()->alert()->reject();
    QVERIFY(!s.view->isCleaning());
}

// The moc output is included below because the Q_OBJECT class is defined in this .cpp; Qt Test
// finds the private slots through the meta-object it supplies.
QV_TEST_MAIN_WIDGETS(TestCareScanView)
#include "test_carescan_view.moc"
