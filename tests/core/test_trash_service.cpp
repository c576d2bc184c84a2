#include "core/FileSystem.h"
#include "core/TrashService.h"
#include "platform/Profile.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

using namespace qv;
using qv::test::TestTree;

class TestTrashService : public QObject {
    Q_OBJECT
private slots:
    void snapshotCountsDirectChildren()
    {
        TestTree tree;
        const Path folder
            = tree.file(".local/share/Trash/files/old-project/src/main.c", 5000).parent_path().parent_path();
        tree.file(".local/share/Trash/files/old-project/README", 100);
        const Path hidden = tree.file(".local/share/Trash/files/.hidden", 9000);
        tree.symlink(".local/share/Trash/files/link", hidden);
        QCOMPARE(TrashService::folder(), tree.path(".local/share/Trash/files"));
        const TrashService::Snapshot s = TrashService::snapshot();
        QCOMPARE(s.count, 3);
        QCOMPARE(s.size, allocatedSize(folder) + allocatedSize(hidden)); // the link counts nothing
        QVERIFY(s.size >= 14000);
        QVERIFY(s.accessible);
    }

    void snapshotOfMissingOrUnreadableTrash()
    {
        TestTree tree;
        QCOMPARE(TrashService::snapshot(), (TrashService::Snapshot { 0, 0, true }));
        tree.file(".local/share/Trash/files", 10); // not a folder: it cannot be listed
        QCOMPARE(TrashService::snapshot(), (TrashService::Snapshot { 0, 0, false }));
    }

    void containsOnlyWhatIsInsideATrash()
    {
        TestTree tree;
        const Path files = tree.folder(".local/share/Trash/files");
        QVERIFY(TrashService::contains(files / "a"));
        QVERIFY(!TrashService::contains(files));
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
