/*
 * Finds identical files by narrowing in stages, each cheaper than the next. runScan walks the
 * roots, groups files by size, drops sizes that occur once, compares partial digests of head and
 * tail, then hashes the survivors in full on several threads and sorts the resulting groups.
 * Results travel through local containers from stage to stage, so concurrent scans share only the
 * default reader, which holds no state. The cancellation token is polled in every loop that
 * touches files. The coroutine at the end runs the same blocking scan on the I/O pool and forwards
 * its progress to the application's thread.
 */
#include "duplicates/DuplicateScanner.h"

#include "core/ExclusionStore.h"
#include "core/Format.h"
#include "core/MediaGuard.h"
#include "core/TaskPool.h"
#include "core/TreeWalk.h"
#include "platform/BlockDevice.h"
#include "platform/Digest.h"
#include "platform/Profile.h"
#include "platform/ReadOpen.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv::DuplicateScanner {

namespace {

using platform::Digest;

// The length check protects hexString, which reads exactly 32 bytes whatever it is given.
std::optional<QString> finishDigest(Digest& d)
{
    const std::optional<QByteArray> out = d.finish();
    if (!out || out->size() != 32)
        return std::nullopt;
    return hexString(reinterpret_cast<const unsigned char*>(out->constData()));
}

// A function-local static is initialised once even when several threads arrive together, and
// sharing it is harmless because FileReader has no fields.
FileReader& systemReader()
{
    static FileReader reader;
    return reader;
}

// A file seen during the walk.
struct Seen {
    Path url;
    std::optional<QDateTime> modified;
};

} // namespace

