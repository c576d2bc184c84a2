/*
 * Answers which package installed a path and how large a package is, from the package database's
 * text files. Each question goes through current(), which compares the modification times on disk
 * with those of the cached index and rebuilds the index when they differ. A build reads the file
 * lists, sorts their paths and packs them into a compressed table that is searched by binary
 * search. The index is shared as a pointer to const, so a caller keeps using its own snapshot
 * after the cache has been replaced or dropped; the lock covers the cached pointer and the time of
 * the last question.
 */
#include "platform/PackageOwners.h"

#include "platform/HeapArenas.h"
#include "platform/Profile.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::platform {

namespace {

// The whole file; none when it cannot be opened or read.
std::optional<std::string> readAll(int folder, const char* name)
{
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal arriving before any data was read is no failure, so the read is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        out.append(buffer, size_t(n));
    }
    ::close(fd);
    return out;
}

// The same file under merged /usr: "/bin/x" <-> "/usr/bin/x" for the folders the merge links.
std::optional<std::string> mergedForm(std::string_view path)
{
    static constexpr std::array<std::string_view, 6> merged { "bin", "sbin", "lib", "lib32", "lib64", "libx32" };
    for (std::string_view top : merged) {
        const std::string plain = "/" + std::string(top);
        const std::string usr = "/usr" + plain;
        // The character after the folder must be a slash, so "/bin" matches "/bin/x" but not
        // "/binary".
        auto under = [&](const std::string& folder) {
            return path == folder
                || (path.size() > folder.size() && path.substr(0, folder.size()) == folder
                    && path[folder.size()] == '/');
        };
        // Dropping the four characters of "/usr" turns "/usr/lib/x" into "/lib/x". The opposite
        // case below adds them back.
        if (under(usr))
            return std::string(path.substr(4));
        if (under(plain))
            return "/usr" + std::string(path);
    }
    return std::nullopt;
}

} // namespace

// The listed paths, sorted, each once (the first package that lists it), front-coded in blocks: a block's
// first entry in full, every other one as the length it shares with the one before and the rest. About a
// sixth of the plain strings' memory for a desktop's quarter of a million paths.
class PathOwners {
public:
    // `package` is an index into the package name table, not a name, so many paths can share one
    // string.
    struct Entry {
        std::string path;
        quint32 package = 0;
    };

    // `sorted` must be sorted by path; of equal paths the first is kept.
    void build(const std::vector<std::pair<std::string, quint32>>& sorted)
    {
        // Points into `sorted`, which therefore must stay unchanged during the loop. Duplicates
        // are skipped before they count towards a block.
        const std::string* previous = nullptr;
        size_t inBlock = 0;
        for (const auto& [path, package] : sorted) {
            if (previous && *previous == path)
                continue;
            size_t shared = 0;
            if (inBlock == blockSize)
                inBlock = 0;
            // A block's first entry keeps `shared` at 0, so it can be decoded without anything
            // before it; this is what lets seek() start at any block. Within a block, "/usr/bin/b"
            // after "/usr/bin/a" is stored as 9 shared characters, 1 more, and "b".
            if (inBlock == 0) {
                m_blocks.push_back(quint32(m_data.size()));
            } else {
                const size_t most = std::min(previous->size(), path.size());
                while (shared < most && (*previous)[shared] == path[shared])
                    ++shared;
            }
            putNumber(shared);
            putNumber(path.size() - shared);
            m_data.append(path, shared, std::string::npos);
            putNumber(package);
            previous = &path;
            ++inBlock;
        }
        m_data.shrink_to_fit();
        m_blocks.shrink_to_fit();
    }

