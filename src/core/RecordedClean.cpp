#include "core/RecordedClean.h"

#include "core/HistoryStore.h"

#include <utility>

namespace qv {

QCoro::Task<RecordedClean> cleanAndRecord(std::function<QCoro::Task<CleanReport>(QList<ScanEntry>)> clean,
    QList<ScanEntry> entries, HistoryStore* history, std::function<ActivityRecord(const CleanReport&)> describe)
{
    HistoryStore* store = history ? history : &HistoryStore::shared();
    QCoro::Task<CleanReport> running = clean(std::move(entries));
    RecordedClean done;
    done.report = co_await std::move(running);
    QCoro::Task<QString> recording = store->recordForToast(describe(done.report));
    done.historyNotice = co_await std::move(recording);
    co_return done;
}

} // namespace qv
