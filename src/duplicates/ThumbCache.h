#pragma once

#include "core/CostLimitedCache.h"
#include "platform/PathText.h"

#include <QImage>
#include <QString>

namespace qv {

// Small renditions of image files kept in memory, keyed by path, so a list shows each image without decoding
// it again. Holds QImage so any thread may fill it; the GUI thread turns a hit into a pixmap itself.
class ThumbCache {
public:
    static constexpr qint64 costLimit = 67'108'864;

    explicit ThumbCache(qint64 limit);
    static ThumbCache& shared();

    // The GUI thread looks a path up here directly before asking image() off the GUI thread.
    CostLimitedCache<QString, QImage>& cache() { return m_cache; }
    static QString key(const Path& file) { return pathToText(file); }

    // The cached rendition whatever size it was made with, else one made now (longer side at most maxSize,
    // orientation applied) and kept at the cost maxSize² × 4. A null image, and nothing kept, on failure.
    QImage image(const Path& file, qint64 maxSize);

private:
    CostLimitedCache<QString, QImage> m_cache;
};

} // namespace qv
