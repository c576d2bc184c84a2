/*
 * Drives the cleanup screen through real Qt widgets over a populated folder tree and checks what
 * it shows, what it tells a fake host and what is left on disk. Most tests build a Screen, let
 * showing the view start the first scan, then act through clicks, model calls or requestClean.
 * Scans and cleans end asynchronously, so their results are read only after a waiting check, and a
 * Gate holds a run still where a test must look at its middle. The reduced-motion override and the
 * appearance apply to the whole application, not to one view.
 */
#include "CleanupFixture.h"

#include "cleanup/ui/CleanupView.h"
#include "cleanup/ui/RuleListView.h"
#include "core/Format.h"
#include "core/Preferences.h"
#include "kit/ButtonStyles.h"
#include "kit/ConfirmRequest.h"
#include "kit/EmptyHint.h"
#include "kit/Fonts.h"
#include "kit/Motion.h"
#include "kit/ScanButton.h"
#include "kit/ScanOrb.h"
#include "kit/ThemedLabel.h"
#include "platform/DefaultsStore.h"
#include "support/FakeScreenHost.h"
#include "support/TestMain.h"

#include "platform/Trash.h"
#include <QApplication>
#include <QGraphicsOpacityEffect>

#include <QLabel>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QStackedWidget>

#include <filesystem>

using namespace qv;
using namespace qv::test;

namespace {

// One screen over the fixture HOME with its own preferences and history.
struct Screen {
    // Members are destroyed in reverse order of declaration, so the order matters: prefs refers to
    // store, and history writes a file inside tree.
    TestTree tree;
    platform::DefaultsStore store { QStringLiteral("com.quillotaver.test") };
    Preferences prefs { store };
    std::unique_ptr<HistoryStore> history;
    FakeScreenHost host;
    // Owned by Screen as a raw pointer and deleted by hand in the destructor.
    CleanupView* view = nullptr;
    // While set, a scan waits for scanGate before the engine starts.
    bool holdScans = false;
    // A test that sets holdScans has to open this gate, or the held scan does not go on.
    Gate scanGate;

    // The tree is filled before the services are built, so the first scan finds its files in
    // place. A null cleanGate keeps the fixture's own clean service; otherwise the gate has to
    // outlive the Screen.
    explicit Screen(QList<ScanRule> rules = fixtureRules(), Gate* cleanGate = nullptr)
    {
        populate(tree);
        history = std::make_unique<HistoryStore>(tree.path("history.json"));
        CleanupModel::Services services = fixtureServices(history.get(), rules);
        // The lambda reads holdScans at each call, so a test can let the first scan run freely and
        // hold a later one.
        services.scan = [this](QList<ScanRule> rules, ScanTokenPtr token,
                            std::function<void(const ScanEngine::Progress&)> progress) {
            return holdScans ? gatedEngineScan(&scanGate, std::move(rules), std::move(token), std::move(progress))
                             : ScanEngine::scan(std::move(rules), std::move(token), std::move(progress));
        };
        // The gated clean takes the place of the fixture's one, so a test can look at the view
        // while a clean is under way.
        if (cleanGate)
            services.clean
                = [cleanGate](QList<ScanEntry> entries) { return gatedClean(cleanGate, std::move(entries)); };
        view = new CleanupView(host, new CleanupModel(std::move(services)), prefs);
        // A fixed size keeps the rows that tests click on, and the saved pictures, from depending
        // on a default window size.
        view->resize(1020, 720);
    }
    // The body runs before the members are destroyed, so the view goes while host, prefs and
    // history still exist.
    ~Screen() { delete view; }

