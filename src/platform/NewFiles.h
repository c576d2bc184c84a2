#pragma once

#include "platform/PathText.h"

#include <string>

// Creating a file under a name nobody else holds, and moving one to a name without ever replacing what is there.
namespace qv::platform::NewFiles {

// A new regular file opened for reading and writing (O_CREAT|O_EXCL, close-on-exec) with the given mode, the
// umask applied; the descriptor, or -errno (EEXIST when the name is taken).
int createExclusive(const Path& path, unsigned mode);
void closeDescriptor(int fd);

// rename(2) that never replaces the destination: 0, or the errno (EEXIST when something is there). Where the
// file system cannot refuse replacement itself, a file is hard-linked then unlinked, a folder checked first.
int renameNoReplace(const Path& from, const Path& to, bool isDirectory);
// The same into `name` of the open folder `toFolder`, for many moves into one folder.
int renameNoReplaceAt(const Path& from, int toFolder, const std::string& name, bool isDirectory);

// The mode a program's new file gets by default: 0666 minus the process's umask.
unsigned defaultFileMode();
// Sets the open file's mode: 0, or the errno.
int setMode(int fd, unsigned mode);

} // namespace qv::platform::NewFiles
