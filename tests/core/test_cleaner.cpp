/*
 * Runs Cleaner::clean on real files in a temporary home and compares its report with what is left
 * on disk. Most tests go through runClean(), which awaits the clean, settles the sizes of folders
 * and then lets queued notices arrive. Home items move to the Trash, items already in the Trash
 * are deleted for good, and outside items whose move fails go to a scripted administrator command
 * that runs the real remover. The elevator, the tools folder and the profile are process-wide
 * settings, so whatever sets one here also puts it back.
 */
#include "core/AppEvents.h"
#include "core/Cleaner.h"
#include "core/ExclusionStore.h"
#include "core/FileSystem.h"
#include "core/SafeScanCache.h"
#include "core/TrashService.h"
#include "platform/Profile.h"
#include "platform/Trash.h"
#include "support/FakeTools.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QCoroTask>
#include <QFileInfo>
#include <QSet>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;
using qv::test::TestTree;

namespace {

// Uses lstat so that a symbolic link counts as present even when its target is gone. Any lstat
// error reads as absent.
bool lexists(const Path& p)
{
    struct stat st { };
    return ::lstat(p.c_str(), &st) == 0;
}

// Plays the part of the scan: size and time are measured at this moment. Tests add up these sizes
// for their expected totals instead of the byte counts they wrote.
ScanEntry entryFor(const Path& p)
{
    const ItemInfo info = itemInfo(p);
    return ScanEntry { p, info.size, info.modified, info.isDirectory };
}

// Runs one clean and then lets queued notices arrive; returns the report as it came back, the same with the
// Trash figure of its folders folded in, and the notices seen.
struct Outcome {
    CleanReport report; // settled
    // As clean() gave it: the bytes of moved folders may still be pending, see sizesPending().
    CleanReport returned;
    QList<CleanFailureNotice> notices;
};

// With allowEscalation false the run behaves like an unattended one and never calls the elevator.
Outcome runClean(const QList<ScanEntry>& entries, bool allowEscalation = true)
{
    Outcome out;
    QObject ctx;
    // Connected before the clean starts, because waitFor runs an event loop and a notice may
    // arrive during it. ctx is declared after out, so the connection ends before the list it
    // writes to can go away.
    QObject::connect(&AppEvents::shared(), &AppEvents::cleanReportDidFail, &ctx,
        [&out](const CleanFailureNotice& n) { out.notices.append(n); });
    out.returned = QCoro::waitFor(Cleaner::clean(entries, allowEscalation));
    out.report = QCoro::waitFor(Cleaner::settled(out.returned));
    // Notices are queued, so they need the loop to run. A fixed number of rounds is used because
    // some tests expect no notice, and then there is nothing to wait for.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    return out;
}

QString fixture(const char* name)
{
    return qv::test::fixturesDir() + QStringLiteral("/clean/") + QLatin1String(name);
}

// A scratch folder outside HOME that the guard allows (the Linux profile allows /var/tmp); removed after.
struct OutsideScratch {
    // Stays empty if the folder could not be made; tests check this before they build paths from
    // it, as a relative path would result otherwise.
    Path dir;
    OutsideScratch()
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char name[] = "/var/tmp/qv-clean-XXXXXX";
        if (::mkdtemp(name))
            dir = name;
    }
    ~OutsideScratch()
    {
        // With an error code remove_all does not throw on a file system error, which would end the
        // program from inside a destructor.
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }
};

// The real privileged remover through the tool map's fake folder (the test binary has none beside it).
struct RealShim {
    // Owns the folder with the script, so the shim has to stay alive for the whole clean.
    qv::test::FakeTools tools;
    RealShim()
    {
        // The quoted "$@" passes each argument on whole, and exec makes the remover's exit status
        // the script's own.
        tools.install(QStringLiteral("remove"), "#!/bin/sh\nexec \"$QV_SYS_TOOL\" remove \"$@\"\n");
        // Only the folder is wanted: the name "x" is a placeholder whose parent folder is taken.
        qputenv("QUILLOTAVER_TOOLS_DIR", QFile::encodeName(QFileInfo(tools.path(QStringLiteral("x"))).path()));
    }
    ~RealShim() { qunsetenv("QUILLOTAVER_TOOLS_DIR"); }
};

