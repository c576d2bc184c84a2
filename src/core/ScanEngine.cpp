#include "core/ScanEngine.h"

#include "core/Bounded.h"
#include "core/ExclusionStore.h"
#include "core/Format.h"
#include "core/MediaGuard.h"
#include "platform/Profile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::ScanEngine {

namespace {

// A folder itself. A link to one is not listed: its children's paths would name places outside the rule's.
bool isFolder(const Path& p)
{
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A regular file itself, a link not followed.
bool isRegularFile(const Path& p)
{
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool hasWildcards(const std::string& s)
{
    return s.find_first_of("*?[") != std::string::npos;
}

std::string expandHome(const QString& templ)
{
    const std::string t = pathFromUtf8(templ).native();
    if (t == "~" || t.starts_with("~/"))
        return platform::Profile::current().home().native() + t.substr(1);
    return t;
}

// Walks below an open folder; takes ownership of fd. Returns false once the walk must stop.
bool walk(int fd, const Path& dirPath, const MediaGuard& guard, int cap, const ScanTokenPtr& token, Walk& out,
    int& sinceCheck)
{
    DIR* dir = fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return true;
    }
    bool go = true;
    while (go) {
        struct dirent* e = readdir(dir);
        if (!e)
            break;
        if (e->d_name[0] == '.')
            continue; // hidden files and folders, "." and ".." among them
        if (++sinceCheck >= 256) {
            sinceCheck = 0;
            // An abandoned or cancelled walk stops soon instead of running to the end of a huge tree.
            if (ScanToken::isCancelled(token)) {
                go = false;
                break;
            }
        }
        const Path child = dirPath / e->d_name;
        if (guard.isProtected(child))
            continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : 0;
        }
        if (type == DT_REG) {
            out.files.append(child);
        } else if (type == DT_DIR) {
            int sub = openat(dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0)
                go = walk(sub, child, guard, cap, token, out, sinceCheck);
        }
        if (out.files.size() >= cap) {
            out.capped = true;
            go = false;
        }
    }
    closedir(dir);
    return go;
}

struct Measured {
    bool excluded = false;
    ItemInfo info;
};

// The threads that evaluate rules. Apart from the I/O pool, so that calls hung on a dead volume can never
// keep a rule from starting, and the rules' own waiting never takes a thread the I/O work needs.
QThreadPool* rulePool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool; // never destroyed, like the I/O pool
        p->setObjectName(QStringLiteral("qv-rules"));
        p->setMaxThreadCount(32);
        return p;
    }();
    return pool;
}

// Runs one blocking call on the I/O pool and waits for it on this (non-GUI) thread at most `seconds`, and
// with a token only until the scan is cancelled: its value, or none. The call is never interrupted; a late
// value is dropped.
template <typename T> std::optional<T> waitBounded(double seconds, std::function<T()> work, const ScanTokenPtr& token)
{
    struct Shared {
        std::mutex lock;
        std::condition_variable ready;
        std::optional<T> value;
    };
    auto shared = std::make_shared<Shared>();
    ioPool()->start([shared, work = std::move(work)] {
        T v = work();
        std::scoped_lock lock(shared->lock);
        shared->value = std::move(v);
        shared->ready.notify_all();
    });
    const QDeadlineTimer deadline(qint64(std::clamp(seconds * 1000.0, 0.0, 9.0e15)), Qt::PreciseTimer);
    std::unique_lock lock(shared->lock);
    while (!shared->value) {
        if (ScanToken::isCancelled(token) || deadline.hasExpired())
            return std::nullopt;
        const qint64 wait = std::min<qint64>(deadline.remainingTime(), 10);
        shared->ready.wait_for(lock, std::chrono::milliseconds(std::max<qint64>(wait, 1)));
    }
    return std::move(shared->value);
}

