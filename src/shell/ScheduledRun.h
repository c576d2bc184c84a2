#pragma once

#include "core/ScanModel.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace qv {

// What one quick clean did: the scanned total, the removal's report, and why its record could not be saved.
struct ScheduledCleanOutcome {
    qint64 scanned = 0;
    CleanReport report;
    QString historyError;
};

// How a daily run ended. Items that need administrator rights are never tried unattended, so they alone do
// not make a run fail while something else was removed.
enum class ScheduledCleanStatus {
    done, // removed what it found, or found nothing
    partlyFailed, // removed something; other items failed, or the record could not be saved
    failed, // found items and removed none
    skipped, // did not clean: the user's exclusions are unknown
};
ScheduledCleanStatus scheduledCleanStatus(const ScheduledCleanOutcome& outcome);

// Scans the safe default rules and removes their entries without escalation, recording the activity under the
// given title.
using QuickCleanRun = std::function<QCoro::Task<ScheduledCleanOutcome>(QString recordTitle)>;

// The notification of the daily run. The title names the status; the body follows the report: what was
// removed and what failed; or, when nothing was removed, whether the hits all needed administrator rights or
// the clean failed; and a record that could not be saved.
QString scheduledCleanTitle(ScheduledCleanStatus status = ScheduledCleanStatus::done);
QString scheduledCleanBody(const ScheduledCleanOutcome& outcome);

// Whether a failure is an item that needed administrator rights, which the unattended run never asks for.
bool needsAdministrator(const CleanFailure& failure);

// The engine's quick clean of the safe default rules, never escalating.
QCoro::Task<ScheduledCleanOutcome> unattendedQuickClean(QString recordTitle);

struct ScheduledRunHooks {
    QuickCleanRun quickClean; // unattendedQuickClean when empty
    std::function<bool()> interactiveCopyRunning; // the session's single-instance test when empty
    // Takes the daily run's place on the session for the rest of the run; false while another daily run holds
    // it. The session's single-instance lock when empty.
    std::function<bool()> claimRun;
    std::function<QCoro::Task<>(QString, QString)> post; // postUserNotification when empty
    // Why the run must not clean; scheduledCleanBlocker over the standard settings when empty.
    std::function<std::optional<QString>()> blocker;
};

// How the daily process ends: its exit status (0 only when nothing failed and something could be done) and
// the one line it leaves on standard error for the journal.
struct ScheduledRunResult {
    int exitCode = 0;
    QString line;
};

// The daily headless run: nothing at all while an interactive copy or another daily run runs; no clean while
// the user's exclusions are unknown (it says so); otherwise the run time is stored, one quick clean runs under
// "计划清理", and its result is posted when notifications are enabled.
QCoro::Task<ScheduledRunResult> runScheduledClean(ScheduledRunHooks hooks = {});

} // namespace qv
