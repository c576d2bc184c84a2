/*
 * Tests the model behind the large-files screen: filtering, sorting, grouping, selection, scan
 * states, removal and cancellation. The scanner and the clock are replaced through
 * LargeFilesModel::Services, so most tests work on invented paths with fixed sizes and ages. The
 * removal test uses real files, because it goes through the deletion engine and the history and
 * then restores them. A scan has to be awaited before the files or counts are read.
 */
#include "core/ExclusionStore.h"
#include "core/HistoryStore.h"
#include "core/TrashService.h"
#include "largefiles/LargeFilesModel.h"
#include "support/Gate.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

using namespace qv;
using Category = LargeFile::Category;
using Sort = LargeFilesModel::SortMode;

namespace {

// A fixed moment, so that ages counted in days come out the same on every run.
const QDateTime now = QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);

// Dates are given as ages in days before the fixed clock. An age left out leaves the date unset,
// which is a case of its own for sorting and for the old-files filter.
LargeFile file(const char* path, qint64 size, Category c, std::optional<int> modifiedDaysAgo = {},
    std::optional<int> accessedDaysAgo = {})
{
    LargeFile f;
    f.url = pathFromUtf8(QString::fromUtf8(path));
    f.size = size;
    f.category = c;
    if (modifiedDaysAgo)
        f.modified = now.addDays(-*modifiedDaysAgo);
    if (accessedDaysAgo)
        f.lastAccessed = now.addDays(-*accessedDaysAgo);
    return f;
}

// What the fixture scan returns, largest first as the scanner leaves it.
QList<LargeFile> fixtureFiles()
{
    // The values sit on the edges the tests need: two sizes of 700 tie, the ages 180 and 181 lie
    // at and just past the cut-off, and Backup.zip has no dates. The sizes add up to 4600.
    return {
        file("/d/Movies/clip 10.mov", 900, Category::video, 200, 10),
        file("/d/Movies/clip 2.mov", 800, Category::video, 200, 300),
        file("/d/Old Stuff/Backup.zip", 700, Category::archive),
        file("/d/Docs/report.pdf", 700, Category::document, 5),
        file("/d/Docs/file10.txt", 600, Category::document, 181),
        file("/d/Docs/File2.txt", 500, Category::document, 180),
        file("/d/Pictures/a b.png", 400, Category::image, 1),
    };
}

LargeFilesModel::Services fixtureServices(QList<LargeFile> files = fixtureFiles())
{
    LargeFilesModel::Services s;
    // The list is captured by value, so the service can be copied into a model and outlive the
    // caller's list.
    s.scan = [files](qint64, QList<Path>, ScanTokenPtr,
                 std::function<void(double)> progress) -> QCoro::Task<LargeFileScanner::ScanResult> {
        // The model may pass no callback, and calling an empty std::function would throw.
        if (progress)
            progress(1.0);
        co_return LargeFileScanner::ScanResult { files, false };
    };
    s.now = [] { return now; };
    s.defaultRoots = [] { return QList<Path> { "/d" }; };
    return s;
}

QStringList namesOf(const QList<LargeFile>& files)
{
    QStringList out;
    for (const LargeFile& f : files)
        out << displayPath(f.url.filename());
    return out;
}

// Holds a fake scan until opened.
using qv::test::Gate;

} // namespace

