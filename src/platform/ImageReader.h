#pragma once

#include "platform/PathText.h"

#include <QImage>
#include <QSize>

namespace qv::platform::ImageReader {

// Images whose header claims more pixels than this are refused before any decoding.
constexpr qint64 maxPixels = 1LL << 28;
// The decoder's own allocation limit, in MiB, as a second fence for lying headers.
constexpr int allocationLimitMiB = 256;

// Width and height from the header alone (HEIC and HEIF: with their rotation applied); (0, 0) when the file is no
// readable image, either side is below 1, or the image is larger than maxPixels.
QSize pixelSize(const Path& file);

// The image decoded so that its longer side is at most `maxSide` (never enlarged), orientation applied. The
// decoder scales while decoding where it can (JPEG at 1/2 to 1/8), so no full-size bitmap is held. A null
// image on any failure.
QImage scaledToFit(const Path& file, int maxSide);
// The same within a box: both sides at most those of `bounds`, aspect kept.
QImage scaledWithin(const Path& file, QSize bounds);

// The image decoded at the smallest size that covers `target` with the aspect kept (aspect fill), never
// enlarged, orientation applied. A null image on any failure.
QImage scaledToCover(const Path& file, QSize target);

} // namespace qv::platform::ImageReader
