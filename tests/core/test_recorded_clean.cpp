#include "core/Cleaner.h"
#include "core/FileSystem.h"
#include "core/HistoryStore.h"
#include "core/RecordedClean.h"
#include "support/Gate.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QPromise>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace qv;
using qv::test::Gate;
using qv::test::TestTree;

namespace {

QCoro::Task<CleanReport> gatedClean(Gate* gate, QList<ScanEntry> entries)
{
    co_await qCoro(gate, &Gate::opened);
    CleanReport report;
    for (const ScanEntry& e : entries) {
        report.removed.append(e.url);
        report.freed += e.size;
    }
    co_return report;
}

// A removal whose folders' Trash figure the test hands in later through `sizes`. The Trash copies exist, so the
// record keeps them as restore entries.
QCoro::Task<CleanReport> pendingClean(QFuture<QMap<Path, qint64>> sizes, QMap<Path, Path> moved, qint64 known)
{
    CleanReport report;
    report.removed = moved.keys();
    report.trashMap = moved;
    report.freed = report.trashedBytes = known;
    report.pendingSizes = sizes;
    co_return report;
}

bool lexists(const Path& p)
{
    struct stat st { };
    return ::lstat(p.c_str(), &st) == 0;
}

ActivityRecord describe(const CleanReport& report)
{
    return ActivityRecord::fromReport(
        ActivityRecord::Kind::cleanup, QStringLiteral("清理"), QString::number(report.removed.size()), report);
}

} // namespace

class TestRecordedClean : public QObject {
    Q_OBJECT
private slots:
    // The record is made once the removal is done, from the report the removal gave, and the report comes back.
    void recordsTheFinishedRun()
    {
        QTemporaryDir dir;
        HistoryStore history(Path(dir.path().toStdString()) / "history.json");
        Gate gate;
        ScanEntry a;
        a.url = "/h/a";
        a.size = 300;
        ScanEntry b;
        b.url = "/h/b";
        b.size = 200;
        QCoro::Task<RecordedClean> running = cleanAndRecord(
            [&gate](QList<ScanEntry> e) { return gatedClean(&gate, std::move(e)); }, { a, b }, &history, &describe);
        QVERIFY(history.records().isEmpty());
        gate.open();
        const RecordedClean done = QCoro::waitFor(std::move(running));
        QCOMPARE(done.report.removed, (QList<Path> { "/h/a", "/h/b" }));
        QCOMPARE(done.historyNotice, QString());
        QCOMPARE(history.records().size(), 1);
        QCOMPARE(history.records().first().detail, QStringLiteral("2"));
        QCOMPARE(history.records().first().freed, 500);
    }

    // The record is there with the report, carrying what was known then; the folders' figure reaches it (and the
    // file) when measured, also for an entry the record lost meanwhile without a put-back (taken by the history's
    // bound, or emptied from the Trash): those bytes did leave. A put-back meanwhile is the history store's test.
    void recordGetsTheTrashFigureWhenKnown()
    {
        TestTree tree;
        const Path a = tree.path("Trash-copies/a"); // stand-ins for the Trash entries the removal made
        const Path b = tree.path("Trash-copies/b");
        tree.folder("Trash-copies/a");
        tree.folder("Trash-copies/b");
        const Path fileURL = tree.path("history.json");
        HistoryStore history(fileURL);
        QPromise<QMap<Path, qint64>> measuring;
        measuring.start();
        const QMap<Path, Path> moved { { "/h/a", a }, { "/h/b", b } };
        QCoro::Task<RecordedClean> running = cleanAndRecord(
            [&](QList<ScanEntry>) { return pendingClean(measuring.future(), moved, 100); }, {}, &history, &describe);
        const RecordedClean done = QCoro::waitFor(std::move(running));
        QVERIFY(done.report.sizesPending());
        QCOMPARE(history.records().size(), 1);
        QCOMPARE(history.records().first().freed, 100);
        QCOMPARE(history.records().first().restoreMap->size(), 2);
        const QUuid id = history.records().first().id;

        // "/h/a" leaves the record's map before the figure is known, as the bound or an emptied Trash takes it.
        QList<ActivityRecord> pruned = history.records();
        pruned.first().restoreMap->remove("/h/a");
        history.setRecords(pruned);
        measuring.addResult(QMap<Path, qint64> { { "/h/a", 7000 }, { "/h/b", 5000 } });
        measuring.finish();
        QTRY_COMPARE(history.records().first().freed, 12100);
        HistoryStore reread(fileURL);
        QCOMPARE(reread.records().first().freed, 12100);

        // A later figure for a record that is gone changes nothing.
        history.setRecords({});
        QVERIFY(history.addFreed(id, { { "/h/b", 1 } }, 1).ok);
        QVERIFY(history.records().isEmpty());
    }

