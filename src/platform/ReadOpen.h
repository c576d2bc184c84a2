#pragma once

#include "platform/PathText.h"

#include <QFile>

#include <memory>

namespace qv::platform {

// Opens a file read-only for its content without moving its access time: with O_NOATIME where the kernel allows it
// (the file's owner, or a process with CAP_FOWNER), else, on EPERM, without. Reading for a scan must not make an
// old file look recently used. `flags` are added to O_RDONLY | O_CLOEXEC | O_NOCTTY. The descriptor, or -1 with
// errno set.
int openForReading(const Path& file, int flags = 0);

// The same open, kept only for a regular file (a FIFO or device named like a document must never block or feed a
// reader) and handed over as a QFile that owns the descriptor; null when it cannot be opened or is no regular file.
std::unique_ptr<QFile> openRegularForReading(const Path& file, int flags = 0);

} // namespace qv::platform
