/*
 * Runs outside programs through QProcess, as the current user or as root, and turns their exit
 * status and output into results. The blocking functions work on the calling thread; the coroutine
 * forms post the same work to a separate pool and wait for its future. Removals and unit installs
 * go through runPrivileged(), which sorts the tool's protocol lines into a Reading by index. Their
 * callers then match those indexes to the paths and steps they sent, so the order of the arguments
 * must remain the order of the lists.
 */
#include "core/Shell.h"

#include "core/DeletionGuard.h"
#include "core/Format.h"
#include "platform/ErrorReason.h"
#include "platform/RootProtocol.h"
#include "platform/ToolPaths.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cerrno>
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
    // The pool is never deleted. QThreadPool's destructor waits for running tasks, so destroying
    // it at exit would hold the process until the last tool had ended.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(64);
        return p;
    }();
    return *pool;
}

// Signal 0 delivers nothing; it only tests whether some process of the group can be signalled.
bool groupAlive(pid_t group)
{
    return ::killpg(group, 0) == 0;
}

// SIGTERM to the whole group, then SIGKILL to whatever of it is still there a second later.
void stopGroup(QProcess& process, pid_t group)
{
    ::killpg(group, SIGTERM);
    QDeadlineTimer grace(killGraceMs);
    // The direct child comes first because QProcess has to reap it: until then it still counts as
    // a member of the group, and groupAlive() would stay true.
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(int(std::max<qint64>(grace.remainingTime(), 1)));
    // Descendants get what is left of the same second. If the child ended after 300 ms, they have
    // about 700 ms more.
    while (groupAlive(group) && !grace.hasExpired())
        QThread::msleep(20);
    if (groupAlive(group) || process.state() != QProcess::NotRunning)
        ::killpg(group, SIGKILL);
    // Waiting without a limit is possible here because SIGKILL can be neither caught nor ignored.
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(-1);
}

// Follows the shell's convention for a tool ended by a signal, whose number QProcess gives as the
// exit code: SIGTERM (15) becomes 143. Without a number SIGKILL is assumed, which gives 137.
int statusOf(const QProcess& process)
{
    if (process.exitStatus() == QProcess::CrashExit)
        return 128 + (process.exitCode() > 0 ? process.exitCode() : SIGKILL);
    return process.exitCode();
}

// A run with its two streams apart and, when given, bytes on its standard input.
struct Captured {
    int status = -1; // -1: it could not be launched
    QByteArray output;
    QByteArray errors;
};

Captured capture(const QString& executable, const QStringList& arguments, const QByteArray* input)
{
    QProcess process;
    // QProcess would search PATH for a name without a slash, so "tool" is turned into "./tool".
    process.setProgram(executable.contains(QLatin1Char('/')) ? executable : QStringLiteral("./") + executable);
    process.setArguments(arguments);
    // A tool that tries to read meets end of file at once instead of waiting for input nobody will
    // give.
    if (!input)
        process.setStandardInputFile(QProcess::nullDevice());
    // Runs in the child before the program starts and puts it in a process group of its own, so
    // signals sent to this program's group, such as Ctrl+C in a terminal, do not reach it.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(input ? QIODevice::ReadWrite : QIODevice::ReadOnly);
    Captured c;
    // On a failed launch the status keeps its -1 and the reason takes the place of the tool's
    // error output.
    if (!process.waitForStarted(-1)) {
        const QString why = process.errorString();
        c.errors = (why.isEmpty() ? QStringLiteral("cannot start %1").arg(executable) : why).toUtf8();
        return c;
    }
    if (input) {
        process.write(*input);
        // Closing the channel gives the tool its end of file. One that reads until the end would
        // otherwise never finish, and the unlimited wait below would never return.
        process.closeWriteChannel();
    }
    process.waitForFinished(-1);
    c.status = statusOf(process);
    c.output = process.readAllStandardOutput();
    c.errors = process.readAllStandardError();
    return c;
}

// Through the elevator, or directly when already root and no elevator is named.
Captured elevated(const QString& program, const QStringList& arguments, const QByteArray* input)
{
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QUILLOTAVER_ELEVATOR"))
        return capture(program, arguments, input);
    return capture(elevator(), QStringList { program } + arguments, input);
}

// Standard output comes first and the errors after it, not in the order the tool wrote them. The
// prompt is left empty for the caller to fill.
Result merged(const Captured& c)
{
    return { c.status, QString::fromUtf8(c.output + c.errors), {} };
}