    // The first entry not less than `key`, or none.
    std::optional<Entry> seek(std::string_view key) const
    {
        // The last block whose first entry is not greater than the key; the answer is in it or starts the next.
        size_t low = 0, high = m_blocks.size();
        // Ends with `low` at the first block whose head is greater than the key, so the block
        // before it is the one to scan. Each head is decoded into a fresh entry, which works
        // because heads share nothing.
        while (low < high) {
            const size_t mid = (low + high) / 2;
            size_t at = m_blocks[mid];
            Entry head;
            decode(at, head);
            if (std::string_view(head.path) <= key)
                low = mid + 1;
            else
                high = mid;
        }
        // A key smaller than every head leaves `low` at 0, and the scan of block 0 then returns
        // its first entry. With no blocks at all, the check below ends the search.
        const size_t block = low == 0 ? 0 : low - 1;
        if (block >= m_blocks.size())
            return std::nullopt;
        size_t at = m_blocks[block];
        const size_t end = block + 1 < m_blocks.size() ? m_blocks[block + 1] : m_data.size();
        Entry entry;
        while (at < end) {
            decode(at, entry);
            if (std::string_view(entry.path) >= key)
                return entry;
        }
        // Every entry of this block was smaller than the key, so the next block's head, already
        // known to be greater, is the answer.
        if (block + 1 < m_blocks.size()) {
            at = m_blocks[block + 1];
            decode(at, entry);
            return entry;
        }
        return std::nullopt;
    }

private:
    // Larger blocks save more memory but make seek() decode more entries one after another; up to
    // 16 are decoded here.
    static constexpr size_t blockSize = 16;

    // Writes seven bits per byte, lowest first, with the top bit set while more follow: 300
    // becomes 0xAC 0x02, and a value below 128 takes one byte. number() reads the same form back.
    void putNumber(size_t v)
    {
        while (v >= 0x80) {
            m_data.push_back(char((v & 0x7f) | 0x80));
            v >>= 7;
        }
        m_data.push_back(char(v));
    }
    size_t number(size_t& at) const
    {
        size_t v = 0;
        for (int shift = 0;; shift += 7) {
            const auto byte = static_cast<unsigned char>(m_data[at++]);
            v |= size_t(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return v;
        }
    }
    // The entry at `at` over the one before it in `entry`; `at` moves past it.
    void decode(size_t& at, Entry& entry) const
    {
        const size_t shared = number(at);
        const size_t rest = number(at);
        // Cutting the previous path to the shared length leaves exactly the prefix to extend, so
        // entries must be decoded in order from a block's head.
        entry.path.resize(shared);
        entry.path.append(m_data, at, rest);
        at += rest;
        entry.package = quint32(number(at));
    }

    std::string m_data;
    std::vector<quint32> m_blocks; // where each block's first entry starts in m_data
};

// One snapshot of the database, filled by current() before it is published and not changed
// afterwards. The name pointers that exact() and within() return point into `packages` and are
// valid only while the caller holds the index.
struct PackageOwners::Index {
    std::string database;
    bool exists = false;
    bool unreadable = false;
    timespec infoModified {};
    timespec statusModified {};
    std::vector<QString> packages;
    PathOwners paths;
    QHash<QString, qint64> installedKiB;

