/*
 * Measures the disk space held below a folder and lists one folder's entries from that
 * measurement. A scan resolves the root, walks the tree on several threads that trade folders
 * through a shared queue, and adds each finished folder's bytes into its parent until the root
 * completes. Each thread collects its own records and hands them over when it ends, so the folder
 * map is built only after the walk has returned. Listing a folder reads the disk again for names
 * and file sizes but takes folder sizes from the snapshot, under the same skip rules, so both
 * agree on what counts.
 */
#include "spacemap/SpaceScanner.h"

#include "core/MediaGuard.h"
#include "platform/Profile.h"
#include "platform/PseudoFileSystem.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv {

namespace {

// Stands for "no report sent yet". It must be tested before any subtraction, since a time minus
// the smallest qint64 would overflow.
constexpr qint64 kNever = std::numeric_limits<qint64>::min();
constexpr qint64 kProgressIntervalNs = 120'000'000;
// With O_NOFOLLOW a folder replaced by a link after it was listed fails to open instead of leading
// the walk elsewhere. O_CLOEXEC keeps the descriptors out of programs started meanwhile.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The clock used when a scan is given none. It is monotonic, so a change of the system time
// neither holds back nor bunches up the progress reports.
qint64 steadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Adds a slash only where the parent lacks one: "/home" and "ann" give "/home/ann", "/" and "usr"
// give "/usr". Folder lookups depend on this, as a doubled slash would be a different key.
std::string joinKey(const std::string& parent, std::string_view name)
{
    std::string out;
    out.reserve(parent.size() + 1 + name.size());
    out = parent;
    if (out.empty() || out.back() != '/')
        out.push_back('/');
    out.append(name);
    return out;
}

bool endsWith(std::string_view s, std::string_view tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Only the bytes of s are lowered, so lowerTail must already be lower case or it can never match.
bool endsWithLower(std::string_view s, std::string_view lowerTail)
{
    if (s.size() < lowerTail.size())
        return false;
    for (size_t i = 0; i < lowerTail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - lowerTail.size() + i])) != lowerTail[i])
            return false;
    return true;
}

std::string lowerUtf8(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size())).toLower().toStdString();
}

// What the skip rules need to know of a folder's path, carried from parent to child so that no folder of the
// walk keeps its whole path: its length, its last bytes (enough for every ending the rules test), and which of
// the rules' watched paths it is a leading part of.
struct FolderTraits {
    // In bytes. Together with leads it tells whether the folder is a watched path without the path
    // itself: a leading part of equal length is the whole.
    size_t length = 0;
    std::string tail;
    std::vector<std::uint32_t> leads; // watched paths that start with this folder's path; usually none
    bool endsWithSlash = false; // only a root of "/" (joinKey adds no second slash after it)
};

// The walk's skip rules for one entry of a folder, fixed for one scan.
class SkipRules {
public:
    SkipRules(const platform::Profile& profile, bool skipNoise)
        : m_macos(profile.kind == platform::Profile::Kind::macos)
        , m_skipNoise(skipNoise)
    {
        const std::string home = standardizedPath(profile.home()).native();
        m_home = watch(home);
        m_homeMusic = watch(joinKey(home, "Music"));
        if (m_macos) {
            m_endings = { "/Library/Containers", "/Library/Group Containers" };
        } else {
            // The places the media guard protects: each library itself, and media applications' containers.
            for (const QString& t : profile.mediaLibraries)
                m_libraries.push_back(watch(standardizedPath(profile.expand(t)).native()));
            // Trailing slashes go because a folder's tail ends in its name, so an ending with a
            // slash would never match.
            m_containers = trimmedSegment(profile.containersSegment);
            for (const QString& p : profile.mediaContainerPrefixes)
                m_containerPrefixes.push_back(p.toLower().toStdString());
            m_groups = trimmedSegment(profile.groupContainersSegment);
            for (const QString& p : profile.mediaGroupContainerPrefixes)
                m_groupPrefixes.push_back(p.toLower().toStdString());
            m_endings = { m_containers, m_groups };
        }
        // The tail has to be as long as the longest ending tested, or endsWith would fail for
        // every folder. On macOS that is "/Library/Group Containers", 25 bytes.
        for (const std::string& e : m_endings)
            m_tailLength = std::max(m_tailLength, e.size());
        // skip also tests this ending, and it is not in m_endings; with short or empty container
        // segments the tail could otherwise be too short for it.
        m_tailLength = std::max(m_tailLength, std::string_view("/.git").size());
    }

    // The traits of a folder known by its whole path (a walk's root, a listed folder).
    FolderTraits traitsOf(const std::string& path) const
    {
        FolderTraits t;
        t.length = path.size();
        t.tail = path.substr(path.size() - std::min(path.size(), m_tailLength));
        t.endsWithSlash = !path.empty() && path.back() == '/';
        // The match is by bytes, so "/home/an" counts as leading to "/home/ann". That does no
        // harm: continues asks for a slash at that place and is asks for equal length.
        for (std::uint32_t i = 0; i < m_watched.size(); ++i)
            if (m_watched[i].starts_with(path))
                t.leads.push_back(i);
        return t;
    }

