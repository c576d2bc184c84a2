#pragma once

#include "core/ScanToken.h"
#include "platform/PathText.h"
#include "spacemap/FolderMap.h"
#include "spacemap/SpaceCategory.h"

#include <QDateTime>
#include <QList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace qv {

struct SpaceScanOptions {
    // Leave out development noise: on the macOS profile hidden items, four noise names and the home folder's
    // Library; on the host's, only node_modules, __pycache__, .venv and .git/objects (hidden entries stay).
    bool skipNoise = true;
    // Enter folders on other file systems than the root's (kernel-made ones never). Off for the map; the
    // benchmark's peers are compared with it on and off.
    bool crossFileSystems = false;
    bool operator==(const SpaceScanOptions&) const = default;
};

struct SpaceScanProgress {
    int files = 0; // regular files counted so far
    int directories = 0; // folders entered so far, the root included
    qint64 bytes = 0; // allocated bytes of the counted files
    bool operator==(const SpaceScanProgress&) const = default;
};

using SpaceScanProgressHandler = std::function<void(const SpaceScanProgress&)>;
// Nanoseconds on a steady clock; tests inject their own.
using SpaceScanClock = std::function<qint64()>;

// One finished folder as a walk hands it over: its node's number in the scan (numbers grow from parent to child)
// and its parent's (none for the folder a walk started from, whose name is then its whole path).
struct FolderRecord {
    static constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t id = 0;
    std::uint64_t parent = none;
    std::string name;
    FolderFigures figures;
};

// What one scan shares among its threads. Counters are atomics; the recorded figures are gathered per worker
// and merged once the walk is over, so no thread waits on another while it walks.
class ScanState {
public:
    ScanState(
        SpaceScanOptions options, ScanTokenPtr token, SpaceScanProgressHandler progress, SpaceScanClock clock = {});

    const SpaceScanOptions options;
    const ScanTokenPtr token;

    // Adds one folder's own files; calls the handler (outside every lock) when more than 0.12 s have passed
    // since the last call on the scan's clock. The first call always reports.
    void reportProgress(int files, qint64 bytes);
    void enterFolder() { m_dirs.fetch_add(1, std::memory_order_relaxed); }
    void markUnreadable() { m_unreadable.fetch_add(1, std::memory_order_relaxed); }
    int unreadable() const { return m_unreadable.load(); }
    void markCancelled() { m_cancelled.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    int files() const { return m_files.load(); }
    int dirs() const { return m_dirs.load(); }
    qint64 bytes() const { return m_bytes.load(); }

    // Records finished folders (safe from any thread); each worker hands over its batch when it stops.
    void record(std::vector<FolderRecord>&& batch);
    // The next folder number of this scan (safe from any thread).
    std::uint64_t nextFolderId() { return m_nextId.fetch_add(1, std::memory_order_relaxed); }
    // Everything recorded; call once, after the walk has returned.
    FolderMap takeFolders();

private:
    SpaceScanProgressHandler m_progress;
    SpaceScanClock m_clock;
    std::atomic<qint64> m_lastProgressAt;
    std::atomic<int> m_files { 0 };
    std::atomic<int> m_dirs { 0 };
    std::atomic<int> m_unreadable { 0 };
    std::atomic<qint64> m_bytes { 0 };
    std::atomic<bool> m_cancelled { false };
    std::mutex m_recordLock;
    std::atomic<std::uint64_t> m_nextId { 0 };
    std::vector<FolderRecord> m_records;
};

// Multiply-linked files already counted in this scan: each (device, inode) is counted once.
class HardlinkTracker {
public:
    struct Key {
        std::uint64_t dev = 0;
        std::uint64_t ino = 0;
        bool operator==(const Key&) const = default;
    };
    // True the first time a key is seen; look-up and insertion are one step under the lock.
    bool firstSight(Key key);

private:
    struct KeyHash {
        size_t operator()(const Key& k) const noexcept { return std::hash<std::uint64_t> {}(k.ino * 31 + k.dev); }
    };
    std::mutex m_lock;
    std::unordered_set<Key, KeyHash> m_seen;
};

// One finished (or stopped) scan. A value: folders never change once made; a corrected scan is a new value.
struct SpaceSnapshot {
    Path root; // resolved
    qint64 total = 0; // the root's total, 0 when it has none
    FolderMap folders; // every folder the walk entered and finished
    bool cancelled = false;
    int scannedFiles = 0;
    int scannedDirs = 0;
    int unreadableFolders = 0; // folders the walk found but could not open; not kept by the cache
    QDateTime scannedAt;
    bool skipNoise = true;

    // The recorded total of a folder key, none when the walk did not record it.
    std::optional<qint64> totalOf(const std::string& key) const;
    const Composition* compositionOf(const std::string& key) const;
};

// One entry of a folder as the browser shows it; identified by its path.
struct DirNode {
    Path url;
    qint64 size = 0; // at least 1
    bool isDirectory = false;
    SpaceCategory category = SpaceCategory::other;
    Composition composition;

    const std::string& id() const { return url.native(); }
    bool operator==(const DirNode& other) const { return url.native() == other.url.native(); }
};

namespace SpaceScanner {

// The canonical path: made absolute, "." and ".." resolved, then symbolic links resolved (realpath); the
// standardized path when that fails.
Path resolvedURL(const Path& path);

// Walks one folder: its files are measured and its subfolders walked beneath it, skip rules applied to every
// entry below it, never through a symbolic link, never into another file system unless the options say so
// and never into a kernel-made one. Records every finished folder in the state and returns the folder's
// figures. With `parallel`, the subfolders are walked on the space walk's own pool, a busy worker handing
// folders to idle ones; otherwise everything runs on the calling thread. Never fails: what cannot be read is
// left out, a folder that cannot be listed is entered and empty.
FolderFigures walk(const std::string& path, bool parallel, bool skipNoise, const ScanTokenPtr& token, ScanState& state,
    HardlinkTracker& tracker);

// Resolves the root, walks it in parallel and makes the snapshot.
SpaceSnapshot scan(const Path& root, const SpaceScanOptions& options, const ScanTokenPtr& token,
    const SpaceScanProgressHandler& progress = {}, const SpaceScanClock& clock = {});

// The entries of one folder with their sizes from the snapshot (folders) or measured (files), largest first,
// equal sizes in listing order. The snapshot's skip rules apply, so only what the walk counted is listed;
// empty entries, symbolic links and media libraries are left out. An unreadable folder gives an empty list.
QList<DirNode> children(const Path& folder, const SpaceSnapshot& snapshot);

} // namespace SpaceScanner

} // namespace qv
