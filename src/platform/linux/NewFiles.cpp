/*
 * Creates and renames files without overwriting an existing name, and works out the permissions a
 * new file should get. Failures come back as errno values: negated from createExclusive, where a
 * non-negative result is the descriptor, and positive from the renames and setMode, where 0 is
 * success. Both renames first ask the kernel for an atomic no-replace move and fall back to older
 * calls only where that is unsupported.
 */
#include "platform/NewFiles.h"

#include "platform/HostRoot.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::platform::NewFiles {

namespace {

// The kernel reports the umask in our own status file; reading it leaves the process's umask untouched.
std::optional<unsigned> umaskFromStatus()
{
    QFile status(QFile::decodeName(QByteArray::fromStdString((HostRoot::proc() / "self" / "status").native())));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("Umask:"))
            continue;
        bool ok = false;
        // The value is octal: "Umask:\t0022" leaves "0022" after the label, read as 022.
        const unsigned value = line.mid(6).trimmed().toUInt(&ok, 8);
        return ok ? std::optional(value & 0777) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

int createExclusive(const Path& path, unsigned mode)
{
    // O_EXCL makes an existing name fail with EEXIST, even a dangling symbolic link; the kernel
    // still takes the umask off `mode`.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode_t(mode));
    return fd >= 0 ? fd : -errno;
}

void closeDescriptor(int fd)
{
    ::close(fd);
}

int renameNoReplace(const Path& from, const Path& to, bool isDirectory)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL and ENOSYS mean the flag or the call may be unsupported; anything else, EEXIST
    // included, is the final answer.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // The file system cannot refuse replacement itself: a hard link can (EEXIST), then the old name goes.
    if (!isDirectory) {
        if (::link(from.c_str(), to.c_str()) != 0)
            return errno;
        if (::unlink(from.c_str()) != 0) {
            // Saved first, because the unlink that takes back the new name may overwrite errno.
            int err = errno;
            ::unlink(to.c_str());
            return err;
        }
        return 0;
    }
    struct stat st { };
    // Directories cannot be hard-linked, so the target is looked up instead; lstat also finds a
    // dangling link there.
    if (::lstat(to.c_str(), &st) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Same steps as renameNoReplace, but `name` is resolved against the open folder descriptor, so the
// target folder stays the same even if its path is renamed meanwhile.
int renameNoReplaceAt(const Path& from, int toFolder, const std::string& name, bool isDirectory)
{
    if (::renameat2(AT_FDCWD, from.c_str(), toFolder, name.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (!isDirectory) {
        if (::linkat(AT_FDCWD, from.c_str(), toFolder, name.c_str(), 0) != 0)
            return errno;
        if (::unlink(from.c_str()) != 0) {
            int err = errno;
            ::unlinkat(toFolder, name.c_str(), 0);
            return err;
        }
        return 0;
    }
    struct stat st { };
    if (::fstatat(toFolder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(AT_FDCWD, from.c_str(), toFolder, name.c_str()) == 0 ? 0 : errno;
}

unsigned defaultFileMode()
{
    // With umask 022 this gives 0666 & ~022 = 0644.
    if (const std::optional<unsigned> mask = umaskFromStatus())
        return 0666 & ~*mask;
    // Without the status file the umask can only be read by setting it; the lock keeps our own readers apart.
    static std::mutex lock;
    std::scoped_lock locked(lock);
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~unsigned(mask);
}

int setMode(int fd, unsigned mode)
{
    // fchmod ignores the umask, so the bits land exactly as given; the mask keeps the permission,
    // setuid, setgid and sticky bits.
    return ::fchmod(fd, mode_t(mode & 07777)) == 0 ? 0 : errno;
}

} // namespace qv::platform::NewFiles
