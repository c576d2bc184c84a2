#pragma once

#include "core/TreeWalk.h"
#include "platform/PathText.h"

#include <QtGlobal>

#include <optional>

#include <sys/types.h>

namespace qv {

// One regular file as a scan saw it: which file it was (device and inode) and its content (logical size and
// modification to the nanosecond). A file deleted, replaced (a rename over it, a link in its place), rewritten or
// truncated since then has another stamp, or none. A default stamp names no file and matches none.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;

    bool operator==(const FileStamp&) const = default;

    // The walk's own reading of a regular file; the default stamp for anything else.
    static FileStamp of(const TreeWalk::Entry& entry);
    // The regular file at the path now, not following a link; none when it is gone or is no regular file.
    static std::optional<FileStamp> read(const Path& path);
    // Whether the path still holds the file stamped, unchanged.
    bool matches(const Path& path) const;
};

} // namespace qv
