/*
 * Runs the duplicates model against real files in a fixture tree, with scanning and deletion
 * replaced by coroutines that the fixture owns. A test records files, puts them in groups, runs a
 * scan, changes the selection, the keepers or the ignored groups, and runs a removal. It then
 * compares what reached the fake deletion with what the model still shows. The order matters:
 * groups must be set before the scan, and the selection made after it. Files exist on disk because
 * the model checks their size and date again before it hands them over.
 */
#include "core/HistoryStore.h"
#include "duplicates/DuplicatesModel.h"
#include "duplicates/ScanScope.h"
#include "platform/Profile.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

using namespace qv;
using test::TestTree;

namespace {

// Date given to each fixture file on disk. Recorded dates are offsets from it, so the gap between
// the two is known to the millisecond.
const QDateTime when = QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC);

// Holds a fake scan in mid-run until a test emits the signal. Because Q_OBJECT stands in a source
// file, the generated moc file has to be included at the end.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// A model over real files of a fixture HOME: the fake scan returns the groups the test sets, the fake
// deletion engine removes what it is given (refusing the paths in `refuse`) and reports it.
struct Fixture {
    TestTree tree;
    std::unique_ptr<HistoryStore> history;
    // Stays intact across scans: tests go on reading hashes from it, and a rescan returns the same
    // groups unless a test replaces them.
    QList<DuplicateGroup> result;
    // One list per call of the fake deletion, so its size counts the calls, and an empty outer
    // list proves that deletion was never reached.
    QList<QList<ScanEntry>> cleaned;
    QSet<QString> refuse;
    Gate gate;
    bool hold = false;
    ScanTokenPtr lastToken;
    // Declared last and so destroyed first, while the history it points to and the fixture members
    // its lambdas use are still alive.
    std::unique_ptr<DuplicatesModel> model;

    Fixture()
    {
        history = std::make_unique<HistoryStore>(tree.path("history.json"));
        DuplicatesModel::Services s;
        s.history = history.get();
        s.defaultRoots = [this] { return QList<Path> { tree.home() }; };
        // Plain lambdas that call member coroutines: a coroutine lambda's frame refers to its closure, which
        // dies with the model.
        s.scan = [this](QList<Path>, qint64 minSize, ScanTokenPtr token,
                     std::function<void(DuplicateScanner::Progress)> progress) {
            return fakeScan(minSize, std::move(token), std::move(progress));
        };
        s.clean = [this](QList<ScanEntry> entries) { return fakeClean(std::move(entries)); };
        model = std::make_unique<DuplicatesModel>(s);
    }

