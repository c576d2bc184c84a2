/*
 * Runs the Trash service against a temporary home and checks its counts, its emptying and its test
 * for paths inside a Trash. Items get into the Trash by being written straight into its files
 * folder, by platform::Trash or by Cleaner, and the results are compared both with the returned
 * CleanReport and with what is left on disk. QCoro::waitFor blocks on the coroutine, so the checks
 * after it see the finished work. The exclusion store and the current profile are shared by the
 * process, so a test that changes them puts them back.
 */
#include "core/Cleaner.h"
#include "core/ExclusionStore.h"
#include "core/FileSystem.h"
#include "core/TrashService.h"
#include "platform/Profile.h"
#include "platform/Trash.h"
#include "platform/TreeRemoval.h"
#include "support/DeepTree.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QCoroTask>

#include <optional>

using namespace qv;
using qv::test::TestTree;

namespace {

// Looks at the name itself without following a link, so a dangling link exists. Errors other than
// a missing path give another file type and therefore also count as existing.
bool lexists(const Path& p)
{
    std::error_code ec;
    return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found;
}

// Takes size, time and kind from the disk at the moment of the call, so the file must already have
// its final content.
ScanEntry entryFor(const Path& p)
{
    const ItemInfo info = itemInfo(p);
    return ScanEntry { p, info.size, info.modified, info.isDirectory };
}

} // namespace

class TestTrashService : public QObject {
    Q_OBJECT
private slots:
    void snapshotCountsDirectChildren()
    {
        TestTree tree;
        // Two steps up from src/main.c give old-project, the direct child whose allocated size is
        // compared below.
        const Path folder
            = tree.file(".local/share/Trash/files/old-project/src/main.c", 5000).parent_path().parent_path();
        tree.file(".local/share/Trash/files/old-project/README", 100);
        const Path hidden = tree.file(".local/share/Trash/files/.hidden", 9000);
        tree.symlink(".local/share/Trash/files/link", hidden);
        QCOMPARE(TrashService::folder(), tree.path(".local/share/Trash/files"));
        const TrashService::Snapshot s = TrashService::snapshot();
        // The three are old-project, .hidden and link; main.c and README lie deeper and add to the
        // size but not to the count.
        QCOMPARE(s.count, 3);
        QCOMPARE(s.size, allocatedSize(folder) + allocatedSize(hidden)); // the link counts nothing
        // The fixture files hold 5000 + 100 + 9000 = 14100 bytes, so this bound also catches sizes
        // that are wrong in the same way on both sides of the comparison above.
        QVERIFY(s.size >= 14000);
        QVERIFY(s.accessible);
    }

    void snapshotOfMissingOrUnreadableTrash()
    {
        TestTree tree;
        // A Trash that does not exist yet is empty and accessible; that differs from one that is
        // there but cannot be listed.
        QCOMPARE(TrashService::snapshot(), (TrashService::Snapshot { 0, 0, true }));
        tree.file(".local/share/Trash/files", 10); // not a folder: it cannot be listed
        QCOMPARE(TrashService::snapshot(), (TrashService::Snapshot { 0, 0, false }));
    }

    void emptyDeletesEverythingForGood()
    {
        TestTree tree;
        const Path a = *platform::Trash::moveToTrash(tree.file("Downloads/a/b/c.bin", 3000)).trashedPath;
        const Path hidden = *platform::Trash::moveToTrash(tree.file("Documents/.h", 10)).trashedPath;
        tree.file(".local/share/Trash/files/stray", 5); // no info file of its own
        const CleanReport r = QCoro::waitFor(TrashService::empty());
        // One entry per item directly in the Trash: c.bin, .h and stray.
        QCOMPARE(r.removed.size(), 3);
        QVERIFY(r.failures.isEmpty());
        // Nothing was moved to a Trash by this run, so there is no map back to original places and
        // no trashed size.
        QVERIFY(r.trashMap.isEmpty());
        QCOMPARE(r.trashedBytes, 0);
        // 3000 + 10 + 5 = 3015 bytes of content is the least that must be reported as freed.
        QVERIFY(r.freed >= 3015);
        QVERIFY(std::filesystem::is_empty(tree.path(".local/share/Trash/files")));
        // std::filesystem::is_empty throws on a missing path, so these checks also require that
        // the two folders themselves survive.
        QVERIFY(std::filesystem::is_empty(tree.path(".local/share/Trash/info")));
        QCOMPARE(TrashService::snapshot(), (TrashService::Snapshot { 0, 0, true }));
        Q_UNUSED(a);
        Q_UNUSED(hidden);
    }

