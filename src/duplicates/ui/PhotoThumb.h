#pragma once

#include "duplicates/ui/SimilarCardParts.h"

#include <QSizeF>

#include <qcoro/qcorotask.h>

#include <functional>

namespace qv {

class PhotoThumbCache;

// The thumbnail of a photo-library asset (300 × 300 pixels, aspect fill). Shown, it looks the identifier up in
// the photo thumbnail cache; on a miss it asks the library and keeps what arrives (fitted, at the fixed cost).
// Nothing arrived (the photo is gone): the placeholder stays, nothing is kept, the next showing asks again.
class PhotoThumb : public SimilarThumbView {
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<QImage>(QString id, QSizeF targetSize)>;
    static constexpr qreal requestSide = 300;

    // An empty loader is the library's; no cache is the shared one.
    explicit PhotoThumb(Loader loader, QWidget* parent = nullptr, PhotoThumbCache* cache = nullptr);

    const QString& assetID() const { return m_id; }
    void setAssetID(const QString& id);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    QCoro::Task<> fetch(QString id);

    Loader m_loader;
    PhotoThumbCache* m_cache;
    QString m_id;
    bool m_loaded = false;
    bool m_fetching = false;
};

} // namespace qv
