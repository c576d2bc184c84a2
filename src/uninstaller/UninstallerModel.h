#pragma once

#include "core/ActivityRecord.h"
#include "core/AppEvents.h"
#include "core/InstalledApp.h"
#include "core/ScanModel.h"
#include "core/ScanToken.h"
#include "startup/LoginItem.h"
#include "uninstaller/AppRemoval.h"
#include "uninstaller/OrphanResidue.h"

#include <QDateTime>
#include <QFutureInterface>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qv {

class HistoryStore;

using AppList = QList<InstalledApp>;
using EntryList = QList<ScanEntry>;
using LoginItemList = QList<AppLoginItem>;
using OrphanList = QList<OrphanResidue>;
using PathSet = std::unordered_set<Path, PathHash>;
using OptionalPath = std::optional<Path>;
using OptionalApp = std::optional<InstalledApp>;
using OptionalReport = std::optional<CleanReport>;
using OptionalRequest = std::optional<UninstallRequest>;
using OptionalText = std::optional<QString>;
using OptionalPackagePlan = std::optional<PackagePlan>;

// The uninstaller screen's state: the installed applications with their sizes, the visible (searched,
// filtered, sorted) list, the selected application's leftovers and login items, single and batch removal, the
// leftovers of applications that are gone, and the application taken in from the Trash. Lives on the GUI
// thread; listing, measuring, searching and removing run elsewhere, and a result that arrives for a selection
// that has since changed is dropped. A removal that is under way finishes and writes its record even when
// the model is destroyed meanwhile. The list is shown as soon as it is read; the removal plans follow (every
// application counts as read-only until then), then the sizes, each of which arrives through appSizeChanged.
class UninstallerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(qv::AppList apps READ apps NOTIFY appsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool planning READ planning NOTIFY planningChanged)
    Q_PROPERTY(double sizingProgress READ sizingProgress NOTIFY sizingProgressChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(SortMode sort READ sort WRITE setSort NOTIFY sortChanged)
    Q_PROPERTY(bool unusedOnly READ unusedOnly WRITE setUnusedOnly NOTIFY unusedOnlyChanged)
    Q_PROPERTY(bool batchMode READ batchMode WRITE setBatchMode NOTIFY batchModeChanged)
    Q_PROPERTY(qv::PathSet batchSelection READ batchSelection WRITE setBatchSelection NOTIFY batchSelectionChanged)
    Q_PROPERTY(bool batchWorking READ batchWorking NOTIFY batchWorkingChanged)
    Q_PROPERTY(qv::OptionalText batchSummary READ batchSummary NOTIFY batchSummaryChanged)
    Q_PROPERTY(qint64 batchTrashedBytes READ batchTrashedBytes NOTIFY batchTrashedBytesChanged)
    Q_PROPERTY(int batchDone READ batchDone NOTIFY batchProgressChanged)
    Q_PROPERTY(int batchTotal READ batchTotal NOTIFY batchProgressChanged)
    Q_PROPERTY(qv::OptionalPath selectedID READ selectedID NOTIFY selectedIDChanged)
    Q_PROPERTY(qv::EntryList leftovers READ leftovers NOTIFY leftoversChanged)
    Q_PROPERTY(
        qv::PathSet selectedLeftovers READ selectedLeftovers WRITE setSelectedLeftovers NOTIFY selectedLeftoversChanged)
    Q_PROPERTY(qv::PathSet sharedLeftoverIDs READ sharedLeftoverIDs NOTIFY sharedLeftoverIDsChanged)
    Q_PROPERTY(qv::LoginItemList loginItems READ loginItems NOTIFY loginItemsChanged)
    Q_PROPERTY(QSet<QString> selectedLoginItems READ selectedLoginItems WRITE setSelectedLoginItems NOTIFY
            selectedLoginItemsChanged)
    Q_PROPERTY(bool loadingLeftovers READ loadingLeftovers NOTIFY loadingLeftoversChanged)
    Q_PROPERTY(qv::OptionalReport report READ report NOTIFY reportChanged)
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)
    Q_PROPERTY(qv::OptionalApp confirmTarget READ confirmTarget WRITE setConfirmTarget NOTIFY confirmTargetChanged)
    Q_PROPERTY(qv::OptionalRequest trashed READ trashed NOTIFY trashedChanged)
    Q_PROPERTY(bool orphanMode READ orphanMode WRITE setOrphanMode NOTIFY orphanModeChanged)
    Q_PROPERTY(bool orphanScanning READ orphanScanning NOTIFY orphanScanningChanged)
    Q_PROPERTY(bool orphanScanned READ orphanScanned NOTIFY orphanScannedChanged)
    Q_PROPERTY(qv::OrphanList orphans READ orphans NOTIFY orphansChanged)
    Q_PROPERTY(qv::PathSet selectedOrphans READ selectedOrphans WRITE setSelectedOrphans NOTIFY selectedOrphansChanged)
    Q_PROPERTY(bool orphanIncomplete READ orphanIncomplete NOTIFY orphanIncompleteChanged)
    Q_PROPERTY(bool intakePending READ intakePending NOTIFY intakePendingChanged)
    Q_PROPERTY(qv::OptionalPackagePlan packagePlan READ packagePlan NOTIFY packagePlanChanged)
    Q_PROPERTY(bool simulatingPackages READ simulatingPackages NOTIFY packagePlanChanged)
    Q_PROPERTY(qv::OptionalPackagePlan batchPackagePlan READ batchPackagePlan NOTIFY batchPackagePlanChanged)

