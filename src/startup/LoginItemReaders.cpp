/*
 * Turns what the job manager's command-line tools print into lookups: which label runs under which
 * pid, and which labels are switched off. The coroutines build a command, run it under
 * stateToolTimeout and pass the output to a parser only when the status is 0. The overloads
 * without a Manager ask launchctl and use the two text parsers here; those with a Manager ask
 * systemctl and use the parsers of platform::SystemdJobs. The path check for login applications
 * stands apart: it runs no tool and looks at the file system directly.
 */
#include "startup/LoginItemReaders.h"

#include "core/Shell.h"
#include "platform/ToolPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace qv::LoginItems {

namespace {

namespace Jobs = platform::SystemdJobs;

// A decimal 32-bit number: an optional sign, digits and nothing else, no overflow.
std::optional<qint32> strictInt(const QString& text)
{
    // The pattern comes first because toInt alone would also accept surrounding blanks. Overflow
    // is left to toInt: "2147483648" matches the pattern, yet gives none.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint32 value = text.toInt(&ok);
    return ok ? std::optional<qint32>(value) : std::nullopt;
}

QCoro::Task<Shell::Result> runSystemctl(QStringList arguments)
{
    const ToolCommand tool = toolCommand(QStringLiteral("systemctl"), arguments);
    co_return co_await Shell::run(tool.program, tool.arguments, stateToolTimeout);
}

} // namespace

QHash<QString, qint32> parseJobList(const QString& output)
{
    static const QRegularExpression blanks(QStringLiteral("[ \t]+"));
    QHash<QString, qint32> out;
    for (const QString& line : output.split(u'\n')) {
        const QStringList fields = line.split(blanks, Qt::SkipEmptyParts);
        if (fields.size() < 3)
            continue;
        // "412 0 com.example.job" maps com.example.job to 412. A line whose first field is "-" or
        // a column heading fails strictInt and is skipped.
        const auto pid = strictInt(fields.first());
        if (!pid || *pid <= 0)
            continue;
        out.insert(fields.last(), *pid);
    }
    return out;
}

QSet<QString> parseDisabledList(const QString& output)
{
    QSet<QString> out;
    for (const QString& line : output.split(u'\n')) {
        // Exactly one "=>" makes two pieces; lines with none, such as headings and braces, drop
        // out here.
        const QStringList pieces = line.split(QStringLiteral("=>"));
        if (pieces.size() != 2)
            continue;
        QString key = pieces[0];
        while (!key.isEmpty() && (key.front() == u' ' || key.front() == u'\t'))
            key.remove(0, 1);
        while (!key.isEmpty() && (key.back() == u' ' || key.back() == u'\t'))
            key.chop(1);
        // Quotes go after the outer blanks, so blanks inside the quotes stay part of the label.
        while (key.startsWith(u'"'))
            key.remove(0, 1);
        while (key.endsWith(u'"'))
            key.chop(1);
        QString value = pieces[1];
        while (!value.isEmpty() && (value.front() == u' ' || value.front() == u'\t'))
            value.remove(0, 1);
        if (value.startsWith(QStringLiteral("true")))
            out.insert(key);
    }
    return out;
}

std::optional<LoginItem::BrokenReason> loginAppBrokenReason(const std::optional<QString>& path)
{
    if (!path)
        return std::nullopt;
    QString p = path->trimmed();
    if (p.isEmpty() || !(p.startsWith(u'/') || p.startsWith(u'~')))
        return std::nullopt;
    // mid(1) keeps the slash: "~/Apps/x" becomes the home path followed by "/Apps/x".
    if (p == QStringLiteral("~") || p.startsWith(QStringLiteral("~/")))
        p = QDir::homePath() + p.mid(1);
    const QFileInfo info(p);
    // exists() follows links and is false for a dangling one; the isSymLink test keeps such a link
    // from counting as missing.
    if (info.exists() || info.isSymLink())
        return std::nullopt;
    return LoginItem::BrokenReason::missingApp;
}

QCoro::Task<QHash<QString, qint32>> runningPIDs()
{
    const ToolCommand tool = toolCommand(QStringLiteral("launchctl"), { QStringLiteral("list") });
    const Shell::Result listed = co_await Shell::run(tool.program, tool.arguments, stateToolTimeout);
    // Callers cannot tell a failed listing from one with no running jobs; both are an empty map.
    if (listed.status != 0)
        co_return {};
    co_return parseJobList(listed.output);
}

QCoro::Task<QSet<QString>> disabledLabels(const QString& domain)
{
    const ToolCommand tool = toolCommand(QStringLiteral("launchctl"), { QStringLiteral("print-disabled"), domain });
    const Shell::Result listed = co_await Shell::run(tool.program, tool.arguments, stateToolTimeout);
    if (listed.status != 0)
        co_return {};
    co_return parseDisabledList(listed.output);
}

QCoro::Task<QHash<QString, qint32>> runningPIDs(platform::SystemdJobs::Manager manager)
{
    const Shell::Result listed = co_await runSystemctl(Jobs::runningArguments(manager));
    if (listed.status != 0)
        co_return {};
    const QStringList units = Jobs::parseRunning(listed.output);
    // Two commands are needed: the first names the running units, the second asks for the main
    // pids of just those. Without names there is nothing to ask, so it stops here.
    if (units.isEmpty())
        co_return {};
    const Shell::Result shown = co_await runSystemctl(Jobs::showArguments(manager, units));
    if (shown.status != 0)
        co_return {};
    co_return Jobs::parseMainPids(shown.output);
}

QCoro::Task<QSet<QString>> disabledLabels(platform::SystemdJobs::Manager manager)
{
    const Shell::Result result = co_await runSystemctl(Jobs::disabledArguments(manager));
    if (result.status != 0)
        co_return {};
    co_return Jobs::parseDisabled(result.output);
}

} // namespace qv::LoginItems
