/*
 * Checks the photo library's scan, renditions, deletion, file stamps and authorisation against
 * real files in a temporary tree. A typical test fills the tree's Pictures folder with generated
 * images of chosen ages, points a PhotoLibrary at it and compares the results with what is then on
 * disk, the Trash included. The synchronous calls are tested first and their coroutine
 * counterparts later, through QCoro::waitFor, which keeps the event loop running until the task
 * ends. The deletion that must meet a permission error runs in a forked child, because giving up
 * root cannot be undone in the test process itself.
 */
#include "SimilarFixtures.h"
#include "duplicates/PhotoLibraryScanner.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using namespace qv::PhotoLibraryScanner;
using test::TestTree;
using test::Variant;
namespace Auth = qv::platform::PhotoAuthorization;

namespace {

// Goes through QFile::decodeName, the inverse of the encoding Qt applies to file names, so the
// QString leads Qt back to the same bytes on disk.
QString q(const Path& p)
{
    return QFile::decodeName(QByteArray::fromStdString(p.native()));
}

// The height is fixed at 1, so the width alone is the pixel count: a width of 90 means 90 pixels.
// The stamp keeps its default, which the ordering tests do not look at.
PhotoAssetItem item(const char* id, double sharpness, qint64 width, std::optional<QDateTime> created = {})
{
    return PhotoAssetItem { QString::fromLatin1(id), created, width, 1, sharpness };
}

// Keeps the group's order, so comparing the result with a list also checks which photo comes
// first.
QStringList ids(const QList<PhotoAssetItem>& assets)
{
    QStringList out;
    for (const PhotoAssetItem& a : assets)
        out << a.id;
    return out;
}

} // namespace

class TestPhotoLibrary : public QObject {
    Q_OBJECT

    // Saves a picture into the library folder, dated `minutesAgo` before now.
    static void photo(TestTree& t, const QString& name, const QImage& image, int minutesAgo)
    {
        const Path p = t.path(QStringLiteral("Pictures/") + name);
        // On failure QVERIFY leaves just this helper: the test is marked as failed, but the
        // calling slot carries on.
        QVERIFY(test::save(image, q(p)));
        // Has to follow the save, since writing the file sets its date to now. For example, 3
        // minutes ago is now minus 180 seconds.
        t.setModified(p, QDateTime::currentDateTime().addSecs(-60 * minutesAgo));
    }

private slots:
    void scansTheNewestOnly()
    {
        TestTree t;
        t.folder("Pictures/2024");
        const QImage a = test::seededPicture(61), b = test::seededPicture(62);
        // The newest file has no readable size: passed over, it does not count toward the limit.
        t.file(QStringLiteral("Pictures/broken.jpg"), 3000);
        // Ages 1 to 4 fix the order in which the scan meets the photos: b.png, 2024/b-half.jpg,
        // a.png, a-copy.png. A limit of three therefore ends after a.png and leaves it without its
        // copy.
        photo(t, QStringLiteral("b.png"), b, 1);
        photo(t, QStringLiteral("2024/b-half.jpg"), test::variant(b, Variant::half), 2);
        photo(t, QStringLiteral("a.png"), a, 3);
        // Past the limit of three: were it looked at, it would join a.png.
        photo(t, QStringLiteral("a-copy.png"), a, 4);

        const PhotoLibrary library(t.path("Pictures"));
        QList<double> reports;
        const QList<PhotoSimilarGroup> groups
            = runScan(library, Options { 3, 0.32f }, nullptr, [&](double r) { reports << r; });
        // Of the three photos looked at, b.png and its half-size version pair up, while a.png
        // stays alone and forms no group.
        QCOMPARE(groups.size(), 1);
        QCOMPARE(ids(groups[0].assets).size(), 2);
        QVERIFY(ids(groups[0].assets).contains(QStringLiteral("b.png")));
        QVERIFY(ids(groups[0].assets).contains(QStringLiteral("2024/b-half.jpg")));
        // The full photo's size, not the rendition's; the larger copy first.
        QCOMPARE(groups[0].assets.first().width, 640);
        // The id is a fixed prefix and 16 lower-case hex digits, room for a 64-bit value.
        QVERIFY(QRegularExpression(QStringLiteral("^photos-[0-9a-f]{16}$")).match(groups[0].id).hasMatch());
        // Progress opens with 0.02 and closes with 1.0; the empty library below gives exactly
        // these two reports and nothing between.
        QCOMPARE(reports.first(), 0.02);
        QCOMPARE(reports.last(), 1.0);

        // With room for all, the older pair is found too.
        QCOMPARE(runScan(library, Options { 800, 0.32f }, nullptr).size(), 2);
    }

