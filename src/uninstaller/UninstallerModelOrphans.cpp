/*
 * Finds files left behind by applications that are gone, groups them for display and removes the
 * ticked ones. scanOrphans() takes over the pane from any selection or trashed request, scans on
 * the I/O pool and stores one flat list in m_orphans. Groups, sums and counts are worked out from
 * that list on demand, with the ticks kept beside it as paths. cleanOrphans() removes the ticked
 * entries and then cuts the list and ticks down to what remains.
 */
#include "uninstaller/UninstallerModel.h"

#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/RecordedClean.h"
#include "core/TaskPool.h"

#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace qv {

// ---- Leftovers of applications that are gone

QList<OrphanGroup> UninstallerModel::groupOrphans(const OrphanList& residues)
{
    QList<OrphanGroup> groups;
    // Maps a lowered key to its position in groups. The positions hold because groups are only
    // appended here and sorted after the last lookup.
    QHash<QString, qsizetype> index;
    for (const OrphanResidue& r : residues) {
        // Keys that differ only in case form one group, which carries the spelling met first.
        const QString id = r.key.toLower();
        auto it = index.constFind(id);
        if (it == index.cend()) {
            // The size before the append is the index the new group is about to get.
            it = index.insert(id, groups.size());
            groups.append({ r.key, {} });
        }
        groups[*it].residues.append(r);
    }
    // Largest first within each group, and then among the groups; ties keep the order in which the
    // scan returned them.
    for (OrphanGroup& g : groups)
        std::stable_sort(g.residues.begin(), g.residues.end(),
            [](const OrphanResidue& a, const OrphanResidue& b) { return a.size > b.size; });
    std::stable_sort(groups.begin(), groups.end(),
        [](const OrphanGroup& a, const OrphanGroup& b) { return a.totalSize() > b.totalSize(); });
    return groups;
}

QList<OrphanGroup> UninstallerModel::userOrphanGroups() const
{
    // An application with residues of both kinds appears here and in adminOrphanGroups(), each
    // time with its own part only.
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
    // Takes every residue, including those matched by name only and those that need admin rights.
    PathSet all;
    for (const OrphanResidue& r : m_orphans)
        all.insert(r.url);
    setSelectedOrphans(std::move(all));
}

QCoro::Task<> UninstallerModel::scanOrphans()
{
    if (m_orphanScanning)
        co_return;
    // With this set, refillFromTrashed() returns early, so nothing called below can draw a trashed
    // request over the orphan list.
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
    // Held by the model, the pool job and this coroutine alike, so it outlives whichever ends
    // first and can still be asked at the end whether it was cancelled.
    const ScanTokenPtr token = std::make_shared<ScanToken>();
    m_orphanToken = token;

    const auto scanning = m_services.scanOrphans;
    QFuture<OrphanList> running = QtConcurrent::run(ioPool(), [scanning, token] { return scanning(token); });
    QPointer<UninstallerModel> self(this);
    OrphanList found = co_await running;
    if (!self)
        co_return;
    setOrphans(std::move(found));
    // Unlike the leftovers of a selected application, orphans start with nothing ticked.
    setSelectedOrphans({});
    setOrphanScanning(false);
    setOrphanScanned(true);
    // A cancelled scan still shows what it returned, marked as incomplete.
    setOrphanIncomplete(token->cancelled());
    // Releases only this scan's own token, never one that has taken its place.
    if (m_orphanToken == token)
        m_orphanToken.reset();
}

QCoro::Task<> UninstallerModel::cleanOrphans()
{
    if (m_working || m_batchWorking)
        co_return;
    EntryList chosen;
    // Goes through the list rather than the ticks, so only residues that are really listed are
    // passed on.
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
    // A run that removed nothing leaves no history entry. This comes before the check on self, so
    // a finished removal is recorded even without the model.
    if (!report.removed.isEmpty()) {
        const ActivityRecord record
            = ActivityRecord::fromReport(ActivityRecord::Kind::uninstall, localized("清理已卸载应用残留"),
                fill(localized("移除 {0} 项残留，失败 {1} 项"),
                    { QString::number(report.removed.size()), QString::number(report.failures.size()) }),
                report);
        history->record(record);
        addFreedWhenKnown(*history, record.id, report);
    }
    if (!self)
        co_return;
    setReport(report);
    setWorking(false);
    // With nothing removed, the list and ticks stay as they are for another try.
    if (report.removed.isEmpty())
        co_return;
    // Starts from the current list, not from the chosen entries, so unticked residues stay
    // visible. With ten listed, four ticked and three removed, seven remain and one keeps its
    // tick.
    OrphanList left = m_orphans;
    left.removeIf([&](const OrphanResidue& r) { return report.removed.contains(r.url); });
    PathSet ticks;
    for (const OrphanResidue& r : left)
        if (m_selectedOrphans.contains(r.url))
            ticks.insert(r.url);
    setOrphans(std::move(left));
    setSelectedOrphans(std::move(ticks));
}

} // namespace qv
