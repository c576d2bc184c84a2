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

// One save between its stages: the bytes written to a temporary file beside the target, then flushed, then
// checked and renamed. Any failure takes the temporary file away and leaves the target as it was.
class PendingSave {
public:
    PendingSave() = default;
    PendingSave(const PendingSave&) = delete;
    PendingSave& operator=(const PendingSave&) = delete;

    // Creates the temporary file and writes every byte; the failure when the save cannot go on.
    std::optional<SaveFailure> begin(const Path& file, QByteArrayView bytes, const SaveOptions& options)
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
        m_size = off_t(bytes.size());

        m_dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_dir < 0)
            return failureOf(errno);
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

    // Asks the disk to start writing, so that the flushes of a batch overlap. Nothing is promised yet.
    void startWriting() const
    {
        if (m_fd >= 0)
            ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }

    // Some file systems report a full disk only when the data goes out.
    void flush() { m_flushError = ::fsync(m_fd) != 0 ? errno : 0; }

    // Checks what was flushed and gives the file the target's name.
    std::optional<SaveFailure> finish()
    {
        if (m_flushError != 0)
            return abandon(m_flushError);
        struct stat written { };
        if (::fstat(m_fd, &written) != 0)
            return abandon(errno);
        if (written.st_size != m_size)
            return abandon(EIO);
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            return abandon(errno);
        // The folder is not flushed: after a crash the name holds the old file or the new one, both whole.
        if (::renameat(m_dir, m_temporary.c_str(), m_dir, m_name.c_str()) != 0)
            return abandon(errno);
        m_created = false;
        return std::nullopt;
    }

    ~PendingSave()
    {
        abandon(0);
        if (m_dir >= 0)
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
    int m_fd = -1;
    bool m_created = false;
    int m_flushError = 0;
    off_t m_size = 0;
    std::string m_name;
    std::string m_temporary;
};

// Files open at once in a batch: far below any descriptor limit.
constexpr qsizetype batchChunk = 256;
// Flushes waiting at once: the file system commits those that wait together in one go.
constexpr int flushThreads = 8;

} // namespace

std::optional<SaveFailure> saveAtomically(const Path& file, QByteArrayView bytes, const SaveOptions& options)
{
    PendingSave save;
    if (std::optional<SaveFailure> failed = save.begin(file, bytes, options))
        return failed;
    save.flush();
    return save.finish();
}

QList<std::optional<SaveFailure>> saveAtomically(const QList<SaveItem>& items, const SaveOptions& options)
{
    QList<std::optional<SaveFailure>> out(items.size());
    for (qsizetype first = 0; first < items.size(); first += batchChunk) {
        const qsizetype count = std::min(batchChunk, items.size() - first);
        std::vector<std::unique_ptr<PendingSave>> saves;
        std::vector<PendingSave*> begun;
        for (qsizetype i = 0; i < count; ++i) {
            saves.push_back(std::make_unique<PendingSave>());
            const SaveItem& item = items.at(first + i);
            out[first + i] = saves.back()->begin(item.file, item.bytes, options);
            if (!out[first + i])
                begun.push_back(saves.back().get());
        }
        for (PendingSave* save : begun)
            save->startWriting();
        std::atomic<size_t> next { 0 };
        const auto flushing = [&] {
            for (size_t i = next++; i < begun.size(); i = next++)
                begun[i]->flush();
        };
        std::vector<std::thread> helpers;
        for (int t = 1; t < flushThreads && size_t(t) < begun.size(); ++t)
            helpers.emplace_back(flushing);
        flushing();
        for (std::thread& helper : helpers)
            helper.join();
        for (qsizetype i = 0; i < count; ++i)
            if (!out[first + i])
                out[first + i] = saves[size_t(i)]->finish();
    }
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
