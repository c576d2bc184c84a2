/*
 * Finds groups of look-alike photos in the profile's photo folder and offers the folder's slow
 * operations as coroutines. runScan does the search in the calling thread: it takes the newest
 * readable photos up to a limit, computes their prints in parallel, joins similar ones into sets
 * and turns each set of two or more into a group with its best photo first. The coroutines look up
 * the current library in the caller's thread, run the work on the I/O pool and return its result
 * when awaited.
 */
#include "duplicates/PhotoLibraryScanner.h"

#include "core/ParallelFor.h"
#include "core/TaskPool.h"
#include "duplicates/SimilarImageScanner.h"
#include "platform/FeaturePrint.h"
#include "platform/ImageReader.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <atomic>
#include <cmath>
#include <mutex>

namespace qv {

// The id is a relative path, so its extension is looked for after the last slash: "a.b/pic" has
// none and counts as lossy.
KeeperPick::Facts PhotoAssetItem::keeperFacts() const
{
    return KeeperPick::Facts { pixels(), bytes, KeeperPick::isLossless(KeeperPick::lowerExtension(id)), sharpness,
        created };
}

bool PhotoAssetItem::sortsBefore(const PhotoAssetItem& a, const PhotoAssetItem& b)
{
    return KeeperPick::keepsBefore(a.keeperFacts(), b.keeperFacts());
}

// The first asset becomes the default keeper. The order comes from orderBestFirst because
// keepsBefore is not transitive within its tolerances, which an ordinary sort requires.
PhotoSimilarGroup PhotoSimilarGroup::make(QList<PhotoAssetItem> assets)
{
    orderBestFirst(assets, &PhotoAssetItem::sortsBefore);
    QStringList ids;
    for (const PhotoAssetItem& a : assets)
        ids << a.id;
    return PhotoSimilarGroup { groupId(QStringLiteral("photos-"), std::move(ids)), std::move(assets) };
}

// Larger groups come first, then those whose best photo has more pixels. Both groups need at least
// one asset; runScan builds them with two or more.
bool PhotoSimilarGroup::sortsBefore(const PhotoSimilarGroup& a, const PhotoSimilarGroup& b)
{
    if (a.assets.size() != b.assets.size())
        return a.assets.size() > b.assets.size();
    return a.assets.first().pixels() > b.assets.first().pixels();
}

namespace PhotoLibraryScanner {

namespace {

struct Entry {
    PhotoAssetItem asset;
    platform::FeaturePrint print;
};

// A photo chosen for the scan, with the pixel size read while choosing it, so the parallel step
// can fill in the asset without reading the size again.
struct Taken {
    PhotoLibrary::Asset asset;
    QSize pixels;
};

} // namespace

QList<PhotoSimilarGroup> runScan(const PhotoLibrary& library, const Options& options, const ScanTokenPtr& token,
    const std::function<void(double)>& progress)
{
    const auto report = [&progress](double ratio) {
        if (progress)
            progress(ratio);
    };
    report(0.02);
    // Newest first; the pixel size is read only for the photos taken, so those past the limit stay unopened.
    std::vector<Taken> taken;
    for (PhotoLibrary::Asset& a : library.assets()) {
        // The limit counts photos taken, not photos looked at. With a limit of 3 and the second of
        // five photos unreadable, the first, third and fourth are taken.
        if (ScanToken::isCancelled(token) || qint64(taken.size()) >= options.maxAssets)
            break;
        const QSize pixels = platform::ImageReader::pixelSize(a.path);
        if (pixels.width() < 1 || pixels.height() < 1)
            continue;
        taken.push_back(Taken { std::move(a), pixels });
    }
    if (taken.size() <= 1) {
        report(1.0);
        return {};
    }
    report(0.08);
    const int count = int(taken.size());
    // One slot for each photo keeps the newest-first order whichever worker finishes first; a slot
    // stays empty when the photo gave no print or the scan was cancelled before its turn.
    std::vector<std::optional<Entry>> storage(taken.size());
    std::mutex lock;
    int finished = 0;
    parallelFor(count, [&](int i) {
        std::optional<Entry> entry;
        if (!ScanToken::isCancelled(token)) {
            const Taken& t = taken[size_t(i)];
            // The folder mode's rendition, print and sharpness, so both modes group and keep alike.
            if (std::optional<SimilarImageScanner::Features> f = SimilarImageScanner::featurePrint(t.asset.path))
                entry = Entry { PhotoAssetItem { t.asset.id, t.asset.created, t.pixels.width(), t.pixels.height(),
                                    f->sharpness, t.asset.stamp, t.asset.bytes },
                    f->print };
        }
        int stored = 0;
        {
            // The lock covers the slot and the counter, and the count is copied out under it, so
            // each worker gets its own number. The report follows after the lock is released, so a
            // slow callback does not hold up the other workers; the callback must therefore bear
            // calls from several threads.
            std::scoped_lock guard(lock);
            storage[size_t(i)] = std::move(entry);
            stored = ++finished;
        }
        // Cancelled photos are counted too, so the last one still reports. The 40th of 100 photos
        // gives 0.08 + 0.55 * 0.4 = 0.30.
        if (stored % 8 == 0 || stored == count)
            report(std::min(0.08 + 0.55 * double(stored) / double(count), 0.63));
    });

    std::vector<Entry> entries;
    for (auto& slot : storage)
        if (slot)
            entries.push_back(std::move(*slot));
    if (entries.size() <= 1) {
        report(1.0);
        return {};
    }
    const int n = int(entries.size());
    UnionFind sets(n);
    std::vector<const platform::FeaturePrint*> prints;
    // These pointers lead into entries, which must not grow or be reordered from here on. Index k
    // means the same photo in entries, prints and sets.
    for (const Entry& e : entries)
        prints.push_back(&e.print);
    SimilarImageScanner::joinSimilarPrints(prints, options.threshold, token, sets, [&](int row, int rows) {
        // Row 20 of 100 reports 0.65 + 0.34 * 0.2 = 0.718.
        if (row % 20 == 0)
            report(std::min(0.65 + 0.34 * double(row) / double(rows), 0.99));
    });
    std::vector<QList<PhotoAssetItem>> buckets(static_cast<size_t>(n));
    // Each photo goes to the bucket of its set's representative, so the other buckets stay empty.
    // Joining is transitive: if A is joined with B and B with C, all three share a group even when
    // A and C were never joined directly.
    for (int k = 0; k < n; ++k)
        buckets[size_t(sets.find(k))].append(entries[size_t(k)].asset);
    QList<PhotoSimilarGroup> groups;
    for (auto& bucket : buckets)
        if (bucket.size() >= 2)
            groups.append(PhotoSimilarGroup::make(std::move(bucket)));
    std::stable_sort(groups.begin(), groups.end(), &PhotoSimilarGroup::sortsBefore);
    report(1.0);
    return groups;
}

// Every future lives in a local before it is awaited, as the other scanners do: the awaited temporary's
// captures must outlive the worker's last report.
QCoro::Task<platform::PhotoAuthorization::Status> requestAuthorization()
{
    const Path folder = PhotoLibrary::current().folder();
    QFuture<platform::PhotoAuthorization::Status> running
        = QtConcurrent::run(ioPool(), [folder] { return platform::PhotoAuthorization::request(folder); });
    co_return co_await running;
}

QCoro::Task<QList<PhotoSimilarGroup>> scan(Options options, ScanTokenPtr token, std::function<void(double)> progress)
{
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    std::function<void(double)> post;
    if (progress)
        post = [progress, app](double r) {
            // The scan reports from worker threads, so each value is queued to the application's
            // thread and the callback runs there. With no callback, post stays empty and runScan
            // skips its reports.
            if (app)
                QMetaObject::invokeMethod(
                    app, [progress, r] { progress(r); }, Qt::QueuedConnection);
        };
    PhotoLibrary library = PhotoLibrary::current();
    QFuture<QList<PhotoSimilarGroup>> running = QtConcurrent::run(ioPool(),
        [library = std::move(library), options, token, post] { return runScan(library, options, token, post); });
    co_return co_await running;
}

QCoro::Task<QImage> loadThumbnail(QString id, QSizeF targetSize)
{
    PhotoLibrary library = PhotoLibrary::current();
    // Rounding up keeps the rendition from falling short of the requested size: 119.5 by 80
    // becomes 120 by 80.
    const QSize target(int(std::ceil(targetSize.width())), int(std::ceil(targetSize.height())));
    QFuture<QImage> running = QtConcurrent::run(
        ioPool(), [library = std::move(library), id, target] { return library.rendition(id, target); });
    co_return co_await running;
}

QCoro::Task<QHash<QString, FileStamp>> stamps(QStringList ids)
{
    PhotoLibrary library = PhotoLibrary::current();
    QFuture<QHash<QString, FileStamp>> reading = QtConcurrent::run(ioPool(), [library = std::move(library), ids] {
        QHash<QString, FileStamp> out;
        // An id whose file is gone or is no regular file gets no entry, so callers must treat a
        // missing key as a changed photo, not as a default stamp.
        for (const QString& id : ids)
            if (const std::optional<FileStamp> stamp = library.stampOf(id))
                out.insert(id, *stamp);
        return out;
    });
    QHash<QString, FileStamp> out = co_await reading;
    co_return out;
}

// The guard checks and the moves run together in one pool job. Failures come back inside the
// Removal, and photos already moved stay in the Trash when a later one fails.
QCoro::Task<PhotoLibrary::Removal> deleteAssets(QStringList ids)
{
    PhotoLibrary library = PhotoLibrary::current();
    QFuture<PhotoLibrary::Removal> running
        = QtConcurrent::run(ioPool(), [library = std::move(library), ids] { return library.remove(ids); });
    co_return co_await running;
}

} // namespace PhotoLibraryScanner

} // namespace qv
