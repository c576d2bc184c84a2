#pragma once

#include "duplicates/PhotoSimilarModel.h"
#include "duplicates/ui/PhotoThumb.h"
#include "kit/LazyCardList.h"

class QMenu;

namespace qv {

class PhotoThumbCache;
class SimilarGroupCard;
class SimilarGroupRows;

// The group cards of the photo-library mode: a header that marks or unmarks the whole group, and a strip of
// photo cards (the whole group's strip is built with its card) whose click marks one photo; the card menu
// opens the large preview, makes a photo the keeper or marks it. Cards exist only near the view.
class PhotoGroupList : public kit::LazyCardList {
    Q_OBJECT
public:
    explicit PhotoGroupList(PhotoSimilarModel* model, QWidget* parent = nullptr, PhotoThumbCache* thumbs = nullptr);

    PhotoSimilarModel* photoModel() const { return m_model; }
    SimilarGroupCard* card(int row) const;
    void activate(int row, int index);
    // A double-click on a photo: its large preview (previewRequested).
    void open(int row, int index);
    void toggleGroup(int row);
    // The menu of a photo card, owned by the caller; null out of range.
    QMenu* menuFor(int row, int index, QWidget* parent);

    // "yyyy-MM-dd HH:mm", or "未知时间" without a date.
    static QString dateLine(const PhotoAssetItem& asset);
    static QString sizeLine(const PhotoAssetItem& asset);
    static int rowHeightFor();

signals:
    void previewRequested(const PhotoAssetItem& asset);

private:
    QWidget* makeCard(QWidget* viewport);
    void bindCard(QWidget* card, int row);

    PhotoSimilarModel* m_model;
    SimilarGroupRows* m_rows;
    PhotoThumbCache* m_thumbs;
};

} // namespace qv
