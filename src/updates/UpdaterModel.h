#pragma once

#include "core/ScanToken.h"
#include "core/Shell.h"
#include "updates/AppStoreAutomation.h"
#include "updates/AppUpdate.h"
#include "updates/StoreDownloadState.h"
#include "updates/SystemSources.h"
#include "updates/UpdateChecker.h"
#include "updates/UpdateDownloader.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace qv {

class HistoryStore;
namespace platform {
class DefaultsStore;
}

// The model of the update screen: the last check's verdicts, the list filter, the ignored versions, the
// running check, and what the update actions and the store tracking keep for the screen. Lives on the GUI
// thread; listing, checking, downloads, store automation and snapshots work elsewhere while it waits. Every
// per-application key is the bundle path's native string. Whatever it started (a check, the batch, a
// download, a store hand-over, the polling) ends with the model: nothing resumes into a destroyed model.
class UpdaterModel : public QObject {
    Q_OBJECT

public:
    using StoreDownloadState = qv::StoreDownloadState;
    using AppKey = std::string;
    using StoreProgress = QMap<AppKey, StoreDownloadState>;
    using OnMessage = std::function<void(const QString&)>;

    enum class Filter { all, available, upToDate, unknown, ignored };
    Q_ENUM(Filter)

    Q_PROPERTY(QList<AppUpdate> updates READ updates NOTIFY updatesChanged)
    Q_PROPERTY(Filter filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    Q_PROPERTY(bool checked READ checked NOTIFY checkedChanged)
    Q_PROPERTY(int done READ done NOTIFY doneChanged)
    Q_PROPERTY(int total READ total NOTIFY totalChanged)
    Q_PROPERTY(QDateTime lastCheck READ lastCheckOrNull NOTIFY lastCheckChanged)
    Q_PROPERTY(QString downloadingID READ downloadingText NOTIFY downloadingIDChanged)
    Q_PROPERTY(QString togglingID READ togglingText NOTIFY togglingIDChanged)
    Q_PROPERTY(StoreProgress storeProgress READ storeProgress NOTIFY storeProgressChanged)
    Q_PROPERTY(bool batchActive READ batchActive NOTIFY batchActiveChanged)
    Q_PROPERTY(QString batchProgress READ batchProgress NOTIFY batchProgressChanged)
    Q_PROPERTY(int batchDone READ batchDone NOTIFY batchDoneChanged)
    Q_PROPERTY(int batchTotal READ batchTotal NOTIFY batchTotalChanged)
    Q_PROPERTY(QSet<QString> ignoredKeys READ ignoredKeys NOTIFY ignoredKeysChanged)
    Q_PROPERTY(QDateTime listsRefreshed READ listsRefreshedOrNull NOTIFY sourcesChanged)
    Q_PROPERTY(bool refreshingSources READ refreshingSources NOTIFY refreshingSourcesChanged)

    // The last progress sample of a store download: percent, when taken, smoothed percent per second.
    struct Sample {
        double percent = 0;
        QDateTime date;
        double rate = 0;
        bool operator==(const Sample&) const = default;
    };

    // What the model calls; an empty member means the program's own.
    struct Services {
        std::function<QList<InstalledApp>()> inventory; // blocking; run on the io pool
        std::function<QCoro::Task<QList<AppUpdate>>(QList<InstalledApp>, UpdateChecker::Progress)> checkAll;
        std::function<QCoro::Task<AppUpdate>(InstalledApp, QHash<QString, QString>)> checkOne;
        std::function<QCoro::Task<QHash<QString, QString>>()> loadStoreVersions;
        std::function<std::optional<InstalledApp>(const Path&)> readBundle;
        std::function<QCoro::Task<UpdateDownloader::Result>(QUrl, QString, AppUpdate, ScanTokenPtr)> download;
        std::optional<AppStoreAutomation::Environment> store;
        std::function<bool(const QUrl&)> openURL; // the browser
        std::function<void(const Path&)> revealFile; // the file manager, the file selected
        std::function<bool()> autoUpdate; // the preference for automatic store updates
        HistoryStore* history = nullptr;
        platform::DefaultsStore* defaults = nullptr;
        std::function<QDateTime()> now;
        // A system tool's run: through the elevator when the command says so, its output handed on as it comes.
        std::function<QCoro::Task<Shell::Result>(SystemSources::UpdateCommand, QString, Shell::OnOutput)> runSystem;
        std::function<QCoro::Task<UpdateDownloader::Result>(AppUpdate, UpdateDownloader::Progress, ScanTokenPtr)>
            downloadAppImage;
        std::function<std::optional<QDateTime>()> listsRefreshed; // when the package lists were refreshed
        std::function<std::optional<int>()> runtimeUpdates; // Flatpak runtimes with updates at the last check
    };

    static constexpr char ignoredKeysKey[] = "ignoredUpdateKeys";
    static constexpr char lastKnownCountKey[] = "lastKnownUpdateCount";
    static constexpr int pollIntervalMs = 1000;

    explicit UpdaterModel(QObject* parent = nullptr);
    explicit UpdaterModel(Services services, QObject* parent = nullptr);
    ~UpdaterModel() override;

    static QString title(Filter filter);
    static const QList<Filter>& allFilters();
    static AppKey appKey(const AppUpdate& update) { return update.app.url.native(); }
    static QString ignoreKey(const AppUpdate& update);
    // The store's name trimmed, without spaces, full-width colons as ":", lower-cased: how the snapshot keys rows.
    static QString storeKey(const AppUpdate& update);
    // An available update whose link's extension is one of the profile's update packages.
    static bool isPackageUpdate(const AppUpdate& update);
    // A package update over https with a signature: the only kind the program downloads.
    static bool isSafePackageUpdate(const AppUpdate& update);

    // ---- Published state
    const QList<AppUpdate>& updates() const { return m_updates; }
    Filter filter() const { return m_filter; }
    void setFilter(Filter filter);
    bool checking() const { return m_checking; }
    bool checked() const { return m_checked; }
    int done() const { return m_done; }
    int total() const { return m_total; }
    const std::optional<QDateTime>& lastCheck() const { return m_lastCheck; }
    const std::optional<AppKey>& downloadingID() const { return m_downloadingID; }
    const std::optional<AppKey>& togglingID() const { return m_togglingID; }
    const StoreProgress& storeProgress() const { return m_storeProgress; }
    bool batchActive() const { return m_batchActive; }
    const QString& batchProgress() const { return m_batchProgress; }
    int batchDone() const { return m_batchDone; }
    int batchTotal() const { return m_batchTotal; }
    const QSet<QString>& ignoredKeys() const { return m_ignoredKeys; }
    // The package lists' age and the Flatpak runtimes with updates, as of the last check or refresh.
    const std::optional<QDateTime>& listsRefreshed() const { return m_listsRefreshed; }
    const std::optional<int>& runtimeUpdates() const { return m_runtimeUpdates; }
    bool refreshingSources() const { return m_refreshingSources; }

    // ---- Filter and ignore list
    bool isIgnored(const AppUpdate& update) const { return m_ignoredKeys.contains(ignoreKey(update)); }
    bool matches(Filter filter, const AppUpdate& update) const;
    QList<AppUpdate> visibleUpdates() const;
    int count(Filter filter) const;
    // Available and not ignored, in list order, whatever the filter: the batch's list.
    QList<AppUpdate> availableUpdates() const;
    void ignore(const AppUpdate& update);
    void unignore(const AppUpdate& update);

    // One complete check and the store snapshot after it; returns at once while a check runs.
    QCoro::Task<> check();

    // ---- Actions
    // Updates every available, not ignored update in turn; returns when the batch has ended.
    QCoro::Task<> updateAll(OnMessage onMessage);
    // Stops the running batch before its next item; it still reports and records what it did.
    void cancelBatch();
    // One application: download, browser or store; decides at once and returns.
    void update(const AppUpdate& update, OnMessage onMessage);
    // Pauses a downloading or resumes a paused store download; returns at once.
    void toggleStoreDownload(const AppUpdate& update, OnMessage onMessage);
    // Refreshes the package lists (one authorisation), then checks again; returns when both are done.
    QCoro::Task<> refreshSources(OnMessage onMessage);

    // ---- Store download tracking
    // One pass over a snapshot: rebuilds storeProgress and the samples; queues fresh checks of finished ones.
    void updateStoreProgress(const AppStoreAutomation::Snapshot& snapshot);
    // Starts the once-a-second polling unless it runs; it ends when a pass leaves storeProgress empty.
    void startProgressPolling();
    bool polling() const { return m_polling; }
    // Seconds left for a download at `percent` seen at `now`; advances the sample of that application.
    std::optional<double> estimateRemaining(const AppKey& path, const QDateTime& now, double percent);
    const QMap<AppKey, Sample>& samples() const { return m_samples; }
    const std::set<AppKey>& refreshedAfterUpdate() const { return m_refreshedAfterUpdate; }
    // Checks the given applications again and replaces their entries that are still listed.
    QCoro::Task<> refreshFinished(std::set<AppKey> paths);

    // For the property system.
    QDateTime lastCheckOrNull() const { return m_lastCheck.value_or(QDateTime()); }
    QDateTime listsRefreshedOrNull() const { return m_listsRefreshed.value_or(QDateTime()); }
    QString downloadingText() const;
    QString togglingText() const;

signals:
    void updatesChanged();
    void filterChanged();
    void checkingChanged();
    void checkedChanged();
    void doneChanged();
    void totalChanged();
    void lastCheckChanged();
    void downloadingIDChanged();
    void togglingIDChanged();
    void storeProgressChanged();
    void batchActiveChanged();
    void batchProgressChanged();
    void batchDoneChanged();
    void batchTotalChanged();
    void ignoredKeysChanged();
    void sourcesChanged();
    void refreshingSourcesChanged();
    // One entry of `updates` was replaced in place (a fresh check after an installation).
    void updateReplaced(int index);

private:
    enum class Opened { ok, notWeb, failed };

    void setUpdates(QList<AppUpdate> updates);
    void setChecking(bool on);
    void setChecked(bool on);
    void setDone(int done);
    void setTotal(int total);
    void setDownloadingID(std::optional<AppKey> id);
    void setTogglingID(std::optional<AppKey> id);
    void setBatchActive(bool on);
    void setBatchProgress(const QString& text);
    void setBatchDone(int done);
    void setBatchTotal(int total);
    void storeIgnoredKeys();
    QDateTime now() const;

    // The URL in the browser when it is a web address; anything else is refused with its message.
    Opened openInBrowser(const QUrl& url, const OnMessage& onMessage);
    // The store's updates page, brought forward; false on a system without a store.
    bool openUpdatesPage();
    void recordActivity(const QString& title, const QString& detail, int itemCount);
    QCoro::Task<AppStoreAutomation::Snapshot> takeSnapshot();
    QCoro::Task<> snapshotAndTrack(bool poll);

    QCoro::Task<> downloadOne(AppUpdate update, OnMessage onMessage);
    QCoro::Task<> triggerOne(AppUpdate update, OnMessage onMessage);
    QCoro::Task<> toggleOne(AppUpdate update, bool pause, OnMessage onMessage);
    QCoro::Task<> pollLoop();
    // Whether storeProgress holds a store row (and not only running system updates).
    bool tracksStoreRows() const;
    void checkLater();

    // ---- System sources (UpdaterModelSystem.cpp)
    struct SystemOutcome {
        int updated = 0;
        int failed = 0;
        bool refused = false; // the authorisation was dismissed or refused
        QString message; // the failure's text for a single update
    };
    // One run of a group's tool (one kind, one installation), the rows' rings fed from its output; the rows
    // are checked again afterwards, whatever the outcome.
    QCoro::Task<SystemOutcome> runSystemGroup(QList<AppUpdate> group);
    QCoro::Task<> updateSystemOne(AppUpdate update, OnMessage onMessage);
    QCoro::Task<bool> downloadAppImageOne(AppUpdate update, OnMessage onMessage);
    void setSystemProgress(const QList<AppKey>& keys, std::optional<StoreDownloadState> state);
    void updateSources();
    // Checks the rows again (one check of all of them, over a fresh inventory) and replaces their entries.
    QCoro::Task<> recheckRows(std::set<AppKey> keys);

    Services m_services;
    // Cancelled by the destructor: downloads stop, store automation ends at its next look, loops end.
    ScanTokenPtr m_life;
    ScanTokenPtr m_batchToken;
    AppStoreAutomation::Environment m_store;
    int m_checkGeneration = 0;

    QList<AppUpdate> m_updates;
    Filter m_filter = Filter::all;
    bool m_checking = false;
    bool m_checked = false;
    int m_done = 0;
    int m_total = 0;
    std::optional<QDateTime> m_lastCheck;
    std::optional<AppKey> m_downloadingID;
    std::optional<AppKey> m_togglingID;
    StoreProgress m_storeProgress;
    bool m_batchActive = false;
    QString m_batchProgress;
    int m_batchDone = 0;
    int m_batchTotal = 0;
    QSet<QString> m_ignoredKeys;

    bool m_polling = false;
    QMap<AppKey, Sample> m_samples;
    std::set<AppKey> m_refreshedAfterUpdate;
    // The rings of running system updates; kept in storeProgress through every store pass.
    QMap<AppKey, StoreDownloadState> m_systemProgress;
    std::optional<QDateTime> m_listsRefreshed;
    std::optional<int> m_runtimeUpdates;
    bool m_refreshingSources = false;
};

QString toString(UpdaterModel::Filter filter);
std::optional<UpdaterModel::Filter> filterFromString(const QString& text);

} // namespace qv
