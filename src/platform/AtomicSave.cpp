#include "platform/AtomicSave.h"

#include "platform/ErrorReason.h"

#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <variant>

namespace qv::platform {

namespace {

SaveFailure failureOf(int err)
{
    return SaveFailure { err, errorReason(err) };
}

// The file a chain of links in the target's place ends at (the target itself when it is no link), or the error.
std::variant<Path, int> finalTarget(const Path& file)
{
    Path current = file;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st { };
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(current.c_str(), buffer, sizeof buffer);
        if (n < 0)
            return errno;
        if (size_t(n) >= sizeof buffer)
            return ENAMETOOLONG;
        const Path target(std::string(buffer, size_t(n)));
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return ELOOP;
}

std::string temporaryName(const std::string& name)
{
    // Short enough for any name: the target's own name may already be as long as a name can be.
    const std::string stem = name.substr(0, 96);
    return "." + stem + ".save-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16).toStdString();
}

// The folders a batch writes into, each opened once and held for the batch's life.
class Folders {
public:
    Folders() = default;
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;
    ~Folders()
    {
        for (const auto& [path, fd] : m_open)
            ::close(fd);
    }

    // The open folder, or -1 with errno set.
    int open(const Path& folder)
    {
        for (const auto& [path, fd] : m_open)
            if (path == folder)
                return fd;
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            m_open.emplace_back(folder, fd);
        return fd;
    }

    // Makes the names given in every folder durable. A failure is not reported: each file was durable under
    // its temporary name before it took its own, so after a crash a name holds the old file or the new one.
    void flushAll() const
    {
        for (const auto& [path, fd] : m_open)
            ::fsync(fd);
    }

private:
    std::vector<std::pair<Path, int>> m_open;
};

// One save between its stages: the bytes written to a temporary file beside the target, then flushed, then
// checked and renamed. Any failure takes the temporary file away and leaves the target as it was.
class PendingSave {
public:
    PendingSave() = default;
    PendingSave(const PendingSave&) = delete;
    PendingSave& operator=(const PendingSave&) = delete;

    // Finds the file a link in the target's place leads to and opens its folder; the failure when the save
    // cannot go on. With folders, the folder is the batch's, not one of its own.
    std::optional<SaveFailure> open(const Path& file, const SaveOptions& options, Folders* folders = nullptr)
    {
        if (!file.has_filename())
            return failureOf(EISDIR);
        std::error_code ec;
        if (options.createFolders && file.has_parent_path())
            std::filesystem::create_directories(file.parent_path(), ec); // what failed shows at the open below

        const std::variant<Path, int> resolved = finalTarget(file);
        if (const int* err = std::get_if<int>(&resolved))
            return failureOf(*err);
        const Path& target = std::get<Path>(resolved);
        const Path folder = target.has_parent_path() ? target.parent_path() : Path(".");
        m_name = target.filename().native();

        m_ownsDir = !folders;
        m_dir = folders ? folders->open(folder) : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_dir < 0)
            return failureOf(errno);
        return std::nullopt;
    }