// Candidates measured one after another on an I/O thread, watched by the rule's thread: an item that takes
// longer than the time limit is given up (its thread finishes it on its own and the value is dropped) and a
// new worker goes on from the next item. The rule's thread only wakes to read what is done.
class MeasureRun {
public:
    using Measure = std::function<ItemInfo(const Path&)>;

    MeasureRun(QList<Path> candidates, Measure measure, ScanTokenPtr token)
        : m_candidates(std::make_shared<const QList<Path>>(std::move(candidates)))
        , m_measure(std::move(measure))
        , m_token(std::move(token))
    { }
    ~MeasureRun() { abandon(); }

    qsizetype size() const { return m_candidates->size(); }

    // Starts (or restarts) measuring at item `from`.
    void start(qsizetype from)
    {
        abandon();
        m_batch = std::make_shared<Batch>();
        m_batch->from = from;
        m_batch->done = from;
        m_batch->values.resize(size_t(size() - from));
        ioPool()->start([batch = m_batch, items = m_candidates, measure = m_measure, token = m_token] {
            for (qsizetype i = batch->from; i < items->size(); ++i) {
                if (batch->abandoned.load() || ScanToken::isCancelled(token))
                    return;
                const Path& candidate = items->at(i);
                // The exclusion test may resolve a link, so it runs here together with the measurement.
                Measured r;
                r.excluded = ExclusionStore::shared().isExcluded(candidate);
                if (!r.excluded)
                    r.info = measure(candidate);
                // A measurement that ends after the scan was cancelled is not kept, as if it had been cut short.
                if (ScanToken::isCancelled(token))
                    return;
                std::scoped_lock lock(batch->lock);
                batch->values[size_t(i - batch->from)] = std::move(r);
                batch->done = i + 1;
                if (batch->done == items->size() || batch->waiting)
                    batch->ready.notify_all();
            }
        });
    }

    // Waits until item `index` is measured, the time limit for it passes, or the scan is cancelled; returns
    // how many items are measured (more than `index` when it is ready).
    qsizetype waitFor(qsizetype index, double seconds)
    {
        if (!m_batch)
            return index; // never started: the scan was cancelled before the first item
        QDeadlineTimer deadline(qint64(seconds * 1000), Qt::PreciseTimer);
        std::unique_lock lock(m_batch->lock);
        qsizetype seen = m_batch->done;
        while (m_batch->done <= index) {
            if (ScanToken::isCancelled(m_token) || deadline.hasExpired())
                break;
            m_batch->waiting = true;
            const qint64 wait = std::clamp<qint64>(deadline.remainingTime(), 1, 10);
            m_batch->ready.wait_for(lock, std::chrono::milliseconds(wait));
            m_batch->waiting = false;
            if (m_batch->done != seen) {
                // Another item finished: the limit counts from there, for the one being measured now.
                seen = m_batch->done;
                deadline = QDeadlineTimer(qint64(seconds * 1000), Qt::PreciseTimer);
            }
        }
        return m_batch->done;
    }

    Measured take(qsizetype index)
    {
        std::scoped_lock lock(m_batch->lock);
        return std::move(*m_batch->values[size_t(index - m_batch->from)]);
    }

    void abandon()
    {
        if (m_batch)
            m_batch->abandoned.store(true);
    }

private:
    struct Batch {
        std::mutex lock;
        std::condition_variable ready;
        std::vector<std::optional<Measured>> values; // from `from` on
        qsizetype from = 0;
        qsizetype done = 0; // items measured, counted from the first candidate
        bool waiting = false;
        std::atomic<bool> abandoned { false };
    };
    std::shared_ptr<const QList<Path>> m_candidates;
    Measure m_measure;
    ScanTokenPtr m_token;
    std::shared_ptr<Batch> m_batch;
};

