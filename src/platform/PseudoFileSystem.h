#pragma once

// Kernel-made file systems (proc, sysfs, cgroup, debugfs ...): their "files" are views of kernel state, not
// stored bytes, and reading some of them blocks or has side effects. Walks that measure disk usage never enter them.
namespace qv::platform {

// Whether the open descriptor lies on such a file system; false when the question cannot be answered.
bool isPseudoFileSystem(int fd);

// Whether a file-system type number (statfs f_type) names one.
bool isPseudoFileSystemType(unsigned long type);

} // namespace qv::platform
