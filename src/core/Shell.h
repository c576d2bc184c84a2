#pragma once

#include "platform/PathText.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The one place the application starts other programs. Every outcome, a launch failure included, is a
// Shell::Result; nothing throws.
namespace qv::Shell {

struct Result {
    // The tool's exit status; a run ended by a signal reads 128 + the signal, never 0.
    // -1: the tool could not be launched. -128: the administrator prompt was dismissed or refused.
    int status = 0;
    // Standard output and standard error in arrival order, decoded as UTF-8 (invalid bytes become U+FFFD).
    QString output;
    // Administrator form only: the caller's explanation. The system's elevation dialog cannot show a text
    // of ours, so callers show it themselves (before the call, or with a failure).
    QString prompt;

    bool operator==(const Result&) const = default;
};

// Exit codes of the elevator that mean the user dismissed the dialog or was not authorised.
inline constexpr int elevatorDismissed = 126;
inline constexpr int elevatorNotAuthorised = 127;
inline constexpr int cancelledStatus = -128;

// Each piece of a run's output as it arrives, on the thread that runs the tool; the Result still holds it all.
using OnOutput = std::function<void(const QByteArray&)>;

// Runs the executable (a file path, never searched on PATH) with the arguments, in its own process group.
// A positive time-out stops the whole group at the deadline (SIGTERM, SIGKILL one second later) and
// appends "操作超时，已终止" to the output; none, zero or negative waits as long as the tool lives.
// With onOutput (and then no time-out), the output is also handed over piece by piece while the tool runs.
QCoro::Task<Result> run(
    QString executable, QStringList arguments, std::optional<double> timeoutSeconds = {}, OnOutput onOutput = {});
// The same, for code already on a worker thread: blocks the calling thread.
Result runBlocking(const QString& executable, const QStringList& arguments, std::optional<double> timeoutSeconds = {},
    const OnOutput& onOutput = {});
// The same in the C locale (LC_ALL=C, no LANGUAGE), for a tool whose texts are read back.
Result runBlockingInCLocale(
    const QString& executable, const QStringList& arguments, std::optional<double> timeoutSeconds = {});

// Runs one line of POSIX shell text with administrator rights through the elevator
// (`pkexec /bin/sh -c <command>`, or the program named by QUILLOTAVER_ELEVATOR). No time-out. A process that
// is already root (effective uid 0) runs `/bin/sh -c <command>` itself unless QUILLOTAVER_ELEVATOR is set;
// so does runAdminProgram with its program. For what removes nothing (maintenance tasks, the memory purge): a
// removal goes through removeAsRoot, which builds no shell text. The elevator's 126 and 127 read as a cancel,
// since a shell line has no outcome of its own to tell them from.
// Outside text must reach `command` only through quote().
QCoro::Task<Result> runAdmin(QString command, QString prompt);
Result runAdminBlocking(const QString& command, const QString& prompt);

// Runs one program with administrator rights through the elevator (`pkexec <program> <arguments…>`), each
// argument passed as it stands: no shell reads them. No time-out. The elevator shows its own dialog, never
// `prompt`: callers show that themselves while they wait.
// With onOutput, the output (both streams together) is also handed over piece by piece while the program runs.
QCoro::Task<Result> runAdminProgram(QString program, QStringList arguments, QString prompt, OnOutput onOutput = {});
Result runAdminProgramBlocking(const QString& program, const QStringList& arguments, const QString& prompt);
// The same with `input` on the program's standard input (the others read /dev/null).
Result runAdminProgramBlocking(
    const QString& program, const QStringList& arguments, const QByteArray& input, const QString& prompt);

// ---- Removal as root: one elevated run of the shim's `remove` (the tool map's "remove"), which opens every
// path's folders from "/" without following links, judges the place again with the deletion guard's lists and
// removes it without following links or leaving its file system, printing one result per path. Only what it
// reported removed counts as removed; a path it never reported was not removed.
//
// Cancelled only when the elevator exited 126 or 127 and the shim printed none of its lines while it can run
// (probed unprivileged); a shim that cannot run fails every path with "无法运行管理员命令：{0}" and is never a
// cancel.

// A step of the same elevated run, so that a service is touched only once authorised. All but daemonReload
// run, in order, before the removals; daemonReload after them.
struct RootStep {
    enum class Kind {
        stop, // systemctl stop -- UNIT
        disableNow, // systemctl disable --now -- UNIT (the system manager's)
        globalDisable, // systemctl --global disable -- UNIT (every user's)
        flatpakUninstallSystem, // flatpak uninstall --noninteractive -y --system -- ID
        // The run's aptRemove steps are one apt-get remove -y -- PACKAGE…, judged again by apt's simulation as
        // root; each step's outcome is that run's.
        aptRemove,
        snapRemove, // snap remove -- SNAP
        daemonReload, // systemctl daemon-reload
    };
    Kind kind = Kind::daemonReload;
    QString name; // the unit or application; empty for daemonReload

    bool operator==(const RootStep&) const = default;
};

struct RootOptions {
    QList<RootStep> steps;
    // Every path must also be a background-service file (a direct child of a service folder of the profile
    // with a service extension), as DeletionGuard::validateLaunchPlist judges.
    bool serviceFiles = false;
};

struct PathOutcome {
    Path path;
    bool removed = false;
    QString reason; // when not removed, looked up for display

    bool operator==(const PathOutcome&) const = default;
};

struct StepOutcome {
    RootStep step;
    bool ran = false; // the shim reported it
    int status = -1; // the tool's exit status; -1 when it did not run or did not end in time
    QString detail; // the tool's first line of errors when it failed

    bool ok() const { return ran && status == 0; }
    bool operator==(const StepOutcome&) const = default;
};

struct RootRemoval {
    Result run; // the elevated run itself (status, what it printed besides its results, the prompt)
    bool cancelled = false; // the authorisation was dismissed or refused: nothing ran
    QString failure; // the run could not happen at all (the shim cannot run): the reason every path carries
    QList<PathOutcome> paths; // one per path, in the order given
    QList<StepOutcome> steps; // one per step, in the order given
};

// Removes the paths for good as root in one authorisation. With no path and no step nothing runs.
QCoro::Task<RootRemoval> removeAsRoot(QList<Path> paths, QString prompt, RootOptions options = {});
RootRemoval removeAsRootBlocking(const QList<Path>& paths, const QString& prompt, const RootOptions& options = {});

struct RootInstall {
    Result run;
    bool cancelled = false;
    bool installed = false;
    QString reason; // when not installed
    StepOutcome reload; // the daemon-reload that follows an installation
};

// Creates the unit file as root with exactly these bytes (handed over on the shim's standard input, so the
// root side reads no file the user can change), mode 0644, never over an existing file or link; the path
// must be a background-service file. Then reloads the system manager.
QCoro::Task<RootInstall> installUnitAsRoot(Path path, QByteArray bytes, QString prompt);
RootInstall installUnitAsRootBlocking(const Path& path, const QByteArray& bytes, const QString& prompt);

// The text as one POSIX shell word: single-quoted, each ' written as '\''.
QString quote(const QString& text);

// The elevator program: QUILLOTAVER_ELEVATOR when set, else pkexec.
QString elevator();

} // namespace qv::Shell