    QCoro::Task<QList<DuplicateGroup>> fakeScan(
        qint64 minSize, ScanTokenPtr token, std::function<void(DuplicateScanner::Progress)> progress)
    {
        // Sharing the token lets a test look at it after the model is gone.
        lastToken = token;
        // The floor is 1024 * 1024 bytes. The fake checks only that the model passes it on and
        // filters nothing, which is why groups of files of a few dozen bytes come back.
        if (minSize != 1'048'576)
            qFatal("wrong minimum size");
        progress({ QStringLiteral("正在校验文件内容…"), 0.6 });
        // Waits for the next emission only; a signal emitted before this point is missed and the
        // scan would hang. Tests therefore start the scan first and emit afterwards.
        if (hold)
            co_await qCoro(&gate, &Gate::opened);
        co_return QList<DuplicateGroup>(result); // a member named here would be moved from
    }
    QCoro::Task<CleanReport> fakeClean(QList<ScanEntry> entries)
    {
        cleaned << entries;
        CleanReport r;
        for (const ScanEntry& e : entries) {
            // Matched by file name, not by full path. A refused file stays on disk and is reported
            // as a failure, not as removed.
            if (refuse.contains(displayPath(e.url.filename()))) {
                r.failures.append(CleanFailure { e.url, QStringLiteral("权限不足") });
                continue;
            }
            std::filesystem::remove(e.url);
            r.removed.append(e.url);
            r.freed += e.size;
            // The map only names a place in the trash; the file itself has been deleted, so
            // nothing can be read back from there.
            r.trashMap.insert(e.url, tree.path("Trash") / e.url.filename());
        }
        co_return r;
    }
    // A real file recorded as the scan saw it; `recordedShiftMs` moves the recorded date away from the real one.
    DuplicateFile file(const char* name, qint64 size, qint64 recordedShiftMs = 0)
    {
        // The file on disk always gets the unshifted date. With a shift of 500 the disk says
        // 08:00:00.000 and the record says 08:00:00.500.
        const Path p = tree.file(QString::fromUtf8(name), size, when);
        return DuplicateFile { p, size, when.addMSecs(recordedShiftMs) };
    }
    static DuplicateGroup group(const QString& tag, QList<DuplicateFile> files)
    {
        // The hash joins size and tag, so 50-byte files tagged "a" give "50-a". The same tag and
        // size give the same hash on a rescan, which is how tests make a group come back. The list
        // must not be empty.
        return DuplicateGroup { QString::number(files.first().size) + "-" + tag, files.first().size, files };
    }
    void scan() { QCoro::waitFor(model->scan()); }
    void remove() { QCoro::waitFor(model->removeSelected()); }
    void select(const QList<DuplicateFile>& files)
    {
        // Adds to the current selection and bypasses toggle, so it can also select files of an
        // ignored group.
        DuplicatesModel::Selection s = model->selected();
        for (const DuplicateFile& f : files)
            s.insert(f.url);
        model->setSelected(s);
    }
    QStringList names(const DuplicateGroup& g) const
    {
        QStringList out;
        for (const DuplicateFile& f : g.files)
            out << displayPath(f.url.filename());
        return out;
    }
    // Reads all groups the model holds, not just the visible ones, in the model's order.
    QList<QStringList> layout() const
    {
        QList<QStringList> out;
        for (const DuplicateGroup& g : model->groups())
            out << names(g);
        return out;
    }
};

} // namespace

class TestDuplicatesModel : public QObject {
    Q_OBJECT

private slots:
    // The screen's scope line names the folders the scan walks (those that exist) and its size floor.
    void scopeLine()
    {
        test::TestTree t;
        const QStringList roots = platform::Profile::current().duplicateRoots;
        QCOMPARE(ScanScope::duplicatesLine(roots, DuplicatesModel::minSize),
            QStringLiteral("扫描桌面、下载、文稿、图片、影片中 1 MB 以上的文件")); // none exists: all of them
        for (const char* folder : { "Desktop", "Documents", "Pictures" })
            t.folder(folder);
        // The list of roots is the same as before, yet the text changes: existence is checked when
        // the line is built.
        QCOMPARE(ScanScope::duplicatesLine(roots, DuplicatesModel::minSize),
            QStringLiteral("扫描桌面、文稿、图片中 1 MB 以上的文件"));
        // Sizes are shown in decimal units: 51,200 / 1000 = 51.2, shown as 51 KB.
        QCOMPARE(ScanScope::similarImagesLine(platform::Profile::current().similarImageRoots, 51'200, 10'000),
            QStringLiteral("比较图片、桌面中 51 KB 以上的最新 10,000 张图片，特征比对在本地完成"));
    }

    void scanPublishesGroupsAndOpensTheFirst()
    {
        Fixture f;
        f.result = { Fixture::group("a", { f.file("a1", 300), f.file("a2", 300) }),
            Fixture::group("b", { f.file("b1", 100), f.file("b2", 100), f.file("b3", 100) }) };
        QStringList stages;
        connect(f.model.get(), &DuplicatesModel::stageChanged, [&] { stages << f.model->stage(); });
        f.scan();
        // The model sets the first stage before the fake runs, the progress callback brings the
        // second, and completion the third. A repeated signal would add an entry and fail the
        // comparison.
        QCOMPARE(stages, QStringList({ "正在收集文件…", "正在校验文件内容…", "扫描完成" }));
        QCOMPARE(f.model->progress(), 1.0);
        QVERIFY(f.model->hasScanned() && !f.model->scanning());
        QCOMPARE(f.model->expanded(), QSet<QString>({ f.result[0].hash }));
        // One file per group is kept: one spare of 300 bytes plus two spares of 100.
        QCOMPARE(f.model->reclaimableBytes(), 300 + 200);
        f.result.clear();
        f.scan();
        QVERIFY(f.model->expanded().isEmpty());
        QVERIFY(f.model->groups().isEmpty());
    }

