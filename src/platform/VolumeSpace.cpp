/*
 * Asks statvfs for a volume's block counts, converts them to bytes, and derives the use share from
 * such figures.
 */
#include "platform/VolumeSpace.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>

namespace qv::platform {

std::optional<VolumeSpace> volumeSpace(const Path& path)
{
    struct statvfs s { };
    if (::statvfs(path.c_str(), &s) != 0)
        return std::nullopt;
    const auto bytes = [&s](fsblkcnt_t blocks) { return qint64(blocks) * qint64(s.f_frsize); };
    // The counts are unsigned, so a free count above the total would wrap round; it gives 0
    // instead.
    const fsblkcnt_t usedBlocks = s.f_blocks > s.f_bfree ? s.f_blocks - s.f_bfree : 0;
    return VolumeSpace { bytes(s.f_blocks), bytes(s.f_bavail), bytes(usedBlocks) };
}

double usedShare(qint64 used, qint64 available)
{
    used = std::max<qint64>(used, 0);
    available = std::max<qint64>(available, 0);
    if (used + available < 1)
        return 0;
    return double(used) / double(used + available);
}

int usedPercent(qint64 used, qint64 available)
{
    // 999 used and 1 available give 99.9, hence 99.
    return int(std::trunc(usedShare(used, available) * 100.0));
}

} // namespace qv::platform
