/*
 * Runs the rule scan, keeps its findings together with the user's selection, and hands that
 * selection to the deletion engine. A finished scan passes through finishScan and a finished clean
 * through applyReport; both replace or trim the results, rebuild the path index, and then rebuild
 * the selection. The selection is held as flags and cover counts addressed by path id, so ids must
 * be renewed before the flags are refilled and the sums recounted; toggles afterwards adjust the
 * sums in place. Changes to the history are compared with a snapshot, and the places they touched
 * stay marked until the next scan ends.
 */
#include "cleanup/CleanupModel.h"

#include "cleanup/DefaultScan.h"
#include "core/Cleaner.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/RecordedClean.h"
#include "core/TaskPool.h"
#include "core/TrashService.h"

#include <QDateTime>
#include <QPointer>
#include <QUuid>
#include <QtConcurrent>
#include <qcoro/qcorofuture.h>

#include <filesystem>
#include <unordered_map>

#include <sys/stat.h>

namespace qv {

// Builds a temporary index for this one sum; the model keeps its own index and takes its total
// from that in reindex.
qint64 uniqueTotal(const QList<RuleResult>& results)
{
    return FindingIndex(results).uniqueTotal(results);
}

CleanupModel::CleanupModel(QObject* parent)
    : CleanupModel(Services {}, parent)
{ }

CleanupModel::CleanupModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    if (!m_services.rules)
        m_services.rules = [] { return ScanRule::builtInRules(); };
    if (!m_services.scan)
        m_services.scan = engineScan();
    if (!m_services.clean)
        m_services.clean = [](QList<ScanEntry> entries) { return Cleaner::clean(std::move(entries)); };
    // Taken before connecting, so records already in the history are known and historyChanged does
    // not take them for new removals.
    snapshotHistory();
    connect(&history(), &HistoryStore::recordsChanged, this, &CleanupModel::historyChanged);
}

HistoryStore& CleanupModel::history() const
{
    // A null store stays null in m_services and is resolved here on each call.
    return m_services.history ? *m_services.history : HistoryStore::shared();
}

namespace {

// Both ends of every put-back the record still offers: the former places and the copies in the Trash.
QList<Path> restorePlaces(const ActivityRecord& record)
{
    QList<Path> places;
    // A record without a map offers nothing to put back and yields an empty list; a map of 2
    // entries yields 4 places.
    if (!record.restoreMap)
        return places;
    for (auto it = record.restoreMap->cbegin(); it != record.restoreMap->cend(); ++it)
        places << it.key() << it.value();
    return places;
}

} // namespace

void CleanupModel::snapshotHistory()
{
    // Rebuilt from nothing, so records that have left the history are forgotten. A missing
    // restoredCount is stored as 0, so going from none to 0 is no change.
    m_seenRecords.clear();
    for (const ActivityRecord& record : history().records())
        m_seenRecords.insert(record.id, SeenRecord { record.restoredCount.value_or(0), restorePlaces(record) });
}

void CleanupModel::historyChanged()
{
    QList<Path> places;
    bool changed = false;
    // Walks the present records, so clearing the history marks nothing. A record seen with 0
    // restored and now at 2 is a put-back; a record with an unknown id is a removal.
    for (const ActivityRecord& record : history().records()) {
        const auto seen = m_seenRecords.constFind(record.id);
        if (seen == m_seenRecords.constEnd()) { // a new removal
            // Set even when the record has no places: the results are then outdated although no
            // finding is marked stale.
            changed = true;
            places += restorePlaces(record);
        } else if (seen->restored != record.restoredCount.value_or(0)) {
            // A put-back: the entries it restored have left the record, so the places come from before.
            changed = true;
            places += seen->places;
        }
    }
    // Comes before the early return, so that changes met before or during a scan count as seen and
    // are not reported again after it.
    snapshotHistory();
    if (!changed || !m_hasScanned)
        return;
    m_outdated = true;
    markStale(places);
}

void CleanupModel::markStale(const QList<Path>& places)
{
    // Places add up over several changes until finishScan empties the set.
    for (const Path& p : places)
        m_stalePlaces.insert(p);
    emit staleChanged();
}