    void stoppedScanKeepsWhatCameBackAndSaysSo()
    {
        Fixture f;
        f.result = { Fixture::group("a", { f.file("a1", 10), f.file("a2", 10) }) };
        f.hold = true;
        // The task runs at once up to its first suspension, so when the call returns the fake has
        // already reported its progress and is waiting at the gate.
        QCoro::Task<> running = f.model->scan();
        QVERIFY(f.model->scanning());
        f.model->scan(); // ignored while one runs
        QCOMPARE(f.model->stage(), "正在校验文件内容…");
        // The fake never looks at the token and returns its groups in full. The model has to learn
        // from the token that the scan was stopped.
        f.model->scanToken()->cancel();
        emit f.gate.opened();
        QCoro::waitFor(std::move(running));
        QCOMPARE(f.model->groups().size(), 1);
        QCOMPARE(f.model->stage(), "已停止扫描，结果可能不完整");
        // The last reported value stays; only a scan that ran to its end reaches 1.0.
        QCOMPARE(f.model->progress(), 0.6);
    }

    void keepersSelectionAndIgnoredGroups()
    {
        Fixture f;
        const DuplicateFile a1 = f.file("a1", 50), a2 = f.file("a2", 50), a3 = f.file("a3", 50);
        const DuplicateFile b1 = f.file("b1", 20), b2 = f.file("b2", 20);
        f.result = { Fixture::group("a", { a1, a2, a3 }), Fixture::group("b", { b1, b2 }) };
        f.scan();
        const DuplicateGroup a = f.model->groups()[0];
        const DuplicateGroup b = f.model->groups()[1];
        QCOMPARE(f.model->keeper(a).url, a1.url);
        f.model->toggle(a1, a); // the keeper
        QVERIFY(f.model->selected().empty());
        f.model->toggle(a2, a);
        f.model->toggleGroup(a); // some selected: all copies, never the keeper
        QCOMPARE(f.model->selected(), DuplicatesModel::Selection({ a2.url, a3.url }));
        QCOMPARE(f.model->selectedBytes(), 100);
        f.model->toggleGroup(a);
        QVERIFY(f.model->selected().empty());

        f.select({ a2 });
        // a2 was selected for removal. Making it the keeper must deselect it, or the removal would
        // take the very file to be kept.
        f.model->setKeeper(a.hash, a2.url);
        QCOMPARE(f.model->keeper(a).url, a2.url);
        QVERIFY(f.model->selected().empty());
        QCOMPARE(f.model->copies(a), QList<Path>({ a1.url, a3.url }));

        f.select({ b2, a3 });
        // Ignoring a group also drops its files from the selection: b2 goes, a3 stays. The
        // reclaimable bytes then count only group a, 2 * 50.
        f.model->ignore(b);
        QCOMPARE(f.model->selected(), DuplicatesModel::Selection({ a3.url }));
        QCOMPARE(f.model->visibleGroups().size(), 1);
        QCOMPARE(f.model->reclaimableBytes(), 100);
        // Opens ignored groups as well, so both hashes are expected.
        f.model->expandAll();
        QCOMPARE(f.model->expanded(), QSet<QString>({ a.hash, b.hash }));

        // A rescan forgets the ignored groups; a keeper survives when its group comes back, else it goes.
        f.result = { Fixture::group("a", { a1, a2, a3 }) };
        f.scan();
        QVERIFY(f.model->ignoredGroups().isEmpty());
        QCOMPARE(f.model->keeper(f.model->groups()[0]).url, a2.url);
        // The same files under another hash count as another group, so the keeper stored under the
        // old hash is dropped.
        f.result = { Fixture::group("other", { a1, a2, a3 }) };
        f.scan();
        QVERIFY(f.model->keepers().isEmpty());
        // A stale entry falls back to the first file.
        f.model->setKeeper(f.model->groups()[0].hash, f.tree.path("gone"));
        QCOMPARE(f.model->keeper(f.model->groups()[0]).url, a1.url);
    }

