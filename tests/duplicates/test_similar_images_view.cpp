/*
 * Drives the similar-images screen through clicks, keys, menus and the confirm alert, and compares
 * what the widgets show with the model behind them. Each screen test builds its own Screen, whose
 * scan and clean services can stop at a gate before going on, so that states such as a running
 * scan or removal can be examined. Showing the view starts the first scan; the tests then wait for
 * the model or the view to change, since the work runs asynchronously. Groups come from seeded
 * pictures saved under Pictures, or from fakeGroups when only the screen's own behaviour matters.
 */
#include "SimilarFixtures.h"
#include "core/Cleaner.h"
#include "core/ExclusionStore.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "duplicates/ThumbCache.h"
#include "duplicates/ui/SimilarCardParts.h"
#include "duplicates/ui/SimilarGroupList.h"
#include "duplicates/ui/SimilarImagesView.h"
#include "kit/ButtonStyles.h"
#include "kit/ConfirmRequest.h"
#include "kit/EmptyHint.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/QuickLookCoordinator.h"
#include "kit/ScanButton.h"
#include "kit/ScreenFrame.h"
#include "kit/SegmentedControl.h"
#include "kit/StatusText.h"
#include "kit/ThemedLabel.h"
#include "platform/DefaultsStore.h"
#include "support/FakeScreenHost.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

using namespace qv;
using namespace qv::test;

namespace {

// Holds a coroutine until a test emits the signal. An emission is not remembered, so it has to
// come after the coroutine has begun to wait; tests first wait for a sign that the call has
// arrived.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// Goes through the raw bytes and Qt's file-name decoding, so that Qt opens the same file the path
// names.
QString q(const Path& p)
{
    return QFile::decodeName(QByteArray::fromStdString(p.native()));
}

// One screen over a fixture HOME whose Pictures hold look-alike pictures: the real scanner and the real
// deletion engine, unless the test holds the scan or the removal at a gate, or hands in groups of its own.
struct Screen {
    // Declared first and therefore destroyed last: the history file and the pictures lie inside
    // it.
    TestTree tree;
    platform::DefaultsStore store { QStringLiteral("com.quillotaver.test") };
    // Built from the store, so it must stay declared after it.
    Preferences prefs { store };
    // Made in the constructor body; the model gets only the raw pointer, so this must outlive the
    // view.
    std::unique_ptr<HistoryStore> history;
    FakeScreenHost host;
    // Shared by scans and removals, so one emission resumes whichever of them is waiting.
    Gate gate;
    // Read when a scan begins. Clearing it later does not release a scan already waiting; only the
    // gate does.
    bool holdScan = false;
    bool holdClean = false;
    int cleans = 0; // calls that reached the deletion engine
    // Without a value the real scanner runs; an empty list instead stands for a scan that finds
    // nothing.
    std::optional<QList<SimilarGroup>> fakeGroups;
    int photoBuilds = 0;
    bool withPhotos = true;
    SimilarImagesView* view = nullptr;

    explicit Screen(bool photos = true)
        : withPhotos(photos)
    {
        // The exclusion store is shared by the whole process, so it is emptied and reloaded to
        // start each Screen with no excluded paths.
        platform::DefaultsStore::standard().setStringList(ExclusionStore::pathsKey, {});
        ExclusionStore::shared().reload();
        // Made even if a test adds no pictures, because defaultRoots names this folder for the
        // scan.
        tree.folder("Pictures");
        history = std::make_unique<HistoryStore>(tree.path("history.json"));
        SimilarImagesModel::Services s;
        s.history = history.get();
        s.defaultRoots = [this] { return QList<Path> { tree.path("Pictures") }; };
        // The lambda only calls a member coroutine and is not one itself, so a suspended scan
        // refers to the Screen and not to the lambda's captures. The Screen must stay in place
        // while a scan runs.
        s.scan = [this](QList<Path> roots, SimilarImageScanner::Options o, ScanTokenPtr token,
                     std::function<void(SimilarImageScanner::Progress)> progress) {
            return scan(std::move(roots), o, std::move(token), std::move(progress));
        };
        s.clean = [this](QList<ScanEntry> entries) { return clean(std::move(entries)); };
        // Stays empty when photos is false; the view then disables the second segment and refuses
        // the photos mode.
        SimilarImagesView::PhotosFactory factory;
        if (photos)
            factory = [this](QWidget* parent) {
                // Counted before the name is made, so the widgets are called photos-1, photos-2
                // and so on, and a rebuilt one can be told from its predecessor.
                ++photoBuilds;
                auto* w = new QLabel(QStringLiteral("photos side"), parent);
                w->setObjectName(QStringLiteral("photos-%1").arg(photoBuilds));
                return w;
            };
        view = new SimilarImagesView(host, new SimilarImagesModel(s), prefs, factory);
        // A fixed size keeps the number of rows in view and the saved images from depending on a
        // default window size.
        view->resize(1020, 720);
    }
    // The body runs before the members are destroyed, so the view goes while the host, preferences
    // and history it was given still exist.
    ~Screen() { delete view; }

