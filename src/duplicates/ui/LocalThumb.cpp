/*
 * Fills a thumbnail widget from the cache or from a background decode, tied to visibility. setUrl
 * and showEvent lead to load, while hideEvent and the destructor withdraw a request through
 * cancelPending. A shared atomic ticket links both threads: its flag tells a waiting worker
 * whether to start, and its identity tells the GUI thread whether a result is still the awaited
 * one.
 */
#include "duplicates/ui/LocalThumb.h"

#include "duplicates/ThumbCache.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace qv {

LocalThumb::Source& LocalThumb::Source::shared()
{
    static Source source = [] {
        Source s;
        s.cache = &ThumbCache::shared();
        // Never deleted: decodes may still run while the application quits.
        s.pool = new QThreadPool;
        s.pool->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        s.decode = [cache = s.cache](const Path& file) { return cache->image(file, maxPixelSize); };
        return s;
    }();
    return source;
}

LocalThumb::LocalThumb(QWidget* parent, Source* source)
    : SimilarThumbView(parent)
    , m_source(source ? source : &Source::shared())
{ }

LocalThumb::~LocalThumb()
{
    cancelPending();
}

void LocalThumb::setUrl(const Path& url)
{
    if (m_hasUrl && url == m_url)
        return;
    cancelPending();
    m_url = url;
    m_hasUrl = true;
    m_loaded = false;
    setImage({});
    if (isVisible())
        load();
}

void LocalThumb::cancelPending()
{
    // Clearing the flag stops a decode that has not started. Dropping the pointer makes load's
    // comparison reject the result of one that has.
    if (m_ticket)
        m_ticket->store(false);
    m_ticket.reset();
}

void LocalThumb::load()
{
    if (!m_hasUrl || m_loaded || m_ticket)
        return;
    if (std::optional<QImage> hit = m_source->cache->cache().find(ThumbCache::key(m_url))) {
        m_loaded = true;
        setImage(*hit);
        return;
    }
    auto ticket = std::make_shared<std::atomic<bool>>(true);
    m_ticket = ticket;
    QPointer<LocalThumb> self(this);
    const Path file = m_url;
    std::function<QImage(const Path&)> decode = m_source->decode;
    m_source->pool->start([self, ticket, file, decode] {
        if (!ticket->load())
            return;
        QImage image = decode(file);
        // Posted to the application object because the view may be gone by now; the QPointer is
        // tested only on the GUI thread, where the view lives.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, ticket, file, image] {
                // A view that moved on since keeps what it shows now.
                if (!self || self->m_ticket != ticket || self->m_url != file)
                    return;
                self->m_ticket.reset();
                // Set for a null image too, so an unreadable file is not decoded again at each
                // show.
                self->m_loaded = true;
                self->setImage(image);
            },
            Qt::QueuedConnection);
    });
}

void LocalThumb::showEvent(QShowEvent* event)
{
    SimilarThumbView::showEvent(event);
    load();
}

void LocalThumb::hideEvent(QHideEvent* event)
{
    SimilarThumbView::hideEvent(event);
    cancelPending();
}

} // namespace qv
