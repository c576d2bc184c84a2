#pragma once

#include "duplicates/DuplicatesModel.h"
#include "kit/PaintedList.h"

#include <QAbstractListModel>

class QMenu;

namespace qv {

// The group cards as one flat list: a header item per visible group, then, while the group is open, one item
// per file. Rebuilt when the groups, the put-aside groups or the open groups change; a change of the
// selection or of a keeper only repaints. Only the items in view are painted, so thousands of groups stay
// cheap.
class DuplicateGroupListModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct Item {
        int group = 0; // index into visibleGroups()
        int file = -1; // the file's index in its group; -1 for the card's header
        bool firstCard = false;
        bool lastCard = false;
        bool lastInCard = false; // the header of a closed card, or the card's last file
    };

    explicit DuplicateGroupListModel(DuplicatesModel* model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    DuplicatesModel* model() const { return m_model; }
    const Item& item(int row) const { return m_items[row]; }
    const DuplicateGroup& group(int row) const;
    // The file of a file item; null for a header or out of range.
    const DuplicateFile* file(int row) const;
    // The item of a group's header, or of one of its files; -1 when it is not listed.
    int headerRow(const QString& hash) const;
    int fileRow(const Path& path) const;

private:
    void rebuild();

    DuplicatesModel* m_model;
    QList<Item> m_items;
};

// The painted cards of DuplicateGroupListModel. A click on a header's chevron or name opens or closes the
// group, on its checkbox selects all copies or none; a click on a row's checkbox selects the copy (the
// keeper's lock does nothing), on the arrow reveals the file. The card menu puts the group aside; the row menu
// previews, reveals or makes the file the keeper.
class DuplicateGroupListView : public kit::PaintedListView {
    Q_OBJECT
public:
    enum class Hit { none, chevron, groupCheckbox, nameBlock, tag, checkbox, path, date, size, reveal };

    explicit DuplicateGroupListView(DuplicateGroupListModel* rows, QWidget* parent = nullptr);

    DuplicateGroupListModel* rows() const { return m_rows; }
    Hit hitAt(int row, const QPoint& pos) const;
    QPoint centreOf(int row, Hit part) const;
    void activate(int row, Hit part);
    // The card menu ("忽略此组") of a header, the row menu of a file.
    QMenu* menuFor(int row, QWidget* parent);

    static QSize itemSize(const DuplicateGroupListModel::Item& item, int width);
    static QRectF cardRect(const DuplicateGroupListModel::Item& item, const QRectF& rect);
    static QRectF contentRect(const DuplicateGroupListModel::Item& item, const QRectF& rect);
    static QRectF partRect(const DuplicateGroupListModel::Item& item, const QRectF& rect, Hit part, const QString& tag);
    // The path line of a row: the home folder written "~".
    static QString pathLine(const Path& file);

signals:
    void expandToggled(const QString& hash);
    void revealRequested(const Path& file);
    void keeperRequested(const DuplicateFile& file, const DuplicateGroup& group);

protected:
    void clickAt(int row, const QPoint& pos) override;
    bool clickableAt(int row, const QPoint& pos) const override;
    QMenu* contextMenuAt(int row) override;
    bool performRow(int row, RowAction action) override;

private:
    QString tagText(int row) const;

    DuplicateGroupListModel* m_rows;
};

} // namespace qv