// Makes every move to the Trash fail: the Trash folder is a plain file.
void breakTrash(TestTree& tree)
{
    // The folder has to go before a file can take its name. Whatever was in the Trash is lost, so
    // call this after any step that needs the Trash to work.
    std::filesystem::remove_all(tree.path(".local/share/Trash"));
    tree.file(".local/share/Trash", 1);
}

} // namespace

class TestCleaner : public QObject {
    Q_OBJECT
private slots:
    // The store is shared by all tests. A test that relies on exclusions reloads it again after
    // making its TestTree, because this runs before the tree exists.
    void init() { ExclusionStore::shared().reload(); }

    void reportFieldsAndOrder()
    {
        TestTree tree;
        ExclusionStore::shared().reload();
        const Path excluded = tree.file("Downloads/keep/a.txt", 100);
        // The folder is excluded while the entry is a file inside it, so the test also shows that
        // an exclusion covers what lies below.
        QVERIFY(ExclusionStore::shared().addPath(QString::fromStdString(tree.path("Downloads/keep").native())));
        tree.file(".cache/app/blob.bin", 20000);
        const Path cache = tree.path(".cache/app");
        const Path ssh = tree.file(".ssh/known_hosts", 10);
        const Path trashed = *platform::Trash::moveToTrash(tree.file("Documents/old.txt", 4000)).trashedPath;
        const Path trashedInfo = *platform::Trash::infoFileFor(trashed);
        const Path iso = tree.file("Downloads/big.iso", 50000);
        const Path projects = tree.folder("Projects");

        // Puts a result in the cache so that the last check of this test can show that the clean
        // dropped it.
        SafeScanCache::shared().store({});
        const QList<ScanEntry> entries { entryFor(excluded), entryFor(cache), entryFor(ssh), entryFor(trashed),
            entryFor(iso), entryFor(projects) };
        const Outcome out = runClean(entries);
        const CleanReport& r = out.report;
        // Done before the checks, since a failing check returns at once and would leave the
        // exclusion in the shared store.
        ExclusionStore::shared().removePath(QString::fromStdString(tree.path("Downloads/keep").native()));

        // The six entries split into one skipped, three removed and two refused. An excluded item
        // counts only as skipped, not as a failure.
        QCOMPARE(r.skipped, 1);
        QCOMPARE(r.removed, (QList<Path> { cache, trashed, iso }));
        QCOMPARE(r.failures.size(), 2); // both guard refusals, in entry order
        QCOMPARE(r.failures.at(0).path, ssh);
        QCOMPARE(r.failures.at(1).path, projects);
        for (const CleanFailure& f : r.failures)
            QVERIFY(f.reason.startsWith(QStringLiteral("安全校验未通过")));
        // The item that was already in the Trash is removed but has no map entry, because it has
        // no place to be put back from.
        QCOMPARE(r.trashMap.keys(), (QList<Path> { cache, iso }));
        QCOMPARE(r.trashMap.value(iso), tree.path(".local/share/Trash/files/big.iso"));
        // Entries 1 and 4 are the cache folder and the iso, which moved to the Trash. Entry 3 was
        // deleted from it, so its size counts in freed but not in trashedBytes.
        QCOMPARE(r.trashedBytes, entries.at(1).size + entries.at(4).size);
        QCOMPARE(r.freed, r.trashedBytes + entries.at(3).size);
        // The folder's bytes came after the report, which held only what was measured as each item left.
        QVERIFY(out.returned.sizesPending() && !r.sizesPending());
        QCOMPARE(out.returned.trashedBytes, entries.at(4).size);
        QCOMPARE(out.returned.freed, out.returned.trashedBytes + entries.at(3).size);

        QVERIFY(lexists(excluded) && lexists(ssh) && lexists(projects));
        QVERIFY(!lexists(cache) && !lexists(iso));
        QVERIFY(lexists(r.trashMap.value(cache) / "blob.bin"));
        QVERIFY(!lexists(trashed)); // deleted for good, not moved again
        QVERIFY(!lexists(trashedInfo));

        // Two failures make one notice: it is posted per run and carries the whole list.
        QCOMPARE(out.notices.size(), 1);
        QCOMPARE(out.notices.first().report().failures, r.failures);
        QVERIFY(!SafeScanCache::shared().freshResults());
    }

