#pragma once

#include "core/ScanToken.h"
#include "duplicates/DuplicateGroup.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <optional>
#include <sys/types.h>

// Finds files of identical content below a list of folders: regular files of at least a minimum size, grouped
// by logical size, pre-filtered by a digest of their first and last 4096 bytes, and proven identical by a
// SHA-256 of the whole content, which must cover exactly the size seen during the walk. Hidden entries,
// package contents, media libraries and links are never considered; one file reached by several paths (hard
// links, overlapping roots) counts once. Nothing is reported as an error: what cannot be read drops out, and a
// stop ends the scan with what is complete (nothing before the verification, the groups of fully hashed files
// during it). Also called by Care Scan, so the forms below stay as they are.
namespace qv::DuplicateScanner {

struct Progress {
    QString stage; // localised
    double ratio = 0;
    qint64 cappedOut = 0; // files of shared sizes the candidate cap left uncompared; from the pre-filter on
};

// A file that survived the pre-filter and waits for its full hash.
struct Pending {
    qint64 size = 0;
    Path url;
    std::optional<QDateTime> modified;
};

constexpr int candidateCap = 4000;
constexpr qint64 blockSize = 4096; // head and tail of the pre-filter
constexpr qint64 chunkSize = 1'048'576; // one read of the full hash
constexpr qint64 defaultMinSize = 1'048'576;

// How the scanner reads files; tests replace it to count reads or make them fail. Any thread may call it.
class FileReader {
public:
    virtual ~FileReader() = default;
    // An open descriptor, or -1. `sequential`: the whole file will be read front to back.
    virtual int open(const Path& file, bool sequential);
    // pread(2): the bytes read, 0 at the end, -1 on failure.
    virtual ssize_t read(int fd, void* buffer, size_t count, off_t offset);
    virtual void close(int fd);
};

// What one scan read, for measurements. Counters only grow.
struct Stats {
    std::atomic<qint64> candidates { 0 }; // files taken into the pre-filter
    std::atomic<qint64> pending { 0 }; // files that reached the full hash
    std::atomic<qint64> fullHashBytes { 0 };
    std::atomic<int> verifyThreads { 0 };
    std::atomic<qint64> cappedOut { 0 }; // files of shared sizes left out by the candidate cap
};

struct Options {
    FileReader* reader = nullptr; // none: the file system's
    int verifyThreads = 0; // 0: the core count, or 2 when a root lies on a disk that really spins
    Stats* stats = nullptr;
};

// The profile's default folders that exist, in the profile's order.
QList<Path> defaultRoots();

// Runs runScan on the I/O pool; every progress report arrives on the GUI thread, queued, before the result.
QCoro::Task<QList<DuplicateGroup>> scan(
    QList<Path> roots, qint64 minSize, ScanTokenPtr token, std::function<void(Progress)> progress = {});

// The blocking scan. `progress` is called on the scanning threads (the verification's several threads too),
// never under a lock of the scanner's.
QList<DuplicateGroup> runScan(const QList<Path>& roots, qint64 minSize, const ScanTokenPtr& token,
    const std::function<void(Progress)>& progress = {}, const Options& options = {});

// The digest of the first 4096 bytes and, above 8192 bytes, the last 4096, in hex; none when stopped or the
// file cannot be opened. A failing read adds nothing.
std::optional<QString> partialHash(
    const Path& file, qint64 size, const ScanTokenPtr& token, FileReader* reader = nullptr);

// The SHA-256 of the whole content in hex, read in 1 MiB blocks into `buffer` (at least chunkSize bytes; none:
// its own). None when the file cannot be opened, is empty, a read fails, the scan is stopped, or the bytes
// read differ from `expectedSize` (the file changed, or its size lies).
std::optional<QString> fullHash(const Path& file, const ScanTokenPtr& token, std::optional<qint64> expectedSize = {},
    FileReader* reader = nullptr, unsigned char* buffer = nullptr, Stats* stats = nullptr);

// "<device>-<inode>" of the path itself (links not followed), both unsigned; none when it cannot be read.
std::optional<QString> fileIdentity(const Path& file);
QString fileIdentity(dev_t device, ino_t inode);

// 32 digest bytes as 64 lowercase hex digits.
QString hexString(const unsigned char* digest);

// How many threads verify: `requested` when positive, else 2 when any root's disk really spins (by what the
// device is, not its rotational flag alone), else the core count.
int verificationThreads(const QList<Path>& roots, int requested = 0);

} // namespace qv::DuplicateScanner