    // Through the real deletion engine: the report comes back with the folder already in the Trash, and the
    // record's figure, once known, is what the folder holds there.
    void realFolderFigureReachesTheRecord()
    {
        TestTree tree;
        const Path folder = tree.folder("Downloads/build-output");
        for (int i = 0; i < 2000; ++i)
            tree.file(QStringLiteral("Downloads/build-output/part-%1.o").arg(i), 4096 + i % 3 * 100);
        const Path loose = tree.file("Downloads/notes.log", 9000);
        const qint64 folderBytes = itemInfo(folder).size;
        const qint64 looseBytes = itemInfo(loose).size;
        HistoryStore history(tree.path("history.json"));
        const auto entry = [](const Path& p, bool dir) { return ScanEntry { p, 0, std::nullopt, dir }; };
        QCoro::Task<RecordedClean> running
            = cleanAndRecord([](QList<ScanEntry> e) { return Cleaner::clean(std::move(e)); },
                { entry(folder, true), entry(loose, false) }, &history, &describe);
        const RecordedClean done = QCoro::waitFor(std::move(running));
        QVERIFY(!lexists(folder));
        QVERIFY(done.report.trashMap.contains(folder));
        QVERIFY(lexists(done.report.trashMap.value(folder)));
        QVERIFY(done.report.sizesPending());
        QCOMPARE(done.report.freed, looseBytes); // the folder is not in it yet
        QCOMPARE(history.records().size(), 1);
        QTRY_COMPARE(history.records().first().freed, looseBytes + folderBytes);

        QCoro::Task<CleanReport> settling = Cleaner::settled(done.report);
        const CleanReport full = QCoro::waitFor(std::move(settling));
        QVERIFY(!full.sizesPending());
        QCOMPARE(full.freed, looseBytes + folderBytes);
        QCOMPARE(full.trashedBytes, full.freed);
        QCOMPARE(full.removed, done.report.removed);
    }

    // A history that cannot be written still gets the record in memory; the notice says why it was not saved.
    void unsavedHistoryIsNoticed()
    {
        QTemporaryDir dir;
        const Path blocker = Path(dir.path().toStdString()) / "file";
        QFile(QString::fromStdString(blocker.native())).open(QIODevice::WriteOnly);
        HistoryStore history(blocker / "history.json"); // its folder is a file
        Gate gate;
        ScanEntry a;
        a.url = "/h/a";
        a.size = 10;
        QCoro::Task<RecordedClean> running = cleanAndRecord(
            [&gate](QList<ScanEntry> e) { return gatedClean(&gate, std::move(e)); }, { a }, &history, &describe);
        gate.open();
        const RecordedClean done = QCoro::waitFor(std::move(running));
        QCOMPARE(done.report.removed.size(), 1);
        QVERIFY2(done.historyNotice.startsWith(QStringLiteral("无法保存活动记录")), qPrintable(done.historyNotice));
        QCOMPARE(history.records().size(), 1);
    }
};

QV_TEST_MAIN_CORE(TestRecordedClean)
#include "test_recorded_clean.moc"