    // The arguments are taken by value because they must live in the coroutine across the wait at
    // the gate.
    QCoro::Task<QList<SimilarGroup>> scan(QList<Path> roots, SimilarImageScanner::Options o, ScanTokenPtr token,
        std::function<void(SimilarImageScanner::Progress)> progress)
    {
        if (holdScan) {
            // Reported before the wait, so the progress panel has a phase and a value to show
            // while the scan is held.
            progress({ QStringLiteral("正在比对特征…"), 0.35 });
            co_await qCoro(&gate, &Gate::opened);
        }
        // Looked at after the gate, so what counts is the value at release, not at the start of
        // the scan.
        if (fakeGroups)
            co_return QList<SimilarGroup>(*fakeGroups);
        co_return co_await SimilarImageScanner::scan(roots, o, token, progress);
    }
    QCoro::Task<CleanReport> clean(QList<ScanEntry> entries)
    {
        // Counted before the gate: a test can wait for this number to know that the removal has
        // passed the model's own check and reached this point.
        ++cleans;
        // The hold comes before the engine touches a file, which leaves a test room to change the
        // disk between the check and the removal.
        if (holdClean)
            co_await qCoro(&gate, &Gate::opened);
        co_return co_await Cleaner::clean(std::move(entries));
    }

    SimilarImagesModel* model() const { return view->model(); }
    SimilarGroupList* list() const { return view->list(); }
    // A picture and copies of it under Pictures.
    void pictures(const QString& stem, quint32 seed, const QList<std::optional<Variant>>& kinds)
    {
        // Each copy is derived from this one picture, so a stem gives look-alikes, while another
        // seed gives another subject.
        const QImage base = seededPicture(seed, 1280, 960);
        for (const std::optional<Variant>& k : kinds) {
            // No variant means the picture itself under the bare stem: harbour with nullopt and
            // half gives harbour.png and a second file with the variant's name after a hyphen. The
            // jpeg variants are saved as .png too.
            const QString name
                = stem + (k ? QStringLiteral("-") + variantName(*k) : QString()) + QStringLiteral(".png");
            QVERIFY(test::save(k ? variant(base, *k) : base, q(tree.path(QStringLiteral("Pictures/") + name))));
        }
    }
    void showAndScan()
    {
        view->show();
        // Showing the view is what starts the scan. The long limit leaves time for the real
        // scanner to read and compare pictures.
        QTRY_VERIFY_WITH_TIMEOUT(model()->hasScanned(), 20000);
        // Lets pending layout and paint events run, so the cards are in place before a test looks
        // at them.
        QApplication::processEvents();
    }
    QStringList menuTexts(int row, int index)
    {
        // A new menu is made for each call, so it reflects the current keeper and marks; it is
        // deleted here and does not wait for its parent view.
        std::unique_ptr<QMenu> menu(list()->menuFor(row, index, view));
        QStringList out;
        for (QAction* a : menu->actions())
            out << a->text();
        return out;
    }
    void trigger(int row, int index, const QString& text)
    {
        std::unique_ptr<QMenu> menu(list()->menuFor(row, index, view));
        // Entries are found by their shown text. If none matches, nothing happens, and the checks
        // after the call have to notice it.
        for (QAction* a : menu->actions())
            if (a->text() == text)
                a->trigger();
    }
    // The index follows the group's file order, which a change of keeper leaves alone. The card is
    // dereferenced, so the row must be one that is built.
    SimilarPictureCard* picture(int row, int index) const { return list()->card(row)->pictures()[index]; }
    void save(const char* name)
    {
        // Thumbnails arrive from the pool; give them a moment before the picture is taken.
        for (int i = 0; i < 20; ++i) {
            // Twenty rounds of 20 ms wait at least 0.4 s in all. The image is for looking at; no
            // test compares it.
            QApplication::processEvents();
            QTest::qWait(20);
        }
        view->grab().save(artifactsDir() + "/" + name);
    }
};

// Groups of files that need not exist, for the list's own behaviour.
QList<SimilarGroup> manyGroups(int count)
{
    // Each group has three files of 100,000, 99,999 and 99,998 bytes with sharpness 1.0, 0.9 and
    // 0.8, so the first is the best. The names carry group and file number, as in g0-1.jpg, which
    // keeps every path distinct. With no file behind them, these groups suit marking and scrolling
    // but not removal.
    QList<SimilarGroup> out;
    for (int g = 0; g < count; ++g) {
        QList<SimilarFile> files;
        for (int i = 0; i < 3; ++i)
            files << SimilarFile { Path("/nowhere/g" + std::to_string(g) + "-" + std::to_string(i) + ".jpg"),
                100'000 - i, std::nullopt, 800, 600, 1.0 - 0.1 * i };
        out << SimilarGroup::make(files);
    }
    return out;
}

} // namespace

class TestSimilarImagesView : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests, because text widths, and with them the shortening of long names,
    // depend on the fonts.
    void initTestCase() { kit::installFonts(); }

