/*
 * Drives the large files screen through its widgets and its model and checks what a user would
 * read there: chips, labels, hints, pages and toasts. The fixture writes real files into a home of
 * its own and hands the model substitute services: the scan answers from a list the test can
 * change, while the removal goes on to the real Cleaner. Tests show the view, which starts the
 * first scan, wait for it with the QTRY macros, then click or select and compare. To look at the
 * screen in mid-scan or mid-removal, a test sets a hold flag first and opens the gate later.
 */
#include "core/Cleaner.h"
#include "core/ExclusionStore.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "kit/ButtonStyles.h"
#include "kit/ConfirmRequest.h"
#include "kit/EmptyHint.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/ScanButton.h"
#include "kit/ThemedLabel.h"
#include "largefiles/ui/LargeFileList.h"
#include "largefiles/ui/LargeFilesView.h"
#include "platform/DefaultsStore.h"
#include "support/FakeScreenHost.h"
#include "support/Gate.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

using namespace qv;
using namespace qv::test;
using Category = LargeFile::Category;

namespace {

using qv::test::Gate;

// One screen over files of a fixture HOME, with its own preferences and history, and a scan the test may hold.
struct Screen {
    // Members are built in this order and destroyed in reverse: prefs is made from store, so store
    // must come before it, and the tree outlives the history whose file lies in it.
    TestTree tree;
    platform::DefaultsStore store { QStringLiteral("com.quillotaver.test") };
    Preferences prefs { store };
    std::unique_ptr<HistoryStore> history;
    FakeScreenHost host;
    // Shared by the held scan and the held removal. It is a signal and not a latch: an emission
    // before the coroutine waits on it is lost, so open it after the held state has been seen.
    Gate gate;
    bool holdScan = false;
    bool holdClean = false; // the removal waits for the gate, so a test sees the screen while it runs
    bool incomplete = false;
    // Read anew by each scan, so a change to this list shows after the next rescan. Tests index it
    // in the order the constructor adds: 1 is the installer of 8000 bytes, 3 the report of 6000.
    QList<LargeFile> files;
    // Grows by one entry per scan started, as rootsAsked does, so the size also tells whether a
    // click started a scan at all.
    QList<qint64> thresholds;
    QList<QList<Path>> rootsAsked;
    LargeFilesView* view = nullptr;

    // Fills the home, builds the services and creates the view last, since the lambdas handed to
    // it use the members set up before. The five sizes add up to 35000 bytes, which the summary
    // shows as 35 KB.
    Screen()
    {
        ExclusionStore::shared().reload();
        const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-400);
        // One date serves for both date fields of the LargeFile; nullopt, as for the report,
        // leaves both empty.
        const auto add = [this](const char* rel, qint64 size, Category c, std::optional<QDateTime> when) {
            const Path p = tree.file(QString::fromUtf8(rel), size, when);
            files.append(LargeFile { p, size, when, when, c });
        };
        add("Videos/家庭录像 2019.mkv", 9000, Category::video, old);
        add("Downloads/ubuntu-24.04-desktop-amd64.iso", 8000, Category::installer, QDateTime::currentDateTimeUtc());
        add("Videos/clip 2.mov", 7000, Category::video, old);
        add("Documents/年度报告.pdf", 6000, Category::document, std::nullopt);
        add("Downloads/backup.tar.gz", 5000, Category::archive, old);
        history = std::make_unique<HistoryStore>(tree.path("history.json"));
        LargeFilesModel::Services s;
        s.history = history.get();
        // The entries are taken by value so that they live in the coroutine's frame across the
        // wait. The captured this is read through the lambda object, which must therefore outlive
        // the wait too.
        s.clean = [this](QList<ScanEntry> entries) -> QCoro::Task<CleanReport> {
            if (holdClean)
                co_await qCoro(&gate, &Gate::opened);
            co_return co_await Cleaner::clean(std::move(entries));
        };
        s.defaultRoots = [this] { return QList<Path> { tree.path("Downloads") }; };
        // Notes the request before it may wait, so a test can check what was asked for while the
        // scan is still held.
        s.scan = [this](qint64 threshold, QList<Path> roots, ScanTokenPtr token,
                     std::function<void(double)> progress) -> QCoro::Task<LargeFileScanner::ScanResult> {
            thresholds << threshold;
            rootsAsked << roots;
            // Progress is reported ahead of the wait, which leaves the meter at 0.5 for as long as
            // the gate stays shut.
            if (holdScan) {
                progress(0.5);
                co_await qCoro(&gate, &Gate::opened);
            }
            // The fixture's files are small: "100 MB" finds them all, "500 MB" the two largest, "1 GB" none.
            const qint64 least = threshold == 100'000'000 ? 0 : threshold == 500'000'000 ? 8000 : 1LL << 62;
            QList<LargeFile> out;
            for (const LargeFile& f : files)
                if (f.size >= least)
                    out << f;
            // A cancelled token marks the result incomplete just as the flag does; the files found
            // are handed back either way.
            co_return LargeFileScanner::ScanResult { out, incomplete || token->cancelled() };
        };
        view = new LargeFilesView(host, new LargeFilesModel(s), prefs);
        view->resize(1020, 760);
    }
    // Runs before the members are destroyed, so the view goes while the host, the preferences and
    // the history it works with still exist.
    ~Screen() { delete view; }

