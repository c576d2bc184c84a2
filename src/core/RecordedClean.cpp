/*
 * Runs a removal, saves its record, and adds the Trash figure to that record later if the report's
 * sizes are still pending. The record's id links the two stages.
 */
#include "core/RecordedClean.h"

#include "core/Cleaner.h"
#include "core/HistoryStore.h"

#include <QPointer>

#include <utility>

namespace qv {

void addFreedWhenKnown(HistoryStore& store, const QUuid& id, const CleanReport& report)
{
    if (!report.sizesPending())
        return;
    // Stays empty when no record has this id; all sizes then go into `always`.
    std::optional<QMap<Path, Path>> held;
    for (const ActivityRecord& r : store.records()) {
        if (r.id == id) {
            held = r.restoreMap;
            break;
        }
    }
    store.expectFigure(id);
    // Turns null if the store is destroyed before the sizes arrive; the figure is then dropped.
    QPointer<HistoryStore> target(&store);
    Cleaner::whenMeasured(report, &store, [target, id, held](const QMap<Path, qint64>& sizes) {
        // Folders past the record's bound (or never in it) cannot be put back from it: they always count.
        QMap<Path, qint64> whileHeld;
        qint64 always = 0;
        // With sizes A=5 and B=7 and only A in the restore map, `whileHeld` gets A=5 and `always`
        // ends at 7.
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
            if (held && held->contains(it.key()))
                whileHeld.insert(it.key(), it.value());
            else
                always += it.value();
        }
        if (target)
            target->addFreed(id, whileHeld, always);
    });
}

QCoro::Task<RecordedClean> cleanAndRecord(std::function<QCoro::Task<CleanReport>(QList<ScanEntry>)> clean,
    QList<ScanEntry> entries, HistoryStore* history, std::function<ActivityRecord(const CleanReport&)> describe)
{
    HistoryStore* store = history ? history : &HistoryStore::shared();
    QCoro::Task<CleanReport> running = clean(std::move(entries));
    RecordedClean done;
    done.report = co_await std::move(running);
    ActivityRecord record = describe(done.report);
    const QUuid id = record.id;
    QCoro::Task<QString> recording = store->recordForToast(std::move(record));
    done.historyNotice = co_await std::move(recording);
    // Must follow the recording, since it looks up the record's restore map in the store.
    addFreedWhenKnown(*store, id, done.report);
    co_return done;
}

} // namespace qv
