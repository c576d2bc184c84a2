/*
 * Filters the activity history, tracks how many items each record can still put back, and runs
 * restores and clearing. The counts are measured on a worker from copied records and handed back
 * on this object's thread, where a generation number decides whether they are still wanted. A
 * restore runs as a coroutine that marks its record as busy, waits for the store, then starts a
 * new measurement and reports through a toast. Until a count is measured, the number of listed
 * copies stands in for it.
 */
#include "cleanup/ActivityModel.h"

#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/TaskPool.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace qv {

namespace {

// Runs on the worker thread, so it must stay free of the model's members and work only on the
// records passed in.
QHash<QUuid, int> countOwned(const QList<ActivityRecord>& records)
{
    QHash<QUuid, int> counts;
    for (const ActivityRecord& record : records)
        counts.insert(record.id, HistoryStore::restorableCount(record));
    return counts;
}

} // namespace

const QList<ActivityModel::Chip>& ActivityModel::chips()
{
    // Built on the first call and kept, so the labels are looked up only once. The entry without a
    // kind stands for no filter.
    static const QList<Chip> list {
        { localized("全部"), std::nullopt },
        { localized("系统垃圾"), Kind::cleanup },
        { localized("智能扫描"), Kind::careScan },
        { localized("隐私清理"), Kind::privacy },
        { localized("重复文件"), Kind::duplicates },
        { localized("相似图片"), Kind::similarImages },
        { localized("大文件"), Kind::largeFiles },
        { localized("邮件附件"), Kind::mail },
        { localized("应用卸载"), Kind::uninstall },
        { localized("应用更新"), Kind::updater },
        { localized("系统维护"), Kind::optimize },
        { localized("登录项"), Kind::loginItem },
    };
    return list;
}

QString ActivityModel::kindIcon(Kind kind)
{
    switch (kind) {
    case Kind::cleanup:
        return QStringLiteral("bubbles.and.sparkles");
    case Kind::uninstall:
        return QStringLiteral("trash.slash");
    case Kind::optimize:
        return QStringLiteral("bolt.badge.clock");
    case Kind::careScan:
        return QStringLiteral("wand.and.stars");
    case Kind::privacy:
        return QStringLiteral("hand.raised");
    case Kind::duplicates:
        return QStringLiteral("doc.on.doc");
    case Kind::similarImages:
        return QStringLiteral("photo.on.rectangle.angled");
    case Kind::largeFiles:
        return QStringLiteral("externaldrive.fill");
    case Kind::mail:
        return QStringLiteral("envelope.open");
    case Kind::loginItem:
        return QStringLiteral("person.badge.key");
    case Kind::updater:
        return QStringLiteral("arrow.down.circle");
    }
    // The switch has no default, which lets the compiler warn about a newly added kind; this line
    // serves values outside the enum.
    return QStringLiteral("bubbles.and.sparkles");
}

bool ActivityModel::usesCautionBadge(Kind kind)
{
    return kind == Kind::uninstall || kind == Kind::loginItem;
}

ActivityModel::ActivityModel(HistoryStore& history, QObject* parent)
    : QObject(parent)
    , m_history(history)
{
    // Counts measured before the load knew none of the loaded records.
    connect(&m_history, &HistoryStore::loaded, this, &ActivityModel::refreshRestoreCounts);
}

void ActivityModel::setFilter(std::optional<Kind> filter)
{
    // Choosing the current filter again emits nothing, which spares the list a needless reset.
    if (m_filter == filter)
        return;
    m_filter = filter;
    emit filterChanged();
}

QList<ActivityRecord> ActivityModel::filteredRecords() const
{
    if (!m_filter)
        return m_history.records();
    QList<ActivityRecord> kept;
    for (const ActivityRecord& record : m_history.records()) {
        if (record.kind == *m_filter)
            kept.append(record);
    }
    return kept;
}

int ActivityModel::restorableNumber(const ActivityRecord& record) const
{
    // The record's own map is checked first because a measured count may be older than it: with
    // the map now empty the answer is 0, whatever was measured before.
    return record.restoreMap && !record.restoreMap->isEmpty() ? putBackNumber(record) : 0;
}

int ActivityModel::putBackNumber(const ActivityRecord& record) const
{
    const auto found = m_restoreCounts.constFind(record.id);
    // A measured 0 counts as an answer, which is why the lookup tests for presence and not for the
    // value. A record with five copies shows 5 until measured, then perhaps 3.
    if (found != m_restoreCounts.constEnd())
        return *found;
    return record.restoreMap ? int(record.restoreMap->size()) : 0;
}

