#pragma once

#include <QByteArray>

#include <cerrno>
#include <unistd.h>

namespace qv::platform {

// Writes every byte to the descriptor, going on after interrupted and short writes; false on any error.
inline bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace qv::platform
