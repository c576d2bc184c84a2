#include "platform/AtomicSave.h"

#include "platform/ErrorReason.h"

#include <QRandomGenerator>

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

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    { }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Closes now; the error number of close(2), 0 when it succeeded.
    int close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int m_fd;
};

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

} // namespace

std::optional<SaveFailure> saveAtomically(const Path& file, QByteArrayView bytes, const SaveOptions& options)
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
    const std::string name = target.filename().native();

    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return failureOf(errno);
    struct stat old { };
    const bool replacing = ::fstatat(dir.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (replacing && S_ISDIR(old.st_mode))
        return failureOf(EISDIR);

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
        temporary = temporaryName(name);
        fd = ::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            return failureOf(errno);
    }
    if (fd < 0)
        return failureOf(EEXIST);
    Descriptor out(fd);
    // Every failure from here on leaves the target alone and takes the temporary file away.
    const auto abandon = [&](int err) {
        out.close();
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        return std::optional(failureOf(err));
    };

    if (options.mode || (replacing && S_ISREG(old.st_mode))) {
        const mode_t mode = options.mode ? mode_t(*options.mode) : mode_t(old.st_mode & 07777);
        if (::fchmod(out.get(), mode) != 0)
            return abandon(errno);
    }
    // Root saving someone else's file (the platform tools) gives it back to its owner.
    if (replacing && ::geteuid() == 0 && (old.st_uid != 0 || old.st_gid != 0)) [[maybe_unused]]
        const int owned = ::fchown(out.get(), old.st_uid, old.st_gid);

    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(out.get(), data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return abandon(errno);
        if (n == 0)
            return abandon(ENOSPC);
        data += n;
        left -= n;
    }
    // Some file systems report a full disk only when the data goes out.
    if (::fsync(out.get()) != 0)
        return abandon(errno);
    struct stat written { };
    if (::fstat(out.get(), &written) != 0)
        return abandon(errno);
    if (written.st_size != off_t(bytes.size()))
        return abandon(EIO);
    if (const int err = out.close())
        return abandon(err);
    // The folder is not flushed: after a crash the name holds the old file or the new one, both whole.
    if (::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0)
        return abandon(errno);
    return std::nullopt;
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
