#pragma once

#include "platform/PathText.h"

#include <QDateTime>

#include <optional>

namespace qv::platform {

// The dates the file system records for one item (a final symbolic link is not followed unless asked).
struct FileDates {
    std::optional<QDateTime> modified; // content modification
    std::optional<QDateTime> created; // birth time, when the file system keeps one
    std::optional<QDateTime> accessed; // last access, when the file system keeps one
};

// None when the item cannot be examined.
std::optional<FileDates> fileDates(const Path& path, bool followLink = false);

} // namespace qv::platform