    // The traits of the folder `name` inside a folder with the given traits.
    FolderTraits childTraits(const FolderTraits& parent, std::string_view name) const
    {
        // Gives what traitsOf would give for the joined path. The parent's tail is either its
        // whole path or already m_tailLength bytes long, so adding the name and cutting again
        // loses nothing the rules need.
        FolderTraits t;
        const size_t separator = parent.endsWithSlash ? 0 : 1;
        t.length = parent.length + separator + name.size();
        std::string tail = parent.tail;
        if (separator)
            tail.push_back('/');
        tail.append(name);
        t.tail = tail.size() > m_tailLength ? tail.substr(tail.size() - m_tailLength) : std::move(tail);
        // A child can only lead to watched paths its parent led to, so the list shrinks on the way
        // down and is empty for most of a tree.
        for (std::uint32_t i : parent.leads)
            if (continues(parent, i, name))
                t.leads.push_back(i);
        return t;
    }

    // Judges an entry by its folder's traits and its own name, before any look at the entry
    // itself. The media rules hold whatever the smart-skip setting is; the rest apply only when it
    // is on.
    bool skip(const FolderTraits& folder, std::string_view name) const
    {
        if (m_macos ? skipMediaMacos(folder, name) : skipMediaHost(folder, name))
            return true;
        if (!m_skipNoise)
            return false;
        // Here a home's space is in its hidden folders (~/.cache, ~/.local/share, ~/.var): only the build and
        // package caches kept inside projects go, by name, and every hidden entry is walked and listed.
        if (!m_macos)
            return name == "node_modules" || name == "__pycache__" || name == ".venv"
                || (name == "objects" && endsWith(folder.tail, "/.git"));
        if (!name.empty() && name[0] == '.')
            return true;
        if (name == "node_modules" || name == "DerivedData" || name == "Pods" || name == "__pycache__")
            return true;
        // Only the Library directly in the home folder is left out; a folder of that name anywhere
        // else is walked.
        return name == "Library" && is(folder, m_home);
    }

private:
    bool m_macos;
    bool m_skipNoise;
    std::vector<std::string> m_watched; // whole paths the rules compare a folder or an entry with
    std::uint32_t m_home = 0;
    std::uint32_t m_homeMusic = 0;
    std::vector<std::uint32_t> m_libraries;
    std::string m_containers;
    std::vector<std::string> m_containerPrefixes;
    std::string m_groups;
    std::vector<std::string> m_groupPrefixes;
    std::vector<std::string> m_endings;
    size_t m_tailLength = 0;

    // Returns the path's index, which traits and rules keep in place of the text. Entries must
    // never be reordered or removed, or those indexes would point to other paths.
    std::uint32_t watch(std::string path)
    {
        m_watched.push_back(std::move(path));
        return std::uint32_t(m_watched.size() - 1);
    }

    static std::string trimmedSegment(const QString& segment)
    {
        std::string s = segment.toStdString();
        while (!s.empty() && s.back() == '/')
            s.pop_back();
        return s;
    }

    // Whether watched path i, which starts with the folder's path, goes on with the entry's name.
    bool continues(const FolderTraits& folder, std::uint32_t i, std::string_view name) const
    {
        // For the watched path "/home/ann/Music" and the folder "/home" (length 5), byte 5 is the
        // slash and the name is compared from byte 6. "ann" matches, and so does "an"; but one
        // level down "/home/an" has length 8, where the watched path holds "n" and not a slash, so
        // that trail ends.
        const std::string& w = m_watched[i];
        size_t at = folder.length;
        if (!folder.endsWithSlash) {
            if (w.size() <= at || w[at] != '/')
                return false;
            ++at;
        }
        return w.size() >= at + name.size() && w.compare(at, name.size(), name) == 0;
    }

    bool leads(const FolderTraits& folder, std::uint32_t i) const
    {
        return std::find(folder.leads.begin(), folder.leads.end(), i) != folder.leads.end();
    }

    // The folder's path is watched path i.
    bool is(const FolderTraits& folder, std::uint32_t i) const
    {
        // The length is compared first, as it settles nearly every folder without a search of
        // leads.
        return folder.length == m_watched[i].size() && leads(folder, i);
    }

    // The entry's path is watched path i.
    bool entryIs(const FolderTraits& folder, std::uint32_t i, std::string_view name) const
    {
        // For the folder "/home/ann" and the name "Music" the length is 9 + 1 + 5 = 15, the size
        // of "/home/ann/Music". Without the length test "Mus" would pass too, since continues
        // accepts a leading part of a component.
        const size_t length = folder.length + (folder.endsWithSlash ? 0 : 1) + name.size();
        return length == m_watched[i].size() && leads(folder, i) && continues(folder, i, name);
    }

    // The library ending counts at any depth and in any letter case. The Music names count only
    // directly inside the home's Music folder, and the container names in any folder whose path
    // has the given ending.
    bool skipMediaMacos(const FolderTraits& folder, std::string_view name) const
    {
        if (endsWithLower(name, ".photoslibrary"))
            return true;
        if (is(folder, m_homeMusic) && (name == "Music" || name == "TV" || name == "MusicMedia"))
            return true;
        if (endsWith(folder.tail, "/Library/Containers")
            && (name.starts_with("com.apple.Music") || name.starts_with("com.apple.TV")))
            return true;
        return endsWith(folder.tail, "/Library/Group Containers")
            && (name.starts_with("group.com.apple.Music") || name.starts_with("group.com.apple.TV"));
    }

