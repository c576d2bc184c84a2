/*
 * Supplies the model's plumbing: the default services, the sort mode names, construction and
 * teardown, and the setters behind the properties. The constructor fills every empty service
 * function once, so later code calls them through m_services whether or not the caller brought its
 * own. State changes go through the setters, most of which compare first and emit only on a real
 * difference; the application list, the confirmation target and the report emit on each call.
 * Where several fields belong together, all are written before their one signal, so a listener
 * never reads a half-updated group.
 */
#include "uninstaller/UninstallerModel.h"

#include "core/Cleaner.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "platform/PackageOwners.h"
#include "startup/AppLoginItems.h"
#include "uninstaller/OrphanScanner.h"
#include "uninstaller/PackageRemoval.h"

#include <memory>

namespace qv {

namespace {

// Takes the services by value and replaces only the empty members, so a caller can override one
// and keep the program's own for the rest. The history pointer is left null here and resolved when
// a record is written.
UninstallerModel::Services withDefaults(UninstallerModel::Services s)
{
    if (!s.scanInstalled)
        s.scanInstalled = [] { return InstalledApp::scanInstalled(); };
    // The default prepare comes only with the default plan: a caller with its own plan and no
    // prepare keeps prepare empty, so it must be tested before it is called.
    if (!s.plan) {
        s.plan = [](const InstalledApp& app, const AppList& installed) { return AppRemoval::plan(app, installed); };
        // The program's own planning asks the package index of every menu entry.
        if (!s.prepare)
            s.prepare = [] { platform::PackageOwners::shared().refresh(); };
    }
    if (!s.measure)
        s.measure = [](const InstalledApp& app, const RemovalPlan& plan) { return AppRemoval::measure(app, plan); };
    if (!s.findLeftovers)
        s.findLeftovers
            = [](const InstalledApp& app, const RemovalPlan& plan) { return AppRemoval::leftovers(app, plan); };
    if (!s.sharedLeftovers)
        s.sharedLeftovers = [](const InstalledApp& app, const EntryList& found, const AppList& installed) {
            return AppRemoval::sharedLeftoverPaths(app, found, installed);
        };
    if (!s.appLoginItems)
        s.appLoginItems = [](QString name, QString id, Path bundle) {
            return LoginItems::appLoginItems(std::move(name), std::move(id), std::move(bundle));
        };
    if (!s.removeApp)
        s.removeApp = [](InstalledApp app, EntryList leftovers, std::optional<QSet<QString>> names,
                          Cleaner::RemoveOptions options) {
            return Cleaner::removeApplication(std::move(app), std::move(leftovers), std::move(names), options);
        };
    // A read-only plan or one with no path answers false without listing processes. With a target,
    // pathOnly is passed on as given; without one, the executable is used and matching is by path
    // alone, even when pathOnly is false.
    if (!s.running)
        s.running = [](const InstalledApp& app, const RemovalPlan& plan, bool pathOnly) {
            // A package's program is matched by its own path: the package manager removes no folder.
            const std::optional<Path> at = plan.target ? plan.target : app.executable;
            return !plan.readOnly() && at
                && !Cleaner::runningProcesses(app, *at, plan.target ? pathOnly : true).isEmpty();
        };
    if (!s.scanOrphans)
        s.scanOrphans = [](ScanTokenPtr token) { return OrphanScanner::scan(token); };
    if (!s.clean)
        s.clean = [](EntryList entries) { return Cleaner::clean(std::move(entries)); };
    if (!s.stopBackgroundItems)
        s.stopBackgroundItems = [](QString name, QString id, Path bundle, std::optional<QSet<QString>> names) {
            return LoginItems::stopBackgroundItems(
                std::move(name), std::move(id), std::move(bundle), std::move(names), std::nullopt);
        };
    if (!s.trashedApp)
        s.trashedApp = [](const Path& p) { return AppRemoval::trashedApp(p); };
    // The kept packages are asked for at each simulation, on the thread that runs it, not once
    // when the model is built.
    if (!s.simulatePackages)
        s.simulatePackages
            = [](QStringList packages) { return PackageRemoval::simulate(packages, PackageRemoval::keptPackages()); };
    if (!s.removePackages)
        s.removePackages = [](AppList apps, QList<RemovalPlan> plans, QList<PackagePlan> packages) {
            return Cleaner::removePackageApplications(std::move(apps), std::move(plans), std::move(packages));
        };
    if (!s.now)
        s.now = [] { return QDateTime::currentDateTimeUtc(); };
    return s;
}

// Returns true only when the field really changed, which is what the setters hang their signal on.
// Both parameters deduce the same T, so a setter's argument must have exactly the field's type.
template <class T> bool assign(T& field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

} // namespace

QString UninstallerModel::title(SortMode mode)
{
    switch (mode) {
    case SortMode::name:
        return localized("按名称");
    case SortMode::size:
        return localized("按体积");
    case SortMode::installed:
        return localized("按安装时间");
    }
    return {};
}

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. sortModeFromString searches this list, so a mode missing here could not be read back from
// its text.
const QList<UninstallerModel::SortMode>& UninstallerModel::allSortModes()
{
    static const QList<SortMode> modes { SortMode::name, SortMode::size, SortMode::installed };
    return modes;
}

// These texts are not localized, unlike the titles, so they read back the same in any language.
QString UninstallerModel::toString(SortMode mode)
{
    switch (mode) {
    case SortMode::name:
        return QStringLiteral("name");
    case SortMode::size:
        return QStringLiteral("size");
    case SortMode::installed:
        return QStringLiteral("installed");
    }
    return {};
}

// The match is exact and case-sensitive: "size" gives SortMode::size, while "Size" or an empty
// text gives nullopt.
std::optional<UninstallerModel::SortMode> UninstallerModel::sortModeFromString(const QString& text)
{
    for (SortMode m : allSortModes())
        if (toString(m) == text)
            return m;
    return std::nullopt;
}

UninstallerModel::UninstallerModel(QObject* parent)
    : UninstallerModel(Services {}, parent)
{ }

UninstallerModel::UninstallerModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(withDefaults(std::move(services)))
{
    // The signal's request is ignored; its arrival alone starts the check. Having this as the
    // context ends the connection with the model.
    connect(&AppEvents::shared(), &AppEvents::trashDidReceiveApp, this, [this] { dropVanishedApps(); });
}

UninstallerModel::~UninstallerModel()
{
    // A selection waiting for the plans wakes, finds the model gone and ends.
    if (m_plansIn.isRunning())
        m_plansIn.reportFinished();
    // The scan is handed the token and may still be running elsewhere, so it is told to stop once
    // nobody is left to take its result.
    if (m_orphanToken)
        m_orphanToken->cancel();
}

// ---- Field writers

void UninstallerModel::setQuery(const QString& query)
{
    if (assign(m_query, query))
        emit queryChanged();
}

void UninstallerModel::setSort(SortMode sort)
{
    if (assign(m_sort, sort))
        emit sortChanged();
}

void UninstallerModel::setUnusedOnly(bool on)
{
    if (assign(m_unusedOnly, on))
        emit unusedOnlyChanged();
}

void UninstallerModel::setBatchMode(bool on)
{
    if (assign(m_batchMode, on))
        emit batchModeChanged();
}

void UninstallerModel::setBatchSelection(PathSet selection)
{
    // Setting an equal selection returns early and so keeps a batch plan already simulated for it.
    if (!assign(m_batchSelection, std::move(selection)))
        return;
    // Cleared before the signal, so a listener to batchSelectionChanged cannot read the plan of
    // the previous selection.
    setBatchPackagePlan(std::nullopt); // simulated for another selection
    emit batchSelectionChanged();
}

void UninstallerModel::setSelectedLeftovers(PathSet selection)
{
    if (assign(m_selectedLeftovers, std::move(selection)))
        emit selectedLeftoversChanged();
}

void UninstallerModel::setSelectedLoginItems(QSet<QString> selection)
{
    if (assign(m_selectedLoginItems, std::move(selection)))
        emit selectedLoginItemsChanged();
}

void UninstallerModel::setConfirmTarget(OptionalApp app)
{
    // Two applications compare by path alone; a changed record of the same path is still a change here.
    m_confirmTarget = std::move(app);
    emit confirmTargetChanged();
}

void UninstallerModel::setOrphanMode(bool on)
{
    if (assign(m_orphanMode, on))
        emit orphanModeChanged();
}

void UninstallerModel::setSelectedOrphans(PathSet selection)
{
    if (assign(m_selectedOrphans, std::move(selection)))
        emit selectedOrphansChanged();
}

// One signal covers both numbers: going from 3 of 5 to 0 of 2 is announced once, with both already
// written.
void UninstallerModel::setBatchProgress(int done, int total)
{
    if (done == m_batchDone && total == m_batchTotal)
        return;
    m_batchDone = done;
    m_batchTotal = total;
    emit batchProgressChanged();
}

// The name order and the path lookup hold indexes into the list, so all four parts must come from
// the same Listing and be replaced together. Plans, ticks and the selected id are not touched
// here.
void UninstallerModel::setApps(Listing listing)
{
    m_apps = std::move(listing.apps); // records change while paths stay: always a change
    m_nameOrder = std::move(listing.nameOrder);
    m_indexOf = std::move(listing.indexOf);
    m_sharesName = std::move(listing.sharesName);
    emit appsChanged();
}

void UninstallerModel::removeApps(const PathSet& paths)
{
    // Nothing to remove means no rebuild and no appsChanged.
    if (paths.empty())
        return;
    AppList kept;
    for (const InstalledApp& app : std::as_const(m_apps))
        if (!paths.contains(app.url))
            kept.append(app);
    // Erased before setApps emits, so listeners find no plan for a removed application. A path
    // without a plan is simply passed over.
    for (const Path& p : paths)
        m_plans.erase(p);
    // The listing is worked out anew because indexes shift: with index 1 of four applications
    // removed, the former 2 and 3 become 1 and 2.
    setApps(Listing::of(std::move(kept)));
}

void UninstallerModel::setPlanning(bool on)
{
    if (assign(m_planning, on))
        emit planningChanged();
}

void UninstallerModel::setLoading(bool on)
{
    if (assign(m_loading, on))
        emit loadingChanged();
}

void UninstallerModel::setSizingProgress(double value)
{
    if (assign(m_sizingProgress, value))
        emit sizingProgressChanged();
}

void UninstallerModel::setBatchWorking(bool on)
{
    if (assign(m_batchWorking, on))
        emit batchWorkingChanged();
}

void UninstallerModel::setBatchSummary(OptionalText text)
{
    if (assign(m_batchSummary, std::move(text)))
        emit batchSummaryChanged();
}

void UninstallerModel::setBatchTrashedBytes(qint64 bytes)
{
    if (assign(m_batchTrashedBytes, bytes))
        emit batchTrashedBytesChanged();
}

// Changes the id alone. The leftovers, login items and their ticks still belong to the previous
// selection until they are cleared or set separately.
void UninstallerModel::setSelectedID(OptionalPath id)
{
    if (assign(m_selectedID, std::move(id)))
        emit selectedIDChanged();
}

// The ticks are a separate set of paths and are not trimmed to the new entries, so whoever
// replaces the list must set them too. The same holds for login items and orphans.
void UninstallerModel::setLeftovers(EntryList entries)
{
    if (assign(m_leftovers, std::move(entries)))
        emit leftoversChanged();
}

void UninstallerModel::setSharedLeftoverIDs(PathSet ids)
{
    if (assign(m_sharedLeftoverIDs, std::move(ids)))
        emit sharedLeftoverIDsChanged();
}

void UninstallerModel::setLoginItems(LoginItemList items)
{
    if (assign(m_loginItems, std::move(items)))
        emit loginItemsChanged();
}

void UninstallerModel::setLoadingLeftovers(bool on)
{
    if (assign(m_loadingLeftovers, on))
        emit loadingLeftoversChanged();
}

// The report is stored first because settleWhenKnown is given the member, not the argument. Its
// callback can emit reportChanged again later for the same report, so listeners must cope with
// repeats.
void UninstallerModel::setReport(OptionalReport report)
{
    m_report = std::move(report);
    emit reportChanged();
    Cleaner::settleWhenKnown(m_report, this, [this] { emit reportChanged(); });
}

void UninstallerModel::setWorking(bool on)
{
    if (assign(m_working, on))
        emit workingChanged();
}

void UninstallerModel::setTrashed(OptionalRequest request)
{
    if (assign(m_trashed, std::move(request)))
        emit trashedChanged();
}

void UninstallerModel::setOrphanScanning(bool on)
{
    if (assign(m_orphanScanning, on))
        emit orphanScanningChanged();
}

void UninstallerModel::setOrphanScanned(bool on)
{
    if (assign(m_orphanScanned, on))
        emit orphanScannedChanged();
}

void UninstallerModel::setOrphans(OrphanList orphans)
{
    if (assign(m_orphans, std::move(orphans)))
        emit orphansChanged();
}

void UninstallerModel::setOrphanIncomplete(bool on)
{
    if (assign(m_orphanIncomplete, on))
        emit orphanIncompleteChanged();
}

void UninstallerModel::setIntakePending(bool on)
{
    if (assign(m_intakePending, on))
        emit intakePendingChanged();
}

// The plan and the flag share packagePlanChanged. Passing nullopt with true means a simulation is
// running; nullopt with false means there is none to show.
void UninstallerModel::setPackagePlan(OptionalPackagePlan plan, bool simulating)
{
    if (plan == m_packagePlan && simulating == m_simulatingPackages)
        return;
    m_packagePlan = std::move(plan);
    m_simulatingPackages = simulating;
    emit packagePlanChanged();
}

void UninstallerModel::setBatchPackagePlan(OptionalPackagePlan plan)
{
    if (assign(m_batchPackagePlan, std::move(plan)))
        emit batchPackagePlanChanged();
}

// Lists that are already empty emit nothing. The selected id, the shared leftover ids, the loading
// flag and the report stay as they are.
void UninstallerModel::clearSelectionLists()
{
    setPackagePlan(std::nullopt, false);
    setLeftovers({});
    setSelectedLeftovers({});
    setLoginItems({});
    setSelectedLoginItems({});
}

// A history store given in the services takes the record; with a null pointer it goes to the
// shared one.
void UninstallerModel::recordActivity(const ActivityRecord& record)
{
    (m_services.history ? *m_services.history : HistoryStore::shared()).record(record);
}

// Reads the clock through the services, so a caller's own function decides the time; the default
// gives UTC.
QDateTime UninstallerModel::now() const
{
    return m_services.now();
}

} // namespace qv