    // No scan is asked for here: showing the view starts it, and the wait ends when the model has
    // results.
    void showAndScan()
    {
        view->show();
        QTRY_VERIFY(view->model()->hasScanned());
    }
};

// The figure as drawn after its roll, beside the same value set without any roll: they must be the same pixels.
void expectSettled(RollingText* figure)
{
    // A picture taken before the transition reaches 1.0 would catch the figure halfway through its
    // roll.
    QTRY_COMPARE(figure->transition(), 1.0);
    const QImage rolled = figure->grab().toImage();
    const QString value = figure->text();
    // The value in force is put back as an override, not cleared. That suits the calling test,
    // which has set the override itself and clears it through its scope guard.
    const bool reduced = kit::reduceMotion();
    kit::setReduceMotionOverride(true);
    // The detour over another text makes the last setText a real change although the figure
    // already shows that value: "5 MB" becomes "5 MB0" and then "5 MB" again, both without a roll.
    figure->setText(value + QStringLiteral("0"));
    figure->setText(value);
    kit::setReduceMotionOverride(reduced);
    QCOMPARE(figure->grab().toImage(), rolled);
}

// Gives the rows from top to bottom, leaving out group headers and findings. The numbers hold only
// until a rule is opened or closed.
QList<int> ruleRows(const RuleListModel* rows)
{
    QList<int> out;
    for (int r = 0; r < rows->rowCount(); ++r)
        if (rows->kind(r) == RuleListModel::Kind::rule)
            out << r;
    return out;
}

// Sends the move straight to the viewport, so the real pointer plays no part. sendEvent returns
// after the event is handled, which lets callers check the hover state on the next line.
void moveOver(RuleListView* list, int row)
{
    const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
    QMouseEvent move(
        QEvent::MouseMove, at, list->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
}

// The cast gives null both without an effect and with one of another kind, and such a widget
// counts as fully opaque.
double opacityOf(QWidget* w)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

} // namespace

// Qt Test runs the private slots in the order of declaration. initTestCase goes first, and the
// slot ending in _data only feeds rows to its namesake.
class TestCleanupView : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests, so each view is built and measured with the fonts already
    // installed.
    void initTestCase() { kit::installFonts(); }
    void appearingScansOnceAndShowsTheList();
    void hintsAndOrb();
    void rowsFollowSelectionAndClicks();
    void confirmedCleanReportsThroughHost();
    void cleanWithoutConfirmationAndWithNothingSelected();
    void unsavedHistoryIsToldInTheToast();
    void expandedRuleBuildsOnlyRowsInView();
    void figuresRollUnlessMotionIsReduced_data();
    void figuresRollUnlessMotionIsReduced();
    void ruleHoverEasesInAndOutAlsoWithReducedMotion();
    void screenshot();
    void failedCleanStoppedScanAndStaleRules();
    void confirmationTellsWhatGoesForGoodAndReturnCancels();
};

void TestCleanupView::appearingScansOnceAndShowsTheList()
{
    Screen s;
    // Nothing has been shown yet, so no scan has begun and the hint page is the current one.
    QCOMPARE(s.view->content()->currentWidget(), s.view->notScannedHint());
    // isVisibleTo tells whether the label would show if the view did. Plain isVisible would be
    // false here for any child, because the view itself is still hidden.
    QVERIFY(!s.view->headerTotal()->isVisibleTo(s.view));
    s.showAndScan();
    QCOMPARE(s.view->content()->currentWidget(), s.view->listPage());
    QVERIFY(s.view->headerTotal()->isVisibleTo(s.view));
    CleanupModel* m = s.view->model();
    QCOMPARE(s.view->headerTotalText(), formatBytes(m->totalSize()));
    QCOMPARE(s.view->foundValue()->text(), formatBytes(m->totalSize()));
    QCOMPARE(s.view->selectedValue()->text(), formatBytes(m->selectedSize()));
    // The seven rules come from the fixture; adding or removing one there changes this figure and
    // the row count expected in rowsFollowSelectionAndClicks.
    QCOMPARE(s.view->rulesValue()->text(), QString("7"));
    // A selected finding inside a selected folder goes with that folder, so it is told separately
    // and not counted among the five.
    QCOMPARE(s.view->footerCount()->text(), QString("已选 5 项（另有 1 项在选中的文件夹内）"));
    QCOMPARE(s.view->footerBytes()->color(), Theme::success());
    QVERIFY(!s.view->outcomeLabel()->isVisibleTo(s.view));

    // Coming back does not rescan.
    const ScanTokenPtr token = m->scanToken();
    s.view->hide();
    s.view->show();
    // The token identifies the scan: an unchanged one shows that no second scan took its place.
    QCOMPARE(m->scanToken(), token);

    s.view->deselectButton()->click();
    QCOMPARE(s.view->footerCount()->text(), QString("已选 0 项"));
    QCOMPARE(s.view->footerBytes()->text(), formatBytes(0));
    QCOMPARE(s.view->footerBytes()->color(), Theme::textTertiary());
    QVERIFY(!s.view->cleanButton()->isEnabled());
    // The faded look belongs to an empty selection. While a clean runs the button is disabled too,
    // but keeps its full opacity.
    QCOMPARE(opacityOf(s.view->cleanButton()), 0.45);
    // The same footer text as right after the scan: the view starts with the safe selection, and
    // this button brings it back.
    s.view->selectSafeButton()->click();
    QCOMPARE(s.view->footerCount()->text(), QString("已选 5 项（另有 1 项在选中的文件夹内）"));
}

