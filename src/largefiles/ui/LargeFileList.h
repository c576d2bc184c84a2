#pragma once

#include "kit/PaintedList.h"
#include "largefiles/LargeFilesModel.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>

class QMenu;

namespace qv {

// The grouped result list as one flat list: a header item per category group, then one item per file of
// the group. Rebuilt when the visible list changes; a change of the selection only repaints.
class LargeFileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct Item {
        bool header = false;
        int group = 0; // index into the model's groupedFiles()
        int index = -1; // the file's index in its group; -1 for a header
        bool firstGroup = false;
        bool lastGroup = false;
        bool firstRow = false;
        bool lastRow = false;
    };

    explicit LargeFileListModel(LargeFilesModel* model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    LargeFilesModel* model() const { return m_model; }
    const Item& item(int row) const { return m_items[row]; }
    const LargeFilesModel::Group& group(int row) const;
    // The file of a file item; null for a header or out of range.
    const LargeFile* file(int row) const;
    // The item row of a file's path; -1 when it is not listed.
    int rowOf(const Path& path) const;

private:
    void rebuild();

    LargeFilesModel* m_model;
    QList<Item> m_items;
};

// The painted list of LargeFileListModel: group headers with their checkbox, and the file rows on a card per
// group. A click on a checkbox or on the name column toggles, the arrow reveals in the file manager; the
// context menu previews or reveals.
class LargeFileListView : public kit::PaintedListView {
    Q_OBJECT
public:
    // What lies under a point of an item.
    enum class Hit { none, groupCheckbox, checkbox, nameColumn, date, size, reveal };

    explicit LargeFileListView(LargeFileListModel* rows, QWidget* parent = nullptr);

    LargeFileListModel* rows() const { return m_rows; }
    // The part of item `row` at `pos` (viewport coordinates).
    Hit hitAt(int row, const QPoint& pos) const;
    // The centre of a part of item `row`, in viewport coordinates (tests click there).
    QPoint centreOf(int row, Hit part) const;
    // Runs what a click on that part does.
    void activate(int row, Hit part);
    // The row's context menu ("快速查看", "在访达中显示").
    QMenu* rowMenu(int row, QWidget* parent);

    // Geometry of an item inside its rectangle (shared by painting and hit tests).
    static QRectF cardRect(const LargeFileListModel::Item& item, const QRectF& rect);
    static QRectF contentRect(const LargeFileListModel::Item& item, const QRectF& rect);
    static QRectF partRect(const LargeFileListModel::Item& item, const QRectF& rect, Hit part, qreal dateWidth);
    static QSize itemSize(const LargeFileListModel::Item& item, int width);

    // The folder line of a file: its folder with the home folder written "~".
    static QString folderLine(const Path& file);
    // The row's second line: the folder, then the file's other names (hard links) when it has any.
    static QString detailLine(const LargeFile& file);

signals:
    void revealRequested(const Path& file);

protected:
    void clickAt(int row, const QPoint& pos) override;
    bool clickableAt(int row, const QPoint& pos) const override;
    QMenu* contextMenuAt(int row) override;
    bool performRow(int row, RowAction action) override;

private:
    LargeFileListModel* m_rows;
};

} // namespace qv
