#include "duplicates/ThumbCache.h"

#include "platform/ImageReader.h"

#include <limits>

namespace qv {

ThumbCache::ThumbCache(qint64 limit)
    : m_cache(limit)
{ }

ThumbCache& ThumbCache::shared()
{
    return makeCostLimitedCache<ThumbCache>(costLimit);
}

QImage ThumbCache::image(const Path& file, qint64 maxSize)
{
    const QString k = key(file);
    if (std::optional<QImage> hit = m_cache.find(k))
        return *hit;
    if (maxSize < 1 || maxSize > std::numeric_limits<int>::max())
        return {};
    QImage thumb = platform::ImageReader::scaledToFit(file, int(maxSize));
    if (thumb.isNull())
        return {};
    // The cost is that of the requested square, not of the thumbnail's real sides.
    m_cache.insert(k, thumb, maxSize * maxSize * 4);
    return thumb;
}

} // namespace qv
