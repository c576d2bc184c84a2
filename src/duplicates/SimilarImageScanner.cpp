/*
 * Finds groups of look-alike pictures under a set of folders. runScan() collects the newest
 * images, computes a feature print for each in parallel, joins pairs closer than the threshold in
 * a union-find and turns the sets of two or more into sorted groups. scan() is the same work on
 * the I/O pool, with progress posted to the application's thread. The token is polled throughout:
 * a cancelled collection gives nothing, while a later stop groups whatever pairs were joined by
 * then.
 */
#include "duplicates/SimilarImageScanner.h"

#include "core/ExclusionStore.h"
#include "core/Format.h"
#include "core/MediaGuard.h"
#include "core/ParallelFor.h"
#include "core/TaskPool.h"
#include "core/TreeWalk.h"
#include "platform/ImageReader.h"
#include "platform/Profile.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <unordered_set>

namespace qv::SimilarImageScanner {

namespace {

// Keeps a file with its print, so that one index serves for the print list, the union-find and the
// buckets.
struct Entry {
    SimilarFile file;
    platform::FeaturePrint print;
};

// One slot per collected file, written by the parallel feature workers.
class FeatureCollector {
public:
    explicit FeatureCollector(int count)
        : m_storage(size_t(count))
    { }
    // Called once for each file, also with an empty entry for a picture that failed or was
    // skipped, so the returned count does reach the total. The slot is chosen by index, which
    // keeps the files' order whatever order the workers finish in.
    int store(int i, std::optional<Entry> entry)
    {
        std::scoped_lock guard(m_lock);
        m_storage[size_t(i)] = std::move(entry);
        return ++m_finished;
    }
    // Closes the gaps: if slot 1 of 0, 1, 2 is empty, file 2 becomes entry 1. From then on indices
    // count entries, not collected files.
    std::vector<Entry> results()
    {
        std::scoped_lock guard(m_lock);
        std::vector<Entry> out;
        for (auto& slot : m_storage)
            if (slot)
                out.push_back(*slot);
        return out;
    }

private:
    std::mutex m_lock;
    std::vector<std::optional<Entry>> m_storage;
    int m_finished = 0;
};

QString lowerExtension(std::string_view name)
{
    // Takes what follows the last dot: "a.b.JPG" gives "jpg", while a name without a dot or ending
    // in one gives an empty string, which is in no extension set.
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 >= name.size())
        return {};
    return QString::fromUtf8(name.data() + dot + 1, qsizetype(name.size() - dot - 1)).toLower();
}

} // namespace

const QSet<QString>& imageExtensions()
{
    static const QSet<QString> set { QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("tif"), QStringLiteral("tiff"),
        QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("bmp") };
    return set;
}

QList<Path> defaultRoots()
{
    QList<Path> out;
    const platform::Profile& profile = platform::Profile::current();
    for (const Path& p : profile.expandAll(profile.similarImageRoots)) {
        std::error_code ec;
        // Roots that are missing or can't be examined are left out, and a folder named twice is
        // kept once, in the profile's order.
        if (std::filesystem::exists(p, ec) && !out.contains(p))
            out.append(p);
    }
    return out;
}

