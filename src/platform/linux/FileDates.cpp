/*
 * Asks statx for a path's modification, birth and access times. Each one reported becomes a UTC
 * QDateTime, and the rest stay empty.
 */
#include "platform/linux/FileDates.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace qv::platform {

namespace {

QDateTime fromStatx(const struct statx_timestamp& t)
{
    // Fractions below a millisecond are cut: 1 s and 2,500,000 ns give 1002 ms.
    return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000, Qt::UTC);
}

} // namespace

std::optional<FileDates> fileDates(const Path& path, bool followLink)
{
    struct statx sx { };
    const int flags = followLink ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::statx(AT_FDCWD, path.c_str(), flags, STATX_MTIME | STATX_BTIME | STATX_ATIME, &sx) != 0)
        return std::nullopt;
    FileDates out;
    if (sx.stx_mask & STATX_MTIME)
        out.modified = fromStatx(sx.stx_mtime);
    // Some file systems report a birth time of zero, which counts as none here.
    if ((sx.stx_mask & STATX_BTIME) && (sx.stx_btime.tv_sec != 0 || sx.stx_btime.tv_nsec != 0))
        out.created = fromStatx(sx.stx_btime);
    // A zero access time means the file system does not keep one.
    if ((sx.stx_mask & STATX_ATIME) && sx.stx_atime.tv_sec != 0)
        out.accessed = fromStatx(sx.stx_atime);
    return out;
}

} // namespace qv::platform