    void changedCopiesAreSkipped_data()
    {
        QTest::addColumn<qint64>("shiftMs"); // recorded date minus real date
        QTest::addColumn<qint64>("sizeDelta");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("removed");
        QTest::newRow("0.5 s apart") << qint64(500) << qint64(0) << false << true;
        QTest::newRow("0.5 s the other way") << qint64(-500) << qint64(0) << false << true;
        // The tolerance excludes its limit: 500 ms either way passes as unchanged, 1000 ms already
        // counts as changed.
        QTest::newRow("exactly 1.0 s") << qint64(1000) << qint64(0) << false << false;
        QTest::newRow("size changed") << qint64(0) << qint64(1) << false << false;
        QTest::newRow("deleted since") << qint64(0) << qint64(0) << true << false;
    }
    void changedCopiesAreSkipped()
    {
        QFETCH(qint64, shiftMs);
        QFETCH(qint64, sizeDelta);
        QFETCH(bool, deleted);
        QFETCH(bool, removed);
        Fixture f;
        const DuplicateFile a1 = f.file("a1", 40), a2 = f.file("a2", 40), a3 = f.file("a3", 40);
        DuplicateFile tested = f.file("a4", 40, shiftMs);
        // Only the record grows, to 41 bytes against 40 on disk.
        tested.size += sizeDelta;
        if (deleted)
            std::filesystem::remove(tested.url);
        f.result = { Fixture::group("a", { a1, a2, a3, tested }) };
        f.scan();
        // a2 is unchanged in each row, so deletion is called once whatever happens to the tested
        // file.
        f.select({ a2, tested });
        f.remove();
        QCOMPARE(f.model->changedCount(), removed ? 0 : 1);
        QCOMPARE(f.cleaned.size(), 1);
        QCOMPARE(f.cleaned[0].size(), removed ? 2 : 1);
        // Removed or changed, the file leaves its group, since something went to the deletion engine.
        QCOMPARE(f.layout(), QList<QStringList>({ { "a1", "a3" } }));
        QVERIFY(f.model->selected().empty());
    }

    void nothingRemovableRemovesNothing()
    {
        Fixture f;
        const DuplicateFile a1 = f.file("a1", 40), a2 = f.file("a2", 40, 2000);
        f.result = { Fixture::group("a", { a1, a2 }) };
        f.scan();
        f.select({ a2 });
        f.remove();
        QCOMPARE(f.model->changedCount(), 1);
        QVERIFY(f.cleaned.isEmpty());
        QVERIFY(!f.model->report());
        QVERIFY(f.model->selected().empty());
        // Without a deletion the groups are not pruned, so the changed a2 stays listed, though it
        // has left the selection.
        QCOMPARE(f.layout(), QList<QStringList>({ { "a1", "a2" } }));
        QVERIFY(f.history->records().isEmpty());
    }

    // The keeper is checked too: while it changed or vanished, none of its group's copies go.
    void aChangedKeeperProtectsItsCopies()
    {
        Fixture f;
        const DuplicateFile k = f.file("k", 60), c1 = f.file("c1", 60), c2 = f.file("c2", 60);
        const DuplicateFile b1 = f.file("b1", 30), b2 = f.file("b2", 30);
        f.result = { Fixture::group("k", { k, c1, c2 }), Fixture::group("b", { b1, b2 }) };
        f.scan();
        f.select({ c1, c2 });
        std::filesystem::remove(k.url);
        f.remove();
        // Both copies count as changed, although they are intact themselves, because their keeper
        // is gone.
        QCOMPARE(f.model->changedCount(), 2);
        QVERIFY(f.cleaned.isEmpty());
        QVERIFY(std::filesystem::exists(c1.url) && std::filesystem::exists(c2.url));
        QVERIFY(f.model->selected().empty());

        // With something else removed, the vanished keeper leaves its group; its copies stay.
        f.select({ c1, b2 });
        f.remove();
        QCOMPARE(f.model->changedCount(), 1);
        QCOMPARE(f.cleaned.size(), 1);
        QCOMPARE(f.cleaned[0].size(), 1);
        QCOMPARE(f.cleaned[0][0].url, b2.url);
        QVERIFY(std::filesystem::exists(c1.url));
        // Group b is left with b1 alone and disappears, since one file has no duplicate. In the
        // other group c1 is now first and becomes the keeper.
        QCOMPARE(f.layout(), QList<QStringList>({ { "c1", "c2" } }));
        QCOMPARE(f.model->keeper(f.model->groups()[0]).url, c1.url);
    }

