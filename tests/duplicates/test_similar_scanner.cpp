/*
 * Checks the search for similar pictures, partly on hand-built SimilarFile values and partly on
 * generated images written into TestTree folders. The stages are tested on their own: sharpness
 * score, keeper order inside a group, group ids, joining by distance, order of groups, and
 * collection from disk. Other tests run runScan over a folder, which collects files, extracts
 * their features, compares them and returns groups while reporting progress. The test object has
 * no fields and a slot builds its own data, so slots can run singly or in any order.
 */
#include "SimilarFixtures.h"
#include "duplicates/PhotoLibraryScanner.h"
#include "duplicates/SimilarImageScanner.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

using namespace qv;
using namespace qv::SimilarImageScanner;
using test::TestTree;
using test::Variant;

namespace {

// Takes sharpness before the pixel size, while SimilarFile stores it last. member("/p/b.jpg", 2,
// 1) is therefore a picture of 1 × 1 pixels with sharpness 2, 100 bytes and no modification date.
SimilarFile member(const char* path, double sharpness, qint64 width, qint64 height = 1, qint64 size = 100)
{
    return SimilarFile { Path(path), size, std::nullopt, width, height, sharpness };
}

// Keeps the order of the list, so comparing the result also checks the sorting. Folders are
// dropped, which means files compared this way need distinct names.
QStringList names(const QList<SimilarFile>& files)
{
    QStringList out;
    for (const SimilarFile& f : files)
        out << QString::fromStdString(f.url.filename().string());
    return out;
}

// Goes through decodeName so that the native bytes of the path become the string Qt would itself
// use for that file.
QString q(const Path& p)
{
    return QFile::decodeName(QByteArray::fromStdString(p.native()));
}

// st_blocks counts units of 512 bytes whatever the block size of the file system, hence the fixed
// factor. The struct starts zeroed, so a path that cannot be read gives 0.
qint64 allocated(const Path& p)
{
    struct stat st { };
    ::stat(p.c_str(), &st);
    return qint64(st.st_blocks) * 512;
}

} // namespace

