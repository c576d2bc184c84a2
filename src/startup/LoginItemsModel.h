#pragma once

#include "core/Shell.h"
#include "startup/LoginBackups.h"
#include "startup/LoginInventory.h"
#include "startup/LoginItem.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace qv {

class HistoryStore;

// The login-items screen's state: the inventory, the read-only background items, the backups, the filter and
// search, the items with an action in flight and the two banner texts. Lives on the GUI thread; every service
// call runs off it and its outcome is applied here in order. `busy` is the one guard against acting twice on an
// item (or restoring one backup twice); nothing is cached, the derived lists are computed on every read.
class LoginItemsModel : public QObject {
    Q_OBJECT

public:
    enum class Filter { all, broken, loginApps, agents, daemons };
    static QList<Filter> allFilters();
    static QString title(Filter filter); // looked up for localisation
    static QString toString(Filter filter);
    static std::optional<Filter> filterFromString(const QString& text);
    static bool admits(Filter filter, const LoginItem& item);
    // Name, application name, label or program contains the query, caselessly; the path is not searched.
    static bool matchesQuery(const LoginItem& item, const QString& query);

    struct Group {
        LoginItem::Kind kind;
        QList<LoginItem> items;
    };

    // The services the model stands on; tests hand in their own. An operation whose service is unset is
    // unavailable (isAvailable) and does nothing.
    struct Services {
        std::function<QCoro::Task<LoginItems::Inventory>()> loadAll;
        std::function<QCoro::Task<Shell::Result>()> dumpBackgroundTasks;
        std::function<QList<LoginItemBackup>()> loadBackups;
        std::function<void(LoginItemBackup)> removeBackup;
        std::function<QCoro::Task<LoginItems::RestoreResult>(LoginItemBackup)> restore;
        std::function<QCoro::Task<LoginItems::ActionResult>(LoginItem, bool)> setEnabled;
        std::function<QCoro::Task<LoginItems::ActionResult>(LoginItem)> remove;
        std::function<QCoro::Task<LoginItems::ActionResult>(QString, std::optional<Path>)> removeLoginApp;
        std::function<QCoro::Task<QHash<QString, LoginItems::ActionResult>>(QList<LoginItem>)> removeSystemItems;
        std::function<QCoro::Task<LoginItems::ActionResult>(QString)> addLoginApp;
        HistoryStore* history = nullptr; // the shared store when null

        // This system's services.
        static Services system();
    };
    enum class Operation { toggle, remove, removeAllBroken, addLoginApp, restore, deleteBackup };
    bool isAvailable(Operation operation) const;

    explicit LoginItemsModel(QObject* parent = nullptr);
    explicit LoginItemsModel(Services services, QObject* parent = nullptr);

    static constexpr double backgroundToolTimeout = 15;

    // ---- Published state
    const QList<LoginItem>& items() const { return m_items; }
    const QList<BackgroundTaskItem>& btmItems() const { return m_btmItems; }
    bool btmLoading() const { return m_btmLoading; }
    const QList<LoginItemBackup>& backups() const { return m_backups; }
    void setBackups(QList<LoginItemBackup> backups);
    Filter filter() const { return m_filter; }
    void setFilter(Filter filter);
    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    bool loading() const { return m_loading; }
    const QSet<QString>& busy() const { return m_busy; }
    // A backup's key in `busy` while it is being restored.
    static QString busyKey(const LoginItemBackup& backup);
    const std::optional<QString>& errorText() const { return m_errorText; }
    void setErrorText(std::optional<QString> text);
    const std::optional<QString>& notice() const { return m_notice; }
    void setNotice(std::optional<QString> text);

    // ---- Derived, computed on every read
    QList<LoginItem> filteredItems() const;
    QList<Group> groups() const;
    int enabledCount() const;
    int brokenCount() const;
    int count(Filter filter) const; // the search never applies

    // ---- Operations
    QCoro::Task<> refresh();
    QCoro::Task<> loadBackgroundTasks();
    QCoro::Task<> restoreBackup(LoginItemBackup backup);
    void setEnabledLocally(const LoginItem& item, bool enabled);
    QCoro::Task<> toggle(LoginItem item, bool enabled);
    QCoro::Task<> remove(LoginItem item);
    // The broken items that "移除全部失效项" takes now: every broken item not busy, in list order.
    QList<LoginItem> removableBroken() const;
    // Removes every removable broken item.
    QCoro::Task<> removeAllBroken();
    // Removes those of ids that are still broken and not busy: what a confirmation listed, nothing that became
    // broken since.
    QCoro::Task<> removeBroken(QSet<QString> ids);
    QCoro::Task<> addLoginApp(Path path);
    // Deletes the backup's copy and entry, then reads the index again; nothing else changes. Both run on the I/O
    // pool (the index is saved and flushed); the backup is busy meanwhile, so a second click does nothing.
    QCoro::Task<> deleteBackup(LoginItemBackup backup);

    // The administrator prompts the elevator cannot show: the notice an action puts up before it asks.
    static std::optional<QString> switchPrompt(const LoginItem& item);
    // One item, or a batch that asks once for all its machine-wide jobs.
    static std::optional<QString> removalPrompt(const QList<LoginItem>& items, bool batch);
    static std::optional<QString> restorePrompt(const LoginItemBackup& backup);

signals:
    void itemsChanged();
    void btmItemsChanged();
    void btmLoadingChanged();
    void backupsChanged();
    void filterChanged();
    void queryChanged();
    void loadingChanged();
    void busyChanged();
    void errorTextChanged();
    void noticeChanged();

private:
    void setLoading(bool loading);
    // Reads the index on the I/O pool; only the newest read started lands, so a slow one never undoes a later one.
    QCoro::Task<> readBackups();
    QFuture<QList<LoginItemBackup>> backupsOffThread() const;
    void insertBusy(const QString& id);
    void removeBusy(const QString& id);
    HistoryStore& history() const;

    Services m_services;
    QList<LoginItem> m_items;
    QList<BackgroundTaskItem> m_btmItems;
    bool m_btmLoading = false;
    QList<LoginItemBackup> m_backups;
    quint64 m_backupReads = 0;
    Filter m_filter = Filter::all;
    QString m_query;
    bool m_loading = true;
    QSet<QString> m_busy;
    std::optional<QString> m_errorText;
    std::optional<QString> m_notice;
};

} // namespace qv
