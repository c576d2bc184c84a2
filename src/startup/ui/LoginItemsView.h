#pragma once

#include "kit/PaintedList.h"
#include "platform/PathText.h"
#include "startup/LoginItemsModel.h"
#include "startup/ui/StartupParts.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QStackedWidget;

namespace qv {

class BannerRow;
class CountChip;
class PendingConfirm;
class Preferences;
class ScreenHost;
class StyledButton;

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

// The login-items screen: what starts at login or with the system, with switches, removals, the read-only
// background items and the backups of removed machine-wide units. Owns its model.
class LoginItemsView : public QWidget {
    Q_OBJECT
public:
    // The removal waiting for the user's confirmation: one item, or every broken item (no item).
    struct RemovalTarget {
        std::optional<LoginItem> item;
        QString id() const { return item ? item->id : QStringLiteral("all-broken"); }
    };
    // Asks for an application to add; none when the user cancels. Tests give their own.
    using Chooser = std::function<std::optional<Path>(QWidget* parent)>;
    static std::optional<Path> chooseApplication(QWidget* parent);

    LoginItemsView(ScreenHost& host, Preferences& prefs, LoginItemsModel* model = nullptr, QWidget* parent = nullptr);

    LoginItemsModel* model() const { return m_model; }
    void setChooser(Chooser chooser) { m_chooser = std::move(chooser); }

    // Typed children and state for tests.
    StyledButton* addButton() const { return m_add; }
    StyledButton* reloadButton() const { return m_reload; }
    QWidget* headerSpinner() const { return m_headerLoading; }
    bool showsLoadingState() const;
    BannerRow* errorBanner() const { return m_error; }
    BannerRow* noticeBanner() const { return m_notice; }
    BannerRow* brokenBanner() const { return m_broken; }
    QAbstractButton* onlyBrokenButton() const { return m_onlyBroken; }
    QAbstractButton* removeAllBrokenButton() const { return m_removeAllBroken; }
    const QList<CountChip*>& chips() const { return m_chips; }
    QLineEdit* searchField() const { return m_search; }
    QLabel* countLine() const { return m_countLine; }
    LoginListView* list() const { return m_list; }
    PendingConfirm* confirmation() const { return m_confirm; }
    const std::optional<RemovalTarget>& pendingRemoval() const { return m_pendingRemoval; }
    // The filtered empty state's title and detail for the model now.
    static std::pair<QString, QString> filteredEmptyTexts(const LoginItemsModel& model);
    // The "移除全部失效项" confirmation's text: what happens, then each item that goes with its file.
    static QString removeAllBrokenMessage(const QList<LoginItem>& items);

    // The row controls' actions.
    void switchChanged(const LoginItem& shown, bool enable);
    void requestRemoval(const LoginItem& item);
    void requestRemoveAllBroken();
    void deleteBackup(const LoginItemBackup& backup);
    // A machine-wide restore is confirmed first, with the text that will be installed as read and checked now;
    // one that cannot be read goes to the model, which reports why.
    void requestRestore(const LoginItemBackup& backup);
    void add();

    // The confirmation of a machine-wide restore: the prompt, the place, the unit's text (its first lines when
    // long).
    static QString restoreConfirmText(const LoginItemBackup& backup, const QByteArray& bytes);

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QWidget* buildHeader();
    QWidget* buildContent();
    void startRefresh();
    void confirmRemoval(RemovalTarget target);
    void sync();

    Preferences& m_prefs;
    LoginItemsModel* m_model;
    Chooser m_chooser;
    bool m_refreshRunning = false;
    std::optional<RemovalTarget> m_pendingRemoval;
    PendingConfirm* m_confirm;
    StyledButton* m_add = nullptr;
    StyledButton* m_reload = nullptr;
    QWidget* m_headerLoading = nullptr;
    QStackedWidget* m_stack = nullptr;
    BannerRow* m_error = nullptr;
    BannerRow* m_notice = nullptr;
    BannerRow* m_broken = nullptr;
    QAbstractButton* m_onlyBroken = nullptr;
    QAbstractButton* m_removeAllBroken = nullptr;
    QList<CountChip*> m_chips;
    QLineEdit* m_search = nullptr;
    QLabel* m_countLine = nullptr;
    LoginListView* m_list = nullptr;
};

} // namespace qv