    // Enough items that the moves are shared between threads: every item lands once, the report keeps the
    // items' order, each map entry leads to the Trash entry made for that item, and folders are measured.
    void manyItemsAtOnce()
    {
        TestTree tree;
        QList<ScanEntry> entries;
        qint64 bytes = 0;
        // Each name four times, in folders whose order as bytes ("a b" < "a-b" < "a/b") is not their order as
        // paths ("a/b" first).
        const char* const dirs[] = { "Downloads/a", "Downloads/a-b", "Downloads/a b", "Downloads/a/b" };
        for (int i = 0; i < 96; ++i) {
            // i % 4 picks the folder and i / 4 the number, so i = 0 to 3 give n-0.log in four
            // different folders. Those names collide in the Trash and each needs its own there.
            const QString at = QString::fromUtf8(dirs[i % 4]) + "/n-" + QString::number(i / 4);
            // Every eighth item is a folder, made by writing a file into it and taking the parent:
            // i = 7 gives Downloads/a/b/n-1. The other items are files of differing lengths.
            const Path item
                = i % 8 == 7 ? tree.file(at + "/inner.bin", 5000).parent_path() : tree.file(at + ".log", 100 + i);
            entries.append(entryFor(item));
            bytes += entries.last().size;
        }
        const Outcome out = runClean(entries);
        const CleanReport& r = out.report;
        QVERIFY(r.failures.isEmpty());
        // The expected order is that of the entries, not the order in which threads finish.
        QList<Path> expected;
        for (const ScanEntry& e : entries)
            expected.append(e.url);
        QCOMPARE(r.removed, expected);
        QCOMPARE(r.freed, bytes);
        QCOMPARE(r.trashedBytes, bytes);
        QCOMPARE(r.trashMap.size(), entries.size());
        QCOMPARE(r.trashIdentities.size(), entries.size());
        QSet<QString> landed;
        for (const ScanEntry& e : entries) {
            QVERIFY(!lexists(e.url));
            const Path trashed = r.trashMap.value(e.url);
            // Reads the Trash entry back from disk, so a map that swapped two items of the same
            // name would show here as a wrong original path.
            const std::optional<platform::Trash::Entry> entry = platform::Trash::readEntry(trashed);
            QVERIFY2(entry, trashed.c_str());
            QCOMPARE(entry->original, e.url);
            QCOMPARE(entry->identity, r.trashIdentities.value(e.url));
            landed.insert(QString::fromStdString(trashed.native()));
        }
        // A set drops duplicates, so equal sizes prove that no two items ended at the same Trash
        // path.
        QCOMPARE(landed.size(), entries.size());
    }

    // An item below another item of the same large run: the moves keep the run's order, so the folder takes
    // its file along and the file then fails as gone, whatever threads there are.
    void nestedItemsInALargeRun()
    {
        TestTree tree;
        const Path inner = tree.file("Downloads/box/inner.txt", 10);
        // The folder must come before its own file in this list. The other way round both could
        // move, and the expected failure would not occur.
        QList<ScanEntry> entries { entryFor(tree.path("Downloads/box")), entryFor(inner) };
        // 62 loose files and the two nested items make a run of 64.
        for (int i = 0; i < 62; ++i)
            entries.append(entryFor(tree.file("Downloads/loose-" + QString::number(i) + ".log", 10)));
        const Outcome out = runClean(entries);
        const CleanReport& r = out.report;
        QCOMPARE(r.failures.size(), 1);
        QCOMPARE(r.failures.first().path, inner);
        // 63 of the 64 items count as removed. The inner file left with its folder but is reported
        // as failed, not as removed.
        QCOMPARE(r.removed.size(), entries.size() - 1);
        QVERIFY(lexists(r.trashMap.value(tree.path("Downloads/box")) / "inner.txt"));
    }

