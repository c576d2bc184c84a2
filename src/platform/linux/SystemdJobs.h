#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// The service manager's state as its control tool prints it. Only the command lines and the readers of their
// output live here; running the tool is the caller's (with a time-out, through the tool map).
namespace qv::platform::SystemdJobs {

enum class Manager { system, user };

// list-unit-files --state=disabled,masked --no-legend (with --user for the user's manager).
QStringList disabledArguments(Manager manager);
// list-units --type=service --state=running --no-legend --plain.
QStringList runningArguments(Manager manager);
// show -p Id -p MainPID -- <units>.
QStringList showArguments(Manager manager, const QStringList& units);

// Unit names of "<unit> <state> [<preset>]" lines whose state is disabled or masked.
QSet<QString> parseDisabled(const QString& output);
// The first word of each line that is a service unit name.
QStringList parseRunning(const QString& output);
// Id to MainPID from blank-line separated blocks of "Id=…" and "MainPID=…" in either order; pids of 0 or less and
// unreadable numbers are left out.
QHash<QString, qint32> parseMainPids(const QString& output);

} // namespace qv::platform::SystemdJobs
