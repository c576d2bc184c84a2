/*
 * Drives the duplicates screen from scan to removal and checks its rows, texts, toasts, history
 * and the files on disk. Each case builds its own Screen, which lays copies in a fixture HOME and
 * wires the model to Screen::scan. That coroutine runs the real scanner, returns groups set by the
 * case, or first waits at a gate so that the state during a scan can be inspected. Fixture files
 * must exist before showAndScan(), because showing the view starts the first scan. Results arrive
 * through the event loop, so the cases poll with the QTRY macros.
 */
#include "core/ExclusionStore.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "duplicates/ui/DuplicateGroupList.h"
#include "duplicates/ui/DuplicatesView.h"
#include "kit/ButtonStyles.h"
#include "kit/ConfirmRequest.h"
#include "kit/EmptyHint.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/ScanButton.h"
#include "kit/ThemedLabel.h"
#include "platform/DefaultsStore.h"
#include "support/FakeScreenHost.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QApplication>
#include <QMenu>
#include <QStackedWidget>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <algorithm>

using namespace qv;
using namespace qv::test;
using Hit = DuplicateGroupListView::Hit;

namespace {

constexpr qint64 MiB = 1 << 20;

// Exists only for its signal: a held scan awaits it, and the case decides when to emit it.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// Regular files of at least 1 MiB under /usr/share, the real content the copies are made of; a stand-in of
// fixed bytes when this machine has too few.
QList<QByteArray> realContents(int count)
{
    QList<QByteArray> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator("/usr/share", ec);
         it != std::filesystem::recursive_directory_iterator() && out.size() < count; it.increment(ec)) {
        if (ec || !it->is_regular_file(ec) || it->is_symlink(ec))
            continue;
        const auto size = it->file_size(ec);
        // The error is tested before the size because a failed file_size() returns the largest
        // uintmax_t. The upper bound keeps each content, which is held in memory and written
        // several times, at 8 MiB or less.
        if (ec || size < std::uintmax_t(MiB) || size > std::uintmax_t(8 * MiB))
            continue;
        QFile f(QString::fromStdString(it->path().native()));
        if (f.open(QIODevice::ReadOnly)) {
            QByteArray data = f.readAll();
            // Two files with equal bytes would end up in one duplicate group, and cases that
            // expect two groups would see one.
            if (!out.contains(data))
                out << data;
        }
    }
    for (int i = int(out.size()); i < count; ++i)
        out << QByteArray(MiB + i * 4096, char('a' + i));
    // Largest first, whatever files the machine has: the cases rank their groups by what they free.
    std::sort(out.begin(), out.end(), [](const QByteArray& a, const QByteArray& b) { return a.size() > b.size(); });
    return out;
}

// One screen over a fixture HOME whose Downloads and Documents hold copies; the real scanner and the real
// deletion engine, unless the test hands in groups of its own or holds the scan.
struct Screen {
    TestTree tree;
    // Must stay above prefs, which is constructed from it; members are initialised in declaration
    // order.
    platform::DefaultsStore store { QStringLiteral("com.quillotaver.test") };
    Preferences prefs { store };
    std::unique_ptr<HistoryStore> history;
    FakeScreenHost host;
    Gate gate;
    // Read once, when a scan starts. Clearing it while a scan waits at the gate affects only later
    // scans.
    bool hold = false;
    // Unset means the real scanner runs; a set but empty list means a scan that finds nothing. It
    // is read after the gate, so a case can still choose the result while the scan is held.
    std::optional<QList<DuplicateGroup>> fakeGroups;
    DuplicatesView* view = nullptr;

