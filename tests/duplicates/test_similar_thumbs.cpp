/*
 * Checks the widgets that show thumbnails and the large preview, above all when they load, what
 * they cache and which late results they drop. LocalThumb gets its pictures from Thumbs, whose
 * decodes run on one pool thread and can be held by semaphores. PhotoThumb and PhotoLargePreview
 * get theirs from Library, a coroutine loader that can wait for a signal. Holding a load lets a
 * test change or hide the widget in mid-flight and then look at the outcome without depending on
 * timing. The image files are written once in initTestCase and shared by the slots.
 */
#include "SimilarFixtures.h"
#include "duplicates/ThumbCache.h"
#include "duplicates/ui/LocalThumb.h"
#include "duplicates/ui/PhotoLargePreview.h"
#include "duplicates/ui/PhotoThumb.h"
#include "duplicates/ui/PhotoThumbCache.h"
#include "kit/Fonts.h"
#include "kit/Spinner.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <atomic>

using namespace qv;

namespace {

// Encodes the name to the bytes used on disk, the form Path is built from here.
Path pathOf(const QString& s)
{
    return Path(QFile::encodeName(s).toStdString());
}

// A thumbnail source of its own: a fresh cache, a pool of one thread, decodes counted by path and, when
// asked, each held until the test lets it go.
struct Thumbs {
    ThumbCache cache { ThumbCache::costLimit };
    QThreadPool pool;
    std::atomic<int> decodes { 0 };
    std::atomic<bool> hold { false };
    // The two semaphores work as a handshake: a held decode releases started once it is running,
    // then blocks on release until the test gives it a permit.
    QSemaphore started;
    QSemaphore release;
    QStringList decoded; // guarded by the one pool thread
    LocalThumb::Source source;

    Thumbs()
    {
        pool.setMaxThreadCount(1);
        source.cache = &cache;
        source.pool = &pool;
        source.decode = [this](const Path& file) {
            // Counted and recorded before the hold, so a decode that is still blocked already
            // shows in both.
            ++decodes;
            decoded << QString::fromStdString(file.filename().native());
            if (hold) {
                started.release();
                release.acquire();
            }
            return cache.image(file, LocalThumb::maxPixelSize);
        };
    }
    ~Thumbs()
    {
        // Frees decodes that are still held, which would otherwise block the wait below for good.
        // The wait itself must come before the members go, since the decode function uses them
        // through this.
        release.release(100);
        pool.waitForDone();
    }
};

// Exists for its signal alone, which a suspended load can await.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// A photo library of fixed deliveries by id (null for a photo that is gone), held at the gate when asked.
struct Library {
    QHash<QString, QImage> photos;
    QList<QPair<QString, QSizeF>> requests;
    Gate gate;
    bool hold = false;

    PhotoThumb::Loader loader()
    {
        return [this](QString id, QSizeF size) { return load(std::move(id), size); };
    }
    // The id is taken by value so that it lives in the coroutine and is still valid after the
    // wait. The request is recorded before the gate and the photo looked up after it; an unknown
    // id gives a null image.
    QCoro::Task<QImage> load(QString id, QSizeF size)
    {
        requests.append({ id, size });
        if (hold)
            co_await qCoro(&gate, &Gate::opened);
        QImage image = photos.value(id);
        co_return image;
    }
};

} // namespace

class TestSimilarThumbs : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    Path wide; // 640 × 480
    Path tall; // 300 × 600
    Path text;