bool CleanupModel::isStale(const Path& path) const
{
    if (m_stalePlaces.empty())
        return false;
    // With /a/b changed, this line catches /a/b itself and /a/b/c; the check further down catches
    // /a.
    if (m_stalePlaces.contains(path) || insideAny(path, m_stalePlaces))
        return true;
    // A finding around a changed place: its size held what changed.
    const PathSet self { path };
    return std::any_of(
        m_stalePlaces.cbegin(), m_stalePlaces.cend(), [&self](const Path& place) { return insideAny(place, self); });
}

bool CleanupModel::hasStaleEntries(int resultIndex) const
{
    // An index out of range counts as not stale, and without changed places the entries are not
    // walked.
    if (resultIndex < 0 || resultIndex >= m_results.size() || m_stalePlaces.empty())
        return false;
    const QList<ScanEntry>& entries = m_results[resultIndex].entries;
    return std::any_of(entries.cbegin(), entries.cend(), [this](const ScanEntry& e) { return isStale(e.url); });
}

QString CleanupModel::scanNote() const
{
    // m_scanStopped keeps its value while the next scan runs, so m_hasScanned, which is false
    // during a scan, has to hide the old note.
    return m_hasScanned && m_scanStopped ? localized("扫描已停止，结果不完整") : QString();
}

CleanupModel::~CleanupModel()
{
    // Asks a scan that may still be running to stop; its coroutine then finds the model gone and
    // returns without touching it.
    if (m_scanToken)
        m_scanToken->cancel();
}

QList<CleanupModel::Section> CleanupModel::sections() const
{
    QList<Section> out;
    // Maps a group's name to its position in the output. Results 0, 1 and 2 of groups A, B and A
    // give A with 0 and 2, then B with 1.
    QHash<QString, int> at;
    for (int i = 0; i < m_results.size(); ++i) {
        const RuleResult& r = m_results[i];
        if (r.entries.isEmpty())
            continue;
        auto it = at.constFind(r.rule.group);
        if (it == at.constEnd()) {
            // The size before the append is the index the new section is about to get.
            it = at.insert(r.rule.group, int(out.size()));
            out.append(Section { r.rule.group, {} });
        }
        out[*it].rules.append(i);
    }
    return out;
}

QList<ScanEntry> CleanupModel::allEntries() const
{
    // Not reduced to distinct paths: a path listed by two rules appears twice, unlike in
    // selectedEntries.
    QList<ScanEntry> out;
    for (const RuleResult& r : m_results)
        out += r.entries;
    return out;
}

qint64 CleanupModel::totalSize() const
{
    return m_totalSize;
}

int CleanupModel::rulesWithFindings() const
{
    return int(
        std::count_if(m_results.cbegin(), m_results.cend(), [](const RuleResult& r) { return !r.entries.isEmpty(); }));
}

CleanupModel::RuleSelection CleanupModel::ruleSelection(int resultIndex) const
{
    // An index out of range gives 0 of 0, for which neither all() nor partial() holds.
    return resultIndex >= 0 && resultIndex < m_ruleSelection.size() ? m_ruleSelection[resultIndex] : RuleSelection {};
}

int CleanupModel::indexOf(const QString& ruleId) const
{
    // Gives the first result with this id, or -1 when there is none.
    for (int i = 0; i < m_results.size(); ++i) {
        if (m_results[i].id() == ruleId)
            return i;
    }
    return -1;
}