    // No removal builds shell text, so a name with a line feed, a tab or a carriage return is an ordinary one:
    // cleaned into the Trash, then emptied from it.
    void oddNamesAreCleanedAndEmptied()
    {
        TestTree tree;
        const Path odd = tree.file(Path("Downloads/report\n2024.pdf"), QByteArray(3000, 'r'));
        const Path tab = tree.file(Path("Downloads/tab\tand\rreturn"), QByteArray(10, 't'));
        const CleanReport cleaned = QCoro::waitFor(Cleaner::clean({ entryFor(odd), entryFor(tab) }));
        QVERIFY(cleaned.failures.isEmpty());
        // The report names the original paths, in the order in which they were passed.
        QCOMPARE(cleaned.removed, (QList<Path> { odd, tab }));
        QVERIFY(lexists(tree.path(Path(".local/share/Trash/files/report\n2024.pdf"))));
        const CleanReport emptied = QCoro::waitFor(TrashService::empty());
        QVERIFY(emptied.failures.isEmpty());
        QCOMPARE(emptied.removed.size(), 2);
        QVERIFY(std::filesystem::is_empty(tree.path(".local/share/Trash/files")));
        QVERIFY(std::filesystem::is_empty(tree.path(".local/share/Trash/info")));
    }

    // Far deeper than any path can name, and with so few descriptors that one per level would run out.
    void aDeepFolderIsEmptied_data()
    {
        QTest::addColumn<int>("descriptors"); // the soft limit during the removal; 0 leaves it
        QTest::newRow("as the system allows") << 0;
        QTest::newRow("64 descriptors") << 64;
    }
    void aDeepFolderIsEmptied()
    {
        QFETCH(int, descriptors);
        TestTree tree;
        const Path files = tree.folder(".local/share/Trash/files");
        tree.folder(".local/share/Trash/info");
        QVERIFY(test::buildDeepTree(files / "deep", 30'000));
        // Written by hand because the folder was built in place and not moved to the Trash; its
        // removal is checked at the end.
        tree.file(".local/share/Trash/info/deep.trashinfo", 60);
        CleanReport r;
        {
            // The limit lives in this inner block, so it covers the removal and is gone before the
            // checks and any cleanup need descriptors.
            std::optional<test::DescriptorLimit> limit;
            if (descriptors > 0) {
                limit.emplace(rlim_t(descriptors));
                QVERIFY(limit->active());
            }
            r = QCoro::waitFor(TrashService::empty());
        }
        // Recorded before the cleanup below, which would otherwise hide a failed removal. The
        // checks come after the cleanup because a failing one leaves the function at once.
        const bool gone = std::filesystem::is_empty(files);
        if (!gone)
            platform::TreeRemoval::removePath(files / "deep"); // leave nothing QTemporaryDir cannot remove
        // value(0) gives a default entry when the list is empty, so the message can be built
        // without a failure.
        QVERIFY2(r.failures.isEmpty(), qPrintable(r.failures.value(0).reason));
        // The report names the top folder once and none of the levels inside it.
        QCOMPARE(r.removed, (QList<Path> { files / "deep" }));
        QVERIFY(gone);
        QVERIFY(std::filesystem::is_empty(tree.path(".local/share/Trash/info")));
    }

    void emptyOfAMissingOrExcludedTrash()
    {
        TestTree tree;
        ExclusionStore::shared().reload();
        const CleanReport none = QCoro::waitFor(TrashService::empty());
        QVERIFY(none.removed.isEmpty() && none.failures.isEmpty());
        QCOMPARE(none.skipped, 0);

        tree.file(".local/share/Trash/files/x", 10);
        tree.file(".local/share/Trash/files/y", 10);
        const QString folder = QString::fromStdString(TrashService::folder().native());
        QVERIFY(ExclusionStore::shared().addPath(folder));
        const CleanReport excluded = QCoro::waitFor(TrashService::empty());
        // Taken out before the comparisons, since a failing one returns early and would leave the
        // exclusion in the shared store.
        ExclusionStore::shared().removePath(folder);
        // Excluding the Trash folder itself skips the items in it, and the count is of the items x
        // and y, not of the folder.
        QCOMPARE(excluded.skipped, 2);
        QVERIFY(excluded.removed.isEmpty());
        QCOMPARE(TrashService::snapshot().count, 2);
    }

    void containsOnlyWhatIsInsideATrash()
    {
        TestTree tree;
        const Path files = tree.folder(".local/share/Trash/files");
        // The path is judged by its place; the item a was not created.
        QVERIFY(TrashService::contains(files / "a"));
        QVERIFY(!TrashService::contains(files));
        // "filesx" begins with the same text as "files", so the comparison has to respect whole
        // path components.
        QVERIFY(!TrashService::contains(tree.path(".local/share/Trash/filesx/a")));
        QVERIFY(!TrashService::contains(tree.path("Downloads/a")));

        // The macOS profile's Trash is ~/.Trash.
        platform::Profile::setCurrent(platform::Profile::macos());
        tree.folder(".Trash");
        QVERIFY(TrashService::contains(tree.path(".Trash/a")));
        QVERIFY(!TrashService::contains(tree.path(".Trashy/a")));
        platform::Profile::resetCurrent();
    }
};

QV_TEST_MAIN_CORE(TestTrashService)
#include "test_trash_service.moc"