private slots:
    void initTestCase()
    {
        kit::installFonts();
        QVERIFY(test::save(test::seededPicture(3, 640, 480), dir.filePath("wide.jpg")));
        QVERIFY(test::save(test::seededPicture(4, 300, 600), dir.filePath("tall.png")));
        // Named like a picture but filled with text, so it fails in decoding and not because of
        // its extension.
        QFile f(dir.filePath("notes.jpg"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not an image at all");
        f.close();
        wide = pathOf(dir.filePath("wide.jpg"));
        tall = pathOf(dir.filePath("tall.png"));
        text = pathOf(dir.filePath("notes.jpg"));
    }

    void localThumbDecodesOnceThenReadsTheCache()
    {
        Thumbs t;
        LocalThumb first(nullptr, &t.source);
        first.setUrl(wide);
        QVERIFY(!first.isLoading()); // nothing happens before the view is on screen
        QCOMPARE(t.decodes.load(), 0);
        first.show();
        QTRY_VERIFY(first.hasImage());
        // 640 × 480 is scaled by 0.375 to bring the longer side to 240, which makes the height
        // 180.
        QCOMPARE(first.image().size(), QSize(240, 180));
        QCOMPARE(t.decodes.load(), 1);

        // Another card of the same file finds it at once, without a decode.
        LocalThumb second(nullptr, &t.source);
        second.setUrl(wide);
        second.show();
        QVERIFY(second.hasImage());
        QCOMPARE(t.decodes.load(), 1);
        // Equal cache keys mean that both widgets share one image and not two with the same
        // content.
        QCOMPARE(second.image().cacheKey(), first.image().cacheKey());
    }

    void localThumbPlaceholderForNoImage()
    {
        Thumbs t;
        LocalThumb thumb(nullptr, &t.source);
        thumb.show();
        for (const Path& p : { text, pathOf(dir.filePath("gone.jpg")) }) {
            thumb.setUrl(p);
            QTRY_VERIFY(!thumb.isLoading());
            QVERIFY(!thumb.hasImage());
        }
        // One decode was tried for each file, and neither failure left an entry in the cache.
        QCOMPARE(t.decodes.load(), 2);
        QCOMPARE(t.cache.cache().size(), 0);
        QVERIFY(test::save(thumb.grab().toImage(), dir.filePath("placeholder.png"))); // drawn without an image
    }

    void localThumbStaleResultIsIgnored()
    {
        Thumbs t;
        t.hold = true;
        LocalThumb thumb(nullptr, &t.source);
        thumb.show();
        thumb.setUrl(wide);
        // Waits until the wide file is being decoded. Without this, the change of file could come
        // before the decode began and nothing would be stale.
        QVERIFY(t.started.tryAcquire(1, 5000));
        // The card shows another file before the first decode is done.
        thumb.setUrl(tall);
        t.release.release();
        // The pool has one thread, so the second start proves that the wide decode is over. Its
        // result can then be delivered by processEvents while the tall one is still held.
        QVERIFY(t.started.tryAcquire(1, 5000));
        QApplication::processEvents();
        QVERIFY(!thumb.hasImage()); // the wide result came back and was dropped
        t.release.release();
        QTRY_VERIFY(thumb.hasImage());
        // 300 × 600 scaled by 0.4, so that the height is 240.
        QCOMPARE(thumb.image().size(), QSize(120, 240));
        // The dropped result still went to the cache.
        QVERIFY(t.cache.cache().find(ThumbCache::key(wide)));
    }

    void localThumbSkipsWhatLeftTheView()
    {
        Thumbs t;
        t.hold = true;
        LocalThumb running(nullptr, &t.source);
        LocalThumb queued(nullptr, &t.source);
        running.setUrl(wide);
        queued.setUrl(tall);
        running.show();
        QVERIFY(t.started.tryAcquire(1, 5000));
        queued.show(); // waits behind the running decode on the one thread
        // Hidden while still waiting for the thread, so its decode is skipped. The other view is
        // hidden too, but its decode has begun and runs to the end.
        queued.hide();
        running.hide();
        t.release.release();
        // The list of decoded names belongs to the pool thread and may be read only once that
        // thread is done.
        t.pool.waitForDone();
        QCOMPARE(t.decoded, QStringList { "wide.jpg" });
        QVERIFY(t.cache.cache().find(ThumbCache::key(wide)));
        QVERIFY(!t.cache.cache().find(ThumbCache::key(tall)));
        // Shown again, the hidden view loads after all.
        t.hold = false;
        queued.show();
        QTRY_VERIFY(queued.hasImage());
    }

    void photoThumbCachesFittedAtTheFixedCost()
    {
        PhotoThumbCache cache;
        QCOMPARE(cache.maxCost(), 50'331'648);
        Library lib;
        lib.photos.insert(QStringLiteral("big"), QImage(4000, 3000, QImage::Format_RGB32));
        lib.photos.insert(QStringLiteral("small"), QImage(200, 280, QImage::Format_RGB32));
        PhotoThumb thumb(lib.loader(), nullptr, &cache);
        thumb.setAssetID(QStringLiteral("big"));
        thumb.show();
        QTRY_VERIFY(thumb.hasImage());
        QCOMPARE(lib.requests.size(), 1);
        QCOMPARE(lib.requests[0].second, QSizeF(300, 300));
        // The shorter side is brought to 300, so 4000 × 3000 becomes 400 × 300 and the portrait
        // further down becomes 300 × 400.
        QCOMPARE(thumb.image().size(), QSize(400, 300));
        QCOMPARE(cache.find(QStringLiteral("big"))->size(), QSize(400, 300));
        // An entry costs the same whatever its pixel size, as the smaller photo below shows by
        // doubling the total. The limit of 50,331,648 therefore has room for 218 entries.
        QCOMPARE(cache.totalCost(), 230'400);

        thumb.setAssetID(QStringLiteral("small"));
        QTRY_VERIFY(thumb.hasImage());
        QCOMPARE(thumb.image().size(), QSize(200, 280)); // small enough as it came
        QCOMPARE(cache.totalCost(), 2 * 230'400);

        // Back to a cached photo: no request.
        thumb.setAssetID(QStringLiteral("big"));
        QVERIFY(thumb.hasImage());
        QCOMPARE(lib.requests.size(), 2);
        QCOMPARE(PhotoThumbCache::fitted(QImage(3000, 4000, QImage::Format_RGB32)).size(), QSize(300, 400));
    }

    void photoThumbOfAGonePhotoAsksAgain()
    {
        PhotoThumbCache cache;
        Library lib;
        PhotoThumb thumb(lib.loader(), nullptr, &cache);
        thumb.setAssetID(QStringLiteral("gone"));
        thumb.show();
        QTRY_COMPARE(lib.requests.size(), 1);
        // Lets the empty answer arrive, so that the checks below see the state after it. It is not
        // cached, which is why showing the view again sends a second request.
        QApplication::processEvents();
        QVERIFY(!thumb.hasImage());
        QCOMPARE(cache.size(), 0);
        thumb.hide();
        thumb.show();
        QTRY_COMPARE(lib.requests.size(), 2);
    }

    void largePreviewKeepsItsImageUntilTheNext()
    {
        Library lib;
        lib.photos.insert(QStringLiteral("a"), QImage(1600, 1200, QImage::Format_RGB32));
        lib.photos.insert(QStringLiteral("b"), QImage(900, 1200, QImage::Format_RGB32));
        PhotoLargePreview preview(lib.loader());
        QCOMPARE(preview.size(), QSize(560, 380));
        preview.show();
        QVERIFY(preview.spinner()->isVisible());
        preview.setAssetID(QStringLiteral("a"));
        QTRY_VERIFY(!preview.image().isNull());
        QCOMPARE(lib.requests.last().second, QSizeF(1200, 1200));
        QVERIFY(!preview.spinner()->isVisible());

        lib.hold = true;
        preview.setAssetID(QStringLiteral("b"));
        QApplication::processEvents();
        // The two photos differ in size, so the size tells which one is on display while b is held
        // at the gate.
        QCOMPARE(preview.image().size(), QSize(1600, 1200)); // still a
        emit lib.gate.opened();
        QTRY_COMPARE(preview.image().size(), QSize(900, 1200));

        // A photo that delivers nothing: no picture, the spinner.
        lib.hold = false;
        preview.setAssetID(QStringLiteral("gone"));
        // An empty answer clears the picture of b, unlike a pending one, which leaves the old
        // picture in place.
        QTRY_VERIFY(preview.image().isNull());
        QVERIFY(preview.spinner()->isVisible());
    }
};

// Starts a widget application, which the views in these tests need before they can be created.
QV_TEST_MAIN_WIDGETS(TestSimilarThumbs)
#include "test_similar_thumbs.moc"
