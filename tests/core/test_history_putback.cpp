/*
 * Checks that a history record claims only the Trash entries it made itself. Cleaner moves items
 * to the Trash and reports where each one went and its identity, ActivityRecord::fromReport turns
 * that report into a record, and HistoryStore keeps it. Later the store compares the record with
 * what is in the Trash at that moment, to count, to confirm ownership or to put back. One test
 * lets another item take over a freed Trash name, the other puts back a genuine entry.
 */
#include "core/ActivityRecord.h"
#include "core/Cleaner.h"
#include "core/FileSystem.h"
#include "core/HistoryStore.h"
#include "core/TrashService.h"
#include "platform/Trash.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QCoroTask>
#include <QProcess>
#include <QThread>

#include <sys/stat.h>

using namespace qv;
using qv::test::TestTree;

namespace {

// Uses lstat so that a dangling link counts as present, where a check that follows links would
// call it missing.
bool lexists(const Path& p)
{
    struct stat st { };
    return ::lstat(p.c_str(), &st) == 0;
}

// Reads the item from disk at the time of the call, so it must run before the item is moved:
// afterwards the size would be 0 and the time absent.
ScanEntry entryFor(const Path& p)
{
    const ItemInfo info = itemInfo(p);
    return ScanEntry { p, info.size, info.modified, info.isDirectory };
}

// The cleaner runs inside this process, while the other two start command-line programs that must
// be installed.
enum class Trasher { cleaner, gio, trashCli };

// Moves the item to the Trash the way the given program does; false when it did not.
bool trashWith(Trasher trasher, const Path& item)
{
    if (trasher == Trasher::cleaner) {
        const CleanReport report = QCoro::waitFor(Cleaner::clean({ entryFor(item) }));
        // Having no failures is not enough. The map must also name the item, which shows that it
        // got a place in the Trash.
        return report.failures.isEmpty() && report.trashMap.contains(item);
    }
    QProcess tool;
    const QString path = QString::fromStdString(item.native());
    if (trasher == Trasher::gio)
        tool.start(QStringLiteral("gio"), { QStringLiteral("trash"), path });
    else
        tool.start(QStringLiteral("trash-put"), { path });
    // A program that cannot start or takes over 20 seconds makes waitForFinished return false.
    // Even a zero exit code counts only if the item has left its place.
    return tool.waitForFinished(20000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0
        && !lexists(item);
}

// Zero stands for an item that cannot be read.
quint64 inodeOf(const Path& p)
{
    struct stat st { };
    return ::lstat(p.c_str(), &st) == 0 ? quint64(st.st_ino) : 0;
}

} // namespace

class TestHistoryPutBack : public QObject {
    Q_OBJECT
private slots:
    // A cleans into the Trash as "fontconfig", the Trash is emptied, and a later trashing gets the free name
    // again: the old record must not take the new entry for its own, in its count or in put-back.
    void reusedTrashNameIsNotTheRecordsOwn_data()
    {
        QTest::addColumn<Trasher>("later");
        QTest::addColumn<bool>("samePlace");
        QTest::addColumn<bool>("storedIdentity"); // false: a record written before identities were kept
        QTest::addColumn<int>("restorable");
        QTest::newRow("clean, other folder") << Trasher::cleaner << false << true << 0;
        // Here the later entry has the same Trash name and the same original place as the old one,
        // so only the stored identity can tell them apart.
        QTest::newRow("clean, same place") << Trasher::cleaner << true << true << 0;
        QTest::newRow("gio, other folder") << Trasher::gio << false << true << 0;
        QTest::newRow("gio, same place") << Trasher::gio << true << true << 0;
        QTest::newRow("trash-cli, other folder") << Trasher::trashCli << false << true << 0;
        QTest::newRow("trash-cli, same place") << Trasher::trashCli << true << true << 0;
        // With no identity the original path still decides: the entry names Downloads/fontconfig
        // and the record .cache/fontconfig.
        QTest::newRow("older record, other folder") << Trasher::gio << false << false << 0;
        // Without a stored identity only Path= can be compared, and it names the record's place.
        QTest::newRow("older record, same place") << Trasher::trashCli << true << false << 1;
    }
    void reusedTrashNameIsNotTheRecordsOwn()
    {
        QFETCH(Trasher, later);
        QFETCH(bool, samePlace);
        QFETCH(bool, storedIdentity);
        QFETCH(int, restorable);
        TestTree tree;
        const Path historyFile = tree.path(".local/share/Quillotaver/history.json");
        HistoryStore store(historyFile);

        const Path a = tree.path(".cache/fontconfig");
        tree.file(".cache/fontconfig/a-cache-4", 4096);
        const CleanReport first = QCoro::waitFor(Cleaner::clean({ entryFor(a) }));
        const Path copy = first.trashMap.value(a);
        // The item gets its plain name, with no suffix, because the Trash has no such entry yet.
        // The later trashing has to land on this same path for the test to mean anything.
        QCOMPARE(copy, platform::Trash::homeFilesFolder() / "fontconfig");
        QVERIFY(first.trashIdentities.contains(a));
        ActivityRecord made = ActivityRecord::fromReport(ActivityRecord::Kind::cleanup, "清理系统垃圾", "d", first);
        if (!storedIdentity)
            made.restoreIdentities.reset();
        QVERIFY(store.record(made).ok);
        // The record is read back from the store, so the checks below use what was kept and not
        // what was passed in.
        const ActivityRecord recordA = store.records().first();
        QCOMPARE(bool(recordA.restoreIdentities), storedIdentity);
        QCOMPARE(HistoryStore::restorableCount(recordA), 1);

        const CleanReport emptied = QCoro::waitFor(TrashService::empty());
        QCOMPARE(emptied.removed, QList<Path> { copy });
        // The count follows the disk: the same unchanged record gave 1 before the Trash was
        // emptied.
        QCOMPARE(HistoryStore::restorableCount(recordA), 0);

        const Path b = samePlace ? a : tree.path("Downloads/fontconfig");
        // The file b-only marks the later item, so finding it under the Trash path shows which of
        // the two items is there.
        tree.file(QString::fromStdString((b / "b-only").native()), 100);
        // The same inode in the same second would be the same entry by every measure the Trash keeps.
        if (samePlace && storedIdentity && inodeOf(b) == recordA.restoreIdentities->value(a).inode)
            QThread::msleep(1100);
        QVERIFY(trashWith(later, b));
        QVERIFY2(lexists(copy / "b-only"), "the later trashing took the freed name");

        QCOMPARE(HistoryStore::restorableCount(recordA), restorable);
        // The answer for a single entry must agree with the count.
        QCOMPARE(HistoryStore::ownsTrashEntry(recordA, a), restorable == 1);
        // A second store on the same file shows that the identity, or its absence, survives
        // writing and reading.
        const HistoryStore reloaded(historyFile);
        QCOMPARE(reloaded.records().first(), recordA);
        QCOMPARE(HistoryStore::restorableCount(reloaded.records().first()), restorable);
        // In this row the record does claim the later entry, so the refusal checked below does not
        // apply.
        if (restorable == 1)
            return;

        const HistoryStore::RestoreResult result = store.restore(recordA);
        QCOMPARE(result.restored, 0);
        // An entry that is no longer the record's own counts as missing, not as a failure, so no
        // error is listed for it.
        QCOMPARE(result.missing, 1);
        QVERIFY(result.failures.isEmpty());
        QVERIFY(!lexists(a)); // B was not moved into A's place
        QVERIFY(lexists(copy / "b-only"));
        // The entry's info file has to stay as well, or the Trash would no longer know where the
        // later item came from.
        QVERIFY(lexists(*platform::Trash::infoFileFor(copy)));
        // With nothing left to put back, the stored record loses both maps, so it does not offer
        // the same entry again.
        QVERIFY(!store.records().first().restoreMap);
        QVERIFY(!store.records().first().restoreIdentities);
    }

