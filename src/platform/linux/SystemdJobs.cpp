/*
 * Builds argument lists for the service manager's control tool and reads the text it prints back
 * into names and process ids. Each argument builder has a parser that relies on the output shape
 * its options ask for, so the two have to change together. Nothing is run or remembered here.
 */
#include "platform/linux/SystemdJobs.h"

#include "platform/linux/UnitFile.h"

#include <QRegularExpression>

#include <optional>

namespace qv::platform::SystemdJobs {

namespace {

QStringList withManager(Manager manager, QStringList arguments)
{
    // The option goes in front because showArguments ends with "--" and unit names; appended
    // there, it would be taken for a unit.
    if (manager == Manager::user)
        arguments.prepend(QStringLiteral("--user"));
    return arguments;
}

QStringList words(const QString& line)
{
    return line.split(QRegularExpression("[ \t]+"), Qt::SkipEmptyParts);
}

} // namespace

QStringList disabledArguments(Manager manager)
{
    return withManager(manager, { "list-unit-files", "--state=disabled,masked", "--no-legend" });
}

QStringList runningArguments(Manager manager)
{
    return withManager(manager, { "list-units", "--type=service", "--state=running", "--no-legend", "--plain" });
}

QStringList showArguments(Manager manager, const QStringList& units)
{
    // The "--" keeps a unit name that starts with a dash, such as "-.mount", from being read as an
    // option.
    return withManager(manager, QStringList { "show", "-p", "Id", "-p", "MainPID", "--" } + units);
}

QSet<QString> parseDisabled(const QString& output)
{
    QSet<QString> out;
    for (const QString& line : output.split(u'\n')) {
        const QStringList w = words(line);
        // The size test guards w[1] and drops blank lines.
        if (w.size() >= 2 && UnitFile::isValidUnitName(w[0])
            && (w[1] == QStringLiteral("disabled") || w[1] == QStringLiteral("masked")))
            out.insert(w[0]);
    }
    return out;
}

QStringList parseRunning(const QString& output)
{
    QStringList out;
    for (const QString& line : output.split(u'\n')) {
        const QStringList w = words(line);
        // Repeats are dropped while the tool's order is kept.
        if (!w.isEmpty() && w[0].endsWith(QStringLiteral(".service")) && UnitFile::isValidUnitName(w[0])
            && !out.contains(w[0]))
            out.append(w[0]);
    }
    return out;
}

QHash<QString, qint32> parseMainPids(const QString& output)
{
    QHash<QString, qint32> out;
    QString id;
    std::optional<qint32> pid;
    // Closes one block. Clearing both values keeps a block without a pid from taking over the
    // previous one's.
    const auto flush = [&] {
        if (!id.isEmpty() && pid && *pid > 0)
            out.insert(id, *pid);
        id.clear();
        pid.reset();
    };
    for (QString line : output.split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty()) {
            flush();
        } else if (line.startsWith(QStringLiteral("Id="))) {
            id = line.mid(3);
        } else if (line.startsWith(QStringLiteral("MainPID="))) {
            bool ok = false;
            const qint32 value = line.mid(8).toInt(&ok);
            pid = ok ? std::optional<qint32>(value) : std::nullopt;
        }
    }
    // The last block need not end with a blank line.
    flush();
    return out;
}

} // namespace qv::platform::SystemdJobs