    // Follows the content stack from the list to the progress panel, on to the empty hint and back
    // to the list.
    void progressPanelEmptyHintThenGroups()
    {
        Screen s;
        // Before the first scan: the list, empty.
        QCOMPARE(s.view->content()->currentWidget(), s.list());
        // The hold and the empty result are set before the view is shown, since showing it starts
        // the scan.
        s.holdScan = true;
        s.fakeGroups = QList<SimilarGroup> {};
        s.view->show();
        QTRY_VERIFY(s.model()->scanning());
        QCOMPARE(s.view->content()->currentWidget(), s.view->progressPanel());
        QCOMPARE(s.view->progressPanel()->phaseLabel()->text(), QStringLiteral("正在比对特征…"));
        QCOMPARE(s.view->progressPanel()->meter()->value(), 0.35);
        QCOMPARE(s.view->scanButton()->button()->text(), QStringLiteral("停止"));
        s.save("similar_progress.png");
        emit s.gate.opened();
        QTRY_VERIFY(s.model()->hasScanned());
        QCOMPARE(s.view->content()->currentWidget(), s.view->emptyHint());
        QCOMPARE(s.view->emptyHint()->titleLabel()->text(), QStringLiteral("没有发现相似图片"));
        QCOMPARE(s.view->status()->text(), fill("共 0 组 · 可回收 {0}", { formatBytes(0) }));
        s.save("similar_empty.png");

        // Shown again after a finished scan: no new scan.
        s.view->hide();
        s.view->show();
        QVERIFY(!s.model()->scanning());

        s.holdScan = false;
        // Without fake groups the next scan is the real one, over the two pictures saved just
        // below.
        s.fakeGroups.reset();
        s.pictures(QStringLiteral("harbour"), 11, { std::nullopt, Variant::half });
        s.view->rescan();
        QTRY_VERIFY_WITH_TIMEOUT(s.model()->hasScanned(), 20000);
        QCOMPARE(s.model()->groups().size(), 1);
        QCOMPARE(s.view->content()->currentWidget(), s.list());
    }