void ActivityModel::refreshRestoreCounts()
{
    // Copies, so the worker never touches the store.
    QList<ActivityRecord> work;
    for (const ActivityRecord& record : m_history.records()) {
        if (record.restoreMap && !record.restoreMap->isEmpty())
            work.append(record);
    }
    // Each run remembers its own number. If run 1 finishes after run 2 has started, 1 no longer
    // matches and its result is dropped, so old counts never replace newer ones.
    const quint64 generation = ++m_generation;
    ++m_pendingRefreshes;
    // Owned by this object, which is also the context of the connection, so the handler cannot run
    // once the model is destroyed. It is connected before setFuture so that a quick finish is not
    // missed.
    auto* watcher = new QFutureWatcher<QHash<QUuid, int>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        --m_pendingRefreshes;
        // A later refresh or a clearing supersedes this one.
        if (generation != m_generation)
            return;
        // Replaces the whole table, so entries of records that have since left the history vanish
        // with it.
        m_restoreCounts = watcher->result();
        emit restoreCountsChanged();
    });
    watcher->setFuture(QtConcurrent::run(ioPool(), countOwned, std::move(work)));
}

QString ActivityModel::putBackText(const HistoryStore::RestoreResult& result)
{
    // Failures come first, even if some items were restored; only the first reason is shown,
    // though the count covers them all. Missing items are mentioned only when nothing was restored
    // and nothing failed.
    if (!result.failures.isEmpty())
        return fill(localized("已还原 {0} 项，失败 {1} 项：{2}"),
            { QString::number(result.restored), QString::number(result.failed), result.failures.first().reason });
    if (result.restored == 0 && result.missing > 0)
        return localized("这些条目已不在废纸篓中（可能已被清空）");
    return fill(localized("已还原 {0} 项"), { QString::number(result.restored) });
}

void ActivityModel::putBack(const ActivityRecord& record)
{
    // A second request for the same record is ignored until runPutBack takes the id out again;
    // other records can be restored meanwhile.
    if (m_puttingBack.contains(record.id))
        return;
    m_puttingBack.insert(record.id);
    emit puttingBackChanged();
    // A shared copy, because the coroutine goes on after this call returns and the caller's
    // reference may be gone by then.
    runPutBack(std::make_shared<const ActivityRecord>(record));
}

QCoro::Task<> ActivityModel::runPutBack(std::shared_ptr<const ActivityRecord> record)
{
    // Becomes null if the model is destroyed during the wait, in which case no member may be
    // touched after the co_await.
    QPointer<ActivityModel> self(this);
    auto saveFailure = std::make_shared<QString>();
    // Connected before the restore starts, so a save failure during it is caught. The text is
    // shared with the lambda and therefore outlives either side.
    const QMetaObject::Connection watch = connect(
        &m_history, &HistoryStore::saveFailed, this, [saveFailure](const QString& message) { *saveFailure = message; });
    QCoro::Task<HistoryStore::RestoreResult> restoring = m_history.restoreInBackground(*record);
    const HistoryStore::RestoreResult result = co_await restoring;
    if (!self)
        co_return;
    disconnect(watch);
    m_puttingBack.remove(record->id);
    emit puttingBackChanged();
    // The restore has changed which copies remain, so the earlier counts no longer hold.
    refreshRestoreCounts();
    QString text = putBackText(result);
    // The files moved, but the record of it did not stick: say both.
    if (!saveFailure->isEmpty())
        text = fill(localized("{0}；{1}"), { text, *saveFailure });
    emit toast(text);
}

void ActivityModel::clearAll()
{
    // The records and counts are cleared in memory whatever the save returns; a failed save only
    // adds the toast at the end.
    m_history.setRecords({});
    const HistoryStore::SaveResult saved = m_history.save();
    ++m_generation; // a refresh still running must not bring old counts back
    m_restoreCounts.clear();
    emit restoreCountsChanged();
    if (!saved.ok)
        emit toast(saved.message);
}

QString ActivityModel::summary() const
{
    // Covers the whole history, regardless of the filter.
    return fill(localized("累计释放 {0} · {1} 条记录"),
        { formatBytes(m_history.totalFreed()), QString::number(m_history.records().size()) });
}

} // namespace qv
