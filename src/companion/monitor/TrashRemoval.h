#pragma once

#include "platform/PathText.h"

#include <QList>

#include <optional>
#include <string>

// Emptying the user's Trash for good, confined to the Trash: each entry is removed by platform::TreeRemoval
// below the Trash folder's own descriptor, which never follows a symbolic link (a link is removed as a link, its
// target stays), never enters another file system (a folder mounted there fails its entry) and keeps a bounded
// number of folders open however deep an entry goes. Its info/<name>.trashinfo goes with a removed entry.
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
