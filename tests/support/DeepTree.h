#pragma once

#include "platform/PathText.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::test {

// Builds `levels` nested folders named "d" below `base` (made here), one descriptor at a time, with a file
// "bottom" in the deepest: a tree far deeper than PATH_MAX, so only descriptor-relative calls reach its end.
// False when any step fails.
inline bool buildDeepTree(const Path& base, int levels)
{
    if (::mkdir(base.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; fd >= 0 && i < levels; ++i) {
        const int next = ::mkdirat(fd, "d", 0755) == 0 ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(fd);
        fd = next;
    }
    if (fd < 0)
        return false;
    const int file = ::openat(fd, "bottom", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const bool ok = file >= 0 && ::write(file, "x", 1) == 1;
    if (file >= 0)
        ::close(file);
    ::close(fd);
    return ok;
}

// The soft limit of open descriptors lowered for a scope, so that a removal that holds one per level fails.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft)
    {
        m_saved = ::getrlimit(RLIMIT_NOFILE, &m_old) == 0;
        if (m_saved) {
            rlimit lowered = m_old;
            lowered.rlim_cur = soft;
            m_saved = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
        }
    }
    ~DescriptorLimit()
    {
        if (m_saved)
            ::setrlimit(RLIMIT_NOFILE, &m_old);
    }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;
    bool active() const { return m_saved; }

private:
    rlimit m_old {};
    bool m_saved = false;
};

} // namespace qv::test
