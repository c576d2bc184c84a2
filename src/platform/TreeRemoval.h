#pragma once

#include "platform/PathText.h"

#include <QtGlobal>

#include <string>

// Removing an item for good relative to a folder the caller holds open. The item is judged by what the kernel
// says about the name inside that folder, never by a path: a symbolic link is removed as the link (its target
// stays), a folder is walked without following any link, and nothing on another file system is entered or
// removed. The walk is iterative with an explicit stack and keeps at most `maxOpenFolders` folder descriptors
// open, however deep the tree: a level whose descriptor was closed is reached again through ".." of its child
// and must be the same device and inode as when it was entered, or the walk stops there. Callable from any
// thread; nothing throws.
namespace qv::platform::TreeRemoval {

inline constexpr int maxOpenFolders = 16;

struct Outcome {
    bool ok = false; // the name is gone from the folder (a name that was already missing counts as gone)
    int error = 0; // the first errno that kept something; EXDEV: an entry lies on another file system
    qint64 freedBytes = 0; // allocated bytes of the files whose last link went, and of the removed folders
    qint64 leftEntries = 0; // entries below the item that could not be removed

    bool operator==(const Outcome&) const = default;
};

// Removes `name` (a single name: empty, ".", ".." or one holding "/" is refused with EINVAL) from the open
// folder `parentFd`. An item whose device differs from the folder's (a mount point) is refused with EXDEV.
// `parentFd` stays open and the caller's.
Outcome removeAt(int parentFd, const std::string& name);

// removeAt() for a path whose parent folder is opened here (through links of the parent, as the caller
// resolved it; the item itself is never followed).
Outcome removePath(const Path& item);

} // namespace qv::platform::TreeRemoval
