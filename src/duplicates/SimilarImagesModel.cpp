/*
 * Runs the similar-image scan and the removal of marked files as coroutines, and keeps groups,
 * marks and keeper choices consistent between them. A scan empties the lists, then fills the
 * groups from its result. A removal copies the marked files, checks them on the I/O pool, hands
 * those of unchanged groups to the deletion function and prunes the groups from its report. Marks
 * and keepers are held by path text and group id, not by position, so they do not depend on list
 * order. The model may be destroyed during a wait, so its members are touched afterwards only
 * behind a QPointer check.
 */
#include "duplicates/SimilarImagesModel.h"

#include "core/Cleaner.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/TaskPool.h"
#include "duplicates/KeeperPick.h"

#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace qv {

SimilarImageScanner::Options SimilarImagesModel::scanOptions()
{
    return SimilarImageScanner::Options { 10'000, 51'200, 0.32f };
}

SimilarImagesModel::SimilarImagesModel(QObject* parent)
    : SimilarImagesModel(Services {}, parent)
{ }

SimilarImagesModel::SimilarImagesModel(Services services, QObject* parent)
    : ScanModelBase(parent)
    , m_services(std::move(services))
{
    // Fills each empty function so that scan and clean can call them unchecked; history is left as
    // given and may be null.
    if (!m_services.scan)
        m_services.scan = [](QList<Path> roots, SimilarImageScanner::Options options, ScanTokenPtr token,
                              std::function<void(SimilarImageScanner::Progress)> progress) {
            return SimilarImageScanner::scan(std::move(roots), options, std::move(token), std::move(progress));
        };
    if (!m_services.clean)
        m_services.clean = [](QList<ScanEntry> entries) { return Cleaner::clean(std::move(entries)); };
    if (!m_services.defaultRoots)
        m_services.defaultRoots = [] { return SimilarImageScanner::defaultRoots(); };
}

void SimilarImagesModel::setGroups(QList<SimilarGroup> groups)
{
    m_groups = std::move(groups);
    emit groupsChanged();
}

void SimilarImagesModel::setPhase(const QString& phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    emit phaseChanged();
}

void SimilarImagesModel::setLimitNote(const QString& note)
{
    if (note == m_limitNote)
        return;
    m_limitNote = note;
    emit limitNoteChanged();
}

void SimilarImagesModel::setChangedGroups(int count)
{
    if (count == m_changedGroups)
        return;
    m_changedGroups = count;
    emit changedGroupsChanged();
}

void SimilarImagesModel::dropGroups(const QSet<QString>& ids)
{
    if (ids.isEmpty())
        return;
    QList<SimilarGroup> kept;
    // Starts from the present marks and takes out those of the dropped groups, so marks in the
    // kept groups survive.
    QSet<QString> unmarked = m_selected;
    for (const SimilarGroup& g : std::as_const(m_groups)) {
        if (!ids.contains(g.id)) {
            kept.append(g);
            continue;
        }
        for (const SimilarFile& f : g.files)
            unmarked.remove(f.id());
    }
    setGroups(std::move(kept));
    setSelected(std::move(unmarked));
}

void SimilarImagesModel::setSelected(QSet<QString> selected)
{
    if (selected == m_selected)
        return;
    m_selected = std::move(selected);
    emit selectionChanged();
}

qint64 SimilarImagesModel::reclaimable(const SimilarGroup& group) const
{
    // Leaves out the chosen keeper, where SimilarGroup::reclaimable leaves out the first file:
    // with sizes 5, 3 and 2 and the second file kept, this gives 7, not 5.
    const QString kept = keeper(group).id();
    qint64 sum = 0;
    for (const SimilarFile& f : group.files)
        if (f.id() != kept)
            sum += f.size;
    return sum;
}

qint64 SimilarImagesModel::reclaimableSize() const
{
    qint64 sum = 0;
    for (const SimilarGroup& g : m_groups)
        sum += reclaimable(g);
    return sum;
}