    void pruningAndTheActivityRecord()
    {
        Fixture f;
        const DuplicateFile a1 = f.file("a1", 90), a2 = f.file("a2", 90), a3 = f.file("a3", 90);
        const DuplicateFile b1 = f.file("b1", 80), b2 = f.file("b2", 80), b3 = f.file("b3", 80), b4 = f.file("b4", 80);
        const DuplicateFile c1 = f.file("c1", 70), c2 = f.file("c2", 70);
        f.result = { Fixture::group("a", { a1, a2, a3 }), Fixture::group("b", { b1, b2, b3, b4 }),
            Fixture::group("c", { c1, c2 }) };
        f.scan();
        f.model->setKeeper(f.result[1].hash, b3.url);
        f.model->setKeeper(f.result[0].hash, a1.url);
        f.model->expandAll();
        f.model->ignore(f.result[0]);
        // Selected after the ignore call, which would have deselected a2 and a3. They are removed
        // although their group is ignored.
        f.select({ a2, a3, b1, b4, c2 });
        f.refuse = { "c2" };
        f.remove();
        // Group a shrinks to a1 and is dropped, taking its keeper, ignored and expanded entries
        // with it. The refused c2 stays in its group.
        QCOMPARE(f.layout(), QList<QStringList>({ { "b2", "b3" }, { "c1", "c2" } }));
        QCOMPARE(f.model->report()->removed.size(), 4);
        QCOMPARE(f.model->changedCount(), 0);
        QVERIFY(f.model->selected().empty());
        QCOMPARE(f.model->keepers().keys(), QList<QString>({ f.result[1].hash }));
        QVERIFY(f.model->ignoredGroups().isEmpty());
        QCOMPARE(f.model->expanded(), QSet<QString>({ f.result[1].hash, f.result[2].hash }));
        QCOMPARE(f.history->records().size(), 1);
        const ActivityRecord& r = f.history->records().first();
        QVERIFY(r.kind == ActivityRecord::Kind::duplicates);
        QCOMPARE(r.title, "清理重复文件");
        QCOMPARE(r.detail, "移除 4 个副本，失败 1 项");
        QCOMPARE(r.itemCount, 4);
        QCOMPARE(r.freed, 2 * 90 + 2 * 80);
    }

    void recordOfThreeRemovedAndOneFailed()
    {
        CleanReport report;
        // The paths need not exist, as the record is built from the report alone. This report has
        // no trash map, and the record then carries no restore map.
        report.removed = { "/a", "/b", "/c" };
        report.failures = { CleanFailure { "/d", "x" } };
        const ActivityRecord r = DuplicatesModel::activityFor(report);
        QCOMPARE(r.detail, "移除 3 个副本，失败 1 项");
        QCOMPARE(r.itemCount, 3);
        QVERIFY(!r.restoreMap);
    }

    void releasingTheModelStopsItsScan()
    {
        Fixture f;
        f.hold = true;
        QCoro::Task<> running = f.model->scan();
        const ScanTokenPtr token = f.lastToken;
        QVERIFY(token && !token->cancelled());
        // Destroys the model while its scan is suspended. The gate and the fake's state belong to
        // the fixture, so the scan can still resume afterwards.
        f.model.reset();
        QVERIFY(token->cancelled());
        emit f.gate.opened(); // the scan ends and finds no model
        QCoro::waitFor(std::move(running));
    }
};

QV_TEST_MAIN_CORE(TestDuplicatesModel)
#include "test_duplicates_model.moc"
