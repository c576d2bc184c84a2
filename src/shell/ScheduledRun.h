#pragma once

#include "core/ScanModel.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace qv {

// What one quick clean did: the scanned total and the removal's report.
struct ScheduledCleanOutcome {
    qint64 scanned = 0;
    CleanReport report;
};

// Scans the safe default rules and removes their entries without escalation, recording the activity under the
// given title.
using QuickCleanRun = std::function<QCoro::Task<ScheduledCleanOutcome>(QString recordTitle)>;

// The notification of the daily run. The body follows the report: what was removed; or, when nothing was,
// whether the hits all needed administrator rights or the clean failed.
QString scheduledCleanTitle();
QString scheduledCleanBody(const ScheduledCleanOutcome& outcome);

// Whether a failure is an item that needed administrator rights, which the unattended run never asks for.
bool needsAdministrator(const CleanFailure& failure);

// The engine's quick clean of the safe default rules, never escalating.
QCoro::Task<ScheduledCleanOutcome> unattendedQuickClean(QString recordTitle);

struct ScheduledRunHooks {
    QuickCleanRun quickClean; // unattendedQuickClean when empty
    std::function<bool()> interactiveCopyRunning; // the session's single-instance test when empty
    std::function<QCoro::Task<>(QString, QString)> post; // postUserNotification when empty
};

// The daily headless run: nothing at all while an interactive copy runs; otherwise the run time is stored, one
// quick clean runs under "计划清理", and its result is posted when notifications are enabled.
QCoro::Task<> runScheduledClean(ScheduledRunHooks hooks = {});

} // namespace qv
