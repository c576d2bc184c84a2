/*
 * Takes a file's identity and content stamp from a walk entry or a fresh lstat, so a later
 * comparison tells whether the path still holds that same file unchanged.
 */
#include "duplicates/FileStamp.h"

#include <sys/stat.h>

namespace qv {

FileStamp FileStamp::of(const TreeWalk::Entry& entry)
{
    if (!entry.statOk || entry.type != TreeWalk::Type::file || !entry.hasModified)
        return {};
    return { entry.device, entry.inode, entry.size, entry.modifiedNs };
}

std::optional<FileStamp> FileStamp::read(const Path& path)
{
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // 2 s and 5 ns give 2000000005, one number to compare exactly.
    return FileStamp { st.st_dev, st.st_ino, qint64(st.st_size),
        qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec };
}

bool FileStamp::matches(const Path& path) const
{
    if (size < 0)
        return false;
    const std::optional<FileStamp> now = read(path);
    return now && *now == *this;
}

} // namespace qv
