/*
 * Checks the dashboard screen in two ways: its static helpers are called directly with edge
 * values, and whole views are built over a fake host, a temporary history store and an estimate
 * that waits at a gate. Tests push disk, Trash and update figures through the host, or records
 * through the store, and read back the widgets' texts and visibility. Clicks are checked by what
 * the host recorded. The view refers to the host, the store and the estimate's cache, so these are
 * declared before it and outlive it. Opening the gate takes effect when the event loop next wakes
 * the waiting run, hence the polling checks after it.
 */
#include "ActivityFixtures.h"
#include "cleanup/ui/DashboardView.h"
#include "core/Format.h"
#include "kit/BentoFeatureTile.h"
#include "kit/ButtonStyles.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/ScanButton.h"
#include "kit/ThemedLabel.h"
#include "support/FakeScreenHost.h"
#include "support/TestMain.h"

#include <QApplication>

#include <qcoro/qcorotimer.h>

#include <memory>

using namespace qv;
using namespace qv::test;
using Kind = ActivityRecord::Kind;

namespace {

// The id is fixed because the view's figures depend on the total alone.
RuleResult result(qint64 total)
{
    RuleResult r;
    r.rule.id = "fixture";
    r.totalSize = total;
    return r;
}

// Shared by the test and each run of an estimate. It can be closed again after a run, so that the
// next one waits in turn.
struct Gate {
    bool open = false;
    int calls = 0; // engine runs started
};

// Takes no token, so stopping the model does not end a run: the gate must be opened before
// scanning can finish. With the gate already open it returns without suspending. The pointer is
// held by value to keep the gate alive during the waits.
QCoro::Task<QList<RuleResult>> cannedScan(std::shared_ptr<Gate> gate, qint64 total)
{
    while (!gate->open)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    co_return QList<RuleResult> { result(total) };
}

// An estimate that answers `total` once the gate opens, over a private cache.
struct Estimate {
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    // The model gets a plain pointer to this, so an Estimate must outlive the view built on it.
    // Clearing it forces the next estimate to go to the engine.
    SafeScanCache cache;
    DashboardModel::Services services(qint64 total)
    {
        DashboardModel::Services s;
        // No rules are needed: an empty list still starts the engine, and the canned total does
        // not depend on it.
        s.rules = [] { return QList<ScanRule> {}; };
        std::shared_ptr<Gate> g = gate;
        s.scan = [g, total](QList<ScanRule>, ScanTokenPtr, std::function<void(const ScanEngine::Progress&)>) {
            // Counted before the coroutine starts, so a test can tell in the same call whether the
            // engine was set going.
            ++g->calls;
            return cannedScan(g, total);
        };
        s.cache = &cache;
        return s;
    }
};

// Calls back on every paint of a widget inside `screen`; a swallowing watch installed after the screen's own
// watch keeps every paint from the screen, as for a window that is never exposed.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* screen, std::function<void()> onPaint, bool swallow = false)
        : m_screen(screen)
        , m_onPaint(std::move(onPaint))
        , m_swallow(swallow)
    {
        // Installed on the application, the filter sees events for every widget before delivery.
        // Qt asks the most recently installed filter first, so the place where a watch is created
        // decides whether it comes ahead of the screen's own.
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // The type is checked before the cast, which would be invalid for other objects.
        // isAncestorOf is false for the widget itself, so the screen is compared separately.
        if (e->type() != QEvent::Paint || !o->isWidgetType()
            || (o != m_screen && !m_screen->isAncestorOf(static_cast<QWidget*>(o))))
            return false;
        m_onPaint();
        // True ends delivery: neither the filters installed earlier nor the widget itself get the
        // paint. The callback has run by then, so swallowed paints are still noted.
        return m_swallow;
    }

private:
    // Not owned, and read on each paint event, so the watch has to be destroyed before the screen.
    QWidget* m_screen;
    std::function<void()> m_onPaint;
    bool m_swallow;
};

