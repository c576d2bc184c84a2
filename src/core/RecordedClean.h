#pragma once

#include "core/ActivityRecord.h"
#include "core/ScanModel.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace qv {

class HistoryStore;

// A removal run as a screen model ends it: what the deletion engine reported and what its toast adds about
// the record (empty when the history saved it).
struct RecordedClean {
    CleanReport report;
    QString historyNotice;
};

// Once the report's pending Trash figure is known, adds it to the record `id` in `store`. Called right after
// the record is made: a folder the record holds now counts only while it is not put back.
void addFreedWhenKnown(HistoryStore& store, const QUuid& id, const CleanReport& report);

// Hands `entries` to `clean`, then records the run in `history` (none: the shared one) as `describe` words it.
// The record is made whether or not the model that asked still exists, for the removal happened either way;
// the caller checks its own survival after the await. It comes back with the report, before a pending Trash
// figure is known; the record gets that figure when it is.
QCoro::Task<RecordedClean> cleanAndRecord(std::function<QCoro::Task<CleanReport>(QList<ScanEntry>)> clean,
    QList<ScanEntry> entries, HistoryStore* history, std::function<ActivityRecord(const CleanReport&)> describe);

} // namespace qv