    // An empty folder still reports a start and an end, so a progress display can finish. A
    // missing folder gives the same empty list instead of an error.
    void emptyLibrary()
    {
        TestTree t;
        t.folder("Pictures");
        QList<double> reports;
        QVERIFY(
            runScan(PhotoLibrary(t.path("Pictures")), Options {}, nullptr, [&](double r) { reports << r; }).isEmpty());
        QCOMPARE(reports, (QList<double> { 0.02, 1.0 }));
        QVERIFY(runScan(PhotoLibrary(t.path("Missing")), Options {}, nullptr).isEmpty());
    }

    void orders()
    {
        const QDateTime now = QDateTime::currentDateTime();
        // "new" is sharper by 0.005, yet "old" must come first: so small a difference counts as
        // equal sharpness and leaves the decision to the date.
        const PhotoSimilarGroup g = PhotoSimilarGroup::make(
            { item("undated", 1.0, 10), item("old", 1.0, 10, now.addDays(-1)), item("new", 1.005, 10, now) });
        // Otherwise equal photos: the older is the original, as in the folder mode; undated last.
        QCOMPARE(ids(g.assets), (QStringList { "old", "new", "undated" }));
        // The id depends on the members and not on the order they were found in, so a group can be
        // recognised again after another scan.
        QCOMPARE(PhotoSimilarGroup::make({ item("x", 1, 1), item("y", 1, 1) }).id,
            PhotoSimilarGroup::make({ item("y", 1, 1), item("x", 1, 1) }).id);

        // Three groups for two rules. "small" and "large" both have three photos, but "large"
        // holds one of 90 pixels against 10. "four" has more photos of a single pixel each, and
        // still sorts before "large", so the number of photos outranks their size.
        const PhotoSimilarGroup small
            = PhotoSimilarGroup::make({ item("a", 1, 10), item("b", 1, 10), item("c", 1, 10) });
        const PhotoSimilarGroup large
            = PhotoSimilarGroup::make({ item("d", 1, 90), item("e", 1, 10), item("f", 1, 10) });
        const PhotoSimilarGroup four
            = PhotoSimilarGroup::make({ item("g", 1, 1), item("h", 1, 1), item("i", 1, 1), item("j", 1, 1) });
        QVERIFY(PhotoSimilarGroup::sortsBefore(large, small));
        QVERIFY(!PhotoSimilarGroup::sortsBefore(small, large));
        QVERIFY(PhotoSimilarGroup::sortsBefore(four, large));
    }

    void renditionsAndDeletion()
    {
        TestTree t;
        t.folder("Pictures");
        photo(t, QStringLiteral("keep.png"), test::seededPicture(70), 1);
        photo(t, QStringLiteral("gone.png"), test::seededPicture(71), 2);
        const PhotoLibrary library(t.path("Pictures"));
        // The rendition covers the requested box instead of fitting inside it: a 4:3 photo for 120
        // x 120 becomes 160 x 120, where fitting would give 120 x 90.
        QCOMPARE(library.rendition(QStringLiteral("keep.png"), QSize(120, 120)).size(), QSize(160, 120));
        QVERIFY(library.rendition(QStringLiteral("nothing.png"), QSize(120, 120)).isNull());
        // The path leads back to an existing photo, yet an id that climbs out of the folder is
        // refused.
        QVERIFY(library.rendition(QStringLiteral("../Pictures/keep.png"), QSize(120, 120)).isNull());

        // Removing nothing is a success without a message, unlike the next call, where ids were
        // given and none of them names a photo.
        const PhotoLibrary::Removal none = library.remove({});
        QVERIFY(none.ok);
        QVERIFY(!none.message);
        const PhotoLibrary::Removal missing
            = library.remove({ QStringLiteral("x.png"), QStringLiteral("../keep.png") });
        QVERIFY(!missing.ok);
        QCOMPARE(missing.message, QStringLiteral("所选照片已不存在"));

        // One id that is found is enough for success; the unknown x.png does not turn the removal
        // into a failure.
        const PhotoLibrary::Removal done = library.remove({ QStringLiteral("gone.png"), QStringLiteral("x.png") });
        QVERIFY2(done.ok, qPrintable(done.message.value_or(QString())));
        QVERIFY(!QFile::exists(q(t.path("Pictures/gone.png"))));
        QVERIFY(QFile::exists(q(t.path("Pictures/keep.png"))));
        // The Trash keeps a deleted file in two parts, the file itself under files and its record
        // under info, and both must be there.
        QVERIFY(QFile::exists(q(t.path(".local/share/Trash/files/gone.png"))));
        QVERIFY(QFile::exists(q(t.path(".local/share/Trash/info/gone.png.trashinfo"))));
        QCOMPARE(library.assets().size(), 1);
    }