    // The entry the record made is still put back, and its identity goes with it.
    void ownEntryIsPutBack()
    {
        TestTree tree;
        HistoryStore store(tree.path(".local/share/Quillotaver/history.json"));
        const Path a = tree.file("Downloads/setup.iso", 8192);
        const Path b = tree.file("Downloads/notes.txt", 100);
        // Two items share one record, so that one can be put back while the other fails.
        const CleanReport report = QCoro::waitFor(Cleaner::clean({ entryFor(a), entryFor(b) }));
        QCOMPARE(report.trashIdentities.size(), 2);
        const platform::Trash::EntryIdentity id = report.trashIdentities.value(a);
        const std::optional<platform::Trash::Entry> entry = platform::Trash::readEntry(report.trashMap.value(a));
        QVERIFY(entry);
        // The identity read from the Trash now must equal the one reported while cleaning, since
        // ownership rests on that comparison.
        QCOMPARE(entry->identity, id);
        QCOMPARE(entry->original, a);
        QVERIFY(!id.deletionDate.isEmpty());

        store.record(ActivityRecord::fromReport(ActivityRecord::Kind::cleanup, "t", "d", report));
        const ActivityRecord stored = store.records().first();
        QCOMPARE(HistoryStore::restorableCount(stored), 2);
        tree.file("Downloads/notes.txt", 5); // the place is taken again: that entry fails and stays
        const HistoryStore::RestoreResult result = store.restore(stored);
        QCOMPARE(result.restored, 1);
        QCOMPARE(result.failed, 1);
        // The length of 8192 shows that the file itself came back, not an empty one in its place.
        QCOMPARE(std::filesystem::file_size(a), 8192u);
        const ActivityRecord after = store.records().first();
        // The restored entry leaves both maps and the failed one stays in both. The two must keep
        // the same keys, so that a later attempt can still check the identity of b.
        QCOMPARE(after.restoreMap->keys(), QList<Path> { b });
        QCOMPARE(after.restoreIdentities->keys(), QList<Path> { b });
        // The failed entry is still in the Trash and still the record's own, so it can be tried
        // again.
        QCOMPARE(HistoryStore::restorableCount(after), 1);
    }
};

QV_TEST_MAIN_CORE(TestHistoryPutBack)
#include "test_history_putback.moc"
