#pragma once

#include "core/ScanModel.h"
#include "kit/Theme.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QStyledItemDelegate>

#include <functional>

class QAbstractButton;
class QLabel;
class QListView;

namespace qv {

// The failures of one removal run, one row each, in the report's order.
class FailureListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        FileNameRole = Qt::UserRole + 1, // the last path component, shown on the first line
        PathTextRole, // the whole path for display
        ReasonRole, // empty when the engine gave no reason
        IsFolderRole, // a folder (not followed through a link) when the sheet was made: the folder symbol
    };

    explicit FailureListModel(QList<CleanFailure> failures, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const CleanFailure& failure(int row) const { return m_failures.at(row); }

    // The last component of a path ("/a/b/" gives "b"; "/" stays "/").
    static QString fileName(const Path& path);

private:
    QList<CleanFailure> m_failures;
    QList<bool> m_folders;
};

// Paints one failure row: a document symbol, name, middle-elided path and up to two lines of reason. The row's
// "显示" button is an index widget that updateEditorGeometry places at the trailing edge.
class FailureRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit FailureRowDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(
        QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the "显示" button of a row lies, and the width left to the texts, for a row rectangle.
    static QRectF buttonRect(const QRectF& row);
    static qreal textWidth(const QRectF& row);
    // The reason's lines as drawn (at most two, the last one elided), for a text column `width` wide.
    static QStringList reasonLines(const QString& reason, qreal width);
};

// The sheet that lists what one removal run could not remove, with the reason of each and a way to show each
// item in the file manager. Closing ("知道了", Return or Escape) calls `onClose` when given and does nothing
// else (the presenter removes the sheet); without it the sheet closes itself.
class FailureSheet : public QDialog {
    Q_OBJECT
public:
    explicit FailureSheet(CleanReport report, std::function<void()> onClose = {}, QWidget* parent = nullptr);

    // "{0} 项没有删除成功" for the report's failure count.
    static QString titleText(const CleanReport& report);

    QLabel* titleLabel() const { return m_title; }
    QListView* list() const { return m_list; }
    FailureListModel* model() const { return m_model; }
    QAbstractButton* closeButton() const { return m_close; }

    // Shows the item of a row in the file manager (what the row's "显示" button does).
    void reveal(int row);
    // Replaces the file-manager reveal (tests record the paths instead); empty restores it.
    void setRevealer(std::function<void(const Path&)> revealer);

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void closeSheet();
    void applyColors();

    CleanReport m_report;
    std::function<void()> m_onClose;
    std::function<void(const Path&)> m_revealer;
    FailureListModel* m_model;
    QLabel* m_title;
    QLabel* m_subtitle;
    QLabel* m_hint;
    QListView* m_list;
    Appearance m_appearance = Appearance::light;
    QAbstractButton* m_close;
};

} // namespace qv