    static bool prefixed(std::string_view name, const std::vector<std::string>& prefixes)
    {
        // Checked first to spare every entry the conversion to lower case. The prefixes were
        // lowered when the rules were built, so only the name is left to lower.
        if (prefixes.empty())
            return false;
        const std::string lower = lowerUtf8(name);
        return std::any_of(
            prefixes.begin(), prefixes.end(), [&](const std::string& p) { return lower.starts_with(p); });
    }

    bool skipMediaHost(const FolderTraits& folder, std::string_view name) const
    {
        for (std::uint32_t lib : m_libraries)
            if (entryIs(folder, lib, name))
                return true;
        // The empty test is needed: every path ends with an empty segment, so the prefixes would
        // otherwise apply in every folder.
        if (!m_containers.empty() && endsWith(folder.tail, m_containers) && prefixed(name, m_containerPrefixes))
            return true;
        return !m_groups.empty() && endsWith(folder.tail, m_groups) && prefixed(name, m_groupPrefixes);
    }
};

// One folder of the walk. Children add their figures into the parent's counters; the last one to finish
// (the folder's own listing counts as one) completes the folder, records it and passes its figures up.
// A folder keeps only its own name (the walk's root: its whole path); its path is built only when a descriptor
// runs out and the folder must be opened by path.
struct Node {
    // Not owned, yet valid for as long as this node lives: the parent's pending count holds one
    // for each unfinished child, and a node is deleted only when that count runs out.
    Node* parent = nullptr;
    std::string name;
    FolderTraits traits;
    std::uint64_t id = 0;
    // The file system the folder is on, compared with that of its entries to notice a mount point.
    std::uint64_t dev = 0;
    bool isApp = false;
    // Set once the folder counts as visited, even if it could not be read. Only entered folders
    // are recorded, so one that vanished or was cut off by a cancel has no figures rather than a
    // size of 0.
    bool entered = false;
    int fd = -1;
    std::atomic<int> unopened { 1 }; // the listing's own hold plus children that still open through fd
    std::atomic<int> pending { 1 }; // the listing plus unfinished children
    // Children add to it from different threads with relaxed order. The acquire-release decrement
    // of pending is what makes all their sums visible to the thread that completes the folder.
    std::atomic<qint64> total { 0 };
    std::array<std::atomic<qint64>, spaceCategoryCount> comp {};

    // Collects the names up to the root, whose name is a whole path, and joins them downwards. The
    // names above are still there, because complete takes a name away only after all descendants
    // are done.
    std::string path() const
    {
        std::vector<const Node*> chain;
        for (const Node* n = this; n; n = n->parent)
            chain.push_back(n);
        std::string out = chain.back()->name;
        for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
            if (out.empty() || out.back() != '/')
                out.push_back('/');
            out.append((*it)->name);
        }
        return out;
    }
};

bool isAppName(std::string_view name)
{
    return endsWithLower(name, ".app");
}

