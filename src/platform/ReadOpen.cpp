#include "platform/ReadOpen.h"

#include <cerrno>
#include <fcntl.h>

namespace qv::platform {

int openForReading(const Path& file, int flags)
{
    const int base = O_RDONLY | O_CLOEXEC | O_NOCTTY | flags;
    const int fd = ::open(file.c_str(), base | O_NOATIME);
    if (fd >= 0 || errno != EPERM)
        return fd;
    return ::open(file.c_str(), base);
}

} // namespace qv::platform