    const QString* exact(const std::string& path) const
    {
        const std::optional<PathOwners::Entry> e = paths.seek(path);
        return e && e->path == path ? &packages[e->package] : nullptr;
    }
    const QString* within(const std::string& path) const
    {
        if (const QString* p = exact(path))
            return p;
        // The slash keeps siblings out: "/opt/app-data" must not count as lying within "/opt/app".
        // Paths with a common prefix are adjacent in sorted order, so checking the first entry
        // from the prefix on settles whether there are any.
        const std::string prefix = path == "/" ? path : path + '/';
        const std::optional<PathOwners::Entry> e = paths.seek(prefix);
        return e && e->path.compare(0, prefix.size(), prefix) == 0 ? &packages[e->package] : nullptr;
    }
};

namespace {

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Collects sizes in KiB from the status file, line by line. If the file cannot be read, `sizes`
// stays as it was; for a package named more than once, the first valid size is kept.
void readStatus(const std::string& database, QHash<QString, qint64>& sizes)
{
    const int folder = ::open(database.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    const std::optional<std::string> text = readAll(folder, "status");
    ::close(folder);
    if (!text)
        return;
    QString package;
    std::string_view rest(*text);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // An empty line ends a package's record. Forgetting the name keeps a size in a record
        // without a name from being credited to the package before it.
        if (line.empty()) {
            package.clear();
        } else if (line.starts_with("Package:")) {
            package = QString::fromUtf8(line.substr(8).data(), qsizetype(line.size() - 8)).trimmed();
        } else if (line.starts_with("Installed-Size:") && !package.isEmpty()) {
            bool ok = false;
            const qint64 kib
                = QByteArray(line.substr(15).data(), qsizetype(line.size() - 15)).trimmed().toLongLong(&ok);
            if (ok && kib >= 0 && !sizes.contains(package))
                sizes.insert(package, kib);
        }
    }
}

} // namespace

PackageOwners& PackageOwners::shared()
{
    static PackageOwners owners;
    return owners;
}

PackageOwners::PackageOwners() = default;
PackageOwners::~PackageOwners() = default;

// Returns the index for the database as it is now, rebuilding it if needed. The build runs under
// the lock, so simultaneous questions wait for one build instead of each making their own.
std::shared_ptr<const PackageOwners::Index> PackageOwners::current()
{
    const QString templ = Profile::current().packageDatabase;
    const std::string database = templ.isEmpty() ? std::string() : Profile::current().expand(templ).native();
    const std::string info = database + "/info";
    // The times are taken before the files are read. If the database changes during a build, the
    // index carries the older time and the next question rebuilds it.
    struct stat dbStat { };
    struct stat infoStat { };
    const bool dbExists = !database.empty() && ::stat(database.c_str(), &dbStat) == 0;
    const bool infoOk = dbExists && ::stat(info.c_str(), &infoStat) == 0;
    struct stat statusStat { };
    const bool statusOk = dbExists && ::stat((database + "/status").c_str(), &statusStat) == 0;

    std::scoped_lock lock(m_lock);
    m_lastQuestion = std::chrono::steady_clock::now();
    // A modification time is compared only when its stat succeeded. A changed database path or its
    // appearance or disappearance also forces a rebuild.
    if (m_index && m_index->database == database && m_index->exists == dbExists
        && (!infoOk || sameTime(m_index->infoModified, infoStat.st_mtim))
        && (!statusOk || sameTime(m_index->statusModified, statusStat.st_mtim)))
        return m_index;

    auto index = std::make_shared<Index>();
    index->database = database;
    index->exists = dbExists;
    if (infoOk)
        index->infoModified = infoStat.st_mtim;
    if (statusOk)
        index->statusModified = statusStat.st_mtim;
    if (dbExists) {
        // A database that is there but cannot be listed (or a file list that cannot be read) vouches for
        // nothing; a missing info folder means the same.
        DIR* dir = ::opendir(info.c_str());
        if (!dir) {
            index->unreadable = true;
        } else {
            const int folder = ::dirfd(dir);
            QHash<QString, quint32> ids;
            std::vector<std::pair<std::string, quint32>> listed;
            while (dirent* e = ::readdir(dir)) {
                std::string_view name(e->d_name);
                if (!name.ends_with(".list") || name.size() <= 5)
                    continue;
                // One unreadable list marks the whole index unreadable, because a path missing
                // from it could no longer be told apart from a path no package owns.
                const std::optional<std::string> text = readAll(folder, e->d_name);
                if (!text) {
                    index->unreadable = true;
                    break;
                }
                std::string_view package = name.substr(0, name.size() - 5);
                // The architecture suffix is cut, so "libc6:amd64.list" gives "libc6", and the
                // lists of several architectures share one id.
                if (const size_t colon = package.find(':'); colon != std::string_view::npos)
                    package = package.substr(0, colon);
                const QString packageName = QString::fromUtf8(package.data(), qsizetype(package.size()));
                auto id = ids.find(packageName);
                if (id == ids.end()) {
                    id = ids.insert(packageName, quint32(index->packages.size()));
                    index->packages.push_back(packageName);
                }
                std::string_view rest(*text);
                while (!rest.empty()) {
                    const size_t end = rest.find('\n');
                    std::string_view line = rest.substr(0, end);
                    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
                    // A trailing slash is removed so that folders compare equal to the form looked
                    // up; the size check leaves a lone "/" whole for the test below.
                    while (line.size() > 1 && line.back() == '/')
                        line.remove_suffix(1);
                    if (line.empty() || line.front() != '/' || line == "/." || line == "/")
                        continue;
                    listed.emplace_back(std::string(line), *id);
                }
            }
            ::closedir(dir);
            // A stable sort keeps equal paths in the order they were read, which is what makes
            // build() keep the first package that listed them.
            std::stable_sort(
                listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            index->paths.build(listed);
            readStatus(database, index->installedKiB);
        }
    }
    m_index = index;
    // The plain lists were many times the index's size: hand their pages back.
    HeapArenas::release();
    return m_index;
}

// Drops the cached index once no question has come for `unused`; the next question builds it
// again. Callers still holding the index keep it alive until they let go.
void PackageOwners::forgetIfUnusedFor(std::chrono::milliseconds unused)
{
    std::shared_ptr<const Index> dropped;
    {
        // Called from the GUI thread: an index being built holds the lock for the whole build, and is in use.
        std::unique_lock lock(m_lock, std::try_to_lock);
        if (!lock.owns_lock() || !m_index || std::chrono::steady_clock::now() - m_lastQuestion < unused)
            return;
        dropped = std::move(m_index);
    }
    // Freed outside the lock: a question on another thread need not wait for it.
    dropped.reset();
}

// Looks for the path itself, then for its other spelling under merged /usr, since a package may
// list "/bin/x" while the caller asks for "/usr/bin/x". Normalising works on the text alone and
// follows no links. An absent database gives the default answer, an unreadable one its own state.
PackageOwners::Answer PackageOwners::owner(const Path& path)
{
    const std::shared_ptr<const Index> index = current();
    if (!index->exists)
        return {};
    if (index->unreadable)
        return { Answer::State::unreadable, {} };
    const std::string p = path.lexically_normal().native();
    if (const QString* pkg = index->exact(p))
        return { Answer::State::owned, *pkg };
    if (const auto alt = mergedForm(p))
        if (const QString* pkg = index->exact(*alt))
            return { Answer::State::owned, *pkg };
    return {};
}

// Like owner(), but a folder also counts as owned when a package lists something below it; the
// package returned is then that of the first such path in sorted order.
PackageOwners::Answer PackageOwners::ownerWithin(const Path& path)
{
    const std::shared_ptr<const Index> index = current();
    if (!index->exists)
        return {};
    if (index->unreadable)
        return { Answer::State::unreadable, {} };
    // Normalising keeps a final slash, which would defeat the exact match and double the slash
    // within() appends.
    std::string p = path.lexically_normal().native();
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (const QString* pkg = index->within(p))
        return { Answer::State::owned, *pkg };
    if (const auto alt = mergedForm(p))
        if (const QString* pkg = index->within(*alt))
            return { Answer::State::owned, *pkg };
    return {};
}

// Converts the stored KiB to bytes, so 12 gives 12288. A package without a recorded size gives
// none rather than 0, and so does a missing database, whose table is empty.
std::optional<qint64> PackageOwners::installedSize(const QString& package)
{
    const std::shared_ptr<const Index> index = current();
    const auto it = index->installedKiB.constFind(package);
    if (it == index->installedKiB.cend())
        return std::nullopt;
    return *it * 1024;
}

} // namespace qv::platform
