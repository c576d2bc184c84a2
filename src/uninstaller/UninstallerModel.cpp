#include "uninstaller/UninstallerModel.h"

#include "core/Cleaner.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/ParallelFor.h"
#include "core/TaskPool.h"
#include "platform/PackageOwners.h"
#include "startup/AppLoginItems.h"
#include "uninstaller/OrphanScanner.h"

#include <QCollator>
#include <QCoreApplication>
#include <QFutureInterface>
#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <memory>

namespace qv {

namespace {

UninstallerModel::Services withDefaults(UninstallerModel::Services s)
{
    if (!s.scanInstalled)
        s.scanInstalled = [] { return InstalledApp::scanInstalled(); };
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
    if (!s.running)
        s.running = [](const InstalledApp& app, const RemovalPlan& plan, bool pathOnly) {
            return !plan.readOnly() && !Cleaner::runningProcesses(app, *plan.target, pathOnly).isEmpty();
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
    if (!s.now)
        s.now = [] { return QDateTime::currentDateTimeUtc(); };
    return s;
}

// A name taken apart for the natural order: locale-aware and case-insensitive, with runs of digits compared by
// their value ("App 9" before "App 10") whatever collation the host's locale offers. The text runs carry the
// collator's sort keys, so a comparison is byte work.
struct NaturalKey {
    struct Run {
        bool digits = false;
        QString number; // a run of digits without its leading zeros
        std::optional<QCollatorSortKey> key; // the run as the collation sees it
    };
    std::vector<Run> runs;

    NaturalKey(const QString& name, const QCollator& collator)
    {
        qsizetype i = 0;
        while (i < name.size()) {
            const bool digits = name[i].isDigit();
            qsizetype end = i;
            while (end < name.size() && name[end].isDigit() == digits)
                ++end;
            Run run;
            run.digits = digits;
            if (digits) {
                QStringView n = QStringView(name).sliced(i, end - i);
                while (n.size() > 1 && n.front() == u'0')
                    n = n.sliced(1);
                run.number = n.toString();
            }
            run.key = collator.sortKey(name.sliced(i, end - i).toCaseFolded());
            runs.push_back(std::move(run));
            i = end;
        }
    }

    int compare(const NaturalKey& other) const
    {
        const size_t n = std::min(runs.size(), other.runs.size());
        for (size_t k = 0; k < n; ++k) {
            const Run& a = runs[k];
            const Run& b = other.runs[k];
            const int c = a.digits && b.digits
                ? (a.number.size() != b.number.size() ? (a.number.size() < b.number.size() ? -1 : 1)
                                                      : a.number.compare(b.number))
                : a.key->compare(*b.key);
            if (c != 0)
                return c;
        }
        return int(runs.size() > n) - int(other.runs.size() > n);
    }
};

// The applications' indexes in the order by name; stable, so equal names keep the list's order.
std::vector<int> nameOrderOf(const AppList& apps)
{
    const QCollator collator;
    std::vector<NaturalKey> keys;
    keys.reserve(size_t(apps.size()));
    for (const InstalledApp& app : apps)
        keys.emplace_back(app.name, collator);
    std::vector<int> order(size_t(apps.size()));
    for (int i = 0; i < int(order.size()); ++i)
        order[size_t(i)] = i;
    std::stable_sort(
        order.begin(), order.end(), [&](int a, int b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
    return order;
}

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

const QList<UninstallerModel::SortMode>& UninstallerModel::allSortModes()
{
    static const QList<SortMode> modes { SortMode::name, SortMode::size, SortMode::installed };
    return modes;
}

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
{ }

UninstallerModel::~UninstallerModel()
{
    // A selection waiting for the plans wakes, finds the model gone and ends.
    if (m_plansIn.isRunning())
        m_plansIn.reportFinished();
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
    if (assign(m_batchSelection, std::move(selection)))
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

void UninstallerModel::setBatchProgress(int done, int total)
{
    if (done == m_batchDone && total == m_batchTotal)
        return;
    m_batchDone = done;
    m_batchTotal = total;
    emit batchProgressChanged();
}

UninstallerModel::Listing UninstallerModel::Listing::of(AppList apps)
{
    Listing out;
    out.nameOrder = nameOrderOf(apps);
    out.indexOf.reserve(size_t(apps.size()));
    QStringList lowered;
    lowered.reserve(apps.size());
    QHash<QString, int> counts;
    counts.reserve(apps.size());
    for (int i = 0; i < int(apps.size()); ++i) {
        out.indexOf.emplace(apps.at(i).url.native(), i);
        ++counts[lowered.emplace_back(apps.at(i).name.toLower())];
    }
    out.sharesName.resize(size_t(apps.size()));
    for (int i = 0; i < int(apps.size()); ++i)
        out.sharesName[size_t(i)] = counts.value(lowered.at(i)) > 1;
    out.apps = std::move(apps);
    return out;
}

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
    if (paths.empty())
        return;
    AppList kept;
    for (const InstalledApp& app : std::as_const(m_apps))
        if (!paths.contains(app.url))
            kept.append(app);
    for (const Path& p : paths)
        m_plans.erase(p);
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

void UninstallerModel::setSelectedID(OptionalPath id)
{
    if (assign(m_selectedID, std::move(id)))
        emit selectedIDChanged();
}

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

void UninstallerModel::setReport(OptionalReport report)
{
    m_report = std::move(report);
    emit reportChanged();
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

void UninstallerModel::clearSelectionLists()
{
    setLeftovers({});
    setSelectedLeftovers({});
    setLoginItems({});
    setSelectedLoginItems({});
}

void UninstallerModel::recordActivity(const ActivityRecord& record)
{
    (m_services.history ? *m_services.history : HistoryStore::shared()).record(record);
}

QDateTime UninstallerModel::now() const
{
    return m_services.now();
}

// ---- Application list

QCoro::Task<> UninstallerModel::load()
{
    if (!m_apps.isEmpty())
        co_return;
    setLoading(true);
    const Services services = m_services;
    if (services.prepare) {
        QFuture<void> preparing = QtConcurrent::run(ioPool(), services.prepare);
        Q_UNUSED(preparing); // planning waits for it by itself
    }
    // Results come back by pointer: awaiting a future copies its result, and these are large.
    QFuture<std::shared_ptr<Listing>> scanning = QtConcurrent::run(
        ioPool(), [services] { return std::make_shared<Listing>(Listing::of(services.scanInstalled())); });
    QPointer<UninstallerModel> self(this);
    const std::shared_ptr<Listing> scanned = co_await scanning;
    if (!self)
        co_return;
    if (scanned->apps.isEmpty()) {
        setLoading(false);
        co_return;
    }
    // The list is shown now; until its plans are in, every application counts as read-only.
    m_plansIn = QFutureInterface<void>();
    m_plansIn.reportStarted();
    setPlanning(true);
    setApps(std::move(*scanned));
    setLoading(false);

    using Planned = std::vector<std::pair<Path, RemovalPlan>>;
    QFuture<std::shared_ptr<Planned>> planning = QtConcurrent::run(ioPool(), [services, apps = m_apps] {
        auto plans = std::make_shared<Planned>(size_t(apps.size()));
        parallelFor(int(apps.size()), [&](int i) {
            (*plans)[size_t(i)] = { apps.at(i).url, services.plan(apps.at(i), apps) };
        });
        return plans;
    });
    const std::shared_ptr<Planned> plans = co_await planning;
    if (!self)
        co_return;
    for (auto& [url, plan] : *plans)
        if (indexOf(url) >= 0) // one removed meanwhile keeps no plan
            m_plans.emplace(url, std::move(plan));
    setPlanning(false);
    m_plansIn.reportFinished();
    QCoro::Task<> sizing = measureSizes();
    co_await std::move(sizing);
}

QCoro::Task<> UninstallerModel::measureSizes()
{
    if (m_apps.isEmpty())
        co_return;
    struct Run {
        std::vector<Path> snapshot; // paths, not records: the model's list stays unshared, so a size lands in place
        qsizetype next = 0;
        qsizetype done = 0;
        int walkers = 0;
        int walkersDone = 0;
        QFutureInterface<void> finished;
    };
    auto run = std::make_shared<Run>();
    run->snapshot.reserve(size_t(m_apps.size()));
    for (const InstalledApp& app : std::as_const(m_apps))
        run->snapshot.push_back(app.url);
    run->finished.reportStarted();
    const qsizetype total = qsizetype(run->snapshot.size());
    const Services services = m_services;
    QPointer<UninstallerModel> self(this);

    // Six walkers take the applications in snapshot order, so at most six walks run and they start in order.
    // Each awaits its walk on the GUI thread and applies it before taking the next.
    auto walker = [](std::shared_ptr<Run> run, qsizetype total, Services services,
                      QPointer<UninstallerModel> self) -> QCoro::Task<> {
        while (self && run->next < total) {
            const int taken = self->indexOf(run->snapshot[size_t(run->next++)]);
            if (taken < 0) { // removed meanwhile
                ++run->done;
                continue;
            }
            const InstalledApp app = std::as_const(self->m_apps).at(taken);
            const RemovalPlan plan = self->planFor(app);
            QFuture<qint64> walking
                = QtConcurrent::run(ioPool(), [services, app, plan] { return services.measure(app, plan); });
            const qint64 bytes = co_await walking;
            ++run->done;
            if (!self)
                break;
            if (const int index = self->indexOf(app.url); index >= 0 && self->m_apps.at(index).size != bytes) {
                self->m_apps[index].size = bytes;
                emit self->appSizeChanged(index);
            }
            self->setSizingProgress(double(run->done) / double(total));
        }
        if (++run->walkersDone == run->walkers) {
            if (self)
                self->setSizingProgress(1.0);
            run->finished.reportFinished();
        }
    };
    run->walkers = int(std::min<qsizetype>(maxSizeWalks, total));
    for (int i = 0; i < run->walkers; ++i)
        walker(run, total, services, self); // each runs on by itself; the last one to end finishes the run
    QFuture<void> all = run->finished.future();
    co_await all;
}

AppList UninstallerModel::visibleApps() const
{
    AppList out;
    for (int i : visibleIndexes())
        out.append(m_apps[i]);
    return out;
}

std::vector<int> UninstallerModel::visibleIndexes() const
{
    const QDateTime cutoff = now().addSecs(-unusedAfterSeconds);
    const auto shown = [&](const InstalledApp& app) {
        if (m_unusedOnly) {
            const std::optional<QDateTime> reference = app.lastUsed ? app.lastUsed
                : app.installed                                     ? app.installed
                                                                    : app.modified;
            if (!reference || !(*reference < cutoff))
                return false;
        }
        return m_query.isEmpty() || app.name.contains(m_query, Qt::CaseInsensitive)
            || app.bundleID.contains(m_query, Qt::CaseInsensitive);
    };
    std::vector<int> out;
    if (m_sort == SortMode::name) {
        for (int i : m_nameOrder)
            if (shown(m_apps[i]))
                out.push_back(i);
        return out;
    }
    for (int i = 0; i < int(m_apps.size()); ++i)
        if (shown(m_apps[i]))
            out.push_back(i);
    if (m_sort == SortMode::size) {
        std::stable_sort(out.begin(), out.end(), [&](int a, int b) { return m_apps[a].size > m_apps[b].size; });
        return out;
    }
    const auto key = [&](int i) {
        const auto d = m_apps[i].installed ? m_apps[i].installed : m_apps[i].modified;
        return d ? d->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    };
    std::stable_sort(out.begin(), out.end(), [&](int a, int b) { return key(a) > key(b); });
    return out;
}

int UninstallerModel::indexOf(const Path& path) const
{
    const auto it = m_indexOf.find(path.native());
    return it == m_indexOf.end() ? -1 : it->second;
}

void UninstallerModel::selectAllVisible()
{
    PathSet selection = m_batchSelection;
    for (const InstalledApp& app : visibleApps())
        if (!isReadOnly(app))
            selection.insert(app.url);
    setBatchSelection(std::move(selection));
}

RemovalPlan UninstallerModel::planFor(const InstalledApp& app) const
{
    const auto it = m_plans.find(app.url);
    return it == m_plans.end() ? RemovalPlan {} : it->second;
}

QSet<QString> UninstallerModel::duplicateNames() const
{
    QSet<QString> out;
    for (int i = 0; i < int(m_apps.size()); ++i)
        if (sharesName(i))
            out.insert(m_apps[i].name.toLower());
    return out;
}

// ---- The selected application

bool UninstallerModel::isStartupPath(const Path& path)
{
    const std::string& p = path.native();
    for (const char* part : { "/LaunchAgents/", "/LaunchDaemons/", "/PrivilegedHelperTools/", "/autostart/",
             "/systemd/user/", "/systemd/system/" })
        if (p.find(part) != std::string::npos)
            return true;
    return false;
}

QCoro::Task<> UninstallerModel::select(std::optional<InstalledApp> app)
{
    setOrphanMode(false);
    setSelectedID(app ? std::optional(app->url) : std::nullopt);
    setReport(std::nullopt);
    clearSelectionLists();
    setSharedLeftoverIDs({});
    const quint64 generation = ++m_selectGeneration;
    if (!app) {
        refillFromTrashed();
        co_return;
    }
    m_searchGeneration = generation;
    setLoadingLeftovers(true);

    const Services services = m_services;
    const InstalledApp target = *app;
    QPointer<UninstallerModel> self(this);
    if (m_planning) {
        // The search follows the application's plan.
        QFuture<void> plansIn = m_plansIn.future();
        co_await plansIn;
        if (!self)
            co_return;
    }
    const RemovalPlan plan = planFor(target);
    const AppList installed = m_apps;

    QFuture<EntryList> searching
        = QtConcurrent::run(ioPool(), [services, target, plan] { return services.findLeftovers(target, plan); });
    const EntryList found = co_await searching;
    if (!self)
        co_return;
    QFuture<PathSet> testing = QtConcurrent::run(
        ioPool(), [services, target, found, installed] { return services.sharedLeftovers(target, found, installed); });
    const PathSet shared = co_await testing;
    if (!self)
        co_return;
    QCoro::Task<LoginItemList> listing = services.appLoginItems(target.name, target.bundleID, target.url);
    const LoginItemList items = co_await std::move(listing);
    if (!self)
        co_return;

    if (generation != m_selectGeneration || m_selectedID != std::optional(target.url)) {
        // A later search writes its own results; with none under way the selection was cleared meanwhile.
        if (generation == m_searchGeneration)
            setLoadingLeftovers(false);
        co_return;
    }
    setLeftovers(found);
    setSharedLeftoverIDs(shared);
    PathSet ticked;
    for (const ScanEntry& e : found)
        if (!shared.contains(e.url))
            ticked.insert(e.url);
    setSelectedLeftovers(std::move(ticked));
    setLoginItems(items);
    QSet<QString> tickedItems;
    for (const AppLoginItem& item : items)
        tickedItems.insert(item.id());
    setSelectedLoginItems(std::move(tickedItems));
    setLoadingLeftovers(false);
}

OptionalApp UninstallerModel::selectedApp() const
{
    const int index = m_selectedID ? indexOf(*m_selectedID) : -1;
    return index >= 0 ? OptionalApp(m_apps[index]) : std::nullopt;
}

EntryList UninstallerModel::fileLeftovers() const
{
    EntryList out;
    for (const ScanEntry& e : m_leftovers)
        if (!isStartupPath(e.url))
            out.append(e);
    return out;
}

EntryList UninstallerModel::startupLeftovers() const
{
    EntryList out;
    for (const ScanEntry& e : m_leftovers)
        if (isStartupPath(e.url))
            out.append(e);
    return out;
}

qint64 UninstallerModel::selectedLeftoverSize() const
{
    qint64 sum = 0;
    for (const ScanEntry& e : m_leftovers)
        if (m_selectedLeftovers.contains(e.url))
            sum += e.size;
    return sum;
}

namespace {

void toggle(PathSet& set, const Path& path)
{
    if (!set.erase(path))
        set.insert(path);
}

} // namespace

void UninstallerModel::toggleLeftover(const Path& path)
{
    PathSet s = m_selectedLeftovers;
    toggle(s, path);
    setSelectedLeftovers(std::move(s));
}

void UninstallerModel::toggleBatch(const Path& path)
{
    PathSet s = m_batchSelection;
    toggle(s, path);
    setBatchSelection(std::move(s));
}

void UninstallerModel::toggleOrphan(const Path& path)
{
    PathSet s = m_selectedOrphans;
    toggle(s, path);
    setSelectedOrphans(std::move(s));
}

void UninstallerModel::toggleLoginItem(const AppLoginItem& item)
{
    QSet<QString> s = m_selectedLoginItems;
    if (!s.remove(item.id()))
        s.insert(item.id());
    setSelectedLoginItems(std::move(s));
}

// ---- Removal

QCoro::Task<bool> UninstallerModel::isRunning(InstalledApp app)
{
    const RemovalPlan plan = planFor(app);
    if (plan.readOnly())
        co_return false;
    const bool pathOnly = AppRemoval::hasSecondCopy(app, m_apps);
    const auto running = m_services.running;
    QFuture<bool> checking
        = QtConcurrent::run(ioPool(), [running, app, plan, pathOnly] { return running(app, plan, pathOnly); });
    const bool answer = co_await checking;
    co_return answer;
}

QCoro::Task<> UninstallerModel::uninstall(InstalledApp app)
{
    // One removal at a time: a running batch may be removing this very application.
    if (m_working || m_batchWorking)
        co_return;
    setWorking(true);

    EntryList chosen;
    for (const ScanEntry& e : m_leftovers)
        if (m_selectedLeftovers.contains(e.url))
            chosen.append(e);
    std::optional<QSet<QString>> names;
    if (!m_loginItems.isEmpty()) {
        names = QSet<QString>();
        for (const AppLoginItem& item : m_loginItems)
            if (m_selectedLoginItems.contains(item.id()))
                names->insert(item.name);
    }
    Cleaner::RemoveOptions options;
    options.matchByPathOnly = AppRemoval::hasSecondCopy(app, m_apps);
    if (m_plans.contains(app.url))
        options.plan = m_plans.at(app.url);

    HistoryStore* history = m_services.history ? m_services.history : &HistoryStore::shared();
    QPointer<UninstallerModel> self(this);
    // The function is held by the coroutine, not the model: it may be released while the removal runs.
    const auto removeApp = m_services.removeApp;
    QCoro::Task<Cleaner::AppRemovalOutcome> removing = removeApp(app, chosen, names, options);
    const Cleaner::AppRemovalOutcome outcome = co_await std::move(removing);
    const CleanReport& report = outcome.report;

    // The record is the removal's, not the screen's: it is written even when the model is gone.
    if (outcome.gone) {
        history->record(
            ActivityRecord::fromReport(ActivityRecord::Kind::uninstall, fill(localized("卸载 {0}"), { app.name }),
                fill(localized("移除应用与 {0} 个残留项，失败 {1} 项"),
                    { QString::number(chosen.size()), QString::number(report.failures.size()) }),
                report));
    } else if (!report.removed.isEmpty()) {
        history->record(ActivityRecord::fromReport(ActivityRecord::Kind::uninstall,
            fill(localized("清理 {0} 部分残留"), { app.name }),
            fill(localized("移除 {0} 项，失败 {1} 项"),
                { QString::number(report.removed.size()), QString::number(report.failures.size()) }),
            report));
    }
    if (!self)
        co_return;

    setReport(report);
    setWorking(false);
    if (outcome.gone) {
        removeApps(PathSet { app.url });
        setSelectedID(std::nullopt);
        clearSelectionLists();
        refillFromTrashed();
    } else {
        EntryList remaining;
        PathSet ticked;
        for (const ScanEntry& e : chosen) {
            if (report.removed.contains(e.url))
                continue;
            remaining.append(e);
            ticked.insert(e.url);
        }
        setLeftovers(std::move(remaining));
        setSelectedLeftovers(std::move(ticked));
    }
}

QCoro::Task<> UninstallerModel::uninstallBatch()
{
    if (m_batchWorking || m_working)
        co_return;
    AppList targets;
    for (const InstalledApp& app : std::as_const(m_apps))
        if (m_batchSelection.contains(app.url) && !isReadOnly(app))
            targets.append(app);
    if (targets.isEmpty())
        co_return;
    setBatchWorking(true);
    setBatchTrashedBytes(0);
    setBatchProgress(0, int(targets.size()));

    HistoryStore* history = m_services.history ? m_services.history : &HistoryStore::shared();
    const AppList installed = m_apps;
    const auto plans = m_plans;
    const auto removeApp = m_services.removeApp;
    QPointer<UninstallerModel> self(this);

    qint64 freed = 0;
    qint64 trashed = 0;
    int items = 0;
    int failures = 0;
    QMap<Path, Path> restoreMap;
    QMap<Path, platform::Trash::EntryIdentity> identities;
    PathSet uninstalled;
    QStringList names;
    for (const InstalledApp& app : targets) {
        Cleaner::RemoveOptions options;
        options.matchByPathOnly = AppRemoval::hasSecondCopy(app, installed);
        if (const auto it = plans.find(app.url); it != plans.end())
            options.plan = it->second;
        QCoro::Task<Cleaner::AppRemovalOutcome> removing = removeApp(app, {}, std::nullopt, options);
        const Cleaner::AppRemovalOutcome outcome = co_await std::move(removing);
        const CleanReport& r = outcome.report;
        freed += r.freed;
        trashed += r.trashedBytes;
        items += int(r.removed.size());
        failures += int(r.failures.size());
        for (auto it = r.trashMap.cbegin(); it != r.trashMap.cend(); ++it)
            restoreMap.insert(it.key(), it.value());
        for (auto it = r.trashIdentities.cbegin(); it != r.trashIdentities.cend(); ++it)
            identities.insert(it.key(), it.value());
        if (outcome.gone) {
            uninstalled.insert(app.url);
            names.append(app.name);
        }
        if (self)
            self->setBatchProgress(self->m_batchDone + 1, self->m_batchTotal);
    }

    if (uninstalled.empty()) {
        if (self) {
            self->setBatchSummary(localized("未能卸载所选应用"));
            self->setBatchWorking(false);
        }
        co_return;
    }

    ActivityRecord record;
    record.id = QUuid::createUuid();
    record.date = QDateTime::currentDateTimeUtc();
    record.kind = ActivityRecord::Kind::uninstall;
    record.title = fill(localized("批量卸载 {0} 个应用"), { QString::number(uninstalled.size()) });
    record.detail
        = fill(localized("已卸载：{0}；失败 {1} 项"), { names.join(localized("、")), QString::number(failures) });
    record.freed = freed;
    record.itemCount = items;
    if (!restoreMap.isEmpty()) {
        record.restoreMap = restoreMap;
        QMap<Path, platform::Trash::EntryIdentity> kept;
        for (auto it = restoreMap.cbegin(); it != restoreMap.cend(); ++it)
            if (identities.contains(it.key()))
                kept.insert(it.key(), identities.value(it.key()));
        if (!kept.isEmpty())
            record.restoreIdentities = kept;
    }
    history->record(record);
    if (!self)
        co_return;

    removeApps(uninstalled);
    PathSet selection = m_batchSelection;
    for (const Path& p : uninstalled)
        selection.erase(p);
    setBatchSelection(std::move(selection));
    if (m_selectedID && uninstalled.contains(*m_selectedID)) {
        setSelectedID(std::nullopt);
        clearSelectionLists();
        refillFromTrashed();
    }
    setBatchTrashedBytes(trashed);
    const QString count = QString::number(uninstalled.size());
    setBatchSummary(trashed > 0
            ? fill(localized("已卸载 {0} 个应用，约 {1} 已移到废纸篓"), { count, formatBytes(trashed) })
            : fill(localized("已卸载 {0} 个应用，释放 {1}"), { count, formatBytes(freed) }));
    setBatchWorking(false);
}

// ---- Leftovers of applications that are gone

QList<OrphanGroup> UninstallerModel::groupOrphans(const OrphanList& residues)
{
    QList<OrphanGroup> groups;
    QHash<QString, qsizetype> index;
    for (const OrphanResidue& r : residues) {
        const QString id = r.key.toLower();
        auto it = index.constFind(id);
        if (it == index.cend()) {
            it = index.insert(id, groups.size());
            groups.append({ r.key, {} });
        }
        groups[*it].residues.append(r);
    }
    for (OrphanGroup& g : groups)
        std::stable_sort(g.residues.begin(), g.residues.end(),
            [](const OrphanResidue& a, const OrphanResidue& b) { return a.size > b.size; });
    std::stable_sort(groups.begin(), groups.end(),
        [](const OrphanGroup& a, const OrphanGroup& b) { return a.totalSize() > b.totalSize(); });
    return groups;
}

QList<OrphanGroup> UninstallerModel::userOrphanGroups() const
{
    OrphanList user;
    for (const OrphanResidue& r : m_orphans)
        if (!r.requiresAdmin)
            user.append(r);
    return groupOrphans(user);
}

QList<OrphanGroup> UninstallerModel::adminOrphanGroups() const
{
    OrphanList admin;
    for (const OrphanResidue& r : m_orphans)
        if (r.requiresAdmin)
            admin.append(r);
    return groupOrphans(admin);
}

qint64 UninstallerModel::orphanTotalBytes() const
{
    qint64 sum = 0;
    for (const OrphanResidue& r : m_orphans)
        sum += r.size;
    return sum;
}

qint64 UninstallerModel::selectedOrphanBytes() const
{
    qint64 sum = 0;
    for (const OrphanResidue& r : m_orphans)
        if (m_selectedOrphans.contains(r.url))
            sum += r.size;
    return sum;
}

int UninstallerModel::selectedNameOnlyCount() const
{
    return int(std::count_if(m_orphans.cbegin(), m_orphans.cend(), [&](const OrphanResidue& r) {
        return r.reason == OrphanResidue::Reason::nameOnly && m_selectedOrphans.contains(r.url);
    }));
}

bool UninstallerModel::hasNameOnlyOrphans() const
{
    return std::any_of(m_orphans.cbegin(), m_orphans.cend(),
        [](const OrphanResidue& r) { return r.reason == OrphanResidue::Reason::nameOnly; });
}

void UninstallerModel::selectAllOrphans()
{
    PathSet all;
    for (const OrphanResidue& r : m_orphans)
        all.insert(r.url);
    setSelectedOrphans(std::move(all));
}

QCoro::Task<> UninstallerModel::scanOrphans()
{
    if (m_orphanScanning)
        co_return;
    setOrphanMode(true);
    ++m_selectGeneration; // a search under way no longer belongs to what is shown
    setSelectedID(std::nullopt);
    setTrashed(std::nullopt);
    setIntakePending(false);
    setReport(std::nullopt);
    clearSelectionLists();
    setLoadingLeftovers(false);
    setOrphanScanning(true);
    setOrphanScanned(false);
    setOrphanIncomplete(false);
    const ScanTokenPtr token = std::make_shared<ScanToken>();
    m_orphanToken = token;

    const auto scanning = m_services.scanOrphans;
    QFuture<OrphanList> running = QtConcurrent::run(ioPool(), [scanning, token] { return scanning(token); });
    QPointer<UninstallerModel> self(this);
    OrphanList found = co_await running;
    if (!self)
        co_return;
    setOrphans(std::move(found));
    setSelectedOrphans({});
    setOrphanScanning(false);
    setOrphanScanned(true);
    setOrphanIncomplete(token->cancelled());
    if (m_orphanToken == token)
        m_orphanToken.reset();
}

QCoro::Task<> UninstallerModel::cleanOrphans()
{
    if (m_working || m_batchWorking)
        co_return;
    EntryList chosen;
    for (const OrphanResidue& r : m_orphans)
        if (m_selectedOrphans.contains(r.url))
            chosen.append({ r.url, r.size, r.modified, r.isDirectory });
    if (chosen.isEmpty())
        co_return;
    setWorking(true);
    HistoryStore* history = m_services.history ? m_services.history : &HistoryStore::shared();
    const auto clean = m_services.clean;
    QPointer<UninstallerModel> self(this);
    QCoro::Task<CleanReport> removing = clean(chosen);
    const CleanReport report = co_await std::move(removing);
    if (!report.removed.isEmpty())
        history->record(ActivityRecord::fromReport(ActivityRecord::Kind::uninstall, localized("清理已卸载应用残留"),
            fill(localized("移除 {0} 项残留，失败 {1} 项"),
                { QString::number(report.removed.size()), QString::number(report.failures.size()) }),
            report));
    if (!self)
        co_return;
    setReport(report);
    setWorking(false);
    if (report.removed.isEmpty())
        co_return;
    OrphanList left = m_orphans;
    left.removeIf([&](const OrphanResidue& r) { return report.removed.contains(r.url); });
    PathSet ticks;
    for (const OrphanResidue& r : left)
        if (m_selectedOrphans.contains(r.url))
            ticks.insert(r.url);
    setOrphans(std::move(left));
    setSelectedOrphans(std::move(ticks));
}

// ---- An application that arrived in the Trash

void UninstallerModel::refillFromTrashed()
{
    if (!m_trashed || m_selectedID || m_orphanMode)
        return;
    const UninstallRequest& request = *m_trashed;
    setLeftovers(request.leftovers);
    if (m_intake.id == request.id && m_intake.shared) {
        setSharedLeftoverIDs(*m_intake.shared);
        PathSet ticked;
        for (const ScanEntry& e : request.leftovers)
            if (!m_intake.shared->contains(e.url))
                ticked.insert(e.url);
        setSelectedLeftovers(std::move(ticked));
    } else {
        setSharedLeftoverIDs({});
        setSelectedLeftovers({});
    }
    if (m_intake.id == request.id && m_intake.loginItems) {
        setLoginItems(*m_intake.loginItems);
        QSet<QString> ids;
        for (const AppLoginItem& item : *m_intake.loginItems)
            ids.insert(item.id());
        setSelectedLoginItems(std::move(ids));
    } else {
        setLoginItems({});
        setSelectedLoginItems({});
    }
}

void UninstallerModel::intake(const UninstallRequest& request)
{
    setOrphanMode(false);
    ++m_selectGeneration; // a search under way no longer belongs to what is shown
    setLoadingLeftovers(false);
    setTrashed(request);
    setSelectedID(std::nullopt);
    setReport(std::nullopt);
    m_intake = { request.id, std::nullopt, std::nullopt };
    setIntakePending(true);
    refillFromTrashed();

    // The shared test lists every installed application, which can take seconds: off the GUI thread, and
    // nothing is ticked until it answers for this same request.
    const Services services = m_services;
    QPointer<UninstallerModel> self(this);
    QFuture<PathSet> testing = QtConcurrent::run(ioPool(), [services, request] {
        const OptionalApp app = services.trashedApp(request.appURL);
        if (!app)
            return PathSet {};
        return services.sharedLeftovers(*app, request.leftovers, services.scanInstalled());
    });
    [](QPointer<UninstallerModel> self, QFuture<PathSet> testing, QUuid id) -> QCoro::Task<> {
        PathSet shared = co_await testing;
        if (!self || self->m_intake.id != id)
            co_return; // a newer request replaced this one
        self->m_intake.shared = std::move(shared);
        if (self->m_trashed && self->m_trashed->id == id) {
            self->setIntakePending(false);
            self->refillFromTrashed();
        }
    }(self, testing, request.id);
    [](QPointer<UninstallerModel> self, Services services, UninstallRequest request) -> QCoro::Task<> {
        QCoro::Task<LoginItemList> listing = services.appLoginItems(request.appName, request.bundleID, request.appURL);
        LoginItemList items = co_await std::move(listing);
        if (!self || self->m_intake.id != request.id)
            co_return; // late items of a replaced or dismissed request
        self->m_intake.loginItems = std::move(items);
        if (self->m_trashed && self->m_trashed->id == request.id)
            self->refillFromTrashed();
    }(self, services, request);
}

void UninstallerModel::ignoreTrashed()
{
    setTrashed(std::nullopt);
    setIntakePending(false);
    m_intake = {};
    setSharedLeftoverIDs({});
    if (!m_selectedID)
        clearSelectionLists();
}

QCoro::Task<> UninstallerModel::cleanTrashed()
{
    if (!m_trashed || m_working || m_batchWorking || m_intakePending)
        co_return;
    const UninstallRequest request = *m_trashed;
    EntryList chosen;
    for (const ScanEntry& e : m_leftovers)
        if (m_selectedLeftovers.contains(e.url))
            chosen.append(e);
    if (chosen.isEmpty())
        co_return; // ticked login items alone start nothing
    setWorking(true);
    std::optional<QSet<QString>> names;
    if (!m_loginItems.isEmpty()) {
        names = QSet<QString>();
        for (const AppLoginItem& item : m_loginItems)
            if (m_selectedLoginItems.contains(item.id()))
                names->insert(item.name);
    }
    HistoryStore* history = m_services.history ? m_services.history : &HistoryStore::shared();
    const auto stop = m_services.stopBackgroundItems;
    const auto clean = m_services.clean;
    QPointer<UninstallerModel> self(this);

    QCoro::Task<QList<LoginItems::TrashedFile>> stopping
        = stop(request.appName, request.bundleID, request.appURL, names);
    const QList<LoginItems::TrashedFile> entries = co_await std::move(stopping);
    QCoro::Task<CleanReport> removing = clean(chosen);
    CleanReport report = co_await std::move(removing);
    AppRemoval::addTrashed(report, entries);
    history->record(ActivityRecord::fromReport(ActivityRecord::Kind::uninstall,
        fill(localized("清理 {0} 残留"), { request.appName }),
        fill(localized("移除 {0} 项残留，失败 {1} 项"),
            { QString::number(report.removed.size()), QString::number(report.failures.size()) }),
        report));
    if (!self)
        co_return;
    setReport(report);
    setWorking(false);
    if (!report.failures.isEmpty()) {
        EntryList left;
        PathSet ticks;
        for (const ScanEntry& e : chosen) {
            if (report.removed.contains(e.url))
                continue;
            left.append(e);
            ticks.insert(e.url);
        }
        setLeftovers(std::move(left));
        setSelectedLeftovers(std::move(ticks));
        co_return;
    }
    setTrashed(std::nullopt);
    m_intake = {};
    clearSelectionLists();
}

} // namespace qv