    LargeFilesModel* model() const { return view->model(); }
    // Showing the view is what starts the first scan. If the wait times out, the macro returns
    // from this helper but not from the calling test, which goes on to its own checks.
    void showAndScan()
    {
        view->show();
        QTRY_VERIFY(model()->hasScanned());
    }
    void save(const char* name)
    {
        // Layouts and widgets shown by a layout settle through posted events.
        QApplication::processEvents();
        QApplication::processEvents();
        view->grab().save(artifactsDir() + "/" + name);
    }
};

// Marks a selected chip with a trailing "*", so one comparison covers the order, the texts and the
// selection.
QStringList chipTexts(const QList<FilterChip*>& chips)
{
    QStringList out;
    for (const FilterChip* c : chips)
        out << c->text() + (c->isSelected() ? "*" : "");
    return out;
}

// Header rows have no file, hence the null test. A name that is not listed gives -1, so rows are
// looked up by name and not by a number that shifts with sorting or filtering.
int fileRow(const LargeFileListModel* rows, const char* name)
{
    for (int r = 0; r < rows->rowCount(); ++r)
        if (const LargeFile* f = rows->file(r); f && displayPath(f->url.filename()) == QString::fromUtf8(name))
            return r;
    return -1;
}

} // namespace

class TestLargeFilesView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { kit::installFonts(); }

    void firstScanShowsGroupedResults()
    {
        Screen s;
        // These two checks come before the view is shown, so they see the screen as it is without
        // any scan result.
        QCOMPARE(s.view->statusText(), QString("勾选不再需要的文件后统一移除"));
        QVERIFY(!s.view->removeButton()->isEnabled());
        s.showAndScan();
        QCOMPARE(s.thresholds, QList<qint64>({ 100'000'000 }));
        QCOMPARE(s.view->content()->currentWidget(), s.view->resultsPage());
        QVERIFY(s.view->filterBar()->isVisible());
        QVERIFY(!s.view->incompleteBanner()->isVisible());
        QCOMPARE(chipTexts(s.view->thresholdChips()), QStringList({ "≥ 100 MB*", "≥ 500 MB", "≥ 1 GB" }));
        QCOMPARE(chipTexts(s.view->sortChips()), QStringList({ "按体积*", "按修改时间", "按名称" }));
        // The chip of the whole list counts 5, and a category without files gets no chip, which is
        // why four follow it and not one for each category there is.
        QCOMPARE(chipTexts(s.view->categoryChips()),
            QStringList({ "全部 · 5*", "视频 · 2", "文档 · 1", "压缩包 · 1", "安装包 · 1" }));
        QCOMPARE(s.view->summaryTitle()->text(), QString("5 个大文件 · 共 35 KB"));
        QCOMPARE(s.view->summaryDetail()->text(), QString("移除的文件会先放进废纸篓，可以随时恢复"));
        QVERIFY(!s.view->summarySelection()->isVisible());
        QCOMPARE(s.view->chooserButton()->text(), QString("默认目录"));
        QVERIFY(!s.view->restoreButton()->isVisible());

        // Headers in category order, rows inside; the folder line uses "~".
        const LargeFileListModel* rows = s.view->listModel();
        QStringList headers;
        for (int r = 0; r < rows->rowCount(); ++r)
            if (rows->item(r).header)
                headers << rows->data(rows->index(r)).toString();
        QCOMPARE(headers, QStringList({ "视频", "文档", "压缩包", "安装包" }));
        QCOMPARE(LargeFileListView::folderLine(s.tree.path("Videos/clip 2.mov")), QString("~/Videos"));
        QCOMPARE(LargeFileListView::folderLine(s.tree.path("x.bin")), QString("~"));
        QCOMPARE(LargeFileListView::folderLine("/opt/big/file.bin"), QString("/opt/big"));
        LargeFile linked { s.tree.path("Videos/clip.mov"), 3000, {}, {}, LargeFile::Category::video,
            { s.tree.path("Desktop/clip.mov"), s.tree.path("Documents/old/clip.mov") } };
        QCOMPARE(LargeFileListView::detailLine(linked),
            QStringLiteral("~/Videos · 另有 2 个硬链接：~/Desktop/clip.mov、~/Documents/old/clip.mov"));

        // Clicks: the name toggles like the checkbox, the size does nothing, the header takes the group.
        LargeFileListView* list = s.view->list();
        const int clip = fileRow(rows, "clip 2.mov");
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {}, list->centreOf(clip, LargeFileListView::Hit::nameColumn));
        QCOMPARE(s.model()->selected().size(), 1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->centreOf(clip, LargeFileListView::Hit::size));
        QCOMPARE(s.model()->selected().size(), 1);
        // Row 0 is the video header. One of its two files is already selected, and the click
        // completes the group: the count goes from 1 to 2 and not back to 0.
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {}, list->centreOf(0, LargeFileListView::Hit::groupCheckbox));
        QCOMPARE(s.model()->selected().size(), 2);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
            list->centreOf(fileRow(rows, "backup.tar.gz"), LargeFileListView::Hit::checkbox));
        QCOMPARE(s.model()->selected().size(), 3);
        QVERIFY(s.view->summarySelection()->isVisible());
        // 9000 and 7000 for the two videos plus 5000 for the archive make 21000 bytes, shown as 21
        // KB.
        QCOMPARE(s.view->summarySelection()->text(), QString("已选 3 项 · 21 KB"));
        QCOMPARE(s.view->statusText(), QString("已选 3 项 · 21 KB"));
        QVERIFY(s.view->removeButton()->isEnabled());
        QVERIFY(s.view->deselectButton()->isVisible());
        // Checks hitAt against centreOf: the centre computed for a part of the row must be
        // recognised as that same part, or the clicks above would land elsewhere.
        QVERIFY(
            list->hitAt(clip, list->centreOf(clip, LargeFileListView::Hit::reveal)) == LargeFileListView::Hit::reveal);
        std::unique_ptr<QMenu> menu(list->rowMenu(clip, nullptr));
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions()[0]->text(), QString("快速查看"));
        s.save("largefiles_results.png");

        // A filter shows plain counts; the selection still counts what it hides.
        s.view->categoryChips()[1]->click();
        QCOMPARE(s.model()->categoryFilter(), std::optional<Category>(Category::video));
        QCOMPARE(s.view->summaryDetail()->text(), QString("已筛选 2 / 5 个文件 · 移除的文件会先放进废纸篓"));
        QCOMPARE(s.view->summarySelection()->text(), QString("已选 3 项 · 21 KB"));
        QCOMPARE(chipTexts(s.view->categoryChips()).first(), QString("全部 · 5"));
        // A search that matches nothing keeps the filters.
        QTest::keyClicks(s.view->searchField(), "zzz");
        QCOMPARE(s.view->content()->currentWidget(), s.view->noMatchHint());
        QVERIFY(s.view->filterBar()->isVisible());
        // Sorting stays usable while no row matches, and the chip's mark moves even though there
        // is nothing to reorder.
        s.view->sortChips()[2]->click();
        QCOMPARE(chipTexts(s.view->sortChips()), QStringList({ "按体积", "按修改时间", "按名称*" }));
    }

    void progressThresholdsAndFolders()
    {
        Screen s;
        // Must be set before show(), because showing starts the scan at once and the flag is read
        // inside it.
        s.holdScan = true;
        s.view->show();
        QTRY_COMPARE(s.view->content()->currentWidget(), s.view->progressPage());
        QTRY_COMPARE(s.view->progressMeter()->value(), 0.5);
        QVERIFY(s.view->scanButton()->isScanning());
        QVERIFY(!s.view->filterBar()->isVisible());
        s.save("largefiles_progress.png");
        // During a scan a threshold chip does nothing; folders change but start nothing.
        s.view->thresholdChips()[1]->click();
        QVERIFY(s.model()->threshold() == LargeFileScanner::Threshold::medium);
        // Replaces the folder dialog. A wrong button label or start folder answers like a
        // cancelled dialog, so the check of the chooser's text below fails instead of passing
        // unnoticed.
        s.view->setFolderChooser([&s](QWidget*, const kit::FolderChoice& c) -> std::optional<QStringList> {
            if (c.acceptLabel != "扫描" || c.startFolder != displayPath(s.tree.home()))
                return std::nullopt;
            return QStringList { displayPath(s.tree.path("Videos")), displayPath(s.tree.path("Documents")) };
        });
        s.view->chooseFolders();
        QCOMPARE(s.view->chooserButton()->text(), QString("已选 2 个目录"));
        QVERIFY(s.view->restoreButton()->isVisible());
        // Still the one request made by the first scan: the new folders are kept and take effect
        // with the next one, which the threshold chip starts below.
        QCOMPARE(s.rootsAsked.size(), 1);
        s.holdScan = false;
        emit s.gate.opened();
        QTRY_VERIFY(s.model()->hasScanned());

        s.view->thresholdChips()[1]->click();
        QTRY_VERIFY(s.model()->hasScanned() && !s.model()->scanning());
        QCOMPARE(s.thresholds.last(), 500'000'000);
        QCOMPARE(s.rootsAsked.last(), QList<Path>({ s.tree.path("Videos"), s.tree.path("Documents") }));
        QCOMPARE(chipTexts(s.view->thresholdChips()), QStringList({ "≥ 100 MB", "≥ 500 MB*", "≥ 1 GB" }));
        // Pressing the current threshold does nothing.
        s.view->thresholdChips()[1]->click();
        QCOMPARE(s.thresholds.size(), 2);

        // A complete scan with nothing at the threshold names it.
        s.files.clear();
        s.view->rescan();
        QTRY_VERIFY(s.model()->hasScanned());
        QCOMPARE(s.view->content()->currentWidget(), s.view->noFilesHint());
        QCOMPARE(s.view->noFilesHint()->titleLabel()->text(), QString("没有超过 500 MB 的文件"));
        QVERIFY(s.view->noFilesHint()->detailLabel()->text().startsWith("试试降低体积阈值"));
        s.save("largefiles_empty.png");
        // At the lowest threshold offered there is nothing lower to try.
        s.view->thresholdChips()[0]->click();
        QTRY_VERIFY(s.model()->hasScanned() && !s.model()->scanning());
        QCOMPARE(s.view->content()->currentWidget(), s.view->noFilesHint());
        QCOMPARE(s.view->noFilesHint()->titleLabel()->text(), QString("没有超过 100 MB 的文件"));
        QVERIFY(!s.view->noFilesHint()->detailLabel()->text().contains("阈值"));
        s.save("largefiles_empty_lowest.png");
        s.view->thresholdChips()[1]->click();
        QTRY_VERIFY(s.model()->hasScanned() && !s.model()->scanning());
        // The same empty list with the incomplete flag leads to another page: a scan that did not
        // see everything cannot say that there are no such files.
        s.incomplete = true;
        s.view->rescan();
        QTRY_VERIFY(s.model()->hasScanned());
        QCOMPARE(s.view->content()->currentWidget(), s.view->incompleteHint());
        s.save("largefiles_incomplete_empty.png");

        // With no scan running, going back to the default folders starts one by itself, and the
        // last roots asked for are the defaults.
        s.view->restoreDefaultFolders();
        QTRY_VERIFY(s.model()->hasScanned());
        QCOMPARE(s.view->chooserButton()->text(), QString("默认目录"));
        QCOMPARE(s.rootsAsked.last(), QList<Path>({ s.tree.path("Downloads") }));
        // A single folder is shown by its last name and an empty list by the default label; two
        // folders gave a count further up.
        QCOMPARE(LargeFilesView::chooserLabel(QList<Path> { "/media/al/Backup" }), QString("Backup"));
        QCOMPARE(LargeFilesView::chooserLabel(QList<Path> {}), QString("默认目录"));
    }

    void incompleteBannerAboveFindings()
    {
        Screen s;
        s.incomplete = true;
        s.showAndScan();
        QCOMPARE(s.view->content()->currentWidget(), s.view->resultsPage());
        QVERIFY(s.view->incompleteBanner()->isVisible());
        s.save("largefiles_incomplete_banner.png");
    }

    void removalWithAndWithoutConfirmation()
    {
        Screen s;
        s.showAndScan();
        // 8000 for the image and 6000 for the report make the 14 KB of the message below.
        s.model()->toggleSelection(s.files[1]); // the installer image
        s.model()->toggleSelection(s.files[3]); // the report
        s.view->requestRemoval();
        PendingConfirm* confirm = s.view->pendingConfirm();
        QVERIFY(confirm->pending());
        QCOMPARE(confirm->pending()->title, QString("确认移除选中的大文件？"));
        QCOMPARE(confirm->pending()->message, QString("将移除 2 个文件，约 14 KB，移到废纸篓后可从活动记录放回原处。"));
        QCOMPARE(confirm->pending()->confirmTitle, QString("移到废纸篓"));
        // Cancelling must leave both the file and the selection alone: the next request asks again
        // without selecting anything anew.
        confirm->alert()->cancelButton()->click();
        QTRY_VERIFY(!confirm->pending());
        QVERIFY(std::filesystem::exists(s.files[1].url));

        s.view->requestRemoval();
        confirm->alert()->confirm();
        QTRY_VERIFY(!s.view->isCleaning() && s.model()->report());
        QVERIFY(!std::filesystem::exists(s.files[1].url));
        QCOMPARE(s.host.toasts.size(), 1);
        // The deletion engine measures what it removes, so the freed bytes are the report's, not the scan's.
        const QString freed = formatBytes(s.model()->report()->freed);
        // Disk use is counted in blocks and may exceed the 14000 bytes written, so this is a lower
        // bound and the texts are built from the report.
        QVERIFY(s.model()->report()->freed >= 14000);
        // In the Trash, not yet freed.
        QCOMPARE(s.model()->report()->trashedBytes, s.model()->report()->freed);
        QCOMPARE(s.host.toasts[0].first, "已移到废纸篓 " + freed + "，清空后释放");
        // Emptying the Trash is offered because the bytes now sit there. The refused removal
        // further down moves nothing, and its toast carries an empty action.
        QVERIFY(s.host.toasts[0].second == ToastAction::emptyTrash());
        QCOMPARE(s.host.diskRefreshes, 1);
        QCOMPARE(s.host.trashRefreshes, 1);
        QCOMPARE(s.view->statusText(), "已移到废纸篓 " + freed + "，清空后释放，失败 0 项");
        QCOMPARE(s.view->status()->color(), Theme::success());
        QCOMPARE(s.history->records().size(), 1);

        // Off: at once, no alert. A file the guard refuses makes the footer amber.
        s.prefs.setConfirmBeforeClean(false);
        // A real file in the fixture home, so the removal fails because it is refused and not
        // because the file is missing: 0 bytes freed, 1 failed.
        const Path key = s.tree.file(".ssh/id_large", 3000);
        s.files = { LargeFile { key, 3000, {}, {}, Category::other } };
        s.view->rescan();
        QTRY_VERIFY(s.model()->hasScanned());
        s.model()->toggleSelection(s.files[0]);
        s.view->requestRemoval();
        QVERIFY(!confirm->pending());
        QTRY_VERIFY(!s.view->isCleaning() && s.model()->report());
        QCOMPARE(s.view->statusText(), QString("已释放 %1，失败 1 项").arg(formatBytes(0)));
        QCOMPARE(s.view->status()->color(), Theme::warning());
        QVERIFY(s.host.toasts.last().second == ToastAction {});
        // Nothing selected: nothing at all.
        s.view->requestRemoval();
        QCOMPARE(s.host.toasts.size(), 2);
    }

    void removalButtonIsBusyWhileRemoving()
    {
        Screen s;
        s.prefs.setConfirmBeforeClean(false);
        s.showAndScan();
        s.model()->toggleSelection(s.files[0]);
        // Set after the first scan, as the gate is meant to hold the removal alone here.
        s.holdClean = true;
        s.view->requestRemoval();
        // No wait is needed: the request runs up to the gate before it returns, so the busy state
        // is there at once.
        QVERIFY(s.view->isCleaning());
        QCOMPARE(s.view->removeButton()->text(), QString("正在移除…"));
        QVERIFY(!s.view->removeButton()->isEnabled());
        s.view->requestRemoval(); // ignored while one runs
        emit s.gate.opened();
        QTRY_VERIFY(!s.view->isCleaning());
        // A second removal would have added a toast of its own; one toast shows that the repeated
        // request was dropped and not queued.
        QCOMPARE(s.host.toasts.size(), 1);
        QCOMPARE(s.view->removeButton()->text(), QString("移到废纸篓"));
    }

    void fiveThousandFindingsStayLazy()
    {
        Screen s;
        QList<LargeFile> many;
        // These entries have no files on disk; the scan merely returns them. Sizes fall by one
        // byte from file to file, and the remainder by 7 spreads them over seven categories.
        for (int i = 0; i < 5000; ++i)
            many << LargeFile { pathFromUtf8(QStringLiteral("/data/set%1/file%2.bin").arg(i % 50).arg(i)),
                qint64(5000000 - i), {}, {}, LargeFile::allCategories()[i % 7] };
        s.files = many;
        s.showAndScan();
        // 5000 file rows and one header for each of the seven categories.
        QCOMPARE(s.view->listModel()->rowCount(), 5007);
        QTest::keyClicks(s.view->searchField(), "file49");
        // The names that match are file49, file490 to file499 and file4900 to file4999, 111 in
        // all; with up to seven headers that makes 118 rows.
        QVERIFY(s.view->listModel()->rowCount() < 200);
        s.save("largefiles_many.png");
    }
};

QV_TEST_MAIN_WIDGETS(TestLargeFilesView)
#include "test_large_files_view.moc"
