#pragma once

#include "platform/PathText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace qv::platform {

// Why a save left the file as it was: the system's error number and the reason the user reads.
struct SaveFailure {
    int error = 0;
    QString reason;
    bool operator==(const SaveFailure&) const = default;
};

struct SaveOptions {
    // Permissions of the saved file. None: those of the file it replaces, or 0666 less the umask for a new one.
    std::optional<unsigned> mode;
    // Creates the missing folders above the file first.
    bool createFolders = true;
};

// The one way the program writes a file. The bytes go to a new file beside the target, every byte is checked
// as written (a full disk, a quota, an I/O error), the file is flushed to the disk and its size compared, and
// only then does it take the target's name in one rename. On any failure the temporary file is removed and
// the target stays byte for byte as it was. A link in the target's place is followed: the file it leads to is
// replaced and the link stays. None on success.
std::optional<SaveFailure> saveAtomically(const Path& file, QByteArrayView bytes, const SaveOptions& options = {});

struct SaveItem {
    Path file;
    QByteArray bytes;
};
// Saves each file exactly as the single save does, every one flushed before it takes its name, with the
// flushes of many files overlapping: a batch waits for the disk about once, not once per file. One result per
// item, in order; a failed item leaves its target as it was and holds back no other.
QList<std::optional<SaveFailure>> saveAtomically(const QList<SaveItem>& items, const SaveOptions& options = {});

// An exclusive advisory lock (flock) on the sibling "<file>.lock", held for the life of the object, so that
// programs which read, change and save the same file take turns. The lock goes with the process: a crashed
// holder leaves nothing stale. Waits a bounded time for another holder; failure() says why it is not held.
class SaveLock {
public:
    explicit SaveLock(const Path& file);
    ~SaveLock();
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

    bool held() const { return m_fd >= 0; }
    const std::optional<SaveFailure>& failure() const { return m_failure; }
    static Path lockPathFor(const Path& file);

private:
    int m_fd = -1;
    std::optional<SaveFailure> m_failure;
};

} // namespace qv::platform