public:
    enum class SortMode { name, size, installed };
    Q_ENUM(SortMode)
    static QString title(SortMode mode); // "按名称", "按体积", "按安装时间"
    static const QList<SortMode>& allSortModes();
    static QString toString(SortMode mode);
    static std::optional<SortMode> sortModeFromString(const QString& text);

    // Applications not opened for longer than this count as unused.
    static constexpr qint64 unusedAfterSeconds = 7'776'000;
    static constexpr int maxSizeWalks = 6;

    // What the model calls; an empty member means the program's own. The blocking ones run on the I/O pool.
    struct Services {
        std::function<AppList()> scanInstalled;
        // Readies what planning reads while the list is read (the package index); may be empty.
        std::function<void()> prepare;
        std::function<RemovalPlan(const InstalledApp&, const AppList&)> plan;
        std::function<qint64(const InstalledApp&, const RemovalPlan&)> measure;
        std::function<EntryList(const InstalledApp&, const RemovalPlan&)> findLeftovers;
        std::function<PathSet(const InstalledApp&, const EntryList&, const AppList&)> sharedLeftovers;
        std::function<QCoro::Task<LoginItemList>(QString name, QString bundleID, Path bundle)> appLoginItems;
        std::function<QCoro::Task<Cleaner::AppRemovalOutcome>(
            InstalledApp, EntryList, std::optional<QSet<QString>>, Cleaner::RemoveOptions)>
            removeApp;
        // Whether a process runs that the removal would end (by path alone when pathOnly).
        std::function<bool(const InstalledApp&, const RemovalPlan&, bool pathOnly)> running;
        // Leftovers of applications that are gone, and the Trash intake.
        std::function<OrphanList(ScanTokenPtr)> scanOrphans;
        std::function<QCoro::Task<CleanReport>(EntryList)> clean;
        // Gives back the autostart entries it moved to the Trash.
        std::function<QCoro::Task<QList<LoginItems::TrashedFile>>(
            QString name, QString bundleID, Path bundle, std::optional<QSet<QString>> names)>
            stopBackgroundItems;
        std::function<OptionalApp(const Path&)> trashedApp;
        // The package manager's simulation of removing these packages (apt; blocking).
        std::function<PackagePlan(QStringList packages)> simulatePackages;
        // One privileged run removing several packaged applications.
        std::function<QCoro::Task<QList<Cleaner::AppRemovalOutcome>>(AppList, QList<RemovalPlan>, QList<PackagePlan>)>
            removePackages;
        HistoryStore* history = nullptr;
        std::function<QDateTime()> now;
    };

    // A list of applications with what the screen looks up in it, worked out together (off the GUI thread when
    // the list is loaded).
    struct Listing {
        AppList apps;
        std::vector<int> nameOrder; // indexes into apps, in the order by name
        std::unordered_map<std::string, int> indexOf; // by path text
        std::vector<bool> sharesName; // by index: another application has the same name, case aside
        static Listing of(AppList apps);
    };

    explicit UninstallerModel(QObject* parent = nullptr);
    explicit UninstallerModel(Services services, QObject* parent = nullptr);
    ~UninstallerModel() override;

    // ---- Fields
    const AppList& apps() const { return m_apps; }
    bool loading() const { return m_loading; }
    // The list is shown and its removal plans are still being worked out.
    bool planning() const { return m_planning; }
    double sizingProgress() const { return m_sizingProgress; }
    QString query() const { return m_query; }
    SortMode sort() const { return m_sort; }
    bool unusedOnly() const { return m_unusedOnly; }
    bool batchMode() const { return m_batchMode; }
    const PathSet& batchSelection() const { return m_batchSelection; }
    bool batchWorking() const { return m_batchWorking; }
    const OptionalText& batchSummary() const { return m_batchSummary; }
    qint64 batchTrashedBytes() const { return m_batchTrashedBytes; }
    // Applications of the running batch that have been handled, and how many it takes.
    int batchDone() const { return m_batchDone; }
    int batchTotal() const { return m_batchTotal; }
    const OptionalPath& selectedID() const { return m_selectedID; }
    const EntryList& leftovers() const { return m_leftovers; }
    const PathSet& selectedLeftovers() const { return m_selectedLeftovers; }
    const PathSet& sharedLeftoverIDs() const { return m_sharedLeftoverIDs; }
    const LoginItemList& loginItems() const { return m_loginItems; }
    const QSet<QString>& selectedLoginItems() const { return m_selectedLoginItems; }
    bool loadingLeftovers() const { return m_loadingLeftovers; }
    const OptionalReport& report() const { return m_report; }
    bool working() const { return m_working; }
    const OptionalApp& confirmTarget() const { return m_confirmTarget; }
    const OptionalRequest& trashed() const { return m_trashed; }
    bool orphanMode() const { return m_orphanMode; }
    bool orphanScanning() const { return m_orphanScanning; }
    bool orphanScanned() const { return m_orphanScanned; }
    const OrphanList& orphans() const { return m_orphans; }
    const PathSet& selectedOrphans() const { return m_selectedOrphans; }
    bool orphanIncomplete() const { return m_orphanIncomplete; }
    // The intake's shared test has not answered yet: nothing is ticked and the clean waits.
    bool intakePending() const { return m_intakePending; }
    const ScanTokenPtr& orphanToken() const { return m_orphanToken; }
    // The selected application's package removal as simulated (none while it runs or for other kinds).
    const OptionalPackagePlan& packagePlan() const { return m_packagePlan; }
    bool simulatingPackages() const { return m_simulatingPackages; }
    // The batch's package removal as simulated for its confirmation.
    const OptionalPackagePlan& batchPackagePlan() const { return m_batchPackagePlan; }

    void setQuery(const QString& query);
    void setSort(SortMode sort);
    void setUnusedOnly(bool on);
    void setBatchMode(bool on);
    void setBatchSelection(PathSet selection);
    void setSelectedLeftovers(PathSet selection);
    void setSelectedLoginItems(QSet<QString> selection);
    void setConfirmTarget(OptionalApp app);
    void setOrphanMode(bool on);
    void setSelectedOrphans(PathSet selection);

    // ---- Application list
    // Loads the list once (nothing while it holds any application), then measures sizes, six at a time.
    QCoro::Task<> load();
    QCoro::Task<> measureSizes();
    // The applications the screen lists: unused filter, then the query, then the stable sort.
    AppList visibleApps() const;
    // The same, as indexes into apps().
    std::vector<int> visibleIndexes() const;
    // The index in apps() of the application at this path, or -1.
    int indexOf(const Path& path) const;
    // Ticks every visible application for the batch, except the read-only ones.
    void selectAllVisible();
    // The removal plan worked out when the list was loaded (kind other until then).
    RemovalPlan planFor(const InstalledApp& app) const;
    bool isReadOnly(const InstalledApp& app) const { return planFor(app).readOnly(); }
    // Lower-cased names that more than one loaded application has.
    QSet<QString> duplicateNames() const;
    // Whether another loaded application has the same name as apps()[index] (the row then shows its path).
    bool sharesName(int index) const
    {
        return index >= 0 && size_t(index) < m_sharesName.size() && m_sharesName[size_t(index)];
    }

    // ---- The selected application
    QCoro::Task<> select(std::optional<InstalledApp> app);
    OptionalApp selectedApp() const;
    EntryList fileLeftovers() const;
    EntryList startupLeftovers() const;
    qint64 selectedLeftoverSize() const;
    void toggleLeftover(const Path& path);
    void toggleBatch(const Path& path);
    void toggleOrphan(const Path& path);
    void toggleLoginItem(const AppLoginItem& item);

    // ---- Removal
    // Whether the removal would end a running process of the application now: it matches processes as the
    // removal does (by path alone while a second copy is installed). False for a read-only application.
    QCoro::Task<bool> isRunning(InstalledApp app);
    QCoro::Task<> uninstall(InstalledApp app);
    // Simulates removing the packages of every ticked packaged application together (before the confirmation).
    QCoro::Task<> planBatchPackages();
    // The ticked applications, read-only ones aside; the packaged ones go in one run of the package manager.
    QCoro::Task<> uninstallBatch();
    // The plan of a packaged or snap application's removal: the simulation for a package, the snap alone else.
    static PackagePlan packagePlanOf(const RemovalPlan& plan, qint64 size, const Services& services);

    // ---- Leftovers of applications that are gone
    // Scans unless a scan runs; the screen stops it through orphanToken().
    QCoro::Task<> scanOrphans();
    QCoro::Task<> cleanOrphans();
    void selectAllOrphans();
    qint64 orphanTotalBytes() const;
    qint64 selectedOrphanBytes() const;
    int selectedNameOnlyCount() const;
    bool hasNameOnlyOrphans() const;
    QList<OrphanGroup> userOrphanGroups() const;
    QList<OrphanGroup> adminOrphanGroups() const;
    // Buckets by lower-cased key (the first residue's spelling kept), residues largest first, groups by total.
    static QList<OrphanGroup> groupOrphans(const OrphanList& residues);

    // ---- An application that arrived in the Trash
    // Shows the request's leftovers at once; the shared test and the login items follow from the pool.
    void intake(const UninstallRequest& request);
    void ignoreTrashed();
    QCoro::Task<> cleanTrashed();

    // Whether a list entry's path starts a section of startup items.
    static bool isStartupPath(const Path& path);