// The work is already on its way; the coroutine only waits for it. Keeping the co_await in a function of its
// own keeps temporaries of the callers' argument lists out of the coroutine frame.
QCoro::Task<Result> awaited(QFuture<Result> future)
{
    co_return co_await future;
}

QCoro::Task<RootRemoval> awaitedRemoval(QFuture<RootRemoval> future)
{
    co_return co_await future;
}

QCoro::Task<RootInstall> awaitedInstall(QFuture<RootInstall> future)
{
    co_return co_await future;
}

} // namespace

namespace {

// Waits in one of three ways: draining output for `onOutput`, against a deadline, or without
// limit. A given `onOutput` wins, and the time-out is then ignored.
Result runBlockingIn(const QString& executable, const QStringList& arguments, std::optional<double> timeoutSeconds,
    const OnOutput& onOutput, bool cLocale)
{
    QProcess process;
    if (cLocale) {
        // LC_ALL overrides LANG and the other LC_ variables, so a tool prints its untranslated
        // messages, which a caller can parse. The rest of the environment is passed on.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        env.remove(QStringLiteral("LANGUAGE"));
        process.setProcessEnvironment(env);
    }
    // A bare name is a file in the current folder, never looked up on PATH.
    process.setProgram(executable.contains(QLatin1Char('/')) ? executable : QStringLiteral("./") + executable);
    process.setArguments(arguments);
    // Errors arrive in the same stream as the output, in the order written, unlike in capture().
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    // The group's number becomes the child's process id, which stopGroup() relies on to reach the
    // tool's own children as well. Only async-signal-safe calls may go in here, because it runs
    // between fork and exec.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        QString why = process.errorString();
        return { -1, why.isEmpty() ? QStringLiteral("cannot start %1").arg(executable) : why, {} };
    }
    // Taken while the tool runs, because processId() is 0 once it has ended, and to killpg() 0
    // means the caller's own group.
    const pid_t group = pid_t(process.processId());

    QByteArray streamed;
    // The second condition keeps the loop going after the tool has ended until its last output has
    // been handed over.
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
            // A chunk can end in the middle of a line or a multi-byte character, so the raw bytes
            // are collected and decoded in one go at the end. The callback runs on this thread and
            // gets the undecoded chunk.
            streamed += chunk;
            onOutput(chunk);
        }
        process.waitForFinished(-1);
    }

    bool timedOut = false;
    // No value, zero or a negative number means no limit. 1.5 seconds become 1500 ms.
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
            // At least 1 ms, so the loop does not spin. waitForFinished() takes an int, so a
            // longer remainder is cut to INT_MAX and the loop simply waits again.
            process.waitForFinished(int(std::clamp<qint64>(deadline.remainingTime(), 1, INT_MAX)));
        }
    } else if (!onOutput) {
        process.waitForFinished(-1);
    }

    Result result;
    result.status = statusOf(process);
    // `streamed` is empty unless there was a callback; then it holds what the loop already took
    // out of the process.
    result.output = QString::fromUtf8(streamed + process.readAll());
    // Output from before the time-out is kept, with the message on a line after it. The status
    // remains the tool's own: 143 if SIGTERM ended it, or its own exit code if it handled the
    // signal.
    if (timedOut) {
        const QString message = localized("操作超时，已终止");
        result.output = result.output.isEmpty() ? message : result.output + QLatin1Char('\n') + message;
    }
    return result;
}

} // namespace

Result runBlocking(const QString& executable, const QStringList& arguments, std::optional<double> timeoutSeconds,
    const OnOutput& onOutput)
{
    return runBlockingIn(executable, arguments, timeoutSeconds, onOutput, false);
}

Result runBlockingInCLocale(
    const QString& executable, const QStringList& arguments, std::optional<double> timeoutSeconds)
{
    return runBlockingIn(executable, arguments, timeoutSeconds, {}, true);
}

QCoro::Task<Result> run(
    QString executable, QStringList arguments, std::optional<double> timeoutSeconds, OnOutput onOutput)
{
    // Not a coroutine itself, so the work is queued by the call and not by the later co_await. The
    // lambda copies its arguments because it may outlive the caller's.
    return awaited(QtConcurrent::run(&shellPool(), [executable, arguments, timeoutSeconds, onOutput] {
        return runBlocking(executable, arguments, timeoutSeconds, onOutput);
    }));
}

QString elevator()
{
    QString chosen = qEnvironmentVariable("QUILLOTAVER_ELEVATOR");
    return chosen.isEmpty() ? QStringLiteral("/usr/bin/pkexec") : chosen;
}