struct ScanState {
    QList<ScanRule> rules;
    ScanTokenPtr token;
    std::function<void(const Progress&)> progress;
    Options options;
    std::vector<std::optional<RuleResult>> results;
    std::mutex lock; // guards everything below
    qsizetype next = 0;
    int completed = 0;
    int running = 0;
    int peak = 0;
    std::vector<bool> started; // per rule: evaluation begun and not yet ended
    QElapsedTimer sincePost;
};

// What progress names after a rule ended: the earliest-started rule still running, else the next to start, else
// the one that just ended (the scan is then over).
QString runningRuleName(const ScanState& state, qsizetype ended)
{
    for (qsizetype i = 0; i < state.rules.size(); ++i) {
        if (state.started[size_t(i)])
            return localized(state.rules.at(i).name);
    }
    const qsizetype shown = state.next < state.rules.size() ? state.next : ended;
    return localized(state.rules.at(shown).name);
}

RuleResult makeResult(RuleResult result, QList<ScanEntry> entries, qint64 total, int kept)
{
    std::stable_sort(
        entries.begin(), entries.end(), [](const ScanEntry& a, const ScanEntry& b) { return a.size > b.size; });
    if (entries.size() > kept)
        entries.resize(kept);
    result.entries = std::move(entries);
    result.totalSize = total;
    return result;
}

