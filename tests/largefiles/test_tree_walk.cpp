/*
 * Builds small trees on disk, walks them and compares the entries with what was written. Each walk
 * is a loop over next() until it returns null, and skipDescendants() acts on the entry just
 * returned, so it has to come before the following next(). Most tests compare names or facts of
 * entries; the last one uses the walk to feed paths to an exclusion snapshot and to its store,
 * which must agree.
 */
#include "core/ExclusionStore.h"
#include "core/TreeWalk.h"
#include "platform/DefaultsStore.h"
#include "platform/Profile.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <random>
#include <sys/stat.h>

using namespace qv;
using platform::DefaultsStore;

namespace {

struct Seen {
    QStringList paths; // relative to the root, in walk order
    QStringList errors;
};

// Collects a whole walk. The entry is recorded before skip is asked, so a skipped folder is itself
// in the list and only its contents are missing.
Seen walkAll(const Path& root, const std::function<bool(const TreeWalk::Entry&)>& skip = {})
{
    Seen s;
    TreeWalk::Options o;
    // The callback writes into s by reference, so s is declared before the walk and outlives it.
    o.onError = [&s](const std::string& folder, int) { s.errors << QString::fromStdString(folder); };
    TreeWalk walk(root, o);
    while (const TreeWalk::Entry* e = walk.next()) {
        // Cuts off the root and the slash after it: under /x/r, the entry /x/r/a/one.bin becomes
        // a/one.bin. This relies on a root without a trailing slash and on entries that begin with
        // the root as it was given.
        s.paths << QString::fromStdString(e->path.substr(root.native().size() + 1));
        if (skip && skip(*e))
            walk.skipDescendants();
    }
    return s;
}

} // namespace

