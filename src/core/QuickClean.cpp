#include "core/QuickClean.h"

#include "core/Cleaner.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/SafeScanCache.h"
#include "core/ScanToken.h"

namespace qv::QuickClean {

QList<ScanRule> selection(const QList<ScanRule>& table)
{
    QList<ScanRule> out;
    for (const ScanRule& rule : table) {
        if (rule.risk == Risk::safe && rule.defaultSelected)
            out.append(rule);
    }
    return out;
}

QCoro::Task<Found> run(std::function<void(const ScanEngine::Progress&)> progress, std::optional<QList<ScanRule>> table)
{
    const QList<ScanRule> rules = selection(table ? *table : ScanRule::builtInRules());
    if (rules.isEmpty())
        co_return Found {};
    QList<RuleResult> results;
    if (std::optional<QList<RuleResult>> fresh = SafeScanCache::shared().freshResults()) {
        results = *fresh;
    } else {
        ScanCancellation::shared().reset(); // a stale raised flag must not cut the unattended scan short
        results = co_await ScanEngine::scan(rules, nullptr, std::move(progress));
        SafeScanCache::shared().store(results);
    }
    Found found;
    for (const RuleResult& result : results) {
        found.entries.append(result.entries);
        found.scanned += result.totalSize;
    }
    co_return found;
}

QCoro::Task<Outcome> cleanAndRecord(QList<ScanEntry> entries, qint64 scanned, QString title)
{
    Outcome outcome;
    outcome.scanned = scanned;
    if (entries.isEmpty())
        co_return outcome;
    QCoro::Task<CleanReport> cleaning = Cleaner::clean(std::move(entries), false);
    CleanReport moved = co_await std::move(cleaning);
    // Nobody waits on this run: the record and the line that tells it carry the whole figure from the start.
    QCoro::Task<CleanReport> settling = Cleaner::settled(std::move(moved));
    outcome.report = co_await std::move(settling);
    const CleanReport& report = outcome.report;
    // A run that removed nothing is recorded too, as the interactive clean records it: its failures show.
    if (report.removed.isEmpty() && report.failures.isEmpty())
        co_return outcome;
    ActivityRecord record = ActivityRecord::fromReport(ActivityRecord::Kind::cleanup, title,
        fill(localized("清理系统垃圾与开发缓存，失败 {0} 项"), { QString::number(report.failures.size()) }), report);
    HistoryStore& history = HistoryStore::shared();
    QCoro::Task<> loading = history.whenLoaded();
    co_await std::move(loading);
    const HistoryStore::SaveResult saved = history.record(std::move(record));
    outcome.historyError = saved.ok ? QString() : saved.reason;
    outcome.unrestorable = saved.unrestorable;
    co_return outcome;
}

} // namespace qv::QuickClean