// One rule's evaluation, blocking, on a thread of the rule pool.
RuleResult evaluate(const ScanRule& rule, const ScanTokenPtr& token, const Options& options)
{
    const Limits& lim = options.limits;
    RuleResult result;
    result.rule = rule;
    if (isCancelled(token))
        return result;
    const QDeadlineTimer deadline(qint64(lim.ruleDeadline * 1000), Qt::PreciseTimer);
    std::optional<QDateTime> cutoff;
    if (rule.minAgeDays) {
        const QDateTime c = QDateTime::currentDateTime().addDays(-*rule.minAgeDays);
        if (c.isValid())
            cutoff = c;
    }
    const MediaGuard guard(platform::Profile::current());
    // A folder measurement in progress stops walking once the scan is cancelled.
    const auto measure = options.itemInfo ? options.itemInfo : [token](const Path& p) { return itemInfo(p, token); };
    const auto list = options.listChildren ? options.listChildren : [](const Path& p) { return listChildren(p); };
    const auto walkFiles = options.enumerateFiles
        ? options.enumerateFiles
        : [](const Path& p, int cap, const ScanTokenPtr& t) { return enumerateFiles(p, cap, t); };

    QList<ScanEntry> accepted;
    qint64 total = 0;
    int consecutive = 0;
    bool finish = false;
    for (const QString& templ : rule.paths) {
        if (isCancelled(token))
            break;
        if (deadline.hasExpired()) {
            result.truncated = true;
            break;
        }
        const bool wild = hasWildcards(expandHome(templ));
        // Globbing touches the disk too, so it is bounded by what is left of the rule's budget.
        // Temporaries stay out of co_await expressions: this compiler destroys some of them twice.
        std::function<QList<Path>()> expandWork = [templ] { return expandPaths(templ); };
        const double remaining = double(std::max<qint64>(deadline.remainingTime(), 0)) / 1000.0;
        auto roots = waitBounded<QList<Path>>(remaining, std::move(expandWork), token);
        if (!roots) {
            if (!isCancelled(token)) {
                ++result.skipped;
                result.truncated = true;
            }
            break;
        }
        roots->removeIf([&](const Path& p) { return guard.isProtected(p); });

        QList<Path> candidates;
        if (rule.kind == ItemKind::entries && wild) {
            candidates = *roots;
        } else if (rule.kind == ItemKind::entries) {
            for (const Path& root : std::as_const(*roots)) {
                if (isCancelled(token))
                    break;
                // A template that names a file finds that file; only a folder has children to list.
                std::function<QList<Path>()> listWork
                    = [list, root] { return isFolder(root) ? list(root) : QList<Path> { root }; };
                auto children = waitBounded<QList<Path>>(lim.listTimeout, std::move(listWork), token);
                if (!children) {
                    if (isCancelled(token))
                        break;
                    ++result.skipped;
                    if (deadline.hasExpired()) {
                        result.truncated = true;
                        finish = true;
                        break;
                    }
                    continue;
                }
                candidates += *children;
            }
        } else {
            for (const Path& root : std::as_const(*roots)) {
                if (isCancelled(token))
                    break;
                const int cap = lim.filesPerWalk;
                std::function<Walk()> walkWork = [walkFiles, root, cap, token] {
                    return isRegularFile(root) ? Walk { { root }, false } : walkFiles(root, cap, token);
                };
                auto walked = waitBounded<Walk>(lim.walkTimeout, std::move(walkWork), token);
                if (!walked) {
                    if (isCancelled(token))
                        break;
                    ++result.skipped;
                    result.truncated = true;
                    finish = true;
                    break;
                }
                // A walk that stopped at its cap has not seen everything.
                if (walked->capped)
                    result.truncated = true;
                candidates += walked->files;
            }
        }
        if (finish)
            break;

        candidates.removeIf([&](const Path& p) { return guard.isProtected(p); });
        MeasureRun run(candidates, measure, token);
        if (run.size() > 0 && !isCancelled(token))
            run.start(0);
        qsizetype next = 0;
        while (next < run.size()) {
            const qsizetype done = run.waitFor(next, lim.measureTimeout);
            if (done <= next && isCancelled(token)) {
                finish = true;
                break;
            }
            if (done <= next) {
                // The item at `next` outran its time limit: skip it and go on with a fresh worker.
                ++result.skipped;
                ++consecutive;
                if (consecutive > lim.consecutiveTimeouts || deadline.hasExpired()) {
                    result.truncated = true;
                    finish = true;
                    break;
                }
                ++next;
                if (next < run.size())
                    run.start(next);
                continue;
            }
            for (; next < done; ++next) {
                const Path& candidate = candidates.at(next);
                const Measured m = run.take(next);
                if (m.excluded)
                    continue;
                if (deadline.hasExpired()) {
                    result.truncated = true;
                    finish = true;
                    break;
                }
                consecutive = 0;
                const ItemInfo& info = m.info;
                if (info.size < rule.minSize.value_or(0))
                    continue;
                if (cutoff && info.modified && *info.modified > *cutoff)
                    continue;
                total += info.size;
                if (info.size > 0) {
                    ScanEntry entry;
                    entry.url = candidate;
                    entry.size = info.size;
                    entry.modified = info.modified;
                    entry.isDirectory = info.isDirectory;
                    accepted.append(std::move(entry));
                }
            }
            if (finish)
                break;
        }
        if (finish)
            break;
    }
    return makeResult(std::move(result), std::move(accepted), total, lim.entriesKept);
}

void postProgress(const std::function<void(const Progress&)>& progress, Progress p)
{
    if (!progress)
        return;
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [progress, p] { progress(p); }, Qt::QueuedConnection);
    else
        progress(p);
}

constexpr qint64 kProgressIntervalMs = 100;

// One of the concurrent lanes, on a pool thread: takes the next rule not yet started until none is left.
// Progress reaches the GUI thread at most every 100 ms, and always for the last rule.
void lane(ScanState& state)
{
    for (;;) {
        qsizetype i = 0;
        {
            std::scoped_lock lock(state.lock);
            if (state.next >= state.rules.size())
                return;
            i = state.next++;
            state.peak = std::max(state.peak, ++state.running);
            state.started[size_t(i)] = true;
        }
        RuleResult r = evaluate(state.rules.at(i), state.token, state.options);
        std::optional<Progress> post;
        {
            std::scoped_lock lock(state.lock);
            --state.running;
            state.started[size_t(i)] = false;
            state.results[size_t(i)] = std::move(r);
            ++state.completed;
            if (state.completed == state.rules.size() || !state.sincePost.isValid()
                || state.sincePost.elapsed() >= kProgressIntervalMs) {
                state.sincePost.start();
                post = Progress { state.completed, int(state.rules.size()), runningRuleName(state, i) };
            }
        }
        if (post)
            postProgress(state.progress, *post);
    }
}

} // namespace