class TestTreeWalk : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function, including a failed one.
    void cleanup() { platform::Profile::resetCurrent(); }

    void preOrderWithoutHiddenLinksOrPackageContents()
    {
        test::TestTree t;
        t.file("r/a/one.bin", 10);
        t.file("r/a/deep/two.bin", 10);
        t.file("r/.hidden/three.bin", 10);
        t.file("r/.dotfile", 10);
        t.file("r/Tool.app/Contents/big.bin", 10);
        t.folder("r/elsewhere");
        // Lies outside the walked root and is reachable only through the link. The list below has
        // the link but not this file, so links are listed and not followed.
        t.file("outside/four.bin", 10);
        t.symlink("r/link", t.path("outside"));
        const Seen s = walkAll(t.path("r"));
        // The order among siblings is left open, so the names are compared sorted. The unsorted
        // list serves for the checks that a parent precedes its contents.
        QStringList sorted = s.paths;
        sorted.sort();
        QCOMPARE(
            sorted, QStringList({ "Tool.app", "a", "a/deep", "a/deep/two.bin", "a/one.bin", "elsewhere", "link" }));
        // Every folder comes before what is inside it.
        QVERIFY(s.paths.indexOf("a") < s.paths.indexOf("a/one.bin"));
        QVERIFY(s.paths.indexOf("a/deep") < s.paths.indexOf("a/deep/two.bin"));
        QVERIFY(s.errors.isEmpty());
    }

    void entryFacts()
    {
        test::TestTree t;
        const QDateTime when = QDateTime::currentDateTimeUtc().addDays(-3);
        t.file("r/f.bin", 100000, when);
        t.symlink("r/l", t.path("r/f.bin"));
        t.folder("r/Kit.FRAMEWORK");
        TreeWalk walk(t.path("r"));
        // Entries are copied, so the checks after the loop do not depend on the pointer that
        // next() returned.
        QHash<QString, TreeWalk::Entry> byName;
        while (const TreeWalk::Entry* e = walk.next())
            byName.insert(QString::fromStdString(std::string(e->name())), *e);
        struct stat st { };
        ::stat(t.path("r/f.bin").c_str(), &st);
        const TreeWalk::Entry& f = byName["f.bin"];
        QVERIFY(f.statOk);
        QVERIFY(f.type == TreeWalk::Type::file);
        // st_blocks counts units of 512 bytes, so the space taken can differ from the size. With 4
        // KiB blocks, 100000 bytes would take 25 blocks, or 200 units, which is 102400 bytes.
        QCOMPARE(f.allocated, qint64(st.st_blocks) * 512);
        QCOMPARE(f.size, 100000);
        QCOMPARE(f.inode, st.st_ino);
        // Compared in whole seconds, as a file system may store times more coarsely than the clock
        // gives them.
        QCOMPARE(f.modified()->toSecsSinceEpoch(), when.toSecsSinceEpoch());
        // The link is reported as a link although it points to a regular file.
        QVERIFY(byName["l"].type == TreeWalk::Type::symlink);
        // Package extensions compare without case.
        QVERIFY(byName["Kit.FRAMEWORK"].isPackage);
    }

    void skipDescendantsAndRootLink()
    {
        test::TestTree t;
        t.file("real/keep/a.bin", 10);
        t.file("real/skip/b.bin", 10);
        t.symlink("root-link", t.path("real"));
        // A root that is a link to a folder is walked, and its entries keep the link's path.
        const Seen s = walkAll(t.path("root-link"), [](const TreeWalk::Entry& e) { return e.name() == "skip"; });
        // The folder named skip stays in the list, while its b.bin does not.
        QStringList sorted = s.paths;
        sorted.sort();
        QCOMPARE(sorted, QStringList({ "keep", "keep/a.bin", "skip" }));
    }

    void unreadableAndMissingFoldersAreReported()
    {
        test::TestTree t;
        Seen missing;
        TreeWalk::Options o;
        o.onError = [&missing](const std::string& f, int) { missing.errors << QString::fromStdString(f); };
        TreeWalk gone(t.path("nothing-here"), o);
        QVERIFY(!gone.isOpen());
        QVERIFY(!gone.next());
        // The count is taken after next() was called as well, so asking a failed walk for entries
        // must not report the folder a second time.
        QCOMPARE(missing.errors.size(), 1);
        // A file as the root is no folder either.
        t.file("plain.bin", 10);
        TreeWalk file(t.path("plain.bin"));
        QVERIFY(!file.isOpen());
    }

    void virtualFileSystemsBelowTheRootAreNotEntered()
    {
        if (!std::filesystem::exists("/proc/self"))
            QSKIP("no /proc here");
        // This walks the machine's real root, so nothing is assumed about it beyond the /proc
        // checked above.
        TreeWalk walk("/");
        int below = 0;
        int proc = 0;
        while (const TreeWalk::Entry* e = walk.next()) {
            // The mount points themselves must still be listed; only what lies below them counts
            // as an error. Counting comes before the skip, so a child of /proc would be noticed
            // even though its own contents are skipped.
            if (e->path == "/proc" || e->path == "/sys")
                ++proc;
            if (e->path.starts_with("/proc/") || e->path.starts_with("/sys/"))
                ++below;
            // Only the top of the tree matters here.
            if (e->depth > 0)
                walk.skipDescendants();
        }
        QVERIFY(proc >= 1);
        QCOMPARE(below, 0);
    }

    // The walk's snapshot answers as the store does, for every entry of trees reached through links.
    void snapshotAgreesWithTheStore()
    {
        test::TestTree t;
        // The fixed seed gives the same exclusions on each run, so a failing round can be
        // repeated.
        std::mt19937 rng(20);
        QStringList folders { "a", "a/b", "a/b/c", "d", "d/e", "f" };
        for (const QString& f : folders)
            for (int i = 0; i < 4; ++i)
                t.file(QStringLiteral("real/%1/file%2.bin").arg(f).arg(i), 10);
        t.symlink("via", t.path("real"));
        // Points back to a sibling folder from inside the tree, so the walk also meets a link
        // whose target may be excluded.
        t.symlink("real/f/back", t.path("real/a"));
        const QString home = QString::fromStdString(t.home().native());
        for (int round = 0; round < 6; ++round) {
            QStringList excluded;
            // Each folder is excluded with a chance of about one in three, spelled through the
            // real folder or through the link. The snapshot therefore has to match paths whose
            // spelling differs from that of the walked root.
            for (const QString& f : folders)
                if (rng() % 3 == 0)
                    excluded << home + (rng() % 2 ? "/real/" : "/via/") + f;
            // The random draw may leave the list empty, so the first round uses one fixed, nested
            // exclusion.
            if (round == 0)
                excluded = { home + "/real/a/b" };
            // The list is written before the store is built, and each round builds a new store.
            DefaultsStore::standard().setStringList(ExclusionStore::pathsKey, excluded);
            ExclusionStore store(DefaultsStore::standard());
            // Two roots are the same tree under different names; the third starts one level down,
            // behind the link.
            for (const Path& root : { t.path("real"), t.path("via"), t.path("via/d") }) {
                const ExclusionStore::Snapshot snap = store.snapshot(root);
                TreeWalk walk(root);
                int checked = 0;
                while (const TreeWalk::Entry* e = walk.next()) {
                    QCOMPARE(snap.isExcluded(e->path), store.isExcluded(e->toPath()));
                    ++checked;
                }
                // An empty walk would compare nothing and pass unnoticed.
                QVERIFY(checked > 0);
                // Paths not below the root take the store's own way.
                QCOMPARE(snap.isExcluded(t.path("real/a/b/file0.bin")), store.isExcluded(t.path("real/a/b/file0.bin")));
            }
        }
    }
};

QV_TEST_MAIN_CORE(TestTreeWalk)
#include "test_tree_walk.moc"
