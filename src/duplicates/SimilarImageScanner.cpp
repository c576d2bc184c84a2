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
#include <unordered_set>

namespace qv::SimilarImageScanner {

namespace {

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
    int store(int i, std::optional<Entry> entry)
    {
        std::scoped_lock guard(m_lock);
        m_storage[size_t(i)] = std::move(entry);
        return ++m_finished;
    }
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
        if (std::filesystem::exists(p, ec) && !out.contains(p))
            out.append(p);
    }
    return out;
}

QList<SimilarFile> collectImages(const QList<Path>& roots, qint64 maxImages, qint64 minSize, const ScanTokenPtr& token)
{
    QList<SimilarFile> out;
    const MediaGuard media(platform::Profile::current());
    std::unordered_set<std::string> taken;
    for (const Path& root : roots) {
        if (ScanToken::isCancelled(token))
            return out;
        const Path standard = standardizedPath(root);
        if (media.isProtected(standard))
            continue;
        TreeWalk walk(standard);
        if (!walk.isOpen())
            continue;
        const ExclusionStore::Snapshot excluded = ExclusionStore::shared().snapshot(standard);
        while (const TreeWalk::Entry* e = walk.next()) {
            if (ScanToken::isCancelled(token))
                return out;
            if (media.isProtected(Path(e->path))) {
                walk.skipDescendants();
                continue;
            }
            // Passed over, not skipped: what lies below an excluded folder is excluded too, and still walked.
            if (!excluded.empty() && excluded.isExcluded(e->path))
                continue;
            if (qint64(out.size()) >= maxImages)
                return out;
            if (!imageExtensions().contains(lowerExtension(e->name())))
                continue;
            // Links are never followed by the walk, so a link named .jpg is no file here.
            if (!e->statOk || e->type != TreeWalk::Type::file)
                continue;
            if (taken.count(e->path))
                continue;
            const qint64 size = e->allocated > 0 ? e->allocated : e->size;
            if (size < minSize)
                continue;
            const QSize pixels = platform::ImageReader::pixelSize(Path(e->path));
            if (pixels.width() < 1 || pixels.height() < 1)
                continue;
            taken.insert(e->path);
            out.append(SimilarFile {
                Path(e->path), size, e->modified(), pixels.width(), pixels.height(), 0, FileStamp::of(*e) });
        }
    }
    return out;
}

std::optional<Features> featurePrint(const Path& file)
{
    const QImage rendition = platform::ImageReader::scaledToFit(file, printSide);
    if (rendition.isNull())
        return std::nullopt;
    std::optional<platform::FeaturePrint> print = platform::makeFeaturePrint(rendition);
    if (!print)
        return std::nullopt;
    return Features { *print, sharpnessScore(rendition) };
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
            const std::optional<float> d = distance(i, j);
            if (d && *d < threshold)
                sets.unite(i, j);
        }
        if (afterRow)
            afterRow(i, n);
    }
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
    const QList<SimilarFile> files = collectImages(roots, options.maxImages, options.minSize, token);
    if (files.size() < 2)
        return {};

    const QString extracting = localized("正在提取图片特征…");
    report(extracting, 0.08);
    const int count = int(files.size());
    FeatureCollector collector(count);
    parallelFor(count, [&](int i) {
        std::optional<Entry> entry;
        if (!ScanToken::isCancelled(token)) {
            if (std::optional<Features> f = featurePrint(files[i].url)) {
                entry = Entry { files[i], f->print };
                entry->file.sharpness = f->sharpness;
            }
        }
        const int stored = collector.store(i, std::move(entry));
        if (stored % 8 == 0 || stored == count)
            report(extracting, std::min(0.08 + 0.55 * double(stored) / double(count), 0.63));
    });

    const std::vector<Entry> entries = collector.results();
    if (entries.size() < 2)
        return {};
    const QString comparing = localized("正在比对相似度…");
    report(comparing, 0.65);
    QList<SimilarFile> printed;
    for (const Entry& e : entries)
        printed.append(e.file);
    QList<SimilarGroup> groups = groupSimilar(
        printed,
        [&entries](
            int i, int j) { return std::optional<float>(entries[size_t(i)].print.distance(entries[size_t(j)].print)); },
        options.threshold, token,
        [&](int row, int n) {
            if (row % 20 == 0)
                report(comparing, std::min(0.65 + 0.34 * double(row) / double(n), 0.99));
        });
    report(localized("整理结果…"), 1.0);
    return groups;
}

QCoro::Task<QList<SimilarGroup>> scan(
    QList<Path> roots, Options options, ScanTokenPtr token, std::function<void(Progress)> progress)
{
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    std::function<void(Progress)> post;
    if (progress)
        post = [progress, app](Progress p) {
            if (app)
                QMetaObject::invokeMethod(
                    app, [progress, p = std::move(p)] { progress(p); }, Qt::QueuedConnection);
        };
    QFuture<QList<SimilarGroup>> running = QtConcurrent::run(
        ioPool(), [roots = std::move(roots), options, token, post] { return runScan(roots, options, token, post); });
    co_return co_await running;
}

} // namespace qv::SimilarImageScanner
