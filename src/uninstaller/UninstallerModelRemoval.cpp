/*
 * Runs removals as coroutines, either for one application with its ticked leftovers or for the
 * whole batch selection. Each copies what it needs from the model before it first suspends, calls
 * the removal functions held in m_services, and writes the history record from the outcome. Only
 * then does it update the model, through a QPointer that becomes null if the model is destroyed
 * meanwhile. m_working and m_batchWorking shut each other out, so only one removal is under way at
 * a time. Package plans are worked out before the package manager runs and are handed to it.
 */
#include "uninstaller/UninstallerModel.h"

#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/TaskPool.h"
#include "uninstaller/PackageRemoval.h"

#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace qv {

// ---- Removal

PackagePlan UninstallerModel::packagePlanOf(const RemovalPlan& plan, qint64 size, const Services& services)
{
    // A snap's plan is built directly from its name and the size passed in, with no simulation.
    // value(0) gives an empty string instead of asserting when the plan lists no package.
    if (plan.kind == RemovalPlan::Kind::snap)
        return PackageRemoval::snapPlan(plan.packages.value(0), size);
    return services.simulatePackages(plan.packages);
}

// Simulates removing the packages of all ticked applications in one go and stores the result as
// the batch plan. Snaps are skipped here; uninstallBatch adds a plan for each of them itself.
QCoro::Task<> UninstallerModel::planBatchPackages()
{
    QStringList packages;
    for (const InstalledApp& app : std::as_const(m_apps)) {
        if (!m_batchSelection.contains(app.url))
            continue;
        const RemovalPlan plan = planFor(app);
        // The kind alone does not decide: a package plan that does not go through the package
        // manager adds nothing to the simulation.
        if (plan.kind != RemovalPlan::Kind::package || !plan.viaPackageManager())
            continue;
        // Applications may share a package, and each name is passed once: [a, b] and [b, c] become
        // a, b, c.
        for (const QString& p : plan.packages)
            if (!packages.contains(p))
                packages.append(p);
    }
    if (packages.isEmpty()) {
        // Drops the plan of an earlier selection, which would otherwise still be there for
        // uninstallBatch to use.
        setBatchPackagePlan(std::nullopt);
        co_return;
    }
    // The function is copied so that the worker thread runs without touching the model, which may
    // be destroyed while the simulation is going on.
    const auto simulate = m_services.simulatePackages;
    QPointer<UninstallerModel> self(this);
    QFuture<PackagePlan> simulating = QtConcurrent::run(ioPool(), [simulate, packages] { return simulate(packages); });
    const PackagePlan plan = co_await simulating;
    if (self)
        self->setBatchPackagePlan(plan);
}

