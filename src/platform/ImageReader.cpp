#include "platform/ImageReader.h"

#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace qv::platform::ImageReader {

namespace {

QString fileName(const Path& file)
{
    return QFile::decodeName(QByteArray::fromStdString(file.native()));
}

bool acceptable(QSize size)
{
    return size.width() >= 1 && size.height() >= 1 && qint64(size.width()) * size.height() <= maxPixels;
}

// Opens a reader and checks the header; `size` is the stored (untransformed) size.
bool open(QImageReader& reader, QSize& size)
{
    reader.setAllocationLimit(allocationLimitMiB);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return false;
    size = reader.size();
    return acceptable(size);
}

// Whether the stored image is turned a quarter before it is shown.
bool swapsSides(const QImageReader& reader)
{
    return reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
}

QImage decode(QImageReader& reader, QSize stored, QSize wanted)
{
    if (wanted.width() < stored.width() || wanted.height() < stored.height())
        reader.setScaledSize(wanted.boundedTo(stored).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    return image;
}

} // namespace

QSize pixelSize(const Path& file)
{
    QImageReader reader(fileName(file));
    reader.setAutoTransform(false);
    QSize size;
    if (!open(reader, size))
        return QSize(0, 0);
    return size;
}

QImage scaledToFit(const Path& file, int maxSide)
{
    if (maxSide < 1)
        return {};
    QImageReader reader(fileName(file));
    QSize stored;
    if (!open(reader, stored))
        return {};
    const int longer = std::max(stored.width(), stored.height());
    if (longer <= maxSide)
        return decode(reader, stored, stored);
    const double scale = double(maxSide) / double(longer);
    const QSize wanted(
        std::max(1, int(std::lround(stored.width() * scale))), std::max(1, int(std::lround(stored.height() * scale))));
    return decode(reader, stored, wanted.boundedTo(QSize(maxSide, maxSide)));
}

QImage scaledToCover(const Path& file, QSize target)
{
    if (target.width() < 1 || target.height() < 1)
        return {};
    QImageReader reader(fileName(file));
    QSize stored;
    if (!open(reader, stored))
        return {};
    // The target is given in shown orientation; the decoder scales the stored one.
    const QSize want = swapsSides(reader) ? target.transposed() : target;
    const double scale = std::max(double(want.width()) / stored.width(), double(want.height()) / stored.height());
    if (scale >= 1.0)
        return decode(reader, stored, stored);
    const QSize wanted(
        std::max(1, int(std::ceil(stored.width() * scale))), std::max(1, int(std::ceil(stored.height() * scale))));
    return decode(reader, stored, wanted);
}

} // namespace qv::platform::ImageReader