void TestCleanupView::hintsAndOrb()
{
    // The scan service refers to this gate, and the view, declared last, is destroyed before it.
    Gate gate;
    CleanupModel::Services services;
    services.rules = [] { return QList<ScanRule> {}; };
    services.scan = [&gate](QList<ScanRule>, ScanTokenPtr, std::function<void(const ScanEngine::Progress&)>) {
        return gatedScan(&gate, {});
    };
    TestTree t;
    platform::DefaultsStore store(QStringLiteral("com.quillotaver.test"));
    Preferences prefs(store);
    FakeScreenHost host;
    CleanupView view(host, new CleanupModel(services), prefs);
    view.show();
    // No wait is needed: the scan has begun by the time show returns, and the closed gate keeps it
    // from ending.
    QVERIFY(view.model()->scanning());
    QCOMPARE(view.content()->currentWidget(), view.orb());
    QVERIFY(view.scanButton()->isScanning());
    // The scan service above drops its progress callback, so this is the orb's value before any
    // report, a little above zero.
    QCOMPARE(view.orb()->progress(), 0.02);
    QCOMPARE(ScanOrb::phaseText(view.orb()->phaseLabel()->text()), QString("正在准备…"));
    gate.open();
    QTRY_VERIFY(view.model()->hasScanned());
    // An empty table ends in the clean hint.
    QCOMPARE(view.content()->currentWidget(), view.cleanHint());
    QVERIFY(!view.scanButton()->isScanning());
}

