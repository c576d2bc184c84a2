/*
 * Fills a small tree with one or more files for each kind of reader, then runs the readers one
 * after another over it. Before each reader a fresh baseline of access times is taken, and
 * afterwards the times are compared with it, so a failure names the reader and the files it moved.
 * Each reader also checks its own result, because one that found nothing would leave the times
 * alone without having read anything.
 */
#include "AccessTimes.h"
#include "SimilarFixtures.h"
#include "duplicates/DuplicateScanner.h"
#include "duplicates/PhotoLibraryScanner.h"
#include "duplicates/SimilarImageScanner.h"
#include "duplicates/ThumbCache.h"
#include "kit/QuickLookCoordinator.h"
#include "largefiles/LargeFileScanner.h"
#include "largefiles/MailAttachmentScanner.h"
#include "privacy/PrivacyScanner.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QFile>

#include <functional>

using namespace qv;
using test::TestTree;

namespace {

// Goes through the raw bytes of the path and Qt's file name decoding, so Qt opens the same file
// the path names.
QString q(const Path& p)
{
    return QFile::decodeName(QByteArray::fromStdString(p.native()));
}

} // namespace

// Every scan and preview that reads a file's content leaves its access time as it was: the large-files "old
// files" filter reads it.
class TestReadingKeepsAtime : public QObject {
    Q_OBJECT

private slots:
    void scansLeaveAccessTimes()
    {
        TestTree t;
        // Only the files listed here are watched; the folders are not.
        QList<Path> files;
        t.folder("Pictures");
        // Saved once as PNG and once as JPEG, these are the one similar group expected below.
        // other.png has another seed and must stay outside it.
        const QImage picture = test::seededPicture(21, 400, 300);
        for (const char* name : { "Pictures/a.png", "Pictures/a-copy.jpg" }) {
            files << t.path(name);
            QVERIFY(test::save(picture, q(files.last())));
        }
        files << t.path("Pictures/other.png");
        QVERIFY(test::save(test::seededPicture(22, 400, 300), q(files.last())));
        // Two equal files of 300,000 bytes, well over the minimum of 1000 given to the duplicate
        // scan, make exactly one group.
        QByteArray same(300'000, 'x');
        files << t.file(Path("Downloads/one.bin"), same) << t.file(Path("Downloads/two.bin"), same);
        files << t.file(Path("Documents/notes.txt"), QByteArray("some notes\n"));
        // The mail and privacy readers are given no path by the test, so this file and
        // .bash_history lie where they are expected to look by themselves.
        files << t.file(Path(".claws-mail/mimetmp/report.pdf"), QByteArray(5000, 'p'));
        files << t.file(Path(".bash_history"), QByteArray("ls\n"));
        // 2,000,000 bytes, above the 1,000,000 asked for in the large-files scan.
        files << t.file(Path("Videos/big.mkv"), QByteArray(2'000'000, 'v'));

        // The lambdas capture locals by reference and are run before the function returns.
        const QList<std::pair<const char*, std::function<void()>>> readers {
            { "similar images",
                [&] {
                    QCOMPARE(
                        SimilarImageScanner::runScan({ t.path("Pictures") }, { 600, 0, 0.32f }, nullptr).size(), 1);
                } },
            { "photo library",
                [&] {
                    QCOMPARE(PhotoLibraryScanner::runScan(PhotoLibrary(t.path("Pictures")), {}, nullptr).size(), 1);
                } },
            { "thumbnails",
                [&] {
                    // A new cache is empty, so the image has to be read from the file and cannot
                    // come from memory.
                    ThumbCache cache(ThumbCache::costLimit);
                    QVERIFY(!cache.image(t.path("Pictures/a.png"), 240).isNull());
                    QVERIFY(!PhotoLibrary(t.path("Pictures"))
                                 .rendition(QStringLiteral("other.png"), QSize(240, 240))
                                 .isNull());
                } },
            { "previews",
                [&] {
                    QVERIFY(!PreviewWindow::decodeImage(t.path("Pictures/a-copy.jpg"), QSize(800, 600)).isNull());
                    QCOMPARE(PreviewWindow::readText(t.path("Documents/notes.txt")), QStringLiteral("some notes\n"));
                } },
            { "duplicate hashes",
                [&] { QCOMPARE(DuplicateScanner::runScan({ t.path("Downloads") }, 1000, nullptr).size(), 1); } },
            { "large files",
                [&] { QCOMPARE(LargeFileScanner::scanRoot(t.path("Videos"), 1'000'000, nullptr).files.size(), 1); } },
            { "mail attachments",
                [&] {
                    QCOMPARE(MailAttachmentScanner::collect(MailAttachmentScanner::roots(), nullptr, {}).size(), 1);
                } },
            { "privacy", [&] { QVERIFY(!PrivacyScanner::scanBlocking().items.isEmpty()); } },
        };
        for (const auto& [name, read] : readers) {
            // Taken anew for each reader, so a time moved by one is not blamed on the next.
            const QHash<QString, qint64> before = test::accessedLongAgo(files);
            read();
            // A failed check inside a lambda returns only from that lambda. Without this test the
            // loop would go on, and the failure would not name its reader.
            if (QTest::currentTestFailed())
                QFAIL(name);
            QVERIFY2(test::accessedSince(before).isEmpty(),
                qPrintable(
                    QStringLiteral("%1 moved: %2").arg(QLatin1String(name), test::accessedSince(before).join(' '))));
        }
    }
};

QV_TEST_MAIN_CORE(TestReadingKeepsAtime)
#include "test_reading_keeps_atime.moc"