Collection collectImages(const QList<Path>& roots, qint64 maxImages, qint64 minSize, const ScanTokenPtr& token)
{
    // Carries the date keys beside the file, since only the sort below needs them.
    struct Candidate {
        SimilarFile file;
        bool dated = false;
        qint64 modifiedNs = 0;
    };
    std::vector<Candidate> candidates;
    const MediaGuard media(platform::Profile::current());
    // Roots may overlap, for example a folder and its own subfolder, and then the walk meets the
    // same path twice.
    std::unordered_set<std::string> taken;
    std::set<std::pair<dev_t, ino_t>> files; // a hard link is the same picture, and removing it frees nothing
    for (const Path& root : roots) {
        // Cancelling drops what was collected so far; the empty result makes runScan() stop at its
        // test for two files.
        if (ScanToken::isCancelled(token))
            return {};
        const Path standard = standardizedPath(root);
        if (media.isProtected(standard))
            continue;
        TreeWalk walk(standard);
        if (!walk.isOpen())
            continue;
        const ExclusionStore::Snapshot excluded = ExclusionStore::shared().snapshot(standard);
        while (const TreeWalk::Entry* e = walk.next()) {
            if (ScanToken::isCancelled(token))
                return {};
            // The whole subtree is left unread, unlike an excluded folder below, which is walked
            // but yields nothing.
            if (media.isProtected(Path(e->path))) {
                walk.skipDescendants();
                continue;
            }
            // Passed over, not skipped: what lies below an excluded folder is excluded too, and still walked.
            if (!excluded.empty() && excluded.isExcluded(e->path))
                continue;
            if (!imageExtensions().contains(lowerExtension(e->name())))
                continue;
            // Links are never followed by the walk, so a link named .jpg is no file here.
            if (!e->statOk || e->type != TreeWalk::Type::file)
                continue;
            if (taken.count(e->path))
                continue;
            // Space on disk: a sparse or not yet fetched file whose allocation is 0 takes none.
            if (e->allocated < minSize || e->allocated <= 0)
                continue;
            // The first accepted name of a device and inode pair stands for all its hard links.
            // The test comes after the other filters, so a name that was refused doesn't use up
            // the pair.
            if (!files.emplace(e->device, e->inode).second)
                continue;
            taken.insert(e->path);
            candidates.push_back(
                Candidate { SimilarFile { Path(e->path), e->allocated, e->modified(), 0, 0, 0, FileStamp::of(*e) },
                    e->hasModified, e->modifiedNs });
        }
    }
    // Newest first, undated last; the walk's order among equals.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.dated != b.dated)
            return a.dated;
        return a.modifiedNs > b.modifiedNs;
    });
    Collection out;
    // Starts as the number of candidates and drops by one for each that turns out to have no
    // readable size. Candidates beyond the last chunk are never opened and stay counted.
    out.found = qint64(candidates.size());
    // Pixel sizes are read in parallel, for as many of the newest as are still wanted, until enough are taken.
    size_t next = 0;
    while (next < candidates.size() && qint64(out.files.size()) < maxImages) {
        if (ScanToken::isCancelled(token))
            return {};
        // Asks only for as many as are still missing. With 1,000 candidates and a limit of 800,
        // the first chunk is 800; if 10 of them have no size, 790 are taken and the next chunk is
        // 10.
        const size_t chunk = std::min(candidates.size() - next, size_t(maxImages - qint64(out.files.size())));
        std::vector<QSize> sizes(chunk);
        // Each worker writes only its own element of sizes, so no lock is needed; the list itself
        // is filled afterwards, in order.
        parallelFor(int(chunk),
            [&](int k) { sizes[size_t(k)] = platform::ImageReader::pixelSize(candidates[next + size_t(k)].file.url); });
        for (size_t k = 0; k < chunk; ++k) {
            if (sizes[k].width() < 1 || sizes[k].height() < 1) {
                --out.found; // no picture after all
                continue;
            }
            SimilarFile& file = candidates[next + k].file;
            file.width = sizes[k].width();
            file.height = sizes[k].height();
            out.files.append(std::move(file));
        }
        next += chunk;
    }
    return out;
}

std::optional<Features> featurePrint(const Path& file)
{
    // One rendition serves both the print and the sharpness score, so the file is decoded once and
    // scores are measured at the same bounding size. An unreadable picture gives nullopt and drops
    // out of the comparison.
    const QImage rendition = platform::ImageReader::scaledToFit(file, printSide);
    if (rendition.isNull())
        return std::nullopt;
    std::optional<platform::FeaturePrint> print = platform::makeFeaturePrint(rendition);
    if (!print)
        return std::nullopt;
    return Features { *print, sharpnessScore(rendition) };
}

namespace {

// The squared distance's terms of brightness, contrast and colour, weighed as FeaturePrint::distance weighs them;
// the structure's term only adds to these.
double globalTerms(const platform::FeaturePrint& a, const platform::FeaturePrint& b)
{
    const double bright = double(platform::featurePrintBrightnessWeight) * (double(a.brightness) - b.brightness);
    const double contrast = double(platform::featurePrintSpreadWeight) * (double(a.spread) - b.spread);
    double sum = bright * bright + contrast * contrast;
    // Colour counts only when both prints have it; a grey picture against a coloured one is judged
    // without this term.
    if (a.hasColour && b.hasColour) {
        double c = 0;
        for (size_t i = 0; i < a.colour.size(); ++i) {
            const double d = double(a.colour[i]) - b.colour[i];
            c += d * d;
        }
        // The weight is applied twice because c is already a sum of squares.
        sum += double(platform::featurePrintColourWeight) * platform::featurePrintColourWeight * c;
    }
    return sum;
}

// Whether the structure's three squared distances (whole to whole, whole to centre, centre to whole) all reach
// `budget`: summed in steps, most unrelated pairs are told apart after the first, strongest coefficients.
bool structureReaches(const platform::FeaturePrint& a, const platform::FeaturePrint& b, double budget)
{
    // Sums of squares only grow, so once all three have reached the budget no later coefficient
    // can bring one back under it, and stopping early can't change the answer.
    double whole = 0, toCentre = 0, fromCentre = 0;
    constexpr size_t step = 16;
    for (size_t at = 0; at < a.luma.size(); at += step) {
        const size_t end = std::min(a.luma.size(), at + step);
        for (size_t i = at; i < end; ++i) {
            const double w = double(a.luma[i]) - b.luma[i];
            const double t = double(a.luma[i]) - b.centre[i];
            const double f = double(a.centre[i]) - b.luma[i];
            whole += w * w;
            toCentre += t * t;
            fromCentre += f * f;
        }
        // One sum still below the budget is enough to keep the pair in play.
        if (whole >= budget && toCentre >= budget && fromCentre >= budget)
            return true;
    }
    // The last step was tested too, so here at least one sum stayed below the budget and the
    // caller has to compute the full distance.
    return false;
}

} // namespace