QCoro::Task<> CleanupModel::scan()
{
    if (m_scanning)
        co_return;
    // Set before the first suspension, so a second call made while the engine works returns at the
    // check above.
    m_scanning = true;
    emit scanningChanged();
    // The old results stay in place until finishScan replaces them, but while this flag is false
    // history changes mark nothing on them.
    if (m_hasScanned) {
        m_hasScanned = false;
        emit hasScannedChanged();
    }
    m_report.reset();
    emit reportChanged();
    m_progress.reset();
    emit progressChanged();

    // The previous token is replaced without being cancelled: a scan that ended has nothing left to stop.
    const ScanTokenPtr token = makeScanToken();
    m_scanToken = token;
    QList<ScanRule> rules = m_services.rules();

    // The progress callback holds both the model and the token weakly, so a late report neither
    // reaches a destroyed model nor keeps the token alive.
    QPointer<CleanupModel> self(this);
    std::weak_ptr<ScanToken> weakToken = token;
    // Progress arrives queued and may trail the scan: only the running scan's reports are kept.
    std::function<void(const ScanEngine::Progress&)> onProgress = [self, weakToken](const ScanEngine::Progress& p) {
        // Drops a report when the model is gone, when the scan has already finished, or when a
        // newer scan has replaced the token.
        if (!self || !self->m_scanning || self->m_scanToken != weakToken.lock())
            return;
        self->m_progress = p;
        emit self->progressChanged();
    };
    QCoro::Task<QList<RuleResult>> running = m_services.scan(std::move(rules), token, std::move(onProgress));
    QList<RuleResult> results = co_await running;
    // The model may have been destroyed during the wait, so this check must come before any use of
    // a member.
    if (!self)
        co_return;
    // Asks the local token, which belongs to this scan, whether a stop was requested; if so, the
    // results count as partial.
    finishScan(std::move(results), ScanEngine::isCancelled(token));
}

void CleanupModel::stopScan()
{
    if (m_scanToken)
        m_scanToken->cancel();
}

void CleanupModel::finishScan(QList<RuleResult> results, bool stopped)
{
    // The results go in first because reindex reads them, and the defaults need the new ids.
    // Signals wait until all fields agree, since a directly connected slot may read any of them.
    m_results = std::move(results);
    m_scanStopped = stopped;
    m_outdated = false;
    m_stalePlaces.clear();
    reindex();
    chooseSafeDefaults();
    m_expanded.clear();
    m_scanning = false;
    m_hasScanned = true;
    m_progress.reset();
    emit resultsChanged();
    emit selectionChanged();
    emit expandedChanged();
    emit progressChanged();
    emit hasScannedChanged();
    emit scanningChanged();
    emit staleChanged();
}

const ScanEntry& CleanupModel::firstFinding(int id) const
{
    // The reference points into m_results and must not be kept across a change of the results.
    return m_results[m_index.firstResult(id)].entries[m_index.firstEntry(id)];
}

void CleanupModel::reindex()
{
    // The index views the results' paths: they are read through const access, which never detaches, and
    // changed only right before a reindex.
    m_index = FindingIndex(std::as_const(m_results));
    m_totalSize = m_index.uniqueTotal(m_results);
}

const PathSet& CleanupModel::selected() const
{
    if (m_selectedDirty) {
        m_selectedDirty = false;
        // Starts from the paths without an id and adds the chosen findings, rebuilding the set on
        // the first read after an edit.
        m_selected = m_otherSelected;
        for (int id = 0; id < m_index.size(); ++id) {
            if (m_chosen[size_t(id)])
                m_selected.insert(firstFinding(id).url);
        }
    }
    return m_selected;
}

bool CleanupModel::isSelected(const Path& path) const
{
    const int id = m_index.find(path);
    // A path with an id is answered by its flag alone; m_otherSelected holds just paths the index
    // does not know.
    return id >= 0 ? bool(m_chosen[size_t(id)]) : m_otherSelected.contains(path);
}

const QList<ScanEntry>& CleanupModel::selectedEntries() const
{
    // Ids follow each path's first finding in scan order, so this is that order.
    if (m_selectedEntriesDirty) {
        m_selectedEntriesDirty = false;
        m_selectedEntries.clear();
        m_selectedEntries.reserve(m_selectedCount);
        for (int id = 0; id < m_index.size(); ++id) {
            // With /a and /a/b both chosen, /a/b has a cover count of 1 and is left out, because
            // it goes with /a.
            if (m_chosen[size_t(id)] && m_covers[size_t(id)] == 0)
                m_selectedEntries.append(firstFinding(id));
        }
    }
    return m_selectedEntries;
}

