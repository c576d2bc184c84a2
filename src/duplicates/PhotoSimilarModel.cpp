/*
 * Drives the photo-library mode from access request to deletion. scan() asks for access, runs the
 * library's scan and replaces groups, marks and keeper choices with the result; the toggles then
 * edit the marks through KeeperPick. deleteSelected() rereads the files' stamps, drops the groups
 * that changed, hands the rest to the library, records the removal and prunes the lists. Groups,
 * marks and keeper choices are tied together only by group and asset ids. Both coroutines may
 * outlive the model, so they test a QPointer after a wait before touching members again.
 */
#include "duplicates/PhotoSimilarModel.h"

#include "core/Format.h"
#include "core/HistoryStore.h"
#include "duplicates/KeeperPick.h"

#include <QPointer>

#include <algorithm>

namespace qv {

namespace Auth = platform::PhotoAuthorization;

PhotoLibraryScanner::Options PhotoSimilarModel::scanOptions()
{
    return PhotoLibraryScanner::Options { 800, 0.32f };
}

ActivityRecord PhotoSimilarModel::activityFor(const CleanReport& report)
{
    return ActivityRecord::fromRemoval(
        ActivityRecord::Kind::similarImages, localized("删除相似照片"), localized("移除 {0} 张，失败 {1} 项"), report);
}

PhotoSimilarModel::PhotoSimilarModel(QObject* parent)
    : PhotoSimilarModel(Library {}, parent)
{ }

// Fills only the calls the caller left empty, so a single one can be replaced while the others
// still reach the real library. A null history stays null here and is resolved when a deletion
// starts.
PhotoSimilarModel::PhotoSimilarModel(Library library, QObject* parent)
    : ScanModelBase(parent)
    , m_library(std::move(library))
{
    if (!m_library.requestAuthorization)
        m_library.requestAuthorization = []() -> QCoro::Task<int> {
            QCoro::Task<Auth::Status> asking = PhotoLibraryScanner::requestAuthorization();
            const Auth::Status status = co_await asking;
            co_return int(status);
        };
    if (!m_library.scan)
        m_library.scan
            = [](PhotoLibraryScanner::Options options, ScanTokenPtr token, std::function<void(double)> progress) {
                  return PhotoLibraryScanner::scan(options, std::move(token), std::move(progress));
              };
    if (!m_library.deleteAssets)
        m_library.deleteAssets = [](QStringList ids) { return PhotoLibraryScanner::deleteAssets(std::move(ids)); };
    if (!m_library.stamps)
        m_library.stamps = [](QStringList ids) { return PhotoLibraryScanner::stamps(std::move(ids)); };
    if (!m_library.loadThumbnail)
        m_library.loadThumbnail
            = [](QString id, QSizeF size) { return PhotoLibraryScanner::loadThumbnail(std::move(id), size); };
}

void PhotoSimilarModel::setGroups(QList<PhotoSimilarGroup> groups)
{
    // Signals on each call without comparing, unlike the setters below, which stay silent when the
    // value is the same.
    m_groups = std::move(groups);
    emit groupsChanged();
}

void PhotoSimilarModel::setPhase(const QString& phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    emit phaseChanged();
}

void PhotoSimilarModel::setAccessDenied(bool denied)
{
    if (denied == m_accessDenied)
        return;
    m_accessDenied = denied;
    emit accessDeniedChanged();
}

void PhotoSimilarModel::setDeleting(bool deleting)
{
    if (deleting == m_deleting)
        return;
    m_deleting = deleting;
    emit deletingChanged();
}

void PhotoSimilarModel::setSelected(QSet<QString> selected)
{
    // Callers pass a whole new set instead of editing m_selected in place, so one change of many
    // marks gives one signal, and no change gives none.
    if (selected == m_selected)
        return;
    m_selected = std::move(selected);
    emit selectionChanged();
}

namespace {

QString assetId(const PhotoAssetItem& a)
{
    return a.id;
}

} // namespace

const PhotoAssetItem& PhotoSimilarModel::keeper(const PhotoSimilarGroup& group) const
{
    // The choice is looked up by group id, so a group without an entry in m_keepers still has a
    // keeper.
    return KeeperPick::keeper(group.assets, m_keepers, group.id, assetId);
}

QSet<QString> PhotoSimilarModel::nonKeeperIDs(const PhotoSimilarGroup& group) const
{
    return KeeperPick::others(group.assets, keeper(group).id, assetId);
}

bool PhotoSimilarModel::groupFullySelected(const PhotoSimilarGroup& group) const
{
    // Full means all photos but the keeper are marked, since the keeper itself can't be.
    return KeeperPick::allSelected(m_selected, nonKeeperIDs(group));
}

void PhotoSimilarModel::toggle(const QString& id, const PhotoSimilarGroup& group)
{
    // Refusing the keeper here is what holds the rule that a group's keeper is never marked when a
    // single photo is clicked; toggleGroup gets the same by working on nonKeeperIDs.
    if (!isKeeper(group, id))
        setSelected(KeeperPick::toggled(m_selected, id));
}

void PhotoSimilarModel::toggleGroup(const PhotoSimilarGroup& group)
{
    setSelected(KeeperPick::toggledGroup(m_selected, nonKeeperIDs(group)));
}

void PhotoSimilarModel::setKeeper(const QString& id, const PhotoSimilarGroup& group)
{
    m_keepers.insert(group.id, id);
    emit keepersChanged();
    // The new keeper may have been marked while it was an ordinary photo, so its mark is taken
    // off. The former keeper becomes an ordinary photo and is not marked in exchange.
    if (m_selected.contains(id)) {
        QSet<QString> next = m_selected;
        next.remove(id);
        setSelected(std::move(next));
    }
}

QCoro::Task<> PhotoSimilarModel::scan()
{
    if (scanning())
        co_return;
    // Comes before the first wait, so a second call made while the access question is open is
    // turned away by the test above. The paths below that still have a model end with
    // finishScan().
    beginScan();
    setGroups({});
    setSelected({});
    setPhase(localized("正在请求照片访问权限…"));

    QPointer<PhotoSimilarModel> self(this);
    QCoro::Task<int> asking = m_library.requestAuthorization();
    const int status = co_await asking;
    if (!self)
        co_return;
    // Limited access is enough to scan. Of the other answers only restricted and denied raise the
    // flag; an unknown value ends the scan quietly with the flag off.
    if (status != Auth::authorized && status != Auth::limited) {
        setAccessDenied(status == Auth::restricted || status == Auth::denied);
        setPhase(QString());
        finishScan();
        co_return;
    }
    setAccessDenied(false);
    setPhase(localized("正在读取照片图库…"));
    const ScanTokenPtr token = newScanToken();
    std::function<void(double)> onProgress = whileCurrent<double>(token, [this](double ratio) { setProgress(ratio); });
    QCoro::Task<QList<PhotoSimilarGroup>> running = m_library.scan(scanOptions(), token, std::move(onProgress));
    QList<PhotoSimilarGroup> result = co_await running;
    if (!self)
        co_return;
    setGroups(std::move(result));
    setSelected({});
    // Group ids come from the member ids, so a group found again has its old id and would inherit
    // an earlier choice. Clearing puts each group back on its first photo.
    m_keepers.clear();
    emit keepersChanged();
    // The groups a stopped scan returned are shown all the same, flagged incomplete, and the
    // progress is not raised to 1.0.
    const bool stopped = token->cancelled();
    setIncomplete(stopped);
    if (stopped) {
        setPhase(localized("已停止扫描，结果可能不完整"));
    } else {
        setProgress(1.0);
        setPhase(localized("扫描完成"));
    }
    finishScan();
}

namespace {

// Whether the photo's file is still the one the scan read.
bool asScanned(const PhotoAssetItem& asset, const QHash<QString, FileStamp>& now)
{
    const auto it = now.constFind(asset.id);
    // A stamp with a negative size never matches, not even an equal one, so a photo the scan has
    // no usable stamp for holds its whole group back. A missing entry means the file is gone and
    // counts as changed.
    return asset.stamp.size >= 0 && it != now.cend() && *it == asset.stamp;
}

} // namespace

QCoro::Task<PhotoSimilarModel::Deletion> PhotoSimilarModel::deleteSelected()
{
    if (m_selected.isEmpty() || m_deleting)
        co_return Deletion { true, 0, std::nullopt };
    setDeleting(true);
    // Each group's keeper and marked photos, as the scan saw them.
    struct Marked {
        QString group;
        QList<PhotoAssetItem> items; // the keeper first
    };
    QList<Marked> marked;
    QStringList asked;
    // With keeper A and marks on B and C, items becomes A, B, C and all three are asked about: the
    // keeper has to be unchanged too, or the last good copy might be lost. A group with no marks
    // holds its keeper alone and is passed over.
    for (const PhotoSimilarGroup& g : std::as_const(m_groups)) {
        Marked m { g.id, { keeper(g) } };
        for (const PhotoAssetItem& a : g.assets)
            if (a.id != m.items.first().id && m_selected.contains(a.id))
                m.items.append(a);
        if (m.items.size() < 2)
            continue;
        for (const PhotoAssetItem& a : m.items)
            asked.append(a.id);
        marked.append(std::move(m));
    }
    QPointer<PhotoSimilarModel> self(this);
    // The deletion happens whether or not the screen is still there.
    const auto deleteAssets = m_library.deleteAssets;
    // Read from m_library before the first wait, because the members can't be reached once the
    // model is gone.
    HistoryStore* history = m_library.history ? m_library.history : &HistoryStore::shared();
    QCoro::Task<QHash<QString, FileStamp>> reading = m_library.stamps(asked);
    const QHash<QString, FileStamp> now = co_await reading;

    // From here to the end of the recording only locals and static functions are used, except
    // under a test of self.
    QStringList ids;
    QSet<QString> changed; // group ids
    for (const Marked& m : std::as_const(marked)) {
        // One changed photo holds back its whole group. If B changed in A, B, C, then C isn't
        // deleted either.
        if (!std::all_of(
                m.items.cbegin(), m.items.cend(), [&now](const PhotoAssetItem& a) { return asScanned(a, now); })) {
            changed.insert(m.group);
            continue;
        }
        // Starts at 1 because index 0 is the keeper, which was checked but must not be deleted.
        for (qsizetype i = 1; i < m.items.size(); ++i)
            ids.append(m.items[i].id);
    }
    const int changedGroups = int(changed.size());
    if (self && !changed.isEmpty()) {
        // What the scan saw of a changed group no longer holds: it leaves the list with its marks.
        QList<PhotoSimilarGroup> kept;
        QSet<QString> unmarked = m_selected;
        for (const PhotoSimilarGroup& g : std::as_const(m_groups)) {
            if (!changed.contains(g.id)) {
                kept.append(g);
                continue;
            }
            for (const PhotoAssetItem& a : g.assets)
                unmarked.remove(a.id);
        }
        setGroups(std::move(kept));
        setSelected(std::move(unmarked));
    }
    // Reached when all marked groups had changed. It counts as success with nothing deleted, and
    // changedGroups tells the caller why.
    if (ids.isEmpty()) {
        if (self)
            setDeleting(false);
        co_return Deletion { true, 0, std::nullopt, changedGroups };
    }

    QCoro::Task<PhotoLibrary::Removal> running = deleteAssets(ids);
    const PhotoLibrary::Removal removal = co_await running;
    const QString failedName
        = removal.failedIds.isEmpty() ? QString() : displayPath(pathFromText(removal.failedIds.first()));
    const int failed = int(removal.failedIds.size());
    // What went to the Trash is recorded whether or not the screen is still there, so it can be put back.
    QString notice;
    // Depends on what was removed, not on removal.ok, so a deletion that failed in part is
    // recorded as well.
    if (!removal.report.removed.isEmpty()) {
        QCoro::Task<QString> recording = history->recordForToast(activityFor(removal.report));
        notice = co_await recording;
    }
    if (!self)
        co_return Deletion { removal.ok, removal.deleted, removal.message, changedGroups, failed, failedName, notice };
    setDeleting(false);
    // Nothing was moved, so the remaining groups and marks stay as they are for another try.
    if (!removal.ok && removal.deleted == 0)
        co_return Deletion { false, 0, removal.message.value_or(localized("删除失败")), changedGroups, failed,
            failedName, notice };
    // Every identifier handed over leaves the groups, also those the library no longer had; only the photos
    // it could not move stay.
    QSet<QString> gone(ids.cbegin(), ids.cend());
    // With B, C and D handed over and C failed, gone is B and D, so C stays listed and marked.
    for (const QString& id : removal.failedIds)
        gone.remove(id);
    prune(gone);
    if (!removal.ok)
        co_return Deletion { false, removal.deleted, removal.message.value_or(localized("删除失败")), changedGroups,
            failed, failedName, notice };
    // Only a full success clears the remaining marks; after a partial one prune() has removed just
    // those of the photos that went.
    setSelected({});
    co_return Deletion { true, removal.deleted, std::nullopt, changedGroups, 0, QString(), notice };
}

void PhotoSimilarModel::prune(const QSet<QString>& gone)
{
    QList<PhotoSimilarGroup> pruned;
    pruned.reserve(m_groups.size());
    for (const PhotoSimilarGroup& g : std::as_const(m_groups)) {
        // Keeps the old id although the member set shrinks, so a choice stored in m_keepers under
        // that id still applies.
        PhotoSimilarGroup next { g.id, {} };
        for (const PhotoAssetItem& a : g.assets)
            if (!gone.contains(a.id))
                next.assets.append(a);
        // A, B, C without B and C leaves A alone, which is no longer a duplicate of anything, so
        // the group goes.
        if (next.assets.size() >= 2)
            pruned.append(std::move(next));
    }
    setGroups(std::move(pruned));
    QSet<QString> marked = m_selected;
    for (const QString& id : gone)
        marked.remove(id);
    setSelected(std::move(marked));
}

} // namespace qv
