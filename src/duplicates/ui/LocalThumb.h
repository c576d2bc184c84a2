#pragma once

#include "duplicates/ui/SimilarCardParts.h"
#include "platform/PathText.h"

#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

namespace qv {

class ThumbCache;

// The thumbnail of an image file, 240 pixels on its longer side. Shown, it looks the path up in the
// thumbnail cache on the GUI thread; on a miss it queues the decode on a bounded pool and takes the result
// back on the GUI thread, only while it still shows that path. A queued decode whose view was hidden or moved
// to another path before it started is skipped; one already running finishes and lands in the cache. A file
// that is no image, or gone, keeps the "photo" placeholder.
class LocalThumb : public SimilarThumbView {
    Q_OBJECT
public:
    static constexpr int maxPixelSize = 240;

    // Where thumbnails come from: the cache, the pool decodes run on, and the decode itself (which stores into
    // the cache). Tests make their own to count or hold decodes.
    struct Source {
        ThumbCache* cache = nullptr;
        QThreadPool* pool = nullptr;
        std::function<QImage(const Path& file)> decode;
        // The application's: the shared cache, a pool of one thread per core.
        static Source& shared();
    };

    explicit LocalThumb(QWidget* parent = nullptr, Source* source = nullptr);
    ~LocalThumb() override;

    const Path& url() const { return m_url; }
    // Shows another file: the previous picture goes, the new one loads when the view is on screen.
    void setUrl(const Path& url);
    // A decode is queued or running for the current path.
    bool isLoading() const { return m_ticket != nullptr; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void load();
    void cancelPending();

    Source* m_source;
    Path m_url;
    bool m_hasUrl = false;
    bool m_loaded = false; // the current path's load finished (image or placeholder)
    std::shared_ptr<std::atomic<bool>> m_ticket; // true while the queued decode is still wanted
};

} // namespace qv
