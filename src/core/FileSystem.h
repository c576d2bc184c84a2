#pragma once

#include "core/ScanToken.h"
#include "platform/PathText.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace qv {

struct ItemInfo {
    qint64 size = 0; // allocated bytes; a folder sums what is inside it; a symbolic link counts 0
    bool isDirectory = false;
    std::optional<QDateTime> modified;
};

// The item at the path itself (a final symbolic link is not followed). Never fails: unreadable is (0, false, none).
ItemInfo itemInfo(const Path& path);
// The same, and a folder's walk stops soon once `token` is cancelled (what it counted so far is returned).
ItemInfo itemInfo(const Path& path, const ScanTokenPtr& token);

// Allocated size on disk, summed over the whole tree for a folder; links add nothing and are not followed.
qint64 allocatedSize(const Path& path);
qint64 allocatedSize(const Path& path, const ScanTokenPtr& token);

// Expands a leading "~" (or "~user") and glob(3) wildcards into the existing paths they name, in glob's order.
// Below the home folder (and below the names before the first wildcard elsewhere) no link is passed through:
// each level is opened without following links, so a finding's path names the place it is. A link can only be
// the last name, and then the finding is the link itself. Without wildcards the last name is followed (a
// dangling link names nothing); "." and ".." never lead anywhere below the fixed part.
QList<Path> expandPathPattern(const QString& pattern);
QList<Path> expandPathPattern(const Path& pattern);

// Whether the path's last name starts with "." (hidden by convention).
bool isHiddenName(const Path& path);
// The text of path.lexically_normal(), without taking the path apart when the text is already in that form
// (absolute, no ".", "..", empty or trailing components).
std::string normalText(const Path& path);

// Directory children in listing order, without hidden ones; nothing for an unreadable folder.
QList<Path> visibleChildren(const Path& folder);

} // namespace qv
