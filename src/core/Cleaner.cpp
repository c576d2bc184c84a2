#include "core/Cleaner.h"

#include "core/AppEvents.h"
#include "core/DeletionGuard.h"
#include "core/ExclusionStore.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/FullDiskAccess.h"
#include "core/SafeScanCache.h"
#include "core/Shell.h"
#include "core/TaskPool.h"
#include "core/TrashService.h"
#include "platform/Profile.h"
#include "platform/Trash.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qv::Cleaner {

namespace {

const char* const kGuardDefault = "安全校验未通过：受保护路径";
const char* const kNeedsFullDiskAccess = "需要完全磁盘访问权限才能清理其他应用的容器，请先授权后重试";
const char* const kAdminPrompt = "Quillotaver 需要管理员权限来清理系统级缓存。此操作会永久删除，无法从废纸篓恢复。";
const char* const kAdminCancelled = "已取消授权，未清理";
const char* const kAdminNotAsked = "需要管理员权限才能清理，自动清理不会请求授权，未清理";
const char* const kThroughLink = "安全校验未通过：路径经过链接";

struct Pair {
    qsizetype index; // into the run's entries
    Path url;
};

// A folder that went to the Trash: its former path and where it is now.
using MovedFolder = std::pair<Path, Path>;

struct Run {
    CleanReport report;
    QList<Pair> admin; // outside the home folder, move failed: for the one administrator command
    QList<MovedFolder> trashedFolders; // measured where they landed once the report is out
};

// Measuring is not the I/O pool's: a large folder's count of every file below it must not hold up listings.
// Never destroyed: a measurement still running at exit ends with the process.
QThreadPool& measuringPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 8));
        return p;
    }();
    return *pool;
}

QFuture<QMap<Path, qint64>> measureInTrash(QList<MovedFolder> folders)
{
    using Size = std::pair<Path, qint64>;
    return QtConcurrent::mappedReduced<QMap<Path, qint64>>(
        &measuringPool(), std::move(folders),
        [](const MovedFolder& f) { return Size(f.first, itemInfo(f.second).size); },
        [](QMap<Path, qint64>& sizes, const Size& one) { sizes.insert(one.first, one.second); });
}