Result runAdminProgramBlocking(const QString& program, const QStringList& arguments, const QString& prompt)
{
    Result result = merged(elevated(program, arguments, nullptr));
    // Decided by the elevator's exit code alone: a command may well print "-128" itself.
    if (result.status == elevatorDismissed || result.status == elevatorNotAuthorised) {
        result.status = cancelledStatus;
        result.output = localized("已取消授权");
    }
    result.prompt = prompt;
    return result;
}

Result runAdminProgramBlocking(
    const QString& program, const QStringList& arguments, const QByteArray& input, const QString& prompt)
{
    // The bytes go to the elevator's standard input, or straight to the program's when no elevator
    // is used.
    Result result = merged(elevated(program, arguments, &input));
    if (result.status == elevatorDismissed || result.status == elevatorNotAuthorised) {
        // Both elevator statuses become the single cancelledStatus, so callers have one value to
        // test, and the elevator's own text gives way to a short message.
        result.status = cancelledStatus;
        result.output = localized("已取消授权");
    }
    result.prompt = prompt;
    return result;
}

QCoro::Task<Result> runAdminProgram(QString program, QStringList arguments, QString prompt, OnOutput onOutput)
{
    if (!onOutput)
        return awaited(QtConcurrent::run(&shellPool(),
            [program, arguments, prompt] { return runAdminProgramBlocking(program, arguments, prompt); }));
    return awaited(QtConcurrent::run(&shellPool(), [program, arguments, prompt, onOutput] {
        // elevated() collects output only at the end, so streaming goes through runBlocking() and
        // has to repeat its choice between a direct and an elevated run.
        const bool direct = ::geteuid() == 0 && qEnvironmentVariableIsEmpty("QUILLOTAVER_ELEVATOR");
        Result result = direct ? runBlocking(program, arguments, std::nullopt, onOutput)
                               : runBlocking(elevator(), QStringList { program } + arguments, std::nullopt, onOutput);
        // In a direct run 126 and 127 come from the program itself, so they are passed on
        // unchanged instead of being read as a cancel.
        if (!direct && (result.status == elevatorDismissed || result.status == elevatorNotAuthorised)) {
            result.status = cancelledStatus;
            result.output = localized("已取消授权");
        }
        result.prompt = prompt;
        return result;
    }));
}

Result runAdminBlocking(const QString& command, const QString& prompt)
{
    // The shell parses the whole command, so any path or name placed in it has to go through
    // quote() first.
    return runAdminProgramBlocking(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command }, prompt);
}

QCoro::Task<Result> runAdmin(QString command, QString prompt)
{
    return awaited(QtConcurrent::run(&shellPool(), [command, prompt] { return runAdminBlocking(command, prompt); }));
}

// Inside single quotes the shell takes everything literally except the quote itself, so that one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. Empty text
// becomes '' and so remains an argument.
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