void CleanupModel::recountSelection()
{
    // Rebuilds all sums from m_chosen and m_otherSelected; m_chosen must already have one flag per
    // id.
    const int n = m_index.size();
    m_covers.assign(size_t(n), 0);
    for (int id = 0; id < n; ++id) {
        if (!m_chosen[size_t(id)])
            continue;
        for (auto [d, end] = m_index.descendants(id); d != end; ++d)
            ++m_covers[size_t(*d)];
    }
    m_ruleSelection.clear();
    m_ruleSelection.reserve(m_results.size());
    for (const RuleResult& r : m_results)
        m_ruleSelection.append(RuleSelection { 0, int(r.entries.size()) });
    for (const Path& other : m_otherSelected) {
        for (int id = 0; id < n; ++id)
            m_covers[size_t(id)] += m_index.liesInside(id, other);
    }
    // This pass starts once all cover counts are complete, because a finding counts towards the
    // selected size just when its final count is 0.
    m_chosenCount = 0;
    m_selectedCount = 0;
    m_selectedSize = 0;
    for (int id = 0; id < n; ++id) {
        if (!m_chosen[size_t(id)])
            continue;
        ++m_chosenCount;
        // A path listed by two rules raises the selected number of both, while m_chosenCount rises
        // by one.
        for (auto [r, end] = m_index.occurrences(id); r != end; ++r)
            ++m_ruleSelection[*r].selected;
        if (m_covers[size_t(id)] == 0)
            countIn(id, 1);
    }
    selectionEdited();
}

void CleanupModel::countIn(int id, int step)
{
    // With step -1, a finding of 300 bytes takes 1 off the count and 300 off the size. The size is
    // that of the path's first finding, even if another rule lists it too.
    m_selectedCount += step;
    m_selectedSize += step * firstFinding(id).size;
}

void CleanupModel::cover(int id, int step)
{
    // Counted while selected and inside no other selected path.
    if (m_chosen[size_t(id)] && m_covers[size_t(id)] == (step > 0 ? 0 : 1))
        countIn(id, -step);
    // Changed after the test above, which needs the old value. Going from 0 to 1 takes a chosen
    // finding out of the sums, 1 to 0 brings it back, and 1 to 2 leaves them alone.
    m_covers[size_t(id)] += step;
}

void CleanupModel::choose(int id, bool on)
{
    // Without this return, a repeated call would step the counts and the covers of the findings
    // inside a second time.
    if (bool(m_chosen[size_t(id)]) == on)
        return;
    const int step = on ? 1 : -1;
    // A finding inside another selected path is already accounted for by that path, so it changes
    // m_chosenCount but not the selected count or size.
    if (m_covers[size_t(id)] == 0)
        countIn(id, step);
    m_chosen[size_t(id)] = on;
    m_chosenCount += step;
    for (auto [r, end] = m_index.occurrences(id); r != end; ++r)
        m_ruleSelection[*r].selected += step;
    // With /a/b chosen, choosing /a first raises the selected count from 1 to 2, then covering
    // /a/b lowers it to 1 again; m_chosenCount is 2, so one finding counts as going with its
    // folder.
    for (auto [d, end] = m_index.descendants(id); d != end; ++d)
        cover(*d, step);
}

void CleanupModel::coverByOther(const Path& path, int step)
{
    // Rare (no row offers such a path): every finding is looked at.
    for (int id = 0; id < m_index.size(); ++id) {
        if (m_index.liesInside(id, path))
            cover(id, step);
    }
}

void CleanupModel::selectionEdited()
{
    // Marks both cached lists instead of rebuilding them, so a toggle of many findings costs one
    // rebuild at the next read. choose and cover do not do this themselves; their callers must.
    m_selectedEntriesDirty = true;
    m_selectedDirty = true;
}

