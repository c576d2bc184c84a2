/*
 * Opens files for reading with O_NOATIME first and a plain second try, and wraps descriptors of
 * regular files in a QFile.
 */
#include "platform/ReadOpen.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::platform {

int openForReading(const Path& file, int flags)
{
    const int base = O_RDONLY | O_CLOEXEC | O_NOCTTY | flags;
    const int fd = ::open(file.c_str(), base | O_NOATIME);
    if (fd >= 0 || errno != EPERM)
        return fd;
    return ::open(file.c_str(), base);
}

std::unique_ptr<QFile> openRegularForReading(const Path& file, int flags)
{
    const int fd = openForReading(file, flags);
    if (fd < 0)
        return nullptr;
    struct stat st { };
    // Testing the open descriptor, not the path, means the file checked is the one that will be
    // read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    auto f = std::make_unique<QFile>();
    if (!f->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return f;
}

} // namespace qv::platform