// The space walk's threads; also lend a hand measuring a large folder's entries.
QThreadPool* walkPool()
{
    // Made on first use and never deleted. Scans and large listings share it, so its thread count
    // limits both together.
    static QThreadPool* p = [] {
        auto* tp = new QThreadPool;
        tp->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        tp->setExpiryTimeout(30'000);
        return tp;
    }();
    return p;
}

// Runs work(begin, end) over [0, count) in chunks, on the calling thread and on whichever walk threads are free
// now (none is queued for later); returns once every chunk is done. Safe to call from a walk thread.
template <typename Work> void forChunks(size_t count, size_t chunk, const Work& work)
{
    // Rounded up so that the rest gets its own chunk: 5000 items in chunks of 2048 make 3, the
    // last one covering 4096 to 5000. Work runs on several threads at once and must keep its
    // chunks apart.
    const size_t chunks = (count + chunk - 1) / chunk;
    std::atomic<size_t> next { 0 };
    const auto drain = [&] {
        for (size_t c; (c = next.fetch_add(1, std::memory_order_relaxed)) < chunks;)
            work(c * chunk, std::min(count, (c + 1) * chunk));
    };
    std::mutex lock;
    std::condition_variable done;
    int live = 0;
    QThreadPool* tp = walkPool();
    // The calling thread drains too, so one thread fewer than the chunks is enough: 3 chunks ask
    // for at most 2 helpers. With a count of 0 none is asked for.
    const int helpers = int(std::min<size_t>(size_t(std::max(tp->maxThreadCount() - 1, 0)), chunks ? chunks - 1 : 0));
    for (int i = 0; i < helpers; ++i) {
        {
            std::scoped_lock guard(lock);
            // Counted before the start, as a quick helper might otherwise take itself off before
            // it was added and the wait below could end too early.
            ++live;
        }
        const bool started = tp->tryStart([&] {
            drain();
            // Notified with the lock still held: the lock, the condition and the counter live on
            // the caller's stack, which may be gone once the caller sees 0.
            std::scoped_lock guard(lock);
            --live;
            done.notify_all();
        });
        if (!started) {
            std::scoped_lock guard(lock);
            --live;
            break;
        }
    }
    drain();
    std::unique_lock guard(lock);
    // The helpers work on this function's locals by reference, so it must not return before the
    // last of them has left, even when all chunks are taken.
    done.wait(guard, [&] { return live == 0; });
}

// What one thread of the walk keeps to itself, so that listing a folder needs no lock. The buffer
// and the found list are reused from folder to folder; the records are handed over when the thread
// ends.
struct Worker {
    std::vector<Node*> local; // depth first: the newest folder is walked next
    std::vector<char> buffer = std::vector<char>(64 * 1024);
    std::vector<FolderRecord> records;
    std::vector<Node*> found;
};

// One walk of one tree. Nodes are owned by the walk itself: listing creates them, a local stack or
// the shared queue passes them on, and complete deletes them once their whole subtree is done.
class Engine {
public:
    Engine(ScanState& state, HardlinkTracker& tracker, const ScanTokenPtr& token, bool skipNoise)
        : m_state(state)
        , m_tracker(tracker)
        , m_token(token)
        , m_rules(platform::Profile::current(), skipNoise)
        , m_cross(state.options.crossFileSystems)
        , m_lengthWhenNoBlocks(platform::Profile::current().lengthWhenNoBlocks)
    { }

    // Walks the tree on the calling thread, helped by pool threads when parallel, and returns the
    // root's figures. Without helpers nobody is ever idle, so nothing is shared and the loop ends
    // without waiting.
    FolderFigures run(const std::string& rootPath, bool parallel)
    {
        auto root = std::make_unique<Node>();
        root->name = rootPath;
        root->traits = m_rules.traitsOf(rootPath);
        root->id = m_state.nextFolderId();
        // A root may itself be an app: for "/Applications/Foo.app" the part after the last slash
        // is "Foo.app". "/" has no such part and is tested whole.
        const size_t slash = rootPath.rfind('/');
        root->isApp
            = isAppName((slash == std::string::npos || rootPath == "/") ? std::string_view(rootPath)
                                                                        : std::string_view(rootPath).substr(slash + 1));
        // Counts the root. Children are added while their parent is still counted, so the number
        // reaches 0 only when no folder is left anywhere.
        m_outstanding.store(1);

        int helpers = 0;
        if (parallel)
            helpers = startHelpers();
        Worker self;
        self.local.push_back(root.release());
        loop(self);
        flush(self);
        // Helpers use this engine through a plain pointer and hand over their records just before
        // they sign off. Returning earlier would destroy the engine under them and lose those
        // records.
        std::unique_lock lock(m_queueLock);
        m_helpersDone.wait(lock, [&] { return m_liveHelpers == 0; });
        (void)helpers;
        return m_rootFigures;
    }

private:
    ScanState& m_state;
    HardlinkTracker& m_tracker;
    const ScanTokenPtr& m_token;
    const SkipRules m_rules;
    const bool m_cross;
    const bool m_lengthWhenNoBlocks;
    FolderFigures m_rootFigures;

    // Guards the shared queue, m_done and m_liveHelpers. Both conditions wait on it.
    std::mutex m_queueLock;
    std::condition_variable m_queueReady;
    std::condition_variable m_helpersDone;
    std::deque<Node*> m_shared;
    bool m_done = false;
    int m_liveHelpers = 0;
    std::atomic<int> m_idle { 0 };
    std::atomic<qint64> m_outstanding { 0 };

    static QThreadPool* pool() { return walkPool(); }

    int startHelpers()
    {
        QThreadPool* tp = pool();
        int started = 0;
        // Starts at 1 because the calling thread walks as well: a pool of 8 threads gets at most 7
        // helpers.
        for (int i = 1; i < tp->maxThreadCount(); ++i) {
            {
                std::scoped_lock lock(m_queueLock);
                ++m_liveHelpers;
            }
            // tryStart: a helper that cannot start now is not queued to start after the walk is gone.
            const bool ok = tp->tryStart([this] {
                Worker w;
                loop(w);
                flush(w);
                std::scoped_lock lock(m_queueLock);
                --m_liveHelpers;
                m_helpersDone.notify_all();
            });
            if (!ok) {
                std::scoped_lock lock(m_queueLock);
                --m_liveHelpers;
                break;
            }
            ++started;
        }
        return started;
    }

    void flush(Worker& w) { m_state.record(std::move(w.records)); }

    // A thread empties its own stack before it turns to the shared queue. It leaves when it
    // finishes the last folder of the walk, or when it is woken with nothing shared, which means
    // that another thread did.
    void loop(Worker& w)
    {
        for (;;) {
            Node* n = nullptr;
            if (!w.local.empty()) {
                n = w.local.back();
                w.local.pop_back();
            } else {
                std::unique_lock lock(m_queueLock);
                m_idle.fetch_add(1, std::memory_order_relaxed);
                m_queueReady.wait(lock, [&] { return !m_shared.empty() || m_done; });
                m_idle.fetch_sub(1, std::memory_order_relaxed);
                if (m_shared.empty())
                    return;
                n = m_shared.front();
                m_shared.pop_front();
            }
            process(n, w);
            if (m_outstanding.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                // The flag is set under the lock so that a thread between testing its condition
                // and falling asleep cannot miss the wake-up.
                std::scoped_lock lock(m_queueLock);
                m_done = true;
                m_queueReady.notify_all();
                return;
            }
            // Idle threads take the oldest folders waiting here: the shallowest, usually the largest.
            if (m_idle.load(std::memory_order_relaxed) > 0 && w.local.size() > 1) {
                std::scoped_lock lock(m_queueLock);
                // The idle count is read again under the lock, as it may have changed. One folder
                // stays here: with 3 idle threads and 3 folders waiting, 2 are given away. If
                // nobody is idle any more, give is 0 and no one is woken.
                size_t give = std::min<size_t>(size_t(std::max(m_idle.load(), 0)), w.local.size() - 1);
                for (size_t i = 0; i < give; ++i)
                    m_shared.push_back(w.local[i]);
                w.local.erase(w.local.begin(), w.local.begin() + qsizetype(give));
                if (give == 1)
                    m_queueReady.notify_one();
                else if (give > 1)
                    m_queueReady.notify_all();
            }
        }
    }

    // The parent's descriptor is no longer needed by this child.
    static void releaseParentFd(Node* parent)
    {
        // Called once for each child, after its attempt to open or its decision not to, and once
        // for the listing itself. The last call closes the descriptor, so a folder does not hold
        // one while its deeper levels are walked.
        if (parent && parent->unopened.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            ::close(parent->fd);
            parent->fd = -1;
        }
    }

    int openFolder(Node* n)
    {
        Node* p = n->parent;
        // The root has no parent descriptor, so it is opened by its whole path, and a link is
        // followed there. Every other folder is opened by its name alone relative to its parent,
        // which works at any depth.
        if (!p)
            return ::open(n->name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int fd = ::openat(p->fd, n->name.c_str(), kDirFlags);
        if (fd < 0 && (errno == EMFILE || errno == ENFILE) && n->traits.length < PATH_MAX) {
            const std::string path = n->path();
            fd = ::open(path.c_str(), kDirFlags);
        }
        return fd;
    }

    // Handles one folder taken from a queue. Every way out releases the parent's descriptor and
    // then calls complete exactly once; a path that missed either would leave the parent
    // unfinished or its descriptor open.
    void process(Node* n, Worker& w)
    {
        // After a cancel the folders still queued come through here unopened, so that the counters
        // run out, the nodes are freed and the sums gathered so far reach the root.
        if (ScanToken::isCancelled(m_token)) {
            m_state.markCancelled();
            releaseParentFd(n->parent);
            complete(n, w);
            return;
        }
        const int fd = openFolder(n);
        // Saved at once, because the close in releaseParentFd may overwrite errno.
        const int openError = fd < 0 ? errno : 0;
        releaseParentFd(n->parent);
        if (fd < 0 && n->parent && (openError == ENOENT || openError == ELOOP || openError == ENOTDIR)) {
            // Gone or replaced by a link since it was listed: as if never listed.
            complete(n, w);
            return;
        }
        // A child's device comes from its parent's listing; the root has none, so it is asked for
        // here. The mount-point test in list depends on it.
        if (fd >= 0 && !n->parent) {
            struct stat st;
            if (::fstat(fd, &st) == 0)
                n->dev = std::uint64_t(st.st_dev);
        }
        // The kind of file system can change only where the device does, so the check is spared
        // for folders on the same device as their parent.
        const bool pseudo = fd >= 0 && (!n->parent || n->dev != n->parent->dev) && platform::isPseudoFileSystem(fd);
        if (pseudo && n->parent) {
            ::close(fd);
            complete(n, w);
            return;
        }
        n->entered = true;
        m_state.enterFolder();
        if (fd < 0 || pseudo) {
            // Unreadable folder, or a root on a kernel-made file system: entered and empty.
            if (fd >= 0)
                ::close(fd);
            else
                m_state.markUnreadable();
            complete(n, w);
            return;
        }
        n->fd = fd;
        list(n, w);
        // Only now may the descriptor go: list has already added one hold per child, so it stays
        // open until the last of them has used it.
        releaseParentFd(n); // the listing's own hold
        complete(n, w);
    }

    // Adds up the folder's own files and queues its subfolders. Sums are kept in locals and added
    // to the node once at the end, which spares an atomic operation per file.
    void list(Node* n, Worker& w)
    {
        qint64 ownBytes = 0;
        int ownFiles = 0;
        Composition own;
        w.found.clear();
        bool stop = false;
        while (!stop) {
            const ssize_t got = ::getdents64(n->fd, w.buffer.data(), w.buffer.size());
            if (got <= 0)
                break;
            for (ssize_t off = 0; off < got;) {
                auto* d = reinterpret_cast<struct dirent64*>(w.buffer.data() + off);
                // Records differ in length, so the next one is found through the length this one
                // gives.
                off += d->d_reclen;
                const char* cname = d->d_name;
                if (cname[0] == '.' && (cname[1] == 0 || (cname[1] == '.' && cname[2] == 0)))
                    continue;
                // Looked at for every entry, so a huge folder stops quickly too. What was counted
                // up to here is still added below, and the subfolders found are still queued, to
                // be finished by process.
                if (ScanToken::isCancelled(m_token)) {
                    m_state.markCancelled();
                    stop = true;
                    break;
                }
                const std::string_view name(cname);
                if (m_rules.skip(n->traits, name))
                    continue;
                // Some file systems give no type here, so an unknown one goes on to fstatat, which
                // decides.
                const unsigned char type = d->d_type;
                if (type != DT_REG && type != DT_DIR && type != DT_UNKNOWN)
                    continue; // links, sockets, pipes, devices: never counted, never followed
                struct stat st;
                // An entry that vanished since it was listed is passed over. AT_NO_AUTOMOUNT keeps
                // the look from mounting anything.
                if (::fstatat(n->fd, cname, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0)
                    continue;
                if (S_ISDIR(st.st_mode)) {
                    // A folder on which another file system is mounted shows that file system's
                    // device, so this stops at mount points unless crossing was asked for.
                    if (!m_cross && std::uint64_t(st.st_dev) != n->dev)
                        continue;
                    auto* child = new Node;
                    child->parent = n;
                    child->name = name;
                    child->traits = m_rules.childTraits(n->traits, name);
                    child->id = m_state.nextFolderId();
                    child->dev = std::uint64_t(st.st_dev);
                    child->isApp = isAppName(name);
                    w.found.push_back(child);
                } else if (S_ISREG(st.st_mode)) {
                    // A file with several names is counted once per scan, in whichever folder a
                    // thread meets it first. Files with a single name skip the tracker and its
                    // lock.
                    if (st.st_nlink >= 2
                        && !m_tracker.firstSight({ std::uint64_t(st.st_dev), std::uint64_t(st.st_ino) }))
                        continue;
                    // st_blocks counts units of 512 bytes whatever the file system's block size: 8
                    // blocks are 4096 bytes. This is the space taken, so a sparse file counts for
                    // less than its length. With no blocks reported, the length is used only if
                    // the profile says so.
                    const qint64 size = st.st_blocks > 0 ? qint64(st.st_blocks) * 512
                        : m_lengthWhenNoBlocks           ? qint64(st.st_size)
                                                         : 0;
                    if (size <= 0)
                        continue;
                    ownBytes += size;
                    own[SpaceCategories::classify(name)] += size;
                    ++ownFiles;
                }
            }
        }
        // One report per folder, not per file, keeps the threads off the shared counters most of
        // the time.
        if (ownFiles > 0)
            m_state.reportProgress(ownFiles, ownBytes);
        n->total.fetch_add(ownBytes, std::memory_order_relaxed);
        for (size_t i = 0; i < own.bytes.size(); ++i)
            if (own.bytes[i])
                n->comp[i].fetch_add(own.bytes[i], std::memory_order_relaxed);
        if (w.found.empty())
            return;
        const int count = int(w.found.size());
        // All three counts are raised before any child can be taken by another thread, and while
        // this folder still holds its own share of each. Otherwise a fast child could bring one to
        // 0 and close, complete or end the walk too soon.
        n->unopened.fetch_add(count, std::memory_order_relaxed);
        n->pending.fetch_add(count, std::memory_order_relaxed);
        m_outstanding.fetch_add(count, std::memory_order_relaxed);
        // Reversed, so the first listed is walked first.
        for (auto it = w.found.rbegin(); it != w.found.rend(); ++it)
            w.local.push_back(*it);
    }

    // One part of a folder is done; the last part completes it and every ancestor it was the last part of.
    void complete(Node* n, Worker& w)
    {
        // Climbs in a loop, so a very deep tree needs no deep call stack. It stops at the first
        // ancestor that still has unfinished parts; whoever finishes the last of those climbs on
        // from there.
        while (n) {
            if (n->pending.fetch_sub(1, std::memory_order_acq_rel) != 1)
                return;
            FolderFigures f;
            f.total = n->total.load(std::memory_order_relaxed);
            for (size_t i = 0; i < f.composition.bytes.size(); ++i)
                f.composition.bytes[i] = n->comp[i].load(std::memory_order_relaxed);
            // An app counts as a single thing: contents of 30 and 70 bytes in two categories go up
            // as 100 bytes of app. Folders inside it keep their own mix in their records.
            if (n->isApp)
                f.composition = Composition::only(SpaceCategory::app, f.total);
            Node* p = n->parent;
            if (p) {
                p->total.fetch_add(f.total, std::memory_order_relaxed);
                for (size_t i = 0; i < f.composition.bytes.size(); ++i)
                    if (f.composition.bytes[i])
                        p->comp[i].fetch_add(f.composition.bytes[i], std::memory_order_relaxed);
            } else {
                m_rootFigures = n->entered ? f : FolderFigures {};
            }
            // The name can be moved out because no descendant is left to build a path from it.
            // Parents are named by number, as their own records do not exist yet.
            if (n->entered)
                w.records.push_back({ n->id, p ? p->id : FolderRecord::none, std::move(n->name), f });
            if (n->fd >= 0)
                ::close(n->fd);
            delete n;
            n = p;
        }
    }
};

} // namespace

ScanState::ScanState(
    SpaceScanOptions opts, ScanTokenPtr scanToken, SpaceScanProgressHandler progress, SpaceScanClock clock)
    : options(opts)
    , token(std::move(scanToken))
    , m_progress(std::move(progress))
    , m_clock(clock ? std::move(clock) : SpaceScanClock(steadyNow))
    , m_lastProgressAt(kNever)
{ }

// Called by the walk's threads at the same time, so the handler runs on whichever of them sends
// the report. Files counted after the last report are not announced here; scan reads the final
// counts itself.
void ScanState::reportProgress(int files, qint64 bytes)
{
    m_files.fetch_add(files, std::memory_order_relaxed);
    m_bytes.fetch_add(bytes, std::memory_order_relaxed);
    const qint64 now = m_clock();
    qint64 last = m_lastProgressAt.load(std::memory_order_relaxed);
    // The first report goes out at once. After one at 1,000,000,000 ns another is due from
    // 1,120,000,001 on, as a gap of exactly the interval is still too short.
    if (last != kNever && now - last <= kProgressIntervalNs)
        return;
    // One of the threads that find the report due sends it.
    if (!m_lastProgressAt.compare_exchange_strong(last, now))
        return;
    if (m_progress)
        m_progress({ m_files.load(), m_dirs.load(), m_bytes.load() });
}

// Takes a thread's whole batch under one lock. The order of the batches depends on which thread
// ends first, so nothing may rely on it.
void ScanState::record(std::vector<FolderRecord>&& batch)
{
    std::scoped_lock lock(m_recordLock);
    if (m_records.empty())
        m_records = std::move(batch);
    else
        m_records.insert(m_records.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
}

// Turns the records into the folder map and empties them, so it can be called only once per walk
// and only after the walk has returned.
FolderMap ScanState::takeFolders()
{
    std::scoped_lock lock(m_recordLock);
    // Folder numbers are dense and grow from parent to child: taken in number order, every parent is placed
    // before its children.
    const std::uint64_t numbers = m_nextId.load();
    constexpr std::uint32_t unrecorded = std::numeric_limits<std::uint32_t>::max();
    // Records arrive in order of completion, children before parents; this table finds them by
    // number. Numbers given to folders that were never entered keep the mark and are passed over.
    std::vector<std::uint32_t> recordOf(numbers, unrecorded);
    for (size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i].id < numbers)
            recordOf[m_records[i].id] = std::uint32_t(i);
    std::vector<FolderMap::Index> placed(numbers, FolderMap::none);
    FolderMap out;
    out.reserve(m_records.size());
    for (std::uint64_t id = 0; id < numbers; ++id) {
        if (recordOf[id] == unrecorded)
            continue;
        const FolderRecord& r = m_records[recordOf[id]];
        FolderMap::Index at;
        // Only the root's record carries a whole path. All others carry a bare name, which is
        // placed below the parent's entry.
        if (r.parent == FolderRecord::none) {
            at = out.addPath(FolderMap::none, r.name);
        } else if (r.parent < id && placed[r.parent] != FolderMap::none) {
            at = out.add(placed[r.parent], r.name);
        } else {
            continue; // a folder is entered only once its parent was, so this does not happen
        }
        placed[id] = at;
        out.record(at, r.figures);
    }
    m_records.clear();
    m_records.shrink_to_fit();
    return out;
}

// True for the first caller with this key and false for all later ones. The device is part of the
// key because inode numbers repeat between file systems.
bool HardlinkTracker::firstSight(Key key)
{
    std::scoped_lock lock(m_lock);
    return m_seen.insert(key).second;
}

// Nothing for a folder the scan did not record, such as a skipped one, as opposed to 0 for one
// that was entered and held no counted bytes.
std::optional<qint64> SpaceSnapshot::totalOf(const std::string& key) const
{
    const FolderFigures* f = folders.find(key);
    if (!f)
        return std::nullopt;
    return f->total;
}

// Null for an unrecorded folder. The pointer leads into the snapshot's own map, so it must not
// outlive the snapshot.
const Composition* SpaceSnapshot::compositionOf(const std::string& key) const
{
    const FolderFigures* f = folders.find(key);
    return f ? &f->composition : nullptr;
}

namespace SpaceScanner {

// Snapshot keys are built from a root resolved this way, so a folder reached through a link must
// be resolved too before it is looked up. If the path does not exist, realpath fails and the
// unresolved form is returned.
Path resolvedURL(const Path& path)
{
    std::error_code ec;
    Path absolute = path.is_absolute() ? path : std::filesystem::absolute(path, ec);
    if (ec)
        absolute = path;
    const Path standard = standardizedPath(absolute);
    // With a null buffer realpath allocates the result, which the caller has to free.
    if (char* real = ::realpath(standard.c_str(), nullptr)) {
        Path out(real);
        ::free(real);
        return out;
    }
    return standard;
}

FolderFigures walk(const std::string& path, bool parallel, bool skipNoise, const ScanTokenPtr& token, ScanState& state,
    HardlinkTracker& tracker)
{
    Engine engine(state, tracker, token, skipNoise);
    return engine.run(path, parallel);
}

// Always returns a snapshot, even after a cancel: it then holds the sums reached so far and is
// marked cancelled. An unreadable root gives a total of 0 and is counted as unreadable.
SpaceSnapshot scan(const Path& root, const SpaceScanOptions& options, const ScanTokenPtr& token,
    const SpaceScanProgressHandler& progress, const SpaceScanClock& clock)
{
    SpaceSnapshot snap;
    snap.root = resolvedURL(root);
    ScanState state(options, token, progress, clock);
    HardlinkTracker tracker;
    const FolderFigures rootFigures = walk(snap.root.native(), true, options.skipNoise, token, state, tracker);
    snap.folders = state.takeFolders();
    const FolderFigures* top = snap.folders.find(snap.root.native());
    // The root has no entry when the scan was cancelled before the folder was opened; the total is
    // 0 then.
    snap.total = top ? top->total : 0;
    (void)rootFigures;
    snap.cancelled = state.cancelled();
    snap.scannedFiles = state.files();
    snap.scannedDirs = state.dirs();
    snap.unreadableFolders = state.unreadable();
    snap.scannedAt = QDateTime::currentDateTimeUtc();
    snap.skipNoise = options.skipNoise;
    return snap;
}

// The folder's entries of at least one byte as they are on disk now. A subfolder created since the
// scan is unknown to the snapshot, gets size 0 and is left out. A folder that cannot be opened
// gives an empty list.
QList<DirNode> children(const Path& folder, const SpaceSnapshot& snapshot)
{
    QList<DirNode> out;
    const std::string dir = resolvedURL(folder).native();
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return out;
    // The names first, in listing order; then each is judged and measured, a large folder's in parallel.
    std::vector<std::string> names;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = ::getdents64(fd, buffer.data(), buffer.size());
        if (got <= 0)
            break;
        for (ssize_t off = 0; off < got;) {
            auto* d = reinterpret_cast<struct dirent64*>(buffer.data() + off);
            off += d->d_reclen;
            const std::string_view name(d->d_name);
            if (name == "." || name == "..")
                continue;
            names.emplace_back(name);
        }
    }
    const platform::Profile& profile = platform::Profile::current();
    // Uses the smart-skip setting the snapshot was made with, not the current one, or the rows
    // would not fit the scan's totals.
    const SkipRules rules(profile, snapshot.skipNoise);
    const FolderTraits traits = rules.traitsOf(dir);
    const MediaGuard media(profile);
    // One slot per name, sized before the work starts: each thread writes only the slots of its
    // own chunk, so no lock is needed, and the index keeps the listing order for the sort.
    std::vector<std::optional<DirNode>> found(names.size());
    const auto measure = [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const std::string& name = names[i];
            const std::string path = joinKey(dir, name);
            // Only what the walk counted is listed, so a row never shows bytes its folder does not hold.
            if (media.isProtected(Path(path)) || rules.skip(traits, name))
                continue;
            struct stat st;
            if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0 || S_ISLNK(st.st_mode))
                continue;
            DirNode node;
            node.url = Path(path);
            if (S_ISDIR(st.st_mode)) {
                node.isDirectory = true;
                const FolderFigures* figures = snapshot.folders.find(path);
                if (!figures)
                    figures = snapshot.folders.find(resolvedURL(Path(path)).native());
                const FolderFigures f = figures ? *figures : FolderFigures {};
                node.size = f.total;
                // The walk already stored an app as one category, but the row is set from its name
                // as well, so it shows as an app even where the figures say otherwise.
                if (isAppName(name)) {
                    node.category = SpaceCategory::app;
                    node.composition = Composition::only(SpaceCategory::app, node.size);
                } else {
                    node.composition = f.composition.positiveOnly();
                    node.category = node.composition.dominant();
                }
            } else {
                // The same size rule as in the walk, so a file's row shows the bytes that were
                // added to its folder.
                node.size = st.st_blocks > 0     ? qint64(st.st_blocks) * 512
                    : profile.lengthWhenNoBlocks ? qint64(st.st_size)
                                                 : 0;
                node.category = SpaceCategories::classify(name);
                node.composition = Composition::only(node.category, node.size);
            }
            if (node.size >= 1)
                found[i] = std::move(node);
        }
    };
    // Up to 2048 names are measured on this thread alone; 2049 already make two chunks.
    constexpr size_t chunk = 2048;
    if (names.size() > chunk)
        forChunks(names.size(), chunk, measure);
    else
        measure(0, names.size());
    ::close(fd);
    // Largest first, equal sizes in listing order: sorted as (size, listing position) pairs, moved out once.
    std::vector<std::pair<qint64, size_t>> order;
    order.reserve(found.size());
    for (size_t i = 0; i < found.size(); ++i)
        if (found[i])
            order.emplace_back(found[i]->size, i);
    // Sizes 5, 9, 5 at positions 0, 1, 2 come out as positions 1, 0, 2. Comparing positions makes
    // every pair distinct, so std::sort, which is not stable, still gives one fixed order.
    std::sort(order.begin(), order.end(),
        [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
    out.reserve(qsizetype(order.size()));
    for (const auto& [size, i] : order)
        out.append(std::move(*found[i]));
    return out;
}

} // namespace SpaceScanner

} // namespace qv