bool isCancelled(const ScanTokenPtr& token)
{
    return ScanToken::isCancelled(token);
}

QCoro::Task<QList<RuleResult>> scan(
    QList<ScanRule> rules, ScanTokenPtr token, std::function<void(const Progress&)> progress, Options options)
{
    // Shared with the pool threads: they hold it to the last lane even if this frame were to go first.
    auto shared = std::make_shared<ScanState>();
    ScanState& state = *shared;
    state.rules = ExclusionStore::shared().withoutExcludedRules(rules);
    if (state.rules.isEmpty())
        co_return {};
    state.token = std::move(token);
    state.progress = std::move(progress);
    state.options = std::move(options);
    state.results.resize(size_t(state.rules.size()));
    state.started.assign(size_t(state.rules.size()), false);

    const int width = std::max(1, std::min<int>(state.options.limits.rulesAtOnce, int(state.rules.size())));
    // The whole walk runs on the rule pool; this thread is resumed once, when every lane is done.
    QFuture<void> all = QtConcurrent::run(rulePool(), [shared, width] {
        QList<QFuture<void>> lanes;
        for (int i = 1; i < width; ++i)
            lanes.append(QtConcurrent::run(rulePool(), [shared] { lane(*shared); }));
        lane(*shared);
        for (QFuture<void>& l : lanes)
            l.waitForFinished();
    });
    co_await all;

    if (state.options.peakConcurrent)
        *state.options.peakConcurrent = state.peak;
    QList<RuleResult> out;
    out.reserve(state.rules.size());
    for (auto& r : state.results)
        out.append(std::move(*r));
    co_return out;
}

QList<Path> expandPaths(const QString& templ)
{
    const platform::Profile& profile = platform::Profile::current();
    const std::string expanded = expandHome(templ);
    const std::string segment = profile.containersSegment.toStdString();
    const std::string marker = segment.empty() ? std::string() : segment + "*/";
    const size_t at = marker.empty() ? std::string::npos : expanded.find(marker);
    if (at == std::string::npos)
        return expandPathPattern(Path(expanded));

    const Path base = expanded.substr(0, at) + segment.substr(0, segment.size() - 1);
    const std::string rest = expanded.substr(at + marker.size());
    std::vector<std::string> names;
    // Only the names are read here; each container's pattern is expanded without passing through links.
    const int baseFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (DIR* dir = baseFd >= 0 ? fdopendir(baseFd) : nullptr) {
        while (struct dirent* e = readdir(dir)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        closedir(dir);
    } else if (baseFd >= 0) {
        ::close(baseFd);
    }
    std::sort(names.begin(), names.end());
    const MediaGuard guard(profile);
    QList<Path> out;
    for (const std::string& n : names) {
        const Path container = base / n;
        if (guard.isProtected(container))
            continue;
        out += expandPathPattern(Path(container.native() + "/" + rest));
    }
    return out;
}

QList<Path> listChildren(const Path& folder)
{
    QList<Path> out;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return out;
    }
    while (struct dirent* e = readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        out.append(folder / n);
    }
    closedir(dir);
    return out;
}

Walk enumerateFiles(const Path& folder, int cap, const ScanTokenPtr& token)
{
    Walk out;
    const MediaGuard guard(platform::Profile::current());
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return out;
    int sinceCheck = 0;
    walk(fd, folder, guard, cap, token, out, sinceCheck);
    return out;
}

EntryInfo entryInfo(const Path& path)
{
    const ItemInfo i = itemInfo(path);
    return { i.size, i.modified, i.isDirectory };
}

} // namespace qv::ScanEngine
