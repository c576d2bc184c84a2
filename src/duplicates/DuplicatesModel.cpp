/*
 * Holds the result of a duplicate scan together with what the user decides about it: a keeper per
 * group, selected copies, ignored and expanded groups. Scanning replaces the groups and resets
 * most of these choices; removal checks the selected files against the disk, hands the unchanged
 * ones to the clean service and prunes the groups. Decisions are keyed by group hash or file path
 * rather than by position, so they can be matched against a new list of groups. Both coroutines
 * check that the model still exists after waiting, before they touch it again.
 */
#include "duplicates/DuplicatesModel.h"

#include "core/Cleaner.h"
#include "core/Format.h"
#include "core/HistoryStore.h"

#include <QPointer>

#include <algorithm>
#include <sys/stat.h>

namespace qv {

DuplicatesModel::DuplicatesModel(QObject* parent)
    : DuplicatesModel(Services {}, parent)
{ }

// Services the caller leaves empty get the real implementation, so a caller can replace just one
// of them. The history store is not filled in.
DuplicatesModel::DuplicatesModel(Services services, QObject* parent)
    : ScanModelBase(parent)
    , m_services(std::move(services))
{
    if (!m_services.scan)
        m_services.scan
            = [](QList<Path> roots, qint64 min, ScanTokenPtr token, std::function<void(DuplicateScanner::Progress)> p) {
                  return DuplicateScanner::scan(std::move(roots), min, std::move(token), std::move(p));
              };
    if (!m_services.clean)
        m_services.clean = [](QList<ScanEntry> entries) { return Cleaner::clean(std::move(entries)); };
    if (!m_services.defaultRoots)
        m_services.defaultRoots = [] { return DuplicateScanner::defaultRoots(); };
    if (!m_services.facts)
        m_services.facts = &DuplicatesModel::readFacts;
}

// Describes a link itself, not its target. On failure the facts carry no size, which unchanged()
// treats as a change. A time of 10 s and 250,000,000 ns becomes 10,250 ms.
DuplicatesModel::FileFacts DuplicatesModel::readFacts(const Path& path)
{
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    FileFacts f;
    f.size = qint64(st.st_size);
    f.modified
        = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000, Qt::UTC);
    return f;
}

// Decides whether a file may still be treated as the one scanned. Sizes must be equal and times
// less than a second apart: 999 ms passes, 1000 ms does not. A missing date matches only another
// missing date.
bool DuplicatesModel::unchanged(const DuplicateFile& recorded, const FileFacts& now)
{
    if (!now.size || *now.size != recorded.size)
        return false;
    if (!recorded.modified || !now.modified)
        return !recorded.modified && !now.modified;
    return std::abs(recorded.modified->msecsTo(*now.modified)) < 1000;
}

void DuplicatesModel::setGroups(QList<DuplicateGroup> groups)
{
    m_groups = std::move(groups);
    // Marked before the signal, because a listener may ask for visibleGroups() at once and must
    // not get the old list.
    m_visibleDirty = true;
    emit groupsChanged();
}

void DuplicatesModel::setStage(const QString& stage)
{
    if (stage == m_stage)
        return;
    m_stage = stage;
    emit stageChanged();
}

void DuplicatesModel::setChangedCount(int count)
{
    if (count == m_changedCount)
        return;
    m_changedCount = count;
    emit changedCountChanged();
}

void DuplicatesModel::setExpanded(QSet<QString> expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = std::move(expanded);
    emit expandedChanged();
}

void DuplicatesModel::setSelected(Selection selected)
{
    if (selected == m_selected)
        return;
    m_selected = std::move(selected);
    emit selectionChanged();
}

void DuplicatesModel::setIgnoredGroups(QSet<QString> ignored)
{
    if (ignored == m_ignored)
        return;
    m_ignored = std::move(ignored);
    m_visibleDirty = true;
    emit ignoredGroupsChanged();
}

// The new keeper leaves the selection, so that the file to be kept is not also counted among those
// to remove.
void DuplicatesModel::setKeeper(const QString& hash, const Path& path)
{
    m_keepers.insert(hash, path);
    emit keepersChanged();
    if (m_selected.contains(path)) {
        Selection next = m_selected;
        next.erase(path);
        setSelected(std::move(next));
    }
}

// Rebuilt on the first call after the groups or the ignored set changed. The returned reference
// shows the new content after a rebuild, so references to single groups should not be held across
// such changes.
const QList<DuplicateGroup>& DuplicatesModel::visibleGroups() const
{
    if (m_visibleDirty) {
        m_visibleDirty = false;
        m_visible.clear();
        for (const DuplicateGroup& g : m_groups)
            if (!m_ignored.contains(g.hash))
                m_visible.append(g);
    }
    return m_visible;
}

qint64 DuplicatesModel::reclaimableBytes() const
{
    qint64 sum = 0;
    for (const DuplicateGroup& g : visibleGroups())
        sum += g.reclaimable();
    return sum;
}

