#pragma once

#include "kit/PaintedList.h"
#include "largefiles/MailAttachmentsModel.h"

#include <QAbstractButton>
#include <QAbstractListModel>

class QMenu;

namespace qv {

// The attachment list as one flat list: under "all categories" a header per year group followed by its rows,
// under a category the visible attachments without headers. Rebuilt when the visible list changes; a change of
// the selection only repaints.
class MailAttachmentListModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct Item {
        bool header = false;
        int group = -1; // index into yearGroups(); -1 in the flat list
        int index = -1; // the attachment's index in its group, or in visibleFiles(); -1 for a header
    };

    explicit MailAttachmentListModel(MailAttachmentsModel* model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    MailAttachmentsModel* model() const { return m_model; }
    const Item& item(int row) const { return m_items[row]; }
    // The group of a header (or of a row in the grouped list); null in the flat list.
    const MailAttachmentsModel::YearGroup* group(int row) const;
    // The attachment of a row; null for a header or out of range.
    const MailAttachment* attachment(int row) const;
    // The item row of a path; -1 when it is not listed.
    int rowOf(const Path& path) const;

    // "{0} 年" with the year's plain digits, or "未知日期" for 0.
    static QString yearTitle(int year);
    // "{0} 项 · {1}": plain digits and the byte-count style.
    static QString groupDetail(const MailAttachmentsModel::YearGroup& group);

private:
    void rebuild();

    MailAttachmentsModel* m_model;
    QList<Item> m_items;
};

// The painted list of MailAttachmentListModel. A click on the checkbox or the name block toggles, the arrow
// reveals in the file manager, the date and size do nothing; the context menu previews or reveals.
class MailAttachmentListView : public kit::PaintedListView {
    Q_OBJECT
public:
    enum class Hit { none, checkbox, nameBlock, date, size, reveal };

    explicit MailAttachmentListView(MailAttachmentListModel* rows, QWidget* parent = nullptr);

    MailAttachmentListModel* rows() const { return m_rows; }
    // The part of item `row` at `pos` (viewport coordinates).
    Hit hitAt(int row, const QPoint& pos) const;
    // The centre of a part of item `row`, in viewport coordinates (tests click there).
    QPoint centreOf(int row, Hit part) const;
    // Runs what a click on that part does.
    void activate(int row, Hit part);
    // The row's context menu ("快速查看", "在访达中显示").
    QMenu* rowMenu(int row, QWidget* parent);

    // Geometry shared by painting and hit tests.
    static QSize itemSize(const MailAttachmentListModel& rows, int row, int width);
    static QRectF contentRect(const MailAttachmentListModel& rows, int row, const QRectF& rect);
    static QRectF partRect(const QRectF& content, Hit part);

    // The folder line of a file: its parent folder with a leading home folder written "~".
    static QString folderLine(const Path& file);
    // The file name as shown: the name's bytes as UTF-8, a byte that is not valid there as U+FFFD.
    static QString nameLine(const Path& file);
    static QString categorySymbol(MailAttachment::Category category);

signals:
    void revealRequested(const Path& file);

protected:
    void clickAt(int row, const QPoint& pos) override;
    bool clickableAt(int row, const QPoint& pos) const override;
    QMenu* contextMenuAt(int row) override;
    bool performRow(int row, RowAction action) override;

private:
    MailAttachmentListModel* m_rows;
};

// A category chip of the chip bar: "title · count" over the size, on the brand gradient while active.
class MailCategoryChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit MailCategoryChip(QWidget* parent = nullptr);

    void setContent(const QString& title, qint64 count, qint64 size);
    bool isActive() const { return m_active; }
    void setActive(bool on);
    // "图片 · 1,234" and the size line, as painted.
    QString titleLine() const { return m_titleLine; }
    QString sizeLine() const { return m_sizeLine; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_titleLine;
    QString m_sizeLine;
    bool m_active = false;
};

} // namespace qv
