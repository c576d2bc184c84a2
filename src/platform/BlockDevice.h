#pragma once

#include <optional>
#include <sys/types.h>

namespace qv::platform::BlockDevice {

// Whether the disk holding a file system spins (the kernel's queue/rotational of the device, or of the disk a
// partition belongs to), read below the host root. None when the kernel says nothing of that device: a
// network, overlay or memory file system.
std::optional<bool> isRotational(dev_t device);

} // namespace qv::platform::BlockDevice