void TestCleanupView::rowsFollowSelectionAndClicks()
{
    Screen s;
    s.showAndScan();
    RuleListView* list = s.view->ruleList();
    RuleListModel* rows = s.view->ruleListModel();
    CleanupModel* m = s.view->model();
    const int dev = rows->ruleRow("dev");
    // A negative row would mean that the rule is not in the list, and the clicks below would then
    // have no target.
    QVERIFY(dev >= 0);
    const QModelIndex devIndex = rows->index(dev);
    QCOMPARE(devIndex.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(devIndex.data(RuleListModel::CheckLabelRole).toString(), QString("选择 构建产物"));

    // The row itself does nothing; the chevron opens it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(devIndex).center());
    QVERIFY(!m->isExpanded("dev"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->partCenter(dev, RuleRowGeometry::Part::chevron));
    QVERIFY(m->isExpanded("dev"));
    // Four group headers, seven rules, the one finding of the open rule.
    QCOMPARE(rows->rowCount(), 4 + 7 + 1);
    // Findings follow straight after their rule's row, so dev + 1 is the first entry of that
    // rule's result.
    QCOMPARE(rows->index(dev + 1).data(RuleListModel::DateRole).toString(),
        formatDateTime(m->results()[rows->resultIndex(dev)].entries[0].modified));

    // Selecting one finding of several: partial; the label stays "选择".
    const int caches = rows->ruleRow("caches");
    // The rule starts with something selected, so one click on its box clears it. That gives the
    // finding's click below a known start with nothing chosen.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->partCenter(caches, RuleRowGeometry::Part::ruleCheck));
    QCOMPARE(rows->index(caches).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    m->toggleExpanded("caches");
    // Taken after the rule is opened, because the finding rows exist only from then on and push
    // later rows down.
    const int first = rows->ruleRow("caches") + 1;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->partCenter(first, RuleRowGeometry::Part::entryCheck));
    const QModelIndex cachesIndex = rows->index(rows->ruleRow("caches"));
    QCOMPARE(cachesIndex.data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
    QCOMPARE(cachesIndex.data(RuleListModel::CheckLabelRole).toString(), QString("选择 缓存"));
    // On a partly selected rule the box selects the rest instead of clearing it, and only then
    // does the label offer the opposite action.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
        list->partCenter(rows->ruleRow("caches"), RuleRowGeometry::Part::ruleCheck));
    QCOMPARE(rows->index(rows->ruleRow("caches")).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(
        rows->index(rows->ruleRow("caches")).data(RuleListModel::CheckLabelRole).toString(), QString("取消选择 缓存"));

    // The reveal button asks for the finding's path.
    QSignalSpy reveal(list, &RuleListView::revealRequested);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->partCenter(first, RuleRowGeometry::Part::reveal));
    QCOMPARE(reveal.size(), 1);
    // resultIndex also accepts a finding's row and leads to the result of the rule it belongs to.
    QCOMPARE(reveal.first().first().value<Path>(), m->results()[rows->resultIndex(first)].entries[0].url);
}

void TestCleanupView::confirmedCleanReportsThroughHost()
{
    // Declared before the Screen so that it is still there when the view and its clean service are
    // destroyed.
    Gate gate;
    Screen s(fixtureRules(), &gate);
    s.showAndScan();
    QVERIFY(s.view->cleanButton()->isEnabled());
    s.view->cleanButton()->click();
    ConfirmAlert* alert = s.view->pendingConfirm()->alert();
    QVERIFY(alert);
    QCOMPARE(alert->titleLabel()->text(), QString("确认清理选中的项目？"));
    // Only the start is compared, since the size that follows comes from the files of the fixture.
    QVERIFY(alert->messageLabel()->text().startsWith("将清理 5 项，约 "));
    QVERIFY(alert->messageLabel()->text().contains("\n其中 1 项是废纸篓中的内容，会被永久删除，无法恢复。\n"));
    QCOMPARE(alert->confirmButton()->text(), QString("清理"));

    alert->confirm();
    // One call means that the clean has reached its service and waits there, so the state checked
    // below cannot pass by too quickly.
    QTRY_COMPARE(gate.calls, 1);
    QVERIFY(s.view->isCleaning());
    QCOMPARE(s.view->cleanButton()->text(), QString("清理中…"));
    QVERIFY(!s.view->cleanButton()->isEnabled());
    // Disabled but not faded, so a running clean looks different from a button that has nothing to
    // do.
    QCOMPARE(opacityOf(s.view->cleanButton()), 1.0);
    gate.open();
    QTRY_VERIFY(!s.view->isCleaning());
    // The toast waits for the bytes of the folders moved to the Trash; the report gets them at the same time.
    QTRY_COMPARE(s.host.toasts.size(), 1);
    // The report's byte counts are final only from here on; the toast text below is built from
    // them.
    QTRY_VERIFY(!s.view->model()->report()->sizesPending());

    const CleanReport& r = *s.view->model()->report();
    QCOMPARE(s.host.diskRefreshes, 1);
    QCOMPARE(s.host.trashRefreshes, 1);
    // Part went to the Trash (still on the disk), part was deleted for good: the toast tells both.
    QVERIFY(r.trashedBytes > 0 && r.trashedBytes < r.freed);
    // freed includes the bytes moved to the Trash, so the released part is the difference: with 10
    // MB freed and 4 MB trashed, the toast tells 6 MB released and 4 MB moved.
    QCOMPARE(s.host.toasts[0].first,
        fill("清理完成，已释放 {0}，已移到废纸篓 {1}，清空后释放",
            { formatBytes(r.freed - r.trashedBytes), formatBytes(r.trashedBytes) }));
    // Something now lies in the Trash and still takes up space, so the toast offers to empty it.
    QCOMPARE(s.host.toasts[0].second, ToastAction::emptyTrash());
    QCOMPARE(s.history->records().size(), 1);
    QVERIFY(s.view->outcomeLabel()->isVisibleTo(s.view));
    QCOMPARE(s.view->outcomeLabel()->text(), CleanupModel::outcomeText(r));
    QCOMPARE(s.view->outcomeLabel()->color(), Theme::warning());
    // One finding is still selected after the clean, and the outcome above is in the warning
    // colour, not the success one.
    QCOMPARE(s.view->footerCount()->text(), QString("已选 1 项"));
}

void TestCleanupView::cleanWithoutConfirmationAndWithNothingSelected()
{
    Screen s;
    s.showAndScan();
    // With nothing selected, requestClean does nothing at all: no question is asked and no clean
    // begins.
    s.view->model()->deselectAll();
    s.view->requestClean();
    QVERIFY(!s.view->pendingConfirm()->alert());
    QVERIFY(!s.view->isCleaning());

    // Only the Trash item: deleted for good, so no empty-Trash action; no alert with the preference off.
    s.prefs.setConfirmBeforeClean(false);
    s.view->model()->toggleRule("trash");
    // The removal may finish before requestClean returns when the pool is quick: wait for its end, not its start.
    QSignalSpy finished(s.view, &CleanupView::cleanFinished);
    s.view->requestClean();
    QVERIFY(!s.view->pendingConfirm()->alert());
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(!s.view->isCleaning());
    // A single toast also shows that the earlier request with an empty selection told the host
    // nothing.
    QCOMPARE(s.host.toasts.size(), 1);
    QCOMPARE(s.host.toasts[0].second.kind, ToastAction::Kind::none);
    QCOMPARE(s.view->outcomeLabel()->color(), Theme::success());
}

// The history file cannot be written (a folder holds its name): the clean's own toast says so, and the record
// stays in memory for the next save.
void TestCleanupView::unsavedHistoryIsToldInTheToast()
{
    Screen s;
    s.showAndScan();
    s.prefs.setConfirmBeforeClean(false);
    // Made only after the scan, in the place of the history file. The child inside keeps the
    // folder from being empty, so a plain remove could not clear it away.
    std::filesystem::create_directories(s.history->fileURL() / "blocker");
    // The spy has to exist before requestClean, or a quick clean could emit its signal unseen.
    QSignalSpy finished(s.view, &CleanupView::cleanFinished);
    s.view->requestClean();
    QTRY_COMPARE(finished.count(), 1);
    const CleanReport& r = *s.view->model()->report();
    QCOMPARE(s.host.toasts.size(), 1);
    // The reason after the colon comes from the failed write, so only the text before it is
    // compared.
    QVERIFY(s.host.toasts[0].first.startsWith(
        fill("清理完成，{0}；无法保存活动记录：", { removedBytesText(r.freed - r.trashedBytes, r.trashedBytes) })));
    QCOMPARE(s.history->records().size(), 1);
    std::filesystem::remove_all(s.history->fileURL());
    QVERIFY(s.history->save().ok);
    // A second store reads the file afresh, which proves that the record reached the disk and not
    // just memory.
    QCOMPARE(HistoryStore(s.history->fileURL()).records(), s.history->records());
}

// Builds its own view, because it needs one rule with far more findings than fit on the screen.
void TestCleanupView::expandedRuleBuildsOnlyRowsInView()
{
    QList<ScanEntry> entries;
    // The sizes fall from 1000 to 701, so the entries are already in order with the largest first.
    for (int i = 0; i < 300; ++i)
        entries.append(ScanEntry { Path("/big/f" + std::to_string(i)), 1000 - i });
    Gate gate;
    CleanupModel::Services services;
    services.rules = [] { return QList<ScanRule> {}; };
    services.scan = [&](QList<ScanRule>, ScanTokenPtr, std::function<void(const ScanEngine::Progress&)>) {
        return gatedScan(&gate, { makeResult("big", "系统垃圾", entries, 400000) });
    };
    platform::DefaultsStore store(QStringLiteral("com.quillotaver.test"));
    Preferences prefs(store);
    FakeScreenHost host;
    CleanupView view(host, new CleanupModel(services), prefs);
    view.resize(1020, 720);
    view.show();
    gate.open();
    QTRY_VERIFY(view.model()->hasScanned());
    view.model()->toggleExpanded("big");
    // One group header, one rule and its 300 findings: the model has a row for each of them, even
    // though few are painted.
    QCOMPARE(view.ruleListModel()->rowCount(), 302);
    // Painting done since show must not count, so the counter is cleared right before grab, which
    // draws the view at once.
    view.ruleList()->resetPaintedRows();
    view.grab();
    QVERIFY(view.ruleList()->paintedRows() > 5);
    // The bounds are loose so that row heights may change: 60 rows would fit into 720 pixels only
    // at 12 pixels or less each, while painting the whole list would give 302.
    QVERIFY2(view.ruleList()->paintedRows() < 60, qPrintable(QString::number(view.ruleList()->paintedRows())));
}

void TestCleanupView::figuresRollUnlessMotionIsReduced_data()
{
    // The column name has to match the one in QFETCH; the test then runs once for each row.
    QTest::addColumn<bool>("reduce");
    QTest::newRow("motion") << false;
    QTest::newRow("reduced motion") << true;
}

void TestCleanupView::figuresRollUnlessMotionIsReduced()
{
    QFETCH(bool, reduce);
    // Set before the Screen is built, so the figures of the first scan follow it as well.
    kit::setReduceMotionOverride(reduce);
    // Clears the override on an early return after a failed check too, so that later tests do not
    // inherit it.
    const auto restore = qScopeGuard([] { kit::setReduceMotionOverride(std::nullopt); });
    Screen s;
    s.showAndScan();
    RollingText* footer = s.view->footerBytes();
    RollingText* header = s.view->headerTotalFigure();
    // The rolls of the first scan have to be over, or the transitions read below could belong to
    // them.
    QTRY_COMPARE(footer->transition(), 1.0);
    QTRY_COMPARE(header->transition(), 1.0);

    // At the moment of a change the roll starts from the old figure, or the new one stands at once.
    QList<qreal> footerAtChange;
    // Qt runs directly connected slots in the order they were connected. This one comes after
    // those the view connected when it was built, so it sees the figure as they left it.
    connect(s.view->model(), &CleanupModel::selectionChanged, footer, [&] { footerAtChange << footer->transition(); });
    s.view->deselectButton()->click();
    QCOMPARE(footer->text(), formatBytes(0));
    // Comparing the whole list also demands that the click emits selectionChanged exactly once.
    QCOMPARE(footerAtChange, QList<qreal> { reduce ? 1.0 : 0.0 });
    expectSettled(footer);

    // A new scan with less to find changes the header's total the same way.
    const QString oldTotal = header->text();
    std::filesystem::remove_all(s.tree.path(".cache/junk/big"));
    // resultsChanged may come more than once during a scan, so the lowest value is kept: a roll
    // that starts brings it to 0.0, while with reduced motion it stays at 1.0.
    qreal lowest = 1;
    connect(s.view->model(), &CleanupModel::resultsChanged, header,
        [&] { lowest = std::min(lowest, header->transition()); });
    s.view->model()->scan();
    QTRY_VERIFY(!s.view->model()->scanning());
    QCOMPARE(header->text(), formatBytes(s.view->model()->totalSize()));
    // Without a different total there would be no roll to check, so the removed folder must have
    // made a difference.
    QVERIFY(header->text() != oldTotal);
    QCOMPARE(lowest, reduce ? 1.0 : 0.0);
    expectSettled(header);
}

void TestCleanupView::ruleHoverEasesInAndOutAlsoWithReducedMotion()
{
    // Reduced motion stops the rolling of figures but not this hover fade, which still passes from
    // 0.0 to 1.0 over time.
    kit::setReduceMotionOverride(true);
    const auto restore = qScopeGuard([] { kit::setReduceMotionOverride(std::nullopt); });
    Screen s;
    s.showAndScan();
    RuleListView* list = s.view->ruleList();
    const QList<int> rules = ruleRows(s.view->ruleListModel());
    QVERIFY(rules.size() >= 2);
    // The list keeps its hover state by result, not by row, so the row numbers are translated
    // first.
    const int first = s.view->ruleListModel()->index(rules[0]).data(RuleListModel::ResultRole).toInt();
    const int second = s.view->ruleListModel()->index(rules[1]).data(RuleListModel::ResultRole).toInt();

    moveOver(list, rules[0]);
    QCOMPARE(list->hoveredResult(), first);
    // Checked before the event loop runs again, so the fade has been started but has not moved
    // yet.
    QCOMPARE(list->hoverLevel(first), 0.0);
    QTRY_COMPARE(list->hoverLevel(first), 1.0);

    // Moving on eases the first card back while the next one comes up; both end exactly at rest and hovered.
    moveOver(list, rules[1]);
    QCOMPARE(list->hoverLevel(first), 1.0);
    QCOMPARE(list->hoverLevel(second), 0.0);
    QTRY_COMPARE(list->hoverLevel(second), 1.0);
    // Not waited for: both fades run side by side, so the first card has to be at rest by the time
    // the second is fully up.
    QCOMPARE(list->hoverLevel(first), 0.0);

    QEvent leave(QEvent::Leave);
    // Leave goes to the list itself, while the moves went to its viewport. A hovered result of -1
    // stands for none.
    QApplication::sendEvent(list, &leave);
    QCOMPARE(list->hoveredResult(), -1);
    QTRY_COMPARE(list->hoverLevel(second), 0.0);
}

void TestCleanupView::screenshot()
{
    // Three groups: leave out the Trash rule.
    QList<ScanRule> rules = fixtureRules();
    rules.removeIf([](const ScanRule& r) { return r.id == "trash"; });
    Screen s(rules);
    Theme::setApplicationAppearance(Appearance::dark);
    s.showAndScan();
    s.view->model()->toggleExpanded("caches");
    // Changing one finding of the opened rule shows the list with a selection made by hand.
    s.view->model()->toggleEntry(s.tree.path(".cache/junk/b.bin"));
    QCOMPARE(s.view->model()->sections().size(), 3);
    // The second rule shows its hover look; the figures have finished rolling.
    const int hovered = ruleRows(s.view->ruleListModel()).at(1);
    moveOver(s.view->ruleList(), hovered);
    QTRY_COMPARE(
        s.view->ruleList()->hoverLevel(s.view->ruleListModel()->index(hovered).data(RuleListModel::ResultRole).toInt()),
        1.0);
    QTRY_COMPARE(s.view->headerTotalFigure()->transition(), 1.0);
    QTRY_COMPARE(s.view->footerBytes()->transition(), 1.0);
    // Only the saving is checked. The picture is for people to look at and is not compared with
    // another.
    const QString file = artifactsDir() + "/cleanup_view.png";
    QVERIFY(s.view->grab().save(file));
    qInfo() << "saved" << file;
}

// A clean where every item failed is not toasted as complete; a stopped scan says it is partial in the footer;
// rules whose findings changed since the scan carry their note line.
void TestCleanupView::failedCleanStoppedScanAndStaleRules()
{
    QList<ScanRule> rules = fixtureRules();
    rules.removeIf([](const ScanRule& r) { return r.id == "trash"; });
    Screen s(rules);
    Theme::setApplicationAppearance(Appearance::dark);
    s.prefs.setConfirmBeforeClean(false);
    s.showAndScan();

    s.view->model()->deselectAll();
    s.view->model()->toggleRule("keys"); // the deletion guard refuses it
    QSignalSpy finished(s.view, &CleanupView::cleanFinished);
    s.view->requestClean();
    // cleanFinished also comes when nothing was removed, so the wait ends although every item
    // failed.
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(s.view->model()->report()->removed.isEmpty());
    QVERIFY(s.host.toasts.isEmpty());
    QCOMPARE(s.view->outcomeLabel()->color(), Theme::warning());

    // Another screen moves a file out of a listed folder and records it.
    const Path inner = s.tree.path(".cache/junk/big/inner.bin");
    CleanReport elsewhere;
    elsewhere.removed = { inner };
    elsewhere.trashMap.insert(inner, *platform::Trash::moveToTrash(inner).trashedPath);
    // The record goes into the same history that the view's model was given. That alone has to
    // mark the rule as stale, since no new scan runs in between.
    s.history->record(ActivityRecord::fromReport(ActivityRecord::Kind::largeFiles, "t", "d", elsewhere));
    s.view->model()->toggleExpanded("caches");
    const int row = s.view->ruleListModel()->ruleRow("caches");
    QVERIFY(s.view->ruleListModel()->index(row).data(RuleListModel::StaleRole).toBool());
    QTRY_COMPARE(s.view->headerTotalFigure()->transition(), 1.0);
    QTRY_COMPARE(s.view->footerBytes()->transition(), 1.0);
    const QString file = artifactsDir() + "/cleanup_view_stale.png";
    QVERIFY(s.view->grab().save(file));
    qInfo() << "saved" << file;

    // Stopped while it surely runs: a quick fixture scan can otherwise be over before the stop.
    s.holdScans = true;
    // The coroutine runs until its first wait before it returns, so the model is already scanning
    // on the next line. The task is kept for waitFor.
    QCoro::Task<> scanning = s.view->model()->scan();
    QVERIFY(s.view->model()->scanning());
    // The stop comes before the gate opens, so the engine starts with a token that has already
    // been stopped and cannot finish first.
    s.view->model()->stopScan();
    s.scanGate.open();
    QCoro::waitFor(std::move(scanning));
    // A stopped scan still counts as scanned: its partial results stay, and the footer says that
    // they are incomplete.
    QVERIFY(s.view->model()->hasScanned());
    QVERIFY(s.view->outcomeLabel()->isVisible());
    QCOMPARE(s.view->outcomeLabel()->text(), QStringLiteral("扫描已停止，结果不完整"));
}

// Rules whose lists are cut short (two findings kept): the row says what is left out, the footer what goes with
// a folder, the confirmation what is deleted for good and where a password is asked. Return on the alert's
// starting button cancels, and nothing is removed.
void TestCleanupView::confirmationTellsWhatGoesForGoodAndReturnCancels()
{
    // Built by hand instead of through Screen, because the scan service here needs its own engine
    // options.
    TestTree tree;
    populate(tree);
    platform::DefaultsStore store(QStringLiteral("com.quillotaver.test"));
    Preferences prefs(store);
    // Set outright, so the alert does not depend on the value that the store starts with.
    prefs.setConfirmBeforeClean(true);
    HistoryStore history(tree.path("history.json"));
    FakeScreenHost host;
    CleanupModel::Services services = fixtureServices(&history);
    services.scan = [](QList<ScanRule> rules, ScanTokenPtr token, std::function<void(const ScanEngine::Progress&)> p) {
        ScanEngine::Options options;
        // With two kept, the third finding of the caches rule is left out of the list and has to
        // be told in the row's note.
        options.limits.entriesKept = 2;
        return ScanEngine::scan(std::move(rules), std::move(token), std::move(p), options);
    };
    CleanupView view(host, new CleanupModel(std::move(services)), prefs);
    view.resize(1020, 720);
    view.show();
    QTRY_VERIFY(view.model()->hasScanned());
    CleanupModel* m = view.model();

    // The caches rule found three and lists the two largest.
    const QModelIndex caches = view.ruleListModel()->index(view.ruleListModel()->ruleRow("caches"));
    const RuleResult& cached = m->results()[caches.data(RuleListModel::ResultRole).toInt()];
    QCOMPARE(cached.entries.size(), 2);
    QVERIFY(caches.data(RuleListModel::SkippedRole).toString().startsWith("只列出最大的 2 项，其余约 "));
    QCOMPARE(view.footerCount()->text(), CleanupView::footerCountText(5, 1));

    view.cleanButton()->click();
    QTRY_VERIFY(view.pendingConfirm()->alert());
    ConfirmAlert* alert = view.pendingConfirm()->alert();
    const QString message = alert->messageLabel()->text();
    // The parts add up to the total: one from the Trash, one needing the administrator and three
    // moved to the Trash make five. The finding inside a selected folder comes on top.
    QVERIFY(message.startsWith("将清理 5 项，约 " + formatBytes(m->selectedSize()) + "："));
    QVERIFY(message.contains("其中 1 项是废纸篓中的内容，会被永久删除，无法恢复。"));
    QVERIFY(message.contains("其中 1 项需要管理员权限：清理时会要求输入管理员密码，并永久删除，无法从废纸篓恢复。"));
    QVERIFY(message.contains("其余 3 项移到废纸篓，可以放回。"));
    QVERIFY(message.contains("另有 1 项在选中的文件夹内，随文件夹一起清理。"));
    // The alert has to be on screen before it is grabbed and before its focus is checked.
    QTRY_VERIFY(alert->isVisible());
    QVERIFY(alert->grab().save(artifactsDir() + "/cleanup_confirm.png"));
    QVERIFY(view.grab().save(artifactsDir() + "/cleanup_view_unlisted.png"));

    // The focus starts on the cancel button, so Return without any other key chooses the harmless
    // answer.
    QCOMPARE(alert->focusWidget(), alert->cancelButton());
    QTest::keyClick(alert->focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(!view.pendingConfirm()->alert());
    QVERIFY(!view.isCleaning());
    // No report means that the model has not run a clean. The two files below, one in the Trash
    // and one in the cache, confirm it on disk.
    QVERIFY(!m->report());
    QVERIFY(std::filesystem::exists(tree.path(".local/share/Trash/files/gone.txt")));
    QVERIFY(std::filesystem::exists(tree.path(".cache/junk/b.bin")));
}

// The moc output is included below because a class with Q_OBJECT is declared in this .cpp and not
// in a header.
QV_TEST_MAIN_WIDGETS(TestCleanupView)
#include "test_cleanup_view.moc"
