/*
 * Follows the user's exclusions from the settings file to the answer whether an item is excluded,
 * and checks which media libraries are protected under each profile. A TestTree comes first in
 * each test, because the standard DefaultsStore keeps its file below the tree's home. Tests that
 * need stored values write them before making the ExclusionStore, which holds its own copy of the
 * lists; onDisk then reads the file directly to see what a change really saved. The current
 * profile is process-wide and is reset after each test.
 */
#include "core/ExclusionStore.h"
#include "core/MediaGuard.h"
#include "core/SafeScanCache.h"
#include "platform/DefaultsStore.h"
#include "platform/Profile.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace qv;
using platform::DefaultsStore;
using platform::Profile;

namespace {

// Reads the file itself and not through DefaultsStore, so a value that was only kept in memory
// does not count as saved. A file that is missing or holds no JSON object gives an empty object,
// in which contains() is false.
QJsonObject onDisk()
{
    QFile f(QString::fromStdString(DefaultsStore::standard().filePath().native()));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Appends without a separator, so rest must begin with a slash.
QString h(const test::TestTree& tree, const char* rest)
{
    return QString::fromStdString(tree.home().native()) + QString::fromUtf8(rest);
}

} // namespace

class TestExclusions : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test and each data row, failed ones included, so a profile set
    // by the media tests does not reach the next one.
    void cleanup() { Profile::resetCurrent(); }