// The application is taken by value because the coroutine outlives the call: a reference could
// dangle once the caller goes on. After the wait no member is read, so no QPointer is needed.
QCoro::Task<bool> UninstallerModel::isRunning(InstalledApp app)
{
    const RemovalPlan plan = planFor(app);
    if (plan.readOnly())
        co_return false;
    // Worked out before the hop to the pool, since m_apps belongs to the model and must not be
    // read from a worker thread.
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
    // Set before the first suspension. Nothing can run on this thread between the test above and
    // this line, so a second call finds the flag already up.
    setWorking(true);

    EntryList chosen;
    for (const ScanEntry& e : m_leftovers)
        if (m_selectedLeftovers.contains(e.url))
            chosen.append(e);
    // Three states are kept apart: nullopt when no login items were listed, an empty set when some
    // were listed but none is ticked, and otherwise the names of the ticked ones.
    std::optional<QSet<QString>> names;
    if (!m_loginItems.isEmpty()) {
        names = QSet<QString>();
        for (const AppLoginItem& item : m_loginItems)
            if (m_selectedLoginItems.contains(item.id()))
                names->insert(item.name);
    }
    Cleaner::RemoveOptions options;
    options.matchByPathOnly = AppRemoval::hasSecondCopy(app, m_apps);
    // The plan stays unset for an application not planned yet; at() would throw for a missing key,
    // hence the test first.
    if (m_plans.contains(app.url))
        options.plan = m_plans.at(app.url);
    // Only the simulation the pane showed for this application is ever run.
    if (m_selectedID == std::optional(app.url) && !m_simulatingPackages)
        options.packages = m_packagePlan;

    // The store is chosen now, because m_services cannot be read after the wait if the model is
    // gone.
    HistoryStore* history = m_services.history ? m_services.history : &HistoryStore::shared();
    QPointer<UninstallerModel> self(this);
    // The function is held by the coroutine, not the model: it may be released while the removal runs.
    const auto removeApp = m_services.removeApp;
    // The arguments are locals of this coroutine, so they live in its frame until the removal has
    // finished, even where they are taken by reference.
    QCoro::Task<Cleaner::AppRemovalOutcome> removing = removeApp(app, chosen, names, options);
    const Cleaner::AppRemovalOutcome outcome = co_await std::move(removing);
    const CleanReport& report = outcome.report;

    // The record is the removal's, not the screen's: it is written even when the model is gone.
    if (outcome.gone && !outcome.packagesRemoved.isEmpty()) {
        history->record(
            ActivityRecord::fromReport(ActivityRecord::Kind::uninstall, fill(localized("卸载 {0}"), { app.name }),
                fill(localized("移除软件包 {0} 与 {1} 个残留项，失败 {2} 项"),
                    { outcome.packagesRemoved.join(localized("、")), QString::number(chosen.size()),
                        QString::number(report.failures.size()) }),
                report));
    } else if (outcome.gone) {
        history->record(
            ActivityRecord::fromReport(ActivityRecord::Kind::uninstall, fill(localized("卸载 {0}"), { app.name }),
                fill(localized("移除应用与 {0} 个残留项，失败 {1} 项"),
                    { QString::number(chosen.size()), QString::number(report.failures.size()) }),
                report));
    } else if (!report.removed.isEmpty()) {
        // The application is still there but something was removed, so the record speaks of a
        // partial cleaning. If nothing was removed, no record is written.
        history->record(ActivityRecord::fromReport(ActivityRecord::Kind::uninstall,
            fill(localized("清理 {0} 部分残留"), { app.name }),
            fill(localized("移除 {0} 项，失败 {1} 项"),
                { QString::number(report.removed.size()), QString::number(report.failures.size()) }),
            report));
    }
    // Everything below uses members, so it must stay behind this test.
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
        // Built from the chosen entries: with A, B and C chosen and only B reported removed, A and
        // C stay listed and ticked.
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

// Removes the ticked applications, first those handled by the package manager in one run, then the
// others one by one, and writes a single history record. Leftovers and login items are not chosen
// here: the one-by-one removals get an empty list and nullopt.
QCoro::Task<> UninstallerModel::uninstallBatch()
{
    if (m_batchWorking || m_working)
        co_return;
    AppList targets;
    for (const InstalledApp& app : std::as_const(m_apps))
        if (m_batchSelection.contains(app.url) && !isReadOnly(app))
            targets.append(app);
    // Leaves before the working flag is raised, so there is nothing to undo.
    if (targets.isEmpty())
        co_return;
    setBatchWorking(true);
    setBatchTrashedBytes(0);
    setBatchProgress(0, int(targets.size()));

    HistoryStore* history = m_services.history ? m_services.history : &HistoryStore::shared();
    // Snapshots for use after the suspensions. Second copies are therefore judged against the list
    // as it was when the batch began.
    const AppList installed = m_apps;
    const auto plans = m_plans;
    const Services services = m_services;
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
    QStringList packagesRemoved;
    // Adds one outcome to the totals. Bytes, counts and restore data are taken even if the
    // application is still there; its name and packages are added only when it is gone.
    const auto tally = [&](const InstalledApp& app, const Cleaner::AppRemovalOutcome& outcome) {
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
            for (const QString& p : outcome.packagesRemoved)
                if (!packagesRemoved.contains(p))
                    packagesRemoved.append(p);
        }
    };

    // The packaged applications: one run of the package manager, one authorisation, and only the confirmed
    // simulation (worked out now when the confirmation showed none).
    AppList packaged;
    QList<RemovalPlan> packagedPlans;
    for (const InstalledApp& app : std::as_const(targets))
        if (const auto it = plans.find(app.url); it != plans.end() && it->second.viaPackageManager()) {
            packaged.append(app);
            packagedPlans.append(it->second);
        }
    if (!packaged.isEmpty()) {
        // Taken out of the one-by-one loop below, which would otherwise try to remove them a
        // second time.
        targets.removeIf([&](const InstalledApp& app) { return packaged.contains(app); });
        if (!m_batchPackagePlan || m_batchPackagePlan->requested.isEmpty()) {
            QCoro::Task<> planning = planBatchPackages();
            co_await std::move(planning);
        }
        QList<PackagePlan> packagePlans;
        // The model may have gone during the planning. The list holds at most one shared plan for
        // the packages, followed by one for each snap: two packages and one snap give two plans.
        if (self && self->m_batchPackagePlan)
            packagePlans.append(*self->m_batchPackagePlan);
        for (qsizetype i = 0; i < packaged.size(); ++i)
            if (packagedPlans.at(i).kind == RemovalPlan::Kind::snap)
                packagePlans.append(packagePlanOf(packagedPlans.at(i), packaged.at(i).size, services));
        const auto removePackages = services.removePackages;
        QCoro::Task<QList<Cleaner::AppRemovalOutcome>> removing = removePackages(packaged, packagedPlans, packagePlans);
        const QList<Cleaner::AppRemovalOutcome> outcomes = co_await std::move(removing);
        // Bounded by both lists, so a shorter list of outcomes is not read past its end; an
        // application without an outcome is not tallied.
        for (qsizetype i = 0; i < packaged.size() && i < outcomes.size(); ++i)
            tally(packaged.at(i), outcomes.at(i));
        // Progress jumps by the whole group: with 3 packaged applications out of 5 it goes from 0
        // to 3, then 4 and 5 in the loop below.
        if (self)
            self->setBatchProgress(int(packaged.size()), self->m_batchTotal);
    }

    for (const InstalledApp& app : targets) {
        Cleaner::RemoveOptions options;
        options.matchByPathOnly = AppRemoval::hasSecondCopy(app, installed);
        if (const auto it = plans.find(app.url); it != plans.end())
            options.plan = it->second;
        QCoro::Task<Cleaner::AppRemovalOutcome> removing = removeApp(app, {}, std::nullopt, options);
        const Cleaner::AppRemovalOutcome outcome = co_await std::move(removing);
        tally(app, outcome);
        if (self)
            self->setBatchProgress(self->m_batchDone + 1, self->m_batchTotal);
    }

    // No application is gone, so there is no batch record. The working flag must be lowered on
    // this path too, or no further removal could start.
    if (uninstalled.empty()) {
        if (self) {
            self->setBatchPackagePlan(std::nullopt);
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
    if (!packagesRemoved.isEmpty())
        record.detail += localized("；") + fill(localized("移除软件包 {0}"), { packagesRemoved.join(localized("、")) });
    record.freed = freed;
    record.itemCount = items;
    if (!restoreMap.isEmpty()) {
        record.restoreMap = restoreMap;
        // Identities are kept only for paths that are also in the restore map, so the record holds
        // no identity without a place to restore from.
        QMap<Path, platform::Trash::EntryIdentity> kept;
        for (auto it = restoreMap.cbegin(); it != restoreMap.cend(); ++it)
            if (identities.contains(it.key()))
                kept.insert(it.key(), identities.value(it.key()));
        if (!kept.isEmpty())
            record.restoreIdentities = kept;
    }
    // Written before the model is tested, so the record exists even if the model is gone.
    history->record(record);
    if (!self)
        co_return;

    removeApps(uninstalled);
    setBatchPackagePlan(std::nullopt);
    // Only what was uninstalled loses its tick; applications that failed stay selected. The copy
    // is edited and set once.
    PathSet selection = m_batchSelection;
    for (const Path& p : uninstalled)
        selection.erase(p);
    setBatchSelection(std::move(selection));
    // The details pane is cleared only if it was showing an application that has just been
    // uninstalled.
    if (m_selectedID && uninstalled.contains(*m_selectedID)) {
        setSelectedID(std::nullopt);
        clearSelectionLists();
        refillFromTrashed();
    }
    setBatchTrashedBytes(trashed);
    const QString count = QString::number(uninstalled.size());
    // Bytes in the trash are not free yet, so any trashed amount picks the wording about the
    // trash; the freed amount is shown only when nothing was trashed.
    setBatchSummary(trashed > 0
            ? fill(localized("已卸载 {0} 个应用，约 {1} 已移到废纸篓"), { count, formatBytes(trashed) })
            : fill(localized("已卸载 {0} 个应用，释放 {1}"), { count, formatBytes(freed) }));
    setBatchWorking(false);
}

} // namespace qv
