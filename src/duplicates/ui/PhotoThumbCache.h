#pragma once

#include <QCache>
#include <QImage>
#include <QString>

#include <optional>

namespace qv {

// Photo-library thumbnails in memory, by asset identifier, on the GUI thread only. Every entry costs the same
// fixed amount whatever the library delivered, so a delivery is scaled down first (see fitted) to keep that
// cost near the truth.
class PhotoThumbCache {
public:
    static constexpr qint64 costLimit = 50'331'648;
    static constexpr qint64 entryCost = 230'400;
    static constexpr int shorterSide = 300; // what a thumbnail is requested at

    explicit PhotoThumbCache(qint64 limit = costLimit);
    static PhotoThumbCache& shared();

    std::optional<QImage> find(const QString& id) const;
    // Keeps the image fitted, at the fixed cost; returns what was kept.
    QImage insert(const QString& id, const QImage& image);
    qint64 totalCost() const { return m_cache.totalCost(); }
    qint64 maxCost() const { return m_cache.maxCost(); }
    qsizetype size() const { return m_cache.size(); }

    // The image with its shorter side brought down to 300 pixels when it is longer (aspect kept).
    static QImage fitted(const QImage& image);

private:
    mutable QCache<QString, QImage> m_cache; // object() reorders
};

} // namespace qv
