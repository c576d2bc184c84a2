/*
 * Shows a photo's thumbnail, taken from the memory cache or, on a miss, from an asynchronous
 * loader whose result goes into that cache. Setting an identifier and showing the widget both lead
 * to load, where two flags prevent a second request. Painting is left to the base class.
 */
#include "duplicates/ui/PhotoThumb.h"

#include "duplicates/PhotoLibraryScanner.h"
#include "duplicates/ui/PhotoThumbCache.h"

#include <QPointer>

namespace qv {

PhotoThumb::PhotoThumb(Loader loader, QWidget* parent, PhotoThumbCache* cache)
    : SimilarThumbView(parent)
    , m_loader(std::move(loader))
    , m_cache(cache ? cache : &PhotoThumbCache::shared())
{
    if (!m_loader)
        m_loader = [](QString id, QSizeF size) { return PhotoLibraryScanner::loadThumbnail(std::move(id), size); };
}

void PhotoThumb::setAssetID(const QString& id)
{
    // An identifier whose loading brought nothing passes this check, so setting it again retries.
    if (id == m_id && (m_loaded || m_fetching))
        return;
    m_id = id;
    m_loaded = false;
    m_fetching = false;
    setImage({});
    if (isVisible())
        load();
}

void PhotoThumb::showEvent(QShowEvent* event)
{
    SimilarThumbView::showEvent(event);
    load();
}

void PhotoThumb::load()
{
    if (m_id.isEmpty() || m_loaded || m_fetching)
        return;
    if (std::optional<QImage> hit = m_cache->find(m_id)) {
        m_loaded = true;
        setImage(*hit);
        return;
    }
    m_fetching = true;
    fetch(m_id);
}

QCoro::Task<> PhotoThumb::fetch(QString id)
{
    QPointer<PhotoThumb> self(this);
    // The widget can be deleted during the wait, so the cache pointer is copied out while members
    // can still be read.
    PhotoThumbCache* cache = m_cache;
    QCoro::Task<QImage> loading = m_loader(id, QSizeF(requestSide, requestSide));
    const QImage image = co_await loading;
    if (!self)
        co_return;
    // What arrived is kept even when the view moved on: another card of the same photo finds it.
    const QImage kept = image.isNull() ? QImage() : cache->insert(id, image);
    // A newer identifier owns the flags by now, so a late answer must leave them alone.
    if (id != m_id)
        co_return;
    m_fetching = false;
    if (!kept.isNull()) {
        m_loaded = true;
        setImage(kept);
    }
}

} // namespace qv
