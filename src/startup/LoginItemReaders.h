#pragma once

#include "platform/linux/SystemdJobs.h"
#include "startup/LoginItem.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Readers of the job manager's state. They never fail: a tool that cannot start, fails or runs past its
// time-out gives an empty result, and malformed lines are skipped one by one.
namespace qv::LoginItems {

inline constexpr double stateToolTimeout = 10;

// The job list's "pid status label" lines: label to pid, pids of 0 or less and non-numbers left out, the
// label being the last field, a later line winning.
QHash<QString, qint32> parseJobList(const QString& output);
// The disabled listing's "label" => true lines.
QSet<QString> parseDisabledList(const QString& output);

// Something exists at a trimmed absolute or "~" path, else missingApp; relative paths are never judged.
std::optional<LoginItem::BrokenReason> loginAppBrokenReason(const std::optional<QString>& path);

// The other platform's forms: "launchctl list" (label to pid) and "launchctl print-disabled <domain>" (the
// domain "system" or "gui/<uid>").
QCoro::Task<QHash<QString, qint32>> runningPIDs();
QCoro::Task<QSet<QString>> disabledLabels(const QString& domain);

// The job manager's map of running jobs (label to pid). On this system the label is the unit name and each
// manager has its own map: the system manager's for daemons, the user's for agents.
QCoro::Task<QHash<QString, qint32>> runningPIDs(platform::SystemdJobs::Manager manager);
// The labels a manager keeps switched off (disabled or masked units here).
QCoro::Task<QSet<QString>> disabledLabels(platform::SystemdJobs::Manager manager);

} // namespace qv::LoginItems