    // Matching goes by whole path components and respects case: "/u/me/Projects" covers itself and
    // "/u/me/Projects/a.txt", but not "/u/me/Projects2", which merely begins with the same text.
    // Dot segments in the item are worked out first, so "/u/me/x/../Projects/./a" is inside.
    void prefixMatching_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("excluded");
        const QStringList plain { "/u/me/Projects" };
        // addPath would strip this slash, but a list already in the settings can contain it.
        const QStringList slash { "/u/me/Projects/" };
        QTest::newRow("the folder") << plain << "/u/me/Projects" << true;
        QTest::newRow("inside") << plain << "/u/me/Projects/a.txt" << true;
        QTest::newRow("sibling with longer name") << plain << "/u/me/Projects2" << false;
        QTest::newRow("case differs") << plain << "/u/me/projects/a" << false;
        QTest::newRow("dot segments in item") << plain << "/u/me/x/../Projects/./a" << true;
        QTest::newRow("stored with slash, folder") << slash << "/u/me/Projects" << true;
        QTest::newRow("stored with slash, inside") << slash << "/u/me/Projects/a.txt" << true;
        QTest::newRow("stored with slash, sibling") << slash << "/u/me/Projects2" << false;
        QTest::newRow("empty string excludes nothing") << QStringList { "" } << "/u/me/a" << false;
    }
    void prefixMatching()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, item);
        QFETCH(bool, excluded);
        test::TestTree tree;
        // Writes the list directly, past addPath and its normalising, and before the store is
        // made.
        DefaultsStore::standard().setStringList(ExclusionStore::pathsKey, stored);
        ExclusionStore store(DefaultsStore::standard());
        QCOMPARE(store.isExcluded(pathFromUtf8(item)), excluded);
        // The batch form answers the same, also a second time from its resolved parent.
        ExclusionStore::Batch batch = store.batch();
        QCOMPARE(batch.isExcluded(pathFromUtf8(item)), excluded);
        QCOMPARE(batch.isExcluded(pathFromUtf8(item)), excluded);
    }

    // The exclusion names the real folder and the questions come through a link.
    // "~/link/keep/a.bin" has to resolve to "~/real/keep/a.bin" before it is compared; compared as
    // written it would not match, and an excluded file could be cleaned.
    void folderReachedThroughLinkStaysExcluded()
    {
        test::TestTree tree;
        tree.file("~/real/keep/a.bin", 4096);
        tree.symlink("~/link", tree.path("~/real"));
        ExclusionStore store(DefaultsStore::standard());
        QVERIFY(store.addPath(h(tree, "/real/keep")));
        QVERIFY(store.isExcluded(tree.path("~/link/keep/a.bin")));
        QVERIFY(store.isExcluded(tree.path("~/link/keep")));
        // Resolves to ~/real/other, beside the excluded folder, so the link alone does not exclude
        // what is behind it.
        QVERIFY(!store.isExcluded(tree.path("~/link/other")));
    }

    // A parent folder swapped for a link between two items is seen by a batch once another folder's item came
    // between them.
    void batchSeesAParentSwappedForALink()
    {
        test::TestTree tree;
        tree.file("~/real/keep/a.bin", 4096);
        tree.file("~/swap/x.bin", 1);
        tree.file("~/other/y.bin", 1);
        ExclusionStore store(DefaultsStore::standard());
        QVERIFY(store.addPath(h(tree, "/real/keep")));
        ExclusionStore::Batch batch = store.batch();
        QVERIFY(!batch.isExcluded(tree.path("~/swap/x.bin")));
        // Moves the batch on to another parent. Without this step it could still answer for ~/swap
        // from the parent it resolved first.
        QVERIFY(!batch.isExcluded(tree.path("~/other/y.bin")));
        std::filesystem::rename(tree.path("~/swap"), tree.path("~/swap-old"));
        tree.symlink("~/swap", tree.path("~/real/keep"));
        // The same folder name now leads to ~/real/keep, so the parent has to be resolved again
        // for the item to count as excluded.
        QVERIFY(batch.isExcluded(tree.path("~/swap/a.bin")));
        QVERIFY(!batch.isExcluded(tree.path("~/other/y.bin")));
        // A list changed after the batch was made reaches the next batch.
        QVERIFY(store.addPath(h(tree, "/other")));
        // A batch works from the list as it was when the batch was made, so one run is judged by
        // one list.
        QVERIFY(!batch.isExcluded(tree.path("~/other/y.bin")));
        QVERIFY(store.batch().isExcluded(tree.path("~/other/y.bin")));
    }

    void addPathNormalisesSortsAndRefuses()
    {
        test::TestTree tree;
        ExclusionStore store(DefaultsStore::standard());
        QVERIFY(!store.addPath(""));
        QVERIFY(!store.addPath("/"));
        // Normalises to "/", which would exclude the whole file system, so it is refused just like
        // "/" itself.
        QVERIFY(!store.addPath("/a/.."));
        QVERIFY(!onDisk().contains(ExclusionStore::pathsKey)); // refusals write nothing

        QVERIFY(store.addPath("/u/me/./Projects/"));
        QVERIFY(store.addPath("/u/me/B"));
        QVERIFY(store.addPath("/u/me/A"));
        // The first entry was saved without its dot segment and trailing slash, so this is a
        // duplicate and returns false.
        QVERIFY(!store.addPath("/u/me/Projects"));
        const QStringList sorted { "/u/me/A", "/u/me/B", "/u/me/Projects" };
        QCOMPARE(store.paths(), sorted);
        QCOMPARE(onDisk().value(ExclusionStore::pathsKey).toVariant().toStringList(), sorted);

        // Removing what is not there rewrites the unchanged list.
        DefaultsStore::standard().remove(ExclusionStore::pathsKey);
        // The key was just removed from the settings, so the full list can only come from the
        // store's own copy.
        store.removePath("/u/me/none");
        QCOMPARE(onDisk().value(ExclusionStore::pathsKey).toVariant().toStringList(), sorted);
        store.removePath("/u/me/B");
        QCOMPARE(store.paths(), QStringList({ "/u/me/A", "/u/me/Projects" }));

        // A new store has nothing in memory and shows that the removal was saved.
        ExclusionStore again(DefaultsStore::standard());
        QCOMPARE(again.paths(), QStringList({ "/u/me/A", "/u/me/Projects" }));
    }

    // addPath sorts, loading does not: a stored order is shown as it is, for paths and rules
    // alike, and is not reported as a problem.
    void loadKeepsStoredOrder()
    {
        test::TestTree tree;
        DefaultsStore::standard().setStringList(ExclusionStore::pathsKey, { "/z", "/a" });
        DefaultsStore::standard().setStringList(ExclusionStore::rulesKey, { "y", "x" });
        ExclusionStore store(DefaultsStore::standard());
        QCOMPARE(store.paths(), QStringList({ "/z", "/a" }));
        QCOMPARE(store.ruleIDs(), QStringList({ "y", "x" }));
        QVERIFY(store.readProblems().isEmpty());
        QVERIFY(store.exclusionsKnown());
    }

    // In an array the texts are kept and the other elements counted, so two of the four in the
    // first row are ignored. A single text is taken as a list of one. An object, a number or null
    // yields no path and is marked unreadable, with nothing counted as ignored.
    void wrongShapesKeepTheirTextsAndAreReported_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<int>("ignored");
        QTest::addColumn<bool>("unreadable");
        QTest::newRow("texts among numbers") << QJsonValue(QJsonArray { "/u/pip", 1, "/u/npm", QJsonObject {} })
                                             << QStringList { "/u/pip", "/u/npm" } << 2 << false;
        QTest::newRow("one text alone") << QJsonValue("/u/pip") << QStringList { "/u/pip" } << 0 << false;
        QTest::newRow("object") << QJsonValue(QJsonObject { { "a", "/u/pip" } }) << QStringList {} << 0 << true;
        QTest::newRow("number") << QJsonValue(7) << QStringList {} << 0 << true;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QStringList {} << 0 << true;
    }
    void wrongShapesKeepTheirTextsAndAreReported()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(QStringList, paths);
        QFETCH(int, ignored);
        QFETCH(bool, unreadable);
        test::TestTree tree;
        DefaultsStore::standard().set(ExclusionStore::pathsKey, stored);
        // The rules hold one good and one bad element in every row, so their problem report stays
        // the same while the paths vary.
        DefaultsStore::standard().set(ExclusionStore::rulesKey, QJsonArray { "rule.a", false });
        ExclusionStore store(DefaultsStore::standard());
        QCOMPARE(store.paths(), paths);
        QCOMPARE(store.ruleIDs(), QStringList { "rule.a" });
        for (const QString& p : paths)
            QVERIFY(store.isExcluded(pathFromUtf8(p + "/wheels/x.whl")));
        // The values are the key, how many entries were kept, how many were ignored and whether
        // the list was unreadable. A single text is reported too, though nothing in it was
        // ignored.
        const ExclusionReadProblem pathProblem { ExclusionStore::pathsKey, int(paths.size()), ignored, unreadable };
        const ExclusionReadProblem ruleProblem { ExclusionStore::rulesKey, 1, 1, false };
        QCOMPARE(store.readProblems(), (QList<ExclusionReadProblem> { pathProblem, ruleProblem }));
        // Nothing unattended may clean while a list could not be read at all.
        QCOMPARE(store.exclusionsKnown(), !unreadable);

        // The next change writes what was kept, and the list is well-formed again.
        QVERIFY(store.addPath("/u/cargo"));
        QStringList expected = paths + QStringList { "/u/cargo" };
        // addPath saves the list sorted, so the first row ends as cargo, npm, pip.
        expected.sort();
        QCOMPARE(onDisk().value(ExclusionStore::pathsKey).toVariant().toStringList(), expected);
        // Writing the paths clears only their own report; the rules were not rewritten and keep
        // theirs. Their list was readable, so the exclusions still count as known.
        QCOMPARE(store.readProblems(), QList<ExclusionReadProblem> { ruleProblem });
        QVERIFY(store.exclusionsKnown());
    }

    void unreadableSettingsLeaveTheExclusionsUnknown()
    {
        test::TestTree tree;
        // Valid JSON, but an array where the settings need an object. It must be in place before
        // the settings are first read.
        tree.file(Path(".config/Quillotaver/com.quillotaver.app.json"), QByteArray("[\"/u/pip\"]"));
        ExclusionStore store(DefaultsStore::standard());
        QVERIFY(store.paths().isEmpty());
        // An empty list here does not mean that the user excluded nothing, and this flag is what
        // tells the two apart.
        QVERIFY(!store.exclusionsKnown());
        QVERIFY(DefaultsStore::standard().acknowledgeSetAside());
        // The same store changes its answer after the acknowledgement, so it asks the settings
        // each time and does not keep the state from its creation.
        QVERIFY(store.exclusionsKnown());
    }

    // Unlike paths, rules are not sorted: "b" stays ahead of "a", and adding "b" again neither
    // moves nor repeats it.
    void rulesKeepInsertionOrderWithoutDuplicates()
    {
        test::TestTree tree;
        ExclusionStore store(DefaultsStore::standard());
        store.addRule("b");
        store.addRule("a");
        store.addRule("b");
        QCOMPARE(store.ruleIDs(), QStringList({ "b", "a" }));
        QCOMPARE(onDisk().value(ExclusionStore::rulesKey).toVariant().toStringList(), QStringList({ "b", "a" }));
        ScanRule a, b, c;
        a.id = "a";
        b.id = "b";
        c.id = "c";
        const QList<ScanRule> left = store.withoutExcludedRules({ a, c, b });
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().id, QStringLiteral("c"));
        store.removeRule("b");
        QCOMPARE(ExclusionStore(DefaultsStore::standard()).ruleIDs(), QStringList({ "a" }));
    }

    // Results cached before a change could still offer something the user has just excluded. The
    // edits run in this order so that each removal finds what the edit before it added.
    void everyChangeEmptiesTheSafeScanCache()
    {
        test::TestTree tree;
        ExclusionStore store(DefaultsStore::standard());
        const QList<std::function<void()>> edits {
            [&] { store.addPath("/u/x"); },
            [&] { store.removePath("/u/x"); },
            [&] { store.addRule("r"); },
            [&] { store.removeRule("r"); },
        };
        for (const auto& edit : edits) {
            // Refilled for each edit, since the one before has emptied the cache. Checking that it
            // is full first keeps the last check from passing on a cache that was empty anyway.
            SafeScanCache::shared().store({ RuleResult {} });
            QVERIFY(SafeScanCache::shared().freshResults());
            edit();
            QVERIFY(!SafeScanCache::shared().freshResults());
        }
    }

    // Media folders match by whole component, so Music/Musical is free while Music/Music is
    // protected at any depth. Case counts for these folders but not for the container names, where
    // group.com.apple.TV.shared is recognised in any case.
    void mediaPathsMacos_data()
    {
        QTest::addColumn<QString>("rest"); // below the home folder
        QTest::addColumn<bool>("isProtected");
        QTest::newRow("music library") << "/Music/Music" << true;
        QTest::newRow("inside music library") << "/Music/Music/Media/a.m4a" << true;
        QTest::newRow("photos library") << "/Pictures/Photos Library.photoslibrary/database" << true;
        QTest::newRow("musical") << "/Music/Musical" << false;
        QTest::newRow("other") << "/Music/Other" << false;
        QTest::newRow("music container") << "/Library/Containers/com.apple.Music/Data/x" << true;
        QTest::newRow("group tv, any case") << "/Library/Group Containers/group.com.apple.TV.shared/y" << true;
        QTest::newRow("mail container") << "/Library/Containers/com.apple.mail/x" << false;
        QTest::newRow("library case differs") << "/music/Music" << false;
    }
    void mediaPathsMacos()
    {
        QFETCH(QString, rest);
        QFETCH(bool, isProtected);
        test::TestTree tree;
        Profile::setCurrent(Profile::macos());
        QCOMPARE(isProtectedMediaPath(pathFromUtf8(h(tree, rest.toUtf8().constData()))), isProtected);
    }

    void mediaPathsLinux()
    {
        test::TestTree tree;
        Profile::setCurrent(Profile::linux());
        QVERIFY(isProtectedMediaPath(tree.path("~/.local/share/shotwell/data/photo.db")));
        QVERIFY(isProtectedMediaPath(tree.path("~/.local/share/rhythmbox")));
        QVERIFY(isProtectedMediaPath(tree.path("~/.var/app/org.gnome.Shotwell/cache/x")));
        // The sandbox folder of a media app is recognised below .var/app outside the home folder
        // as well, for instance on another disk.
        QVERIFY(isProtectedMediaPath(pathFromUtf8("/mnt/other/.var/app/org.kde.digikam/data")));
        QVERIFY(!isProtectedMediaPath(tree.path("~/.var/app/org.mozilla.firefox/cache/x")));
        // One letter more makes it a different folder, not the photo library.
        QVERIFY(!isProtectedMediaPath(tree.path("~/.local/share/shotwellx")));
        // Container templates are not guarded on the other platform's names.
        QVERIFY(!isProtectedMediaPath(tree.path("~/Library/Containers/com.apple.Music/x")));
    }
};

// Q_OBJECT is used in a .cpp file, so its moc output must follow the class.
QV_TEST_MAIN_CORE(TestExclusions)
#include "test_exclusions.moc"
