#include "largefiles/LargeFileScanner.h"

#include "core/ExclusionStore.h"
#include "core/MediaGuard.h"
#include "core/TaskPool.h"
#include "core/TreeWalk.h"
#include "platform/Profile.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace qv::LargeFileScanner {

const QList<Threshold>& allThresholds()
{
    static const QList<Threshold> all { Threshold::medium, Threshold::large, Threshold::huge };
    return all;
}

QList<Path> defaultRoots()
{
    QList<Path> out;
    for (const Path& p : platform::Profile::current().expandAll(platform::Profile::current().largeFileRoots)) {
        std::error_code ec;
        if (std::filesystem::exists(p, ec) && !out.contains(p))
            out.append(p);
    }
    return out;
}

namespace {

using FileId = std::pair<dev_t, ino_t>;

struct RootScan {
    ScanResult result;
    std::vector<FileId> ids; // parallel to result.files
};

RootScan walkRoot(const Path& root, qint64 threshold, const ScanTokenPtr& token, const MediaGuard& media)
{
    RootScan out;
    const Path standard = standardizedPath(root);
    if (media.isProtected(standard))
        return out;
    bool incomplete = false;
    TreeWalk::Options options;
    options.onError = [&incomplete](const std::string&, int) { incomplete = true; };
    TreeWalk walk(standard, options);
    if (!walk.isOpen()) {
        out.result.incomplete = true;
        return out;
    }
    const ExclusionStore::Snapshot excluded = ExclusionStore::shared().snapshot(standard);
    std::map<FileId, qsizetype> listed; // a hard link is one file: its first name is listed, the others noted
    int counted = 0;
    while (const TreeWalk::Entry* e = walk.next()) {
        if (ScanToken::isCancelled(token)) {
            incomplete = true;
            break;
        }
        if (e->type == TreeWalk::Type::directory && media.isProtected(Path(e->path))) {
            walk.skipDescendants();
            continue;
        }
        // Passed over, not skipped: what lies below an excluded folder is excluded too, and still walked.
        if (!excluded.empty() && excluded.isExcluded(e->path))
            continue;
        if (++counted > entryLimit) {
            incomplete = true;
            break;
        }
        if (!e->statOk) {
            incomplete = true;
            continue;
        }
        if (e->type != TreeWalk::Type::file)
            continue;
        // Space on disk: a sparse file counts what it holds, and one with nothing allocated is no large file.
        const qint64 size = e->allocated;
        if (size < threshold || size <= 0)
            continue;
        const FileId id(e->device, e->inode);
        if (const auto it = listed.find(id); it != listed.end()) {
            out.result.files[it->second].otherNames.append(Path(e->path));
            continue;
        }
        listed.emplace(id, out.result.files.size());
        Path url(e->path);
        LargeFile::Category category = LargeFile::classify(url);
        out.result.files.append(LargeFile { std::move(url), size, e->modified(), e->accessed(), category, {} });
        out.ids.push_back(id);
    }
    out.result.incomplete = incomplete;
    return out;
}

// The merge of the roots' results in the order they finish.
struct Merge {
    std::mutex lock;
    QList<LargeFile> files;
    std::map<FileId, qsizetype> seen; // index into files
    bool incomplete = false;
    int finished = 0;
};

} // namespace

ScanResult scanRoot(const Path& root, qint64 threshold, const ScanTokenPtr& token)
{
    const MediaGuard media(platform::Profile::current());
    return walkRoot(root, threshold, token, media).result;
}

QCoro::Task<ScanResult> scan(
    qint64 threshold, QList<Path> roots, ScanTokenPtr token, std::function<void(double)> progress)
{
    if (roots.isEmpty())
        co_return ScanResult {};
    auto merge = std::make_shared<Merge>();
    auto media = std::make_shared<const MediaGuard>(platform::Profile::current());
    const int total = int(roots.size());
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    QList<QFuture<void>> walks;
    walks.reserve(total);
    for (const Path& root : roots) {
        walks.append(QtConcurrent::run(ioPool(), [root, threshold, token, media, merge, total, progress, app] {
            RootScan r = walkRoot(root, threshold, token, *media);
            std::scoped_lock lock(merge->lock);
            // Kept once: a file reached from an earlier root (nested roots, a root chosen twice) is left out.
            // A hard link to a file listed from an earlier root is one of that file's names.
            for (qsizetype i = 0; i < r.result.files.size(); ++i) {
                LargeFile& file = r.result.files[i];
                if (const auto it = merge->seen.find(r.ids[size_t(i)]); it != merge->seen.end()) {
                    LargeFile& first = merge->files[it->second];
                    if (file.url != first.url && !first.otherNames.contains(file.url))
                        first.otherNames.append(file.url);
                    for (const Path& name : file.otherNames)
                        if (name != first.url && !first.otherNames.contains(name))
                            first.otherNames.append(name);
                    continue;
                }
                merge->seen.emplace(r.ids[size_t(i)], merge->files.size());
                merge->files.append(std::move(file));
            }
            merge->incomplete = merge->incomplete || r.result.incomplete;
            const double fraction = double(++merge->finished) / total;
            // Posted under the lock, so the reports arrive in order.
            if (progress && app)
                QMetaObject::invokeMethod(
                    app, [progress, fraction] { progress(fraction); }, Qt::QueuedConnection);
        }));
    }
    QFuture<void> all = QtFuture::whenAll(walks.begin(), walks.end()).then([](const QList<QFuture<void>>&) {});
    co_await all;
    ScanResult out;
    {
        std::scoped_lock lock(merge->lock);
        out.files = std::move(merge->files);
        out.incomplete = merge->incomplete;
    }
    std::stable_sort(
        out.files.begin(), out.files.end(), [](const LargeFile& a, const LargeFile& b) { return a.size > b.size; });
    co_return out;
}

} // namespace qv::LargeFileScanner
