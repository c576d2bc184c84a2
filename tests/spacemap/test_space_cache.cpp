/*
 * Saves snapshots through SpaceCache and checks what loads back, what the index lists and which
 * files remain in the cache folder. sample builds the snapshots, while records and an index built
 * by hand with libplist test the reading side without relying on our own writer. A save writes one
 * record file named by an id and lists it in index.plist; a load goes from the root path through
 * that index to the record. The tests make their own TestTree first, because the cache folder is
 * found below it.
 */
#include "platform/Profile.h"
#include "spacemap/SpaceCache.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <plist/plist.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;

namespace {

// Builds a snapshot whose folder names cover the awkward cases of the record format. The root
// splits its total into 100 for other and the rest for video, so a total of 5000 gives 4900 of
// video.
SpaceSnapshot sample(const Path& root, qint64 total, QDateTime at = QDateTime::currentDateTimeUtc())
{
    SpaceSnapshot s;
    s.root = root;
    s.total = total;
    // Keeps the same instant but puts it in UTC at millisecond precision, so a loaded time can be
    // compared for equality.
    s.scannedAt = QDateTime::fromMSecsSinceEpoch(at.toMSecsSinceEpoch(), QTimeZone::utc());
    s.scannedFiles = 12;
    s.scannedDirs = 3;
    s.skipNoise = false;
    FolderFigures top;
    top.total = total;
    top.composition[SpaceCategory::video] = total - 100;
    top.composition[SpaceCategory::other] = 100;
    s.folders[root.native()] = top;
    FolderFigures sub;
    sub.total = 100;
    sub.composition[SpaceCategory::other] = 100;
    s.folders[(root / "子目录").native()] = sub;
    // The bytes ff and fe are never valid UTF-8, so this name cannot be stored as an ordinary
    // property list string. The next name is plain text that begins like the marker found in the
    // written record, and must come back unchanged rather than be taken for marked bytes.
    s.folders[root.native() + "/bad\xff\xfe"] = FolderFigures {};
    s.folders[root.native() + "/%bytes:looks-marked"] = FolderFigures { 7, Composition::only(SpaceCategory::app, 7) };
    // A folder whose parent is not recorded, and one beside the root: written relative to the nearest recorded
    // folder above, or whole.
    s.folders[root.native() + "/gap/below"] = FolderFigures { 3, Composition::only(SpaceCategory::image, 3) };
    // This folder has a total but an empty composition, which must also survive the round trip.
    s.folders[(root.parent_path() / "beside").native()] = FolderFigures { 9, {} };
    return s;
}

// A record in the parent-and-name layout made by an independent encoder; the four folder arrays as given.
QByteArray byParentRecord(const Path& root, const QList<QByteArray>& names, const QList<qint64>& parents,
    const QList<qint64>& totals, bool withCategories = true)
{
    // Setting or appending a node hands it to its container, so freeing the record at the end
    // releases the whole tree. The arrays run in parallel: entry i of each describes folder i, and
    // a parent is an index into the names.
    plist_t rec = plist_new_dict();
    plist_dict_set_item(rec, "rootPath", plist_new_string(root.c_str()));
    // The record's total is that of its first folder, or 0 when no totals are given.
    plist_dict_set_item(rec, "total", plist_new_uint(totals.value(0)));
    plist_t n = plist_new_array(), p = plist_new_array(), t = plist_new_array(), c = plist_new_array();
    for (const QByteArray& name : names)
        plist_array_append_item(n, plist_new_string(name.constData()));
    for (qint64 parent : parents)
        plist_array_append_item(p, plist_new_uint(uint64_t(parent)));
    for (qint64 total : totals) {
        plist_array_append_item(t, plist_new_uint(total));
        plist_t cat = plist_new_dict();
        plist_dict_set_item(cat, "audio", plist_new_uint(total));
        // Without categories the array is still written, but empty, so its length disagrees with
        // the names. The unused dictionary has no container to own it and is freed here.
        if (withCategories)
            plist_array_append_item(c, cat);
        else
            plist_free(cat);
    }
    plist_dict_set_item(rec, "folderNames", n);
    plist_dict_set_item(rec, "folderParents", p);
    plist_dict_set_item(rec, "folderTotals", t);
    plist_dict_set_item(rec, "folderCategories", c);
    plist_dict_set_item(rec, "scannedAt", plist_new_date(700000000, 0));
    plist_dict_set_item(rec, "scannedFiles", plist_new_uint(1));
    plist_dict_set_item(rec, "scannedDirs", plist_new_uint(1));
    plist_dict_set_item(rec, "skipNoise", plist_new_bool(0));
    char* bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(rec, &bin, &len);
    // QByteArray copies the bytes, so the buffer libplist allocated can be freed straight away.
    QByteArray out(bin, len);
    free(bin);
    plist_free(rec);
    return out;
}

// Compares the cancelled flag as well as the fields sample fills in, so a record that came back
// marked as cancelled would not count as equal.
bool sameSnapshot(const SpaceSnapshot& a, const SpaceSnapshot& b)
{
    return a.root == b.root && a.total == b.total && a.folders == b.folders && a.cancelled == b.cancelled
        && a.scannedFiles == b.scannedFiles && a.scannedDirs == b.scannedDirs && a.scannedAt == b.scannedAt
        && a.skipNoise == b.skipNoise;
}

Path cacheDir()
{
    // Needs a support folder in the current profile, since the optional is dereferenced unchecked.
    // The test without such a folder calls directory() itself.
    return *SpaceCache::directory();
}

QStringList cacheFiles()
{
    QStringList out = QDir(QString::fromStdString(cacheDir().native())).entryList(QDir::Files);
    // Gives the lists a fixed order to compare against. Ids consist of digits, capitals and
    // dashes, which sort before the lower-case i of index.plist, so the record comes first.
    out.sort();
    return out;
}

} // namespace