    void cardsKeeperAndMarks()
    {
        Screen s;
        s.pictures(QStringLiteral("harbour"), 11, { std::nullopt, Variant::half, Variant::jpeg40 });
        s.pictures(QStringLiteral("a-very-long-file-name-from-the-camera-roll-of-last-summer"), 12,
            { std::nullopt, Variant::crop90 });
        // A picture with no look-alike forms no group, so three stems give two groups.
        s.pictures(QStringLiteral("alone"), 13, { std::nullopt });
        s.showAndScan();
        QCOMPARE(s.model()->groups().size(), 2);
        QCOMPARE(s.list()->builtRows(), (QList<int> { 0, 1 }));
        // A copy, so that its sizes and paths stay at hand as the model changes. Later steps use
        // three files of row 0 and the long name in row 1, so they rely on harbour coming first.
        const SimilarGroup g0 = s.model()->groups()[0];
        SimilarGroupCard* card = s.list()->card(0);
        QCOMPARE(card->title()->text(), fill("{0} 张相似图片", { QString::number(g0.files.size()) }));
        QCOMPARE(card->tag()->text(), fill("可回收 {0}", { formatBytes(g0.reclaimable()) }));
        QCOMPARE(card->pictureCount(), int(g0.files.size()));
        QVERIFY(!card->strip()->widget()->autoFillBackground()); // the card shows through the strip

        // The keeper: the star, no tint; a click does nothing; two menu entries.
        SimilarPictureCard* keeper = s.picture(0, 0);
        QVERIFY(keeper->isKeeper());
        QCOMPARE(keeper->mark(), SelectionMark::Kind::keeper);
        QTest::mouseClick(keeper, Qt::LeftButton);
        QVERIFY(s.model()->selected().isEmpty());
        QVERIFY(!keeper->isMarked());
        QCOMPARE(s.menuTexts(0, 0), (QStringList { "快速查看", localized("在访达中显示") }));
        QCOMPARE(s.menuTexts(0, 1), (QStringList { "快速查看", localized("在访达中显示"), "设为保留", "选择删除" }));

        // A click marks a file; the menu then offers to unmark it; the footer adds the selection.
        QTest::mouseClick(s.picture(0, 1), Qt::LeftButton);
        QVERIFY(s.picture(0, 1)->isMarked());
        QCOMPARE(s.picture(0, 1)->mark(), SelectionMark::Kind::marked);
        QCOMPARE(s.menuTexts(0, 1).last(), QStringLiteral("取消选择"));
        // One of the two removable files is marked, so the group's check is not yet full.
        QVERIFY(!card->checkButton()->isFull());
        // The reclaimable total covers everything but the keepers, marked or not, so marking
        // leaves this part as it is and only appends the selected size.
        const QString totals = fill("共 {0} 组 · 可回收 {1}", { "2", formatBytes(s.model()->reclaimableSize()) });
        QCOMPARE(s.view->status()->text(), totals + " · 已选 " + formatBytes(g0.files[1].size));
        QVERIFY(s.view->deselectButton()->isVisibleTo(s.view));
        QVERIFY(s.view->removeButton()->isEnabled());

        // The second group fully marked through its check.
        s.list()->card(1)->checkButton()->click();
        QVERIFY(s.list()->card(1)->checkButton()->isFull());
        QVERIFY(s.picture(1, 1)->isMarked());
        QVERIFY(!s.picture(1, 0)->isMarked());

        // A long name stays within the card, shortened in the middle.
        const QLabel* name = s.picture(1, 0)->firstLine();
        QVERIFY(name->text().contains(QStringLiteral("…")));
        QVERIFY(name->text().startsWith(QStringLiteral("a-very")));
        QVERIFY(name->text().endsWith(QStringLiteral(".png")));
        QVERIFY(QFontMetricsF(name->font()).horizontalAdvance(name->text()) <= 138);
        QCOMPARE(s.picture(1, 0)->secondLine()->text(), SimilarGroupList::sizeLine(s.model()->groups()[1].files[0]));
        s.save("similar_groups.png");

        // A double-click opens the picture in the preview window and leaves its mark as it was.
        const bool marked = s.picture(0, 2)->isMarked();
        QTest::mouseDClick(s.picture(0, 2), Qt::LeftButton);
        QCOMPARE(QuickLookCoordinator::shared().fileURL(), std::optional(g0.files[2].url));
        QCOMPARE(s.picture(0, 2)->isMarked(), marked);
        // The coordinator is shared by the process, so its window is closed here and does not stay
        // open over later tests.
        if (QuickLookCoordinator::shared().window())
            QuickLookCoordinator::shared().window()->close();

        // "设为保留" on the marked file: it takes the star and is unmarked; the former keeper can be marked. The
        // badge follows: what removing all but the new keeper frees.
        const qint64 tag = g0.reclaimable() + g0.files[0].size - g0.files[1].size;
        s.trigger(0, 1, QStringLiteral("设为保留"));
        QVERIFY(s.picture(0, 1)->isKeeper());
        QVERIFY(!s.picture(0, 1)->isMarked());
        QVERIFY(!s.picture(0, 0)->isKeeper());
        QCOMPARE(s.menuTexts(0, 1), (QStringList { "快速查看", localized("在访达中显示") }));
        QTest::mouseClick(s.picture(0, 0), Qt::LeftButton);
        QVERIFY(s.picture(0, 0)->isMarked());
        QCOMPARE(card->tag()->text(), fill("可回收 {0}", { formatBytes(tag) }));
        // Keeping the small copy instead: the badge counts both large files.
        s.trigger(0, 2, QStringLiteral("设为保留"));
        QCOMPARE(card->tag()->text(), fill("可回收 {0}", { formatBytes(g0.files[0].size + g0.files[1].size) }));
        // Only contained, not equal, because files are still marked and the line goes on with the
        // selected size.
        QVERIFY(s.view->status()->text().contains(formatBytes(s.model()->reclaimableSize())));
        s.save("similar_badge_after_keeper.png");

        // Marks stand in both groups by now: file 0 of the first and the copy in the second. One
        // click clears them all.
        s.view->deselectButton()->click();
        QVERIFY(s.model()->selected().isEmpty());
        QVERIFY(!s.view->deselectButton()->isVisibleTo(s.view));
        QVERIFY(!s.view->removeButton()->isEnabled());
    }