    // Creates the temporary file beside the target and writes every byte; the failure when the save cannot go
    // on. Saves of one batch may write at once: nothing here is shared.
    std::optional<SaveFailure> write(QByteArrayView bytes, const SaveOptions& options)
    {
        m_size = off_t(bytes.size());
        struct stat old { };
        const bool replacing = ::fstatat(m_dir, m_name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
        if (replacing && S_ISDIR(old.st_mode))
            return failureOf(EISDIR);

        for (int attempt = 0; attempt < 64 && m_fd < 0; ++attempt) {
            m_temporary = temporaryName(m_name);
            m_fd = ::openat(m_dir, m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (m_fd < 0 && errno != EEXIST)
                return failureOf(errno);
        }
        if (m_fd < 0)
            return failureOf(EEXIST);
        m_created = true;
        struct stat made { };
        if (::fstat(m_fd, &made) != 0)
            return abandon(errno);
        m_device = made.st_dev;
        m_inode = made.st_ino;

        if (options.mode || (replacing && S_ISREG(old.st_mode))) {
            const mode_t mode = options.mode ? mode_t(*options.mode) : mode_t(old.st_mode & 07777);
            if (::fchmod(m_fd, mode) != 0)
                return abandon(errno);
        }
        // Root saving someone else's file (the platform tools) gives it back to its owner.
        if (replacing && ::geteuid() == 0 && (old.st_uid != 0 || old.st_gid != 0)) [[maybe_unused]]
            const int owned = ::fchown(m_fd, old.st_uid, old.st_gid);

        const char* data = bytes.data();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(m_fd, data, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return abandon(errno);
            if (n == 0)
                return abandon(ENOSPC);
            data += n;
            left -= n;
        }
        return std::nullopt;
    }

    // Asks the disk to start writing and lets go of the descriptor, so that a batch holds none per file and
    // its flushes overlap. Nothing is promised yet.
    std::optional<SaveFailure> startWriting()
    {
        ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            return abandon(errno);
        return std::nullopt;
    }

    // Makes the bytes durable and checks them; some file systems report a full disk only when the data goes
    // out. A file let go of is opened again by its temporary name and must be the one created.
    void flush()
    {
        int fd = m_fd;
        if (fd < 0) {
            fd = ::openat(m_dir, m_temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                m_flushError = errno;
                return;
            }
        }
        struct stat written { };
        if (::fsync(fd) != 0)
            m_flushError = errno;
        else if (::fstat(fd, &written) != 0)
            m_flushError = errno;
        else if (written.st_dev != m_device || written.st_ino != m_inode || written.st_size != m_size)
            m_flushError = EIO;
        if (fd != m_fd)
            ::close(fd);
    }

    // Gives the flushed file the target's name.
    std::optional<SaveFailure> finish()
    {
        if (m_flushError != 0)
            return abandon(m_flushError);
        if (m_fd >= 0) {
            const int fd = m_fd;
            m_fd = -1;
            if (::close(fd) != 0)
                return abandon(errno);
        }
        // A single save does not flush the folder: after a crash the name holds the old file or the new one,
        // both whole.
        if (::renameat(m_dir, m_temporary.c_str(), m_dir, m_name.c_str()) != 0)
            return abandon(errno);
        m_created = false;
        return std::nullopt;
    }

    ~PendingSave()
    {
        abandon(0);
        if (m_dir >= 0 && m_ownsDir)
            ::close(m_dir);
    }

private:
    std::optional<SaveFailure> abandon(int err)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        if (m_created)
            ::unlinkat(m_dir, m_temporary.c_str(), 0);
        m_created = false;
        return failureOf(err);
    }

    int m_dir = -1;
    bool m_ownsDir = true;
    int m_fd = -1;
    bool m_created = false;
    int m_flushError = 0;
    off_t m_size = 0;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::string m_name;
    std::string m_temporary;
};

// Writes and flushes under way at once: the file system commits the flushes that wait together in one go.
constexpr size_t saveThreads = 16;

// Runs work(0) … work(count - 1), each once, on up to saveThreads threads, this one among them.
template <typename Work> void inParallel(size_t count, const Work& work)
{
    std::atomic<size_t> next { 0 };
    const auto share = [&] {
        for (size_t i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < saveThreads && t < count; ++t)
        helpers.emplace_back(share);
    share();
    for (std::thread& helper : helpers)
        helper.join();
}

} // namespace

std::optional<SaveFailure> saveAtomically(const Path& file, QByteArrayView bytes, const SaveOptions& options)
{
    PendingSave save;
    if (std::optional<SaveFailure> failed = save.open(file, options))
        return failed;
    if (std::optional<SaveFailure> failed = save.write(bytes, options))
        return failed;
    save.flush();
    return save.finish();
}

QList<std::optional<SaveFailure>> saveAtomically(const QList<SaveItem>& items, const SaveOptions& options)
{
    QList<std::optional<SaveFailure>> out(items.size());
    Folders folders; // declared first: the saves below borrow its descriptors
    std::vector<std::unique_ptr<PendingSave>> saves;
    std::vector<qsizetype> open;
    saves.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        saves.push_back(std::make_unique<PendingSave>());
        out[i] = saves.back()->open(items.at(i).file, options, &folders);
        if (!out[i])
            open.push_back(i);
    }
    // Every temporary file written and its writeback started, then all flushed together, then renamed.
    std::vector<std::optional<SaveFailure>> written(open.size());
    inParallel(open.size(), [&](size_t k) {
        PendingSave& save = *saves[size_t(open[k])];
        written[k] = save.write(items.at(open[k]).bytes, options);
        if (!written[k])
            written[k] = save.startWriting();
    });
    std::vector<PendingSave*> begun;
    for (size_t k = 0; k < open.size(); ++k) {
        out[open[k]] = written[k];
        if (!written[k])
            begun.push_back(saves[size_t(open[k])].get());
    }
    inParallel(begun.size(), [&](size_t k) { begun[k]->flush(); });
    bool renamed = false;
    for (qsizetype i = 0; i < items.size(); ++i)
        if (!out[i]) {
            out[i] = saves[size_t(i)]->finish();
            renamed = renamed || !out[i];
        }
    if (renamed)
        folders.flushAll();
    return out;
}

Path SaveLock::lockPathFor(const Path& file)
{
    Path lock = file;
    lock += ".lock";
    return lock;
}

SaveLock::SaveLock(const Path& file)
{
    using namespace std::chrono;
    const Path path = lockPathFor(file);
    std::error_code ec;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_failure = failureOf(errno);
        return;
    }
    // A holder only reads, merges and writes one file; one that takes longer than this is stuck.
    const auto deadline = steady_clock::now() + seconds(10);
    auto pause = microseconds(200);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return;
        }
        const int err = errno;
        if (err == EINTR)
            continue;
        if (err != EWOULDBLOCK || steady_clock::now() >= deadline) {
            ::close(fd);
            m_failure = failureOf(err == EWOULDBLOCK ? EBUSY : err);
            return;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min<microseconds>(pause * 2, milliseconds(10));
    }
}

SaveLock::~SaveLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace qv::platform
