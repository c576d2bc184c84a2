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
#include "platform/HeapArenas.h"
#include "platform/Profile.h"
#include "platform/Trash.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_set>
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

// What the second pass did with one item, put into the report in the items' order once all are done.
struct Step {
    enum class Kind { failed, erased, trashed, admin } kind = Kind::failed;
    QString reason; // failed
    qint64 size = 0; // erased or trashed: measured as it left; a folder is measured in the Trash later
    std::optional<Path> trashedPath;
    std::optional<platform::Trash::EntryIdentity> identity;
    Path url; // admin: the path for the privileged remover
    // Trashed: the former path once for each of the report's lists and maps (removed, trashMap,
    // trashIdentities, trashedFolders) and the Trash path once more, copied on the moving thread so that the
    // thread assembling the report only moves them.
    Path former[4];
    Path trashedCopy;
};

// The second pass of one thread: its own guard batch and Trash batch (neither is shared between threads);
// the rest is read only.
struct Mover {
    const std::string& home;
    const AccessGate& gate;
    const TrashService::Matcher& inTrash;
    LinkCheck* links;
    DeletionGuard::Batch rejudged {};
    platform::Trash::MoveBatch trash {};

    Step step(const ScanEntry& e, const Path& judged)
    {
        Step s;
        DeletionGuard::Verdict again = rejudged.validate(judged);
        if (!again.allowed()) {
            s.reason = guardReason(again);
            return s;
        }
        // The first verdict's path may itself have become a way through a link since.
        if (links->passesLink(e.url, *again.path)) {
            s.reason = localized(kThroughLink);
            return s;
        }
        const Path& url = *again.path;
        const bool gated = gate.needs(url);
        if (gated && FullDiskAccess::status() != FullDiskAccess::Status::granted) {
            s.reason = localized(kNeedsFullDiskAccess);
            return s;
        }
        if (inTrash.contains(url)) {
            // Gone for good once erased: measured now.
            const qint64 size = itemInfo(url).size;
            platform::Trash::Outcome erased = platform::Trash::eraseForGood(url);
            if (!erased.ok) {
                s.reason = erased.error;
                return s;
            }
            s.kind = Step::Kind::erased;
            s.size = size;
            return s;
        }
        // What leaves is measured, never taken from the scan, which may be from before another clean or a
        // put-back: a file now, a folder (as the scan saw it) in the Trash once every move is done.
        const qint64 size = e.isDirectory ? 0 : itemInfo(url).size;
        platform::Trash::MoveResult moved = trash.move(url);
        if (moved.ok) {
            s.kind = Step::Kind::trashed;
            s.size = size;
            for (Path& copy : s.former)
                copy = e.url;
            if (moved.trashedPath)
                s.trashedCopy = *moved.trashedPath;
            s.trashedPath = std::move(moved.trashedPath);
            s.identity = std::move(moved.identity);
            return s;
        }
        if (gated || isStrictlyInside(url.native(), home)) {
            s.reason = moved.error;
            return s;
        }
        s.kind = Step::Kind::admin;
        s.url = url;
        return s;
    }
};

// Path's own order for paths without "//" or a trailing "/", name by name: byte by byte with "/" before any
// other byte. Only a hint for map insertion: a pair it misjudges costs a search, never a wrong map.
bool beforeInPathOrder(const std::string& a, const std::string& b)
{
    const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (ia == a.end() || ib == b.end())
        return ia == a.end() && ib != b.end();
    if (*ia == '/' || *ib == '/')
        return *ia == '/';
    return static_cast<unsigned char>(*ia) < static_cast<unsigned char>(*ib);
}

// Whether an item of the run lies below another one, or is named twice: then the order of the moves decides
// what happens, so they go one by one. The paths are the guard's, normalised and without a trailing "/".
bool anyNested(const QList<Pair>& items)
{
    std::unordered_set<std::string_view> paths;
    paths.reserve(size_t(items.size()));
    for (const Pair& p : items)
        if (!paths.insert(p.url.native()).second)
            return true;
    for (const Pair& p : items) {
        const std::string_view s = p.url.native();
        for (size_t slash = s.rfind('/'); slash != std::string_view::npos && slash > 0; slash = s.rfind('/', slash - 1))
            if (paths.count(s.substr(0, slash)))
                return true;
    }
    return false;
}

// Renames into one Trash overlap in part on the kernel's side (the .trashinfo's creation and write); a few
// threads are enough, and a small run is not worth waking them.
int helpersFor(qsizetype items)
{
    constexpr qsizetype perThread = 16;
    constexpr int most = 3;
    return int(std::clamp<qsizetype>(items / perThread - 1, 0, most));
}