    // Takes removal through cancel, success, a failure in the engine and a group held back by the
    // check. The count of engine calls tells the last two apart: it reaches 2 with the failure and
    // stays there when the group is skipped.
    void removalWithConfirmationAndAFailure()
    {
        Screen s;
        s.pictures(QStringLiteral("harbour"), 11, { std::nullopt, Variant::half, Variant::jpeg40 });
        s.pictures(QStringLiteral("meadow"), 12, { std::nullopt, Variant::crop90 });
        s.showAndScan();
        QCOMPARE(s.model()->groups().size(), 2);
        // Copies, because removal takes groups out of the model while their files and paths are
        // still needed below.
        const SimilarGroup harbour = s.model()->groups()[0];
        const SimilarGroup meadow = s.model()->groups()[1];

        // With confirmation: the alert first, cancel does nothing.
        s.prefs.setConfirmBeforeClean(true);
        s.model()->toggle(harbour.files[1], harbour);
        s.model()->toggle(harbour.files[2], harbour);
        s.view->requestClean();
        PendingConfirm* confirm = s.view->pendingConfirm();
        QVERIFY(confirm->pending());
        QCOMPARE(confirm->pending()->title, QStringLiteral("确认移除选中的相似图片？"));
        QCOMPARE(confirm->pending()->confirmTitle, QStringLiteral("移除"));
        QCOMPARE(confirm->pending()->message,
            fill("将移除 {0} 张图片，约 {1}，每组会保留一张。",
                { "2", formatBytes(harbour.files[1].size + harbour.files[2].size) }));
        confirm->alert()->cancelButton()->click();
        QTRY_VERIFY(!confirm->pending());
        QVERIFY(std::filesystem::exists(harbour.files[1].url));

        // Confirmed: held at the gate, a second request is refused and the button says so.
        s.holdClean = true;
        // The cancel left the marks in place, so the same two files are asked about again without
        // marking them anew.
        s.view->requestClean();
        confirm->alert()->confirm();
        QTRY_VERIFY(s.view->isCleaning());
        QCOMPARE(s.view->removeButton()->text(), QStringLiteral("正在移除…"));
        QVERIFY(!s.view->removeButton()->isEnabled());
        s.view->requestClean();
        // The refusal comes before the alert: no second question appears while a removal runs.
        QVERIFY(!confirm->pending());
        // The view reports cleaning before the engine is called, so the count is awaited too; a
        // signal sent earlier would find nobody waiting and the removal would stay held.
        QTRY_COMPARE(s.cleans, 1);
        emit s.gate.opened();
        QTRY_VERIFY(!s.view->isCleaning());
        QCOMPARE(s.history->records().size(), 1);
        // Copied, since the next removal replaces the model's report.
        const CleanReport first = *s.model()->report();
        QCOMPARE(first.removed.size(), 2);
        QCOMPARE(s.host.toasts.size(), 1);
        QCOMPARE(s.host.lastToast(), fill("已移到废纸篓 {0}，清空后释放", { formatBytes(first.freed) }));
        // Moved files take up space until the trash is emptied, so this toast offers that action;
        // the one after the failed removal, which moved nothing, has none.
        QVERIFY(s.host.toasts.last().second == ToastAction::emptyTrash());
        QCOMPARE(s.host.diskRefreshes, 1);
        QCOMPARE(s.host.trashRefreshes, 1);
        QCOMPARE(
            s.view->status()->text(), fill("已移到废纸篓 {0}，清空后释放，失败 0 项", { formatBytes(first.freed) }));
        QCOMPARE(s.view->statusColor(), Theme::green());
        // Harbour is down to one picture and no longer a group, which leaves meadow.
        QCOMPARE(s.model()->groups().size(), 1);

        // Without confirmation, at once; the file goes away after the check, so the deletion engine fails it.
        s.prefs.setConfirmBeforeClean(false);
        s.model()->toggle(meadow.files[1], meadow);
        s.view->requestClean();
        QVERIFY(!confirm->pending());
        // At a count of 2 the check has passed and the call waits at the gate. Deleting the file
        // any sooner would have the group skipped by the check and never reach the engine.
        QTRY_COMPARE(s.cleans, 2);
        std::filesystem::remove(meadow.files[1].url);
        s.holdClean = false;
        emit s.gate.opened();
        QTRY_VERIFY(s.host.toasts.size() == 2);
        QTRY_VERIFY(!s.view->isCleaning());
        QCOMPARE(s.host.lastToast(), fill("已释放 {0}", { formatBytes(0) }));
        QVERIFY(s.host.toasts.last().second == ToastAction {});
        QCOMPARE(s.view->status()->text(), fill("已释放 {0}，失败 1 项", { formatBytes(0) }));
        QCOMPARE(s.view->statusColor(), Theme::orange());
        QCOMPARE(s.model()->groups().size(), 1); // the failed file stays in its group, unmarked
        QVERIFY(s.model()->selected().isEmpty());
        s.save("similar_after_removal.png");

        // Marked again, the vanished file holds its group back before the deletion engine: the toast says so.
        s.model()->toggle(meadow.files[1], meadow);
        s.view->requestClean();
        QTRY_VERIFY(s.host.toasts.size() == 3);
        QTRY_VERIFY(!s.view->isCleaning());
        QCOMPARE(s.host.lastToast(), QStringLiteral("1 组图片在扫描后有变化，已跳过删除"));
        // Still 2: the skipped group did not lead to an engine call.
        QCOMPARE(s.cleans, 2);
        QVERIFY(std::filesystem::exists(meadow.files[0].url));
        QVERIFY(s.model()->groups().isEmpty());
    }

