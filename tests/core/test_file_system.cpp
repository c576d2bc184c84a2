/*
 * Builds small fixture trees on the real disk and checks sizes, path patterns, path text and
 * permissions against them. The expected tree size comes from du, not from a fixed number, because
 * the blocks a file takes up depend on the file system. Tests build their own TestTree and share
 * no files. A pattern that starts with "~" resolves inside the fixture, since the tree's home is
 * the home folder that expandPathPattern sees.
 */
#include "core/FileSystem.h"
#include "core/ScanModel.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QProcess>

#include <sys/stat.h>

using namespace qv;

namespace {

// Allocated bytes the way du sees them, less the folders' own blocks (a folder's entry itself counts nothing).
qint64 duContentBytes(const Path& folder)
{
    // With -s and -B1 du prints one line, the total in bytes, a tab and the path, so the first
    // tab-separated field is the number. If du cannot run, the field is empty and reads as 0, and
    // the lower bound in sizesMatchDu then fails.
    QProcess du;
    du.start(QStringLiteral("du"), { QStringLiteral("-s"), QStringLiteral("-B1"), QString::fromStdString(folder) });
    du.waitForFinished();
    qint64 total = QString::fromUtf8(du.readAllStandardOutput()).section(QLatin1Char('\t'), 0, 0).toLongLong();
    for (auto it = std::filesystem::recursive_directory_iterator(folder);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        // is_directory follows links, so without the second condition a link to a folder would
        // have its own blocks taken off as if it were a folder.
        if (it->is_directory() && !it->is_symlink()) {
            struct stat st;
            lstat(it->path().c_str(), &st);
            // st_blocks is in units of 512 bytes whatever the block size of the file system: 8
            // blocks are 4096 bytes.
            total -= qint64(st.st_blocks) * 512;
        }
    }
    // The iterator gives only what lies below the folder, so the blocks of the top folder are
    // taken off here.
    struct stat st;
    lstat(folder.c_str(), &st);
    return total - qint64(st.st_blocks) * 512;
}

} // namespace