// Runs work(next, first) on this thread (first) and on up to `helpers` threads of the I/O pool, which share
// the counter `next`; returns once this thread is done and every helper that started has finished. A helper
// the pool starts only after that returns at once, so a busy pool never holds the run up.
template <class Work> void shareOut(int helpers, Work&& work)
{
    std::atomic<qsizetype> next { 0 };
    if (helpers <= 0) {
        work(next, true);
        return;
    }
    struct Shared {
        std::mutex lock;
        std::condition_variable idle;
        int active = 0;
        bool closed = false;
    };
    auto shared = std::make_shared<Shared>();
    for (int h = 0; h < helpers; ++h)
        ioPool()->start([shared, &work, &next] {
            {
                std::scoped_lock locked(shared->lock);
                if (shared->closed)
                    return; // `work` and `next` are gone
                ++shared->active;
            }
            work(next, false);
            std::scoped_lock locked(shared->lock);
            if (--shared->active == 0)
                shared->idle.notify_all();
        });
    work(next, true);
    std::unique_lock locked(shared->lock);
    shared->closed = true;
    shared->idle.wait(locked, [&shared] { return shared->active == 0; });
}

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
    std::vector<Step> steps(size_t(validated.size()));
    const auto stepAll = [&](Mover& mover, std::atomic<qsizetype>& next) {
        for (qsizetype i = next++; i < validated.size(); i = next++)
            steps[size_t(i)] = mover.step(entries.at(validated.at(i).index), validated.at(i).url);
    };
    const int helpers = anyNested(validated) ? 0 : helpersFor(validated.size());
    shareOut(helpers, [&](std::atomic<qsizetype>& next, bool first) {
        if (first) {
            // This thread keeps the first pass's link check: its places are resolved already when needed.
            Mover mover { home, gate, inTrash, &links };
            stepAll(mover, next);
        } else {
            LinkCheck own;
            Mover mover { home, gate, inTrash, &own };
            stepAll(mover, next);
        }
    });

    for (qsizetype i = 0; i < validated.size(); ++i) {
        const ScanEntry& e = entries.at(validated.at(i).index);
        Step& step = steps[size_t(i)];
        switch (step.kind) {
        case Step::Kind::failed:
            fail(e, step.reason);
            break;
        case Step::Kind::erased:
            removed(e, step.size);
            break;
        case Step::Kind::trashed:
            r.trashedBytes += step.size;
            r.freed += step.size;
            r.removed.append(std::move(step.former[0]));
            if (e.isDirectory && step.trashedPath)
                run.trashedFolders.append({ std::move(step.former[3]), std::move(*step.trashedPath) });
            break;
        case Step::Kind::admin:
            run.admin.append({ validated.at(i).index, std::move(step.url) });
            break;
        }
    }

    // The maps are built in their own order, each entry at the end, and handed over whole: a search and two
    // copies per entry showed in large runs. Stable, so that of two entries under one former path the later
    // one stays, as before.
    std::vector<qsizetype> trashed;
    for (qsizetype i = 0; i < validated.size(); ++i)
        if (steps[size_t(i)].kind == Step::Kind::trashed)
            trashed.push_back(i);
    std::stable_sort(trashed.begin(), trashed.end(), [&steps](qsizetype a, qsizetype b) {
        return beforeInPathOrder(steps[size_t(a)].former[1].native(), steps[size_t(b)].former[1].native());
    });
    std::map<Path, Path> trashMap;
    std::map<Path, platform::Trash::EntryIdentity> identities;
    for (const qsizetype i : trashed) {
        Step& step = steps[size_t(i)];
        if (step.trashedPath)
            trashMap.insert_or_assign(trashMap.end(), std::move(step.former[1]), std::move(step.trashedCopy));
        if (step.identity)
            identities.insert_or_assign(identities.end(), std::move(step.former[2]), std::move(*step.identity));
    }
    r.trashMap = QMap<Path, Path>(std::move(trashMap));
    r.trashIdentities = QMap<Path, platform::Trash::EntryIdentity>(std::move(identities));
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

void release(CleanReport report)
{
    if (report.removed.size() + report.failures.size() < 256)
        return;
    ioPool()->start([gone = std::make_shared<CleanReport>(std::move(report))]() mutable {
        gone.reset();
        platform::HeapArenas::release(); // with another reference left this merges little; that one's release does the
                                         // rest
    });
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