// Sums over all groups, not just the visible ones; ignore() clears the selection of the group it
// hides.
qint64 DuplicatesModel::selectedBytes() const
{
    qint64 sum = 0;
    for (const DuplicateGroup& g : m_groups)
        sum += selectedSizeOf(g.files, m_selected, [](const DuplicateFile& f) -> const Path& { return f.url; });
    return sum;
}

// Falls back to the first file, the oldest in a scan's result, when no choice is stored or the
// chosen path is no longer in the group. The group must not be empty, and the reference lives as
// long as its file list.
const DuplicateFile& DuplicatesModel::keeper(const DuplicateGroup& group) const
{
    if (const auto it = m_keepers.constFind(group.hash); it != m_keepers.cend())
        for (const DuplicateFile& f : group.files)
            if (f.url == *it)
                return f;
    return group.files.first();
}

QList<Path> DuplicatesModel::copies(const DuplicateGroup& group) const
{
    const Path& kept = keeper(group).url;
    QList<Path> out;
    for (const DuplicateFile& f : group.files)
        if (f.url != kept)
            out.append(f.url);
    return out;
}

// The empty case needs its own test, since all_of is true for an empty list and a group without
// copies would count as selected.
bool DuplicatesModel::allCopiesSelected(const DuplicateGroup& group) const
{
    const QList<Path> c = copies(group);
    return !c.isEmpty() && std::all_of(c.cbegin(), c.cend(), [this](const Path& p) { return m_selected.contains(p); });
}

// The pointer is valid until the groups are next replaced.
const DuplicateGroup* DuplicatesModel::group(const QString& hash) const
{
    for (const DuplicateGroup& g : m_groups)
        if (g.hash == hash)
            return &g;
    return nullptr;
}

void DuplicatesModel::toggle(const DuplicateFile& file, const DuplicateGroup& group)
{
    if (isKeeper(group, file.url))
        return;
    Selection next = m_selected;
    // The erase doubles as the test: when nothing was erased the file was not selected, so it is
    // inserted.
    if (!next.erase(file.url))
        next.insert(file.url);
    setSelected(std::move(next));
}

// A partly selected group becomes fully selected; only a fully selected one is cleared. With two
// copies and one selected, the first call selects both and the second clears both.
void DuplicatesModel::toggleGroup(const DuplicateGroup& group)
{
    const bool all = allCopiesSelected(group);
    Selection next = m_selected;
    for (const Path& p : copies(group)) {
        if (all)
            next.erase(p);
        else
            next.insert(p);
    }
    setSelected(std::move(next));
}

// Both new sets are complete before either setter runs, because `group` may refer into the visible
// list, which a listener can cause to be rebuilt once the ignored set changes.
void DuplicatesModel::ignore(const DuplicateGroup& group)
{
    QSet<QString> ignored = m_ignored;
    ignored.insert(group.hash);
    Selection next = m_selected;
    for (const DuplicateFile& f : group.files)
        next.erase(f.url);
    setIgnoredGroups(std::move(ignored));
    setSelected(std::move(next));
}

void DuplicatesModel::expandAll()
{
    QSet<QString> all;
    for (const DuplicateGroup& g : m_groups)
        all.insert(g.hash);
    setExpanded(std::move(all));
}

// Drops decisions about groups that no longer exist. The flag lets a scan leave the expansion
// alone, as it sets that itself right afterwards.
void DuplicatesModel::keepOnlyPresent(bool expanded)
{
    QSet<QString> present;
    for (const DuplicateGroup& g : m_groups)
        present.insert(g.hash);
    for (auto it = m_keepers.begin(); it != m_keepers.end();)
        it = present.contains(it.key()) ? std::next(it) : m_keepers.erase(it);
    emit keepersChanged();
    setIgnoredGroups(m_ignored & present);
    if (expanded)
        setExpanded(m_expanded & present);
}

void DuplicatesModel::setCappedOut(qint64 count)
{
    if (m_cappedOut == count)
        return;
    m_cappedOut = count;
    emit cappedChanged();
}

QString DuplicatesModel::cappedNote() const
{
    if (m_cappedOut <= 0)
        return {};
    return fill(localized(" · 候选文件过多，只比较了最大的 {0} 个，另有 {1} 个未比较"),
        { formatCount(qint64(DuplicateScanner::candidateCap)), formatCount(m_cappedOut) });
}

