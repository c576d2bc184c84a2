/*
 * Builds small real directory trees, scans them and checks the resulting snapshot against block
 * counts read straight from the file system. Most tests make a temporary tree, call the scan
 * helper, then look up totals, categories and folder entries by path. A few drive the walk
 * directly with their own state and hard-link tracker, to compare it with the full scan or to read
 * counters that the snapshot isn't asked for here. The current platform profile is process-wide
 * and changes which entries count, so it is reset after each test. Two tests leave the usual
 * temporary tree for the host's own root, device or proc folders.
 */
#include "platform/HostRoot.h"
#include "platform/Profile.h"
#include "spacemap/SpaceCacheCoding.h"
#include "spacemap/SpaceScanner.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QProcess>
#include <QThread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using qv::platform::Profile;

namespace {

// st_blocks counts units of 512 bytes whatever the file system's block size is, so 8 blocks mean
// 4096 bytes. lstat measures a link itself, not its target. A failed call gives -1, which can't be
// mistaken for the 0 of a file without blocks.
qint64 allocated(const Path& p)
{
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 ? qint64(st.st_blocks) * 512 : -1;
}

// With the default empty token there is nothing to cancel the scan with. Options other than
// skipNoise keep their own defaults.
SpaceSnapshot scanOf(const Path& root, bool skipNoise = false, ScanTokenPtr token = {})
{
    SpaceScanOptions o;
    o.skipNoise = skipNoise;
    return SpaceScanner::scan(root, o, token);
}

// A sparse file: a length and no blocks.
Path sparse(const Path& p, off_t length)
{
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        // Extending the length writes no data, so no blocks are assigned: a length of 10 still
        // reads as 0 blocks.
        if (::ftruncate(fd, length) != 0)
            qWarning("ftruncate failed");
        ::close(fd);
    }
    return p;
}

// Removes a tree deeper than PATH_MAX with one descriptor at a time and no recursion: down into the first
// subfolder until a folder holds none, then up through ".." removing it.
void removeDeep(int parentFd, const char* name)
{
    // Each open is relative to a descriptor and names one component, so no path ever reaches
    // PATH_MAX. O_NOFOLLOW makes a link fail to open, and the link itself is then unlinked instead
    // of its target being emptied.
    int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) {
        ::unlinkat(parentFd, name, 0);
        return;
    }
    // Names from the starting folder down to the one open in fd. A descriptor doesn't know its
    // name, and the name is needed to remove the folder from its parent.
    std::vector<std::string> trail { name };
    while (fd >= 0) {
        std::optional<std::string> sub;
        // closedir closes the descriptor given to fdopendir, so the listing gets a duplicate and
        // fd stays usable for the calls below. The duplicate shares fd's read position, but every
        // folder is opened anew on the way up, so its listing starts from the beginning again.
        if (DIR* d = ::fdopendir(::dup(fd))) {
            while (dirent* e = ::readdir(d)) {
                const std::string_view n(e->d_name);
                // Files and links are removed as they are listed. A name that plain unlinkat
                // refuses is taken for a subfolder, and the listing stops there to go down into
                // it.
                if (n != "." && n != ".." && ::unlinkat(fd, e->d_name, 0) != 0) {
                    sub = std::string(n);
                    break;
                }
            }
            ::closedir(d);
        }
        if (sub) {
            const int next = ::openat(fd, sub->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (next >= 0) {
                ::close(fd);
                fd = next;
                trail.push_back(*sub);
                continue;
            }
        }
        // The folder holds no further subfolder, so it is removed from its parent. The parent is
        // opened through ".." while fd is still open, since fd is the one way to reach it. When
        // the trail runs empty the parent is parentFd, which the caller owns and which stays open;
        // fd becomes -1 and ends the loop.
        const std::string done = trail.back();
        trail.pop_back();
        const int up = trail.empty() ? -1 : ::openat(fd, "..", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = up;
        ::unlinkat(trail.empty() ? parentFd : fd, done.c_str(), AT_REMOVEDIR);
    }
}

// A fixture tree on the memory file system when the host has one: on a disk mounted with discard, each of tens of
// thousands of folders costs a synchronous discard when removed.
std::unique_ptr<test::TestTree> treeInMemory()
{
    // qgetenv returns an empty array both for an unset variable and for an empty one, so whether
    // it was set is remembered separately.
    const bool wasSet = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray saved = qgetenv("TMPDIR");
    // Creating entries in a folder takes both write and search permission.
    const bool shm = ::access("/dev/shm", W_OK | X_OK) == 0;
    if (shm)
        qputenv("TMPDIR", "/dev/shm");
    // The variable is changed just around this construction; the restore below puts back the old
    // value, or the absence of one, for later trees and child processes.
    auto tree = std::make_unique<test::TestTree>();
    if (shm && wasSet)
        qputenv("TMPDIR", saved);
    else if (shm)
        qunsetenv("TMPDIR");
    return tree;
}

// The process's peak resident memory, in bytes.
qint64 peakMemory()
{
    struct rusage use { };
    ::getrusage(RUSAGE_SELF, &use);
    // Linux reports ru_maxrss in kilobytes. It is a high-water mark that never falls, so the
    // difference of two readings shows how far the peak rose between them, not what is in use.
    return qint64(use.ru_maxrss) * 1024;
}

} // namespace

