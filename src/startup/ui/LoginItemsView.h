#pragma once

#include "platform/PathText.h"
#include "startup/ui/LoginList.h"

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