void CleanupModel::toggleRule(const QString& ruleId)
{
    const int i = indexOf(ruleId);
    // Read through const access so that the list does not detach, as the index views the paths
    // stored in it.
    if (i < 0 || std::as_const(m_results)[i].entries.isEmpty())
        return;
    const int count = int(std::as_const(m_results)[i].entries.size());
    // A partly selected rule becomes fully selected: with 2 of 3 chosen the third is added, with 3
    // of 3 all are cleared. Flags belong to paths, so other rules listing the same paths change
    // too.
    bool all = true;
    for (int e = 0; e < count && all; ++e)
        all = m_chosen[size_t(m_index.id(i, e))];
    for (int e = 0; e < count; ++e)
        choose(m_index.id(i, e), !all);
    selectionEdited();
    emit selectionChanged();
}

void CleanupModel::toggleEntry(const Path& path)
{
    const int id = m_index.find(path);
    if (id >= 0) {
        choose(id, !m_chosen[size_t(id)]);
    } else if (m_otherSelected.erase(path)) {
        // The erase succeeded, so the path was selected until now, and the findings inside it lose
        // one cover.
        coverByOther(path, -1);
    } else {
        m_otherSelected.insert(path);
        coverByOther(path, 1);
    }
    selectionEdited();
    emit selectionChanged();
}

bool CleanupModel::tickedBySafeDefault(const ScanRule& rule)
{
    // The table never selects by default a rule that needs administrator rights or empties the Trash, so
    // "safe" never asks for a password and never deletes for good.
    return rule.risk == Risk::safe && rule.defaultSelected;
}

void CleanupModel::selectAllSafe()
{
    chooseSafeDefaults();
    emit selectionChanged();
}

void CleanupModel::chooseSafeDefaults()
{
    // Drops the whole earlier selection. A path also listed by a rule that is not a safe default
    // is still ticked if one safe default rule lists it.
    m_chosen.assign(size_t(m_index.size()), 0);
    m_otherSelected.clear();
    for (int r = 0; r < m_results.size(); ++r) {
        const RuleResult& result = std::as_const(m_results)[r];
        if (!tickedBySafeDefault(result.rule))
            continue;
        for (int e = 0; e < result.entries.size(); ++e)
            m_chosen[size_t(m_index.id(r, e))] = 1;
    }
    recountSelection();
}

void CleanupModel::deselectAll()
{
    m_chosen.assign(size_t(m_index.size()), 0);
    m_otherSelected.clear();
    recountSelection();
    emit selectionChanged();
}

void CleanupModel::toggleExpanded(const QString& ruleId)
{
    // remove() returns false when the id was not in the set, which is the case where the rule has
    // to be opened.
    if (!m_expanded.remove(ruleId))
        m_expanded.insert(ruleId);
    emit expandedChanged();
}

ActivityRecord CleanupModel::activityFor(const CleanReport& report)
{
    return ActivityRecord::fromReport(ActivityRecord::Kind::cleanup, localized("清理系统垃圾"),
        fill(localized("移除 {0} 项，失败 {1} 项"),
            { QString::number(report.removed.size()), QString::number(report.failures.size()) }),
        report);
}

QString CleanupModel::outcomeText(const CleanReport& report)
{
    const QString freed = Cleaner::freedText(report);
    if (report.failures.isEmpty())
        return freed;
    return fill(localized("{0}，{1} 项失败"), { freed, QString::number(report.failures.size()) });
}

std::optional<QString> CleanupModel::completionToast(const CleanReport& report)
{
    // A report with neither removals nor failures still gets a toast; some failures beside at
    // least one removal do too.
    if (report.removed.isEmpty() && !report.failures.isEmpty())
        return std::nullopt;
    return fill(localized("清理完成，{0}"), { Cleaner::freedText(report) });
}

QCoro::Task<QList<ScanEntry>> CleanupModel::confirmationEntries() const
{
    // Goes through the full confirmation and keeps its list, so both follow the same rules for
    // what is left out.
    QCoro::Task<Confirmation> measuring = confirmation();
    Confirmation c = co_await std::move(measuring);
    co_return std::move(c.entries);
}

