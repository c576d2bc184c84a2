#include "core/Shell.h"

#include "core/Format.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <unistd.h>

namespace qv::Shell {

namespace {

constexpr int killGraceMs = 1000;

// Runs block a thread for the life of their tool (an administrator run waits on a person), so they get a
// pool of their own and never starve the file-system workers.
QThreadPool& shellPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(64);
        return p;
    }();
    return *pool;
}

bool groupAlive(pid_t group)
{
    return ::killpg(group, 0) == 0;
}

// SIGTERM to the whole group, then SIGKILL to whatever of it is still there a second later.
void stopGroup(QProcess& process, pid_t group)
{
    ::killpg(group, SIGTERM);
    QDeadlineTimer grace(killGraceMs);
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(int(std::max<qint64>(grace.remainingTime(), 1)));
    while (groupAlive(group) && !grace.hasExpired())
        QThread::msleep(20);
    if (groupAlive(group) || process.state() != QProcess::NotRunning)
        ::killpg(group, SIGKILL);
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(-1);
}

int statusOf(const QProcess& process)
{
    if (process.exitStatus() == QProcess::CrashExit)
        return 128 + (process.exitCode() > 0 ? process.exitCode() : SIGKILL);
    return process.exitCode();
}

// The work is already on its way; the coroutine only waits for it. Keeping the co_await in a function of its
// own keeps temporaries of the callers' argument lists out of the coroutine frame.
QCoro::Task<Result> awaited(QFuture<Result> future)
{
    co_return co_await future;
}

} // namespace

Result runBlocking(const QString& executable, const QStringList& arguments, std::optional<double> timeoutSeconds,
    const OnOutput& onOutput)
{
    QProcess process;
    // A bare name is a file in the current folder, never looked up on PATH.
    process.setProgram(executable.contains(QLatin1Char('/')) ? executable : QStringLiteral("./") + executable);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        QString why = process.errorString();
        return { -1, why.isEmpty() ? QStringLiteral("cannot start %1").arg(executable) : why, {} };
    }
    const pid_t group = pid_t(process.processId());

    QByteArray streamed;
    if (onOutput) {
        // Drained as it comes; a time-out is not combined with it (no caller needs both).
        while (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0) {
            // A tool that closed its output but runs on is waited for, not polled.
            if (process.bytesAvailable() == 0 && !process.waitForReadyRead(200)
                && process.state() != QProcess::NotRunning)
                process.waitForFinished(200);
            const QByteArray chunk = process.readAll();
            if (chunk.isEmpty())
                continue;
            streamed += chunk;
            onOutput(chunk);
        }
        process.waitForFinished(-1);
    }

    bool timedOut = false;
    if (!onOutput && timeoutSeconds && *timeoutSeconds > 0) {
        QDeadlineTimer deadline(qint64(*timeoutSeconds * 1000.0), Qt::PreciseTimer);
        while (process.state() != QProcess::NotRunning) {
            if (deadline.hasExpired()) {
                // A tool that ended right at the deadline is a normal run.
                if (process.waitForFinished(0))
                    break;
                timedOut = true;
                stopGroup(process, group);
                break;
            }
            process.waitForFinished(int(std::clamp<qint64>(deadline.remainingTime(), 1, INT_MAX)));
        }
    } else if (!onOutput) {
        process.waitForFinished(-1);
    }

    Result result;
    result.status = statusOf(process);
    result.output = QString::fromUtf8(streamed + process.readAll());
    if (timedOut) {
        const QString message = localized("操作超时，已终止");
        result.output = result.output.isEmpty() ? message : result.output + QLatin1Char('\n') + message;
    }
    return result;
}

QCoro::Task<Result> run(
    QString executable, QStringList arguments, std::optional<double> timeoutSeconds, OnOutput onOutput)
{
    return awaited(QtConcurrent::run(&shellPool(), [executable, arguments, timeoutSeconds, onOutput] {
        return runBlocking(executable, arguments, timeoutSeconds, onOutput);
    }));
}

QString elevator()
{
    QString chosen = qEnvironmentVariable("QUILLOTAVER_ELEVATOR");
    return chosen.isEmpty() ? QStringLiteral("/usr/bin/pkexec") : chosen;
}

Result runAdminProgramBlocking(
    const QString& program, const QStringList& arguments, const QString& prompt, const OnOutput& onOutput)
{
    // Already root and no elevator named: run the program directly, as the elevator would without asking.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QUILLOTAVER_ELEVATOR")) {
        Result direct = runBlocking(program, arguments, std::nullopt, onOutput);
        direct.prompt = prompt;
        return direct;
    }
    Result result = runBlocking(elevator(), QStringList { program } + arguments, std::nullopt, onOutput);
    // Decided by the elevator's exit code alone: a command may well print "-128" itself.
    if (result.status == elevatorDismissed || result.status == elevatorNotAuthorised) {
        result.status = cancelledStatus;
        result.output = localized("已取消授权");
    }
    result.prompt = prompt;
    return result;
}

QCoro::Task<Result> runAdminProgram(QString program, QStringList arguments, QString prompt, OnOutput onOutput)
{
    return awaited(QtConcurrent::run(&shellPool(), [program, arguments, prompt, onOutput] {
        return runAdminProgramBlocking(program, arguments, prompt, onOutput);
    }));
}

Result runAdminBlocking(const QString& command, const QString& prompt)
{
    return runAdminProgramBlocking(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command }, prompt);
}

QCoro::Task<Result> runAdmin(QString command, QString prompt)
{
    return awaited(QtConcurrent::run(&shellPool(), [command, prompt] { return runAdminBlocking(command, prompt); }));
}

QString quote(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('\'');
    for (QChar c : text) {
        if (c == QLatin1Char('\''))
            out += QLatin1String("'\\''");
        else
            out += c;
    }
    out += QLatin1Char('\'');
    return out;
}

std::optional<QString> removeCommand(const QList<Path>& paths)
{
    QString command = QStringLiteral("/bin/rm -rf --");
    for (const Path& p : paths) {
        if (!isValidUtf8(p.native()))
            return std::nullopt;
        command += QLatin1Char(' ') + quote(QString::fromStdString(p.native()));
    }
    command += QLatin1String(" 2>&1");
    return command;
}

Result removeAdminBlocking(const QList<Path>& paths, const QString& prompt)
{
    if (paths.isEmpty())
        return { 0, QString(), prompt };
    for (const Path& p : paths) {
        if (!isValidUtf8(p.native()))
            return { -1, QStringLiteral("path is not valid UTF-8: %1").arg(displayPath(p)), prompt };
    }
    return runAdminBlocking(*removeCommand(paths), prompt);
}

QCoro::Task<Result> removeAdmin(QList<Path> paths, QString prompt)
{
    return awaited(QtConcurrent::run(&shellPool(), [paths, prompt] { return removeAdminBlocking(paths, prompt); }));
}

} // namespace qv::Shell