void joinSimilarPrints(const std::vector<const platform::FeaturePrint*>& prints, float threshold,
    const ScanTokenPtr& token, UnionFind& sets, const std::function<void(int, int)>& afterRow)
{
    const int n = int(prints.size());
    // The global terms alone already put most unrelated pairs past the threshold: the structure only adds.
    const double bound = double(threshold) / double(platform::featurePrintScale);
    // Works on squares so that the quick tests need no square root.
    const double bound2 = bound * bound;
    static constexpr int block = 64; // rows compared in parallel, joined and reported in order
    std::vector<std::vector<int>> joined(static_cast<size_t>(block));
    for (int first = 0; first < n; first += block) {
        // Stopping between blocks leaves the pairs joined so far in sets, and the caller still
        // gets groups from them.
        if (ScanToken::isCancelled(token))
            return;
        // The last block may be short: 150 prints make blocks of 64, 64 and 22 rows.
        const int rows = std::min(block, n - first);
        parallelFor(rows, [&](int k) {
            std::vector<int>& out = joined[size_t(k)];
            // The lists are reused from block to block, so a row has to drop its predecessor's
            // matches before any return.
            out.clear();
            const int i = first + k;
            const platform::FeaturePrint& a = *prints[size_t(i)];
            // Starting after i compares each pair once and never a print with itself.
            for (int j = i + 1; j < n; ++j) {
                // Looks at the token once in 256 columns, to keep the check out of the inner
                // loop's cost. A row cut short keeps the matches it has.
                if ((j & 255) == 0 && ScanToken::isCancelled(token))
                    return;
                const platform::FeaturePrint& b = *prints[size_t(j)];
                // Exact bounds only: a pair left is judged by the print's own distance.
                const double global = globalTerms(a, b);
                // The structure gets what the global terms leave over: with bound2 at 0.04 and
                // global at 0.01, its budget is 0.03. Reaching the bound exactly rules the pair
                // out, in line with the strict comparison below.
                if (global >= bound2 || structureReaches(a, b, bound2 - global))
                    continue;
                if (a.distance(b) < threshold)
                    out.push_back(j);
            }
        });
        // The workers only fill their own lists; sets is changed here, after they are done,
        // because uniting from several threads would need a lock. It also makes afterRow see the
        // rows in ascending order.
        for (int k = 0; k < rows; ++k) {
            // Joining is transitive: with a threshold of 0.32, A to B at 0.30 and B to C at 0.30
            // put all three in one group even if A to C is 0.50.
            for (int j : joined[size_t(k)])
                sets.unite(first + k, j);
            if (afterRow)
                afterRow(first + k, n);
        }
    }
}