// A failing QCOMPARE or QVERIFY returns from the slot at once. Whatever no object cleans up must
// therefore be undone before the results are checked, as the shm and deep-chain tests do with
// their files.
class TestSpaceScanner : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and each data row, even a failed one, so a
    // profile set by one test doesn't reach the next.
    void cleanup() { Profile::resetCurrent(); }

    void measuresFilesAndFolders()
    {
        test::TestTree t;
        const Path a = t.file("root/a/one.mp4", 100000);
        const Path b = t.file("root/a/deep/two.pdf", 5000);
        const Path c = t.file("root/three.zip", 70000);
        t.file("root/empty.txt", 0);
        t.folder("root/nothing");
        // The target lies outside the scanned root. Following the link would add the 400000-byte
        // file to the total and a folder to the count.
        t.symlink("root/link", t.path("big"));
        t.file("big/huge.bin", 400000);
        const SpaceSnapshot s = scanOf(t.path("root"));
        const std::string root = t.path("root").native();
        QCOMPARE(s.root, t.path("root"));
        QCOMPARE(s.total, allocated(a) + allocated(b) + allocated(c));
        // The three files with content; the empty file and the link are not counted.
        QCOMPARE(s.scannedFiles, 3);
        // root, a, a/deep and nothing.
        QCOMPARE(s.scannedDirs, 4);
        QVERIFY(!s.cancelled);
        QCOMPARE(s.folders.size(), size_t(4));
        QCOMPARE(s.totalOf(root + "/a"), allocated(a) + allocated(b));
        // An empty folder is recorded with 0, while a link has no entry at all. Callers can tell
        // the two apart by the empty optional.
        QCOMPARE(s.totalOf(root + "/nothing"), qint64(0));
        QCOMPARE(s.totalOf(root + "/link"), std::nullopt);
        // A folder's composition includes everything below it, so the document two levels down
        // shows up at the root.
        const Composition* comp = s.compositionOf(root);
        QCOMPARE((*comp)[SpaceCategory::video], allocated(a));
        QCOMPARE((*comp)[SpaceCategory::document], allocated(b));
        QCOMPARE((*comp)[SpaceCategory::archive], allocated(c));
        QCOMPARE((*comp)[SpaceCategory::other], qint64(0));
    }

    void hardLinkAcrossParallelFoldersCountedOnce()
    {
        test::TestTree t;
        const Path f = t.file("root/a/data.bin", 300000);
        t.folder("root/b");
        QCOMPARE(::link(f.c_str(), t.path("root/b/again.bin").c_str()), 0);
        t.file("root/c/x.bin", 4096);
        // Which of the two folders meets the shared file first depends on thread timing. Repeating
        // the scan gives different orders a chance to occur, and each must yield the same total.
        for (int round = 0; round < 20; ++round) {
            const SpaceSnapshot s = scanOf(t.path("root"));
            QCOMPARE(s.total, allocated(f) + allocated(t.path("root/c/x.bin")));
            QCOMPARE(s.scannedFiles, 2);
            const std::string root = t.path("root").native();
            // The bytes belong to one of the two folders, but not to a fixed one, so only their
            // sum can be checked.
            QCOMPARE(*s.totalOf(root + "/a") + *s.totalOf(root + "/b"), allocated(f));
        }
    }

    void noBlocksRulePerProfile()
    {
        test::TestTree t;
        t.folder("root");
        sparse(t.path("root/sparse.img"), 10);
        t.file("root/real.txt", 10);
        // Precondition for what follows: on a file system that gave the file blocks, the two
        // profiles could not be told apart.
        QCOMPARE(allocated(t.path("root/sparse.img")), qint64(0));
        Profile::setCurrent(Profile::linux());
        SpaceSnapshot s = scanOf(t.path("root"));
        QCOMPARE(s.total, allocated(t.path("root/real.txt")));
        QCOMPARE(s.scannedFiles, 1);
        Profile::setCurrent(Profile::macos());
        s = scanOf(t.path("root"));
        // Under this profile a file without blocks counts with its length, here 10 bytes, and as a
        // scanned file. Under the Linux profile above it adds neither.
        QCOMPARE(s.total, allocated(t.path("root/real.txt")) + 10);
        QCOMPARE(s.scannedFiles, 2);
        // An empty file counts nothing under either rule.
        t.file("root/empty", 0);
        QCOMPARE(scanOf(t.path("root")).scannedFiles, 2);
    }

    // Each row places one file and says whether it is left out with skipNoise on and with it off.
    // Rows with true, true are media libraries, left out either way. The near misses fix how names
    // are compared: "Pods" matches but "pods" doesn't, "node_modules2" and "shotwellish" show that
    // a prefix isn't enough, and "objects" matters below ".git" but not below "a".
    void skipRules_data()
    {
        QTest::addColumn<bool>("macos");
        QTest::addColumn<QString>("entry"); // below HOME; the scan's root is HOME
        QTest::addColumn<bool>("skippedWithNoise");
        QTest::addColumn<bool>("skippedWithout");
        const struct {
            bool macos;
            const char* entry;
            bool on, off;
        } rows[] = {
            { true, "proj/.git/objects/x.bin", true, false },
            { true, "proj/.DS_Store", true, false },
            { true, "proj/node_modules/lib.js", true, false },
            { true, "a/b/Pods/p.h", true, false },
            { true, "a/__pycache__/m.pyc", true, false },
            { true, "a/DerivedData/x.o", true, false },
            { true, "a/node_modules2/lib.js", false, false },
            { true, "a/pods/p.h", false, false },
            { true, "Library/Caches/c.bin", true, false },
            { true, "a/Library/c.bin", false, false },
            { true, "Pictures/Trip.PhotosLibrary/x.jpg", true, true },
            { true, "Music/Music/song.mp3", true, true },
            { true, "Music/TV/show.mp4", true, true },
            { true, "Music/MusicMedia/m.bin", true, true },
            { true, "Music/Other/m.mp3", false, false },
            { true, "x/Library/Containers/com.apple.Music.ext/d.bin", true, true },
            { true, "x/Library/Containers/com.apple.music.ext/d.bin", false, false },
            { true, "x/Library/Group Containers/group.com.apple.TV/d.bin", true, true },
            // The host's smart skip leaves out only what it names; hidden folders hold a home's caches.
            { false, "proj/.git/objects/x.bin", true, false },
            { false, "proj/.git/HEAD", false, false },
            { false, "a/node_modules/lib.js", true, false },
            { false, "a/__pycache__/m.pyc", true, false },
            { false, "proj/.venv/lib/m.py", true, false },
            { false, "a/objects/x.bin", false, false },
            { false, ".cache/thumbnails/x.png", false, false },
            { false, ".local/share/app/data.bin", false, false },
            { false, ".var/app/org.example.App/cache/c.bin", false, false },
            { false, "proj/.DS_Store", false, false },
            { false, "a/DerivedData/x.o", false, false },
            { false, "Library/Caches/c.bin", false, false },
            { false, ".local/share/shotwell/data/photo.db", true, true },
            { false, ".local/share/shotwellish/photo.db", false, false },
            { false, "a/.var/app/org.gnome.Shotwell/data/p.db", true, true },
            { false, "dl/.var/app/org.gnome.Shotwell/data/p.db", true, true },
            { false, "Pictures/Trip.photoslibrary/x.jpg", false, false },
            { false, "Music/Music/song.mp3", false, false },
        };
        // The profile is part of the row name because some entries, such as
        // proj/.git/objects/x.bin, appear under both.
        for (const auto& r : rows)
            QTest::newRow(qPrintable(QString::fromUtf8(r.entry) + (r.macos ? " macos" : " linux")))
                << r.macos << QString::fromUtf8(r.entry) << r.on << r.off;
    }
    void skipRules()
    {
        QFETCH(bool, macos);
        QFETCH(QString, entry);
        QFETCH(bool, skippedWithNoise);
        QFETCH(bool, skippedWithout);
        test::TestTree t;
        Profile::setCurrent(macos ? Profile::macos() : Profile::linux());
        // A file that no rule touches. A row that expects a skip then has a non-zero total and one
        // file to find, which a scan that failed outright would not deliver.
        const Path kept = t.file("kept.txt", 8192);
        const Path f = t.file(entry, 20000);
        for (bool noise : { true, false }) {
            const SpaceSnapshot s = scanOf(t.home(), noise);
            const bool skipped = noise ? skippedWithNoise : skippedWithout;
            QCOMPARE(s.total, allocated(kept) + (skipped ? 0 : allocated(f)));
            QCOMPARE(s.scannedFiles, skipped ? 1 : 2);
        }
    }

    void skipRulesTestOnlyWhatIsBelowTheRoot()
    {
        test::TestTree t;
        Profile::setCurrent(Profile::macos());
        const Path f = t.file("Library/Caches/c.bin", 9000);
        const Path g = t.file(".hidden/x.bin", 9000);
        // Library/Caches/c.bin is left out when the scan starts at HOME, as the table above has
        // it. Starting at Library itself, the part above the root no longer takes part in the
        // match and the file counts. The same holds for a root whose own name begins with a dot.
        QCOMPARE(scanOf(t.path("Library"), true).total, allocated(f));
        QCOMPARE(scanOf(t.path(".hidden"), true).total, allocated(g));
    }

    void applicationBundleIsOneCategory()
    {
        test::TestTree t;
        // The upper-case extension must still be recognised as a bundle, and the video inside must
        // not appear as video in the folders above it.
        const Path a = t.file("root/Foo.APP/Contents/MacOS/foo.mp4", 50000);
        const Path b = t.file("root/Foo.APP/Contents/Info.json", 3000);
        const Path c = t.file("root/clip.mov", 10000);
        t.folder("root/Empty.app");
        const SpaceSnapshot s = scanOf(t.path("root"));
        const std::string root = t.path("root").native();
        QCOMPARE(
            *s.compositionOf(root + "/Foo.APP"), Composition::only(SpaceCategory::app, allocated(a) + allocated(b)));
        QCOMPARE((*s.compositionOf(root))[SpaceCategory::app], allocated(a) + allocated(b));
        QCOMPARE((*s.compositionOf(root))[SpaceCategory::video], allocated(c));
        // Inside the bundle the folders keep their real categories. The turn to a single category
        // happens at the bundle's own folder, and its parents receive it from there.
        QCOMPARE((*s.compositionOf(root + "/Foo.APP/Contents/MacOS"))[SpaceCategory::video], allocated(a));
        QCOMPARE(s.totalOf(root + "/Empty.app"), qint64(0));
    }

    void parallelEqualsSequential()
    {
        test::TestTree t;
        // One heavy subfolder (the hand-off case), many light ones, hard links and links to folders.
        for (int i = 0; i < 400; ++i)
            t.file(
                QStringLiteral("root/heavy/d%1/e%2/f%3.%4").arg(i % 37).arg(i % 11).arg(i).arg(i % 2 ? "jpg" : "txt"),
                1000 + i * 37);
        for (int i = 0; i < 60; ++i)
            t.file(QStringLiteral("root/light%1/x%2.mp3").arg(i).arg(i), 5000 + i);
        // Links back to the root: a walk that followed them would go round in circles or count the
        // tree again.
        for (int i = 0; i < 10; ++i)
            t.symlink(QStringLiteral("root/light%1/up").arg(i), t.path("root"));
        const SpaceSnapshot parallel = scanOf(t.path("root"));
        // The reference result: walk is called directly with a state and a tracker of its own, so
        // nothing is shared with the scan above. The folder map is taken after the walk has
        // returned, when it is complete.
        ScanState state(SpaceScanOptions { false, false }, {}, {});
        HardlinkTracker tracker;
        const FolderFigures seq = SpaceScanner::walk(t.path("root").native(), false, false, {}, state, tracker);
        const FolderMap folders = state.takeFolders();
        QCOMPARE(parallel.total, seq.total);
        QCOMPARE(parallel.scannedFiles, state.files());
        QCOMPARE(parallel.scannedDirs, state.dirs());
        QCOMPARE(parallel.folders.size(), folders.size());
        // Compares the whole maps, so a subtree credited to the wrong folder fails even when the
        // totals agree.
        QVERIFY(parallel.folders == folders);
        // 400 files under heavy and 60 under the light folders; the ten links add none.
        QCOMPARE(parallel.scannedFiles, 460);
    }

    void stopMidWalk()
    {
        test::TestTree t;
        // 30 folders with 10 subfolders each and one file in every subfolder: 331 folders with the
        // root, and no file higher than the second level.
        for (int i = 0; i < 300; ++i)
            t.file(QStringLiteral("root/d%1/s%2/f.bin").arg(i % 30).arg(i), 4096);
        const SpaceSnapshot full = scanOf(t.path("root"));
        auto token = makeScanToken();
        SpaceScanOptions o { false, false };
        // The first progress report cancels the token, so the scan stops after it has begun and
        // before it can finish.
        const SpaceSnapshot s
            = SpaceScanner::scan(t.path("root"), o, token, [&](const SpaceScanProgress&) { token->cancel(); });
        QVERIFY(s.cancelled);
        QVERIFY(s.total < full.total);
        QVERIFY(s.scannedDirs < full.scannedDirs);
        // A walk that was stopped midway still records its root, with what had been counted by
        // then.
        QVERIFY(s.folders.count(t.path("root").native()));
        // Every recorded folder holds at least what its recorded subfolders hold; nothing unrecorded is counted.
        qint64 leaves = 0;
        const std::string root = t.path("root").native();
        const auto depth = [](const std::string& p) { return std::count(p.begin(), p.end(), '/'); };
        for (const auto& [path, f] : s.folders) {
            QVERIFY(full.folders.count(path));
            QVERIFY(f.total <= full.folders.find(path)->total);
            // Files lie just two levels below the root, so adding up the recorded folders of that
            // depth counts each recorded file once.
            if (depth(path) == depth(root) + 2)
                leaves += f.total;
        }
        QCOMPARE(s.total, leaves);
        // A token cancelled before the walk: the root is not even entered.
        const SpaceSnapshot none = scanOf(t.path("root"), false, token);
        QCOMPARE(none.total, qint64(0));
        QCOMPARE(none.scannedDirs, 0);
        // Unlike a walk stopped midway, one that never begins leaves no entry for its root either.
        QVERIFY(none.folders.empty());
    }

    void unreadableFolderIsEnteredEmptyAndCounted()
    {
        // Permission bits don't hold back root, so the walk has to run as another user, and only
        // root can switch to one.
        if (::getuid() != 0)
            QSKIP("needs root, to read as another user");
        test::TestTree t;
        const Path readable = t.file("root/open/a.bin", 8192);
        t.file("root/closed/secret.bin", 8192);
        // The other user needs search permission on every folder above the tree's files, so each
        // level is opened up to and including the fixture's own root.
        for (Path p = t.path("root"); p != t.root().parent_path(); p = p.parent_path())
            ::chmod(p.c_str(), 0755);
        ::chmod(t.path("root/open").c_str(), 0755);
        ::chmod(t.path("root/closed").c_str(), 0700);
        // Giving up root can't be undone, so it happens in a child process. The child reports
        // through its exit code, as a failed check there would return into a second copy of the
        // test run. _exit skips destructors and exit handlers, leaving the fixture to the parent.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The group goes first: once the user id has changed, the process may no longer change
            // its group.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(9);
            // A forked child holds just the thread that called fork, and walk is called in it
            // directly, with a state whose counters can be read afterwards.
            ScanState state(SpaceScanOptions { false, false }, {}, {});
            HardlinkTracker tracker;
            const FolderFigures f = SpaceScanner::walk(t.path("root").native(), false, false, {}, state, tracker);
            const FolderMap m = state.takeFolders();
            const FolderFigures* closed = m.find(t.path("root/closed").native());
            if (!closed || closed->total != 0)
                ::_exit(1);
            // root, open and closed: a folder that can't be read still counts as entered and stays
            // in the map with 0.
            if (f.total != allocated(readable) || state.dirs() != 3)
                ::_exit(2);
            // Counted, so the screen can say that something was left out.
            if (state.unreadable() != 1)
                ::_exit(3);
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // The exit code is meaningful only after a normal exit; a child killed by a signal fails
        // here.
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void progressIsThrottled()
    {
        // A hand-driven clock in nanoseconds, which makes the throttle testable without waiting.
        qint64 now = 1'000'000'000;
        QList<SpaceScanProgress> reports;
        ScanState s(
            SpaceScanOptions {}, {}, [&](const SpaceScanProgress& p) { reports << p; }, [&] { return now; });
        // This one folder is the 1 in both expected reports.
        s.enterFolder();
        s.reportProgress(2, 100); // the first goes out at once
        now += 50'000'000;
        s.reportProgress(1, 10); // 0.05 s later: held back
        now += 70'000'000;
        s.reportProgress(1, 10); // exactly 0.12 s after the first: still held back
        now += 10'000'000;
        // 0.13 s after the first report, which is past the limit of 0.12 s, so this one goes out.
        s.reportProgress(3, 30);
        QCOMPARE(reports.size(), 2);
        QCOMPARE(reports[0], (SpaceScanProgress { 2, 1, 100 }));
        // Held-back figures are added up, not lost: 2 + 1 + 1 + 3 = 7 files and 100 + 10 + 10 + 30
        // = 150 bytes.
        QCOMPARE(reports[1], (SpaceScanProgress { 7, 1, 150 }));
    }

    void volumeRootKeysHaveOneSlash()
    {
        auto token = makeScanToken();
        SpaceScanOptions o { true, false };
        // The real root can be huge, so the scan is cancelled once more than 100 folders have been
        // reported; the keys recorded by then are enough.
        const SpaceSnapshot s = SpaceScanner::scan("/", o, token, [&](const SpaceScanProgress& p) {
            if (p.directories > 100)
                token->cancel();
        });
        QVERIFY(s.folders.count("/"));
        int topLevel = 0;
        for (const auto& [path, f] : s.folders) {
            // Joining "/" and "usr" with another slash would give "//usr", a key that lookups by
            // "/usr" would miss.
            QVERIFY2(!path.starts_with("//"), path.c_str());
            // Counts keys such as "/usr", but neither "/" itself nor "/usr/lib".
            if (path.size() > 1 && path.find('/', 1) == std::string::npos)
                ++topLevel;
            // The slash after the name keeps the prefix test from catching a folder such as
            // "/system".
            for (const char* pseudo : { "/proc", "/sys" })
                QVERIFY2(path != pseudo && !path.starts_with(std::string(pseudo) + "/"), path.c_str());
        }
        QVERIFY(topLevel > 0);
        // The listing and the map must form their keys alike; with a mismatch under "/" the lookup
        // would come back empty.
        for (const DirNode& n : SpaceScanner::children("/", s))
            if (n.isDirectory)
                QCOMPARE(n.size, *s.totalOf(n.url.native()));
    }

    void neverEntersAnotherFileSystem()
    {
        const Path dev = platform::HostRoot::dev();
        const Path shm = dev / "shm";
        struct stat a, b;
        // The test means something only where shm is a mount of its own, which shows as a
        // different device number.
        if (::stat(dev.c_str(), &a) != 0 || ::stat(shm.c_str(), &b) != 0 || a.st_dev == b.st_dev)
            QSKIP("no separate file system at dev/shm here");
        // The process id keeps two runs at the same time from using one file.
        const Path f = shm / ("qv-space-test-" + std::to_string(::getpid()));
        {
            const int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            QVERIFY(fd >= 0);
            std::vector<char> data(1 << 20, 'x');
            QVERIFY(::write(fd, data.data(), data.size()) == ssize_t(data.size()));
            ::close(fd);
        }
        // The file is removed right after the scan, ahead of the checks, so that a failing check
        // doesn't leave it behind.
        const SpaceSnapshot s = scanOf(dev);
        ::unlink(f.c_str());
        // Keys start with the resolved root, which can differ from the path passed in when that
        // goes through a link.
        QVERIFY(s.folders.count(SpaceScanner::resolvedURL(dev).native()));
        for (const auto& [path, figures] : s.folders)
            QVERIFY2(!path.starts_with(SpaceScanner::resolvedURL(shm).native()), path.c_str());
        // The file written to shm alone takes 1 MiB, so a scan that had entered the mount would
        // reach this bound.
        QVERIFY(s.total < (1 << 20));
    }

    void kernelFileSystemRootIsEmpty()
    {
        const SpaceSnapshot s = scanOf(platform::HostRoot::proc());
        QCOMPARE(s.total, qint64(0));
        // The root is recorded and counted as entered, but nothing below it is.
        QCOMPARE(s.scannedDirs, 1);
        QCOMPARE(s.folders.size(), size_t(1));
    }

    // A chain far past PATH_MAX and deep enough that whole paths per folder would cost about a gigabyte: the
    // walk, the map and the cache record grow with the folders, not with the square of the depth.
    void deepChainCostsItsFolders()
    {
        const std::unique_ptr<test::TestTree> tree = treeInMemory();
        const Path base = tree->folder("root");
        // Each level adds the two bytes "/d", so the deepest path is some 60000 bytes long. Whole
        // paths for all levels average half of that: 30000 times 30000, about 900 million bytes.
        const int levels = 30000;
        int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
        // One descriptor moves down the chain, as the full path would soon be too long for any
        // call that takes one.
        for (int i = 0; i < levels; ++i) {
            QCOMPARE(::mkdirat(fd, "d", 0755), 0);
            const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
        }
        const int file = ::openat(fd, "bottom.bin", O_WRONLY | O_CREAT, 0644);
        std::vector<char> data(50000, 'x');
        QVERIFY(::write(file, data.data(), data.size()) == ssize_t(data.size()));
        // Read through the descriptor, because lstat on the full path would fail for its length.
        struct stat st;
        ::fstat(file, &st);
        ::close(file);
        ::close(fd);
        // Taken after the tree is built, so the growth covers the scan, the encoding and the
        // decoding alone.
        const qint64 peakBefore = peakMemory();
        const SpaceSnapshot s = scanOf(base);
        const std::optional<QByteArray> record = SpaceCacheCoding::encodeRecord(s);
        const std::optional<SpaceSnapshot> decoded = record ? SpaceCacheCoding::decodeRecord(*record) : std::nullopt;
        const qint64 peakGrowth = peakMemory() - peakBefore;
        // The chain goes before any check, since a failing one would return and leave it to the
        // fixture.
        const int baseFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
        removeDeep(baseFd, "d");
        ::close(baseFd);
        QCOMPARE(s.total, qint64(st.st_blocks) * 512);
        QCOMPARE(s.scannedDirs, levels + 1);
        QCOMPARE(s.folders.size(), size_t(levels + 1));
        std::string deepest = base.native();
        for (int i = 0; i < levels; ++i)
            deepest += "/d";
        // The string is only a lookup key and never goes to the kernel, so its length is no
        // obstacle.
        QVERIFY(deepest.size() > PATH_MAX);
        QCOMPARE(s.totalOf(deepest), qint64(st.st_blocks) * 512);
        // Dropping the last two characters, "/d", gives the parent, which holds the same single
        // file.
        QCOMPARE(s.totalOf(deepest.substr(0, deepest.size() - 2)), qint64(st.st_blocks) * 512);
        QVERIFY(record);
        // 200 bytes for each folder, about 6 MB here. A record with full paths would need about
        // 900 MB.
        QVERIFY2(record->size() < 200 * (levels + 1), QByteArray::number(record->size()).constData());
        QVERIFY(decoded && decoded->folders == s.folders);
        // Generous: whole paths held per folder took about 900 MB for this chain.
        QVERIFY2(peakGrowth < 256LL * 1024 * 1024, QByteArray::number(peakGrowth).constData());
        QVERIFY(!std::filesystem::exists(base / "d"));
    }

    void childrenListOnlyWhatWasCounted()
    {
        test::TestTree t;
        Profile::setCurrent(Profile::macos());
        const Path big = t.file("root/big.mkv", 90000);
        const Path hidden = t.file("root/.hidden.bin", 500000);
        t.file("root/.cache/x.bin", 500000);
        t.file("root/node_modules/y.js", 8000);
        const Path app = t.file("root/Tool.app/Contents/bin", 40000);
        const Path same1 = t.file("root/same1.txt", 4000);
        const Path same2 = t.file("root/same2.txt", 4000);
        t.folder("root/empty");
        t.symlink("root/link", big);
        for (bool noise : { true, false }) {
            const SpaceSnapshot s = scanOf(t.path("root"), noise);
            const QList<DirNode> nodes = SpaceScanner::children(t.path("root"), s);
            qint64 sum = 0;
            QStringList names;
            for (const DirNode& n : nodes) {
                sum += n.size;
                names << QString::fromStdString(n.url.filename().native());
            }
            QCOMPARE(sum, s.total); // the rows add up to their folder
            if (noise) {
                // Larger first. Tool.app is listed with the total of its folder, and the two files
                // of equal size are expected with same1 ahead of same2.
                QCOMPARE(names, (QStringList { "big.mkv", "Tool.app", "same1.txt", "same2.txt" }));
            } else {
                // The hidden file and the .cache folder both hold 500000 bytes, so their order is
                // left open and just their presence is checked.
                QVERIFY(names.contains(".hidden.bin") && names.contains(".cache") && names.contains("node_modules"));
                QCOMPARE(names.indexOf("same1.txt") + 1, names.indexOf("same2.txt"));
            }
            const DirNode& tool = nodes[names.indexOf("Tool.app")];
            QVERIFY(tool.category == SpaceCategory::app);
            QCOMPARE(tool.composition, Composition::only(SpaceCategory::app, allocated(app)));
            // Entries that counted nothing are not listed, even though the empty folder is in the
            // snapshot.
            QVERIFY(!names.contains("empty") && !names.contains("link"));
        }
        (void)hidden;
        (void)same1;
        (void)same2;
        // A folder that doesn't exist gives an empty list, not an error.
        QVERIFY(SpaceScanner::children(t.path("nowhere"), SpaceSnapshot {}).isEmpty());

        // The host's smart skip lists hidden entries and leaves out only the named caches.
        Profile::setCurrent(Profile::linux());
        const SpaceSnapshot host = scanOf(t.path("root"), true);
        QStringList names;
        for (const DirNode& n : SpaceScanner::children(t.path("root"), host))
            names << QString::fromStdString(n.url.filename().native());
        QVERIFY2(names.contains(".hidden.bin") && names.contains(".cache"), qPrintable(names.join(' ')));
        QVERIFY(!names.contains("node_modules"));
    }

    // A folder large enough to be measured in parallel keeps the order and the filters of a small one.
    void childrenOfALargeFolder()
    {
        test::TestTree t;
        Profile::setCurrent(Profile::linux());
        // Five sizes from 4096 to 20480 bytes with 1000 files each, so the order depends heavily
        // on how ties are kept.
        for (int i = 0; i < 5000; ++i)
            t.file(QString("root/f%1.bin").arg(i), 4096 * (1 + i % 5));
        t.file("root/node_modules/y.js", 8000);
        t.file("root/sub/z.bin", 50000);
        t.folder("root/empty");
        t.symlink("root/link", t.path("root/f0.bin"));
        // Written back before anything is measured: while ext4 converts a delayed allocation, a file's block
        // count can read otherwise for a moment, which would reorder files of one size between two looks.
        const int rootFd = ::open(t.path("root").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(rootFd >= 0);
        QCOMPARE(::syncfs(rootFd), 0);
        ::close(rootFd);
        const SpaceSnapshot s = scanOf(t.path("root"), true);
        const QList<DirNode> nodes = SpaceScanner::children(t.path("root"), s);

        // Expected: the listing's files by size, larger first, equal sizes in listing order; "sub" by its total.
        QList<QPair<qint64, QString>> expected;
        DIR* d = ::opendir(t.path("root").c_str());
        QVERIFY(d);
        while (const dirent* e = ::readdir(d)) {
            // Copied, because the next readdir may overwrite the entry.
            const std::string name = e->d_name;
            if (name.starts_with("f"))
                expected.append({ allocated(t.path("root") / name), QString::fromStdString(name) });
            else if (name == "sub")
                expected.append({ *s.totalOf((t.path("root") / name).native()), "sub" });
        }
        ::closedir(d);
        // The sort must be stable: a plain one could shuffle equal sizes and lose the listing
        // order that the scanner is held to.
        std::stable_sort(
            expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        QCOMPARE(nodes.size(), expected.size());
        qint64 sum = 0;
        for (int i = 0; i < nodes.size(); ++i) {
            QCOMPARE(QString::fromStdString(nodes[i].url.filename().native()), expected[i].second);
            QCOMPARE(nodes[i].size, expected[i].first);
            sum += nodes[i].size;
        }
        QCOMPARE(sum, s.total);
    }

    void resolvesRoots()
    {
        test::TestTree t;
        t.folder("real/sub");
        t.symlink("alias", t.path("real"));
        QCOMPARE(SpaceScanner::resolvedURL(t.path("alias")), t.path("real"));
        // The ".." is resolved and no trailing slash remains, so both spellings lead to the same
        // keys.
        QCOMPARE(SpaceScanner::resolvedURL(Path(t.path("real/sub").native() + "/../")), t.path("real"));
        // The component before ".." doesn't exist, so asking the file system alone would fail
        // here; the path is still reduced to its parent.
        QCOMPARE(SpaceScanner::resolvedURL(t.path("real/missing/..")), t.path("real"));
        // With nothing to resolve, the path comes back as it was given.
        QCOMPARE(SpaceScanner::resolvedURL(t.path("gone/x")), t.path("gone/x"));
    }

    void totalsMatchDu()
    {
        test::TestTree t;
        qint64 expectedFiles = 0;
        for (int i = 0; i < 200; ++i)
            t.file(QStringLiteral("root/%1/%2/f%3.dat").arg(i % 7).arg(i % 13).arg(i), 1 + i * 997);
        // The folders 0 and 1 exist from the loop above. du counts a file with two names once per
        // run, as the scan does.
        const Path shared = t.file("root/0/shared.bin", 123456);
        ::link(shared.c_str(), t.path("root/1/shared-again.bin").c_str());
        t.symlink("root/2/to-shared", shared);
        t.file("root/.dot/x", 77777);
        // A length of 16 MiB without blocks: du adds nothing for it, so a scan that counted
        // lengths would be off by that much.
        sparse(t.path("root/sparse.img"), 1 << 24);
        (void)expectedFiles;
        const SpaceSnapshot s = scanOf(t.path("root"), false);
        QProcess du;
        // -s prints one total, -x stays on one file system, and -B1 gives the allocated space in
        // bytes rather than in larger units.
        du.start("du", { "-s", "-x", "-B1", QString::fromStdString(t.path("root").native()) });
        QVERIFY(du.waitForFinished(60000));
        // The output is the number, a tab and the path. If du fails, the text is empty and the
        // value 0, which the check below catches.
        const qint64 duTotal = du.readAllStandardOutput().split('\t').value(0).toLongLong();
        // du also counts each folder's and each link's own blocks; the map counts files only.
        qint64 own = 0;
        // By default the iterator doesn't descend into linked folders, and it doesn't return its
        // starting folder, which is why the root is added after the loop.
        for (auto it = std::filesystem::recursive_directory_iterator(t.path("root"));
             it != std::filesystem::recursive_directory_iterator(); ++it)
            if (it->is_symlink() || (it->is_directory() && !it->is_symlink()))
                own += allocated(it->path());
        own += allocated(t.path("root"));
        QVERIFY(duTotal > 0);
        QCOMPARE(s.total, duTotal - own);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QV_TEST_MAIN_CORE(TestSpaceScanner)
#include "test_space_scanner.moc"
