/*
 * Takes over an application that is already in the Trash: shows the leftovers named in the
 * request, finds out which of them are shared, and cleans the ticked ones. intake() stores the
 * request and starts two independent coroutines, whose answers are kept in m_intake and drawn by
 * refillFromTrashed(). The request's id ties each answer to its request, so late ones are dropped.
 * cleanTrashed() does nothing while the shared test is pending. dropVanishedApps() returns to the
 * trashed request when the selected application has gone from disk.
 */
#include "uninstaller/UninstallerModel.h"

#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/RecordedClean.h"
#include "core/TaskPool.h"

#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <cerrno>

#include <sys/stat.h>

namespace qv {

// ---- An application that arrived in the Trash

void UninstallerModel::refillFromTrashed()
{
    // A selected application or the orphan list has the pane first; the request stays stored and
    // is drawn once they let go.
    if (!m_trashed || m_selectedID || m_orphanMode)
        return;
    const UninstallRequest& request = *m_trashed;
    setLeftovers(request.leftovers);
    if (m_intake.id == request.id && m_intake.shared) {
        setSharedLeftoverIDs(*m_intake.shared);
        // Only leftovers that no other application shares are ticked: of three entries with one
        // shared, two get a tick.
        PathSet ticked;
        for (const ScanEntry& e : request.leftovers)
            if (!m_intake.shared->contains(e.url))
                ticked.insert(e.url);
        setSelectedLeftovers(std::move(ticked));
    } else {
        // Without an answer for this very request nothing may be ticked, since a shared entry
        // could not be told apart yet.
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
    // An unset optional means "no answer yet", which differs from an empty answer. It must be
    // reset before refillFromTrashed() below, or results of the previous request could be drawn.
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
    // The values go in as parameters, not captures: parameters are copied into the coroutine's
    // frame, while captures would die with the temporary lambda at the end of this statement.
    [](QPointer<UninstallerModel> self, QFuture<PathSet> testing, QUuid id) -> QCoro::Task<> {
        PathSet shared = co_await testing;
        if (!self || self->m_intake.id != id)
            co_return; // a newer request replaced this one
        self->m_intake.shared = std::move(shared);
        // The request can have left the screen while m_intake still carries its id, as after
        // scanOrphans(). The answer is then kept but nothing is redrawn.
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

QCoro::Task<> UninstallerModel::dropVanishedApps()
{
    if (m_apps.isEmpty())
        co_return;
    QPointer<UninstallerModel> self(this);
    QFuture<PathSet> looking = QtConcurrent::run(ioPool(), [apps = m_apps] {
        PathSet gone;
        for (const InstalledApp& app : apps) {
            struct stat st { };
            // lstat does not follow links, so a dangling link still counts as present. Only "no
            // such path" errors mean gone; with EACCES, for instance, the application stays in the
            // list.
            if (::lstat(app.url.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
                gone.insert(app.url);
        }
        return gone;
    });
    const PathSet gone = co_await looking;
    if (!self || gone.empty())
        co_return;
    removeApps(gone);
    // While a removal is working the selection stays, even if its application has just left the
    // list.
    if (m_selectedID && gone.contains(*m_selectedID) && !m_working) {
        setSelectedID(std::nullopt);
        clearSelectionLists();
        refillFromTrashed();
    }
}

void UninstallerModel::ignoreTrashed()
{
    setTrashed(std::nullopt);
    setIntakePending(false);
    // Dropping the id makes both coroutines of intake() discard whatever they still bring.
    m_intake = {};
    setSharedLeftoverIDs({});
    if (!m_selectedID)
        clearSelectionLists();
}

QCoro::Task<> UninstallerModel::cleanTrashed()
{
    if (!m_trashed || m_working || m_batchWorking || m_intakePending)
        co_return;
    // Copied because m_trashed may be replaced or cleared during the awaits below.
    const UninstallRequest request = *m_trashed;
    EntryList chosen;
    for (const ScanEntry& e : m_leftovers)
        if (m_selectedLeftovers.contains(e.url))
            chosen.append(e);
    if (chosen.isEmpty())
        co_return; // ticked login items alone start nothing
    setWorking(true);
    // Unset says that no login items were listed at all; an empty set says that some were listed
    // and none is ticked.
    std::optional<QSet<QString>> names;
    if (!m_loginItems.isEmpty()) {
        names = QSet<QString>();
        for (const AppLoginItem& item : m_loginItems)
            if (m_selectedLoginItems.contains(item.id()))
                names->insert(item.name);
    }
    // Everything needed after the awaits is held in locals, since the model may be destroyed in
    // between.
    HistoryStore* history = m_services.history ? m_services.history : &HistoryStore::shared();
    const auto stop = m_services.stopBackgroundItems;
    const auto clean = m_services.clean;
    QPointer<UninstallerModel> self(this);

    QCoro::Task<QList<LoginItems::TrashedFile>> stopping
        = stop(request.appName, request.bundleID, request.appURL, names);
    const QList<LoginItems::TrashedFile> entries = co_await std::move(stopping);
    QCoro::Task<CleanReport> removing = clean(chosen);
    CleanReport report = co_await std::move(removing);
    // The files trashed while stopping background items join the report before the record is built
    // from it, so history and pane work from the same report.
    AppRemoval::addTrashed(report, entries);
    const ActivityRecord record = ActivityRecord::fromReport(ActivityRecord::Kind::uninstall,
        fill(localized("清理 {0} 残留"), { request.appName }),
        fill(localized("移除 {0} 项残留，失败 {1} 项"),
            { QString::number(report.removed.size()), QString::number(report.failures.size()) }),
        report);
    // Recorded before the check on self: what was removed belongs in the history even when the
    // model is gone.
    history->record(record);
    addFreedWhenKnown(*history, record.id, report);
    if (!self)
        co_return;
    setReport(report);
    setWorking(false);
    // After a partial failure the request stays open, with the chosen entries that were not
    // removed still ticked for another try. Five chosen and three removed leave two rows.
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
