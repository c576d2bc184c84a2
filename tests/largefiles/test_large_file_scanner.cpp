/*
 * Runs the large-file scanner against real files in temporary trees and checks sizes, skipped
 * entries, limits, merging of roots, progress and cancellation, then how names are sorted into
 * categories. Helpers build the trees, measure space on disk and set exclusions. Tests about a
 * single walk call scanRoot directly, while those about merging, order or progress await scan
 * through QCoro. The current Profile and the ExclusionStore are shared by the whole process, so
 * they are put back after each test.
 */
#include "core/ExclusionStore.h"
#include "core/Format.h"
#include "largefiles/LargeFileScanner.h"
#include "platform/DefaultsStore.h"
#include "platform/Profile.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using platform::DefaultsStore;
using platform::Profile;
using Category = LargeFile::Category;

namespace {

// Gives the space a file takes on disk, not its length. st_blocks counts units of 512 bytes
// whatever block size the filesystem uses, and lstat measures a link itself rather than its
// target.
qint64 allocatedOf(const Path& p)
{
    // Zeroed first, so that a failed lstat reads as 0 bytes instead of stray memory.
    struct stat st { };
    ::lstat(p.c_str(), &st);
    return qint64(st.st_blocks) * 512;
}

// Home-relative names keep the expected lists free of the temporary folder's path. The order of
// the scan is kept, so a caller that does not test order sorts the result first.
QStringList names(const QList<LargeFile>& files, const test::TestTree& t)
{
    QStringList out;
    for (const LargeFile& f : files)
        out << tildePath(f.url, t.home());
    return out;
}

// Many empty entries quickly: `folders` folders holding `files` files between them.
void fill(const Path& root, int folders, int files)
{
    std::filesystem::create_directories(root);
    for (int d = 0; d < folders; ++d)
        std::filesystem::create_directories(root / ("d" + std::to_string(d)));
    // Opening with O_CREAT and closing at once leaves a file of length zero, which counts as an
    // entry but occupies no data blocks.
    for (int f = 0; f < files; ++f) {
        // Files are dealt out in turn: with 10 folders, number 23 becomes d3/f23. The max() keeps
        // the modulo from dividing by zero.
        const Path p = root / ("d" + std::to_string(f % std::max(folders, 1))) / ("f" + std::to_string(f));
        ::close(::open(p.c_str(), O_WRONLY | O_CREAT, 0644));
    }
}

// Replaces the whole list of excluded folders; an empty list clears it. The reload has to follow
// the write, because the scanner is tested against the shared store and not against the defaults.
void exclude(const QStringList& paths)
{
    DefaultsStore::standard().setStringList(ExclusionStore::pathsKey, paths);
    ExclusionStore::shared().reload();
}

// Root reads every folder whatever its mode: the walk of one root runs in a child that gave up its rights,
// and hands back (files << 1) | incomplete as its exit code.
int scanUnprivileged(const Path& root, qint64 threshold)
{
    // The child starts with a copy of this process's memory, so the profile and exclusions must be
    // set before this call. It leaves through _exit, which skips the exit handlers and static
    // destructors it shares with the test run.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user ID is no longer 0, the process may not change its
        // group any more. Without root the condition ends at geteuid() and the walk runs as the
        // current user.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(255);
        // An exit status carries 8 bits, so this suits a handful of files. Two files and an
        // incomplete walk give (2 << 1) | 1 = 5.
        const LargeFileScanner::ScanResult r = LargeFileScanner::scanRoot(root, threshold, {});
        ::_exit(int(r.files.size() << 1) | (r.incomplete ? 1 : 0));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit code. It is reported as 255, like a failed change of
    // user, which cannot be mistaken for the 5 the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

} // namespace

// Each slot builds its own TestTree, so no files carry over between tests. A slot with a partner
// ending in _data runs once for each row of that table.
class TestLargeFileScanner : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this after each test function and data row, even when a check failed, so a macOS
    // profile or an exclusion set by one test cannot change the next.
    void cleanup()
    {
        Profile::resetCurrent();
        exclude({});
    }

