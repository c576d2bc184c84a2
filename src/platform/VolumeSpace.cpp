#include "platform/VolumeSpace.h"

#include <sys/statvfs.h>

namespace qv::platform {

std::optional<VolumeSpace> volumeSpace(const Path& path)
{
    struct statvfs s { };
    if (::statvfs(path.c_str(), &s) != 0)
        return std::nullopt;
    const auto bytes = [&s](fsblkcnt_t blocks) { return qint64(blocks) * qint64(s.f_frsize); };
    return VolumeSpace { bytes(s.f_blocks), bytes(s.f_bavail) };
}

} // namespace qv::platform