signals:
    // The applications themselves changed (loaded, or some removed); a measured size is appSizeChanged.
    void appsChanged();
    // apps()[index] has its measured size; no member, and no order but the order by size, changed.
    void appSizeChanged(int index);
    void loadingChanged();
    void planningChanged();
    void sizingProgressChanged();
    void queryChanged();
    void sortChanged();
    void unusedOnlyChanged();
    void batchModeChanged();
    void batchSelectionChanged();
    void batchWorkingChanged();
    void batchSummaryChanged();
    void batchTrashedBytesChanged();
    void batchProgressChanged();
    void selectedIDChanged();
    void leftoversChanged();
    void selectedLeftoversChanged();
    void sharedLeftoverIDsChanged();
    void loginItemsChanged();
    void selectedLoginItemsChanged();
    void loadingLeftoversChanged();
    void reportChanged();
    void workingChanged();
    void confirmTargetChanged();
    void trashedChanged();
    void orphanModeChanged();
    void orphanScanningChanged();
    void orphanScannedChanged();
    void orphansChanged();
    void selectedOrphansChanged();
    void orphanIncompleteChanged();
    void intakePendingChanged();
    void packagePlanChanged();
    void batchPackagePlanChanged();

protected:
    // Field writers with their notifications, for the model's operations.
    void setApps(Listing listing);
    // Drops these applications with their plans, keeping the order of the others.
    void removeApps(const PathSet& paths);
    void setLoading(bool on);
    void setPlanning(bool on);
    void setSizingProgress(double value);
    void setBatchWorking(bool on);
    void setBatchSummary(OptionalText text);
    void setBatchTrashedBytes(qint64 bytes);
    void setBatchProgress(int done, int total);
    void setSelectedID(OptionalPath id);
    void setLeftovers(EntryList entries);
    void setSharedLeftoverIDs(PathSet ids);
    void setLoginItems(LoginItemList items);
    void setLoadingLeftovers(bool on);
    void setReport(OptionalReport report);
    void setWorking(bool on);
    void setTrashed(OptionalRequest request);
    void setOrphanScanning(bool on);
    void setOrphanScanned(bool on);
    void setOrphans(OrphanList orphans);
    void setOrphanIncomplete(bool on);
    void setIntakePending(bool on);
    void setPackagePlan(OptionalPackagePlan plan, bool simulating);
    void setBatchPackagePlan(OptionalPackagePlan plan);
    // With nothing selected and a request taken in, the lists show the request again.
    void refillFromTrashed();
    // After an application arrived in the Trash: the listed ones whose files are gone leave the list, whoever
    // moved them.
    QCoro::Task<> dropVanishedApps();

    // Empties the selected application's lists and ticks.
    void clearSelectionLists();
    void recordActivity(const ActivityRecord& record);
    QDateTime now() const;

    Services m_services;

