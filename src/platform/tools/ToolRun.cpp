/*
 * Runs a host tool to its end while the caller blocks, and splits lines of escaped terse output.
 * The time-out applies to the start and again to the finish, so a run can take longer than
 * timeoutMs. status stays -1 unless the process exits normally, and reason() falls back on it when
 * neither stream has text.
 */
#include "platform/tools/ToolRun.h"

#include "platform/ToolPaths.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace qv::tools {

QString ToolRun::reason() const
{
    for (const QByteArray& stream : { errors, output }) {
        const QString text = QString::fromUtf8(stream).trimmed();
        if (!text.isEmpty())
            return text.section(QLatin1Char('\n'), 0, 0).trimmed();
    }
    return status == -1 ? QStringLiteral("the tool did not run") : QStringLiteral("exit status %1").arg(status);
}

ToolRun runTool(const QString& tool, const QStringList& arguments, int timeoutMs)
{
    const ToolCommand command = toolCommand(tool, arguments);
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    // A tool that reads its input meets the end at once instead of waiting for the time-out.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    ToolRun run;
    if (!process.waitForStarted(timeoutMs)) {
        run.errors = process.errorString().toUtf8();
        // A path is looked up on disk, a bare name in PATH; a program that exists but cannot be
        // started is not missing.
        run.missing = process.error() == QProcess::FailedToStart
            && (command.program.contains(QLatin1Char('/')) ? !QFileInfo::exists(command.program)
                                                           : QStandardPaths::findExecutable(command.program).isEmpty());
        return run;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Gives the killed process up to a second to end before the QProcess is destroyed.
        process.waitForFinished(1000);
        run.errors = QByteArrayLiteral("timed out");
        return run;
    }
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

QStringList terseFields(const QString& line, int maxFields)
{
    QStringList fields;
    QString field;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // A backslash before any other character, or at the end, stays as text.
        if (c == QLatin1Char('\\') && i + 1 < line.size()
            && (line[i + 1] == QLatin1Char(':') || line[i + 1] == QLatin1Char('\\'))) {
            field += line[++i];
            continue;
        }
        // With maxFields 2, "a:b:c" gives "a" and "b:c"; escapes are still read back in the last
        // field.
        if (c == QLatin1Char(':') && (maxFields < 0 || fields.size() + 1 < maxFields)) {
            fields << field;
            field.clear();
            continue;
        }
        field += c;
    }
    fields << field;
    return fields;
}

} // namespace qv::tools