// The tile's accessible name carries both texts in one string, so callers look for a part of it
// and do not compare the whole.
QString tileValueAndCaption(const BentoFeatureTile* tile)
{
    return tile->accessibleName();
}

} // namespace

class TestDashboardView : public QObject {
    Q_OBJECT
private slots:
    // Runs once, ahead of the tests, so the fonts are in place before a view is laid out.
    void initTestCase() { kit::installFonts(); }

    // Takes both ends of each span: morning is 5 to 11, afternoon 12 to 17, and evening runs from
    // 18 over midnight to 4.
    void greetingHours_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<QString>("text");
        for (auto [h, t] : QList<std::pair<int, QString>> { { 5, "早上好" }, { 11, "早上好" }, { 12, "下午好" },
                 { 17, "下午好" }, { 18, "晚上好" }, { 23, "晚上好" }, { 0, "晚上好" }, { 4, "晚上好" } })
            QTest::addRow("%d", h) << h << t;
    }
    void greetingHours()
    {
        QFETCH(int, hour);
        QFETCH(QString, text);
        QCOMPARE(DashboardView::greeting(hour), text);
    }

    // The first condition that holds wins, in the order scanning, disk over 85% used, junk,
    // updates, healthy. The disk is 1000 GB in size, so used gigabytes divided by ten is the
    // percentage.
    void healthBannerOrder_data()
    {
        QTest::addColumn<bool>("scanning");
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("junk");
        QTest::addColumn<int>("updates");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        const qint64 GB = 1000'000'000;
        QTest::newRow("scanning beats full disk") << true << 900 * GB << qint64(0) << 0 << 1 << "正在体检…"
                                                  << "正在扫描安全规则，稍后给出健康建议";
        // Junk and updates are both present as well, so this row shows that the full disk comes
        // before either.
        QTest::newRow("86% used") << false << 860 * GB << qint64(5) << 3 << 2 << "磁盘空间紧张"
                                  << "已用 86%，建议清理大文件与系统垃圾";
        // 859.9 of 1000 is 0.8599, which is over the limit of 0.85, yet the text cuts it to 85 and
        // does not round up to 86.
        QTest::newRow("85.9% truncates") << false << 859 * GB + 900'000'000 << qint64(0) << 0 << 2 << "磁盘空间紧张"
                                         << "已用 85%，建议清理大文件与系统垃圾";
        // The limit itself does not count as full: at exactly 0.85 the choice passes on to the
        // junk message.
        QTest::newRow("exactly 85% is junk") << false << 850 * GB << qint64(2'000'000) << 0 << 3 << "发现可清理的垃圾"
                                             << "约 2 MB 可安全清理，可前往系统垃圾或智能扫描处理";
        QTest::newRow("updates") << false << 100 * GB << qint64(0) << 3 << 4 << "发现 3 个应用可更新"
                                 << "可前往「应用更新」查看新版本与更新说明";
        QTest::newRow("healthy") << false << 100 * GB << qint64(0) << 0 << 5 << "Mac 状态良好"
                                 << "磁盘空间充足，暂未发现安全垃圾";
    }
    void healthBannerOrder()
    {
        QFETCH(bool, scanning);
        QFETCH(qint64, used);
        QFETCH(qint64, junk);
        QFETCH(int, updates);
        QFETCH(int, number);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        // The order is size, available, used. For 860 GB used this gives 1000, 140 and 860, so
        // used plus available makes up the whole disk.
        const DashboardView::Disk disk { 1000'000'000'000, 1000'000'000'000 - used, used };
        const DashboardView::HealthMessage m
            = DashboardView::healthMessage(scanning, std::nullopt, disk, junk, updates);
        QCOMPARE(m.number, number);
        QCOMPARE(m.title, localized(title)); // as written, then the host's platform words
        QCOMPARE(m.detail, detail);
    }

    // A known progress replaces the general scanning text with the rule's name and its place, 2 of
    // 7. A disk with no figures yet must give 0 and not divide zero by zero, and nothing used
    // gives 0 even when the available space exceeds the size.
    void healthBannerProgressAndDiskEdges()
    {
        const ScanEngine::Progress progress { 2, 7, "缓存" };
        QCOMPARE(DashboardView::healthMessage(true, progress, {}, 0, 0).detail, QStringLiteral("正在扫描 缓存（2/7）"));
        QCOMPARE(DashboardView::usedFraction({ 0, 0 }), 0.0);
        QCOMPARE(DashboardView::usedFraction({ 100, 200, 0 }), 0.0);
    }

    // The gaps come off first and the rest is shared by weight. For 800 wide with one gap of 14,
    // 786 / 2.55 is 308.24 for weight 1 and 477.76 for weight 1.55. Three equal tiles share 800 -
    // 28 = 772, or 257.33 each.
    void tileWidths()
    {
        const QList<qreal> first = DashboardView::tileWidths(800, 14, { 1.55, 1 });
        QCOMPARE(first.size(), 2);
        QVERIFY(qAbs(first[0] - 477.76) < 0.01);
        QVERIFY(qAbs(first[1] - 308.24) < 0.01);
        for (qreal w : DashboardView::tileWidths(800, 14, { 1, 1, 1 }))
            QVERIFY(qAbs(w - 257.33) < 0.01);
        QVERIFY(DashboardView::tileWidths(800, 14, {}).isEmpty());
        // Two gaps need 28 of the 10 available, and the negative rest becomes zero widths.
        QCOMPARE(DashboardView::tileWidths(10, 14, { 1, 1, 1 }), QList<qreal>({ 0, 0, 0 }));
        // It is the sum of the weights that is raised to 1: 0.25 + 0.25 is only 0.5, so each tile
        // gets a quarter of 100 and half the row stays empty.
        QCOMPARE(DashboardView::tileWidths(100, 0, { 0.25, 0.25 }), QList<qreal>({ 25, 25 })); // weight at least 1
    }

    // No measurement and a readable but empty Trash both give no card. An unreadable Trash gives
    // one even with a count of 0, because that count says nothing about what is inside and the
    // user can grant access.
    void trashCardTexts()
    {
        QVERIFY(!DashboardView::trashCard(std::nullopt));
        QVERIFY(!DashboardView::trashCard(TrashService::Snapshot { 0, 0, true }));
        const auto full = DashboardView::trashCard(TrashService::Snapshot { 3, 2'000'000, true });
        QVERIFY(full && full->accessible);
        QCOMPARE(full->title, QStringLiteral("废纸篓中有 3 项"));
        QCOMPARE(full->detail, QStringLiteral("约 2 MB，清空后才会真正释放磁盘空间"));
        const auto locked = DashboardView::trashCard(TrashService::Snapshot { 0, 0, false });
        QVERIFY(locked && !locked->accessible);
        QCOMPARE(locked->title, QStringLiteral("废纸篓"));
        QCOMPARE(locked->detail, localized("需要完全磁盘访问权限才能查看和清空废纸篓"));
    }

    void recentActivityRows()
    {
        TestTree tree;
        HistoryStore store(tree.path("state/history.json"), permissiveValidator());
        FakeScreenHost host;
        Estimate estimate;
        DashboardView view(host, store, estimate.services(0));
        QVERIFY(view.activityEmptyHint());
        QVERIFY(view.allRecordsButton()->isHidden());

        QList<ActivityRecord> six;
        // Record number i frees i * 1000 bytes, so r0 frees nothing and its row has no size label.
        for (int i = 0; i < 6; ++i)
            six << activityRecord(i == 1 ? Kind::uninstall : Kind::cleanup, QString("r%1").arg(i), i * 1000);
        store.setRecords(six);
        // Six records are cut to four rows, with dividers between rows and none after the last.
        QCOMPARE(view.activityRows().size(), 4);
        QCOMPARE(view.activityDividerCount(), 3);
        QVERIFY(!view.activityEmptyHint());
        QVERIFY(!view.allRecordsButton()->isHidden());
        const QList<ThemedLabel*> firstRow = view.activityRows().first()->findChildren<ThemedLabel*>();
        QCOMPARE(firstRow.first()->text(), QStringLiteral("r0"));
        QCOMPARE(firstRow.size(), 2); // title and date: no "+" for nothing freed

        // Leaves r5 alone, which shows that the rows are rebuilt from the new list and not added
        // to, and that a single row has no divider.
        store.setRecords(six.mid(5));
        QCOMPARE(view.activityRows().size(), 1);
        QCOMPARE(view.activityDividerCount(), 0);

        view.allRecordsButton()->click();
        QCOMPARE(host.selectedModules, QStringList { "activity" });
    }

    void estimateDrivesTilesAndBanner()
    {
        TestTree tree;
        HistoryStore store(tree.path("state/history.json"), permissiveValidator());
        FakeScreenHost host;
        Estimate estimate;
        DashboardView view(host, store, estimate.services(3'000'000));
        view.resize(900, 1000);
        view.show(); // the first showing starts the estimate
        QVERIFY(view.model().scanning());
        QVERIFY(view.scanButton()->isScanning());
        QVERIFY(tileValueAndCaption(view.tiles()[0]).contains("体检中…"));
        QVERIFY(tileValueAndCaption(view.tiles()[2]).contains("正在扫描…"));
        QCOMPARE(view.bannerTitle()->text(), QStringLiteral("正在体检…"));
        QVERIFY(view.goCleanButton()->isHidden());

        estimate.gate->open = true;
        QTRY_VERIFY(!view.model().scanning());
        QCOMPARE(view.model().junk(), 3'000'000);
        QVERIFY(tileValueAndCaption(view.tiles()[0]).contains("一键体检"));
        QVERIFY(tileValueAndCaption(view.tiles()[2]).contains("可清理"));
        QVERIFY(tileValueAndCaption(view.tiles()[2]).contains("3 MB"));
        QVERIFY(!view.goCleanButton()->isHidden());
        QCOMPARE(view.junkLabel()->text(), QStringLiteral("可清理 3 MB"));

        // Shown again with an estimate in hand: no new estimate.
        view.hide();
        // With the cache empty and the gate closed, an estimate started by the second showing
        // could not finish unseen: it would still be scanning at the check below.
        estimate.cache.clear();
        estimate.gate->open = false;
        view.show();
        QVERIFY(!view.model().scanning());

        // A rescan while an estimate is in hand keeps the settled tile texts.
        view.rescan();
        QVERIFY(view.model().scanning());
        QVERIFY(tileValueAndCaption(view.tiles()[0]).contains("一键体检"));
        view.stopScan();
        // The canned run does not notice the stop, so scanning lasts until the gate lets it
        // return.
        estimate.gate->open = true;
        QTRY_VERIFY(!view.model().scanning());
        QVERIFY(view.holdsUserState()); // released now, it would start the stopped estimate again on return

        // The button adds the first "cleanup" to the host's list; the tiles then add the remaining
        // five in their order on screen.
        view.goCleanButton()->click();
        for (BentoFeatureTile* tile : view.tiles())
            tile->click();
        QCOMPARE(host.selectedModules,
            QStringList({ "cleanup", "careScan", "spaceMap", "cleanup", "uninstaller", "duplicates" }));
    }

    // The estimate started on appearing shows as scanning in the screen's first frame, and its engine starts
    // only once a frame has been painted, or after a while when the screen is never painted.
    void estimateEngineWaitsForTheFirstFrame_data()
    {
        QTest::addColumn<bool>("onScreen");
        QTest::newRow("painted") << true;
        QTest::newRow("never painted") << false;
    }
    void estimateEngineWaitsForTheFirstFrame()
    {
        QFETCH(bool, onScreen);
        TestTree tree;
        HistoryStore store(tree.path("state/history.json"), permissiveValidator());
        FakeScreenHost host;
        Estimate estimate;
        DashboardView view(host, store, estimate.services(5'000'000));
        view.resize(900, 1000);
        bool paintedBeforeEngine = false;
        // Optional, so that each row can install its watch at a different moment while the watch
        // is still destroyed before the view.
        std::optional<PaintWatch> watch;
        // Stays true once a paint has arrived with the engine not yet started; later paints cannot
        // undo it.
        const auto onPaint = [&] { paintedBeforeEngine = paintedBeforeEngine || estimate.gate->calls == 0; };
        // Placed before show() so that the very first paint is not missed.
        if (onScreen)
            watch.emplace(&view, onPaint);
        view.show();
        // Placed after show() so that it is asked before the filter the screen has installed, and
        // can keep paints from it.
        if (!onScreen)
            watch.emplace(&view, onPaint, true);
        QVERIFY(view.model().scanning());
        QCOMPARE(view.bannerTitle()->text(), QStringLiteral("正在体检…"));
        QVERIFY(view.bannerBadge()->isVisible()); // the title's new badge is in the same frame
        // show() has returned with the estimate displayed as scanning, but without an engine run.
        QCOMPARE(estimate.gate->calls, 0);
        // Allows five times the screen's own waiting time, because in the row without paints the
        // engine starts when that wait runs out.
        QTRY_COMPARE_WITH_TIMEOUT(estimate.gate->calls, 1, DashboardView::paintWaitMs * 5);
        QVERIFY(paintedBeforeEngine); // unseen by the screen when swallowed
        estimate.gate->open = true;
        QTRY_COMPARE(view.model().junk(), 5'000'000);
        QVERIFY(!view.model().scanning());

        // Asked from the screen's button, an estimate starts its engine at once.
        estimate.cache.clear();
        estimate.gate->open = false;
        view.rescan();
        // Compared without polling, so the engine must have started inside rescan() and not after
        // another frame.
        QCOMPARE(estimate.gate->calls, 2);
        estimate.gate->open = true;
        QTRY_VERIFY(!view.model().scanning());
    }

    void trashCardFollowsSnapshot()
    {
        TestTree tree;
        HistoryStore store(tree.path("state/history.json"), permissiveValidator());
        FakeScreenHost host;
        Estimate estimate;
        DashboardView view(host, store, estimate.services(0));
        // Until the host has delivered a snapshot, nothing is known about the Trash and the card
        // stays hidden.
        QVERIFY(view.trashCardWidget()->isHidden());
        // Without access the card offers the grant button alone, since emptying and revealing need
        // a Trash that can be read.
        host.setTrash({ 0, 0, false });
        QVERIFY(!view.trashCardWidget()->isHidden());
        QCOMPARE(view.trashTitle()->text(), QStringLiteral("废纸篓"));
        QVERIFY(!view.grantButton()->isHidden());
        QVERIFY(view.emptyTrashButton()->isHidden());
        QVERIFY(view.revealTrashButton()->isHidden());
        host.setTrash({ 2, 8192, true });
        QCOMPARE(view.trashTitle()->text(), QStringLiteral("废纸篓中有 2 项"));
        QVERIFY(view.grantButton()->isHidden());
        view.emptyTrashButton()->click();
        QCOMPARE(host.emptyTrashRequests, 1); // handed to the application's emptying flow
        // The card goes away again once a readable Trash turns out empty, as it does after
        // emptying.
        host.setTrash({ 0, 0, true });
        QVERIFY(view.trashCardWidget()->isHidden());
    }

    void diskFiguresFollowTheApplication()
    {
        TestTree tree;
        HistoryStore store(tree.path("state/history.json"), permissiveValidator());
        FakeScreenHost host;
        Estimate estimate;
        DashboardView view(host, store, estimate.services(0));
        const qint64 GB = 1000'000'000;
        // The share is used / (used + available): 450 / 500 is 90%, which is over the limit and
        // turns the banner to the full disk message.
        host.setDisk({ 500 * GB, 50 * GB, 450 * GB });
        QCOMPARE(view.diskLine()->text(), QStringLiteral("磁盘已用 450 GB，剩余 50 GB"));
        QCOMPARE(view.usedPercentLabel()->text(), QStringLiteral("磁盘已用 90%"));
        QCOMPARE(view.bannerTitle()->text(), QStringLiteral("磁盘空间紧张"));
        QVERIFY(tileValueAndCaption(view.tiles()[1]).contains("50 GB"));
        // 300 GB kept for the administrator: df's used and share, not size less available.
        host.setDisk({ 500 * GB, 50 * GB, 150 * GB });
        QCOMPARE(view.diskLine()->text(), QStringLiteral("磁盘已用 150 GB，剩余 50 GB"));
        // 150 / (150 + 50) is 75%. Taking 150 of the 500 GB size would give 30%, and size less
        // available would give 90% and the wrong banner.
        QCOMPARE(view.usedPercentLabel()->text(), QStringLiteral("磁盘已用 75%"));
        QVERIFY(view.bannerTitle()->text() != QStringLiteral("磁盘空间紧张"));
        // 100 / (100 + 400) is 20%, and with no junk and no updates the banner falls through to
        // the healthy message.
        host.setDisk({ 500 * GB, 400 * GB, 100 * GB });
        QCOMPARE(view.bannerTitle()->text(), localized("Mac 状态良好"));
        QVERIFY(tileValueAndCaption(view.tiles()[1]).contains("已用 20%"));
        // A plain field, so the view learns of the new count through the signal that has to be
        // emitted after it.
        host.updateCount = 3;
        emit host.lastKnownUpdateCountChanged();
        QCOMPARE(view.bannerTitle()->text(), QStringLiteral("发现 3 个应用可更新"));
    }

    void screenshotOnFixtureHome()
    {
        TestTree tree;
        trashed(tree, "Downloads/old-installer.dmg", 40960);
        trashed(tree, "Documents/draft.txt", 4096);
        HistoryStore store(tree.path("state/history.json"), permissiveValidator());
        // A fixed moment keeps the records the same on each run, whatever the day.
        const QDateTime at(QDate(2025, 3, 14), QTime(9, 30), Qt::LocalTime);
        // Five records, one more than the screen lists, including two that freed nothing and so
        // show no size.
        store.setRecords({ activityRecord(Kind::cleanup, "系统垃圾清理", 1'234'000'000, std::nullopt, at),
            activityRecord(Kind::uninstall, "卸载 Foo", 250'000'000, std::nullopt, at.addDays(-1)),
            activityRecord(Kind::privacy, "隐私清理", 0, std::nullopt, at.addDays(-2)),
            activityRecord(Kind::duplicates, "重复文件", 88'000'000, std::nullopt, at.addDays(-3)),
            activityRecord(Kind::optimize, "系统维护", 0, std::nullopt, at.addDays(-4)) });
        FakeScreenHost host;
        Estimate estimate;
        // Opened before the view exists, so the estimate finishes without a wait as soon as its
        // engine starts.
        estimate.gate->open = true;
        DashboardView view(host, store, estimate.services(2'480'000'000));
        // The used and available figures add up to the size, and 311.68 / 494.38 is about 63%,
        // below the limit, so the 2.48 GB of junk decides the banner.
        host.setDisk({ 494'380'000'000, 182'700'000'000, 311'680'000'000 });
        view.resize(1000, 1060);
        view.show(); // asks for fresh disk figures and a Trash measurement
        QCOMPARE(host.diskRefreshes, 1);
        QCOMPARE(host.trashRefreshes, 1);
        // The fake host counts the request for a measurement and does not answer it, so the test
        // takes the snapshot itself. It finds the two files trashed above.
        host.setTrash(TrashService::snapshot()); // the application's answer
        QTRY_VERIFY(!view.model().scanning());
        QCOMPARE(view.trash()->count, 2);
        QVERIFY(!view.trashCardWidget()->isHidden());
        // Lets pending layout and repaints happen first, so the picture shows the settled screen.
        QApplication::processEvents();
        QVERIFY(view.grab().save(artifactsDir() + "/dashboard.png"));
    }
};

QV_TEST_MAIN_WIDGETS(TestDashboardView)
#include "test_dashboard_view.moc"