namespace {

namespace proto = platform::RootProtocol;

// The {0} is filled in after the text has been localised, so a translation must keep it.
const char* const kCannotRun = "无法运行管理员命令：{0}";
const char* const kCancelled = "已取消授权";
const char* const kUnreported = "管理员命令没有报告此项的结果，未删除";
const char* const kLink = "安全校验未通过：路径中有符号链接";
const char* const kOtherDevice = "其中有另一个磁盘或分区上的内容，未删除";
const char* const kTooLarge = "服务配置文件过大";
const char* const kExitStatus = "退出状态 {0}";

QString firstLine(const QByteArray& bytes)
{
    // The first trim removes leading blank lines, so "\n\nno access\nmore" gives "no access" and
    // not an empty text.
    return QString::fromUtf8(bytes).trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
}

// For packageOwned the detail is passed into the message; for system it is an errno in decimal, so
// "13" gives the text of EACCES. The switch has no default, which lets the compiler warn about a
// code without a case.
QString failureText(const proto::Line& line)
{
    using platform::GuardJudgement::Code;
    const QString detail = QString::fromUtf8(line.detail);
    switch (line.code) {
    case proto::Code::invalid:
        return DeletionGuard::reasonText(Code::invalid);
    case proto::Code::protectedPath:
        return DeletionGuard::reasonText(Code::protectedPath);
    case proto::Code::notAllowed:
        return DeletionGuard::reasonText(Code::notAllowed);
    case proto::Code::packageOwned:
        return DeletionGuard::reasonText(Code::packageOwned, detail);
    case proto::Code::packageDatabase:
        return DeletionGuard::reasonText(Code::packageDatabase);
    case proto::Code::notService:
        return DeletionGuard::reasonText(Code::notService);
    case proto::Code::link:
        return localized(kLink);
    case proto::Code::notdir:
        return platform::errorReason(ENOTDIR);
    case proto::Code::missing:
        return platform::errorReason(ENOENT);
    case proto::Code::device:
        return localized(kOtherDevice);
    case proto::Code::exists:
        return platform::errorReason(EEXIST);
    case proto::Code::tooLarge:
        return localized(kTooLarge);
    case proto::Code::system:
        break;
    }
    bool ok = false;
    const int err = detail.toInt(&ok);
    // A detail that is not a positive number falls back to the general input/output error.
    return platform::errorReason(ok && err > 0 ? err : EIO);
}

// What one elevated run of a privileged subcommand said, read from its standard output.
struct Reading {
    // Its output holds only what was not a protocol line, or the message when the run failed or
    // was cancelled.
    Result run;
    bool cancelled = false;
    QString failure; // the run could not happen: every item carries it
    QHash<int, proto::Line> items; // ok and fail lines by index
    // Kept apart from `items` because both count from 0: path 0 and step 0 can occur in the same
    // run.
    QHash<int, proto::Line> steps;
};

// Starts the tool without elevation, so it shows whether the tool can run at all without asking
// anyone for a password.
bool probes(const QString& tool)
{
    const ToolCommand probe = toolCommand(tool, { QStringLiteral("--probe") });
    const Captured c = capture(probe.program, probe.arguments, nullptr);
    return c.status == 0 && c.output.startsWith(proto::readyLine());
}

QString cannotRun(const QString& why)
{
    return fill(localized(kCannotRun), { why });
}

// Runs the tool (a privileged subcommand through the tool map) elevated and reads its lines.
Reading runPrivileged(const QString& tool, const QStringList& arguments, const QByteArray* input, const QString& prompt)
{
    Reading r;
    r.run.prompt = prompt;
    const ToolCommand command = toolCommand(tool, arguments);
    const QFileInfo program(command.program);
    // Checked before elevating, so nobody has to authorise a program that cannot start.
    if (!program.isFile() || !program.isExecutable()) {
        r.failure = cannotRun(
            QStringLiteral("%1（%2）").arg(command.program, platform::errorReason(program.exists() ? EACCES : ENOENT)));
        r.run.status = -1;
        r.run.output = r.failure;
        return r;
    }
    const Captured c = elevated(command.program, command.arguments, input);
    r.run.status = c.status;
    bool reported = false;
    QByteArray other;
    for (const QByteArray& text : c.output.split('\n')) {
        const std::optional<proto::Line> line = proto::parse(text);
        if (!line) {
            if (!text.isEmpty())
                other += text + '\n';
            continue;
        }
        // Set for any protocol line, also one of a kind stored in neither table, since even that
        // proves the tool ran.
        reported = true;
        if (line->kind == proto::Line::Kind::ok || line->kind == proto::Line::Kind::fail)
            r.items.insert(line->index, *line);
        else if (line->kind == proto::Line::Kind::step)
            r.steps.insert(line->index, *line);
    }
    r.run.output = QString::fromUtf8(other + c.errors);
    // From here the exit status no longer decides: each item is judged by its own line, and an
    // item without one counts as unreported.
    if (reported)
        return r;
    // Nothing of the shim's own: it never ran. The elevator's 126 and 127 are a cancel only when the shim
    // could have run; otherwise (and for any other status) the command failed to run.
    if ((c.status == elevatorDismissed || c.status == elevatorNotAuthorised) && probes(tool)) {
        r.cancelled = true;
        r.run.status = cancelledStatus;
        r.run.output = localized(kCancelled);
        return r;
    }
    // The error stream goes first, so its first line is preferred to anything on standard output.
    // If both are empty, the exit status is shown instead.
    const QString why = firstLine(c.errors + '\n' + other);
    r.failure = cannotRun(why.isEmpty() ? fill(localized(kExitStatus), { QString::number(c.status) }) : why);
    return r;
}

QString itemReason(const Reading& r, int index, bool* done)
{
    *done = false;
    // A cancel or a failed run applies to every item, so both are tested before the item's own
    // line.
    if (r.cancelled)
        return localized(kCancelled);
    if (!r.failure.isEmpty())
        return r.failure;
    const auto it = r.items.constFind(index);
    // Without an explicit ok line the item counts as not done, so nothing is reported as removed
    // merely because no error came.
    if (it == r.items.constEnd())
        return localized(kUnreported);
    if (it->kind == proto::Line::Kind::ok) {
        *done = true;
        return {};
    }
    return failureText(*it);
}

StepOutcome stepOutcome(const Reading& r, int index, const RootStep& step)
{
    // A step without a line keeps ran = false and status -1, which sets it apart from one that ran
    // and failed.
    StepOutcome out { step, false, -1, {} };
    const auto it = r.steps.constFind(index);
    if (it != r.steps.constEnd()) {
        out.ran = true;
        out.status = it->status;
        out.detail = QString::fromUtf8(it->detail);
    }
    return out;
}

QString stepOption(RootStep::Kind kind)
{
    switch (kind) {
    case RootStep::Kind::stop:
        return QStringLiteral("--stop");
    case RootStep::Kind::disableNow:
        return QStringLiteral("--disable-now");
    case RootStep::Kind::globalDisable:
        return QStringLiteral("--global-disable");
    case RootStep::Kind::flatpakUninstallSystem:
        return QStringLiteral("--flatpak-uninstall-system");
    case RootStep::Kind::aptRemove:
        return QStringLiteral("--apt-remove");
    case RootStep::Kind::snapRemove:
        return QStringLiteral("--snap-remove");
    case RootStep::Kind::daemonReload:
        break;
    }
    // daemonReload leaves the switch to end here, so the function returns a value on every path.
    return QStringLiteral("--daemon-reload");
}

} // namespace

