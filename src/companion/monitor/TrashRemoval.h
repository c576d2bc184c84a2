#pragma once

#include "platform/PathText.h"

#include <QList>

#include <optional>
#include <string>

// Emptying the user's Trash for good, confined to the Trash: each entry is removed by a walk of openat/unlinkat
// below the Trash folder's own descriptor that never follows a symbolic link (a link is removed as a link, its
// target stays) and never enters another file system (a folder mounted there fails its entry). Its
// info/<name>.trashinfo goes with a removed entry.
namespace qv::TrashRemoval {

struct Listing {
    bool readable = false;
    QList<std::string> entries; // names in listing order, hidden ones included
};
// One readdir of the folder; not readable when it cannot be opened (a missing folder reads as empty).
Listing list(const Path& filesFolder);

struct Outcome {
    int removed = 0;
    int failed = 0;
    qint64 freedBytes = 0; // allocated bytes of the files whose last link went
    bool operator==(const Outcome&) const = default;
};
// Removes exactly the named entries of the folder (names, not paths: a "/" or ".." fails that entry). The
// others go on when one fails.
Outcome remove(const Path& filesFolder, const QList<std::string>& entries);

// The freedesktop info folder beside a Trash's files folder; none for a Trash without one.
std::optional<Path> infoFolder(const Path& filesFolder);

} // namespace qv::TrashRemoval