QList<SimilarGroup> groupSimilar(const QList<SimilarFile>& files,
    const std::function<std::optional<float>(int, int)>& distance, float threshold, const ScanTokenPtr& token,
    const std::function<void(int, int)>& afterRow)
{
    const int n = int(files.size());
    UnionFind sets(n);
    for (int i = 0; i < n; ++i) {
        if (ScanToken::isCancelled(token))
            break;
        for (int j = i + 1; j < n; ++j) {
            if (ScanToken::isCancelled(token))
                break;
            // No value means the pair can't be compared, and it is left unjoined.
            const std::optional<float> d = distance(i, j);
            if (d && *d < threshold)
                sets.unite(i, j);
        }
        if (afterRow)
            afterRow(i, n);
    }
    // One bucket for each possible set root. Files are added in their input order, and buckets
    // with a single file are dropped below.
    std::vector<QList<SimilarFile>> buckets(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        buckets[size_t(sets.find(k))].append(files[k]);
    QList<SimilarGroup> groups;
    for (auto& bucket : buckets)
        if (bucket.size() >= 2)
            groups.append(SimilarGroup::make(std::move(bucket)));
    // Reclaimable bytes and counts are consistent keys, so a stable sort is sound here.
    std::stable_sort(groups.begin(), groups.end(), &SimilarGroup::sortsBefore);
    return groups;
}

QList<SimilarGroup> runScan(const QList<Path>& roots, const Options& options, const ScanTokenPtr& token,
    const std::function<void(Progress)>& progress)
{
    const auto report = [&progress](const QString& phase, double ratio) {
        if (progress)
            progress(Progress { phase, ratio });
    };
    report(localized("正在收集图片…"), 0.02);
    const Collection collected = collectImages(roots, options.maxImages, options.minSize, token);
    const QList<SimilarFile>& files = collected.files;
    // A group needs two pictures; a cancelled collection also ends here, since it comes back
    // empty.
    if (files.size() < 2)
        return {};

    const QString extracting = localized("正在提取图片特征…");
    // Sent directly and not through report(), because this one also carries the number of files
    // taken and the number found.
    if (progress)
        progress(Progress { extracting, 0.08, qint64(files.size()), collected.found });
    const int count = int(files.size());
    FeatureCollector collector(count);
    parallelFor(count, [&](int i) {
        std::optional<Entry> entry;
        // After a cancel the remaining files are not read, but their empty slots are still stored
        // and counted.
        if (!ScanToken::isCancelled(token)) {
            if (std::optional<Features> f = featurePrint(files[i].url)) {
                entry = Entry { files[i], f->print };
                entry->file.sharpness = f->sharpness;
            }
        }
        const int stored = collector.store(i, std::move(entry));
        // Reports each eighth file and the last one: 40 of 100 gives 0.08 + 0.55 * 0.4 = 0.30.
        // This runs on the worker threads, so a progress function passed to runScan() must stand
        // being called from them.
        if (stored % 8 == 0 || stored == count)
            report(extracting, std::min(0.08 + 0.55 * double(stored) / double(count), 0.63));
    });

    const std::vector<Entry> entries = collector.results();
    if (entries.size() < 2)
        return {};
    const QString comparing = localized("正在比对相似度…");
    report(comparing, 0.65);
    // The pointers lead into entries, which must therefore stay unchanged and alive until the
    // comparison is over.
    std::vector<const platform::FeaturePrint*> prints;
    for (const Entry& e : entries)
        prints.push_back(&e.print);
    const int n = int(entries.size());
    UnionFind sets(n);
    joinSimilarPrints(prints, options.threshold, token, sets, [&](int row, int rows) {
        // Row 200 of 1,000 gives 0.65 + 0.34 * 0.2 = 0.718.
        if (row % 20 == 0)
            report(comparing, std::min(0.65 + 0.34 * double(row) / double(rows), 0.99));
    });
    std::vector<QList<SimilarFile>> buckets(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        buckets[size_t(sets.find(k))].append(entries[size_t(k)].file);
    QList<SimilarGroup> groups;
    for (auto& bucket : buckets)
        if (bucket.size() >= 2)
            groups.append(SimilarGroup::make(std::move(bucket)));
    std::stable_sort(groups.begin(), groups.end(), &SimilarGroup::sortsBefore);
    report(localized("整理结果…"), 1.0);
    return groups;
}

QCoro::Task<QList<SimilarGroup>> scan(
    QList<Path> roots, Options options, ScanTokenPtr token, std::function<void(Progress)> progress)
{
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    // Stays empty when the caller wants no progress, so runScan() skips its reports and nothing is
    // queued.
    std::function<void(Progress)> post;
    if (progress)
        post = [progress, app](Progress p) {
            // The pool job may still be running when the application object is gone; its reports
            // are then dropped.
            if (app)
                QMetaObject::invokeMethod(
                    app, [progress, p = std::move(p)] { progress(p); }, Qt::QueuedConnection);
        };
    // The job holds its own roots, options, token and post, so nothing it uses lives in this
    // coroutine's frame.
    QFuture<QList<SimilarGroup>> running = QtConcurrent::run(
        ioPool(), [roots = std::move(roots), options, token, post] { return runScan(roots, options, token, post); });
    co_return co_await running;
}

} // namespace qv::SimilarImageScanner
