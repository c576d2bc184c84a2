#pragma once

namespace qv::platform {

// Whether the open folder lies on a kernel's virtual file system (process, device, control-group, tracing and
// the like), whose entries are not files a user keeps and whose walk can block or never end.
bool isVirtualFileSystem(int folderFd);

} // namespace qv::platform