    void modeSwitchRebuildsThePhotosSide()
    {
        {
            Screen without(false);
            QVERIFY(!without.view->modePicker()->isSegmentEnabled(1));
            without.view->setMode(SimilarSourceMode::photos);
            QVERIFY(without.view->mode() == SimilarSourceMode::files);
        }
        Screen s;
        // Files that do not exist will do, as this test only marks and never removes.
        s.fakeGroups = manyGroups(2);
        s.showAndScan();
        // Kept for comparison: switching sides must leave the groups and the mark of the files
        // side untouched, while the photos widget is made anew each time.
        const QList<SimilarGroup> before = s.model()->groups();
        s.model()->toggle(before[0].files[1], before[0]);
        QVERIFY(s.view->modePicker()->isSegmentEnabled(1));
        QCOMPARE(s.view->modePicker()->segment(1)->text(), QStringLiteral("照片图库"));

        // By the keyboard, as a user would.
        s.view->modePicker()->setFocus();
        QTest::keyClick(s.view->modePicker(), Qt::Key_Right);
        QVERIFY(s.view->mode() == SimilarSourceMode::photos);
        QCOMPARE(s.photoBuilds, 1);
        // A QPointer turns null when its widget is destroyed, which is how the switch back is
        // checked.
        QPointer<QWidget> first = s.view->photosView();
        QVERIFY(first && first->isVisibleTo(s.view));
        QVERIFY(!s.view->scanButton()->isVisibleTo(s.view));
        QVERIFY(!s.view->footer()->isVisibleTo(s.view));

        s.view->modePicker()->segment(0)->click();
        QVERIFY(s.view->mode() == SimilarSourceMode::files);
        // No events are processed since the click, so the widget has to be deleted at once; a
        // deferred deletion would still leave the pointer set.
        QVERIFY(!first);
        QVERIFY(s.view->scanButton()->isVisibleTo(s.view));
        QCOMPARE(s.model()->groups().size(), before.size());
        QCOMPARE(s.model()->groups()[0].id, before[0].id);
        QCOMPARE(s.model()->selected().size(), 1);

        s.view->setMode(SimilarSourceMode::photos);
        QCOMPARE(s.photoBuilds, 2);
        QCOMPARE(s.view->photosView()->objectName(), QStringLiteral("photos-2"));
    }

