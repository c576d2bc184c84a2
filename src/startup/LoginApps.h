#pragma once

#include "startup/LoginItem.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace qv::LoginItems {

struct LoginAppListing {
    QList<LoginItem> items;
    std::optional<QString> message; // only when the listing failed; items are then empty
};

// The message of a failed listing, looked up for localisation.
QString loginAppsDeniedMessage();

// The session's login applications, off the caller's thread: the other platform's System Events listing
// where the profile has no autostart folders, else the autostart entries (readAutostartLoginApps). Stores
// whether the listing failed under "automationDenied" in the standard defaults.
QCoro::Task<LoginAppListing> readLoginApps();

// The autostart entries of the profile's folders, a user entry shadowing a system one of the same file name,
// entries that are hidden or switched off by the desktop left out, in folder then file-name order. An entry
// this session passes over (another desktop's, a TryExec program not installed) is listed not enabled, with
// why. Each entry is judged by the program its command runs (launchTarget): one that is gone is missingApp.
// Fails only when the user's folder exists and cannot be read. Blocking; leaves "automationDenied" alone (the
// uninstaller's and the actions' listings must not touch it).
LoginAppListing readAutostartLoginApps();

// What an autostart command runs in the end, seen through `env [options] [NAME=value]… command`, `flatpak run
// [options] ID`, and a shell's script file or `-c` script: of the script, its last command that is not a
// builtin or a pause (a pipeline counts by its first), past `exec` and assignments.
struct LaunchTarget {
    QString program; // as the command names it: absolute, or a bare name looked up in PATH; or the Flatpak id
    bool flatpak = false;
    bool operator==(const LaunchTarget&) const = default;
};
// None when the command cannot be read that far: a script with control structures, expansions in its program
// word, a relative program; the command's own first word is then what is judged.
std::optional<LaunchTarget> launchTarget(const QStringList& arguments);

// The System Events script that prints one "name<TAB>path<TAB>0|1" line per login item.
QString listScript();
// The listing's lines in order: lines without a name skipped, the path as printed, hidden only for a third
// field of "1" (blanks around it allowed).
QList<LoginItem> parseLoginAppListing(const QString& output);

// The profile's login-application folders with "$XDG_CONFIG_DIRS" expanded to each of its folders.
QList<Path> loginAppFolders();

} // namespace qv::LoginItems