class TestLargeFilesModel : public QObject {
    Q_OBJECT
private slots:
    void filtersAndSorts_data()
    {
        QTest::addColumn<int>("sort");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("category"); // -1: none
        QTest::addColumn<bool>("oldOnly");
        QTest::addColumn<QStringList>("visible");
        const QStringList all { "clip 10.mov", "clip 2.mov", "Backup.zip", "report.pdf", "file10.txt", "File2.txt",
            "a b.png" };
        QTest::newRow("size order is the scan's") << int(Sort::size) << "" << -1 << false << all;
        QTest::newRow("name: numbers by value, case ignored")
            << int(Sort::name) << "" << -1 << false
            << QStringList { "a b.png", "Backup.zip", "clip 2.mov", "clip 10.mov", "File2.txt", "file10.txt",
                   "report.pdf" };
        QTest::newRow("modified: newest first, no date last, ties keep size order")
            << int(Sort::modified) << "" << -1 << false
            << QStringList { "a b.png", "report.pdf", "File2.txt", "file10.txt", "clip 10.mov", "clip 2.mov",
                   "Backup.zip" };
        // The query is not trimmed: a single space is a real search. Backup.zip has none in its
        // name and matches through the folder "Old Stuff".
        QTest::newRow("one space matches names and paths with a space") << int(
            Sort::size) << " " << -1 << false << QStringList { "clip 10.mov", "clip 2.mov", "Backup.zip", "a b.png" };
        QTest::newRow("a folder name in the path is enough")
            << int(Sort::size) << "old stuff" << -1 << false << QStringList { "Backup.zip" };
        QTest::newRow("category") << int(Sort::size) << "" << int(Category::document) << false
                                  << QStringList { "report.pdf", "file10.txt", "File2.txt" };
        // Modified 200 days ago but opened 10 days ago is not old; no dates at all passes; exactly at the
        // cut-off passes.
        QTest::newRow("old only") << int(Sort::size) << "" << -1 << true
                                  << QStringList { "clip 2.mov", "Backup.zip", "file10.txt", "File2.txt" };
        // The query ignores case and matches both text files. File2.txt, exactly 180 days old,
        // passes the age filter, and sorting by name puts 2 before 10.
        QTest::newRow("all filters at once") << int(Sort::name) << "FILE" << int(Category::document) << true
                                             << QStringList { "File2.txt", "file10.txt" };
        QTest::newRow("nothing matches") << int(Sort::size) << "zzz" << -1 << false << QStringList {};
    }
    void filtersAndSorts()
    {
        QFETCH(int, sort);
        QFETCH(QString, query);
        QFETCH(int, category);
        QFETCH(bool, oldOnly);
        QFETCH(QStringList, visible);
        LargeFilesModel m(fixtureServices());
        QCoro::waitFor(m.scan());
        m.setSort(Sort(sort));
        m.setQuery(query);
        // QTest columns hold plain values, so -1 stands for "no filter" and becomes an empty
        // optional here.
        m.setCategoryFilter(category < 0 ? std::nullopt : std::optional<Category>(Category(category)));
        m.setOldOnly(oldOnly);
        QCOMPARE(namesOf(m.visibleFiles()), visible);
        // Groups follow the category order whatever the sort; counts and totals ignore every filter.
        QStringList grouped;
        Category last = Category::video;
        // Category values must not go down from one group to the next. Grouping reorders the
        // files, so only the number of names is compared with the flat list.
        for (const auto& g : m.groupedFiles()) {
            QVERIFY(g.category >= last);
            last = g.category;
            grouped += namesOf(g.files);
        }
        QCOMPARE(grouped.size(), visible.size());
        // The same figures must hold in each row of the table, even where no file is visible.
        QCOMPARE(m.count(), 7);
        QCOMPARE(m.count(Category::document), 3);
        QCOMPARE(m.count(Category::audio), 0);
        QCOMPARE(m.totalSize(), 4600);
    }

    void scanStatesAndSelection()
    {
        LargeFilesModel m(fixtureServices());
        QVERIFY(!m.hasScanned() && !m.scanning());
        QCoro::waitFor(m.scan());
        QVERIFY(m.hasScanned() && !m.scanning() && !m.incomplete());
        QCOMPARE(m.progress(), 1.0);

        // A hidden file stays selected and counts.
        m.toggleSelection(m.files()[0]);
        m.setCategoryFilter(Category::document);
        QCOMPARE(m.selectedFiles().size(), 1);
        QCOMPARE(m.selectedSize(), 900);

        // Group toggle: part selected -> all; all -> none; other groups untouched.
        const QList<LargeFile> docs = m.groupedFiles().first().files;
        m.toggleSelection(docs[0]);
        m.toggleGroup(docs);
        QVERIFY(m.allSelected(docs));
        // Three documents plus the hidden video. The second toggle takes away the documents and
        // leaves the video.
        QCOMPARE(m.selected().size(), 4);
        m.toggleGroup(docs);
        QVERIFY(!m.allSelected(docs));
        QCOMPARE(m.selected().size(), 1);
        // An empty group does not count as fully selected, although no file in it is unselected.
        QVERIFY(!m.allSelected({}));
    }

    void rescanKeepsFilesUntilTheResultArrives()
    {
        auto s = fixtureServices();
        Gate gate;
        int calls = 0;
        // The first call returns at once, the second waits at the gate, so the state in the middle
        // of a rescan can be examined. gate and calls are captured by reference and must outlive
        // the scans.
        s.scan = [&](qint64, QList<Path>, ScanTokenPtr,
                     std::function<void(double)>) -> QCoro::Task<LargeFileScanner::ScanResult> {
            ++calls;
            if (calls == 1)
                co_return LargeFileScanner::ScanResult { fixtureFiles(), false };
            co_await qCoro(&gate, &Gate::opened);
            // What a stopped scanner hands back: part of the files, not marked by itself.
            co_return LargeFileScanner::ScanResult { fixtureFiles().mid(0, 2), false };
        };
        LargeFilesModel m(s);
        QCoro::waitFor(m.scan());
        m.toggleSelection(m.files()[0]);
        // A QCoro task starts running when it is called, so the scan is already waiting at the
        // gate on the next line. The task is kept in order to be awaited later.
        QCoro::Task<> second = m.scan();
        QVERIFY(m.scanning() && !m.hasScanned());
        QCOMPARE(m.progress(), 0.0);
        // The old files stay on show during a rescan, but the selection is cleared at its start.
        QVERIFY(m.selected().empty());
        QCOMPARE(m.files().size(), 7);
        // A second request while one runs changes nothing.
        QCoro::waitFor(m.scan());
        // One call for each of the two accepted scans. The refused request returned without
        // reaching the service.
        QCOMPARE(calls, 2);
        // Stopped before the gate opens. The fake reports itself complete, so the incomplete flag
        // checked below must come from the model remembering the stop.
        m.stopScan();
        emit gate.opened();
        // Tasks cannot be copied, so it is moved in. Waiting here lets the model take over the two
        // files before they are checked.
        QCoro::waitFor(std::move(second));
        QVERIFY(m.hasScanned() && m.incomplete());
        QCOMPARE(m.progress(), 1.0);
        QCOMPARE(m.files().size(), 2);
    }