    void listBuildsCardsOnlyNearTheView()
    {
        Screen s;
        s.fakeGroups = manyGroups(3000);
        s.showAndScan();
        SimilarGroupList* list = s.list();
        // The distance from the top of one card to the top of the next.
        const int stride = list->rowHeight() + kit::LazyCardList::spacing;
        // 3000 cards have 2999 gaps, so one spacing is taken off, and the padding counts at top
        // and bottom. With a row of 100 and a spacing of 10, three cards take 3 * 110 - 10 = 320
        // plus the padding.
        QCOMPARE(list->contentHeight(), 2 * kit::LazyCardList::padding + 3000 * stride - kit::LazyCardList::spacing);
        QCOMPARE(list->verticalScrollBar()->maximum(), list->contentHeight() - list->viewport()->height());
        // The division rounds down, so one is added for a card partly in view: a height of 600
        // with a stride of 110 gives 5 + 1 = 6.
        const int visible = list->viewport()->height() / stride + 1;
        // Allows the overscan on both sides and one more row, for a view that cuts a card at each
        // edge.
        QVERIFY(list->builtRows().size() <= visible + 2 * kit::LazyCardList::overscan + 1);
        QCOMPARE(list->builtRows().first(), 0);

        // Jumps the whole way at once, so the cards at the end are built without passing through
        // the rows between.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        QApplication::processEvents();
        QCOMPARE(list->builtRows().last(), 2999);
        QVERIFY(list->builtRows().size() <= visible + 2 * kit::LazyCardList::overscan + 1);
        SimilarGroupCard* last = list->card(2999);
        // Checks that the last card shows its own row's file and not that of a row drawn earlier.
        // The cast relies on the thumbs of file groups being LocalThumb.
        QCOMPARE(static_cast<LocalThumb*>(last->pictures()[2]->thumb())->url(), s.model()->groups()[2999].files[2].url);
        // Widgets stay few: cards near the view and a couple of spares.
        QVERIFY(list->viewport()->findChildren<SimilarGroupCard*>().size() <= list->builtRows().size() + 4);
    }
};

// The generated moc code is included after this because Gate and the test class declare Q_OBJECT
// in a source file, not in a header.
QV_TEST_MAIN_WIDGETS(TestSimilarImagesView)
#include "test_similar_images_view.moc"