private:
    AppList m_apps;
    std::vector<int> m_nameOrder; // the rest of the listing of m_apps
    std::unordered_map<std::string, int> m_indexOf;
    std::vector<bool> m_sharesName;
    bool m_loading = true;
    bool m_planning = false;
    // Finished when the plans of the list being loaded are in; a selection made before waits for it.
    QFutureInterface<void> m_plansIn;
    double m_sizingProgress = 0;
    QString m_query;
    SortMode m_sort = SortMode::name;
    bool m_unusedOnly = false;
    bool m_batchMode = false;
    PathSet m_batchSelection;
    bool m_batchWorking = false;
    OptionalText m_batchSummary;
    qint64 m_batchTrashedBytes = 0;
    int m_batchDone = 0;
    int m_batchTotal = 0;
    OptionalPath m_selectedID;
    EntryList m_leftovers;
    PathSet m_selectedLeftovers;
    PathSet m_sharedLeftoverIDs;
    LoginItemList m_loginItems;
    QSet<QString> m_selectedLoginItems;
    bool m_loadingLeftovers = false;
    OptionalReport m_report;
    bool m_working = false;
    OptionalApp m_confirmTarget;
    OptionalRequest m_trashed;
    bool m_orphanMode = false;
    bool m_orphanScanning = false;
    bool m_orphanScanned = false;
    OrphanList m_orphans;
    PathSet m_selectedOrphans;
    bool m_orphanIncomplete = false;
    ScanTokenPtr m_orphanToken;
    bool m_intakePending = false;
    OptionalPackagePlan m_packagePlan;
    bool m_simulatingPackages = false;
    OptionalPackagePlan m_batchPackagePlan;
    // What the intake found for the request it last took in, kept for refilling the lists.
    struct IntakeResult {
        QUuid id;
        std::optional<PathSet> shared;
        std::optional<LoginItemList> loginItems;
    };
    IntakeResult m_intake;

    std::unordered_map<Path, RemovalPlan, PathHash> m_plans;
    quint64 m_selectGeneration = 0;
    quint64 m_searchGeneration = 0; // the selection whose search started last
};

} // namespace qv
