#pragma once

#include "core/ScanModel.h"

#include <qcoro/qcorotask.h>

#include <functional>

class QObject;

// The one removal path of the application. Per item: excluded items are skipped, the deletion guard judges
// twice, other applications' data waits for Full Disk Access, items in the Trash are deleted for good, all
// others go to the Trash; only items outside the home folder whose move failed are removed as root, all in one
// authorised run of the privileged remover, which opens and judges each of them again and alone decides what
// the report calls removed. Sizes in the report are measured as each item leaves, never taken from the scan
// that found it, so a clean after another clean or a put-back reports what really moved. A folder moved to the
// Trash is measured where it landed after the report is out: the report carries that figure as pending.
namespace qv::Cleaner {

// Runs the removal on the I/O pool and returns its report; never throws. With allowEscalation false (the
// unattended daily run) no administrator prompt is shown: items that would need it fail with a reason.
// After every run the safe-scan cache is emptied; a report with failures is announced through AppEvents.
QCoro::Task<CleanReport> clean(QList<ScanEntry> entries, bool allowEscalation = true);

// Whether removing the path needs Full Disk Access (another application's data, per the profile).
bool needsFullDiskAccess(const Path& path);

// The failure reason of an item that needed administrator rights in a run without escalation.
QString escalationNotAskedReason();

// Adds the measured sizes of the folders moved to the Trash to freed and trashedBytes; nothing is pending after.
void fold(CleanReport& report, const QMap<Path, qint64>& sizes);
// The report with its pending figure awaited and folded in; at once when nothing is pending.
QCoro::Task<CleanReport> settled(CleanReport report);
// The same for a report that may be absent: absent stays absent.
QCoro::Task<std::optional<CleanReport>> settled(std::optional<CleanReport> report);
// Calls `then` with the measured sizes on the context's thread once a pending figure is known, unless the
// context is gone by then; nothing when no figure is pending.
void whenMeasured(
    const CleanReport& report, QObject* context, std::function<void(const QMap<Path, qint64>& sizes)> then);
// The same with the report those sizes are folded into.
void whenSettled(const CleanReport& report, QObject* context, std::function<void(const CleanReport&)> then);
// Once the pending figure of the report in `slot` (a member of `context`) is known, puts the settled report
// there and calls `changed`, provided the slot still holds that removal's report; nothing when none is pending.
void settleWhenKnown(std::optional<CleanReport>& slot, QObject* context, std::function<void()> changed);
// What the removal freed in words; while the Trash figure is pending it says so instead of a figure too low.
QString freedText(const CleanReport& report);

// Drops this reference to the report. The last reference to a large one (a path or two per item, which takes
// the GUI thread a frame or more to free) goes on the I/O pool, and the small blocks it freed are handed back
// to the allocator there: otherwise the next removal's first larger allocation merges them all (milliseconds
// after ten thousand items).
void release(CleanReport report);

// Announces the report's failures once, queued on the GUI thread; nothing when it has none.
void postFailureNoticeIfNeeded(const CleanReport& report);

} // namespace qv::Cleaner
