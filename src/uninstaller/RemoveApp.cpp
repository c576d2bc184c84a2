/*
 * Removes an application with its leftovers and reports what went, what failed and how much space
 * was freed. prepare has the paths judged, the application's processes are ended, moveItems sends
 * what it can to the Trash and hands back what needs root, and runRootRemoval takes that
 * remainder; extras follow only once the target is gone. Applications owned by a package manager
 * go through removePackageApplications, which runs the confirmed steps as root first and moves
 * leftovers afterwards. Blocking work runs on the I/O pool with copies of the report, which is
 * assigned back after each wait, so the stages must stay in sequence.
 */
#include "core/Cleaner.h"
#include "core/DeletionGuard.h"
#include "core/ExclusionStore.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/FullDiskAccess.h"
#include "core/SafeScanCache.h"
#include "core/Shell.h"
#include "core/SigningIdentity.h"
#include "core/TaskPool.h"
#include "platform/AptOutput.h"
#include "platform/Profile.h"
#include "platform/PropertyList.h"
#include "platform/RunningApps.h"
#include "platform/ToolPaths.h"
#include "platform/Trash.h"
#include "startup/AppLoginItems.h"
#include "startup/LoginActions.h"
#include "uninstaller/AppRemoval.h"

#include <QtConcurrent>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

#include <csignal>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qv::Cleaner {

