#pragma once

#include <optional>
#include <sys/types.h>

namespace qv::platform::BlockDevice {

// Whether the disk holding a file system spins (the kernel's queue/rotational of the device, or of the disk a
// partition belongs to), read below the host root. None when the kernel says nothing of that device: a
// network, overlay or memory file system.
std::optional<bool> isRotational(dev_t device);

// Whether the file system's storage really spins, judged by what the device is: NVMe, virtio, Xen, loop,
// memory and card devices never do (a virtual disk's rotational flag is whatever the host chose); a
// device-mapper or software-RAID device spins when a disk below it does; other disks say it through their
// rotational flag. Read below the host root; none when the kernel says nothing of that device.
std::optional<bool> spins(dev_t device);

} // namespace qv::platform::BlockDevice
