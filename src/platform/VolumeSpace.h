#pragma once

#include "platform/PathText.h"

#include <QtGlobal>

#include <optional>

namespace qv::platform {

// The size of the volume that holds a path and the bytes an ordinary user may still write there, as df counts
// them (blocks and available blocks times the fragment size; the blocks kept for the administrator are not
// available). None when the volume cannot be asked.
struct VolumeSpace {
    qint64 total = 0;
    qint64 available = 0;
};
std::optional<VolumeSpace> volumeSpace(const Path& path);

} // namespace qv::platform