    void emptyRunAndCleanRunPostNothing()
    {
        TestTree tree;
        // Even a run without entries drops the cached scan, which the freshResults() check below
        // relies on.
        SafeScanCache::shared().store({});
        const Outcome empty = runClean({});
        QCOMPARE(empty.report.freed, 0);
        QVERIFY(empty.report.removed.isEmpty() && empty.report.failures.isEmpty() && empty.report.trashMap.isEmpty());
        QCOMPARE(empty.report.skipped, 0);
        QVERIFY(empty.notices.isEmpty());
        QVERIFY(!SafeScanCache::shared().freshResults());

        const Outcome ok = runClean({ entryFor(tree.file("Downloads/x.bin", 10)) });
        QCOMPARE(ok.report.removed.size(), 1);
        // A notice is posted only for failures, so a run that removed everything stays silent.
        QVERIFY(ok.notices.isEmpty());
    }

    void failedMovesAndTheAdministratorCommand_data()
    {
        QTest::addColumn<bool>("allowEscalation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("oneVanishes");
        // Lets one test body derive the expected counts: 2 means the administrator command removed
        // both items, 0 that it removed neither.
        QTest::addColumn<int>("removedOutside"); // of the two outside items
        QTest::addColumn<QString>("reason");
        // Status 0 means the command ran. Statuses 126 and 127 both give the cancelled message
        // whatever the output says, and the rows with status 1 give the output, or the status
        // number when there is no output.
        QTest::newRow("accepted") << true << 0 << QString() << false << 2 << QString();
        QTest::newRow("dismissed") << true << 126 << QStringLiteral("Error -128") << false << 0
                                   << QStringLiteral("已取消授权，未清理");
        // Gone meanwhile, yet not removed by this run: the report says only what the root side removed.
        QTest::newRow("dismissed, one gone meanwhile")
            << true << 126 << QString() << true << 0 << QStringLiteral("已取消授权，未清理");
        QTest::newRow("not authorised") << true << 127 << QStringLiteral("Not authorized") << false << 0
                                        << QStringLiteral("已取消授权，未清理");
        QTest::newRow("failed with output") << true << 1 << QStringLiteral("sh: cannot run: busy") << false << 0
                                            << QStringLiteral("无法运行管理员命令：sh: cannot run: busy");
        QTest::newRow("failed silently") << true << 1 << QString() << false << 0
                                         << QStringLiteral("无法运行管理员命令：退出状态 1");
        // The status in this row is not used: without escalation the elevator is not called, and
        // the reason says that administrator rights are needed.
        QTest::newRow("unattended") << false << 0 << QString() << false << 0
                                    << QStringLiteral("需要管理员权限才能清理，自动清理不会请求授权，未清理");
    }

    void failedMovesAndTheAdministratorCommand()
    {
        QFETCH(bool, allowEscalation);
        QFETCH(int, status);
        QFETCH(QString, output);
        QFETCH(bool, oneVanishes);
        QFETCH(int, removedOutside);
        QFETCH(QString, reason);
        TestTree tree;
        RealShim shim;
        OutsideScratch outside;
        QVERIFY(!outside.dir.empty());
        const Path home = tree.file("Downloads/report.pdf", 100);
        // The line feed in the name checks that paths reach the root side whole and are not split
        // into lines.
        const Path a = outside.dir / "a\nline feed.log";
        const Path b = outside.dir / "b";
        tree.file(a, QByteArray(10, 'a'));
        // The second outside item is a folder with content, so the remover has to delete a tree
        // and not just a file.
        tree.file(b / "inner.log", QByteArray(20, 'b'));
        // An outside item reaches the administrator command only after its move to the Trash has
        // failed, so the Trash is broken for all three items.
        breakTrash(tree);

        // The scripted elevator leaves this file behind when it is called, which is how the test
        // tells a call from no call.
        const Path mark = tree.root() / "elevator-called";
        qputenv("QUILLOTAVER_ELEVATOR", fixture("elevator-scripted").toUtf8());
        qputenv("FAKE_ELEVATOR_MARK", QByteArray::fromStdString(mark.native()));
        qputenv("FAKE_STATUS", QByteArray::number(status));
        qputenv("FAKE_OUTPUT", output.toUtf8());
        // Names the item that the scripted elevator makes disappear during the call; empty for the
        // rows where nothing vanishes.
        qputenv("FAKE_VANISH", oneVanishes ? QByteArray::fromStdString(b.native()) : QByteArray());
        const QList<ScanEntry> entries { entryFor(home), entryFor(a), entryFor(b) };
        const Outcome out = runClean(entries, allowEscalation);
        // Unset before the checks, because a failing check returns from the test and would leave
        // the variables set for the next row.
        for (const char* name :
            { "QUILLOTAVER_ELEVATOR", "FAKE_ELEVATOR_MARK", "FAKE_STATUS", "FAKE_OUTPUT", "FAKE_VANISH" })
            qunsetenv(name);
        const CleanReport& r = out.report;

        // The home item is never escalated: it fails with the Trash's reason, told in Chinese.
        QCOMPARE(r.failures.first().path, home);
        QCOMPARE(r.failures.first().reason,
            QStringLiteral("废纸篓无法存放此项目（~/.local/share/Trash）：路径中的一项不是文件夹"));
        QVERIFY(lexists(home));
        QCOMPARE(lexists(mark), allowEscalation); // one command for both, and none at all when unattended

        QCOMPARE(r.removed.size(), removedOutside);
        // The home item fails in every row, plus each outside item that was not removed: 1 + 2 - 2
        // = 1 when accepted, 1 + 2 - 0 = 3 otherwise.
        QCOMPARE(r.failures.size(), 1 + 2 - removedOutside);
        // Starts at 1 because failure 0 is the home item, which has its own reason.
        for (qsizetype i = 1; i < r.failures.size(); ++i)
            QCOMPARE(r.failures.at(i).reason, reason);
        if (removedOutside == 2) {
            QCOMPARE(r.removed, (QList<Path> { a, b }));
            QVERIFY(!lexists(a) && !lexists(b));
        }
        // A dismissed dialog must leave both items alone; b is exempt in the row where the script
        // itself made it vanish.
        if (removedOutside == 0)
            QVERIFY(lexists(a) && (oneVanishes || lexists(b / "inner.log")));
        if (oneVanishes)
            QVERIFY(!lexists(b) && !r.removed.contains(b));
        qint64 expectedFreed = 0; // the sizes measured at scan time, of what counts as removed
        // An item that vanished without being removed by this run adds nothing, so freed stays 0
        // in that row.
        for (const ScanEntry& e : entries)
            expectedFreed += r.removed.contains(e.url) ? e.size : 0;
        QCOMPARE(r.freed, expectedFreed);
        // Administrator removal is final: nothing lands in the Trash, so there is nothing to map
        // back.
        QVERIFY(r.trashMap.isEmpty());
        QCOMPARE(r.trashedBytes, 0);
        QCOMPARE(out.notices.size(), 1);
    }

    // The report tells what really left: sizes measured right before each removal, whatever the scan said.
    void sizesAreMeasuredAtRemoval_data()
    {
        QTest::addColumn<QString>("where"); // home (to the Trash), trash (deleted for good), outside (administrator)
        // Compared with an item holding 61000 bytes, one stale figure is far too large and the
        // other far too small.
        QTest::addColumn<qint64>("scanned"); // the entry's stale figure
        QTest::newRow("to the Trash, shrunk since the scan") << "home" << qint64(207800000);
        QTest::newRow("to the Trash, grown since the scan") << "home" << qint64(1);
        QTest::newRow("deleted from the Trash") << "trash" << qint64(207800000);
        QTest::newRow("administrator removal") << "outside" << qint64(207800000);
    }
    void sizesAreMeasuredAtRemoval()
    {
        QFETCH(QString, where);
        QFETCH(qint64, scanned);
        TestTree tree;
        RealShim shim;
        OutsideScratch outside;
        QVERIFY(!outside.dir.empty());
        Path item;
        if (where == "home") {
            item = tree.path(".cache/other");
            tree.file(".cache/other/left.bin", 61000);
        } else if (where == "trash") {
            // The item under test is the path inside the Trash, not the original one, so the clean
            // takes the deletion route.
            item = *platform::Trash::moveToTrash(tree.file("Documents/old.bin", 61000)).trashedPath;
        } else {
            item = outside.dir / "cache";
            tree.file(item / "left.bin", QByteArray(61000, 'x'));
            // Needed only here: the other two cases use a working Trash, while this one must fail
            // to move in order to reach the elevator.
            breakTrash(tree);
            qputenv("QUILLOTAVER_ELEVATOR", fixture("elevator-scripted").toUtf8());
        }
        const qint64 real = itemInfo(item).size;
        // If the stale figure happened to equal the real one, the checks below would pass without
        // proving anything.
        QVERIFY(real > 0 && real != scanned);
        ScanEntry stale = entryFor(item);
        // Only the size is falsified; path, time and kind stay as measured.
        stale.size = scanned;
        const CleanReport r = runClean({ stale }).report;
        qunsetenv("QUILLOTAVER_ELEVATOR");
        QCOMPARE(r.removed, QList<Path> { item });
        QCOMPARE(r.freed, real);
        // Bytes count as trashed only when the item moved to the Trash. The other two routes free
        // the space without passing through it.
        QCOMPARE(r.trashedBytes, where == "home" ? real : 0);
        QVERIFY(!lexists(item));
    }

    // While the authorisation dialog stands open, the item's folder is swapped for a link to the user's documents:
    // the root side opens the path itself, refuses the link, and the report says the item was not removed.
    void parentSwappedDuringTheDialog()
    {
        TestTree tree;
        RealShim shim;
        OutsideScratch outside;
        QVERIFY(!outside.dir.empty());
        const Path logs = outside.dir / "logs";
        const Path item = logs / "app.log";
        tree.file(item, QByteArray(300, 'l'));
        // Has the same file name as the item, so following the swapped link would lead exactly to
        // this file.
        const Path precious = tree.file("Documents/app.log", 500);
        breakTrash(tree);
        // The script renames logs to logs.real and puts a link to Documents in its place. The &&
        // makes the link only if the rename worked, and the quotes keep the paths whole.
        const Path hook = tree.file(Path("hook"),
            "#!/bin/sh\nmv -- \"" + QByteArray::fromStdString(logs.native()) + "\" \""
                + QByteArray::fromStdString(logs.native()) + ".real\" && ln -s -- \""
                + QByteArray::fromStdString(tree.path("Documents").native()) + "\" \""
                + QByteArray::fromStdString(logs.native()) + "\"\n");
        // The hook is started as a program, so it needs the execute bit.
        tree.setMode(hook, 0755);
        qputenv("QUILLOTAVER_ELEVATOR", fixture("elevator-scripted").toUtf8());
        // The scripted elevator runs this hook before the remover, which puts the swap after the
        // clean's own look at the path.
        qputenv("FAKE_HOOK", QByteArray::fromStdString(hook.native()));
        const Outcome out = runClean({ entryFor(item) });
        qunsetenv("QUILLOTAVER_ELEVATOR");
        qunsetenv("FAKE_HOOK");
        QVERIFY(std::filesystem::is_symlink(logs)); // the hook did swap it
        QVERIFY(out.report.removed.isEmpty());
        QCOMPARE(out.report.freed, 0);
        QCOMPARE(out.report.failures.size(), 1);
        QCOMPARE(out.report.failures.first().path, item);
        QCOMPARE(out.report.failures.first().reason, QStringLiteral("安全校验未通过：路径中有符号链接"));
        // Both files keep their full length: the one behind the link was not touched, and the real
        // one was only renamed along with its folder.
        QCOMPARE(std::filesystem::file_size(precious), 500u);
        QCOMPARE(std::filesystem::file_size(outside.dir / "logs.real/app.log"), 300u);
    }

    // A home folder reached through a symbolic link: Trash items are still deleted for good, and home items
    // are still never escalated.
    void homeBehindASymbolicLink()
    {
        TestTree tree;
        const Path linkHome = tree.symlink(QString::fromStdString((tree.root() / "link-home").native()), tree.home());
        const QByteArray lh = QByteArray::fromStdString(linkHome.native());
        // Home and all XDG folders are spelled through the link, so the paths that the clean works
        // with differ as text from the real folder.
        qputenv("HOME", lh);
        qputenv("XDG_DATA_HOME", lh + "/.local/share");
        qputenv("XDG_CONFIG_HOME", lh + "/.config");
        qputenv("XDG_CACHE_HOME", lh + "/.cache");
        // Written through the real path; the same files are then reached through linkHome.
        tree.file("Downloads/old.bin", 10);
        tree.file("Downloads/report.pdf", 10);
        const platform::Trash::MoveResult moved = platform::Trash::moveToTrash(linkHome / "Downloads/old.bin");
        QVERIFY(moved.ok);
        const Path inTrash = *moved.trashedPath;
        // Confirms that the Trash path keeps the link's spelling. With a resolved path the next
        // clean would not exercise the case this test is about.
        QVERIFY(inTrash.native().starts_with(linkHome.native()));
        const Outcome first = runClean({ entryFor(inTrash) });
        QCOMPARE(first.report.removed, (QList<Path> { inTrash }));
        // An empty map and an empty files folder together show that the item was deleted and not
        // moved into the Trash a second time.
        QVERIFY(first.report.trashMap.isEmpty());
        QVERIFY(std::filesystem::is_empty(tree.path(".local/share/Trash/files")));

        // Must come after the first half, which needs a working Trash.
        breakTrash(tree);
        const Path mark = tree.root() / "elevator-called";
        qputenv("QUILLOTAVER_ELEVATOR", fixture("elevator-scripted").toUtf8());
        qputenv("FAKE_ELEVATOR_MARK", QByteArray::fromStdString(mark.native()));
        const Outcome second = runClean({ entryFor(linkHome / "Downloads/report.pdf") });
        qunsetenv("QUILLOTAVER_ELEVATOR");
        qunsetenv("FAKE_ELEVATOR_MARK");
        QCOMPARE(second.report.failures.size(), 1);
        // Escalation is allowed in this run, so a missing mark means that the item was recognised
        // as lying in the home folder.
        QVERIFY(!lexists(mark));
        QVERIFY(lexists(tree.path("Downloads/report.pdf")));
    }

    void containersWaitForFullDiskAccess()
    {
        TestTree tree;
        // The rule applies only under the macOS profile, which works here because it is judged by
        // paths in the tree and not by the running system.
        platform::Profile::setCurrent(platform::Profile::macos());
        const Path item = tree.file("Library/Containers/com.example.app/Data/Library/Caches/c.db", 100);
        // At this point the tree has no folder that could prove the access, so the item fails with
        // the reason below and stays where it is.
        const Outcome denied = runClean({ entryFor(item) });
        QCOMPARE(denied.report.failures.size(), 1);
        QCOMPARE(denied.report.failures.first().reason,
            QStringLiteral("需要完全磁盘访问权限才能清理其他应用的容器，请先授权后重试"));
        QVERIFY(lexists(item));

        tree.file("Library/Safari/History.db", 10); // a probe folder that can be listed: access granted
        const Outcome granted = runClean({ entryFor(item) });
        // The profile is shared by the whole program, so it goes back before the checks of the
        // second run can return early.
        platform::Profile::resetCurrent();
        QCOMPARE(granted.report.removed, (QList<Path> { item }));
        QVERIFY(!lexists(item));
        // Once access is granted a container item is an ordinary home item and goes to the Trash.
        QVERIFY(granted.report.trashMap.contains(item));
    }

    void needsFullDiskAccess_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("needs");
        QTest::newRow("container") << "Library/Containers/x/y" << true;
        QTest::newRow("group container") << "Library/Group Containers/g/y" << true;
        QTest::newRow("safari") << "Library/Safari/History.db" << true;
        QTest::newRow("mail") << "Library/Mail/V10" << true;
        QTest::newRow("mail downloads") << "Library/Mail Downloads/a.pdf" << true;
        QTest::newRow("caches") << "Library/Caches/x" << false;
        // Begins with the same letters as Library/Containers but is another folder: the match has
        // to end at a path separator.
        QTest::newRow("not a prefix") << "Library/ContainersX/y" << false;
    }

    void needsFullDiskAccess()
    {
        QFETCH(QString, relative);
        QFETCH(bool, needs);
        TestTree tree;
        platform::Profile::setCurrent(platform::Profile::macos());
        // The files are not created, so the answer comes from the path. It is kept in a variable
        // so that the profile is reset before a check can fail.
        const bool got = Cleaner::needsFullDiskAccess(tree.path(relative));
        platform::Profile::resetCurrent();
        QCOMPARE(got, needs);
        QVERIFY(!Cleaner::needsFullDiskAccess(tree.path(relative))); // nothing is gated on Linux
    }
};

QV_TEST_MAIN_CORE(TestCleaner)
#include "test_cleaner.moc"
