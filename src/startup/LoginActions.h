#pragma once

#include "startup/LoginItem.h"

#include <QHash>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

// What the login-items screen does to the system: switch a job, remove jobs, remove and add login
// applications. Every operation answers with an ActionResult and never throws; a tool's own output reaches the
// user unchanged. A machine-wide job file is removed only after a byte-for-byte backup was made, through the
// one privileged removal (Shell::removeAsRoot), which judges every file again as root and stops or disables a
// unit only once authorised; one action asks for administrator rights at most once (a batch too). Outside text
// reaches an administrator line (switching daemons) only through Shell::quote.
//
// On this system jobs are service-manager units: the user's manager (no password) drives agents, the user's
// and the machine-wide ones alike; daemons are switched through one administrator line. Login applications are
// autostart entries. The guard, the backups, the index and every other file-system step of a removal run on the
// I/O pool; the calling thread only waits for them and gets the answer back.
namespace qv::LoginItems {

// Switches a job on (unmask, enable, start; a unit that will not start but is enabled counts) or off (stop,
// disable; a machine-wide agent still enabled for every user is then masked for this user).
QCoro::Task<ActionResult> setEnabled(LoginItem item, bool on);

// Removes one job after the guard's check: the user's own unit is stopped and goes to the Trash with its
// enablement links (trashedPath set; every moved file in trashed, so a put-back brings it back enabled), a
// machine-wide one is backed up, then removed with one authorisation.
QCoro::Task<ActionResult> remove(LoginItem item);

// Removes many jobs with at most one authorisation for all the machine-wide ones; the user's own go one by one
// as remove() does. Each item's result under its id; an item is judged removed by its file being gone. Units
// switched off and not running are not disabled first (there is nothing to undo).
QCoro::Task<QHash<QString, ActionResult>> removeSystemItems(QList<LoginItem> items);

// Removes every listed login application of that name: a user entry goes to the Trash (in trashed), a system
// entry (or a user entry that shadows one) is hidden by a user entry of its file name.
// With `entryFile` (Linux), only that autostart entry goes, never another of the same name.
QCoro::Task<ActionResult> removeLoginApp(QString name, std::optional<Path> entryFile = {});

// Adds an application as a login application: a desktop entry under its own file name, an AppImage as
// "<stem>.desktop". An entry already there and visible is kept.
QCoro::Task<ActionResult> addLoginApp(QString path);

// The links that enable a unit file, found in its own folder: aliases beside it and the entries of its
// "*.wants", "*.requires" and "*.upholds" folders that lead to the same file. Folder links are not entered.
// Empty when the unit is not a regular file. Blocking.
QList<Path> enablementLinks(const Path& unitFile);
// The same links found in another unit folder (the user's own links to a machine-wide unit).
QList<Path> enablementLinks(const Path& unitFile, const Path& folder);

// Moves the enablement links (as found before the unit went) to the Trash through the batch; a link that cannot
// be moved is unlinked, since it would lead nowhere. The moved ones, for a record. Blocking.
QList<TrashedFile> trashLinks(const QList<Path>& links, platform::Trash::MoveBatch& batch);

} // namespace qv::LoginItems