bool isStrictlyInside(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// The home folder resolved the way the deletion guard resolves paths, so both sides of a test compare alike.
std::string normalisedHome()
{
    const std::string home = platform::Profile::current().home().native();
    return DeletionGuard::resolveExistingPrefix(home).value_or(home);
}

// The Full Disk Access test with the home folder's two forms worked out once, for a run over many items.
class AccessGate {
public:
    AccessGate()
        : m_profile(platform::Profile::current())
        , m_home(m_profile.home().native())
    {
        if (m_profile.fullDiskAccessPrefixes.isEmpty())
            return;
        const std::string resolved = normalisedHome();
        for (const QString& templ : m_profile.fullDiskAccessPrefixes) {
            const std::string prefix = m_profile.expand(templ).native();
            m_prefixes.push_back(prefix);
            // The same place reached through the resolved home folder.
            if (resolved != m_home && prefix.compare(0, m_home.size(), m_home) == 0)
                m_prefixes.push_back(resolved + prefix.substr(m_home.size()));
        }
    }

    bool needs(const Path& path) const
    {
        if (m_prefixes.empty())
            return false;
        const std::string p = path.lexically_normal().native();
        for (const std::string& prefix : m_prefixes)
            if (p.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }

private:
    const platform::Profile& m_profile;
    std::string m_home;
    std::vector<std::string> m_prefixes;
};

QString guardReason(const DeletionGuard::Verdict& verdict)
{
    return verdict.reason && !verdict.reason->isEmpty() ? *verdict.reason : localized(kGuardDefault);
}

std::string parentText(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == 0 ? std::string("/") : slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool isWithin(const std::string& path, const std::string& folder)
{
    return path == folder || isStrictlyInside(path, folder);
}

// The home folder and the allowed roots as the profile writes them, without a trailing "/", each once.
struct WrittenPlaces {
    std::vector<std::string> homes;
    std::vector<std::string> roots;
};

std::string withoutTrailingSlash(std::string form)
{
    while (form.size() > 1 && form.back() == '/')
        form.pop_back();
    return form;
}

// What the expansion of the profile's templates reads: the profile, the environment and the user's folder
// settings file, which the user-folder templates read on every expansion.
QByteArray writtenPlacesKey(const platform::Profile& profile)
{
    QByteArray key = QByteArray::number(quintptr(&profile));
    for (const char* name :
        { "HOME", "USER", "TMPDIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
        key += '\0' + qgetenv(name);
    QByteArray config = qgetenv("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = qgetenv("HOME") + "/.config";
    struct stat st { };
    if (::stat((config + "/user-dirs.dirs").constData(), &st) == 0)
        key += '\0' + QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino)) + ':'
            + QByteArray::number(qint64(st.st_size)) + ':' + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.'
            + QByteArray::number(qint64(st.st_mtim.tv_nsec));
    return key;
}

// Expanded once for what they read (writtenPlacesKey), not on every run.
std::shared_ptr<const WrittenPlaces> writtenPlaces()
{
    static std::mutex lock;
    static std::shared_ptr<const WrittenPlaces> cached;
    static QByteArray cachedKey;
    const platform::Profile& profile = platform::Profile::current();
    QByteArray key = writtenPlacesKey(profile);
    std::scoped_lock guard(lock);
    if (cached && key == cachedKey)
        return cached;
    auto places = std::make_shared<WrittenPlaces>();
    auto add = [](std::vector<std::string>& to, const std::string& written) {
        const std::string form = withoutTrailingSlash(written);
        if (!form.empty() && form != "/" && std::find(to.begin(), to.end(), form) == to.end())
            to.push_back(form);
    };
    add(places->homes, profile.home().native());
    for (const QString& t : profile.guardAllowedRoots + profile.cleanupRoots)
        add(places->roots, profile.expand(t).native());
    cached = std::move(places);
    cachedKey = std::move(key);
    return cached;
}

// Whether an item reaches the place the guard judged through a link of someone else's making. The item's way
// must be free of links below the home folder for an item in it, else below the outermost allowed root that
// holds it; a link at an allowed root itself (a user folder kept on another disk) is the user's own
// arrangement, and links above those places (a linked /home) are the system's. The item itself is never
// resolved: a link picked itself is removed as the link. One per run; the places are resolved at the first item
// whose parent the guard resolved elsewhere, as no other item needs them. One thread.
class LinkCheck {
public:
    // `item` is the path as the scan found it (already accepted by the guard), `judged` the verdict's path.
    bool passesLink(const Path& item, const Path& judged)
    {
        const std::string parent = parentText(withoutTrailingSlash(item.native()));
        if (parent == parentText(judged.native()))
            return false;
        if (!m_resolved) {
            const std::shared_ptr<const WrittenPlaces> written = writtenPlaces();
            for (const std::string& h : written->homes)
                addForms(m_homes, h);
            for (const std::string& r : written->roots)
                addForms(m_roots, r);
            m_resolved = true;
        }
        std::string base = outermost(m_homes, parent);
        if (base.empty())
            base = outermost(m_roots, parent);
        if (base.empty() || base == parent)
            return false;
        for (size_t at = parent.find('/', base.size() + 1);; at = parent.find('/', at + 1)) {
            const std::string step = parent.substr(0, at);
            struct stat st { };
            if (!isRoot(step) && ::lstat(step.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
                return true;
            if (at == std::string::npos)
                return false;
        }
    }

private:
    // A place in its written form and, when that differs, as the guard resolves it.
    static void addForms(std::vector<std::string>& to, const std::string& form)
    {
        to.push_back(form);
        const std::string resolved = DeletionGuard::resolveExistingPrefix(form).value_or(form);
        if (resolved != form && resolved != "/")
            to.push_back(resolved);
    }

    static std::string outermost(const std::vector<std::string>& places, const std::string& path)
    {
        std::string found;
        for (const std::string& p : places)
            if (isWithin(path, p) && (found.empty() || p.size() < found.size()))
                found = p;
        return found;
    }

    bool isRoot(const std::string& path) const
    {
        return std::find(m_roots.begin(), m_roots.end(), path) != m_roots.end();
    }

    bool m_resolved = false;
    std::vector<std::string> m_homes;
    std::vector<std::string> m_roots;
};

// Everything before the administrator command, on an I/O thread. Items are kept as indices into `entries`:
// copying each entry per pass showed in a run's time. `validated` is the caller's, so that freeing it waits
// until the report is out.
Run removeItems(const QList<ScanEntry>& entries, QList<Pair>& validated)
{
    Run run;
    CleanReport& r = run.report;
    auto fail = [&r](const ScanEntry& e, const QString& reason) { r.failures.append({ e.url, reason }); };
    auto removed = [&r](const ScanEntry& e, qint64 size) {
        r.freed += size;
        r.removed.append(e.url);
    };

    // Every entry is judged before anything is touched, so all refusals lead the failures. Each pass
    // resolves a parent folder once for all the items in it.
    validated.reserve(entries.size());
    ExclusionStore::Batch exclusions = ExclusionStore::shared().batch();
    DeletionGuard::Batch judged;
    LinkCheck links;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const ScanEntry& e = entries.at(i);
        if (exclusions.isExcluded(e.url)) {
            ++r.skipped;
            continue;
        }
        DeletionGuard::Verdict v = judged.validate(e.url);
        if (!v.allowed())
            fail(e, guardReason(v));
        else if (links.passesLink(e.url, *v.path))
            fail(e, localized(kThroughLink));
        else
            validated.append({ i, std::move(*v.path) });
    }

    const std::string home = normalisedHome();
    const AccessGate gate;
    const TrashService::Matcher inTrash;
    platform::Trash::MoveBatch trash;
    DeletionGuard::Batch rejudged;
    for (const Pair& pair : validated) {
        const ScanEntry& e = entries.at(pair.index);
        DeletionGuard::Verdict again = rejudged.validate(pair.url);
        if (!again.allowed()) {
            fail(e, guardReason(again));
            continue;
        }
        // The first verdict's path may itself have become a way through a link since.
        if (links.passesLink(e.url, *again.path)) {
            fail(e, localized(kThroughLink));
            continue;
        }
        const Path url = *again.path;
        const bool gated = gate.needs(url);
        if (gated && FullDiskAccess::status() != FullDiskAccess::Status::granted) {
            fail(e, localized(kNeedsFullDiskAccess));
            continue;
        }
        if (inTrash.contains(url)) {
            // Gone for good once erased: measured now.
            const qint64 size = itemInfo(url).size;
            platform::Trash::Outcome erased = platform::Trash::eraseForGood(url);
            if (erased.ok)
                removed(e, size);
            else
                fail(e, erased.error);
            continue;
        }
        // What leaves is measured, never taken from the scan, which may be from before another clean or a
        // put-back: a file now, a folder (as the scan saw it) in the Trash once every move is done.
        const bool later = e.isDirectory;
        const qint64 size = later ? 0 : itemInfo(url).size;
        platform::Trash::MoveResult moved = trash.move(url);
        if (moved.ok) {
            if (moved.trashedPath)
                r.trashMap.insert(e.url, *moved.trashedPath);
            if (moved.identity)
                r.trashIdentities.insert(e.url, *moved.identity);
            if (later && moved.trashedPath)
                run.trashedFolders.append({ e.url, *moved.trashedPath });
            r.trashedBytes += size;
            removed(e, size);
            continue;
        }
        if (gated || isStrictlyInside(url.native(), home))
            fail(e, moved.error);
        else
            run.admin.append({ pair.index, url });
    }
    return run;
}

} // namespace

void fold(CleanReport& report, const QMap<Path, qint64>& sizes)
{
    for (const qint64 size : sizes) {
        report.freed += size;
        report.trashedBytes += size;
    }
    report.pendingSizes.reset();
}

QCoro::Task<CleanReport> settled(CleanReport report)
{
    if (!report.pendingSizes)
        co_return report;
    const QFuture<QMap<Path, qint64>> sizes = *report.pendingSizes;
    QFuture<void> done(sizes);
    co_await done;
    fold(report, sizes.resultCount() > 0 ? sizes.result() : QMap<Path, qint64> {});
    co_return report;
}

QCoro::Task<std::optional<CleanReport>> settled(std::optional<CleanReport> report)
{
    if (!report || !report->sizesPending())
        co_return report;
    QCoro::Task<CleanReport> settling = settled(*std::move(report));
    co_return co_await std::move(settling);
}

void whenMeasured(
    const CleanReport& report, QObject* context, std::function<void(const QMap<Path, qint64>& sizes)> then)
{
    if (!report.pendingSizes || !context)
        return;
    const QFuture<QMap<Path, qint64>> sizes = *report.pendingSizes;
    // A watcher, not a continuation: a future takes one continuation, and several parties wait for this one.
    auto* watcher = new QFutureWatcher<void>(context);
    QObject::connect(watcher, &QFutureWatcher<void>::finished, context, [watcher, sizes, then = std::move(then)] {
        watcher->deleteLater();
        then(sizes.resultCount() > 0 ? sizes.result() : QMap<Path, qint64> {});
    });
    watcher->setFuture(QFuture<void>(sizes));
}

void whenSettled(const CleanReport& report, QObject* context, std::function<void(const CleanReport&)> then)
{
    CleanReport known = report;
    known.pendingSizes.reset(); // the sizes fold in below
    whenMeasured(report, context, [known = std::move(known), then = std::move(then)](const QMap<Path, qint64>& sizes) {
        CleanReport full = known;
        fold(full, sizes);
        then(full);
    });
}

void settleWhenKnown(std::optional<CleanReport>& slot, QObject* context, std::function<void()> changed)
{
    if (!slot || !slot->pendingSizes)
        return;
    std::optional<CleanReport>* at = &slot;
    whenSettled(*slot, context, [at, removed = slot->removed, changed = std::move(changed)](const CleanReport& full) {
        // Another removal's report, or none, may stand there by now: a removed path leaves only once.
        if (!*at || !(*at)->pendingSizes || (*at)->removed != removed)
            return;
        *at = full;
        changed();
    });
}

QString freedText(const CleanReport& report)
{
    if (!report.pendingSizes)
        return removedBytesText(report.freed - report.trashedBytes, report.trashedBytes);
    const QString measuring = localized("已移到废纸篓，正在统计大小");
    const qint64 deleted = report.freed - report.trashedBytes;
    return deleted > 0 ? fill(localized("{0}，{1}"), { removedBytesText(deleted, 0), measuring }) : measuring;
}

bool needsFullDiskAccess(const Path& path)
{
    return AccessGate().needs(path);
}

QString escalationNotAskedReason()
{
    return localized(kAdminNotAsked);
}

void postFailureNoticeIfNeeded(const CleanReport& report)
{
    if (report.failures.isEmpty())
        return;
    AppEvents::shared().postCleanReportDidFail(CleanFailureNotice(report));
}

QCoro::Task<CleanReport> clean(QList<ScanEntry> entries, bool allowEscalation)
{
    // Futures and tasks are held in locals before awaiting: temporaries inside a co_await expression are
    // mishandled by some compilers.
    QFuture<Run> items = QtConcurrent::run(ioPool(), [entries](QPromise<Run>& promise) {
        QList<Pair> validated;
        Run run = removeItems(entries, validated);
        QList<MovedFolder> folders = std::move(run.trashedFolders);
        run.trashedFolders.clear();
        std::shared_ptr<QPromise<QMap<Path, qint64>>> sizes;
        if (!folders.isEmpty()) {
            sizes = std::make_shared<QPromise<QMap<Path, qint64>>>();
            sizes->start();
            run.report.pendingSizes = sizes->future();
        }
        promise.addResult(std::move(run));
        promise.finish();
        // The measuring threads start once the report is on its way, on this thread: neither the report nor
        // the GUI thread waits for them.
        if (sizes)
            measureInTrash(std::move(folders)).then([sizes](const QMap<Path, qint64>& measured) {
                sizes->addResult(measured);
                sizes->finish();
            });
    });
    Run run = co_await items;
    CleanReport& r = run.report;

    if (!run.admin.isEmpty() && !allowEscalation) {
        for (const Pair& pair : run.admin)
            r.failures.append({ entries.at(pair.index).url, localized(kAdminNotAsked) });
    } else if (!run.admin.isEmpty()) {
        QList<Path> paths;
        for (const Pair& pair : run.admin)
            paths.append(pair.url);
        // Measured again just before the command: the authorisation dialog may have stood open for a while.
        QFuture<QList<qint64>> measuring = QtConcurrent::run(ioPool(), [paths] {
            QList<qint64> sizes;
            for (const Path& p : paths)
                sizes.append(itemInfo(p).size);
            return sizes;
        });
        const QList<qint64> sizes = co_await measuring;
        QCoro::Task<Shell::RootRemoval> removal = Shell::removeAsRoot(paths, localized(kAdminPrompt));
        const Shell::RootRemoval removed = co_await std::move(removal);
        // Only what the root side says it removed is reported removed; it judged and opened each path itself.
        for (qsizetype i = 0; i < run.admin.size(); ++i) {
            const ScanEntry& e = entries.at(run.admin.at(i).index);
            const Shell::PathOutcome& outcome = removed.paths.at(i);
            if (outcome.removed) {
                r.freed += sizes.at(i);
                r.removed.append(e.url);
            } else {
                r.failures.append({ e.url, removed.cancelled ? localized(kAdminCancelled) : outcome.reason });
            }
        }
    }

    SafeScanCache::shared().clear(); // no screen may reuse a scan from before this removal
    postFailureNoticeIfNeeded(r);
    co_return r;
}

} // namespace qv::Cleaner