namespace {

using platform::Profile;
using platform::RunningApps::ProcessId;
namespace AptOutput = platform::AptOutput;

const char* const kGuardDefault = "安全校验未通过：受保护路径";
const char* const kNeedsFullDiskAccess = "需要完全磁盘访问权限才能清理其他应用的容器，请先授权后重试";
const char* const kAdminPrompt
    = "Quillotaver 需要管理员权限来移除系统级残留（如 /Library 下的共享文件）。此操作会永久删除，无法从废纸篓恢复。";
const char* const kAdminCancelled = "已取消授权，未移除";
const char* const kAdminCancelledOutput = "已取消授权";
const char* const kRemoveFailed = "删除失败";
const char* const kBadFlatpakId = "无效的 Flatpak 应用标识";
const char* const kPackagePrompt
    = "Quillotaver 需要管理员权限，通过软件包管理器移除 {0}。移除的软件包无法从废纸篓恢复，"
      "可以用软件包管理器重新安装。";
const char* const kPackageStayed = "软件包管理器未能移除此应用";

constexpr double toolTimeout = 10;
constexpr double flatpakTimeout = 600;

std::string text(const Path& p)
{
    return p.lexically_normal().native();
}

// Compares whole path components: /opt/app holds /opt/app/bin but not /opt/apple. The length test
// comes first so that the character after the prefix exists. The folder must be given without a
// trailing slash.
bool within(const std::string& path, const std::string& folder)
{
    return path == folder
        || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

// lstat looks at the entry itself, so a symbolic link counts as present even when its destination
// is gone.
bool lexists(const Path& p)
{
    struct stat st { };
    return ::lstat(p.c_str(), &st) == 0;
}

Path resolved(const Path& p)
{
    std::error_code ec;
    const Path r = std::filesystem::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : r;
}

// The home folder goes through the guard's own resolver because it is compared with paths the
// guard has returned. If it cannot be resolved, the profile's spelling is used.
std::string normalisedHome()
{
    const std::string home = Profile::current().home().native();
    return DeletionGuard::resolveExistingPrefix(home).value_or(home);
}

QString guardReason(const DeletionGuard::Verdict& verdict)
{
    return verdict.reason && !verdict.reason->isEmpty() ? *verdict.reason : localized(kGuardDefault);
}

// entry.url is the path as the caller named it and is what the reports record; url is the path
// that is acted on. The two must not be swapped: removeApplication decides whether the target is
// gone by looking for the planned path among the removed ones.
struct Item {
    ScanEntry entry;
    Path url; // as the guard validated it
    enum class Role { leftover, target, extra } role = Role::leftover;
};

// The checks before anything is touched, on an I/O thread.
struct Prepared {
    CleanReport report;
    QList<Item> accepted; // leftovers and target, in entry order
    QList<Item> extras; // validated, handled once the target is gone
    // Decides whether the application's processes may be ended; the target can be in accepted
    // while this is still false.
    bool targetPassed = false; // both guard checks
    qint64 targetSize = 0;
};

// Drops excluded leftovers, then has the guard judge the leftovers, the target and the extras, in
// that order. What the guard refuses becomes a failure in the report, while excluded entries only
// raise the skipped count. Nothing is moved here. Without a target the function returns after the
// leftovers, so the plan's extras are not looked at either.
Prepared prepare(const InstalledApp& app, const RemovalPlan& plan, const QList<ScanEntry>& leftovers)
{
    Prepared out;
    CleanReport& r = out.report;
    QList<ScanEntry> kept;
    for (const ScanEntry& e : leftovers)
        if (!ExclusionStore::shared().isExcluded(e.url))
            kept.append(e);
    r.skipped = int(leftovers.size() - kept.size());

    // A package's removal hands in its leftovers alone: there is no target to judge.
    if (!plan.target) {
        DeletionGuard::Batch judged;
        for (const ScanEntry& e : kept) {
            const DeletionGuard::Verdict v = judged.validate(e.url);
            if (v.allowed())
                out.accepted.append({ e, *v.path, Item::Role::leftover });
            else
                r.failures.append({ e.url, guardReason(v) });
        }
        return out;
    }
    // A size not yet measured is measured now, or freed, trashedBytes and the record would all read 0.
    const Path target = *plan.target;
    out.targetSize = app.size > 0 ? app.size : AppRemoval::measure(app, plan);

    DeletionGuard::Batch judged;
    for (const ScanEntry& e : kept) {
        const DeletionGuard::Verdict v = judged.validate(e.url);
        if (v.allowed())
            out.accepted.append({ e, *v.path, Item::Role::leftover });
        else
            r.failures.append({ e.url, guardReason(v) });
    }
    const ScanEntry targetEntry { target, out.targetSize, std::nullopt, true };
    const DeletionGuard::Verdict first = judged.validate(target);
    if (first.allowed()) {
        out.accepted.append({ targetEntry, *first.path, Item::Role::target });
        // The path the guard returned is judged once more on its own. If that fails, the item
        // stays accepted but no process is ended for it; moveItems judges it again and records a
        // refusal.
        out.targetPassed = DeletionGuard::validate(*first.path).allowed();
    } else {
        r.failures.append({ target, guardReason(first) });
    }
    for (const Path& extra : plan.extras) {
        const DeletionGuard::Verdict v = judged.validate(extra);
        if (v.allowed())
            out.extras.append(
                { ScanEntry { extra, itemInfo(extra).size, std::nullopt, false }, *v.path, Item::Role::extra });
        else
            r.failures.append({ extra, guardReason(v) });
    }
    return out;
}

bool isUserUnitFile(const Path& file);

// Trash moves of the items; those outside the home folder whose move failed (and those the plan removes with
// administrator rights) come back for the privileged remover.
QList<Item> moveItems(CleanReport& r, const QList<Item>& items, const RemovalPlan& plan)
{
    QList<Item> admin;
    const std::string home = normalisedHome();
    const bool linux = Profile::current().kind == Profile::Kind::linux;
    platform::Trash::MoveBatch trash;
    for (const Item& item : items) {
        const ScanEntry& e = item.entry;
        // Time has passed since prepare, with processes ended and services stopped in between, so
        // the path is judged again just before it is moved. From here on the newly returned path
        // is used.
        const DeletionGuard::Verdict again = DeletionGuard::validate(item.url);
        if (!again.allowed()) {
            r.failures.append({ e.url, guardReason(again) });
            continue;
        }
        const Path url = *again.path;
        const bool gated = needsFullDiskAccess(url);
        if (gated && FullDiskAccess::status() != FullDiskAccess::Status::granted) {
            r.failures.append({ e.url, localized(kNeedsFullDiskAccess) });
            continue;
        }
        // This has to come after the guard check: a Flatpak target refused above has left a
        // failure, and removeApplication starts the uninstall only when there is none.
        if (item.role == Item::Role::target && plan.kind == RemovalPlan::Kind::flatpak)
            continue; // the Flatpak tool removes it
        if (item.role == Item::Role::target && plan.viaAdmin) {
            admin.append({ e, url, item.role });
            continue;
        }
        // An extra that has vanished in the meantime, for instance along with the target, is
        // neither a removal nor a failure. Leftovers and targets go on to the move even when they
        // are missing.
        if (!lexists(url) && item.role == Item::Role::extra)
            continue;
        // A user unit takes its enablement links along: they would lead nowhere, and a put-back brings them back.
        const QList<Path> links = linux && isUserUnitFile(url) ? LoginItems::enablementLinks(url) : QList<Path>();
        // The links were looked up while the unit file was still in place, but they are moved only
        // after the file itself went, so a failed move leaves the unit enabled.
        platform::Trash::MoveResult moved = trash.move(url);
        if (moved.ok) {
            // A move can succeed without telling where the item landed; it then counts as removed
            // but has no entry in the map.
            if (moved.trashedPath)
                r.trashMap.insert(e.url, *moved.trashedPath);
            if (moved.identity)
                r.trashIdentities.insert(e.url, *moved.identity);
            // trashedBytes counts only what lies in the Trash, while freed also takes in what
            // root, the package manager or the Flatpak tool removed.
            r.trashedBytes += e.size;
            r.freed += e.size;
            r.removed.append(e.url);
            // Moved links enter the two maps only; they are not listed as removed and add nothing
            // to the sizes.
            for (const LoginItems::TrashedFile& link : LoginItems::trashLinks(links, trash)) {
                r.trashMap.insert(link.former, link.trashed);
                if (link.identity)
                    r.trashIdentities.insert(link.former, *link.identity);
            }
            continue;
        }
        // Items in the home folder, and those that need full disk access, fail with the Trash's
        // own error. Everything else is handed back for root, which deletes for good instead of
        // moving to the Trash.
        if (gated || within(url.native(), home))
            r.failures.append({ e.url, moved.error });
        else
            admin.append({ e, url, item.role });
    }
    return admin;
}

// One privileged removal of the paths with the steps, through the one root path. Shown first through the gate
// when one is installed; declining is the cancel, and nothing runs.
QCoro::Task<Shell::RootRemoval> runRootRemoval(QList<Path> paths, Shell::RootOptions options, QString prompt)
{
    // Without a gate the removal starts directly, and Shell::removeAsRoot gets the same prompt.
    const AppRemoval::AdminGate gate = AppRemoval::adminGate();
    if (gate) {
        QCoro::Task<bool> asking = gate(prompt);
        const bool accepted = co_await std::move(asking);
        if (!accepted) {
            Shell::RootRemoval declined;
            declined.cancelled = true;
            declined.run = Shell::Result { Shell::cancelledStatus, localized(kAdminCancelledOutput), prompt };
            // A declined run still gets one outcome for each path, in the order given, because
            // settleAdmin pairs outcomes with items by position.
            for (const Path& p : paths)
                declined.paths.append({ p, false, localized(kAdminCancelledOutput) });
            co_return declined;
        }
    }
    QCoro::Task<Shell::RootRemoval> removing = Shell::removeAsRoot(paths, prompt, options);
    Shell::RootRemoval removal = co_await std::move(removing);
    co_return removal;
}

// The outcome for each item (handed over in this order): removed only when the root side reported it so.
void settleAdmin(CleanReport& r, const QList<Item>& items, const Shell::RootRemoval& removal)
{
    // Item i belongs to outcome i, so the paths for the root run must be built from this same list
    // without filtering or sorting. If fewer outcomes came back, value() yields a default one
    // instead of reading past the end.
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Item& item = items.at(i);
        const Shell::PathOutcome outcome = removal.paths.value(i);
        if (outcome.removed) {
            r.freed += item.entry.size;
            r.removed.append(item.entry.url);
            continue;
        }
        // A cancel outranks the reason given for the single path, and the general text is used
        // only when neither is there.
        const QString reason = removal.cancelled ? localized(kAdminCancelled)
            : !outcome.reason.isEmpty()          ? outcome.reason
                                                 : localized(kRemoveFailed);
        r.failures.append({ item.entry.url, reason });
    }
}

// A Flatpak run that exits 0 but leaves the deployment in place has failed.
void settleFlatpak(CleanReport& r, const Item& target, const QString& failure)
{
    // The deployment on disk decides, not the tool's exit status: if it is gone, the removal
    // counts even when the tool printed a complaint. The failure text is used only when something
    // is left.
    if (!lexists(target.url)) {
        r.freed += target.entry.size;
        r.removed.append(target.entry.url);
        return;
    }
    r.failures.append({ target.entry.url, failure.isEmpty() ? localized(kRemoveFailed) : failure });
}

// Why the system installation's uninstall step left the deployment, as the root run tells.
QString flatpakStepFailure(const Shell::RootRemoval& removal)
{
    // Goes from the widest cause to the narrowest: the cancel, the failure of the whole run, then
    // the detail of the uninstall step. An empty result lets settleFlatpak fall back to its
    // general text.
    if (removal.cancelled)
        return localized(kAdminCancelled);
    if (!removal.failure.isEmpty())
        return removal.failure;
    for (const Shell::StepOutcome& step : removal.steps)
        if (step.step.kind == Shell::RootStep::Kind::flatpakUninstallSystem && !step.detail.isEmpty())
            return step.detail;
    return {};
}

// The descriptor stays tied to the process it was opened for, even if the pid is given to another
// process later. A negative result means it could not be opened, for instance because the process
// has ended. The caller closes it.
int pidfdOpen(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSignal(int fd, int signal)
{
    return int(::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0));
}

// A pidfd becomes readable once its process has ended. The timeout of 0 makes this a look without
// waiting, and an error event counts as ended too.
bool exited(int fd)
{
    pollfd p { fd, POLLIN, 0 };
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

// Collects the application's processes from the process list and then from ps, each once. A
// process belongs when its executable or its AppImage is the application's path or lies below it,
// compared both with links resolved and as written. Unless pathOnly is set, the application
// identifier counts as well. Both passes skip this program's own pid, so it cannot end itself.
QList<ProcessId> processIdsOf(const InstalledApp& app, const Path& appPath, bool pathOnly)
{
    using namespace platform::RunningApps;
    const pid_t own = ::getpid();
    const std::string target = resolved(appPath).native();
    const std::string written = text(appPath);
    const auto belongsByPath = [&](const Path& p) {
        if (p.empty())
            return false;
        const std::string s = text(p);
        return within(s, target) || within(s, written);
    };
    QList<ProcessId> out;
    const QList<RunningProcess> processes = listNow(Owner::currentUser);
    for (const RunningProcess& p : processes) {
        if (p.pid == own)
            continue;
        bool belongs = belongsByPath(p.executable) || (p.appImage && belongsByPath(*p.appImage));
        // The identifier: the systemd scope the session started it in, else the menu entry that launched it.
        if (!belongs && !pathOnly && !app.bundleID.isEmpty()) {
            // A scope settles the question: if it names another application, the desktop file is
            // not asked. Otherwise a process launched from org.example.App.desktop matches the
            // identifier org.example.App.
            if (p.scope)
                belongs = p.scope->applicationId == app.bundleID;
            else if (p.launchedDesktopFile)
                belongs = QString::fromStdString(p.launchedDesktopFile->stem().native()) == app.bundleID;
        }
        if (belongs && !out.contains(p.id()))
            out.append(p.id());
    }
    // The ps tool's full paths: processes below the target that the list above may not show.
    const ToolCommand ps = toolCommand(QStringLiteral("ps"), { QStringLiteral("-axo"), QStringLiteral("pid=,comm=") });
    const Shell::Result listed = Shell::runBlocking(ps.program, ps.arguments, toolTimeout);
    if (listed.status == 0) {
        const QString prefix = QString::fromStdString(target) + u'/';
        const QString writtenPrefix = QString::fromStdString(written) + u'/';
        for (const QString& raw : listed.output.split(u'\n')) {
            const QString line = raw.trimmed();
            // The line "1234 /opt/my app/run" splits at the first blank into the pid 1234 and the
            // path "/opt/my app/run", so blanks within the path survive. A line without a blank is
            // passed over.
            const qsizetype blank = line.indexOf(u' ');
            if (blank <= 0)
                continue;
            bool ok = false;
            const int pid = line.first(blank).toInt(&ok);
            if (!ok || pid <= 0 || pid == own)
                continue;
            const QString program = line.mid(blank + 1).trimmed();
            // The slash that ends both prefixes keeps /opt/app from matching /opt/apple/run.
            if (!program.startsWith(prefix) && !program.startsWith(writtenPrefix))
                continue;
            // ps supplies a bare pid; processNow adds the start time that terminate later
            // compares.
            if (const auto process = processNow(pid); process && !out.contains(process->id()))
                out.append(process->id());
        }
    }
    return out;
}

// Sends SIGTERM, waits up to ten rounds of 100 ms, then sends SIGKILL to what is still running.
// Descriptors are closed here in every case: at once when the process is not the listed one,
// otherwise in the last loop. Callers are not told whether the processes ended, so nothing after
// this may assume it.
QCoro::Task<> terminate(QList<ProcessId> ids)
{
    using namespace std::chrono_literals;
    struct Handle {
        int fd;
    };
    QList<Handle> handles;
    const pid_t own = ::getpid();
    for (const ProcessId& id : ids) {
        if (id.pid == own || id.pid <= 0)
            continue;
        // The descriptor is opened before the start time is compared. The other way round, the pid
        // could pass to another process between the comparison and the opening.
        const int fd = pidfdOpen(id.pid);
        if (fd < 0)
            continue;
        // The pidfd names whatever process has the pid now: it must still be the one that was listed.
        const auto now = platform::RunningApps::processNow(id.pid, platform::RunningApps::Owner::anyone);
        // If pid 4321 was listed with one start time and now shows another, the number has been
        // reused: the descriptor is closed and no signal is sent.
        if (!now || now->startTime != id.startTime) {
            ::close(fd);
            continue;
        }
        handles.append(Handle { fd });
    }
    if (handles.isEmpty())
        co_return;
    for (const Handle& h : handles)
        (void)pidfdSignal(h.fd, SIGTERM);
    bool survivors = true;
    for (int round = 0; round < 10 && survivors; ++round) {
        QCoro::Task<> pause = QCoro::sleepFor(100ms);
        co_await std::move(pause);
        // The loop ends in the first round that finds every process gone, so programs that quit
        // promptly cost about 100 ms, not the full second.
        survivors = std::any_of(handles.cbegin(), handles.cend(), [](const Handle& h) { return !exited(h.fd); });
    }
    for (const Handle& h : handles) {
        // Each process is checked again, because some may have ended while others held out.
        if (survivors && !exited(h.fd))
            (void)pidfdSignal(h.fd, SIGKILL);
        ::close(h.fd);
    }
}

// True only for a file with a launch job extension lying directly in a per-user job folder inside
// the home folder. If the profile lists ~/.config/systemd/user, then app.service in it counts, but
// default.target.wants/app.service below it does not, because the parent folder must match
// exactly.
bool isUserUnitFile(const Path& file)
{
    const Profile& profile = Profile::current();
    const QString ext = QString::fromStdString(file.extension().native()).mid(1);
    if (!profile.launchJobExtensions.contains(ext))
        return false;
    const std::string home = normalisedHome();
    for (const auto& folder : profile.launchJobFolders) {
        if (folder.daemon)
            continue;
        const std::string f = text(profile.expand(folder.folder));
        if (within(f, home) && text(file.parent_path()) == f)
            return true;
    }
    return false;
}

// How the root side lets go of a machine-wide unit file: disabled and stopped in the system manager, or
// disabled for every user; none for anything else.
std::optional<Shell::RootStep::Kind> machineUnitStep(const Path& file)
{
    const Profile& profile = Profile::current();
    const QString ext = QString::fromStdString(file.extension().native()).mid(1);
    if (profile.kind != Profile::Kind::linux || !profile.launchJobExtensions.contains(ext))
        return std::nullopt;
    const std::string home = normalisedHome();
    for (const auto& folder : profile.launchJobFolders) {
        const std::string f = text(profile.expand(folder.folder));
        if (text(file.parent_path()) != f)
            continue;
        if (folder.daemon)
            return Shell::RootStep::Kind::disableNow;
        // A per-user folder inside the home folder gives no step for root; its units are handled
        // as the user, through isUserUnitFile.
        if (!within(f, home))
            return Shell::RootStep::Kind::globalDisable;
    }
    return std::nullopt;
}

} // namespace

// The name under which the service manager knows the job of this file, or none. A privileged
// helper goes by its file name, a property list by its Label, which means reading the file, so it
// must still be in place. On Linux the whole file name is used with its extension, because
// app.service and app.timer are different units.
std::optional<QString> launchdLabel(const Path& file)
{
    const std::string p = text(file);
    if (p.find("/PrivilegedHelperTools/") != std::string::npos)
        return QString::fromStdString(file.filename().native());
    const std::string ext = file.extension().native();
    if (ext == ".plist") {
        const auto dict = platform::PropertyList::readDictionary(file);
        if (!dict)
            return std::nullopt;
        const auto label = platform::PropertyList::text(*dict, QStringLiteral("Label"));
        if (!label || label->isEmpty())
            return std::nullopt;
        return label;
    }
    if (Profile::current().kind == Profile::Kind::linux && (ext == ".service" || ext == ".timer" || ext == ".desktop"))
        return QString::fromStdString(file.filename().native());
    return std::nullopt;
}

// Stops the jobs of the current user among the given files and ignores all others. The result of
// each run is dropped, so a job that was not running or would not stop does not hold up the
// removal.
QCoro::Task<> bootoutUserAgents(QList<Path> files)
{
    const Profile& profile = Profile::current();
    QStringList labels;
    const bool linux = profile.kind == Profile::Kind::linux;
    const std::string home = Profile::current().home().native();
    for (const Path& f : files) {
        bool user = false;
        if (linux) {
            user = isUserUnitFile(f);
        } else {
            const std::string p = text(f);
            // Agents in /Library/LaunchAgents are installed for the whole machine but run in the
            // user's session, so they are stopped here along with the user's own.
            user = p.starts_with(home + "/Library/LaunchAgents/") || p.starts_with("/Library/LaunchAgents/");
        }
        if (!user)
            continue;
        if (const auto label = launchdLabel(f); label && !labels.contains(*label))
            labels.append(*label);
    }
    // For uid 501 and the label com.example.agent, launchctl is given gui/501/com.example.agent.
    const QString domain = QStringLiteral("gui/") + QString::number(::getuid());
    for (const QString& label : labels) {
        // The "--" for systemctl keeps a unit name that begins with a dash from being read as an
        // option.
        const ToolCommand cmd = linux
            ? toolCommand(QStringLiteral("systemctl"),
                { QStringLiteral("--user"), QStringLiteral("stop"), QStringLiteral("--"), label })
            : toolCommand(QStringLiteral("launchctl"), { QStringLiteral("bootout"), domain + u'/' + label });
        QCoro::Task<Shell::Result> run = Shell::run(cmd.program, cmd.arguments, toolTimeout);
        (void)co_await std::move(run);
    }
}

// Builds the steps for the machine-wide units among the files; other files add nothing, and a
// repeated step is listed once.
QList<Shell::RootStep> rootServiceSteps(const QList<Path>& files)
{
    QList<Shell::RootStep> steps;
    for (const Path& f : files) {
        const auto kind = machineUnitStep(f);
        if (!kind)
            continue;
        const Shell::RootStep step { *kind, QString::fromStdString(f.filename().native()) };
        if (!steps.contains(step))
            steps.append(step);
    }
    // One reload closes the list however many units precede it: app.service and app.timer give two
    // steps and one reload. Without units the list stays empty.
    if (!steps.isEmpty())
        steps.append({ Shell::RootStep::Kind::daemonReload, {} });
    return steps;
}

// Gives bare pids and drops the start times, so terminateProcesses has to look the identities up
// again.
QSet<qint32> runningProcesses(const InstalledApp& app, const Path& appPath, bool pathOnly)
{
    QSet<qint32> out;
    for (const ProcessId& id : processIdsOf(app, appPath, pathOnly))
        out.insert(id.pid);
    return out;
}

// Turns the pids back into identities with a start time, which terminate needs for its comparison.
// A pid with no process behind it drops out.
QCoro::Task<> terminateProcesses(QSet<qint32> pids)
{
    QList<ProcessId> ids;
    for (qint32 pid : pids)
        if (const auto p = platform::RunningApps::processNow(pid, platform::RunningApps::Owner::anyone))
            ids.append(p->id());
    QCoro::Task<> ending = terminate(ids);
    co_await std::move(ending);
}

// Removes applications through their package manager in one authorisation. apps and plans belong
// together by index, and the outcomes come back in the order of apps; packages is a list of its
// own and need not match them in number. The leftovers and loginItemNames are used only when a
// single application is removed.
QCoro::Task<QList<AppRemovalOutcome>> removePackageApplications(QList<InstalledApp> apps, QList<RemovalPlan> plans,
    QList<PackagePlan> packages, QList<ScanEntry> leftovers, std::optional<QSet<QString>> loginItemNames)
{
    QList<AppRemovalOutcome> outcomes;
    for (qsizetype i = 0; i < apps.size(); ++i) {
        AppRemovalOutcome o;
        o.plan = plans.value(i);
        outcomes.append(o);
    }
    // Only a confirmed simulation that may go is run; a refused one touches nothing.
    QList<PackagePlan> going;
    std::optional<QString> refusal;
    // Refused plans are left out while the others go ahead. Only the first refusal is remembered,
    // and it is shown only when no plan is left to run.
    for (const PackagePlan& p : packages) {
        if (p.ok())
            going.append(p);
        else if (!refusal)
            refusal = p.refusal.value_or(QString());
    }
    if (going.isEmpty()) {
        for (qsizetype i = 0; i < apps.size(); ++i) {
            // A plan can fail ok() without a refusal because it lists no packages; the text is
            // then empty and the application's own read-only reason takes its place.
            const QString why = refusal && !refusal->isEmpty() ? *refusal : outcomes[i].plan.readOnlyReason();
            outcomes[i].report.failures.append({ apps.at(i).url, why });
            postFailureNoticeIfNeeded(outcomes[i].report);
        }
        co_return outcomes;
    }

    // The programs end first, as for any removal; the package manager does not stop them.
    QList<ProcessId> ids;
    for (const InstalledApp& app : apps) {
        // Without a known executable there is no path to match processes by, so none are ended for
        // this application.
        if (!app.executable)
            continue;
        const InstalledApp one = app;
        // Only the path counts here: processes that merely carry the application's identifier are
        // left running.
        QFuture<QList<ProcessId>> listing
            = QtConcurrent::run(ioPool(), [one] { return processIdsOf(one, *one.executable, true); });
        ids += co_await listing;
    }
    QCoro::Task<> ending = terminate(ids);
    co_await std::move(ending);

    Shell::RootOptions options;
    QStringList names;
    for (const PackagePlan& p : going)
        for (const QString& name : p.names()) {
            // Two plans may name the same package, for instance a library both applications bring
            // down; it becomes one step.
            if (names.contains(name))
                continue;
            names.append(name);
            options.steps.append({ p.manager == PackagePlan::Manager::apt ? Shell::RootStep::Kind::aptRemove
                                                                          : Shell::RootStep::Kind::snapRemove,
                name });
        }
    // The path list is empty because the package manager deletes the files itself; the run
    // consists of the steps alone.
    QCoro::Task<Shell::RootRemoval> removing
        = runRootRemoval({}, options, fill(localized(kPackagePrompt), { names.join(localized("、")) }));
    const Shell::RootRemoval removal = co_await std::move(removing);
    // One text serves every application that stays: the cancel first, then the failure of the run,
    // then the first failed step that has a detail.
    QString failure = removal.cancelled ? localized(kAdminCancelled) : removal.failure;
    if (failure.isEmpty())
        for (const Shell::StepOutcome& step : removal.steps)
            if (!step.ok() && !step.detail.isEmpty()) {
                failure = step.detail;
                break;
            }
    QStringList removedNames;
    for (const Shell::StepOutcome& step : removal.steps)
        if (step.ok())
            removedNames.append(step.step.name);

    // What was removed is what left the disk: the menu entry (or the snap's folder) of each application.
    for (qsizetype i = 0; i < apps.size(); ++i) {
        const InstalledApp& app = apps.at(i);
        AppRemovalOutcome& o = outcomes[i];
        CleanReport& r = o.report;
        // An entry that is still on disk makes this a failure even if every step reported success.
        const bool gone = !lexists(app.url);
        if (!gone) {
            r.failures.append({ app.url, failure.isEmpty() ? localized(kPackageStayed) : failure });
            continue;
        }
        o.gone = true;
        r.removed.append(app.url);
        // A single application is credited with every package that went, several only with the
        // packages of their own plans. Say one package plan removes app (10 MB) and lib (5 MB),
        // and only app is in the application's plan: freed grows by 15 MB when it is removed alone
        // and by 10 MB when it is one of several.
        for (const PackagePlan& p : going)
            for (const PackagePlan::Package& pkg : p.removed)
                if (removedNames.contains(pkg.name)
                    && (apps.size() == 1 || o.plan.packages.contains(AptOutput::bareName(pkg.name))))
                    r.freed += pkg.installedSize;
        // A single removal's record lists every package that went with it.
        o.packagesRemoved = apps.size() == 1 ? removedNames : o.plan.packages;
    }

    // The user's own leftovers follow once the application is gone, to the Trash as for any removal.
    if (apps.size() == 1 && outcomes[0].gone) {
        AppRemovalOutcome& o = outcomes[0];
        const InstalledApp app = apps.first();
        const RemovalPlan plan = o.plan;
        // Clearing the target makes prepare judge the leftovers alone; the application's own files
        // were the package manager's to remove.
        QFuture<Prepared> preparing = QtConcurrent::run(ioPool(), [app, plan, leftovers] {
            RemovalPlan bare = plan;
            bare.target.reset();
            return prepare(app, bare, leftovers);
        });
        const Prepared prepared = co_await preparing;
        const QList<Item> accepted = prepared.accepted;
        const CleanReport before = o.report;
        // The report is continued from what the package run left in it, so the removed application
        // stays listed. Leftovers that moveItems hands back for root become failures here, because
        // this path asks for no second authorisation.
        QFuture<CleanReport> moving = QtConcurrent::run(ioPool(), [before, prepared, accepted, plan] {
            CleanReport report = before;
            report.failures += prepared.report.failures;
            report.skipped += prepared.report.skipped;
            for (const Item& left : moveItems(report, accepted, plan))
                report.failures.append({ left.entry.url, localized(kRemoveFailed) });
            return report;
        });
        o.report = co_await moving;
    }
    // Login entries are dealt with only for applications that are gone; one that stayed keeps its
    // autostart.
    for (qsizetype i = 0; i < apps.size(); ++i) {
        if (!outcomes[i].gone)
            continue;
        const InstalledApp& app = apps.at(i);
        QCoro::Task<QList<LoginItems::TrashedFile>> stopping = LoginItems::stopBackgroundItems(
            app.name, app.bundleID, app.url, apps.size() == 1 ? loginItemNames : std::nullopt, {});
        const QList<LoginItems::TrashedFile> entries = co_await std::move(stopping);
        AppRemoval::addTrashed(outcomes[i].report, entries);
    }
    // Cached scan results may describe files that have just gone. This is also reached after a
    // cancelled run.
    SafeScanCache::shared().clear();
    for (AppRemovalOutcome& o : outcomes)
        postFailureNoticeIfNeeded(o.report);
    co_return outcomes;
}

// Carries one application from its plan to the final report. A plan passed in the options is used
// as it stands, otherwise one is worked out first. Package-managed and read-only applications and
// invalid Flatpak identifiers leave early, before this function ends a process or moves a file.
// From prepare onwards plan.target must be set, as it is dereferenced without a test.
QCoro::Task<AppRemovalOutcome> removeApplication(
    InstalledApp app, QList<ScanEntry> leftovers, std::optional<QSet<QString>> loginItemNames, RemoveOptions options)
{
    AppRemovalOutcome out;
    if (options.plan) {
        out.plan = *options.plan;
    } else {
        QFuture<RemovalPlan> planning = QtConcurrent::run(ioPool(), [app] { return AppRemoval::plan(app); });
        out.plan = co_await planning;
    }
    const RemovalPlan plan = out.plan;
    CleanReport& r = out.report;

    if (plan.viaPackageManager()) {
        // Without a package plan in the options the list is empty, and the call comes back with a
        // failure instead of removing anything: packages go only on a plan that was handed in.
        const QList<PackagePlan> packages
            = options.packages ? QList<PackagePlan> { *options.packages } : QList<PackagePlan> {};
        QCoro::Task<QList<AppRemovalOutcome>> removing
            = removePackageApplications({ app }, { plan }, packages, leftovers, loginItemNames);
        const QList<AppRemovalOutcome> outcomes = co_await std::move(removing);
        AppRemovalOutcome result = outcomes.first();
        co_return result;
    }
    // A read-only application is never touched: no process ends, nothing moves.
    if (plan.readOnly()) {
        r.failures.append({ app.url, plan.readOnlyReason() });
        postFailureNoticeIfNeeded(r);
        AppRemovalOutcome result = out;
        co_return result;
    }
    // The identifier ends up as an argument of the uninstall command or of a root step, so it is
    // checked before the first process ends.
    if (plan.kind == RemovalPlan::Kind::flatpak && !AppRemoval::isValidFlatpakId(plan.flatpakId)) {
        r.failures.append({ *plan.target, localized(kBadFlatpakId) });
        postFailureNoticeIfNeeded(r);
        AppRemovalOutcome result = out;
        co_return result;
    }

    QFuture<Prepared> preparing
        = QtConcurrent::run(ioPool(), [app, plan, leftovers] { return prepare(app, plan, leftovers); });
    Prepared prepared = co_await preparing;
    // r refers to out.report, so this sets the report the function returns; later stages add to
    // it.
    r = prepared.report;
    const Path target = *plan.target;

    // Processes end only when the target itself may go; a refused target leaves the application running.
    if (prepared.targetPassed) {
        const bool pathOnly = options.matchByPathOnly;
        QFuture<QList<ProcessId>> listing
            = QtConcurrent::run(ioPool(), [app, target, pathOnly] { return processIdsOf(app, target, pathOnly); });
        const QList<ProcessId> ids = co_await listing;
        QCoro::Task<> ending = terminate(ids);
        co_await std::move(ending);
    }

    // Read while the bundle is still in place: afterwards there is nothing left to read them from.
    QFuture<QList<EmbeddedBundle>> reading
        = QtConcurrent::run(ioPool(), [app] { return InstalledApp::embeddedBundleIDs(app); });
    const QList<EmbeddedBundle> embedded = co_await reading;

    QList<Path> validated;
    for (const Item& item : prepared.accepted)
        validated.append(item.url);
    // The jobs are stopped before moveItems takes their files away, since a label may have to be
    // read from the file. The paths passed are those the guard returned, and refused ones are not
    // among them.
    QCoro::Task<> agents = bootoutUserAgents(validated);
    co_await std::move(agents);

    const QList<Item> accepted = prepared.accepted;
    QFuture<std::pair<CleanReport, QList<Item>>> moving = QtConcurrent::run(ioPool(), [r, accepted, plan] {
        CleanReport report = r;
        QList<Item> admin = moveItems(report, accepted, plan);
        return std::pair { report, admin };
    });
    auto [moved, admin] = co_await moving;
    r = moved;

    // The iterator points into accepted, so that list has to stay alive and unchanged until the
    // Flatpak removal is settled.
    const auto targetItem
        = std::find_if(accepted.cbegin(), accepted.cend(), [](const Item& i) { return i.role == Item::Role::target; });
    // moveItems leaves a Flatpak target in place without reporting it, so a failure under its path
    // means it was refused there. In that case neither uninstall runs.
    const bool flatpakTarget = plan.kind == RemovalPlan::Kind::flatpak && targetItem != accepted.cend()
        && !std::any_of(
            r.failures.cbegin(), r.failures.cend(), [&](const CleanFailure& f) { return f.path == target; });

    // Extras go only once the target is gone: to the Trash, else (outside the home folder) as root in a run of
    // their own, so that a target that stays keeps its menu entries.
    const QList<Item> laterExtras = prepared.extras;

    if (flatpakTarget && !plan.flatpakSystem) {
        // A per-user installation is removed without root. The "--" ends the options, so the
        // identifier can only be read as a name.
        const ToolCommand tool = toolCommand(QStringLiteral("flatpak"),
            { QStringLiteral("uninstall"), QStringLiteral("--noninteractive"), QStringLiteral("-y"),
                QStringLiteral("--user"), QStringLiteral("--"), plan.flatpakId });
        QCoro::Task<Shell::Result> run = Shell::run(tool.program, tool.arguments, flatpakTimeout);
        const Shell::Result result = co_await std::move(run);
        // Checking whether the deployment is gone touches the disk, so it happens on the I/O pool.
        QFuture<CleanReport> settling = QtConcurrent::run(ioPool(), [r, item = *targetItem, result] {
            CleanReport report = r;
            settleFlatpak(report, item, result.output.trimmed());
            return report;
        });
        r = co_await settling;
    }

    // The machine's part in one authorisation: its units let go of, the system installation's uninstall, the
    // removals, each judged again by the root side on what it opened itself.
    const bool systemFlatpak = flatpakTarget && plan.flatpakSystem;
    if (!admin.isEmpty() || systemFlatpak) {
        QList<Path> paths;
        // The paths keep the order of admin, which settleAdmin relies on.
        for (const Item& item : admin)
            paths.append(item.url);
        Shell::RootOptions options;
        options.steps = rootServiceSteps(paths);
        // The uninstall goes to the front, ahead of the unit steps and the reload that closes
        // them.
        if (systemFlatpak)
            options.steps.prepend({ Shell::RootStep::Kind::flatpakUninstallSystem, plan.flatpakId });
        QCoro::Task<Shell::RootRemoval> removing = runRootRemoval(paths, options, localized(kAdminPrompt));
        const Shell::RootRemoval removal = co_await std::move(removing);
        QFuture<CleanReport> settling
            = QtConcurrent::run(ioPool(), [r, admin, removal, systemFlatpak, targetItem, accepted] {
                  CleanReport report = r;
                  settleAdmin(report, admin, removal);
                  if (systemFlatpak)
                      settleFlatpak(report, *targetItem, flatpakStepFailure(removal));
                  return report;
              });
        r = co_await settling;
    }

    // The Trash move, the Flatpak settlement and the root settlement each add the target to
    // removed when it went, so this one test covers all three.
    out.gone = r.removed.contains(target);
    if (out.gone && !laterExtras.isEmpty()) {
        QFuture<std::pair<CleanReport, QList<Item>>> extrasMoving = QtConcurrent::run(ioPool(), [r, laterExtras, plan] {
            // The extras pass through moveItems like the other items, so each is judged again, and
            // one that vanished with the target is skipped.
            CleanReport report = r;
            QList<Item> left = moveItems(report, laterExtras, plan);
            return std::pair { report, left };
        });
        auto [withExtras, needAdmin] = co_await extrasMoving;
        r = withExtras;
        if (!needAdmin.isEmpty()) {
            QList<Path> paths;
            for (const Item& item : needAdmin)
                paths.append(item.url);
            // This can ask for authorisation a second time. Declining it fails these extras only;
            // the application still counts as gone.
            QCoro::Task<Shell::RootRemoval> removing = runRootRemoval(paths, {}, localized(kAdminPrompt));
            const Shell::RootRemoval removal = co_await std::move(removing);
            QFuture<CleanReport> settling = QtConcurrent::run(ioPool(), [r, needAdmin, removal] {
                CleanReport report = r;
                settleAdmin(report, needAdmin, removal);
                return report;
            });
            r = co_await settling;
        }
    }

    if (out.gone) {
        // The embedded bundles read before the move are used here, now that the bundle is gone.
        // Login entries that went to the Trash are then added to the same report.
        QCoro::Task<QList<LoginItems::TrashedFile>> stopping
            = LoginItems::stopBackgroundItems(app.name, app.bundleID, target, loginItemNames, embedded);
        const QList<LoginItems::TrashedFile> entries = co_await std::move(stopping);
        AppRemoval::addTrashed(r, entries);
    }

    SafeScanCache::shared().clear();
    postFailureNoticeIfNeeded(r);
    AppRemovalOutcome result = out;
    co_return result;
}

// Runs removeApplication with its default options and passes on the report alone; callers that
// need the plan or whether the target is gone must call removeApplication itself.
QCoro::Task<CleanReport> removeApp(
    InstalledApp app, QList<ScanEntry> leftovers, std::optional<QSet<QString>> loginItemNames)
{
    QCoro::Task<AppRemovalOutcome> removing = removeApplication(std::move(app), std::move(leftovers), loginItemNames);
    AppRemovalOutcome outcome = co_await std::move(removing);
    co_return outcome.report;
}

} // namespace qv::Cleaner