namespace {

// A finding a confirmation counts: the rule that names it in the list (its first) and whether any rule listing
// it needs administrator rights.
struct Going {
    ScanEntry entry;
    int result;
    bool admin;
};

// Whether the deletion engine will erase the path as Trash content. Judged on the path with its folder resolved
// (the engine judges resolved paths), one resolution per folder.
class TrashJudge {
public:
    bool erases(const Path& path)
    {
        // The folder is resolved but the last name is kept as it is, so a symbolic link is judged
        // by where it lies, not by its target. If /x/link leads to /y, then /x/link/f is tested as
        // /y/f.
        const Path parent = path.parent_path();
        auto it = m_resolved.find(parent);
        if (it == m_resolved.end()) {
            std::error_code ec;
            const Path resolved = std::filesystem::weakly_canonical(parent, ec);
            // When resolving fails, the folder's path is used with its dots cleaned up, and that
            // answer is kept for the folder as well.
            it = m_resolved.emplace(parent, ec ? parent.lexically_normal() : resolved).first;
        }
        return m_trash.contains(it->second / path.filename());
    }

private:
    const TrashService::Matcher m_trash;
    std::unordered_map<Path, Path, PathHash> m_resolved;
};

// Blocking: measures afresh when asked (leaving out what has vanished), then counts.
CleanupModel::Confirmation countConfirmation(
    const QList<Going>& going, const QList<QString>& names, bool remeasure, int inside)
{
    CleanupModel::Confirmation c;
    c.insideFolders = inside;
    // Indexed like names, by result; a path listed by several rules counts for its first one.
    QList<int> perRule(names.size(), 0);
    TrashJudge trash;
    for (Going g : going) {
        if (remeasure) {
            struct stat st { };
            // lstat looks at the link itself, so a symbolic link whose target is missing still
            // counts as present.
            if (::lstat(g.entry.url.c_str(), &st) != 0)
                continue; // gone since the scan
            const ItemInfo info = itemInfo(g.entry.url);
            g.entry.size = info.size;
            g.entry.modified = info.modified;
            g.entry.isDirectory = info.isDirectory;
        }
        // Trash content is tested first, so an item falls under erased or admin but never both,
        // and confirmationMessage can subtract the two from the total.
        if (trash.erases(g.entry.url))
            ++c.erased;
        else if (g.admin)
            ++c.admin;
        ++perRule[g.result];
        c.bytes += g.entry.size;
        // The entry is moved out last, after its path and size have been read.
        c.entries.append(std::move(g.entry));
    }
    for (qsizetype r = 0; r < names.size(); ++r) {
        if (perRule[r] > 0)
            c.kinds.append({ names[r], perRule[r] });
    }
    return c;
}

} // namespace

QCoro::Task<CleanupModel::Confirmation> CleanupModel::confirmation() const
{
    QList<Going> going;
    going.reserve(m_selectedCount);
    for (int id = 0; id < m_index.size(); ++id) {
        if (!m_chosen[size_t(id)] || m_covers[size_t(id)] != 0)
            continue;
        bool admin = false;
        // One rule needing administrator rights is enough, even if another rule listing the same
        // path does not.
        for (auto [r, end] = m_index.occurrences(id); r != end; ++r)
            admin = admin || m_results[*r].rule.requiresAdmin;
        going.append(Going { firstFinding(id), m_index.firstResult(id), admin });
    }
    QList<QString> names;
    names.reserve(m_results.size());
    for (const RuleResult& r : m_results)
        names.append(localized(r.rule.name));
    const int inside = selectedInsideFolders();
    // Fresh results are counted at once; after a change every item is measured again, off the GUI thread.
    if (!m_outdated || going.isEmpty()) {
        Confirmation now = countConfirmation(going, names, false, inside);
        co_return now;
    }
    // The lambda captures copies, so the worker thread never reads the model, and nothing after
    // the wait uses a member.
    QFuture<Confirmation> working
        = QtConcurrent::run(ioPool(), [going, names, inside] { return countConfirmation(going, names, true, inside); });
    Confirmation done = co_await working;
    co_return done;
}

