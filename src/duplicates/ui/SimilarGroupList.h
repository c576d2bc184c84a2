#pragma once

#include "duplicates/SimilarImagesModel.h"
#include "duplicates/ui/LocalThumb.h"
#include "kit/LazyCardList.h"

#include <QAbstractListModel>

class QMenu;

namespace qv {

class SimilarGroupCard;

// The groups of a similar-picture model as list rows, one per group: reset when the groups change, changed
// throughout when only marks or keepers do. Shared by the files and the photos lists.
class SimilarGroupRows : public QAbstractListModel {
    Q_OBJECT
public:
    SimilarGroupRows(std::function<int()> count, std::function<QString(int row)> text, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void reset();
    void refresh();

private:
    std::function<int()> m_count;
    std::function<QString(int)> m_text;
};

// The group cards of the files mode: a header that marks or unmarks the whole group, and a strip of image
// cards whose click marks one file; the card menu previews, reveals, makes a file the keeper or marks it.
// Cards exist only near the view (see LazyCardList); each redraw reads the model.
class SimilarGroupList : public kit::LazyCardList {
    Q_OBJECT
public:
    explicit SimilarGroupList(
        SimilarImagesModel* model, QWidget* parent = nullptr, LocalThumb::Source* thumbs = nullptr);

    SimilarImagesModel* similarModel() const { return m_model; }
    SimilarGroupRows* rows() const { return m_rows; }
    SimilarGroupCard* card(int row) const;
    // A click on the card of file `index` of group `row`: marks or unmarks it (nothing for the keeper).
    void activate(int row, int index);
    // A double-click on it: the file in the preview window, as 快速查看 shows it.
    void open(int row, int index);
    void toggleGroup(int row);
    // The menu of an image card, owned by the caller; null out of range.
    QMenu* menuFor(int row, int index, QWidget* parent);

    // "1200×800 · 2.4 MB".
    static QString sizeLine(const SimilarFile& file);
    static int rowHeightFor();

signals:
    void revealRequested(const Path& file);

private:
    QWidget* makeCard(QWidget* viewport);
    void bindCard(QWidget* card, int row);

    SimilarImagesModel* m_model;
    SimilarGroupRows* m_rows;
    LocalThumb::Source* m_thumbs;
};

} // namespace qv
