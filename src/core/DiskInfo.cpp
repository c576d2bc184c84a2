/*
 * Fills a volume's figures from the platform layer and leaves the share arithmetic to it.
 */
#include "core/DiskInfo.h"

#include "platform/Profile.h"
#include "platform/VolumeSpace.h"

namespace qv {

double DiskInfo::usedShare() const
{
    return platform::usedShare(used, free);
}

int DiskInfo::usedPercent() const
{
    return platform::usedPercent(used, free);
}

DiskInfo DiskInfo::read(const Path& folder)
{
    const std::optional<platform::VolumeSpace> space = platform::volumeSpace(folder);
    if (!space)
        return {};
    // Positional: total, free, used, with the platform's available bytes going into free. Negative
    // figures become 0.
    return { qMax<qint64>(0, space->total), qMax<qint64>(0, space->available), qMax<qint64>(0, space->used) };
}

DiskInfo DiskInfo::readHome()
{
    return read(platform::Profile::current().home());
}

} // namespace qv