int FileReader::open(const Path& file, bool sequential)
{
    // Reading must not make every candidate look just used, or the old-files filter would stop finding them.
    const int fd = platform::openForReading(file);
    // The advice is only a read-ahead hint, so its result is ignored and a refusal does not fail
    // the open.
    if (fd >= 0 && sequential)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

// The offset is passed with each call, so the descriptor's own position plays no part. A read
// interrupted by a signal is repeated; otherwise callers would take the interruption for a failed
// read and drop the file.
ssize_t FileReader::read(int fd, void* buffer, size_t count, off_t offset)
{
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, count, offset);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

void FileReader::close(int fd)
{
    ::close(fd);
}

// Writes the high half of each byte first, so 0xAF becomes "af". The string starts uninitialised,
// which is fine because 32 bytes times two digits fill all 64 places.
QString hexString(const unsigned char* digest)
{
    static const char digits[] = "0123456789abcdef";
    QString out(64, Qt::Uninitialized);
    QChar* c = out.data();
    for (int i = 0; i < 32; ++i) {
        *c++ = QLatin1Char(digits[digest[i] >> 4]);
        *c++ = QLatin1Char(digits[digest[i] & 15]);
    }
    return out;
}

QString fileIdentity(dev_t device, ino_t inode)
{
    return QString::number(quint64(device)) + QLatin1Char('-') + QString::number(quint64(inode));
}

std::optional<QString> fileIdentity(const Path& file)
{
    struct stat st { };
    if (::lstat(file.c_str(), &st) != 0)
        return std::nullopt;
    return fileIdentity(st.st_dev, st.st_ino);
}

// The error code overload keeps an inaccessible folder from throwing; it is simply left out. A
// folder the profile names twice keeps its first position.
QList<Path> defaultRoots()
{
    QList<Path> out;
    const platform::Profile& profile = platform::Profile::current();
    for (const Path& p : profile.expandAll(profile.duplicateRoots)) {
        std::error_code ec;
        if (std::filesystem::exists(p, ec) && !out.contains(p))
            out.append(p);
    }
    return out;
}

// Uses stat rather than lstat, so a root that is a link is judged by the disk its target lies on.
// A root that cannot be read, or a device whose nature is unknown, does not count as spinning.
int verificationThreads(const QList<Path>& roots, int requested)
{
    if (requested > 0)
        return requested;
    for (const Path& root : roots) {
        struct stat st { };
        if (::stat(root.c_str(), &st) == 0 && platform::BlockDevice::spins(st.st_dev).value_or(false))
            return 2; // more readers than heads only make a spinning disk seek; a virtual disk reads faster with more
    }
    return std::max(1, QThread::idealThreadCount());
}

// Relies on the size seen by the walk to place the tail. At 8193 bytes the tail starts at offset
// 4097; at 5000 bytes only the head is digested, and differences behind it are left to the full
// hash. Two files with equal partial digests are therefore candidates, not yet duplicates.
std::optional<QString> partialHash(const Path& file, qint64 size, const ScanTokenPtr& token, FileReader* reader)
{
    if (ScanToken::isCancelled(token))
        return std::nullopt;
    FileReader& r = reader ? *reader : systemReader();
    const int fd = r.open(file, false);
    if (fd < 0)
        return std::nullopt;
    Digest d(Digest::Kind::sha256);
    if (!d.isValid()) {
        r.close(fd);
        return std::nullopt;
    }
    unsigned char block[blockSize];
    const ssize_t head = r.read(fd, block, sizeof block, 0);
    if (head > 0)
        d.update(block, size_t(head));
    if (size > 2 * blockSize) {
        const ssize_t tail = r.read(fd, block, sizeof block, off_t(size - blockSize));
        if (tail > 0)
            d.update(block, size_t(tail));
    }
    r.close(fd);
    return finishDigest(d);
}

// Reads until end of file and compares the byte count with the expected size. With 3,000,000 bytes
// expected, the reads return 1,048,576, 1,048,576, 902,848 and then 0, and the total matches.
std::optional<QString> fullHash(const Path& file, const ScanTokenPtr& token, std::optional<qint64> expectedSize,
    FileReader* reader, unsigned char* buffer, Stats* stats)
{
    FileReader& r = reader ? *reader : systemReader();
    std::unique_ptr<unsigned char[]> own;
    // A caller that hashes many files passes one buffer for all of them, as the verification
    // threads do; without it each call allocates its own.
    if (!buffer) {
        own.reset(new unsigned char[chunkSize]);
        buffer = own.get();
    }
    const int fd = r.open(file, true);
    if (fd < 0)
        return std::nullopt;
    Digest d(Digest::Kind::sha256);
    if (!d.isValid()) {
        r.close(fd);
        return std::nullopt;
    }
    // Serves both as the offset of the next read and as the number of bytes hashed, so a short
    // read simply continues where it ended.
    qint64 total = 0;
    for (;;) {
        // Checked before each chunk, so stopping during a huge file takes effect after one read at
        // most.
        if (ScanToken::isCancelled(token)) {
            r.close(fd);
            return std::nullopt;
        }
        const ssize_t n = r.read(fd, buffer, size_t(chunkSize), off_t(total));
        if (n < 0) {
            // A failed read is no end of file: the hash of a prefix must never stand for the whole.
            r.close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        d.update(buffer, size_t(n));
        total += n;
        if (stats)
            stats->fullHashBytes += n;
        // Reading past the size seen at collection already proves a mismatch.
        if (expectedSize && total > *expectedSize)
            break;
    }
    r.close(fd);
    // The early exit for a file that has grown also ends here, since its total is already above
    // the expected size.
    if (total == 0 || (expectedSize && total != *expectedSize))
        return std::nullopt;
    return finishDigest(d);
}

// Each numbered stage below consumes what the one before it left. A stop before verification
// yields an empty list; during verification the groups already proven are still returned.
QList<DuplicateGroup> runScan(const QList<Path>& roots, qint64 minSize, const ScanTokenPtr& token,
    const std::function<void(Progress)>& progress, const Options& options)
{
    qint64 cappedOut = 0;
    // Captures the capped count by reference, so reports made after the cap carry its final value.
    // It no longer changes once the verification threads start, which lets them read it without a
    // lock.
    const auto report = [&progress, &cappedOut](const QString& stage, double ratio) {
        if (progress)
            progress(Progress { stage, ratio, cappedOut });
    };
    FileReader* reader = options.reader ? options.reader : &systemReader();
    const QString collecting = localized("正在收集文件…");
    const QString prefiltering = localized("正在预筛候选文件…");
    const QString verifying = localized("正在校验文件内容…");
    report(collecting, 0.02);

    // 1. Collection: one walk per root, one identity per file.
    const MediaGuard media(platform::Profile::current());
    // Inode numbers are unique only within one device, hence the pair.
    std::set<std::pair<quint64, quint64>> identities;
    // Ordered by size, so that the candidate stage can go through it backwards, from the largest
    // size down.
    std::map<qint64, std::vector<Seen>> buckets;
    for (const Path& root : roots) {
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
            // Leaves only this root's walk; the check at the next root, or the one after the
            // candidates are gathered, then ends the scan.
            if (ScanToken::isCancelled(token))
                break;
            // The descendants must be skipped before the next call to next(), which would
            // otherwise enter the protected folder.
            if (media.isProtected(Path(e->path))) {
                walk.skipDescendants();
                continue;
            }
            // Passed over, not skipped: what lies below an excluded folder is excluded too, and still walked.
            if (!excluded.empty() && excluded.isExcluded(e->path))
                continue;
            // Without metadata the size and identity hold their zero defaults, and such entries
            // would all look like the same file.
            if (!e->statOk || e->type != TreeWalk::Type::file)
                continue;
            if (e->size < minSize)
                continue;
            // The first path to reach a file represents it. This comes after the exclusion test,
            // so an excluded hard link does not use up the identity of one that is allowed.
            if (!identities.insert({ quint64(e->device), quint64(e->inode) }).second)
                continue;
            buckets[e->size].push_back(Seen { Path(e->path), e->modified() });
        }
    }

    // 2. Candidates: sizes shared by two files or more, the largest first.
    std::vector<std::pair<qint64, std::vector<Seen>*>> candidates;
    qint64 total = 0;
    for (auto it = buckets.rbegin(); it != buckets.rend(); ++it) {
        if (it->second.size() < 2)
            continue;
        // The pointer stays valid because buckets is not changed in structure from here on.
        candidates.emplace_back(it->first, &it->second);
        total += qint64(it->second.size());
    }
    if (candidates.empty() || ScanToken::isCancelled(token))
        return {};

    // 3. The cap spends its budget on the largest sizes; the bucket that crosses it is taken whole.
    if (total > candidateCap) {
        // With buckets of 3000, 900, 500 and 200 files, taken grows to 3000, 3900 and 4400 and
        // then stops; three buckets are kept and cappedOut is 200.
        qint64 taken = 0;
        size_t kept = 0;
        while (kept < candidates.size() && taken < candidateCap)
            taken += qint64(candidates[kept++].second->size());
        candidates.resize(kept);
        cappedOut = total - taken;
        total = taken;
    }
    if (options.stats) {
        options.stats->candidates += total;
        options.stats->cappedOut += cappedOut;
    }

    // 4. Pre-filter on head and tail.
    report(prefiltering, 0.25);
    // The size is part of the key because small partial digests alone could join files of
    // different length.
    std::map<std::pair<qint64, QString>, std::vector<Seen>> prefiltered;
    qint64 done = 0;
    const double divisor = double(std::max<qint64>(total, 1));
    for (const auto& [size, files] : candidates) {
        qint64 handled = 0;
        for (Seen& f : *files) {
            // Ends this bucket only, and the remaining ones break at their first file. Candidates
            // that already passed may still reach verification, where the workers quit without
            // hashing.
            if (ScanToken::isCancelled(token))
                break;
            // Counted before the digest is known, so unreadable files also move the progress bar
            // on. With 1000 of 4000 files handled the ratio is 0.3125.
            ++handled;
            std::optional<QString> digest = partialHash(f.url, size, token, reader);
            if (!digest)
                continue;
            prefiltered[{ size, *digest }].push_back(std::move(f));
        }
        done += handled;
        report(prefiltering, std::min(0.25 + 0.25 * double(done) / divisor, 0.5));
    }

    std::vector<Pending> pending;
    for (auto& [key, files] : prefiltered) {
        if (files.size() < 2)
            continue;
        for (Seen& f : files)
            pending.push_back(Pending { key.first, std::move(f.url), std::move(f.modified) });
    }
    if (pending.empty())
        return {};

    // 5. Verification on a pool of its own: the I/O pool's many threads would thrash a disk.
    report(verifying, 0.5);
    const int n = int(pending.size());
    if (options.stats)
        options.stats->pending += n;
    // One slot per pending file, filled by index, so the order of the files in a group does not
    // depend on which thread finishes first.
    std::vector<std::optional<QString>> results(static_cast<size_t>(n));
    std::mutex lock;
    int finished = 0;
    std::atomic<int> next { 0 };
    const int threads = std::min(n, verificationThreads(roots, options.verifyThreads));
    if (options.stats)
        options.stats->verifyThreads = threads;
    // The atomic counter hands each index to exactly one thread, which balances large and small
    // files without a queue. Each thread allocates one buffer and reuses it. A stop leaves the
    // remaining slots empty.
    const auto work = [&] {
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[chunkSize]);
        for (int i = next++; i < n; i = next++) {
            if (ScanToken::isCancelled(token))
                return;
            const Pending& p = pending[size_t(i)];
            std::optional<QString> hash = fullHash(p.url, token, p.size, reader, buffer.get(), options.stats);
            // Copied out under the lock so that the progress callback can run after it is
            // released; a slow callback then holds up no other thread.
            int now = 0;
            {
                std::scoped_lock guard(lock);
                results[size_t(i)] = std::move(hash);
                now = ++finished;
            }
            if (now % 16 == 0 || now == n)
                report(verifying, std::min(0.5 + 0.5 * double(now) / double(n), 1.0));
        }
    };
    if (threads <= 1) {
        work();
    } else {
        QThreadPool pool;
        pool.setMaxThreadCount(threads);
        for (int t = 0; t < threads; ++t)
            pool.start(work);
        // The workers refer to locals of this function, so it may not go on before they end.
        // Afterwards the results can be read without the lock.
        pool.waitForDone();
    }

    // 6. Groups of whatever was fully hashed, also after a stop.
    std::map<QString, QList<DuplicateFile>> full;
    for (int i = 0; i < n; ++i) {
        if (!results[size_t(i)])
            continue;
        Pending& p = pending[size_t(i)];
        // The size prefix and the digest form the group's hash, which stays the same across scans
        // as long as the content does.
        const QString key = QString::number(p.size) + QLatin1Char('-') + *results[size_t(i)];
        full[key].append(DuplicateFile { std::move(p.url), p.size, std::move(p.modified) });
    }
    report(localized("整理结果…"), 1.0);
    QList<DuplicateGroup> groups;
    for (auto& [key, files] : full) {
        // Files that matched at head and tail but differ in between end up alone here and are
        // dropped.
        if (files.size() < 2)
            continue;
        // Oldest first; a file without date counts as the earliest, equal dates keep the walk's order.
        std::stable_sort(files.begin(), files.end(), [](const DuplicateFile& a, const DuplicateFile& b) {
            if (!a.modified || !b.modified)
                return !a.modified && b.modified;
            return *a.modified < *b.modified;
        });
        const qint64 size = files.first().size;
        groups.append(DuplicateGroup { key, size, std::move(files) });
    }
    // Three files of 10 bytes and two of 20 both free 20, so the larger file size goes first; full
    // ties keep the order of their hash strings.
    std::stable_sort(groups.begin(), groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
        if (a.reclaimable() != b.reclaimable())
            return a.reclaimable() > b.reclaimable();
        return a.size > b.size;
    });
    return groups;
}

QCoro::Task<QList<DuplicateGroup>> scan(
    QList<Path> roots, qint64 minSize, ScanTokenPtr token, std::function<void(Progress)> progress)
{
    // Reports that arrive after the application object is gone are dropped. Without a callback,
    // post stays empty and runScan posts nothing.
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    std::function<void(Progress)> post;
    if (progress)
        post = [progress, app](Progress p) {
            if (app)
                QMetaObject::invokeMethod(
                    app, [progress, p = std::move(p)] { progress(p); }, Qt::QueuedConnection);
        };
    QFuture<QList<DuplicateGroup>> running = QtConcurrent::run(
        ioPool(), [roots = std::move(roots), minSize, token, post] { return runScan(roots, minSize, token, post); });
    // The reports were posted before the worker finished, so they reach the caller before the result does.
    co_return co_await running;
}

} // namespace qv::DuplicateScanner
