#include "platform/BlockDevice.h"

#include "platform/HostRoot.h"

#include <fstream>
#include <string>
#include <sys/sysmacros.h>

namespace qv::platform::BlockDevice {

namespace {

std::optional<bool> readFlag(const Path& file)
{
    std::ifstream in(file);
    int value = -1;
    if (!(in >> value) || (value != 0 && value != 1))
        return std::nullopt;
    return value == 1;
}

} // namespace

std::optional<bool> isRotational(dev_t device)
{
    const Path node
        = HostRoot::sys() / "dev" / "block" / (std::to_string(major(device)) + ":" + std::to_string(minor(device)));
    if (std::optional<bool> own = readFlag(node / "queue" / "rotational"))
        return own;
    // A partition has no queue of its own; its disk is the folder above it (".." after the link is followed).
    return readFlag(node / ".." / "queue" / "rotational");
}

} // namespace qv::platform::BlockDevice