    Screen()
    {
        // The exclusion paths live in the standard defaults and a shared store, outside the
        // fixture tree. Emptying and reloading them keeps one case's exclusions from hiding files
        // in the next.
        platform::DefaultsStore::standard().setStringList(ExclusionStore::pathsKey, {});
        ExclusionStore::shared().reload();
        tree.folder("Downloads");
        tree.folder("Documents");
        history = std::make_unique<HistoryStore>(tree.path("history.json"));
        DuplicatesModel::Services s;
        s.history = history.get();
        // The lambdas capture this, so the Screen has to stay at its address for as long as the
        // model can call them.
        s.defaultRoots = [this] { return QList<Path> { tree.path("Downloads"), tree.path("Documents") }; };
        // A plain lambda over a member coroutine: a coroutine lambda's frame would refer to its closure.
        s.scan = [this](QList<Path> roots, qint64 minSize, ScanTokenPtr token,
                     std::function<void(DuplicateScanner::Progress)> progress) {
            return scan(std::move(roots), minSize, std::move(token), std::move(progress));
        };
        view = new DuplicatesView(host, new DuplicatesModel(s), prefs);
        view->resize(1020, 720);
    }
    // The destructor body runs before the members are destroyed, so the view goes while host,
    // prefs, history and the gate, which it or its model was given, still exist.
    ~Screen() { delete view; }

    QCoro::Task<QList<DuplicateGroup>> scan(
        QList<Path> roots, qint64 minSize, ScanTokenPtr token, std::function<void(DuplicateScanner::Progress)> progress)
    {
        if (hold) {
            // A fixed stage text and fraction, so that progressPanelThenResults can compare the
            // panel with exact values.
            progress({ QStringLiteral("正在预筛候选文件…"), 0.4 });
            // The signal is only noticed once this await is reached. An earlier emit would be lost
            // and the scan would wait for good, so the cases wait for scanning() before they open
            // the gate.
            co_await qCoro(&gate, &Gate::opened);
        }
        // The token is not looked at here, so a cancelled scan still returns these groups;
        // stoppedRescanIsSaid relies on that.
        if (fakeGroups)
            co_return QList<DuplicateGroup>(*fakeGroups);
        co_return co_await DuplicateScanner::scan(roots, minSize, token, progress);
    }
    DuplicatesModel* model() const { return view->model(); }
    DuplicateGroupListView* list() const { return view->list(); }
    DuplicateGroupListModel* rows() const { return view->listModel(); }
    // Copies of `content`, the first (oldest) in Downloads, the others in Documents.
    QList<Path> copies(const char* name, const QByteArray& content, int count)
    {
        QList<Path> out;
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-30);
        for (int i = 0; i < count; ++i) {
            // For count 3 and the name "a.bin" this gives Downloads/a.bin, Documents/a.bin and
            // "Documents/a.bin (2)"; the suffix keeps the second and later copies in Documents
            // apart.
            const Path p = tree.file(Path(std::string(i == 0 ? "Downloads/" : "Documents/") + name
                                         + (i < 2 ? "" : " (" + std::to_string(i) + ")")),
                content);
            // Distinct dates one day apart, 30 days ago for the first, 29 for the second, leave no
            // tie for oldest. The cases expect the first path to be the keeper.
            tree.setModified(p, base.addDays(i));
            out << p;
        }
        return out;
    }
    // Finds a group by one of its files, for cases where the position in groups() is not to be
    // relied on. A path in no group ends the program through qFatal, which is why no return
    // follows it.
    const DuplicateGroup& groupOf(const Path& file) const
    {
        for (const DuplicateGroup& g : model()->groups())
            for (const DuplicateFile& f : g.files)
                if (f.url == file)
                    return g;
        qFatal("no group holds the file");
    }
    void showAndScan()
    {
        view->show();
        // Runs the event loop until the scan has finished. On a timeout the macro returns from
        // this helper only; the case is marked failed but its next lines still run.
        QTRY_VERIFY(model()->hasScanned());
    }
    void rescan()
    {
        view->rescan();
        QTRY_VERIFY(model()->hasScanned());
    }
    void removeNow()
    {
        // Without the confirmation, requestRemoval() starts the deletion directly. The preference
        // stays off for the rest of this Screen.
        prefs.setConfirmBeforeClean(false);
        view->requestRemoval();
        QTRY_VERIFY(!view->isCleaning());
    }
    QStringList menuTexts(int row)
    {
        // The caller owns the menu even though the view is its parent; deleting it here also takes
        // it out of the view's children.
        std::unique_ptr<QMenu> menu(list()->menuFor(row, view));
        QStringList out;
        for (QAction* a : menu->actions())
            out << a->text();
        return out;
    }
    // Picks the action by its exact text. If no action matches nothing happens, so the case has to
    // check the effect afterwards.
    void trigger(int row, const QString& text)
    {
        std::unique_ptr<QMenu> menu(list()->menuFor(row, view));
        for (QAction* a : menu->actions())
            if (a->text() == text)
                a->trigger();
    }
    void save(const char* name)
    {
        QApplication::processEvents();
        QApplication::processEvents();
        // The result of save() is not checked: the picture is for looking at, and a failed write
        // does not fail the case.
        view->grab().save(artifactsDir() + "/" + name);
    }
};

} // namespace

