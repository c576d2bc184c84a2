#pragma once

#include "core/ScanModel.h"

#include <qcoro/qcorotask.h>

// The one removal path of the application. Per item: excluded items are skipped, the deletion guard judges
// twice, other applications' data waits for Full Disk Access, items in the Trash are deleted for good, all
// others go to the Trash; only items outside the home folder whose move failed are removed as root, all in one
// authorised run of the privileged remover, which opens and judges each of them again and alone decides what
// the report calls removed. Sizes in the report are measured as each item leaves (a folder where it lands in
// the Trash, while the next moves go on), never taken from the scan that found it, so a clean after another clean or a
// put-back reports what really moved.
namespace qv::Cleaner {

// Runs the removal on the I/O pool and returns its report; never throws. With allowEscalation false (the
// unattended daily run) no administrator prompt is shown: items that would need it fail with a reason.
// After every run the safe-scan cache is emptied; a report with failures is announced through AppEvents.
QCoro::Task<CleanReport> clean(QList<ScanEntry> entries, bool allowEscalation = true);

// Whether removing the path needs Full Disk Access (another application's data, per the profile).
bool needsFullDiskAccess(const Path& path);

// The failure reason of an item that needed administrator rights in a run without escalation.
QString escalationNotAskedReason();

// Announces the report's failures once, queued on the GUI thread; nothing when it has none.
void postFailureNoticeIfNeeded(const CleanReport& report);

} // namespace qv::Cleaner