// Clears the old result first, so nothing stale is shown or selected while the new scan runs. A
// second call during a scan does nothing.
QCoro::Task<> DuplicatesModel::scan()
{
    if (scanning())
        co_return;
    beginScan();
    clearReport();
    setGroups({});
    setSelected({});
    setExpanded({});
    setCappedOut(0);
    setStage(localized("正在收集文件…"));
    const ScanTokenPtr token = newScanToken();

    // The model may be destroyed while the scan is awaited; this pointer then turns null and the
    // coroutine ends without using any member.
    QPointer<DuplicatesModel> self(this);
    std::function<void(DuplicateScanner::Progress)> onProgress
        = whileCurrent<DuplicateScanner::Progress>(token, [this](const DuplicateScanner::Progress& p) {
              setStage(p.stage);
              setProgress(p.ratio);
              setCappedOut(p.cappedOut);
          });
    QCoro::Task<QList<DuplicateGroup>> running
        = m_services.scan(m_services.defaultRoots(), minSize, token, std::move(onProgress));
    QList<DuplicateGroup> result = co_await running;
    if (!self)
        co_return;
    setGroups(std::move(result));
    setIgnoredGroups({});
    setSelected({});
    // Keeper choices survive a rescan when the same content is found again, because the hash
    // depends only on size and content. Ignored groups were reset just above.
    keepOnlyPresent(false);
    setExpanded(m_groups.isEmpty() ? QSet<QString> {} : QSet<QString> { m_groups.first().hash });
    // A stopped scan still shows the groups it completed; the flag only marks them as incomplete.
    const bool stopped = token->cancelled();
    finishScan([this, stopped] {
        setIncomplete(stopped);
        if (stopped) {
            setStage(localized("已停止扫描，结果可能不完整"));
        } else {
            setStage(localized("扫描完成"));
            setProgress(1.0);
        }
    });
}

ActivityRecord DuplicatesModel::activityFor(const CleanReport& report)
{
    return ActivityRecord::fromRemoval(
        ActivityRecord::Kind::duplicates, localized("清理重复文件"), localized("移除 {0} 个副本，失败 {1} 项"), report);
}

// Suppose A is kept and B and C are selected. If only C changed, B is removed and the count is 1.
// If A changed, neither copy is removed and the count is 2, since without an intact keeper the
// content might be lost.
QCoro::Task<> DuplicatesModel::removeSelected()
{
    if (m_selected.empty())
        co_return;
    setChangedCount(0);

    // Checked group by group: a copy goes only while it and its group's keeper are as the scan saw them.
    Selection changed; // changed files, copies and keepers alike: they leave their groups at pruning
    Selection skipped; // selected copies not removed
    QList<ScanEntry> entries;
    for (const DuplicateGroup& g : std::as_const(m_groups)) {
        const DuplicateFile& kept = keeper(g);
        QList<const DuplicateFile*> chosen;
        // The keeper is left out even if it is somehow selected, so at least one file of the group
        // stays.
        for (const DuplicateFile& f : g.files)
            if (f.url != kept.url && m_selected.contains(f.url))
                chosen.append(&f);
        if (chosen.isEmpty())
            continue;
        if (!unchanged(kept, m_services.facts(kept.url))) {
            changed.insert(kept.url);
            for (const DuplicateFile* f : chosen)
                skipped.insert(f->url);
            continue;
        }
        for (const DuplicateFile* f : chosen) {
            if (unchanged(*f, m_services.facts(f->url))) {
                entries.append(ScanEntry { f->url, f->size, f->modified, false });
            } else {
                changed.insert(f->url);
                skipped.insert(f->url);
            }
        }
    }
    setChangedCount(int(skipped.size()));

    // With nothing to remove, the groups stay unpruned; only the skipped copies lose their
    // selection.
    if (entries.isEmpty()) {
        clearReport();
        Selection next = m_selected;
        for (const Path& p : skipped)
            next.erase(p);
        setSelected(std::move(next));
        co_return;
    }

    QPointer<DuplicatesModel> self(this);
    // Copied now because the members may be gone once the removal has been awaited, while the
    // record still needs the store.
    HistoryStore* history = m_services.history;
    QCoro::Task<CleanReport> running = m_services.clean(std::move(entries));
    CleanReport report = co_await running;
    // The removal happened whether or not the screen is still there: it is recorded either way.
    QCoro::Task<> recording = recordRemoval(self.data(), history, activityFor(report), report);
    co_await recording;
    if (!self)
        co_return;

    // Pruned from the groups of this moment: files removed or changed go; a group of one file is no group.
    const Selection removed(report.removed.cbegin(), report.removed.cend());
    QList<DuplicateGroup> pruned;
    pruned.reserve(m_groups.size());
    for (const DuplicateGroup& g : std::as_const(m_groups)) {
        DuplicateGroup next { g.hash, g.size, {} };
        for (const DuplicateFile& f : g.files)
            if (!removed.contains(f.url) && !changed.contains(f.url))
                next.files.append(f);
        if (next.files.size() >= 2)
            pruned.append(std::move(next));
    }
    setGroups(std::move(pruned));
    setSelected({});
    // Runs after the new groups are in place, since it drops the keepers, ignored entries and
    // expansion of groups that have just disappeared.
    keepOnlyPresent(true);
    setReport(report);
}

} // namespace qv