class TestDuplicatesView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kit::installFonts(); }

    // A rescan stopped from the header keeps what it found, and says that the list is not everything; the
    // next whole scan drops the note.
    void stoppedRescanIsSaid()
    {
        Screen s;
        const QList<QByteArray> data = realContents(2);
        s.copies("a.bin", data[0], 2);
        s.copies("b.bin", data[1], 2);
        s.showAndScan();
        QCOMPARE(s.model()->groups().size(), 2);
        QVERIFY(!s.model()->stopped());
        QVERIFY(!s.view->stoppedNote()->isVisible());

        // Stopped late, the scan had found the same groups again: they show, with the note.
        const QList<DuplicateGroup> found = s.model()->groups();
        // Set before rescan() because the scan reads it as soon as it starts.
        s.hold = true;
        s.view->rescan();
        QTRY_VERIFY(s.model()->scanning());
        // The scan button doubles as the stop button while a scan runs. The click cancels the
        // token, but the scan stays at the gate until the signal below.
        QTest::mouseClick(s.view->scanButton()->button(), Qt::LeftButton);
        QVERIFY(s.model()->scanToken()->cancelled());
        s.hold = false;
        // Taken from the first scan, so the stopped scan ends with the same two groups and the
        // only visible difference is the note.
        s.fakeGroups = found;
        emit s.gate.opened();
        QTRY_VERIFY(!s.model()->scanning());
        QVERIFY(s.model()->stopped());
        QCOMPARE(s.model()->groups().size(), 2);
        QVERIFY(s.view->stoppedNote()->isVisible());
        QCOMPARE(s.view->stoppedNote()->text(), DuplicatesView::stoppedText());
        s.save("duplicates_stopped.png");
        // Stopped before anything was found: the empty page says stopped, not "no duplicates".
        s.hold = true;
        // An empty list, not an unset optional: the scan returns no groups instead of falling
        // through to the real scanner.
        s.fakeGroups = QList<DuplicateGroup> {};
        s.view->rescan();
        QTRY_VERIFY(s.model()->scanning());
        QTest::mouseClick(s.view->scanButton()->button(), Qt::LeftButton);
        s.hold = false;
        emit s.gate.opened();
        QTRY_VERIFY(!s.model()->scanning());
        QCOMPARE(s.view->emptyHint()->titleLabel()->text(), QString("已停止扫描"));

        // Back to the real scanner. The files were never touched, so it finds both groups again,
        // this time without a stop.
        s.fakeGroups.reset();
        s.rescan();
        QVERIFY(!s.model()->stopped());
        QCOMPARE(s.model()->groups().size(), 2);
        QVERIFY(!s.view->stoppedNote()->isVisible());
    }

    void progressPanelThenResults()
    {
        Screen s;
        const QList<QByteArray> data = realContents(2);
        s.copies("manual.pdf", data[0], 3);
        s.copies("track.ogg", data[1], 2);
        // Has to come before show(), which starts the scan.
        s.hold = true;
        s.view->show();
        QTRY_VERIFY(s.model()->scanning());
        QCOMPARE(s.view->content()->currentWidget(), s.view->progressPanel());
        QCOMPARE(s.view->stageLabel()->text(), "正在预筛候选文件…");
        // Polled, since the meter need not show the reported value at the moment scanning() turns
        // true.
        QTRY_COMPARE(s.view->progressMeter()->value(), 0.4);
        QVERIFY(!s.view->expandAllButton()->isVisible());
        QCOMPARE(s.view->scanButton()->button()->text(), "停止");
        s.save("duplicates_progress.png");
        // No groups were set, so after the gate the real scanner runs and the results below come
        // from the files on disk.
        emit s.gate.opened();
        QTRY_VERIFY(s.model()->hasScanned());
        QCOMPARE(s.view->content()->currentWidget(), s.view->resultsList());
        QCOMPARE(s.model()->groups().size(), 2);
        QCOMPARE(s.model()->stage(), "扫描完成");
        // The group that frees the most is first, and the only one open: header, three rows, header.
        QCOMPARE(s.rows()->rowCount(), 5);
        QCOMPARE(s.view->summaryTitle()->text(),
            fill("{0} 组重复文件 · 可回收 {1}",
                { "2", formatBytes(s.model()->groups()[0].reclaimable() + s.model()->groups()[1].reclaimable()) }));
    }

    void expandAllCollapsesAndExpands()
    {
        Screen s;
        const QList<QByteArray> data = realContents(2);
        s.copies("a.bin", data[0], 2);
        s.copies("b.bin", data[1], 2);
        s.showAndScan();
        QVERIFY(s.view->expandAllButton()->isVisible());
        // One of the two groups is open after a scan, and one open group is enough for the button
        // to offer collapsing.
        QCOMPARE(s.view->expandAllButton()->text(), "收起全部");
        s.view->expandAllButton()->click();
        QVERIFY(s.model()->expanded().isEmpty());
        QCOMPARE(s.rows()->rowCount(), 2);
        QCOMPARE(s.view->expandAllButton()->text(), "展开全部");
        s.view->expandAllButton()->click();
        // Both groups open: two headers and two files under each, 2 × (1 + 2) = 6 rows. Closing
        // one below takes away its two file rows and leaves 4.
        QCOMPARE(s.rows()->rowCount(), 6);
        // A tap on a header's name closes its card.
        s.list()->activate(s.rows()->headerRow(s.model()->groups()[1].hash), Hit::nameBlock);
        QCOMPARE(s.rows()->rowCount(), 4);
        QCOMPARE(s.view->expandAllButton()->text(), "收起全部");
    }

    void keeperLockAndSetKeeper()
    {
        Screen s;
        const QList<QByteArray> data = realContents(1);
        const QList<Path> files = s.copies("report.pdf", data[0], 3);
        s.showAndScan();
        // A copy, because the selection and the keeper change below while g is still used to ask
        // about the same group.
        const DuplicateGroup g = s.model()->groups()[0];
        const int keeperRow = s.rows()->fileRow(files[0]);
        const int otherRow = s.rows()->fileRow(files[2]);
        // The keeper's menu lacks the entry that makes a file the keeper, since it already is.
        QCOMPARE(s.menuTexts(keeperRow), QStringList({ "快速查看", localized("在访达中显示") }));
        QCOMPARE(s.menuTexts(otherRow), QStringList({ "快速查看", localized("在访达中显示"), "设为保留" }));
        s.list()->activate(keeperRow, Hit::checkbox); // the lock does nothing
        QVERIFY(s.model()->selected().empty());
        // The group checkbox selects every copy but the keeper, here files[1] and files[2].
        s.list()->activate(s.rows()->headerRow(g.hash), Hit::groupCheckbox);
        QCOMPARE(s.model()->selected(), DuplicatesModel::Selection({ files[1], files[2] }));
        QVERIFY(s.model()->allCopiesSelected(g));
        // Making a selected copy the keeper must also deselect it, or the file to keep would be
        // removed. The old keeper, files[0], is not selected in exchange, so only files[1] stays.
        s.trigger(otherRow, "设为保留");
        QCOMPARE(s.model()->keeper(g).url, files[2]);
        QCOMPARE(s.model()->selected(), DuplicatesModel::Selection({ files[1] }));
        QCOMPARE(s.menuTexts(keeperRow), QStringList({ "快速查看", localized("在访达中显示"), "设为保留" }));
        QCOMPARE(s.view->summarySelection()->text(), fill("已选 {0} 份 · {1}", { "1", formatBytes(data[0].size()) }));
        QCOMPARE(s.view->statusText(), s.view->summarySelection()->text());
        QVERIFY(s.view->deselectButton()->isVisible());
        // The fixture tree serves as HOME, so its path is shortened to a tilde.
        QVERIFY(DuplicateGroupListView::pathLine(files[1]).startsWith("~/Documents/"));
    }

    void ignoreAndRestore()
    {
        Screen s;
        const QList<QByteArray> data = realContents(2);
        s.copies("big.bin", data[0], 2);
        const QList<Path> small = s.copies("small.bin", data[1], 2);
        s.showAndScan();
        const QString firstHash = s.model()->groups()[0].hash;
        // Selects a copy in the group about to be ignored, to show that ignoring drops it from the
        // selection. A selection left behind would let a removal take files the list no longer
        // shows.
        s.model()->setSelected({ small[1] });
        const int header = s.rows()->headerRow(s.model()->groups()[1].hash);
        QCOMPARE(s.menuTexts(header), QStringList({ "忽略此组" }));
        s.trigger(header, "忽略此组");
        // An ignored group stays in groups() and only loses its rows, so its hash can still be
        // looked up; headerRow() answers -1 for it.
        QCOMPARE(s.rows()->headerRow(s.model()->groups()[1].hash), -1);
        QVERIFY(s.model()->selected().empty());
        QCOMPARE(s.view->summaryTitle()->text(),
            fill("{0} 组重复文件 · 可回收 {1}", { "1", formatBytes(s.model()->groups()[0].reclaimable()) }));
        QVERIFY(s.view->restoreButton()->isVisible());
        QCOMPARE(s.view->restoreButton()->text(), "恢复已忽略的 1 组");
        // With one open group, a selected copy and a put-aside group: the screenshot of the results.
        s.model()->toggle(s.model()->groups()[0].files[1], s.model()->groups()[0]);
        s.save("duplicates_results.png");
        s.trigger(s.rows()->headerRow(firstHash), "忽略此组");
        QCOMPARE(s.rows()->rowCount(), 0);
        QCOMPARE(s.view->summaryTitle()->text(), fill("{0} 组重复文件 · 可回收 {1}", { "0", formatBytes(0) }));
        // With every group ignored the list page stays, empty, instead of the page for no
        // duplicates: there are duplicates, and the restore button can bring them back.
        QCOMPARE(s.view->content()->currentWidget(), s.view->resultsList());
        s.view->restoreButton()->click();
        QCOMPARE(s.model()->visibleGroups().size(), 2);
        QVERIFY(!s.view->restoreButton()->isVisible());
    }

    void emptyState()
    {
        Screen s;
        // A single file has no twin, so the real scanner reports no group.
        s.tree.file(Path("Downloads/alone.bin"), realContents(1)[0]);
        s.showAndScan();
        QCOMPARE(s.view->content()->currentWidget(), s.view->emptyHint());
        QCOMPARE(s.view->emptyHint()->titleLabel()->text(), "没有发现重复文件");
        QVERIFY(!s.view->expandAllButton()->isVisible());
        QVERIFY(!s.view->removeButton()->isEnabled());
        QCOMPARE(s.view->statusText(), "勾选不再需要的副本，每组原始文件保持不动");
        s.save("duplicates_empty.png");
    }

    // In the program's own path: the copies go to the Trash with the toast and one history record, and the
    // record puts them back.
    void removalToTrashAndPutBack()
    {
        Screen s;
        const QList<QByteArray> data = realContents(2);
        const QList<Path> a = s.copies("manual.pdf", data[0], 3);
        const QList<Path> b = s.copies("track.ogg", data[1], 2);
        s.showAndScan();
        // Toggling a group selects all but its keeper: two copies of the first content and one of
        // the second, three in all.
        for (const DuplicateGroup& g : s.model()->groups())
            s.model()->toggleGroup(g);
        QCOMPARE(s.model()->selected().size(), size_t(3));
        // The confirmation preference is untouched here, so the request only puts up a question;
        // nothing is removed until confirm().
        s.view->requestRemoval();
        PendingConfirm* confirm = s.view->pendingConfirm();
        QVERIFY(confirm->pending());
        QCOMPARE(confirm->pending()->title, "确认移除选中的重复副本？");
        QCOMPARE(confirm->pending()->confirmTitle, "移除");
        // The size counts the copies that go, not the whole groups: 2 × data[0] + 1 × data[1].
        QCOMPARE(confirm->pending()->message,
            fill("将移除 {0} 份副本，约 {1}，每组原始文件会保留。",
                { "3", formatBytes(2 * data[0].size() + data[1].size()) }));
        confirm->alert()->cancelButton()->click();
        QTRY_VERIFY(!confirm->pending());
        QVERIFY(std::filesystem::exists(a[1]));

        s.view->requestRemoval();
        confirm->alert()->confirm();
        // Were this second request to run, the counts below would show it: one toast, one refresh
        // each of disk and Trash, one history record.
        s.view->requestRemoval(); // ignored while one runs
        QTRY_VERIFY(!s.view->isCleaning() && s.model()->report());
        for (const Path& p : { a[1], a[2], b[1] })
            QVERIFY(!std::filesystem::exists(p));
        QVERIFY(std::filesystem::exists(a[0]) && std::filesystem::exists(b[0]));
        // Each group is down to its keeper, and a single file is no duplicate, so both groups are
        // gone.
        QVERIFY(s.model()->groups().isEmpty());
        QCOMPARE(s.host.toasts.size(), 1);
        QCOMPARE(s.host.toasts[0].first, "已移到废纸篓 " + formatBytes(s.model()->report()->freed) + "，清空后释放");
        QVERIFY(s.host.toasts[0].second == ToastAction::emptyTrash());
        QCOMPARE(s.host.diskRefreshes, 1);
        QCOMPARE(s.host.trashRefreshes, 1);
        QCOMPARE(s.view->status()->text(),
            "已移到废纸篓 " + formatBytes(s.model()->report()->freed) + "，清空后释放" + "，失败 0 项");
        QVERIFY(s.view->statusColor() == Theme::success());
        QCOMPARE(s.history->records().size(), 1);
        // Copied out of the list, so the record stays valid whatever restore() does to the
        // history.
        const ActivityRecord record = s.history->records().first();
        QCOMPARE(record.detail, "移除 3 个副本，失败 0 项");
        QCOMPARE(record.restoreMap->size(), 3);
        QCOMPARE(s.history->restore(record).restored, 3);
        for (const Path& p : { a[1], a[2], b[1] })
            QVERIFY(std::filesystem::exists(p));
    }

    void toastsCountChangedCopies()
    {
        Screen s;
        const QList<QByteArray> data = realContents(2);
        const QList<Path> a = s.copies("a.bin", data[0], 4);
        const QList<Path> b = s.copies("b.bin", data[1], 2);
        s.showAndScan();
        // Two copies changed since the scan, one went: the freed bytes and the count.
        s.model()->toggleGroup(s.groupOf(a[0]));
        // Only the date changes, not the bytes; that alone is enough for a copy to count as
        // changed and be skipped. a[1] keeps its date and is the one that goes.
        s.tree.setModified(a[2], QDateTime::currentDateTimeUtc());
        s.tree.setModified(a[3], QDateTime::currentDateTimeUtc());
        s.removeNow();
        QCOMPARE(s.host.toasts.last().first,
            fill("{0}，{1} 个文件扫描后被修改已跳过",
                { "已移到废纸篓 " + formatBytes(s.model()->report()->freed) + "，清空后释放", "2" }));
        QVERIFY(s.host.toasts.last().second == ToastAction::emptyTrash());

        // Every selected copy changed: no report, the count alone and no Trash offer.
        s.rescan();
        s.model()->toggleGroup(s.groupOf(b[0]));
        // One byte longer than at the scan. b[1] is the only selected copy, so nothing is left to
        // delete and no report is made.
        std::filesystem::resize_file(b[1], data[1].size() + 1);
        s.removeNow();
        QVERIFY(!s.model()->report());
        QCOMPARE(s.host.toasts.last().first, "1 个文件在扫描后被修改，已跳过删除");
        QVERIFY(s.host.toasts.last().second == ToastAction {});

        // Nothing went and nothing changed: no toast.
        const qsizetype shown = s.host.toasts.size();
        // A path that belongs to no group: the removal finds nothing to do.
        s.model()->setSelected({ s.tree.path("Documents/not-in-a-group") });
        s.removeNow();
        QCOMPARE(s.host.toasts.size(), shown);
    }

    void footerAfterAFailure()
    {
        Screen s;
        const QByteArray data = realContents(1)[0];
        const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-10);
        const Path kept = s.tree.file(Path("Downloads/id.bin"), data);
        const Path ok = s.tree.file(Path("Documents/id.bin"), data);
        // Placed in the fixture's own .ssh folder, outside the two scanned roots, so the case
        // hands in its group rather than scanning for it.
        const Path guarded = s.tree.file(Path(".ssh/id.bin"), data); // the deletion guard refuses it
        // The dates on disk must equal those in the groups below, or the removal would skip the
        // copies as changed and never reach the guard.
        for (const Path& p : { kept, ok, guarded })
            s.tree.setModified(p, old);
        const QString hash = QString::number(data.size()) + "-fixture";
        s.fakeGroups = QList<DuplicateGroup> { DuplicateGroup { hash, data.size(),
            { DuplicateFile { kept, data.size(), old }, DuplicateFile { ok, data.size(), old },
                DuplicateFile { guarded, data.size(), old } } } };
        s.showAndScan();
        s.model()->toggleGroup(s.model()->groups()[0]);
        s.removeNow();
        QCOMPARE(s.model()->report()->failures.size(), 1);
        QCOMPARE(s.view->status()->text(),
            "已移到废纸篓 " + formatBytes(s.model()->report()->freed) + "，清空后释放" + "，失败 1 项");
        QVERIFY(s.view->statusColor() == Theme::warning());
        // The refused file stays in its group.
        QCOMPARE(s.model()->groups().size(), 1);
        // Of three files only ok was moved; kept and guarded remain, which is still enough for a
        // group.
        QCOMPARE(s.model()->groups()[0].files.size(), 2);
        QVERIFY(!s.view->removeButton()->isEnabled());
        s.save("duplicates_footer_failure.png");
    }

    void twoThousandGroupsStayLazy()
    {
        Screen s;
        QList<DuplicateGroup> many;
        for (int i = 0; i < 2000; ++i) {
            // Each group is one byte smaller per file than the one before, so the order by freed
            // size is fixed. The paths are made up and nothing here reads them.
            const qint64 size = 5'000'000 - i;
            many << DuplicateGroup { QString::number(size) + "-" + QString::number(i), size,
                { DuplicateFile { pathFromUtf8(QStringLiteral("/data/a/f%1.bin").arg(i)), size, std::nullopt },
                    DuplicateFile { pathFromUtf8(QStringLiteral("/data/b/f%1.bin").arg(i)), size, std::nullopt } } };
        }
        s.fakeGroups = many;
        s.showAndScan();
        // 2000 headers and the two files of the one open group. Collapsed, only the 2000 headers
        // remain; expanded, each group has three rows, 6000 in all.
        QCOMPARE(s.rows()->rowCount(), 2002);
        s.view->toggleAllExpanded();
        QCOMPARE(s.rows()->rowCount(), 2000);
        s.view->toggleAllExpanded();
        QCOMPARE(s.rows()->rowCount(), 6000);
        s.save("duplicates_many.png");
    }
};

// The .moc include after it is needed because Gate and the test class declare Q_OBJECT in this
// .cpp.
QV_TEST_MAIN_WIDGETS(TestDuplicatesView)
#include "test_duplicates_view.moc"