    void thresholdIsInclusiveOnAllocatedSize()
    {
        test::TestTree t;
        const Path f = t.file("Downloads/movie.mkv", 300000);
        // Read back from the disk because the result depends on the filesystem: with blocks of
        // 4096 bytes, 300000 bytes take 74 blocks, or 303104 bytes.
        const qint64 allocated = allocatedOf(f);
        QVERIFY(allocated > 0);
        const auto at = LargeFileScanner::scanRoot(t.path("Downloads"), allocated, {});
        QCOMPARE(at.files.size(), 1);
        QCOMPARE(at.files[0].size, allocated);
        QVERIFY(at.files[0].category == Category::video);
        QVERIFY(at.files[0].modified && at.files[0].lastAccessed);
        QVERIFY(!at.incomplete);
        // One byte above the allocated size and the file drops out, which together with the match
        // at exactly that size pins the comparison to "at least".
        QVERIFY(LargeFileScanner::scanRoot(t.path("Downloads"), allocated + 1, {}).files.isEmpty());
        // An empty file occupies nothing: no large file at any threshold.
        t.file("Downloads/empty.txt", 0);
        // At threshold 0 a size of 0 would pass a plain comparison, so this holds only if empty
        // files are dropped by a rule of their own.
        QCOMPARE(LargeFileScanner::scanRoot(t.path("Downloads"), 0, {}).files.size(), 1);
        QCOMPARE(LargeFileScanner::scanRoot(t.path("Downloads"), 1, {}).files.size(), 1);
    }

    // Sizes are space on disk: a sparse gibibyte with nothing allocated is no large file, one with a
    // megabyte written is a megabyte; a file with three names is listed once, its other names beside it.
    void sparseFilesAndHardLinks()
    {
        test::TestTree t;
        const Path hole = t.file("Downloads/hole.img", 0);
        // Extending by truncate sets the length to 1 GiB without writing, so the file has a large
        // length and no allocated data.
        QCOMPARE(::truncate(hole.c_str(), qint64(1) << 30), 0);
        const Path some = t.file("Downloads/some.img", 0);
        {
            // The scope closes the file and flushes Qt's write buffer before the scan measures it.
            // The resize after the write adds a hole behind the one mebibyte of real data.
            QFile f(QFile::decodeName(some.c_str()));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.write(QByteArray(1 << 20, 'x')) == 1 << 20);
            QVERIFY(f.resize(qint64(1) << 30));
        }
        const Path big = t.file("Downloads/movie.mkv", 300000);
        t.folder("Downloads/sub");
        t.folder("Videos");
        // Hard links are further names of the same inode. One lies under Downloads and one under
        // Videos, so a walk of Downloads can meet two of the three names.
        QCOMPARE(::link(big.c_str(), t.path("Downloads/sub/again.mkv").c_str()), 0);
        QCOMPARE(::link(big.c_str(), t.path("Videos/third.mkv").c_str()), 0);

        // The threshold lies below both the 300000-byte movie and the written mebibyte, so
        // hole.img is missing because of its allocation alone. The name under Videos is outside
        // this root and does not appear in otherNames yet.
        const auto one = LargeFileScanner::scanRoot(t.path("Downloads"), 100000, {});
        QStringList got = names(one.files, t);
        got.sort();
        QCOMPARE(got, (QStringList { "~/Downloads/movie.mkv", "~/Downloads/some.img" }));
        for (const LargeFile& f : one.files) {
            QCOMPARE(f.size, allocatedOf(f.url));
            if (f.url == some)
                QVERIFY(f.size < 2 << 20);
            else
                QCOMPARE(f.otherNames, (QList<Path> { t.path("Downloads/sub/again.mkv") }));
        }

