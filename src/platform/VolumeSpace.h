#pragma once

#include "platform/PathText.h"

#include <QtGlobal>

#include <optional>

namespace qv::platform {

// The figures of the volume that holds a path, as df counts them: its size (all blocks), the bytes in use (all
// blocks less the free ones) and the bytes an ordinary user may still write (the available blocks). The blocks
// a file system keeps for the administrator are neither used nor available, so size is at least used +
// available and often more. None when the volume cannot be asked.
struct VolumeSpace {
    qint64 total = 0;
    qint64 available = 0;
    qint64 used = 0;
};
std::optional<VolumeSpace> volumeSpace(const Path& path);

// df's use share: used / (used + available), in [0, 1]; 0 when both are 0. Every screen of both programs that
// shows how full a volume is shows this share.
double usedShare(qint64 used, qint64 available);
// The share in whole percent, truncated toward zero (99.9 % full is not yet 100 %).
int usedPercent(qint64 used, qint64 available);

} // namespace qv::platform