qint64 SimilarImagesModel::selectedSize() const
{
    qint64 sum = 0;
    for (const SimilarGroup& g : m_groups)
        sum += selectedSizeOf(g.files, m_selected, [](const SimilarFile& f) { return f.id(); });
    return sum;
}

namespace {

QString fileId(const SimilarFile& f)
{
    return f.id();
}

} // namespace

const SimilarFile& SimilarImagesModel::keeper(const SimilarGroup& group) const
{
    return KeeperPick::keeper(group.files, m_keepers, group.id, fileId);
}

QSet<QString> SimilarImagesModel::nonKeeperPaths(const SimilarGroup& group) const
{
    return KeeperPick::others(group.files, keeper(group).id(), fileId);
}

bool SimilarImagesModel::groupFullySelected(const SimilarGroup& group) const
{
    return KeeperPick::allSelected(m_selected, nonKeeperPaths(group));
}

void SimilarImagesModel::toggle(const SimilarFile& file, const SimilarGroup& group)
{
    if (!isKeeper(group, file))
        setSelected(KeeperPick::toggled(m_selected, file.id()));
}

void SimilarImagesModel::toggleGroup(const SimilarGroup& group)
{
    setSelected(KeeperPick::toggledGroup(m_selected, nonKeeperPaths(group)));
}

void SimilarImagesModel::setKeeper(const SimilarFile& file, const SimilarGroup& group)
{
    // Replaces an earlier choice for this group. The former keeper becomes an ordinary unmarked
    // file: with A kept and B and C marked, choosing B leaves only C marked, so the group no
    // longer counts as fully selected.
    m_keepers.insert(group.id, file.id());
    emit keepersChanged();
    if (m_selected.contains(file.id())) {
        QSet<QString> next = m_selected;
        next.remove(file.id());
        setSelected(std::move(next));
    }
}

QCoro::Task<> SimilarImagesModel::scan()
{
    if (scanning())
        co_return;
    beginScan();
    clearReport();
    setGroups({});
    setSelected({});
    setPhase(localized("正在收集图片…"));
    setLimitNote({});
    const ScanTokenPtr token = newScanToken();

    // Turns null if the model is destroyed while the scan is awaited; the coroutine then ends
    // without touching a member.
    QPointer<SimilarImagesModel> self(this);
    std::function<void(SimilarImageScanner::Progress)> onProgress
        = whileCurrent<SimilarImageScanner::Progress>(token, [this](const SimilarImageScanner::Progress& p) {
              setPhase(p.phase);
              setProgress(p.ratio);
              // Holds only for the report that carries the counts, say 12,000 found and 10,000
              // compared; in the others both are 0, so a note once set stays until the next scan.
              if (p.found > p.compared)
                  setLimitNote(fill(localized("只比较了最新的 {0} 张，共 {1} 张"),
                      { formatCount(p.compared), formatCount(p.found) }));
          });
    QCoro::Task<QList<SimilarGroup>> running
        = m_services.scan(m_services.defaultRoots(), scanOptions(), token, std::move(onProgress));
    QList<SimilarGroup> result = co_await running;
    if (!self)
        co_return;
    setGroups(std::move(result));
    setSelected({});
    QSet<QString> present;
    for (const SimilarGroup& g : std::as_const(m_groups))
        present.insert(g.id);
    // Forgets the choices for groups the new result lacks. A group's id comes from its member
    // paths, so a choice outlives a rescan only if the group comes back with the same files. erase
    // returns the next entry, which keeps the iterator valid.
    for (auto it = m_keepers.begin(); it != m_keepers.end();)
        it = present.contains(it.key()) ? std::next(it) : m_keepers.erase(it);
    emit keepersChanged();
    const bool stopped = token->cancelled();
    // A stopped scan keeps the groups it returned but is flagged incomplete, and its progress is
    // not raised to 1.
    finishScan([this, stopped] {
        setIncomplete(stopped);
        if (stopped) {
            setPhase(localized("已停止扫描，结果可能不完整"));
        } else {
            setProgress(1.0);
            setPhase(localized("扫描完成"));
        }
    });
}

