#pragma once

#include "core/ScanEngine.h"
#include "core/ScanModel.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The unattended clean of the safe, pre-selected rules: find, remove through the deletion engine, record.
namespace qv::QuickClean {

struct Found {
    QList<ScanEntry> entries; // every result's entries, in result order
    qint64 scanned = 0; // sum of the results' totals, before any per-rule cap
};

struct Outcome {
    qint64 scanned = 0;
    CleanReport report;
    QString historyError; // why the activity record could not be saved; empty when it was
    int unrestorable = 0; // Trash entries past the record's bound, which it cannot put back
};

// The safe, default-selected rules of the table, in table order.
QList<ScanRule> selection(const QList<ScanRule>& table);

// Scans the selection of the table (the built-in one unless given), reusing the safe-scan cache while it
// is fresh and filling it otherwise. Never fails.
QCoro::Task<Found> run(
    std::function<void(const ScanEngine::Progress&)> progress, std::optional<QList<ScanRule>> table = std::nullopt);

// Removes the entries without ever asking for administrator rights, and writes one activity record of the
// removal, also when every item failed. Finishes once the Trash figure is known: the report is settled.
QCoro::Task<Outcome> cleanAndRecord(QList<ScanEntry> entries, qint64 scanned, QString title);

} // namespace qv::QuickClean
