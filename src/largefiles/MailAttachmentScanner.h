#pragma once

#include "core/ScanToken.h"
#include "largefiles/MailAttachment.h"
#include "platform/RunningApps.h"

#include <QList>

#include <qcoro/qcorotask.h>

#include <functional>

// Finds the attachment files a mail application keeps below the profile's attachment folders, reading metadata
// only and changing nothing. Hidden entries, package contents, links and empty files are never listed; entries
// below an excluded folder are walked but left out. Reports no errors: what cannot be read contributes nothing,
// and a stop returns what was found until then. At most `limit` attachments, without a flag when that cut the
// scan short.
namespace qv::MailAttachmentScanner {

constexpr int limit = 5000;

// The profile's folder patterns, in order.
QStringList folderPatterns();

// The existing folders the patterns name: pattern order, then expansion order, each path once. Only folders of
// the user's own count, and a link to a folder is never one.
QList<Path> roots();

// The worker, on the calling thread: each root once, in order; before each root it ends when the list is full or
// the scan is stopped; after each root it walked, `progress` gets (i + 1) / n, queued to the GUI thread. A root
// that cannot be opened gets no report. Returns the attachments largest first, equal sizes in found order.
QList<MailAttachment> collect(
    const QList<Path>& roots, const ScanTokenPtr& token, const std::function<void(double)>& progress);

// Roots and collection as one job on the I/O pool. No roots: an empty list, without progress. Every progress
// report is delivered before the result.
QCoro::Task<QList<MailAttachment>> scan(ScanTokenPtr token, std::function<void(double)> progress = {});

} // namespace qv::MailAttachmentScanner

namespace qv {

// Whether one of the processes runs an executable the profile names for the application id (exact id, exact
// base name or kernel name); false for an id the profile does not know.
bool isApplicationRunning(const QString& applicationId, const QList<platform::RunningApps::RunningProcess>& processes);

// The names of the profile's mail applications that one of the processes runs, in the profile's order.
QStringList runningMailApplications(const QList<platform::RunningApps::RunningProcess>& processes);
// Those of the user's own processes now. Reads nothing where the profile knows no executable for any of them.
QStringList runningMailApplications();
// Whether one of the mail applications the attachments belong to runs now.
bool isMailRunning();

} // namespace qv
