#pragma once

#include "kit/PaintedList.h"
#include "kit/RowParts.h"
#include "startup/LoginItemsModel.h"

#include <QAbstractListModel>
#include <QHash>
#include <QStyledItemDelegate>

namespace qv {

// The rows of the login-items column below the filter bar: the kind sections, the filtered empty state, the
// background item section, the backup section and the nothing-found state, in the screen's order.
class LoginRows : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind {
        kindHeader,
        item,
        filteredEmpty,
        btmHeader,
        btmRow,
        btmBox,
        btmFootnote,
        backupHeader,
        backupRow,
        backupFootnote,
        nothingFound
    };
    struct Row {
        Kind kind = Kind::item;
        bool gapAbove = false; // a block that follows another starts 14 lower
        LoginItem::Kind itemKind = LoginItem::Kind::loginApp; // kind headers
        int count = 0; // headers
        LoginItem item;
        BackgroundTaskItem task;
        LoginItemBackup backup;
        bool first = false; // of its card
        bool last = false;
    };

    explicit LoginRows(LoginItemsModel* model, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const Row& row(int index) const { return m_rows[index]; }
    // The first row of a kind, -1 for none.
    int find(Kind kind) const;
    void rebuild();

private:
    // What keyboards and readers learn of a row: its text, its switch, what Return does.
    QVariant accessibleData(const Row& row, int role) const;

    LoginItemsModel* m_model;
    QList<Row> m_rows;
};

class LoginListView;

class LoginListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit LoginListDelegate(LoginListView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // What a row shows, as pure functions the tests read.
    struct TitlePart {
        QString text;
        enum class Look { name, subName, tag } look;
        QString color; // tags: "orange", "green", "blue", "tertiary"
        QString help;
    };
    static QList<TitlePart> titleParts(const LoginItem& item);
    static QString detailLine(const LoginItem& item);
    static QString backupName(const LoginItemBackup& backup);
    static QString kindSymbol(LoginItem::Kind kind);
    static QString kindDescription(LoginItem::Kind kind);
    static QString brokenTagText(LoginItem::BrokenReason reason);
    static QString brokenHelpText(LoginItem::BrokenReason reason);
    // The background section's read button and the box beside it, as the host's words say them.
    static QString readTitle();
    static QString backgroundBoxText();

private:
    LoginListView* m_view;
};

// The painted column of sections; switches, trash buttons, the read button and the backup buttons take clicks.
class LoginListView : public kit::PaintedListView {
    Q_OBJECT
public:
    enum class Part { none, toggle, trash, read, restore, deleteBackup };
    LoginListView(LoginItemsModel* model, QWidget* parent = nullptr);

    LoginItemsModel* loginModel() const { return m_model; }
    LoginRows* rows() const { return m_rows; }
    Part partAt(int row, const QPoint& pos) const;
    QPoint partCenter(int row, Part part) const;
    QRectF partRect(int row, Part part) const;
    bool partEnabled(int row, Part part) const;
    int spinnerAngle() const;
    // The row's height for the list's width now.
    qreal rowHeight(const LoginRows::Row& row) const;
    // The accessible label and help of a job's switch.
    static QString toggleLabel(const LoginItem& item);
    static QString toggleHelp(const LoginItem& item);

signals:
    void toggleRequested(const qv::LoginItem& shown, bool enable);
    void removeRequested(const qv::LoginItem& item);
    void readRequested();
    void restoreRequested(const qv::LoginItemBackup& backup);
    void deleteBackupRequested(const qv::LoginItemBackup& backup);

protected:
    void clickAt(int row, const QPoint& pos) override;
    bool clickableAt(int row, const QPoint& pos) const override;
    // A removable item's menu (移除), a backup's (删除备份).
    QMenu* contextMenuAt(int row) override;
    QString toolTipAt(int row, const QPoint& pos) const override;
    bool performRow(int row, RowAction action) override;

private:
    void runPart(int row, Part part);

    LoginItemsModel* m_model;
    LoginRows* m_rows;
    RowSpinClock m_spin { viewport() };
    // Item rows' heights at one width: a search or a filter only picks other rows, so typing measures nothing
    // again; a change of the items, of what is busy or of the width starts afresh.
    mutable QHash<QString, qreal> m_itemHeights;
    mutable int m_heightsWidth = -1;
};

} // namespace qv
