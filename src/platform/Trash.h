#pragma once

#include "platform/PathText.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include <sys/types.h>

// The user's Trash: moving items there so they can be put back, putting them back, and removing them for good.
// Failures are values carrying the system's reason text.
namespace qv::platform::Trash {

// What tells one Trash entry from a later one that reuses its name: the item's device and inode (a move keeps
// them) and its .trashinfo's DeletionDate as written. The info file's Path= is the other half, compared with the
// place the item came from.
struct EntryIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    QString deletionDate; // the DeletionDate text as written, compared as text

    bool operator==(const EntryIdentity&) const = default;
};

struct MoveResult {
    bool ok = false;
    std::optional<Path> trashedPath; // where the item now lies; set whenever ok
    std::optional<EntryIdentity> identity; // of the new entry; set whenever ok
    QString error; // the system's reason when not ok
};

// Moves the item itself (a final symbolic link is moved as the link) into the Trash of its volume: the home
// Trash when it lies on the home Trash's file system, else $topdir/.Trash-$uid of its mount. Never replaces
// anything already in the Trash.
MoveResult moveToTrash(const Path& item);

// Many moves in a row (one removal run): the home Trash is located and made once, a volume's Trash once per
// device, and each Trash's files and info folders are opened once and written relative to those descriptors; a
// Trash folder removed meanwhile is made again. Not shared between threads.
class MoveBatch {
public:
    MoveBatch() = default;
    ~MoveBatch();
    MoveBatch(const MoveBatch&) = delete;
    MoveBatch& operator=(const MoveBatch&) = delete;
    MoveResult move(const Path& item);

private:
    struct Place {
        dev_t device = 0;
        Path trashDir;
        Path top; // the volume's top folder; empty for the home Trash
        int files = -1; // <trashDir>/files and <trashDir>/info, open; owned by the batch
        int info = -1;
    };
    // The DeletionDate text of this second.
    QString deletionDateNow();
    static bool openFolders(Place& place);
    static void closeFolders(Place& place);

    std::optional<Place> m_home;
    std::vector<Place> m_volumes;
    std::int64_t m_dateSecond = -1;
    QString m_dateText;
};

struct Outcome {
    bool ok = false;
    QString error;
};

// Moves a Trash copy back to the destination without ever replacing an item there, then removes the copy's
// .trashinfo. The destination's parent must exist.
Outcome putBack(const Path& trashed, const Path& destination);

// Removes an item for good through TreeRemoval (folders with everything inside at any depth, links as links,
// nothing on another file system); when it lies directly in a Trash files folder its .trashinfo goes too.
Outcome eraseForGood(const Path& item);

// Names this process gave to new entries of the home Trash's files folder during this run, so that the Trash
// watcher tells them from items the user trashed. The set is bounded (the oldest names go first) and locked;
// taking a name removes it, so each is skipped once.
void noteCreatedName(const std::string& name);
bool takeCreatedName(const std::string& name);

// Makes the home Trash with its files and info folders (mode 0700) where they are missing.
bool prepareHomeTrash();

// The home Trash's files folder ($XDG_DATA_HOME/Trash/files), read at each call.
Path homeFilesFolder();

// Whether the path lies strictly inside a Trash files folder (the home one or a volume's .Trash-$uid). The path
// is compared as given; callers pass normalised paths and the home Trash is normalised here.
bool isInTrash(const Path& path);
// The volume half of isInTrash: whether the path lies inside a volume's own Trash files folder.
bool isInVolumeTrash(const Path& path);

// The .trashinfo of an item lying directly in a Trash files folder, or none for any other path.
std::optional<Path> infoFileFor(const Path& trashed);

struct TrashInfo {
    Path path; // the original location, as written (absolute, or relative to the volume's top folder)
    std::optional<QDateTime> deletionDate; // local time
    QString deletionDateText; // the DeletionDate value as written, empty when absent
};

// What the Trash holds under the name of an item lying directly in a Trash files folder.
struct Entry {
    EntryIdentity identity;
    Path original; // the decoded Path= made absolute against the volume's top folder
};
// Reads the entry's identity back from the item and its .trashinfo; none when either is missing or the info
// cannot be read.
std::optional<Entry> readEntry(const Path& trashed);

// Reads a .trashinfo document strictly enough to be safe with any bytes; none unless it holds a
// [Trash Info] group with a Path key.
std::optional<TrashInfo> parseTrashInfo(const QByteArray& data);
QByteArray encodeTrashInfo(const Path& original, const QDateTime& deletionDate);

} // namespace qv::platform::Trash