class TestFileSystem : public QObject {
    Q_OBJECT
private slots:
    void sizesMatchDu()
    {
        test::TestTree t;
        t.file("tree/a.bin", 100'000);
        t.file("tree/.hidden", 5'000);
        t.file("tree/sub/deep/b.bin", 12'345);
        t.file("tree/App.app/Contents/MacOS/app", 70'000); // package contents are counted
        t.folder("tree/empty/empty2");
        t.file("big.bin", 3'000'000);
        // The target lies outside the tree, so following this link would add 3,000,000 bytes.
        // Following the next one would count b.bin twice.
        t.symlink("tree/link-to-big", t.path("big.bin"));
        t.symlink("tree/link-to-dir", t.path("tree/sub"));

        const qint64 expected = duContentBytes(t.path("tree"));
        // The file lengths add up to 187,345. This keeps a failed du, which gives zero or less,
        // from passing as the expected value.
        QVERIFY(expected >= 100'000 + 5'000 + 12'345 + 70'000);
        ItemInfo info = itemInfo(t.path("tree"));
        QCOMPARE(info.size, expected);
        QVERIFY(info.isDirectory);
        QVERIFY(info.modified);
        QCOMPARE(allocatedSize(t.path("tree")), expected);
        // A folder that holds only another empty folder still measures zero, because the blocks of
        // folders are left out at every depth.
        QCOMPARE(allocatedSize(t.path("tree/empty")), qint64(0));
    }

    void symlinksCountNothing()
    {
        test::TestTree t;
        t.file("big/f", 2'000'000);
        // A fixed time in 2020 cannot be mistaken for that of the target, which was created a
        // moment ago.
        const QDateTime when(QDate(2020, 5, 6), QTime(7, 8, 9), Qt::UTC);
        Path link = t.symlink("link", t.path("big"));
        t.setModified(link, when);
        ItemInfo info = itemInfo(link);
        QCOMPARE(info.size, qint64(0));
        QCOMPARE(info.isDirectory, false);
        QCOMPARE(*info.modified, when);
        QCOMPARE(allocatedSize(link), qint64(0));
        // A missing path is no error. Its size is 0, the same as for a link, so the absent time is
        // what tells the two apart.
        ItemInfo missing = itemInfo(t.path("nothing-here"));
        QCOMPARE(missing.size, qint64(0));
        QVERIFY(!missing.modified);
    }

    // A measurement whose scan is cancelled stops walking; a live token changes nothing.
    void cancelledMeasurementStopsWalking()
    {
        test::TestTree t;
        // 4 folders of 400 files at 4096 bytes make at least 6,553,600 bytes, enough entries for
        // an early stop to show clearly in the total.
        for (int d = 0; d < 4; ++d)
            for (int f = 0; f < 400; ++f)
                t.file(QStringLiteral("cache/d%1/f%2").arg(d).arg(f), 4096);
        const qint64 full = allocatedSize(t.path("cache"));
        QVERIFY(full >= 1600 * 4096);
        const ScanTokenPtr live = makeScanToken();
        QCOMPARE(itemInfo(t.path("cache"), live).size, full);
        QCOMPARE(allocatedSize(t.path("cache"), live), full);
        const ScanTokenPtr cancelled = makeScanToken();
        cancelled->cancel();
        // The limit is half and not zero, so a walk may count some entries before it notices the
        // token.
        QVERIFY(itemInfo(t.path("cache"), cancelled).size < full / 2);
        QVERIFY(allocatedSize(t.path("cache"), cancelled) < full / 2);
        // Cancelling cuts the size short but not the kind: the item is still reported as a folder.
        QVERIFY(itemInfo(t.path("cache"), cancelled).isDirectory);
    }

    void sparseFileCountsWhatItOccupies()
    {
        test::TestTree t;
        Path p = t.file("sparse", 0);
        // This raises the length to 50,000,000 without writing data, so almost no blocks are
        // allocated. A size taken from the length would break the limit below.
        std::filesystem::resize_file(p, 50'000'000);
        QVERIFY(itemInfo(p).size < 1'000'000);
    }

    void expandPatterns()
    {
        test::TestTree t;
        t.file("c/zeta", 1);
        t.file("c/alpha", 1);
        t.file("c/.dot", 1);
        t.folder("c/beta");
        t.symlink("dangling", t.path("nowhere"));

        // Matches come sorted by name, although zeta was created first, and "*" leaves out .dot as
        // a shell does.
        QCOMPARE(expandPathPattern(QStringLiteral("~/c/*")),
            (QList<Path> { t.path("c/alpha"), t.path("c/beta"), t.path("c/zeta") }));
        QCOMPARE(expandPathPattern(QStringLiteral("~/c/?eta")), (QList<Path> { t.path("c/beta"), t.path("c/zeta") }));
        QCOMPARE(expandPathPattern(QStringLiteral("~/c/[ab]*")), (QList<Path> { t.path("c/alpha"), t.path("c/beta") }));
        QCOMPARE(expandPathPattern(QStringLiteral("~/c/none*")), QList<Path>());
        // A pattern without wildcards gives its path only if that exists. Existence is judged
        // through links, so the dangling one gives nothing.
        QCOMPARE(expandPathPattern(QStringLiteral("~/c/alpha")), QList<Path> { t.path("c/alpha") });
        QCOMPARE(expandPathPattern(QStringLiteral("~/c/missing")), QList<Path>());
        QCOMPARE(expandPathPattern(QStringLiteral("~/dangling")), QList<Path>());
        QCOMPARE(expandPathPattern(QStringLiteral("~")), QList<Path> { t.home() });

        t.folder("locked/inner");
        // With mode 0 the folder cannot be listed, and the expansion must then be empty instead of
        // failing. Root can list it anyway, hence the uid check.
        t.setMode(t.path("locked"), 0);
        if (::geteuid() != 0)
            QCOMPARE(expandPathPattern(QStringLiteral("~/locked/*")), QList<Path>());
        // An unprivileged process cannot delete what is inside a folder of mode 0, so the rights
        // come back before the fixture goes away.
        t.setMode(t.path("locked"), 0755);
    }

    void nonUtf8NamesKeepTheirBytes()
    {
        test::TestTree t;
        // "中文" in GBK: not valid UTF-8.
        const std::string gbk = "\xd6\xd0\xce\xc4.txt";
        Path dir = t.folder("gbk");
        // The name is joined as a Path, because going through QString would lose the bytes that
        // are not UTF-8.
        Path file = t.file(Path("gbk") / gbk, QByteArray(4096, 'x'));
        QVERIFY(!isValidUtf8(gbk));

        QList<Path> found = expandPathPattern(dir / "*");
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().native(), file.native());
        QVERIFY(itemInfo(found.first()).size >= 4096);
        QString shown = displayPath(found.first());
        // Shown with the bytes that are not UTF-8 escaped, never as replacement marks.
        QVERIFY(shown.endsWith(QStringLiteral("/gbk/\\xD6\\xD0\\xCE\\xC4.txt")));
        QVERIFY(!shown.contains(QChar::ReplacementCharacter));
        // The text form for storage gives the same bytes back.
        QCOMPARE(pathFromText(pathToText(found.first())).native(), file.native());
        QVERIFY(std::filesystem::exists(pathFromText(pathToText(found.first()))));
    }

    // Opening a fixture to another uid stops at the fixture's own folder: the shared temporary folder above
    // it (often /tmp, 1777) keeps its mode.
    void fixtureOpenedForOthersLeavesTheFoldersAboveAlone()
    {
        test::TestTree t;
        const Path deep = t.folder("a/b");
        const Path above = t.root().parent_path();
        struct stat before { };
        QCOMPARE(::stat(above.c_str(), &before), 0);
        const bool reachable = t.openToOthers(deep);
        struct stat after { };
        QCOMPARE(::stat(above.c_str(), &after), 0);
        QCOMPARE(after.st_mode, before.st_mode);
        // Others can pass the parent folder only with its execute bit for others: mode 1777 has
        // it, 0700 does not. The return value must report this, since the parent itself is not
        // changed.
        QCOMPARE(reachable, (before.st_mode & S_IXOTH) != 0);
        for (const Path& p : { deep, t.path("a"), t.home(), t.root() }) {
            struct stat st { };
            QCOMPARE(::stat(p.c_str(), &st), 0);
            // The mask drops the file type bits but keeps the setuid, setgid and sticky bits, so a
            // stray one of those fails too.
            QCOMPARE(st.st_mode & 07777, mode_t(0755));
        }
    }

    void normalTextMatchesLexicalNormalForm_data()
    {
        QTest::addColumn<QString>("path");
        // The rows mix paths that change, such as "/a/../b" to "/b" and "/a/b/../../.." to "/",
        // with ones that only look special: "..." and "..x" are ordinary names and stay.
        for (const char* p : { "/usr/share/applications/a.desktop", "/", "/a/./b", "/a/../b", "/a//b", "//a", "/a/b/",
                 "/a/.", "/a/..", "/a/.hidden/..x", "/a/...", "a/b", "", "./a", "/a/b/../../.." })
            QTest::newRow(p) << QString::fromLatin1(p);
    }
    void normalTextMatchesLexicalNormalForm()
    {
        QFETCH(QString, path);
        const Path p(path.toStdString());
        QCOMPARE(normalText(p), p.lexically_normal().native());
    }
};

QV_TEST_MAIN_CORE(TestFileSystem)
#include "test_file_system.moc"
