/*
 * Calls the tree removal directly, without the tool around it, and checks both the reported
 * outcome and what is left on disk. The trees are built to strain it: deeper than the folders it
 * keeps open, far longer than a path may be, or with links leading outside. removeAt takes an open
 * parent folder and one name in it, removePath a whole path.
 */
#include "platform/TreeRemoval.h"
#include "support/DeepTree.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;
using platform::TreeRemoval::removeAt;
using qv::test::TestTree;

namespace {

bool lexists(const Path& p)
{
    struct stat st { };
    return ::lstat(p.c_str(), &st) == 0;
}

// A comb deeper than the descriptors kept open: at every level a folder to go on, a side folder with a file, a
// file, and a link to a folder outside that must survive. Coming back up through levels whose descriptors were
// closed, each still has siblings to remove.
void buildComb(TestTree& tree, const Path& top, int levels, const Path& outside)
{
    // The path grows by one "d" per level, and the last folder holds only the file bottom.
    Path at = top;
    for (int i = 0; i < levels; ++i) {
        tree.file(at / "side/f", QByteArray(100, 's'));
        tree.file(at / "x", QByteArray(100, 'x'));
        tree.symlink(QString::fromStdString((at / "l").native()), outside);
        at /= "d";
    }
    tree.file(at / "bottom", QByteArray(10, 'b'));
}

} // namespace

class TestTreeRemoval : public QObject {
    Q_OBJECT
private slots:
    void wideAndDeeperThanTheOpenFolders()
    {
        TestTree tree;
        const Path outside = tree.folder("outside");
        tree.file("outside/keep", 10);
        // Three times the limit, so that many folders on the way back up have to be reached again
        // after their descriptors were closed.
        buildComb(tree, tree.path("comb"), 3 * platform::TreeRemoval::maxOpenFolders, outside);
        const int parent = ::open(tree.home().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(parent >= 0);
        const platform::TreeRemoval::Outcome o = removeAt(parent, "comb");
        ::close(parent);
        QVERIFY(o.ok);
        QCOMPARE(o.error, 0);
        QCOMPARE(o.leftEntries, 0);
        QVERIFY(o.freedBytes > 0);
        QVERIFY(!lexists(tree.path("comb")));
        QVERIFY(lexists(tree.path("outside/keep")));
    }

    void thirtyThousandLevelsWithFewDescriptors()
    {
        TestTree tree;
        QVERIFY(test::buildDeepTree(tree.path("deep"), 30'000));
        platform::TreeRemoval::Outcome o;
        {
            // The limit is confined to this block, so the checks after it run with the usual
            // number of descriptors. With 30,000 levels the full path is also far beyond PATH_MAX,
            // so no single call could name the bottom.
            test::DescriptorLimit limit(32);
            QVERIFY(limit.active());
            o = platform::TreeRemoval::removePath(tree.path("deep"));
        }
        QVERIFY2(o.ok, qPrintable(QString::number(o.error)));
        QVERIFY(!lexists(tree.path("deep")));
    }

    void namesThatAreNotOneName_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("dot") << QByteArray(".");
        QTest::newRow("dot-dot") << QByteArray("..");
        QTest::newRow("a path") << QByteArray("inner/file");
    }
    void namesThatAreNotOneName()
    {
        QFETCH(QByteArray, name);
        TestTree tree;
        tree.file("box/inner/file", 10);
        const int parent = ::open(tree.path("box").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const platform::TreeRemoval::Outcome o = removeAt(parent, name.toStdString());
        ::close(parent);
        QVERIFY(!o.ok);
        // Refused as an invalid argument, before anything is touched: "inner/file" exists and must
        // survive.
        QCOMPARE(o.error, EINVAL);
        QVERIFY(lexists(tree.path("box/inner/file")));
    }

    void aLinkGoesAsTheLinkAndMissingIsGone()
    {
        TestTree tree;
        const Path target = tree.file("target/file", 10);
        tree.symlink("box/link", target.parent_path());
        QVERIFY(platform::TreeRemoval::removePath(tree.path("box/link")).ok);
        QVERIFY(!lexists(tree.path("box/link")));
        QVERIFY(lexists(target));
        // Removing what is not there counts as success, since the wanted state already holds.
        QVERIFY(platform::TreeRemoval::removePath(tree.path("box/none")).ok);
    }
};

QV_TEST_MAIN_CORE(TestTreeRemoval)
#include "test_tree_removal.moc"
