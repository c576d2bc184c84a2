/*
 * Keeps finished scans on disk as one record file per root plus an index that maps root paths to
 * record ids. A load looks the root up in the index and then decodes the record its id names; a
 * save writes the new record, drops the root's old one, trims the list and rewrites the index
 * last. The functions that read and then change the index hold one process-wide mutex throughout,
 * while loadIndex() leaves locking to its caller. Failures end in an empty result or an early
 * return.
 */
#include "spacemap/SpaceCache.h"

#include "platform/AtomicSave.h"
#include "platform/Profile.h"

#include <QFile>
#include <QUuid>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::SpaceCache {

namespace {

// A whole regular file of at most limit bytes; none otherwise.
std::optional<QByteArray> readCapped(const Path& path, qint64 limit)
{
    // O_NOFOLLOW refuses a symbolic link as the last path component. Type and size are then
    // checked on the open descriptor, so they belong to the very file that is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray out;
    out.resize(qsizetype(st.st_size));
    qsizetype have = 0;
    // A read may deliver fewer bytes than asked for, or be interrupted by a signal, so it is
    // repeated until the buffer is full, the file ends or a real error occurs.
    while (have < out.size()) {
        const ssize_t n = ::read(fd, out.data() + have, size_t(out.size() - have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += n;
    }
    // A file that grew while read is cut to what fits; one that shrank is taken as read (and fails to decode).
    out.resize(have);
    ::close(fd);
    return out;
}

bool writeAtomically(const Path& path, const QByteArray& bytes)
{
    // Inverted, because a result that tests true from saveAtomically counts as a failure here.
    return !platform::saveAtomically(path, bytes);
}

void removeRecord(const QString& id)
{
    // An id that is not in UUID form has no record path, so nothing is deleted for it.
    if (const auto p = recordURL(id))
        ::unlink(p->c_str());
}

} // namespace

std::mutex& lock()
{
    static std::mutex m;
    return m;
}

std::optional<Path> directory()
{
    const platform::Profile& profile = platform::Profile::current();
    if (profile.supportFolder.isEmpty())
        return std::nullopt;
    const Path support = profile.expand(profile.supportFolder);
    if (support.empty() || !support.is_absolute())
        return std::nullopt;
    return support / "SpaceCache";
}

std::optional<Path> recordURL(const QString& id)
{
    const auto dir = directory();
    if (!dir || !SpaceCacheCoding::isUuidText(id))
        return std::nullopt;
    return *dir / (id + QStringLiteral(".plist")).toStdString();
}

QList<SpaceCacheMeta> loadIndex()
{
    const auto dir = directory();
    if (!dir)
        return {};
    const auto bytes = readCapped(*dir / "index.plist", SpaceCacheCoding::maxIndexBytes);
    if (!bytes)
        return {};
    auto entries = SpaceCacheCoding::decodeIndex(*bytes);
    if (!entries)
        return {};
    // Sorting here is what lets save() treat the end of the list as the oldest entries.
    std::stable_sort(entries->begin(), entries->end(),
        [](const SpaceCacheMeta& a, const SpaceCacheMeta& b) { return a.scannedAt > b.scannedAt; });
    return *entries;
}

std::optional<SpaceSnapshot> load(const Path& root)
{
    // Only load() resolves the root; save() and forget() compare the text of the path they are
    // given, so they need the resolved form to meet the same entry.
    const QString rootPath = pathToText(SpaceScanner::resolvedURL(root));
    std::scoped_lock guard(lock());
    const QList<SpaceCacheMeta> index = loadIndex();
    const auto it
        = std::find_if(index.begin(), index.end(), [&](const SpaceCacheMeta& m) { return m.rootPath == rootPath; });
    if (it == index.end())
        return std::nullopt;
    const auto file = recordURL(it->id);
    if (!file)
        return std::nullopt;
    const auto bytes = readCapped(*file, SpaceCacheCoding::maxRecordBytes);
    if (!bytes)
        return std::nullopt;
    return SpaceCacheCoding::decodeRecord(*bytes);
}

// Drops the root's records from the index and their files; true when there was one.
static bool eraseRoot(QList<SpaceCacheMeta>& index, const QString& rootPath)
{
    const qsizetype before = index.size();
    for (auto it = index.begin(); it != index.end();) {
        if (it->rootPath == rootPath) {
            // The file goes before the index is rewritten. Should the rewrite not happen, the
            // index names a missing file, which load() reports as no cached scan.
            removeRecord(it->id);
            it = index.erase(it);
        } else {
            ++it;
        }
    }
    return index.size() != before;
}

void forget(const Path& root)
{
    const QString rootPath = pathToText(root);
    std::scoped_lock guard(lock());
    const auto dir = directory();
    if (!dir)
        return;
    QList<SpaceCacheMeta> index = loadIndex();
    if (!eraseRoot(index, rootPath))
        return;
    if (const auto bytes = SpaceCacheCoding::encodeIndex(index))
        writeAtomically(*dir / "index.plist", *bytes);
}

void save(const SpaceSnapshot& snapshot)
{
    if (snapshot.cancelled)
        return;
    // forget() takes the lock itself and the mutex is not recursive, so this must come before the
    // guard below.
    if (snapshot.total <= 0) {
        // An empty folder is not cached, but a record of what it held before would list a size that is gone.
        forget(snapshot.root);
        return;
    }
    const auto encoded = SpaceCacheCoding::encodeRecord(snapshot);
    if (!encoded)
        return;
    const QString rootPath = pathToText(snapshot.root);
    std::scoped_lock guard(lock());
    const auto dir = directory();
    if (!dir)
        return;
    std::error_code ec;
    // The error is ignored, since a folder that could not be made shows up as a failed record
    // write.
    std::filesystem::create_directories(*dir, ec);
    QList<SpaceCacheMeta> index = loadIndex();

    // The new record first: if it cannot be written, the root's previous record and the index stay as they were.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const auto file = recordURL(id);
    if (!file || !writeAtomically(*file, *encoded))
        return;

    eraseRoot(index, rootPath);
    index.prepend({ id, rootPath, snapshot.total, snapshot.scannedAt });
    // A full list of eight becomes nine with the new entry, and the last one then loses its file
    // and its place.
    while (index.size() > 8) {
        removeRecord(index.last().id);
        index.removeLast();
    }
    if (const auto bytes = SpaceCacheCoding::encodeIndex(index))
        writeAtomically(*dir / "index.plist", *bytes);
}

} // namespace qv::SpaceCache
