/*
 * Keeps thumbnails under a total cost, dropping the least recently used first. Images are scaled
 * down on the way in, and the caller gets back the picture as it was stored.
 */
#include "duplicates/ui/PhotoThumbCache.h"

namespace qv {

PhotoThumbCache::PhotoThumbCache(qint64 limit)
{
    // With the default limit, 50,331,648 / 230,400 leaves room for 218 entries.
    m_cache.setMaxCost(qsizetype(limit));
}

PhotoThumbCache& PhotoThumbCache::shared()
{
    static PhotoThumbCache cache;
    return cache;
}

std::optional<QImage> PhotoThumbCache::find(const QString& id) const
{
    if (const QImage* image = m_cache.object(id))
        return *image;
    return std::nullopt;
}

QImage PhotoThumbCache::insert(const QString& id, const QImage& image)
{
    QImage kept = fitted(image);
    // QCache owns the new copy and deletes it at once if the limit is below its cost, so the local
    // one is returned.
    m_cache.insert(id, new QImage(kept), qsizetype(entryCost));
    return kept;
}

QImage PhotoThumbCache::fitted(const QImage& image)
{
    const int shorter = std::min(image.width(), image.height());
    if (image.isNull() || shorter <= shorterSide)
        return image;
    // 4000 × 3000 becomes 400 × 300, since 4000 · 300 / 3000 = 400.
    const QSize target = image.width() <= image.height()
        ? QSize(shorterSide, qRound(double(image.height()) * shorterSide / image.width()))
        : QSize(qRound(double(image.width()) * shorterSide / image.height()), shorterSide);
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace qv