class TestSpaceCache : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function, even a failed one, so the profile replaced in
    // noSupportFolderNoCache does not leak into another test.
    void cleanup() { platform::Profile::resetCurrent(); }

    void roundTrip()
    {
        test::TestTree t;
        const Path root = t.folder("scanned");
        const SpaceSnapshot s = sample(root, 5000);
        SpaceCache::save(s);
        QCOMPARE(cacheDir(), t.path(".local/share/Quillotaver/SpaceCache"));
        const auto loaded = SpaceCache::load(root);
        QVERIFY(loaded);
        QVERIFY(sameSnapshot(*loaded, s));
        const QList<SpaceCacheMeta> index = SpaceCache::loadIndex();
        QCOMPARE(index.size(), 1);
        QCOMPARE(index[0].rootPath, pathToText(root));
        QCOMPARE(index[0].total, qint64(5000));
        QCOMPARE(index[0].scannedAt, s.scannedAt);
        // The id is an upper-case UUID and also the record's file name without its suffix.
        QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(index[0].id)
                    .hasMatch());
        // The exact list also shows that saving leaves no extra visible file beside the record and
        // the index.
        QCOMPARE(cacheFiles(), (QStringList { index[0].id + ".plist", "index.plist" }));
    }

    void largeRecordRoundTrip()
    {
        test::TestTree t;
        SpaceSnapshot s = sample(t.folder("big"), qint64(1) << 40);
        // More than 65536 folders, so references between objects in the binary property list no
        // longer fit in two bytes. The largest figure, 69999 × 1000003 = 69999209997, also needs
        // more than 32 bits. The remainder by 7 spreads the folders over seven categories.
        for (int i = 0; i < 70000; ++i)
            s.folders[t.path("big").native() + "/f" + std::to_string(i)]
                = FolderFigures { qint64(i) * 1000003, Composition::only(SpaceCategory(i % 7), qint64(i) * 1000003) };
        SpaceCache::save(s);
        const auto loaded = SpaceCache::load(t.path("big"));
        QVERIFY(loaded);
        QVERIFY(sameSnapshot(*loaded, s));
    }

    void notSaved()
    {
        test::TestTree t;
        SpaceSnapshot s = sample(t.folder("a"), 5000);
        // The snapshot has a good total of 5000, so only the cancelled flag can keep it from being
        // saved. The second one is complete, and only its total of 0 stops it.
        s.cancelled = true;
        SpaceCache::save(s);
        SpaceSnapshot zero = sample(t.path("a"), 0);
        SpaceCache::save(zero);
        // A refused save must return before it creates the cache folder.
        QVERIFY(!std::filesystem::exists(cacheDir()));
        QVERIFY(SpaceCache::loadIndex().isEmpty());
    }

    void emptiedRootDropsItsOldEntry()
    {
        test::TestTree t;
        SpaceCache::save(sample(t.folder("kept"), 7000));
        SpaceCache::save(sample(t.folder("emptied"), 5000));
        // A total of 0 writes no record but still removes what was stored for that root; otherwise
        // the old 5000 would go on being shown for a folder that is now empty. The entry of the
        // other root stays.
        SpaceCache::save(sample(t.path("emptied"), 0));
        const QList<SpaceCacheMeta> index = SpaceCache::loadIndex();
        QCOMPARE(index.size(), 1);
        QCOMPARE(index[0].rootPath, pathToText(t.path("kept")));
        QVERIFY(!SpaceCache::load(t.path("emptied")));
        QCOMPARE(cacheFiles(), (QStringList { index[0].id + ".plist", "index.plist" }));
    }

    void sameRootTwiceKeepsOneEntry()
    {
        test::TestTree t;
        const Path root = t.folder("a");
        SpaceCache::save(sample(root, 5000));
        const QString first = SpaceCache::loadIndex().value(0).id;
        SpaceCache::save(sample(root, 6000));
        const QList<SpaceCacheMeta> index = SpaceCache::loadIndex();
        QCOMPARE(index.size(), 1);
        // Saving again writes a record under a new id and removes the earlier one, so an id must
        // not be kept across saves of its root.
        QVERIFY(index[0].id != first);
        QCOMPARE(cacheFiles(), (QStringList { index[0].id + ".plist", "index.plist" }));
        QCOMPARE(SpaceCache::load(root)->total, qint64(6000));
    }

    void ninthRootPushesOutTheOldest()
    {
        test::TestTree t;
        const QDateTime base = QDateTime::currentDateTimeUtc();
        QString oldest;
        for (int i = 0; i < 9; ++i) {
            // Scan times one second apart make the order depend on the snapshots and not on how
            // fast the loop runs.
            SpaceCache::save(sample(t.folder(QStringLiteral("r%1").arg(i)), 1000 + i, base.addSecs(i)));
            if (i == 0)
                oldest = SpaceCache::loadIndex().value(0).id;
        }
        const QList<SpaceCacheMeta> index = SpaceCache::loadIndex();
        // The cache holds eight roots. Nine were saved with times base+0 to base+8, so r0 is
        // dropped, and the index runs from r8, the newest, down to r1.
        QCOMPARE(index.size(), 8);
        QCOMPARE(index.first().rootPath, pathToText(t.path("r8")));
        QCOMPARE(index.last().rootPath, pathToText(t.path("r1")));
        QVERIFY(!cacheFiles().contains(oldest + ".plist"));
        // Eight records and the index.
        QCOMPARE(cacheFiles().size(), 9);
        QVERIFY(!SpaceCache::load(t.path("r0")));
        // Re-saved with an older time: first in the file, back in its place when read.
        SpaceCache::save(sample(t.path("r3"), 77, base.addSecs(-100)));
        // At base−100, r3 is older than r1 at base+1, so reading must sort by scan time. It is not
        // pushed out for being the oldest, because it replaced its own entry and the number of
        // roots stayed at eight.
        QCOMPARE(SpaceCache::loadIndex().last().rootPath, pathToText(t.path("r3")));
    }

    void rootThroughLinkDotsOrSlash()
    {
        test::TestTree t;
        // The inner folder has to exist, because two of the paths below go into it and back out
        // through "..".
        const Path real = t.folder("real/inner");
        t.symlink("alias", t.path("real"));
        SpaceCache::save(sample(t.path("real"), 4242));
        // Four spellings of the one saved folder: through the link, with a trailing slash, through
        // "..", and through the link with both kinds of dots. Each must find the entry saved under
        // the plain path.
        for (const std::string& given : { t.path("alias").native(), t.path("real").native() + "/",
                 t.path("real/inner").native() + "/..", t.path("alias/./inner/..").native() }) {
            const auto s = SpaceCache::load(Path(given));
            QVERIFY2(s && s->total == 4242, given.c_str());
        }
        (void)real;
    }

    void corruptFilesReadAsNothing()
    {
        test::TestTree t;
        const Path root = t.folder("a");
        SpaceCache::save(sample(root, 5000));
        const QString id = SpaceCache::loadIndex().value(0).id;
        const Path record = *SpaceCache::recordURL(id);
        QFile f(QString::fromStdString(record.native()));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray good = f.readAll();
        f.close();
        // The damage in turn: the second half cut off, the last byte changed, nothing at all, the
        // right header followed by ff bytes, and the right header followed by zeros. A binary
        // property list ends in a trailer that says where its tables are, so the first two cases
        // harm the part a reader starts from.
        const QByteArray bad[] = { good.left(good.size() / 2), good.left(good.size() - 1) + 'x', QByteArray(),
            QByteArray("bplist00") + QByteArray(40, '\xff'), good.left(8) + QByteArray(good.size() - 8, '\0') };
        for (const QByteArray& b : bad) {
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(b);
            f.close();
            // The index is still intact here, so the load gets as far as the record and must fail
            // on its contents.
            QVERIFY(!SpaceCache::load(root));
        }
        // A deleted record: nothing loads, the index still lists it.
        ::unlink(record.c_str());
        QVERIFY(!SpaceCache::load(root));
        QCOMPARE(SpaceCache::loadIndex().size(), 1);
        // A corrupt index is empty; the next save writes a fresh one.
        QFile index(QString::fromStdString((cacheDir() / "index.plist").native()));
        QVERIFY(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
        index.write("not a property list");
        index.close();
        QVERIFY(SpaceCache::loadIndex().isEmpty());
        SpaceCache::save(sample(t.folder("b"), 10));
        QCOMPARE(SpaceCache::loadIndex().size(), 1);
    }

    void indexNamingAnotherFileIsRefused()
    {
        test::TestTree t;
        const Path victim = t.file("victim.txt", 10);
        SpaceCache::save(sample(t.folder("a"), 5000));
        // An index written by hand whose id climbs out of the folder: read as no index, the file is never touched.
        plist_t arr = plist_new_array();
        plist_t d = plist_new_dict();
        // Four steps up from .local/share/Quillotaver/SpaceCache lead to the folder that holds
        // victim.txt.
        plist_dict_set_item(d, "id", plist_new_string("../../../../victim.txt"));
        plist_dict_set_item(d, "rootPath", plist_new_string(pathToText(t.path("a")).toUtf8().constData()));
        plist_dict_set_item(d, "total", plist_new_uint(5));
        plist_dict_set_item(d, "scannedAt", plist_new_date(700000000, 0));
        plist_array_append_item(arr, d);
        char* bin = nullptr;
        uint32_t len = 0;
        plist_to_bin(arr, &bin, &len);
        QFile index(QString::fromStdString((cacheDir() / "index.plist").native()));
        QVERIFY(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
        index.write(bin, len);
        index.close();
        free(bin);
        plist_free(arr);
        QVERIFY(SpaceCache::loadIndex().isEmpty());
        // Saving a root again deletes the record its old entry names, so this is the moment when
        // an accepted id could have cost the file outside the folder.
        SpaceCache::save(sample(t.path("a"), 6000));
        QVERIFY(std::filesystem::exists(victim));
    }

    void recordWrittenElsewhereIsRead()
    {
        // A record made by an independent encoder, with a category key that names no category.
        test::TestTree t;
        const Path root = t.folder("a");
        SpaceCache::save(sample(root, 5000));
        // This layout keeps totals and categories in dictionaries keyed by whole path, in place of
        // the four parallel arrays. decodeRecord reads both.
        plist_t cats = plist_new_dict();
        plist_t rootCats = plist_new_dict();
        plist_dict_set_item(rootCats, "video", plist_new_uint(300));
        // No category has this name, so its 999 must be left out while the 300 of video beside it
        // is kept.
        plist_dict_set_item(rootCats, "movies", plist_new_uint(999));
        plist_dict_set_item(cats, root.c_str(), rootCats);
        plist_t totals = plist_new_dict();
        plist_dict_set_item(totals, root.c_str(), plist_new_uint(300));
        plist_t rec = plist_new_dict();
        plist_dict_set_item(rec, "rootPath", plist_new_string(root.c_str()));
        plist_dict_set_item(rec, "total", plist_new_uint(300));
        plist_dict_set_item(rec, "totals", totals);
        plist_dict_set_item(rec, "categories", cats);
        plist_dict_set_item(rec, "scannedAt", plist_new_date(700000000, 0));
        plist_dict_set_item(rec, "scannedFiles", plist_new_uint(1));
        plist_dict_set_item(rec, "scannedDirs", plist_new_uint(1));
        plist_dict_set_item(rec, "skipNoise", plist_new_bool(1));
        char* bin = nullptr;
        uint32_t len = 0;
        plist_to_bin(rec, &bin, &len);
        const auto s = SpaceCacheCoding::decodeRecord(QByteArray(bin, len));
        free(bin);
        plist_free(rec);
        QVERIFY(s);
        QCOMPARE(s->total, qint64(300));
        // Property list dates count seconds from the start of 2001 in UTC. 700000000 seconds are
        // 8101 days and 73600 seconds, which gives 8 March 2023 at 20:26:40.
        QCOMPARE(s->scannedAt, QDateTime(QDate(2023, 3, 8), QTime(20, 26, 40), QTimeZone::utc()));
        QCOMPARE(*s->compositionOf(root.native()), Composition::only(SpaceCategory::video, 300));
        QVERIFY(s->skipNoise);
    }

    void byParentRecordsAreChecked_data()
    {
        QTest::addColumn<QList<QByteArray>>("names");
        QTest::addColumn<QList<qint64>>("parents");
        QTest::addColumn<bool>("categories");
        QTest::addColumn<bool>("reads");
        const QByteArray root = "/r";
        // Index 0 is the root, which names itself as parent and so carries its whole path. "a" has
        // parent 0 and becomes /r/a; "b/c" has parent 1 and becomes /r/a/b/c.
        QTest::newRow("well formed") << QList<QByteArray> { root, "a", "b/c" } << QList<qint64> { 0, 0, 1 } << true
                                     << true;
        // Entry 1 points forward to entry 2. A parent must come earlier in the arrays, so that its
        // path is already known when the child is read.
        QTest::newRow("parent after the folder")
            << QList<QByteArray> { root, "a", "b" } << QList<qint64> { 0, 2, 0 } << true << false;
        // An entry that is its own parent has nothing above it, so its name must be a whole path;
        // "a" is not.
        QTest::newRow("relative name with none above")
            << QList<QByteArray> { root, "a" } << QList<qint64> { 0, 1 } << true << false;
        // The reverse case: an entry with a parent must have a relative name, and "/etc" is a
        // whole path.
        QTest::newRow("whole path below a parent")
            << QList<QByteArray> { root, "/etc" } << QList<qint64> { 0, 0 } << true << false;
        // An empty name would give the child the same path as its parent.
        QTest::newRow("empty name") << QList<QByteArray> { root, "" } << QList<qint64> { 0, 0 } << true << false;
        QTest::newRow("arrays of other lengths")
            << QList<QByteArray> { root, "a" } << QList<qint64> { 0 } << true << false;
        QTest::newRow("categories missing")
            << QList<QByteArray> { root, "a" } << QList<qint64> { 0, 0 } << false << false;
    }
    void byParentRecordsAreChecked()
    {
        QFETCH(QList<QByteArray>, names);
        QFETCH(QList<qint64>, parents);
        QFETCH(bool, categories);
        QFETCH(bool, reads);
        // The totals are cut to the number of names, so a refused row is refused for the fault it
        // is named after and not for a stray third total.
        const auto s = SpaceCacheCoding::decodeRecord(
            byParentRecord(Path("/r"), names, parents, QList<qint64> { 30, 20, 10 }.mid(0, names.size()), categories));
        QCOMPARE(bool(s), reads);
        if (!reads)
            return;
        QCOMPARE(s->folders.size(), size_t(3));
        QCOMPARE(s->totalOf("/r"), 30);
        QCOMPARE(s->totalOf("/r/a"), 20);
        QCOMPARE(s->totalOf("/r/a/b/c"), 10);
        // "b/c" is a single entry, so the folder in between was not recorded and has no total of
        // its own.
        QCOMPARE(s->totalOf("/r/a/b"), std::nullopt);
        QCOMPARE(*s->compositionOf("/r/a/b/c"), Composition::only(SpaceCategory::audio, 10));
    }

    void ourRecordReadsWithPlistutil()
    {
        const QString tool = QStandardPaths::findExecutable("plistutil");
        // A missing tool fails the test instead of skipping it, so the format check cannot
        // silently drop out.
        QVERIFY2(!tool.isEmpty(), "plistutil (Debian libplist-utils) is needed");
        test::TestTree t;
        const Path root = t.folder("scanned");
        SpaceCache::save(sample(root, 5000));
        const Path record = *SpaceCache::recordURL(SpaceCache::loadIndex().value(0).id);
        QProcess p;
        // The last dash sends the XML to standard output, where the test reads it.
        p.start(tool, { "-i", QString::fromStdString(record.native()), "-f", "xml", "-o", "-" });
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        const QString xml = QString::fromUtf8(p.readAllStandardOutput());
        for (const char* key : { "rootPath", "folderNames", "folderParents", "folderTotals", "folderCategories",
                 "scannedAt", "scannedFiles", "scannedDirs" })
            QVERIFY2(xml.contains(QStringLiteral("<key>%1</key>").arg(key)), key);
        // Folders by name below their parent; only a folder with nothing recorded above it has its whole path.
        QVERIFY(xml.contains(QStringLiteral("<string>子目录</string>")));
        QVERIFY(xml.contains(QStringLiteral("<string>gap/below</string>")));
        QVERIFY(xml.contains(QStringLiteral("<string>%1</string>").arg(pathToText(root))));
        // Below a recorded parent only the name is stored, so the subfolder's whole path must not
        // appear.
        QVERIFY(!xml.contains(QStringLiteral("<string>%1</string>").arg(pathToText(root / "子目录"))));
        QVERIFY(xml.contains(QStringLiteral("<key>video</key>")));
        // The root's video share, 5000 − 100. The false below it comes from skipNoise.
        QVERIFY(xml.contains(QStringLiteral("<integer>4900</integer>")));
        QVERIFY(xml.contains(QStringLiteral("<false/>")));
        QVERIFY(xml.contains(QStringLiteral("%bytes:")));
        p.start(tool, { "-i", QString::fromStdString((cacheDir() / "index.plist").native()), "-f", "xml", "-o", "-" });
        QVERIFY(p.waitForFinished(30000));
        QVERIFY(QString::fromUtf8(p.readAllStandardOutput()).contains(pathToText(root)));
    }

    void failedWriteKeepsTheOldRecord()
    {
        // Only root can give the folder to another user and switch to that user. Root itself also
        // ignores permission bits, so the read-only folder below would not stop its writes.
        if (::getuid() != 0)
            QSKIP("needs root, to write as another user");
        test::TestTree t;
        // Opens the folders from home up to and including the tree's root, so the other user can
        // reach the cache folder.
        for (Path p = t.home(); p != t.root().parent_path(); p = p.parent_path())
            ::chmod(p.c_str(), 0755);
        const Path root = t.folder("a");
        // Made while still root, so that the child, running as user 65534, can be given ownership
        // of it.
        std::filesystem::create_directories(cacheDir());
        ::chown(cacheDir().c_str(), 65534, 65534);
        // Dropping root cannot be undone, so it happens in a child process. The child leaves
        // through _exit on each path, which keeps it from running the remaining tests or the
        // parent's exit handlers.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The group goes first, because after setuid the process no longer has the right to
            // change it.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(9);
            SpaceCache::save(sample(root, 5000));
            if (!SpaceCache::load(root))
                ::_exit(1);
            ::chmod(cacheDir().c_str(), 0500); // no new file can be made here now
            // A save writes a file under a new id, which a folder with mode 0500 does not allow.
            // The failure must come before the old record or its index entry is touched.
            SpaceCache::save(sample(root, 9999));
            // The exit code tells the parent what went wrong: 2 if nothing loads, 3 if the total
            // is not the old 5000, 4 if the index does not hold exactly one entry.
            const auto s = SpaceCache::load(root);
            ::_exit(!s ? 2 : s->total != 5000 ? 3 : SpaceCache::loadIndex().size() != 1 ? 4 : 0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        ::chmod(cacheDir().c_str(), 0755);
        // The exit code means something only after a normal exit, so a child killed by a signal is
        // caught here first.
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void noSupportFolderNoCache()
    {
        test::TestTree t;
        platform::Profile p = platform::Profile::linux();
        // With no support folder, directory() is empty. Saving must then do nothing, and loading
        // must return nothing, without dereferencing it.
        p.supportFolder.clear();
        platform::Profile::setCurrent(p);
        QVERIFY(!SpaceCache::directory());
        SpaceCache::save(sample(t.folder("a"), 5000));
        QVERIFY(!SpaceCache::load(t.path("a")));
        QVERIFY(SpaceCache::loadIndex().isEmpty());
    }
};

QV_TEST_MAIN_CORE(TestSpaceCache)
#include "test_space_cache.moc"
