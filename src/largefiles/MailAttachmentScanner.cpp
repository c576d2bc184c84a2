#include "largefiles/MailAttachmentScanner.h"

#include "core/ExclusionStore.h"
#include "core/FileSystem.h"
#include "core/TaskPool.h"
#include "core/TreeWalk.h"
#include "platform/Profile.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <set>
#include <unordered_set>

#include <sys/stat.h>
#include <unistd.h>

namespace qv::MailAttachmentScanner {

QStringList folderPatterns()
{
    return platform::Profile::current().mailAttachmentPatterns;
}

namespace {

// A folder of this user's own that is no link. A pattern in a shared temporary folder names its folder after the
// user, so another user could plant one there, or a link to elsewhere, to have it listed for removal.
bool isOwnFolder(const Path& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

} // namespace

QList<Path> roots()
{
    QList<Path> out;
    std::unordered_set<std::string> taken;
    for (const QString& pattern : folderPatterns()) {
        for (Path& p : expandPathPattern(platform::expandTemplate(pattern))) {
            if (!taken.contains(p.native()) && isOwnFolder(p)) {
                taken.insert(p.native());
                out.append(std::move(p));
            }
        }
    }
    return out;
}

QList<MailAttachment> collect(
    const QList<Path>& roots, const ScanTokenPtr& token, const std::function<void(double)>& progress)
{
    QList<MailAttachment> found;
    std::unordered_set<std::string> taken;
    std::set<std::pair<dev_t, ino_t>> files; // a hard link is the same attachment, and its removal frees nothing
    const qsizetype n = roots.size();
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    for (qsizetype i = 0; i < n; ++i) {
        if (found.size() >= limit || ScanToken::isCancelled(token))
            break;
        TreeWalk walk(roots[i]);
        if (!walk.isOpen())
            continue;
        const ExclusionStore::Snapshot excluded = ExclusionStore::shared().snapshot(roots[i]);
        while (const TreeWalk::Entry* e = walk.next()) {
            if (ScanToken::isCancelled(token))
                break;
            // Passed over, not skipped: what lies below an excluded folder is tested in its turn.
            if (!excluded.empty() && excluded.isExcluded(e->path))
                continue;
            if (!e->statOk || e->type != TreeWalk::Type::file)
                continue;
            if (taken.contains(e->path))
                continue;
            // Space on disk: a file with nothing allocated frees nothing.
            const qint64 size = e->allocated;
            if (size <= 0)
                continue;
            if (!files.emplace(e->device, e->inode).second)
                continue;
            taken.insert(e->path);
            Path url(e->path);
            const MailAttachment::Category category = MailAttachment::classify(url);
            found.append(MailAttachment { std::move(url), size, e->modified(), category });
            if (found.size() >= limit)
                break;
        }
        if (progress && app) {
            const double fraction = double(i + 1) / double(n);
            QMetaObject::invokeMethod(
                app, [progress, fraction] { progress(fraction); }, Qt::QueuedConnection);
        }
    }
    std::stable_sort(
        found.begin(), found.end(), [](const MailAttachment& a, const MailAttachment& b) { return a.size > b.size; });
    return found;
}

namespace {

// Ready once the GUI thread has handled every event posted to it before this call (the progress reports).
QFuture<void> afterPostedEvents()
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [promise] { promise->finish(); }, Qt::QueuedConnection);
    else
        promise->finish();
    return done;
}

} // namespace

QCoro::Task<QList<MailAttachment>> scan(ScanTokenPtr token, std::function<void(double)> progress)
{
    QFuture<QList<MailAttachment>> job = QtConcurrent::run(ioPool(), [token, progress] {
        const QList<Path> found = roots();
        if (found.isEmpty())
            return QList<MailAttachment> {};
        return collect(found, token, progress);
    });
    QList<MailAttachment> found = co_await job;
    // A job that finished before it was awaited hands its result over at once, ahead of its queued reports.
    if (progress) {
        QFuture<void> delivered = afterPostedEvents();
        co_await delivered;
    }
    co_return found;
}

} // namespace qv::MailAttachmentScanner

namespace qv {

bool isApplicationRunning(const QString& applicationId, const QList<platform::RunningApps::RunningProcess>& processes)
{
    const auto it = platform::Profile::current().runningAppExecutables.constFind(applicationId);
    if (it == platform::Profile::current().runningAppExecutables.constEnd() || it->isEmpty())
        return false;
    const QSet<QString> names(it->cbegin(), it->cend());
    return !platform::RunningApps::named(processes, names).isEmpty();
}

QStringList runningMailApplications(const QList<platform::RunningApps::RunningProcess>& processes)
{
    QStringList out;
    for (const platform::Profile::MailApplication& app : platform::Profile::current().mailApplications)
        if (isApplicationRunning(app.id, processes))
            out.append(app.name);
    return out;
}

QStringList runningMailApplications()
{
    const platform::Profile& profile = platform::Profile::current();
    const bool known = std::any_of(profile.mailApplications.cbegin(), profile.mailApplications.cend(),
        [&](const platform::Profile::MailApplication& app) {
            return !profile.runningAppExecutables.value(app.id).isEmpty();
        });
    if (!known)
        return {};
    return runningMailApplications(platform::RunningApps::listNow());
}

bool isMailRunning()
{
    return !runningMailApplications().isEmpty();
}

} // namespace qv
