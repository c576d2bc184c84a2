#include "platform/BlockDevice.h"

#include "platform/HostRoot.h"

#include <array>
#include <fstream>
#include <string>
#include <string_view>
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

Path nodeOf(dev_t device)
{
    return HostRoot::sys() / "dev" / "block" / (std::to_string(major(device)) + ":" + std::to_string(minor(device)));
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// A device folder of /sys/devices (links resolved): the disk itself, or a partition whose disk is above it.
std::optional<bool> folderSpins(const Path& device, int depth)
{
    std::error_code ec;
    Path disk = device;
    if (!std::filesystem::exists(disk / "queue", ec) && std::filesystem::exists(disk.parent_path() / "queue", ec))
        disk = disk.parent_path();
    const std::string name = disk.filename().native();
    // Stacked devices: what they spread over decides; none below them says nothing.
    if (startsWith(name, "dm-") || startsWith(name, "md")) {
        if (depth > 8)
            return std::nullopt;
        std::optional<bool> any;
        for (auto it = std::filesystem::directory_iterator(disk / "slaves", ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            std::error_code linkEc;
            const Path below = std::filesystem::canonical(it->path(), linkEc);
            if (linkEc)
                continue;
            const std::optional<bool> s = folderSpins(below, depth + 1);
            if (s)
                any = any.value_or(false) || *s;
        }
        return any;
    }
    static constexpr std::array<std::string_view, 10> solid { "nvme", "vd", "xvd", "loop", "zram", "ram", "pmem",
        "mmcblk", "nbd", "rbd" };
    for (std::string_view prefix : solid)
        if (startsWith(name, prefix))
            return false;
    // A disk behind a paravirtual bus (virtio-scsi, Xen, Hyper-V) is a file or volume of the host.
    const std::string& where = disk.native();
    for (std::string_view bus : { "/virtio", "/xen", "/vbd-", "/VMBUS" })
        if (where.find(bus) != std::string::npos)
            return false;
    return readFlag(disk / "queue" / "rotational");
}

} // namespace

std::optional<bool> spins(dev_t device)
{
    std::error_code ec;
    const Path folder = std::filesystem::canonical(nodeOf(device), ec);
    if (ec)
        return std::nullopt;
    return folderSpins(folder, 0);
}

std::optional<bool> isRotational(dev_t device)
{
    const Path node = nodeOf(device);
    if (std::optional<bool> own = readFlag(node / "queue" / "rotational"))
        return own;
    // A partition has no queue of its own; its disk is the folder above it (".." after the link is followed).
    return readFlag(node / ".." / "queue" / "rotational");
}

} // namespace qv::platform::BlockDevice