RootRemoval removeAsRootBlocking(const QList<Path>& paths, const QString& prompt, const RootOptions& options)
{
    RootRemoval out;
    out.run.prompt = prompt;
    // With neither paths nor steps it returns before any elevation, so nobody is asked to
    // authorise an empty run.
    if (paths.isEmpty() && options.steps.isEmpty())
        return out;
    QStringList arguments;
    if (options.serviceFiles)
        arguments << QStringLiteral("--service-file");
    for (const RootStep& step : options.steps) {
        arguments << stepOption(step.kind);
        // A reload has no name to pass. Stopping a.service, reloading and removing /x gives:
        // --stop a.service --daemon-reload -- /x.
        if (step.kind != RootStep::Kind::daemonReload)
            arguments << step.name;
    }
    // The customary end of options, after which a path that starts with a dash is not taken for
    // one.
    arguments << QStringLiteral("--");
    for (const Path& p : paths)
        arguments << pathToText(p);
    const Reading r = runPrivileged(QStringLiteral("remove"), arguments, nullptr, prompt);
    out.run = r.run;
    out.cancelled = r.cancelled;
    out.failure = r.failure;
    // The position in the list is the index the tool reports under. Each path gets an entry in the
    // given order, also after a cancel or a failed run.
    for (qsizetype i = 0; i < paths.size(); ++i) {
        bool removed = false;
        const QString reason = itemReason(r, int(i), &removed);
        out.paths.append({ paths.at(i), removed, reason });
    }
    for (qsizetype i = 0; i < options.steps.size(); ++i)
        out.steps.append(stepOutcome(r, int(i), options.steps.at(i)));
    return out;
}

QCoro::Task<RootRemoval> removeAsRoot(QList<Path> paths, QString prompt, RootOptions options)
{
    return awaitedRemoval(QtConcurrent::run(
        &shellPool(), [paths, prompt, options] { return removeAsRootBlocking(paths, prompt, options); }));
}

RootInstall installUnitAsRootBlocking(const Path& path, const QByteArray& bytes, const QString& prompt)
{
    // The unit's content travels on standard input; only its path is an argument.
    const Reading r
        = runPrivileged(QStringLiteral("install-unit"), { QStringLiteral("--"), pathToText(path) }, &bytes, prompt);
    RootInstall out;
    out.run = r.run;
    out.cancelled = r.cancelled;
    // The single path is item 0, and itemReason() sets `installed` through the pointer.
    out.reason = itemReason(r, 0, &out.installed);
    // No option asks for the reload here; its outcome is read from step 0, and ran stays false if
    // the tool reported none.
    out.reload = stepOutcome(r, 0, { RootStep::Kind::daemonReload, {} });
    return out;
}

QCoro::Task<RootInstall> installUnitAsRoot(Path path, QByteArray bytes, QString prompt)
{
    return awaitedInstall(QtConcurrent::run(
        &shellPool(), [path, bytes, prompt] { return installUnitAsRootBlocking(path, bytes, prompt); }));
}

} // namespace qv::Shell