    // One photo in a folder its owner may not change: the others still go to the Trash, the removal fails
    // naming that one, and it stays where it was. Run as uid 65534, since root ignores folder modes.
    void partialRemoval()
    {
        TestTree t;
        t.folder("Pictures/locked");
        photo(t, QStringLiteral("a.png"), test::seededPicture(72), 1);
        photo(t, QStringLiteral("locked/b.png"), test::seededPicture(73), 2);
        photo(t, QStringLiteral("c.png"), test::seededPicture(74), 3);
        // Created before the ownership change below, so the child's uid owns the Trash and can
        // write to it.
        t.folder(".local/share/Trash");
        if (!t.openToOthers(t.home()))
            QSKIP("the temporary folder's parents are closed to other users");
        // The iterator yields what lies below the home folder but not the folder itself, which is
        // why that gets its own call afterwards. lchown changes a link itself and not its target.
        for (const auto& e : std::filesystem::recursive_directory_iterator(t.home()))
            ::lchown(e.path().c_str(), 65534, 65534);
        ::lchown(t.home().c_str(), 65534, 65534);
        ::chmod(t.path("Pictures/locked").c_str(), 0555);

        // The child reports through this pipe, as nothing it changes in its own memory reaches the
        // parent.
        int fds[2];
        QCOMPARE(::pipe(fds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            // The group goes first: once the uid is dropped, the process may no longer change its
            // gid. The child leaves through _exit throughout, so it neither runs the parent's exit
            // handlers nor destroys the tree the parent still needs.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(100);
            const PhotoLibrary::Removal r
                = PhotoLibrary(t.path("Pictures"))
                      .remove({ QStringLiteral("a.png"), QStringLiteral("locked/b.png"), QStringLiteral("c.png") });
            // One field per line: outcome, number deleted, message, then the failed ids. Here that
            // reads "failed", "2", the message for no access and "locked/b.png".
            const QByteArray out
                = (QStringList { r.ok ? "ok" : "failed", QString::number(r.deleted), r.message.value_or(QString()) }
                    + r.failedIds)
                      .join('\n')
                      .toUtf8();
            if (::write(fds[1], out.constData(), size_t(out.size())) != out.size())
                ::_exit(101);
            ::_exit(0);
        }
        ::close(fds[1]);
        // The parent has closed its own write end by now. Otherwise read would not see the end of
        // the data after the child exits, and the loop below would block for good.
        QByteArray text;
        char buf[512];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
            text.append(buf, n);
        ::close(fds[0]);
        // Waiting comes after reading to the end, so a child blocked on a full pipe cannot hold up
        // the parent. The folder's mode is then put back, which lets its contents be removed
        // again.
        int status = 0;
        ::waitpid(child, &status, 0);
        ::chmod(t.path("Pictures/locked").c_str(), 0755);
        // An exit code of 100 means the ids could not be dropped, 101 that the report was not
        // written in full.
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QCOMPARE(QString::fromUtf8(text).split('\n'), (QStringList { "failed", "2", "没有访问权限", "locked/b.png" }));
        QVERIFY(!QFile::exists(q(t.path("Pictures/a.png"))));
        QVERIFY(!QFile::exists(q(t.path("Pictures/c.png"))));
        QVERIFY(QFile::exists(q(t.path("Pictures/locked/b.png"))));
        QVERIFY(QFile::exists(q(t.path(".local/share/Trash/files/a.png"))));
        QVERIFY(QFile::exists(q(t.path(".local/share/Trash/files/c.png"))));
        // The failed photo must leave neither a file nor a record behind in the Trash.
        QVERIFY(!QFile::exists(q(t.path(".local/share/Trash/files/b.png"))));
        QVERIFY(!QFile::exists(q(t.path(".local/share/Trash/info/b.png.trashinfo"))));
    }

    // The scan stamps each photo's file; the stamp read later names the same file only while it is unchanged.
    void stampsNameTheFileTheScanRead()
    {
        TestTree t;
        t.folder("Pictures");
        const QImage a = test::seededPicture(75);
        photo(t, QStringLiteral("a.png"), a, 3);
        photo(t, QStringLiteral("a-half.jpg"), test::variant(a, Variant::half), 2);
        photo(t, QStringLiteral("b.png"), test::seededPicture(76), 1);
        const PhotoLibrary library(t.path("Pictures"));
        const QList<PhotoSimilarGroup> groups = runScan(library, Options {}, nullptr);
        QCOMPARE(groups.size(), 1);
        for (const PhotoSimilarGroup& g : groups)
            for (const PhotoAssetItem& item : g.assets) {
                QVERIFY(item.stamp.size > 0);
                // Reading the stamp afresh gives the value stored during the scan, as nothing has
                // touched the files in between.
                QCOMPARE(library.stampOf(item.id), std::optional(item.stamp));
                QVERIFY(item.stamp.matches(t.path(QStringLiteral("Pictures/") + item.id)));
            }
        const FileStamp before = *library.stampOf(QStringLiteral("b.png"));

        // Renamed over by a file of the same size and date: another inode.
        const Path b = t.path("Pictures/b.png");
        const Path other = t.path("Pictures/other.tmp");
        std::filesystem::copy_file(b, other);
        // Both files get the same date, cut to whole milliseconds, because the copy would
        // otherwise carry a date of its own and differ by more than the inode.
        t.setModified(other, QDateTime::fromMSecsSinceEpoch(before.modifiedNs / 1'000'000));
        t.setModified(b, QDateTime::fromMSecsSinceEpoch(before.modifiedNs / 1'000'000));
        // Taken after the date change and before the rename, so the inode is all that can differ
        // afterwards.
        const FileStamp same = *library.stampOf(QStringLiteral("b.png"));
        // The two files exist side by side until this rename, so their inodes must differ.
        // Deleting b.png first could let the file system hand its inode to the new file.
        std::filesystem::rename(other, b);
        const std::optional<FileStamp> replaced = library.stampOf(QStringLiteral("b.png"));
        QVERIFY(replaced);
        QCOMPARE(replaced->size, same.size);
        QCOMPARE(replaced->modifiedNs, same.modifiedNs);
        QVERIFY(replaced->inode != same.inode);
        QVERIFY(!same.matches(b));

        // Grown, gone, a link in its place, or outside the folder: no longer that file.
        std::filesystem::resize_file(b, std::filesystem::file_size(b) + 1);
        QVERIFY(!replaced->matches(b));
        std::filesystem::remove(b);
        QCOMPARE(library.stampOf(QStringLiteral("b.png")), std::nullopt);
        std::filesystem::create_symlink(t.path("Pictures/a.png"), b);
        // The link leads to a real photo in the same folder and still gets no stamp.
        QCOMPARE(library.stampOf(QStringLiteral("b.png")), std::nullopt);
        QCOMPARE(library.stampOf(QStringLiteral("../Pictures/a.png")), std::nullopt);
        // A default stamp matches no existing photo here, so an item that was not stamped does not
        // pass as unchanged.
        QVERIFY(!FileStamp().matches(t.path("Pictures/a.png")));

        // The application's call answers for the ids whose file is there.
        const QHash<QString, FileStamp> now
            = QCoro::waitFor(stamps({ QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("none.png") }));
        // b.png is a link by now and none.png does not exist, so both are left out of the hash
        // instead of getting an empty stamp. With one key left, the hash's unspecified order does
        // not matter.
        QCOMPARE(now.keys(), QList<QString> { QStringLiteral("a.png") });
        QCOMPARE(now.value(QStringLiteral("a.png")), *library.stampOf(QStringLiteral("a.png")));
    }

    // The application's calls: the profile's photo folder (here ~/Pictures), progress on this thread first.
    void asynchronousCalls()
    {
        TestTree t;
        t.folder("Pictures");
        const QImage a = test::seededPicture(81);
        photo(t, QStringLiteral("a.png"), a, 1);
        photo(t, QStringLiteral("a-small.jpg"), test::variant(a, Variant::quarter), 2);
        QCOMPARE(q(PhotoLibrary::current().folder()), q(t.path("Pictures")));
        QList<double> reports;
        // The callback must run on the application's thread, which is also why the list can be
        // filled without a lock.
        const QList<PhotoSimilarGroup> groups = QCoro::waitFor(scan(Options {}, nullptr, [&](double r) {
            QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
            reports << r;
        }));
        QCOMPARE(groups.size(), 1);
        QCOMPARE(ids(groups[0].assets), (QStringList { "a.png", "a-small.jpg" }));
        QCOMPARE(reports.last(), 1.0);
        // The width of 99.5 becomes 100, and the 4:3 photo then needs a height of 75 to cover the
        // requested 60.
        QCOMPARE(QCoro::waitFor(loadThumbnail(QStringLiteral("a.png"), QSizeF(99.5, 60))).size(), QSize(100, 75));
        QVERIFY(QCoro::waitFor(loadThumbnail(QStringLiteral("none.png"), QSizeF(100, 100))).isNull());
        const PhotoLibrary::Removal removal
            = QCoro::waitFor(deleteAssets({ QStringLiteral("a-small.jpg"), QStringLiteral("gone.jpg") }));
        QVERIFY(removal.ok);
        QVERIFY(!removal.message);
        QCOMPARE(removal.deleted, 1);
        QVERIFY(QFile::exists(q(t.path(".local/share/Trash/files/a-small.jpg"))));
        QCOMPARE(QCoro::waitFor(requestAuthorization()), Auth::authorized);
    }

    void authorization()
    {
        TestTree t;
        t.folder("Pictures");
        QTemporaryDir standin;
        // The variable applies to the whole process, so it is cleared again at the end of the
        // test.
        qputenv("QUILLOTAVER_STANDIN_ROOT", standin.path().toUtf8());
        const Path folder = t.path("Pictures");
        // No state file: the folder decides, and nobody is asked.
        QCOMPARE(Auth::status(folder), Auth::authorized);
        QCOMPARE(Auth::request(folder), Auth::authorized);

        QVERIFY(QDir().mkpath(standin.filePath("photos")));
        const QString state = standin.filePath("photos/auth.json");
        // The file is closed and flushed when f goes out of scope, so the next status call reads
        // the new bytes.
        const auto write = [&](const QByteArray& bytes) {
            QFile f(state);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        };
        // A missing status reads as -1, which matches none of the values compared below.
        const auto stored = [&] {
            QFile f(state);
            f.open(QIODevice::ReadOnly);
            return QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("status")).toInt(-1);
        };
        // Decided already: no prompt, the answer unused.
        for (int status : { 1, 2, 3, 4 }) {
            // The answer of 0 differs from each status tried, so using it by mistake would show up
            // in the result or in the file.
            write(QStringLiteral(R"({"status": %1, "answer": 0})").arg(status).toUtf8());
            QCOMPARE(int(Auth::request(folder)), status);
            QCOMPARE(stored(), status);
        }
        // Not determined: the answer becomes the status.
        write(R"({"status": 0, "answer": 2})");
        // Asking for the status leaves the file alone; it takes the request to copy the answer 2
        // into it, after which status reports denied as well.
        QCOMPARE(Auth::status(folder), Auth::notDetermined);
        QCOMPARE(Auth::request(folder), Auth::denied);
        QCOMPARE(stored(), 2);
        QCOMPARE(Auth::status(folder), Auth::denied);
        // An unreadable file reads as absent.
        write("{not json");
        QCOMPARE(Auth::status(folder), Auth::authorized);
        // A number outside the known statuses is treated like a missing file, so the existing
        // folder decides again.
        write(R"({"status": 9})");
        QCOMPARE(Auth::status(folder), Auth::authorized);
        qunsetenv("QUILLOTAVER_STANDIN_ROOT");
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated meta-object code has to
// be included here as well.
QV_TEST_MAIN_CORE(TestPhotoLibrary)
#include "test_photo_library.moc"
