#include "platform/PseudoFileSystem.h"

#include <linux/magic.h>
#include <sys/vfs.h>

namespace qv::platform {

namespace {

// Magic numbers not every kernel header names.
constexpr unsigned long kCgroupMagic = 0x27e0eb;
constexpr unsigned long kCgroup2Magic = 0x63677270;
constexpr unsigned long kConfigfsMagic = 0x62656570;
constexpr unsigned long kFusectlMagic = 0x65735543;
constexpr unsigned long kRpcPipefsMagic = 0x67596969;
constexpr unsigned long kMqueueMagic = 0x19800202;
constexpr unsigned long kBinfmtMagic = 0x42494e4d;

constexpr unsigned long kPseudoTypes[] = {
    PROC_SUPER_MAGIC,
    SYSFS_MAGIC,
    DEVPTS_SUPER_MAGIC,
    kCgroupMagic,
    kCgroup2Magic,
    DEBUGFS_MAGIC,
    TRACEFS_MAGIC,
    SECURITYFS_MAGIC,
    PSTOREFS_MAGIC,
    BPF_FS_MAGIC,
    kConfigfsMagic,
    EFIVARFS_MAGIC,
    SELINUX_MAGIC,
    SMACK_MAGIC,
    NSFS_MAGIC,
    kFusectlMagic,
    kRpcPipefsMagic,
    kMqueueMagic,
    kBinfmtMagic,
};

} // namespace

bool isPseudoFileSystemType(unsigned long type)
{
    // f_type is a signed word on some ABIs; compare the low 32 bits, which is where every magic lives.
    const unsigned long t = type & 0xffffffffUL;
    for (unsigned long m : kPseudoTypes)
        if (t == (m & 0xffffffffUL))
            return true;
    return false;
}

bool isPseudoFileSystem(int fd)
{
    struct statfs st;
    if (::fstatfs(fd, &st) != 0)
        return false;
    return isPseudoFileSystemType(static_cast<unsigned long>(st.f_type));
}

} // namespace qv::platform