ActivityRecord SimilarImagesModel::activityFor(const CleanReport& report)
{
    return ActivityRecord::fromRemoval(
        ActivityRecord::Kind::similarImages, localized("清理相似图片"), localized("移除 {0} 张，失败 {1} 项"), report);
}

namespace {

// A group's marked files with the keeper they leave behind, as the scan saw them.
struct MarkedGroup {
    QString id;
    SimilarFile keeper;
    QList<SimilarFile> marked;
};

// The ids of the groups whose keeper or any marked file is no longer the file the scan read. Blocking.
QSet<QString> changedSinceScan(const QList<MarkedGroup>& groups)
{
    QSet<QString> changed;
    // One mismatch spares the whole group. Unmarked files other than the keeper are not checked:
    // with A kept and only B marked, a change to C does not hold back the removal of B.
    for (const MarkedGroup& g : groups)
        if (!g.keeper.stamp.matches(g.keeper.url)
            || !std::all_of(
                g.marked.cbegin(), g.marked.cend(), [](const SimilarFile& f) { return f.stamp.matches(f.url); }))
            changed.insert(g.id);
    return changed;
}

} // namespace

QCoro::Task<> SimilarImagesModel::clean()
{
    if (m_selected.isEmpty())
        co_return;
    // Copies made before the first wait fix what this run may remove; marks or keepers changed in
    // the meantime do not alter it.
    QList<MarkedGroup> groups;
    for (const SimilarGroup& g : std::as_const(m_groups)) {
        MarkedGroup m { g.id, keeper(g), {} };
        // Passes over the keeper even if its path is in the selection, since setSelected takes a
        // set as given.
        for (const SimilarFile& f : g.files)
            if (f.id() != m.keeper.id() && m_selected.contains(f.id()))
                m.marked.append(f);
        if (!m.marked.isEmpty())
            groups.append(std::move(m));
    }
    setHistoryNotice(QString());
    setChangedGroups(0);

    QPointer<SimilarImagesModel> self(this);
    // Copied out of the model because both are needed after the wait, when it may be gone; the
    // removal still goes ahead then.
    HistoryStore* history = m_services.history;
    const CleanFunction removeFiles = m_services.clean;
    QFuture<QSet<QString>> checking = QtConcurrent::run(ioPool(), [groups] { return changedSinceScan(groups); });
    const QSet<QString> changed = co_await checking;
    QList<ScanEntry> entries;
    for (const MarkedGroup& g : std::as_const(groups))
        if (!changed.contains(g.id))
            for (const SimilarFile& f : g.marked)
                entries.append(ScanEntry { f.url, f.size, f.modified, false });
    if (self) {
        setChangedGroups(int(changed.size()));
        dropGroups(changed);
    }
    // Reached when every group with marks had changed: nothing is removed and no activity is
    // recorded.
    if (entries.isEmpty()) {
        if (self)
            clearReport();
        co_return;
    }

    QCoro::Task<CleanReport> running = removeFiles(std::move(entries));
    CleanReport report = co_await running;
    if (self) {
        QSet<QString> removed;
        for (const Path& p : report.removed)
            removed.insert(pathToText(p));
        // Rebuilt from what the report lists as removed, so a file that could not be removed stays
        // in its group, though its mark is cleared below.
        QList<SimilarGroup> pruned;
        pruned.reserve(m_groups.size());
        for (const SimilarGroup& g : std::as_const(m_groups)) {
            SimilarGroup next { g.id, {} };
            for (const SimilarFile& f : g.files)
                if (!removed.contains(f.id()))
                    next.files.append(f);
            // A pair that lost one file is dropped; three files that lost one stay as a pair under
            // the old id, so a keeper chosen for that id still applies.
            if (next.files.size() >= 2)
                pruned.append(std::move(next));
        }
        setGroups(std::move(pruned));
        setSelected({});
        setReport(report);
    }
    // The removal happened whether or not the screen is still there: it is recorded either way.
    QCoro::Task<> recording = recordRemoval(self.data(), history, activityFor(report), report);
    co_await recording;
}

} // namespace qv
