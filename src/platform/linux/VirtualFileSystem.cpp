#include "platform/VirtualFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace qv::platform {

bool isVirtualFileSystem(int folderFd)
{
    struct statfs fs { };
    if (::fstatfs(folderFd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9fa0: // proc
    case 0x62656572: // sysfs
    case 0x27e0eb: // cgroup
    case 0x63677270: // cgroup2
    case 0x64626720: // debugfs
    case 0x74726163: // tracefs
    case 0x73636673: // securityfs
    case 0x6165676c: // pstore
    case 0xcafe4a11: // bpf
    case 0x1cd1: // devpts
    case 0x62656570: // configfs
    case 0x65735543: // fusectl
    case 0x19800202: // mqueue
    case 0x42494e4d: // binfmt_misc
    case 0xde5e81e4: // efivarfs
    case 0xf97cff8c: // selinuxfs
    case 0x6e736673: // nsfs
    case 0x0187: // autofs: entering a trigger would mount it
        return true;
    case 0x01021994: { // tmpfs, which also backs the device file system: that one holds the null device
        struct stat st { };
        return ::fstatat(folderFd, "null", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISCHR(st.st_mode)
            && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3;
    }
    default:
        return false;
    }
}

} // namespace qv::platform