class TestSimilarScanner : public QObject {
    Q_OBJECT

private slots:
    void sharpness()
    {
        // One colour has no detail to measure, and the score must then be exactly 0, the same
        // answer a null image gets.
        QImage flat(300, 200, QImage::Format_RGB32);
        flat.fill(QColor(90, 120, 200));
        QCOMPARE(sharpnessScore(flat), 0.0);
        QCOMPARE(sharpnessScore(QImage()), 0.0);
        // Shrinking to 16 × 16 and enlarging again loses fine detail but keeps the pixel size, so
        // the two scores differ by detail alone and not by resolution.
        const QImage sharp = test::seededPicture(7, 256, 256);
        const QImage blurred = sharp.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                   .scaled(256, 256, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QVERIFY(sharpnessScore(blurred) >= 0);
        QVERIFY2(sharpnessScore(sharp) > 2 * sharpnessScore(blurred),
            qPrintable(QStringLiteral("%1 vs %2").arg(sharpnessScore(sharp)).arg(sharpnessScore(blurred))));
    }

    // The keeper rule on its facts: pixels, then bytes per pixel beyond 5 %, then lossless, then sharpness
    // beyond 10 %, then the older, then the larger.
    void bestFirst_data()
    {
        QTest::addColumn<QList<SimilarFile>>("files");
        QTest::addColumn<QStringList>("expected");
        const auto at = [](qint64 days) {
            return std::optional(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).addDays(days));
        };
        const auto file = [](const char* path, qint64 w, qint64 h, qint64 size, double sharpness,
                              std::optional<QDateTime> modified = std::nullopt) {
            return SimilarFile { Path(path), size, modified, w, h, sharpness };
        };
        // Only the pixel count speaks for orig: 1,920,000 against 480,000. The half-size copy
        // leads in sharpness and also in bytes per pixel, about 0.21 against 0.16, so this row
        // fails if either is looked at first.
        QTest::newRow("more pixels over far sharper")
            << QList { file("/half.jpg", 800, 600, 100'000, 9000), file("/orig.jpg", 1600, 1200, 300'000, 10) }
            << QStringList { "orig.jpg", "half.jpg" };
        // With 1,920,000 pixels each, the files have about 0.16 and 0.03 bytes per pixel, far
        // beyond the 5 % margin. The fifty times higher sharpness of q40 must not be reached.
        QTest::newRow("equal pixels: more bytes per pixel over blocky sharpness")
            << QList { file("/q40.jpg", 1600, 1200, 62'000, 5000), file("/q92.jpg", 1600, 1200, 303'000, 100) }
            << QStringList { "q92.jpg", "q40.jpg" };
        // 10,400 against 10,000 bytes on equal pixels is 4 %, inside the margin, so the format
        // decides although the JPEG is both larger and sharper.
        QTest::newRow("bytes within 5 %: lossless over lossy") << QList { file("/a.jpg", 100, 100, 10'400, 50),
            file("/b.png", 100, 100, 10'000, 1) } << QStringList { "b.png", "a.jpg" };
        // The sizes differ by 1 % and both files are lossy, so the decision falls to sharpness,
        // where 1.2 is 20 % above 1.0.
        QTest::newRow("otherwise equal: clearly sharper") << QList { file("/soft.jpg", 100, 100, 10'000, 1.0),
            file("/sharp.jpg", 100, 100, 10'100, 1.2) } << QStringList { "sharp.jpg", "soft.jpg" };
        // 1.05 is only 5 % above 1.0, so the date decides and day 0 goes before day 5. The undated
        // file equals orig in everything else and still comes last: a missing date ranks behind a
        // known one.
        QTest::newRow("sharpness within 10 %: the older") << QList { file("/edit.jpg", 100, 100, 10'100, 1.05, at(5)),
            file("/orig.jpg", 100, 100, 10'000, 1.0, at(0)), file("/undated.jpg", 100, 100, 10'000, 1.0) }
                                                          << QStringList { "orig.jpg", "edit.jpg", "undated.jpg" };
        // One byte in a hundred is within the margin for bytes per pixel, so b wins only at the
        // last step, by size. Files a and c tie completely, and their input order has to survive
        // the sort.
        QTest::newRow("all equal: the larger, then collection order")
            << QList { file("/a.jpg", 10, 10, 100, 1), file("/b.jpg", 10, 10, 101, 1), file("/c.jpg", 10, 10, 100, 1) }
            << QStringList { "b.jpg", "a.jpg", "c.jpg" };
    }
    void bestFirst()
    {
        QFETCH(QList<SimilarFile>, files);
        QFETCH(QStringList, expected);
        QCOMPARE(names(SimilarGroup::make(files).files), expected);
    }

    // Generated originals with their copies in one folder: each group keeps the original, whatever the copies'
    // sharpness, and the photo library's scan of the same folder gives the same groups and keepers.
    void keepsTheOriginal()
    {
        TestTree t;
        t.folder("Pictures");
        // The dates are set by hand because files written in one run would be nearly the same age.
        // Copies are a day younger than their original, as real edits would be.
        const QDateTime taken = QDateTime::currentDateTimeUtc().addDays(-30);
        const QList<Variant> kinds { Variant::half, Variant::quarter, Variant::jpeg40, Variant::crop90, Variant::grey,
            Variant::retone };
        for (quint32 seed : { 11u, 12u, 13u }) {
            const QImage original = test::seededPicture(seed, 800, 600);
            const Path orig = t.path(QStringLiteral("Pictures/%1-orig.jpg").arg(seed));
            QVERIFY(test::save(original, q(orig), 92));
            t.setModified(orig, taken);
            for (Variant kind : kinds) {
                const Path copy = t.path(QStringLiteral("Pictures/%1-%2.jpg").arg(seed).arg(test::variantName(kind)));
                // The quality is 40 for the jpeg40 variant and 90 for the others, below the 92 of
                // the original.
                QVERIFY(test::save(test::variant(original, kind), q(copy), kind == Variant::jpeg40 ? 40 : 90));
                t.setModified(copy, taken.addDays(1));
            }
        }
        // The options are the limit on files, the size floor and the distance threshold. Three
        // seeds with seven files each make 21, so the limit of 600 leaves nothing out.
        const QList<SimilarGroup> groups = runScan({ t.path("Pictures") }, Options { 600, 0, 0.32f }, nullptr);
        QCOMPARE(groups.size(), 3);
        QMap<QString, QStringList> folderGroups;
        for (const SimilarGroup& g : groups) {
            const QStringList members = names(g.files);
            QVERIFY2(members.first().endsWith(QLatin1String("-orig.jpg")), qPrintable(members.join(' ')));
            QCOMPARE(members.size(), 1 + kinds.size());
            // The map is keyed by keeper and holds the members sorted by name. Two scans then
            // compare equal when groups and keepers agree, even if the files behind the keeper are
            // ranked differently.
            QStringList sorted = members;
            sorted.sort();
            folderGroups.insert(members.first(), sorted);
        }
        PhotoLibrary library(t.path("Pictures"));
        QMap<QString, QStringList> photoGroups;
        for (const PhotoSimilarGroup& g :
            PhotoLibraryScanner::runScan(library, PhotoLibraryScanner::Options {}, nullptr)) {
            QStringList ids;
            for (const PhotoAssetItem& a : g.assets)
                ids << a.id;
            // The keeper has to be read before the sort, which would move another id to the front.
            // The ids must also equal the file names, or the two maps could not match.
            const QString keeper = ids.first();
            ids.sort();
            photoGroups.insert(keeper, ids);
        }
        QCOMPARE(photoGroups, folderGroups);
    }

    // An id depends on which files are in the group and not on the order they were passed in, so
    // it stays the same between scans that find the same files. Adding c to a and b has to change
    // it.
    void groupIds()
    {
        const SimilarGroup ab = SimilarGroup::make({ member("/p/a.jpg", 1, 1), member("/p/b.jpg", 2, 1) });
        const SimilarGroup ba = SimilarGroup::make({ member("/p/b.jpg", 2, 1), member("/p/a.jpg", 1, 1) });
        const SimilarGroup abc
            = SimilarGroup::make({ member("/p/a.jpg", 1, 1), member("/p/b.jpg", 2, 1), member("/p/c.jpg", 2, 1) });
        QVERIFY(QRegularExpression(QStringLiteral("^similar-[0-9a-f]{16}$")).match(ab.id).hasMatch());
        QCOMPARE(ab.id, ba.id);
        QVERIFY(ab.id != abc.id);
    }

    // Pairs given by a table of distances, so the joining is exact.
    void joining()
    {
        // The files are alike in every ranked value, so the expected names simply follow the input
        // order.
        const QList<SimilarFile> files { member("/a", 1, 1), member("/b", 1, 1), member("/c", 1, 1), member("/d", 1, 1),
            member("/e", 1, 1) };
        // a-b and b-c close, a-c far: one group of three; d-e exactly at the threshold: not joined.
        const auto distance = [](int i, int j) -> std::optional<float> {
            // The table knows a pair only with the lower index first, so it relies on groupSimilar
            // asking for (0, 1) and not just (1, 0). The reversed pair would fall through to 0.9.
            if ((i == 0 && j == 1) || (i == 1 && j == 2))
                return 0.1f;
            // This is the same float literal as the threshold passed below, so the two are exactly
            // equal and the case shows that a distance must be strictly smaller to join.
            if (i == 3 && j == 4)
                return 0.32f;
            if (i == 0 && j == 4)
                return std::nullopt; // a failed distance joins nothing
            return 0.9f;
        };
        const QList<SimilarGroup> groups = groupSimilar(files, distance, 0.32f, nullptr);
        QCOMPARE(groups.size(), 1);
        QCOMPARE(names(groups[0].files), (QStringList { "a", "b", "c" }));

        // A stop during the comparison keeps what was joined before it.
        const ScanTokenPtr token = makeScanToken();
        int calls = 0;
        // The second comparison cancels the token but still returns its distance. By then a and b
        // are joined, and c stays out because its link to b is not taken up after the stop. The
        // plain counter requires that distances are asked for by one thread at a time.
        const auto stopping = [&](int i, int j) -> std::optional<float> {
            if (++calls == 2)
                token->cancel();
            return distance(i, j);
        };
        const QList<SimilarGroup> partial = groupSimilar(files, stopping, 0.32f, token);
        QCOMPARE(partial.size(), 1);
        QCOMPARE(names(partial[0].files), (QStringList { "a", "b" }));
    }

    void groupOrder()
    {
        const qint64 MiB = 1 << 20;
        const SimilarFile big { Path("/big"), 10 * MiB, std::nullopt, 10, 10, 9 };
        const SimilarFile two1 { Path("/two1"), 2 * MiB, std::nullopt, 10, 10, 1 };
        const SimilarFile two2 { Path("/two2"), 2 * MiB, std::nullopt, 10, 10, 0 };
        const SimilarFile one { Path("/one"), 1 * MiB, std::nullopt, 20, 20, 9 }; // the most pixels
        const SimilarFile three { Path("/three"), 3 * MiB, std::nullopt, 10, 10, 0 };
        // All three have 100 pixels, so big is kept for its bytes per pixel and the two others can
        // go: 2 + 2 = 4 MiB.
        const SimilarGroup first = SimilarGroup::make({ big, two1, two2 });
        // Here the smaller file is kept, since 400 pixels beat 100. What can be reclaimed is
        // therefore the 3 MiB of the other one, not the size of the smallest file.
        const SimilarGroup second = SimilarGroup::make({ one, three });
        QCOMPARE(first.reclaimable(), 4 * MiB);
        QCOMPARE(second.reclaimable(), 3 * MiB);
        QVERIFY(SimilarGroup::sortsBefore(first, second));
        QVERIFY(!SimilarGroup::sortsBefore(second, first));
        // Both groups keep the file named one and free the same amount: 2 + 2 + 0 MiB here, 3 + 1
        // MiB in the next. The tie goes to the group with more files, four against three.
        const SimilarGroup more = SimilarGroup::make({ one, two1, two2, SimilarFile { Path("/x"), 0, {}, 1, 1, 0 } });
        const SimilarGroup fewer = SimilarGroup::make({ one, three, SimilarFile { Path("/y"), MiB, {}, 1, 1, 0 } });
        QCOMPARE(more.reclaimable(), fewer.reclaimable());
        QVERIFY(SimilarGroup::sortsBefore(more, fewer));
    }

    void collection()
    {
        TestTree t;
        const QImage picture = test::seededPicture(3, 120, 90);
        const Path a = t.path("Pictures/a.png");
        t.folder("Pictures/sub");
        QVERIFY(test::save(picture, q(a)));
        QVERIFY(test::save(picture, q(t.path("Pictures/sub/UPPER.JPG"))));
        QVERIFY(test::save(picture, q(t.path("Pictures/sub/Mixed.Tiff"))));
        t.file(QStringLiteral("Pictures/broken.png"), 5000); // no readable pixel size
        t.file(QStringLiteral("Pictures/notes.txt"), 5000);
        // Links are not followed. This one would list a.png a second time, and the folder link
        // below would bring in other.png from outside the root.
        t.symlink(QStringLiteral("Pictures/link.jpg"), a);
        t.folder("Elsewhere");
        QVERIFY(test::save(picture, q(t.path("Elsewhere/other.png"))));
        t.symlink(QStringLiteral("Pictures/folder-link"), t.path("Elsewhere"));

        // The second root lies inside the first, so its two files are reached twice but may be
        // listed only once.
        const QList<Path> roots { t.path("Pictures"), t.path("Pictures/sub") };
        QList<SimilarFile> found = collectImages(roots, 600, 0, nullptr).files;
        QStringList got = names(found);
        // Sorting by character code puts capitals before small letters, which gives the expected
        // order of names.
        got.sort();
        QCOMPARE(got, (QStringList { "Mixed.Tiff", "UPPER.JPG", "a.png" }));
        for (const SimilarFile& f : found) {
            QCOMPARE(f.width, 120);
            QCOMPARE(f.height, 90);
            // The size is the space taken on disk, not the length of the file, so it has to agree
            // with the block count.
            QCOMPARE(f.size, allocated(f.url));
            // Stamped with the file's identity as it stands, for the removal's check.
            QCOMPARE(FileStamp::read(f.url), std::optional(f.stamp));
            QVERIFY(f.stamp.matches(f.url));
        }

        // The size floor is inclusive.
        const qint64 exact = allocated(a);
        QVERIFY(names(collectImages({ t.path("Pictures") }, 600, exact, nullptr).files).contains("a.png"));
        QVERIFY(!names(collectImages({ t.path("Pictures") }, 600, exact + 1, nullptr).files).contains("a.png"));

        // The cap takes the newest, whichever root they are in, and says how many there were.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        t.setModified(a, now.addDays(-9));
        t.setModified(t.path("Pictures/sub/UPPER.JPG"), now.addDays(-1));
        t.setModified(t.path("Pictures/sub/Mixed.Tiff"), now.addDays(-5));
        t.setModified(t.path("Elsewhere/other.png"), now.addDays(-2));
        // By age the files are UPPER.JPG at 1 day, other.png at 2, Mixed.Tiff at 5 and a.png at 9.
        // A cap of two keeps one from each root, newest first, so it cannot be applied root by
        // root.
        const Collection capped = collectImages({ t.path("Pictures"), t.path("Elsewhere") }, 2, 0, nullptr);
        QCOMPARE(names(capped.files), (QStringList { "UPPER.JPG", "other.png" }));
        // Counted before the cap, and without broken.png, whose pixel size cannot be read.
        QCOMPARE(capped.found, 4);

        // A stop during collection gives nothing to scan.
        const ScanTokenPtr token = makeScanToken();
        token->cancel();
        QVERIFY(collectImages(roots, 600, 0, token).files.isEmpty());
        QVERIFY(runScan(roots, Options { 600, 0, 0.32f }, token).isEmpty());
    }

    // Space on disk: a hard link is the same file once, and a file with nothing allocated is no picture to free.
    void sizesOnDisk()
    {
        TestTree t;
        t.folder("Pictures");
        const Path a = t.path("Pictures/a.png");
        QVERIFY(test::save(test::seededPicture(3, 200, 150), q(a)));
        // Both names now lead to one inode. Together with the sparse file that makes two entries,
        // and which of the two names is listed is left open.
        QCOMPARE(::link(a.c_str(), t.path("Pictures/b.png").c_str()), 0);
        // A sparse PNG: a valid header at the start, a hole of a megabyte after it.
        const Path sparse = t.path("Pictures/sparse.png");
        QVERIFY(test::save(test::seededPicture(4, 16, 16), q(sparse)));
        {
            QFile f(q(sparse));
            QVERIFY(f.open(QIODevice::ReadOnly));
            // A PNG begins with an 8-byte signature and a 25-byte header chunk that holds width
            // and height, so 64 bytes are enough for the pixel size to be read.
            const QByteArray head = f.read(64);
            f.close();
            // Emptying the file first gives up its blocks, so that the truncate below extends it
            // by a hole instead of keeping old data.
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.close();
            QCOMPARE(::truncate(sparse.c_str(), 1 << 20), 0);
            // Opened for reading and writing because WriteOnly alone would empty the file again
            // and lose the hole.
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.write(head);
            f.close();
            ::fsync(0);
        }
        const Collection c = collectImages({ t.path("Pictures") }, 600, 0, nullptr);
        QCOMPARE(c.files.size(), 2);
        QCOMPARE(c.found, 2);
        QVERIFY(names(c.files).contains("sparse.png"));
        for (const SimilarFile& f : c.files)
            QCOMPARE(f.size, allocated(f.url));
        // The file is 1 MiB long but only its start is stored. A size below 64 KiB shows that
        // allocated blocks are reported and not the length.
        QVERIFY(c.files.at(names(c.files).indexOf("sparse.png")).size < 1 << 16);
    }

    // 1,010 small pictures with ten copy pairs among them: every pair is compared and found, with no note of a
    // limit; a limit of 1,000 leaves out the ten oldest and says so in the first extraction report.
    void thousandImages()
    {
        TestTree t;
        t.folder("Pictures");
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-100);
        for (int i = 0; i < 1000; ++i) {
            const Path p = t.path(QStringLiteral("Pictures/%1.png").arg(i, 4, 10, QLatin1Char('0')));
            QVERIFY(test::save(test::seededPicture(quint32(1000 + i), 48, 36), q(p)));
            // One minute apart, so picture 0000 is the oldest of the thousand and the cut by age
            // is predictable.
            t.setModified(p, start.addSecs(60 * i));
        }
        // The copies of the first (oldest) ten pictures are the oldest files of all.
        for (int i = 0; i < 10; ++i) {
            const Path p = t.path(QStringLiteral("Pictures/copy-%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
            QVERIFY(test::save(test::seededPicture(quint32(1000 + i), 48, 36), q(p), 85));
            // From 60 to 69 seconds before picture 0000. With 1,010 files and a limit of 1,000,
            // exactly these ten are dropped.
            t.setModified(p, start.addSecs(-60 - i));
        }
        // Adds one for each number whose copy and original are in the same group, so the result is
        // at most 10. Further groups or members do not change it.
        const auto pairsFound = [](const QList<SimilarGroup>& groups) {
            int found = 0;
            for (const SimilarGroup& g : groups) {
                const QStringList members = names(g.files);
                for (int i = 0; i < 10; ++i)
                    found += members.contains(QStringLiteral("copy-%1.jpg").arg(i, 4, 10, QLatin1Char('0')))
                            && members.contains(QStringLiteral("%1.png").arg(i, 4, 10, QLatin1Char('0')))
                        ? 1
                        : 0;
            }
            return found;
        };
        std::mutex lock;
        QList<Progress> reports;
        // Keeps just the reports that carry collection counts, and each scan must send exactly
        // one. The lock allows the callback to be called from several threads.
        const auto record = [&](Progress p) {
            std::scoped_lock guard(lock);
            if (p.found > 0)
                reports << p;
        };
        Options whole; // the screen's limit, without its size floor for these small files
        whole.minSize = 0;
        QCOMPARE(pairsFound(runScan({ t.path("Pictures") }, whole, nullptr, record)), 10);
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first().compared, 1010);
        QCOMPARE(reports.first().found, 1010);

        reports.clear();
        // No pair can be found, as the cut removed one half of all ten.
        QCOMPARE(pairsFound(runScan({ t.path("Pictures") }, Options { 1000, 0, 0.32f }, nullptr, record)), 0);
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first().compared, 1000);
        QCOMPARE(reports.first().found, 1010);
    }

    void scansCopiesTogether()
    {
        TestTree t;
        t.folder("Pictures");
        for (quint32 seed : { 41u, 42u, 43u }) {
            const QImage original = test::seededPicture(seed);
            // File names begin with the two-digit seed, which is how the groups are checked
            // further down.
            QVERIFY(test::save(original, q(t.path(QStringLiteral("Pictures/%1.png").arg(seed)))));
            QVERIFY(test::save(
                test::variant(original, Variant::half), q(t.path(QStringLiteral("Pictures/%1-half.jpg").arg(seed)))));
            QVERIFY(test::save(
                test::variant(original, Variant::grey), q(t.path(QStringLiteral("Pictures/%1-grey.png").arg(seed)))));
        }
        // Has no copy, so it must not appear in a group or join one of the three.
        QVERIFY(test::save(test::seededPicture(99), q(t.path("Pictures/alone.png"))));
        QList<Progress> reports;
        std::mutex lock;
        const QList<SimilarGroup> groups
            = runScan({ t.path("Pictures") }, Options { 600, 0, 0.32f }, nullptr, [&](Progress p) {
                  std::scoped_lock guard(lock);
                  reports << p;
              });
        QCOMPARE(groups.size(), 3);
        for (const SimilarGroup& g : groups) {
            QCOMPARE(g.files.size(), 3);
            const QString seed = names(g.files).first().left(2);
            for (const QString& name : names(g.files))
                QVERIFY2(name.startsWith(seed), qPrintable(name));
            // Asks only that no file ranks before the one ahead of it, so files that tie are
            // accepted in either order.
            for (qsizetype i = 1; i < g.files.size(); ++i)
                QVERIFY(!SimilarFile::sortsBefore(g.files[i], g.files[i - 1]));
            QVERIFY(g.files.first().sharpness > 0);
        }
        QVERIFY(!reports.isEmpty());
        QCOMPARE(reports.first().ratio, 0.02);
        QCOMPARE(reports.last().ratio, 1.0);
        QCOMPARE(reports.last().phase, QStringLiteral("整理结果…"));

        // The application's call: the same groups, every report on this thread before the result.
        QList<Progress> posted;
        // waitFor runs an event loop until the task ends, which is what allows reports to arrive
        // on this thread. Because they all come here, the list needs no lock.
        const QList<SimilarGroup> awaited
            = QCoro::waitFor(scan({ t.path("Pictures") }, Options { 600, 0, 0.32f }, nullptr, [&](Progress p) {
                  QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
                  posted << p;
              }));
        QCOMPARE(awaited.size(), 3);
        QCOMPARE(posted.last().ratio, 1.0);
        // Only the profile's folders that exist, in order.
        t.folder("Downloads");
        QCOMPARE(defaultRoots(), (QList<Path> { t.path("Pictures"), t.path("Downloads") }));

        // One usable image: nothing, and no final report.
        TestTree lone;
        lone.folder("Pictures");
        QVERIFY(test::save(test::seededPicture(5), q(lone.path("Pictures/only.png"))));
        lone.file(QStringLiteral("Pictures/fake.jpg"), 100);
        reports.clear();
        QVERIFY(runScan({ lone.path("Pictures") }, Options { 600, 0, 0.32f }, nullptr, [&](Progress p) {
            reports << p;
        }).isEmpty());
        // With fewer than two pictures there is nothing to compare, so the scan ends after its
        // opening report and never reaches 1.0.
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.last().ratio, 0.02);
    }
};

// The include that follows brings in the moc output for the class. It is needed because Q_OBJECT
// is used in a .cpp file, and linking fails without it.
QV_TEST_MAIN_CORE(TestSimilarScanner)
#include "test_similar_scanner.moc"
