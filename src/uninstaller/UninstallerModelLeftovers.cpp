/*
 * Fills the pane of the selected application and keeps its ticks. select() clears the pane, waits
 * for the removal plan, then gathers leftovers, shared entries and login items one after another,
 * with a package simulation running beside them. Nothing found is written until the end, and only
 * if the same selection still stands. The remaining methods split the leftovers by path, add up
 * the ticked ones and flip single ticks.
 */
#include "uninstaller/UninstallerModel.h"

#include "core/TaskPool.h"

#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace qv {

// ---- The selected application

bool UninstallerModel::isStartupPath(const Path& path)
{
    // A plain substring test in which both slashes count: "/etc/systemd/system/a.service" matches,
    // while a path that ends in "/autostart" does not.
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
    // Raised on deselection too, so any search started earlier loses its claim on the pane.
    const quint64 generation = ++m_selectGeneration;
    if (!app) {
        refillFromTrashed();
        co_return;
    }
    // Remembers the latest real search. Deselecting raises only m_selectGeneration, which lets
    // that last search see at its end that it still has to switch the loading state off.
    m_searchGeneration = generation;
    setLoadingLeftovers(true);

    const Services services = m_services;
    const InstalledApp target = *app;
    QPointer<UninstallerModel> self(this);
    // Before load() has stored the plans, planFor() would return an empty plan and the search
    // would run without the real one.
    if (m_planning) {
        // The search follows the application's plan.
        QFuture<void> plansIn = m_plansIn.future();
        co_await plansIn;
        if (!self)
            co_return;
    }
    const RemovalPlan plan = planFor(target);
    // Taken on the GUI thread, so that the shared test on the pool never reads the model's own
    // list.
    const AppList installed = m_apps;
    // A package's removal is simulated beside the search: the pane lists what else would go.
    std::optional<QFuture<PackagePlan>> simulating;
    if (plan.viaPackageManager()) {
        setPackagePlan(std::nullopt, true);
        simulating = QtConcurrent::run(
            ioPool(), [services, plan, size = target.size] { return packagePlanOf(plan, size, services); });
    }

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
    std::optional<PackagePlan> packages;
    // Collected last because it ran alongside the other steps; only a simulation slower than all
    // of them costs extra time here.
    if (simulating) {
        QFuture<PackagePlan> simulated = *simulating;
        packages = co_await simulated;
        if (!self)
            co_return;
    }

    // Two ways to be outdated: the generation moved on, or the selection was cleared without
    // raising it, as dropVanishedApps() does. Say A is search 1 and B is search 2: A ends, sees 2
    // as the latest search and leaves the loading state to B. If a deselection then makes the
    // generation 3, B is still the latest search and ends the loading state itself.
    if (generation != m_selectGeneration || m_selectedID != std::optional(target.url)) {
        // A later search writes its own results; with none under way the selection was cleared meanwhile.
        if (generation == m_searchGeneration)
            setLoadingLeftovers(false);
        co_return;
    }
    if (packages)
        setPackagePlan(packages, false);
    setLeftovers(found);
    setSharedLeftoverIDs(shared);
    // Shared entries are listed but start unticked, so removing them takes a deliberate click.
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
    // Empty both when nothing is selected and when the selected path is no longer in the list.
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
    // Goes by the listed entries, so a ticked path that is not in the list adds nothing.
    qint64 sum = 0;
    for (const ScanEntry& e : m_leftovers)
        if (m_selectedLeftovers.contains(e.url))
            sum += e.size;
    return sum;
}

namespace {

void toggle(PathSet& set, const Path& path)
{
    // erase returns how many entries it removed; 0 means the path was absent and has to be added.
    if (!set.erase(path))
        set.insert(path);
}

} // namespace

void UninstallerModel::toggleLeftover(const Path& path)
{
    // The change is made on a copy and handed to the setter, never to the member directly; the
    // other toggles do the same.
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
    // Ticks are kept by the item's id, while cleanTrashed() turns them into names. remove returns
    // false when the id was not there.
    if (!s.remove(item.id()))
        s.insert(item.id());
    setSelectedLoginItems(std::move(s));
}

} // namespace qv