        // The walk of Videos meets third.mkv by itself, as a file with one name. Merging the roots
        // has to fold it into the movie, which leaves two files and gives the movie two other
        // names.
        const auto both = QCoro::waitFor(
            LargeFileScanner::scan(100000, { t.path("Downloads"), t.path("Videos") }, makeScanToken()));
        QCOMPARE(both.files.size(), 2);
        const LargeFile& movie = both.files[0].url == some ? both.files[1] : both.files[0];
        QCOMPARE(movie.otherNames.size(), 2);
        // The line counts the names beside the listed one, so three names in total read as 2 hard
        // links.
        QVERIFY(movie.otherNamesLine(t.home()).startsWith(QStringLiteral("另有 2 个硬链接：")));
    }

    // The thresholds count in the shown sizes' decimal units: a file of exactly 100,000,000 bytes shows as
    // "100 MB" and is found at "≥ 100 MB".
    void thresholdsAreInTheShownUnits()
    {
        test::TestTree t;
        // Rounding up to whole blocks must not change the outcome. With 4096-byte blocks this file
        // takes 100,003,840 bytes and under.img 99,000,320. A threshold of 100 binary megabytes,
        // 104,857,600 bytes, would miss both.
        t.file("Downloads/disk.img", 100'000'000);
        t.file("Downloads/under.img", 99'000'000);
        const auto r = LargeFileScanner::scanRoot(
            t.path("Downloads"), LargeFileScanner::bytes(LargeFileScanner::Threshold::medium), {});
        QCOMPARE(r.files.size(), 1);
        QCOMPARE(formatBytes(r.files[0].size), QStringLiteral("100 MB"));
        QCOMPARE(formatBytes(LargeFileScanner::bytes(LargeFileScanner::Threshold::large)), QStringLiteral("500 MB"));
        QCOMPARE(formatBytes(LargeFileScanner::bytes(LargeFileScanner::Threshold::huge)), QStringLiteral("1 GB"));
    }

    void linksPackagesAndHiddenAreNeverFound()
    {
        test::TestTree t;
        // The target lies outside the scanned root, so it could turn up only if the walk followed
        // the link.
        const Path big = t.file("elsewhere/big.iso", 200000);
        t.symlink("Docs/link.iso", big);
        t.file("Docs/Tool.app/Contents/payload.bin", 200000);
        t.file("Docs/.secret.bin", 200000);
        t.file("Docs/.cache/inner.bin", 200000);
        t.file("Docs/visible.bin", 200000);
        const auto r = LargeFileScanner::scanRoot(t.path("Docs"), 100000, {});
        QCOMPARE(names(r.files, t), QStringList({ "~/Docs/visible.bin" }));
        // Entries passed over by rule are no gap in the result; the flag stays off.
        QVERIFY(!r.incomplete);
        // A root that is itself a link to a folder is walked.
        t.symlink("DocsLink", t.path("Docs"));
        // The found path keeps the name of the link the caller gave, not the folder it points to.
        QCOMPARE(names(LargeFileScanner::scanRoot(t.path("DocsLink"), 100000, {}).files, t),
            QStringList({ "~/DocsLink/visible.bin" }));
    }

    void entryLimitCountsOnlyExaminedEntries_data()
    {
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("incomplete");
        QTest::newRow("50,000 counted") << 0 << false;
        QTest::newRow("50,001 counted") << 1 << true;
    }
    void entryLimitCountsOnlyExaminedEntries()
    {
        QFETCH(int, extra);
        QFETCH(bool, incomplete);
        test::TestTree t;
        // The macOS profile's media library sits in a visible folder, so its entries would be walked if they
        // were not passed over.
        Profile::setCurrent(Profile::macos());
        const Path root = t.path("Music");
        // The 10 folders and last.bin use up 11 entries, so the files fill the rest. With a limit
        // of 50,000 that is 49,989 files, and the count comes to exactly 50,000 plus extra.
        fill(root, 10, LargeFileScanner::entryLimit - 11 + extra);
        t.file("Music/Music/lib/song.mp3", 10);
        // The 200 files here and the 300 in "skipped" are ballast: if either set were counted, the
        // row with extra = 0 would go over the limit and come back incomplete.
        fill(root / "Music" / "lib", 1, 200);
        fill(root / "skipped", 1, 300);
        exclude({ QString::fromStdString((root / "skipped").native()) });
        // "Music/Music" is the library, passed over with everything in it; the excluded folder's entries do
        // not, nor does "skipped" itself. That leaves the 10 folders, their files and "last.bin".
        t.file("Music/last.bin", 10);
        const auto r = LargeFileScanner::scanRoot(root, 0, {});
        // Reaching the limit exactly is still complete; one entry more is not. The names are
        // compared only in the complete case, since directory order decides what an interrupted
        // walk has seen.
        QCOMPARE(r.incomplete, incomplete);
        // The empty files occupy nothing; the walk reached the last file.
        if (!incomplete)
            QCOMPARE(names(r.files, t), QStringList { "~/Music/last.bin" });
    }

    void mediaRootAndExcludedRoot()
    {
        test::TestTree t;
        Profile::setCurrent(Profile::macos());
        t.file("Music/Music/Media/a.m4a", 200000);
        // The root is the media library itself, not a folder that contains it. Threshold 0 rules
        // out size as the reason for the empty result, and passing the root over does not make the
        // scan incomplete.
        const auto media = LargeFileScanner::scanRoot(t.path("Music/Music"), 0, {});
        QVERIFY(media.files.isEmpty());
        QVERIFY(!media.incomplete);
        t.file("Movies/a.mov", 200000);
        exclude({ QString::fromStdString(t.path("Movies").native()) });
        // An excluded root behaves like the library: no files, yet complete, even though a.mov is
        // large enough.
        const auto excluded = LargeFileScanner::scanRoot(t.path("Movies"), 0, {});
        QVERIFY(excluded.files.isEmpty());
        QVERIFY(!excluded.incomplete);
    }

    void unreadableOrMissingFoldersMakeItIncomplete()
    {
        test::TestTree t;
        t.file("Docs/open/a.bin", 200000);
        t.file("Docs/closed/b.bin", 200000);
        t.file("Docs/excluded/shut/c.bin", 200000);
        // The child may run as another user, who must be able to pass through the folders above
        // the tree. Otherwise the walk would fail for reasons that have nothing to do with the
        // modes set below.
        if (!t.openToOthers(t.home()))
            QSKIP("the temporary folder's parents are closed to other users");
        // Modes are set explicitly because the umask of the test run may have closed these folders
        // to other users.
        for (const char* d : { "Docs", "Docs/open", "Docs/excluded" })
            ::chmod(t.path(d).c_str(), 0755);
        ::chmod(t.path("Docs/open/a.bin").c_str(), 0644);
        ::chmod(t.path("Docs/closed").c_str(), 0700);
        // Nothing is excluded yet, so c.bin is found. Only "closed" is shut, which hides b.bin and
        // sets the flag.
        QCOMPARE(scanUnprivileged(t.path("Docs"), 100000), (2 << 1) | 1); // a.bin, c.bin
        // Below an excluded folder an unreadable one still counts: excluded folders are walked.
        ::chmod(t.path("Docs/closed").c_str(), 0755);
        ::chmod(t.path("Docs/closed/b.bin").c_str(), 0644);
        ::chmod(t.path("Docs/excluded/shut").c_str(), 0700);
        // Set before the fork, so the child inherits it. With "closed" open again, b.bin appears,
        // c.bin is gone, and "shut" is the one folder left that can set the incomplete flag.
        exclude({ QString::fromStdString(t.path("Docs/excluded").native()) });
        QCOMPARE(scanUnprivileged(t.path("Docs"), 100000), (2 << 1) | 1); // a.bin, b.bin
        // A root that is not there yields nothing and is incomplete.
        const auto gone = LargeFileScanner::scanRoot(t.path("nothing"), 0, {});
        QVERIFY(gone.files.isEmpty() && gone.incomplete);
    }

    void parallelScanProgressAndOrder()
    {
        test::TestTree t;
        t.file("A/one.bin", 120000);
        t.file("A/two.bin", 300000);
        t.file("B/three.zip", 200000);
        t.file("B/same1.bin", 120000);
        QList<double> reports;
        // Combined with && in the callback, so a single report from another thread leaves it false
        // for good.
        bool onGuiThread = true;
        const auto r = QCoro::waitFor(
            LargeFileScanner::scan(100000, { t.path("A"), t.path("B") }, makeScanToken(), [&](double p) {
                reports << p;
                onGuiThread = onGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
            }));
        // One report for each finished root, as a share of the roots: 1/2, then 2/2.
        QCOMPARE(reports, QList<double>({ 0.5, 1.0 }));
        QVERIFY(onGuiThread);
        QCOMPARE(r.files.size(), 4);
        // one.bin and same1.bin have the same length, so equal neighbours are allowed and only the
        // largest file is checked by name.
        for (int i = 1; i < r.files.size(); ++i)
            QVERIFY(r.files[i - 1].size >= r.files[i].size);
        QCOMPARE(names({ r.files.first() }, t), QStringList({ "~/A/two.bin" }));
        QVERIFY(!r.incomplete);

        // No roots: at once, complete, without progress.
        reports.clear();
        const auto none = QCoro::waitFor(LargeFileScanner::scan(0, {}, {}, [&](double p) { reports << p; }));
        QVERIFY(none.files.isEmpty() && !none.incomplete && reports.isEmpty());
    }

    void nestedRootsKeepEachFileOnce()
    {
        test::TestTree t;
        t.file("Downloads/sub/big.bin", 200000);
        t.file("Downloads/top.bin", 200000);
        // big.bin can be reached through Downloads and through its own root, and Downloads is
        // given twice, yet two files must remain.
        const auto r = QCoro::waitFor(LargeFileScanner::scan(
            100000, { t.path("Downloads"), t.path("Downloads/sub"), t.path("Downloads") }, makeScanToken()));
        QCOMPARE(r.files.size(), 2);
        QStringList seen = names(r.files, t);
        seen.sort();
        // Sorted by name, "sub/big.bin" comes before "top.bin".
        QCOMPARE(seen.last(), QString("~/Downloads/top.bin"));
        QVERIFY(seen.first().endsWith("/big.bin"));
    }

    void stopKeepsASortedPartialResult()
    {
        test::TestTree t;
        t.file("Small/a.bin", 150000);
        t.file("Small/b.bin", 300000);
        // 45,000 files and 40 folders stay below the entry limit, so an incomplete result here
        // comes from the cancelled token and not from the limit.
        fill(t.path("Huge"), 40, 45000);
        ScanTokenPtr token = makeScanToken();
        const auto r = QCoro::waitFor(
            LargeFileScanner::scan(100000, { t.path("Small"), t.path("Huge") }, token, [token](double p) {
                // Small is done long before Huge, and its report of 0.5 cancels the token while
                // Huge is still being walked. The final report of 1.0 is left out so that it
                // cannot be what cancels.
                if (p < 1.0)
                    token->cancel();
            }));
        QVERIFY(token->cancelled());
        QVERIFY(r.incomplete);
        // What the finished root found survives the stop and is still sorted by size, 300000
        // before 150000. The files in Huge are empty and could not be listed anyway.
        QCOMPARE(names(r.files, t), QStringList({ "~/Small/b.bin", "~/Small/a.bin" }));
        // A token cancelled before the start stops every root at its first entry.
        const auto early = QCoro::waitFor(LargeFileScanner::scan(0, { t.path("Small") }, token));
        QVERIFY(early.files.isEmpty() && early.incomplete);
    }

    void classification_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("category");
        // The category travels as an int, so the enum needs no metatype declaration for the test
        // table.
        const auto row = [](const char* n, Category c) { QTest::newRow(n) << QString::fromUtf8(n) << int(c); };
        // Upper-case endings must match as well.
        row("Setup.DMG", Category::installer);
        row("tool.pkg", Category::installer);
        row("disc.iso", Category::installer);
        // Dots and digits earlier in the name must not hide the ending, here or in the .rpm row.
        row("app_1.0_amd64.deb", Category::installer);
        row("app.x86_64.rpm", Category::installer);
        row("Tool.AppImage", Category::installer);
        row("clip.mp4", Category::video);
        row("clip.mov", Category::video);
        row("clip.mkv", Category::video);
        row("photo.jpg", Category::image);
        row("raw.png", Category::image);
        row("song.mp3", Category::audio);
        row("song.flac", Category::audio);
        row("bundle.zip", Category::archive);
        row("backup.tar.gz", Category::archive);
        row("backup.7z", Category::archive);
        row("report.pdf", Category::document);
        row("notes.txt", Category::document);
        row("sheet.xlsx", Category::document);
        row("slides.pptx", Category::document);
        row("letter.docx", Category::document);
        row("data.csv", Category::document);
        row("blob.qvxyz", Category::other);
        row("noextension", Category::other);
        // A leading dot marks a hidden file and does not start an ending, so this counts as a name
        // without one.
        row(".hiddenname", Category::other);
    }
    void classification()
    {
        QFETCH(QString, name);
        QFETCH(int, category);
        // Comparing the text of both categories makes a failure show readable names instead of
        // bare numbers.
        QCOMPARE(toString(LargeFile::classify(pathFromUtf8("/x/" + name))), toString(Category(category)));
    }

    void macosInstallersAreTheMacProfilesOwnList()
    {
        // The installer endings depend on the current profile: .deb is an installer in the table
        // above, but not once the macOS profile is set.
        Profile::setCurrent(Profile::macos());
        QVERIFY(LargeFile::classify("/x/a.xip") == Category::installer);
        QVERIFY(LargeFile::classify("/x/a.deb") != Category::installer);
    }

    void defaultRootsExistInOrder()
    {
        test::TestTree t;
        t.folder("Downloads");
        t.folder("Desktop");
        // Downloads was made first, so Desktop in front shows that the order is the function's
        // own. Folders that were not created are left out.
        QCOMPARE(LargeFileScanner::defaultRoots(), QList<Path>({ t.path("Desktop"), t.path("Downloads") }));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its generated moc code has to be included
// after it.
QV_TEST_MAIN_CORE(TestLargeFileScanner)
#include "test_large_file_scanner.moc"