QString CleanupModel::confirmationMessage(const Confirmation& c)
{
    const QString count = QString::number(c.entries.size());
    QStringList perRule;
    for (const auto& [name, n] : c.kinds)
        perRule << fill(localized("{0} {1} 项"), { name, QString::number(n) });
    const QString kinds = perRule.join(localized("、"));
    QStringList lines;
    lines << (kinds.isEmpty()
            ? fill(localized("将清理 {0} 项，约 {1}。"), { count, formatBytes(c.bytes) })
            : fill(localized("将清理 {0} 项，约 {1}：{2}。"), { count, formatBytes(c.bytes), kinds }));
    if (c.erased > 0)
        lines << fill(
            localized("其中 {0} 项是废纸篓中的内容，会被永久删除，无法恢复。"), { QString::number(c.erased) });
    if (c.admin > 0)
        lines << fill(
            localized("其中 {0} 项需要管理员权限：清理时会要求输入管理员密码，并永久删除，无法从废纸篓恢复。"),
            { QString::number(c.admin) });
    // Of 10 entries with 2 erased and 3 removed as administrator, 5 are moved to the Trash.
    const qsizetype moved = c.entries.size() - c.erased - c.admin;
    // The line is left out when nothing is moved, and also when everything is, since there is then
    // no remainder to set apart.
    if (moved > 0 && moved < c.entries.size())
        lines << fill(localized("其余 {0} 项移到废纸篓，可以放回。"), { QString::number(moved) });
    if (c.insideFolders > 0)
        lines << fill(
            localized("另有 {0} 项在选中的文件夹内，随文件夹一起清理。"), { QString::number(c.insideFolders) });
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<> CleanupModel::clean()
{
    // A copy, because the selection can change while the engine works.
    QList<ScanEntry> entries = selectedEntries();
    if (entries.isEmpty())
        co_return;
    QPointer<CleanupModel> self(this);
    QCoro::Task<RecordedClean> running
        = cleanAndRecord(m_services.clean, std::move(entries), m_services.history, &CleanupModel::activityFor);
    const RecordedClean done = co_await std::move(running);
    if (!self)
        co_return;
    // Set before applyReport, whose reportChanged signal may lead a listener to read the notice.
    m_historyNotice = done.historyNotice;
    applyReport(done.report);
}

void CleanupModel::applyReport(const CleanReport& report)
{
    m_report = report;
    // Items deleted for good leave no Trash map in the history: their places are marked here.
    if (!report.removed.isEmpty()) {
        m_outdated = true;
        markStale(report.removed);
    }
    // Copied while the old ids still hold: the set is built from flags and findings that the steps
    // below replace.
    const PathSet before = selected();
    PathSet removed(report.removed.cbegin(), report.removed.cend());
    // A finding inside a removed folder went with it.
    const auto gone = [&removed](const Path& p) { return removed.contains(p) || insideAny(p, removed); };

    if (!removed.empty()) {
        for (RuleResult& r : m_results) {
            qint64 removedBytes = 0;
            QList<ScanEntry> kept;
            kept.reserve(r.entries.size());
            for (const ScanEntry& e : r.entries) {
                if (gone(e.url))
                    removedBytes += e.size;
                else
                    kept.append(e);
            }
            // A rule that lost nothing keeps its list and total untouched.
            if (kept.size() == r.entries.size())
                continue;
            r.entries = std::move(kept);
            // A rule with a total of 500 that loses a finding of 300 keeps 200; the lower bound of
            // 0 covers a total smaller than its listed sizes.
            r.totalSize = std::max<qint64>(r.totalSize - removedBytes, 0);
        }
    }
    // Needed before any lookup, because the lists the index viewed have just been replaced.
    reindex();
    m_chosen.assign(size_t(m_index.size()), 0);
    m_otherSelected.clear();
    // The selection is carried over by path, since the ids are new. Items that were not removed,
    // such as failed ones, stay selected.
    for (const Path& p : before) {
        if (gone(p))
            continue;
        if (const int id = m_index.find(p); id >= 0)
            m_chosen[size_t(id)] = 1;
        else
            m_otherSelected.insert(p);
    }
    recountSelection();
    emit resultsChanged();
    emit selectionChanged();
    emit reportChanged();
    Cleaner::settleWhenKnown(m_report, this, [this] { emit reportChanged(); });
}

} // namespace qv
