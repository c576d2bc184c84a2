#pragma once

#include "platform/PathText.h"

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

// Runs one line of POSIX shell text with administrator rights through the elevator
// (`pkexec /bin/sh -c <command>`, or the program named by QUILLOTAVER_ELEVATOR). No time-out. A process that
// is already root (effective uid 0) runs `/bin/sh -c <command>` itself unless QUILLOTAVER_ELEVATOR is set;
// so does runAdminProgram with its program.
// Outside text must reach `command` only through quote().
QCoro::Task<Result> runAdmin(QString command, QString prompt);
Result runAdminBlocking(const QString& command, const QString& prompt);

// Runs one program with administrator rights through the elevator (`pkexec <program> <arguments…>`), each
// argument passed as it stands: no shell reads them. No time-out. The elevator shows its own dialog, never
// `prompt`: callers show that themselves while they wait.
// With onOutput, the output is also handed over piece by piece while the program runs.
QCoro::Task<Result> runAdminProgram(QString program, QStringList arguments, QString prompt, OnOutput onOutput = {});
Result runAdminProgramBlocking(
    const QString& program, const QStringList& arguments, const QString& prompt, const OnOutput& onOutput = {});

// Removes every path recursively and for good with one administrator command. An empty list runs nothing.
// A path whose bytes are not UTF-8 cannot be passed as text and fails the whole call with status -1.
QCoro::Task<Result> removeAdmin(QList<Path> paths, QString prompt);
Result removeAdminBlocking(const QList<Path>& paths, const QString& prompt);

// The command removeAdmin runs, or none when a path cannot be quoted as text.
std::optional<QString> removeCommand(const QList<Path>& paths);

// The text as one POSIX shell word: single-quoted, each ' written as '\''.
QString quote(const QString& text);

// The elevator program: QUILLOTAVER_ELEVATOR when set, else pkexec.
QString elevator();

} // namespace qv::Shell
