#include "platform/ImageReader.h"

#include "platform/LibraryBinder.h"
#include "platform/ReadOpen.h"

#include <QFile>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace qv::platform::ImageReader {

namespace {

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

// libheif and the codecs it loads with it (x265, aom, dav1d, de265) cost every start of the program some
// milliseconds of loading and start-up code, and only a HEIF image needs them: the library is opened at the first
// one. Without it no file is taken for HEIF, so such an image is unreadable as any other unknown format is.
#define QV_HEIF_FUNCTIONS(F)                                                                                           \
    F(heif_check_filetype)                                                                                             \
    F(heif_context_alloc)                                                                                              \
    F(heif_context_free)                                                                                               \
    F(heif_context_read_from_memory_without_copy)                                                                      \
    F(heif_context_get_primary_image_handle)                                                                           \
    F(heif_image_handle_get_width)                                                                                     \
    F(heif_image_handle_get_height)                                                                                    \
    F(heif_image_handle_release)                                                                                       \
    F(heif_decode_image)                                                                                               \
    F(heif_image_get_plane_readonly)                                                                                   \
    F(heif_image_get_width)                                                                                            \
    F(heif_image_get_height)                                                                                           \
    F(heif_image_release)

struct HeifLibrary {
    QV_HEIF_FUNCTIONS(QV_LIBRARY_MEMBER)
    bool loaded = false;
};

const HeifLibrary& heifLibrary()
{
    static const HeifLibrary library = QV_BIND_LIBRARY(HeifLibrary, "libheif.so.1", QV_HEIF_FUNCTIONS);
    return library;
}

// HEIC and HEIF are recognised by their own file-type box, not by name.
bool isHeif(const Path& file)
{
    std::unique_ptr<QFile> f = openRegularForReading(file, O_NONBLOCK);
    if (!f)
        return false;
    const QByteArray head = f->read(12);
    if (head.size() != 12)
        return false;
    // The file-type box is looked for before the library is opened: most images are no HEIF and need not load it.
    if (head.mid(4, 4) != "ftyp")
        return false;
    const HeifLibrary& heif = heifLibrary();
    return heif.loaded
        && heif.heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()), 12)
        == heif_filetype_yes_supported;
}

// Larger HEIF files are refused rather than read into memory whole.
constexpr qint64 maxFileBytes = qint64(allocationLimitMiB) << 20;

// Used only for a file isHeif() took, so with the library loaded.
struct Heif {
    const HeifLibrary& lib = heifLibrary();
    heif_context* context = lib.heif_context_alloc();
    heif_image_handle* handle = nullptr;
    ~Heif()
    {
        if (handle)
            lib.heif_image_handle_release(handle);
        lib.heif_context_free(context);
    }
    QByteArray bytes; // the whole file: libheif's own file reader would open it with the access time moving
    // Reads the container and the primary image's header; its size has the image's rotation applied.
    bool open(const Path& file, QSize& size)
    {
        std::unique_ptr<QFile> f = openRegularForReading(file, O_NONBLOCK);
        if (!context || !f || f->size() > maxFileBytes)
            return false;
        bytes = f->readAll();
        if (bytes.isEmpty()
            || lib.heif_context_read_from_memory_without_copy(context, bytes.constData(), size_t(bytes.size()), nullptr)
                    .code
                != heif_error_Ok)
            return false;
        if (lib.heif_context_get_primary_image_handle(context, &handle).code != heif_error_Ok)
            return false;
        size = QSize(lib.heif_image_handle_get_width(handle), lib.heif_image_handle_get_height(handle));
        return acceptable(size);
    }
    QImage decode()
    {
        heif_image* image = nullptr;
        if (lib.heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
            != heif_error_Ok)
            return {};
        int stride = 0;
        const uint8_t* data = lib.heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        const int w = lib.heif_image_get_width(image, heif_channel_interleaved);
        const int h = lib.heif_image_get_height(image, heif_channel_interleaved);
        QImage out;
        if (data && w > 0 && h > 0)
            out = QImage(data, w, h, stride, QImage::Format_RGBA8888).copy();
        lib.heif_image_release(image);
        return out;
    }
};

// libheif decodes at full size only, so the decoded image is scaled at once and not kept.
QImage heifScaled(const Path& file, QSize bound, Qt::AspectRatioMode mode)
{
    Heif heif;
    QSize size;
    if (!heif.open(file, size))
        return {};
    QImage image = heif.decode();
    if (image.isNull())
        return {};
    if (image.width() <= bound.width() && image.height() <= bound.height() && mode == Qt::KeepAspectRatio)
        return image;
    const QSize wanted = image.size().scaled(bound, mode);
    if (wanted.width() >= image.width() || wanted.height() >= image.height())
        return image;
    return image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QSize pixelSize(const Path& file)
{
    if (isHeif(file)) {
        Heif heif;
        QSize size;
        return heif.open(file, size) ? size : QSize(0, 0);
    }
    std::unique_ptr<QFile> f = openRegularForReading(file, O_NONBLOCK);
    if (!f)
        return QSize(0, 0);
    QImageReader reader(f.get());
    reader.setAutoTransform(false);
    QSize size;
    if (!open(reader, size))
        return QSize(0, 0);
    return size;
}

QImage scaledToFit(const Path& file, int maxSide)
{
    return scaledWithin(file, QSize(maxSide, maxSide));
}

QImage scaledWithin(const Path& file, QSize bounds)
{
    if (bounds.width() < 1 || bounds.height() < 1)
        return {};
    if (isHeif(file))
        return heifScaled(file, bounds, Qt::KeepAspectRatio);
    std::unique_ptr<QFile> f = openRegularForReading(file, O_NONBLOCK);
    if (!f)
        return {};
    QImageReader reader(f.get());
    QSize stored;
    if (!open(reader, stored))
        return {};
    // The bounds are given in shown orientation; the decoder scales the stored one.
    const QSize box = swapsSides(reader) ? bounds.transposed() : bounds;
    if (stored.width() <= box.width() && stored.height() <= box.height())
        return decode(reader, stored, stored);
    return decode(reader, stored, stored.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
}

QImage scaledToCover(const Path& file, QSize target)
{
    if (target.width() < 1 || target.height() < 1)
        return {};
    if (isHeif(file))
        return heifScaled(file, target, Qt::KeepAspectRatioByExpanding);
    std::unique_ptr<QFile> f = openRegularForReading(file, O_NONBLOCK);
    if (!f)
        return {};
    QImageReader reader(f.get());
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
