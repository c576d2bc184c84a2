#pragma once

#include "core/InstalledApp.h"
#include "core/ScanModel.h"
#include "core/Shell.h"
#include "startup/LoginItem.h"
#include "uninstaller/PackageRemoval.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <unordered_set>

namespace qv {

// What removing one installed application means on this host: which item goes (the target), which menu
// entries go after it, and which applications are not ours to remove at all.
struct RemovalPlan {
    enum class Kind {
        bundle, // a ".app" folder
        appImage, // a file in an AppImage folder: to the Trash
        appFolder, // the application's own folder below an application-folder root
        flatpak, // removed by the Flatpak tool, never to the Trash
        package, // removed by the package manager once its simulation is confirmed
        snap, // removed by the snap tool
        userEntry, // a menu entry of the user's own (a web app, a launcher): the entry to the Trash
        other, // read-only: where it lives is not known well enough
    };

    Kind kind = Kind::other;
    std::optional<Path> target; // none for the read-only kinds
    // Menu entries that run the target: removed only once it is gone, never listed as leftovers.
    QList<Path> extras;
    std::optional<QString> package; // the package owning the program (its size is the application's), or the snap
    QStringList packages; // what the package manager removes: the program's package and the entry's
    bool viaAdmin = false; // the target lies outside the home folder: removed by the privileged remover
    QString flatpakId;
    bool flatpakSystem = false; // a system installation: its uninstall is a step of the privileged run

    bool viaPackageManager() const { return (kind == Kind::package || kind == Kind::snap) && !packages.isEmpty(); }
    bool readOnly() const { return !target.has_value() && !viaPackageManager(); }
    // The one failure a read-only application reports ("此应用由软件包 {0} 管理…" and the like).
    QString readOnlyReason() const;
    bool operator==(const RemovalPlan&) const = default;
};

QString toString(RemovalPlan::Kind kind);

namespace AppRemoval {

// Works out the plan from the application's record, the package database and the other installed
// applications (scanInstalled when none are given). Blocking: reads desktop entries and the file system.
RemovalPlan plan(const InstalledApp& app, const std::optional<QList<InstalledApp>>& installed = std::nullopt);

// The leftovers to offer for the application: findLeftovers without the plan's target and extras and, on this
// host, without autostart entries (they are listed as login items).
QList<ScanEntry> leftovers(const InstalledApp& app, const RemovalPlan& plan);
QList<ScanEntry> leftovers(const InstalledApp& app);

// Whether another installed application shares the identifier (case-insensitive) or the name without its
// version: then nothing of this one's data may be assumed to be its alone.
bool hasSecondCopy(const InstalledApp& app, const QList<InstalledApp>& installed);

// The candidates that look shared with another installed application: the container test, and every
// candidate when a second copy exists.
std::unordered_set<Path, PathHash> sharedLeftoverPaths(
    const InstalledApp& app, const QList<ScanEntry>& candidates, const QList<InstalledApp>& installed);

// What the list shows as the application's size: a package's Installed-Size, else the allocated size of the
// plan's target (the record's own url for read-only kinds).
qint64 measure(const InstalledApp& app, const RemovalPlan& plan);

// The record of an application lying in the Trash: a ".app" read as a bundle; an AppImage with its original
// place (from its .trashinfo) as the executable, named by the menu entry that ran that place, else by its file
// name. None for anything else or an unreadable item.
std::optional<InstalledApp> trashedApp(const Path& trashed);

// A Flatpak application id: a dotted name of at least three parts of [A-Za-z0-9_-].
bool isValidFlatpakId(const QString& id);

// Adds files a removal moved to the Trash besides its items (autostart entries) to the report: removed, in
// the Trash map with their identities, their bytes freed and trashed.
void addTrashed(CleanReport& report, const QList<LoginItems::TrashedFile>& files);

// The prompt shown before the privileged remover runs, through the gate when one is installed.
// Resolves true to go on; false is the user declining (reported as the cancel).
using AdminGate = std::function<QCoro::Task<bool>(QString prompt)>;
void setAdminGate(AdminGate gate);
AdminGate adminGate();

} // namespace AppRemoval

namespace Cleaner {

struct RemoveOptions {
    // A second copy is installed: processes belong to the application by their path alone.
    bool matchByPathOnly = false;
    // The plan when the caller already has one; worked out afresh otherwise.
    std::optional<RemovalPlan> plan;
    // The confirmed simulation of a package's or snap's removal: without one that may go, none is touched.
    std::optional<PackagePlan> packages;
};

struct AppRemovalOutcome {
    CleanReport report;
    RemovalPlan plan;
    // Whether the target is among the removed paths: the application is gone.
    bool gone = false;
    // The packages (or the snap) the package manager removed.
    QStringList packagesRemoved;
};

// Removes the application's target, the leftovers handed in (exclusions dropped, every item checked by the
// deletion guard twice) and, once the target is gone, its menu entries and its background items. Processes
// are ended only when the target passed both checks; a read-only application is never touched and reports
// one failure. What lies outside the home folder goes in one run of the privileged remover (Shell::removeAsRoot)
// with the machine's units among it let go of and a system Flatpak's uninstall as its steps; only what it
// reports removed counts. A user unit takes its enablement links to the Trash, and the autostart entries the
// background items' removal trashed are in the report (removed, Trash map). Writes no record; posts the
// failure notice when anything failed. Never throws.
QCoro::Task<AppRemovalOutcome> removeApplication(InstalledApp app, QList<ScanEntry> leftovers,
    std::optional<QSet<QString>> loginItemNames, RemoveOptions options = {});
QCoro::Task<CleanReport> removeApp(
    InstalledApp app, QList<ScanEntry> leftovers, std::optional<QSet<QString>> loginItemNames);

// Removes the applications' packages and snaps in one privileged run of one authorisation: every package of the
// confirmed plans that may go (apt's run judged again as root), never a refused plan's. An application is gone
// when its menu entry (a snap's folder) left the disk; freed is its packages' installed sizes. With one
// application, its leftovers then go to the Trash as for any removal, and its record names every package
// removed. Its background items are let go of once it is gone. One outcome per application, in order.
QCoro::Task<QList<AppRemovalOutcome>> removePackageApplications(QList<InstalledApp> apps, QList<RemovalPlan> plans,
    QList<PackagePlan> packages, QList<ScanEntry> leftovers = {},
    std::optional<QSet<QString>> loginItemNames = std::nullopt);

// The processes that belong to the application with the given target: by identifier (systemd scope) unless
// pathOnly, by the program or AppImage lying at or below the target, and by the ps tool's full paths. Our own
// process is never among them.
QSet<qint32> runningProcesses(const InstalledApp& app, const Path& appPath, bool pathOnly);
// SIGTERM, up to ten 100 ms waits, then SIGKILL for survivors; signals go through pidfds opened for the
// listed processes, so a pid reused meanwhile is never signalled.
QCoro::Task<> terminateProcesses(QSet<qint32> pids);

// The job label of a background-service file: a property list's Label, a helper's file name, a unit's or
// autostart entry's file name; none otherwise.
std::optional<QString> launchdLabel(const Path& file);
// Stops, without administrator rights, the user's own jobs among the files.
QCoro::Task<> bootoutUserAgents(QList<Path> files);
// The root side's steps for the machine's units among the files: a system unit disabled and stopped (its
// enablement links go with it), a machine-wide user unit disabled for every user, then one reload; each unit
// once. Empty when there is none (always on the other platform's profile).
QList<Shell::RootStep> rootServiceSteps(const QList<Path>& files);

} // namespace Cleaner

} // namespace qv