    void removalThroughTheDeletionEngine()
    {
        test::TestTree t;
        ExclusionStore::shared().reload();
        const Path a = t.file("Downloads/a.iso", 5000);
        const Path b = t.file("Downloads/b.iso", 4000);
        const Path key = t.file(".ssh/id_big", 3000); // the deletion guard never lets this go
        // The paths are real this time, because removal touches the disk. The scan itself stays a
        // fake that hands back this list.
        QList<LargeFile> files { { a, 5000, {}, {}, Category::installer }, { b, 4000, {}, {}, Category::installer },
            { key, 3000, {}, {}, Category::other } };
        HistoryStore history(t.path("history.json"));
        auto s = fixtureServices(files);
        s.history = &history;
        LargeFilesModel m(s);
        QCoro::waitFor(m.scan());

        // Nothing selected: nothing recorded, no report.
        QCoro::waitFor(m.removeSelected());
        // An empty selection leaves no trace: a report or a record with zero items would count as
        // a failure here.
        QVERIFY(!m.report());
        QCOMPARE(history.records().size(), 0);

        for (const LargeFile& f : files)
            m.toggleSelection(f);
        m.setQuery("a.iso"); // a filter hides two of them; they are removed all the same
        QCoro::waitFor(m.removeSelected());
        QVERIFY(m.report());
        QCOMPARE(m.report()->removed.size(), 2);
        // The refused key file counts as a failure and does not stop the other two from being
        // removed.
        QCOMPARE(m.report()->failures.size(), 1);
        QVERIFY(!std::filesystem::exists(a) && !std::filesystem::exists(b));
        QVERIFY(std::filesystem::exists(TrashService::folder() / "a.iso"));
        QVERIFY(std::filesystem::exists(key));
        // The list drops what was removed and keeps what failed. The selection is emptied all the
        // same, so a new attempt needs a new tick.
        QCOMPARE(m.files().size(), 1);
        QCOMPARE(m.files()[0].url, key);
        QVERIFY(m.selected().empty());
        QCOMPARE(m.totalSize(), 3000);

        QCOMPARE(history.records().size(), 1);
        const ActivityRecord& r = history.records().first();
        QVERIFY(r.kind == ActivityRecord::Kind::largeFiles);
        QCOMPARE(r.title, QString("清理大文件"));
        QCOMPARE(r.detail, QString("移除 2 个文件，失败 1 项"));
        // Counts the files that were removed; the failure shows up in the detail text only.
        QCOMPARE(r.itemCount, 2);
        QCOMPARE(r.freed, m.report()->freed);
        // The map is keyed by original path and holds the two removed files, which is what
        // restore() needs to put them back. No restoredCount is set until then.
        QVERIFY(r.restoreMap && r.restoreMap->size() == 2 && r.restoreMap->contains(a));
        QVERIFY(!r.restoredCount);

        // Back from the activity record.
        const HistoryStore::RestoreResult back = history.restore(r);
        QCOMPARE(back.restored, 2);
        QVERIFY(std::filesystem::exists(a) && std::filesystem::exists(b));
    }

    void releasingTheModelCancelsItsScan()
    {
        // Holds its own reference to the token, so it can still be read after the model is gone.
        ScanTokenPtr seen;
        auto s = fixtureServices();
        s.scan = [&seen](qint64, QList<Path>, ScanTokenPtr token,
                     std::function<void(double)>) -> QCoro::Task<LargeFileScanner::ScanResult> {
            seen = token;
            co_return LargeFileScanner::ScanResult {};
        };
        {
            LargeFilesModel m(s);
            QCoro::waitFor(m.scan());
            // A finished scan leaves its token uncancelled, so the cancellation seen after this
            // scope comes from destroying the model.
            QVERIFY(!seen->cancelled());
        }
        QVERIFY(seen->cancelled());
    }
};

QV_TEST_MAIN_CORE(TestLargeFilesModel)
#include "test_large_files_model.moc"
