// sfltool dumpbtm: the background items the system ships, in the other platform's dump format: one record per
// package unit that can be switched on (it has an [Install] section) in /usr/lib/systemd/system (type "daemon")
// and /usr/lib/systemd/user ("agent"), below the host root. Name is the unit's Description (else its file
// name), the disposition "[enabled]" or "[disabled]" from `systemctl list-unit-files` (the machine's) and
// `systemctl --global list-unit-files` (every user's), which read the files without a running manager, and
// the URL is the unit's main program (the last ExecStart; a timer: that of the service it starts; a bare name
// found as the service manager finds it), and the Identifier the unit's file name, which tells apart units
// that run one program.

#include "platform/HostRoot.h"
#include "platform/linux/UnitFile.h"
#include "platform/tools/Subcommands.h"
#include "platform/tools/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUrl>

namespace qv::tools {

namespace {

// The keys of one unit file that the dump needs, by "Section/Key"; the last assignment wins.
QHash<QString, QString> unitKeys(const QString& file, bool& hasInstall)
{
    QHash<QString, QString> keys;
    hasInstall = false;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return keys;
    QString section;
    QString pending;
    for (const QString& raw : QString::fromUtf8(f.readAll()).split(u'\n')) {
        QString line = pending + raw.trimmed();
        pending.clear();
        if (line.endsWith(u'\\')) {
            line.chop(1);
            pending = line + u' ';
            continue;
        }
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2);
            if (section == QLatin1String("Install"))
                hasInstall = true;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = section + u'/' + line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Service/ExecStart") && value.isEmpty())
            keys.remove(key); // an empty assignment resets the list
        else
            keys.insert(key, value);
    }
    return keys;
}

// The executable of an ExecStart line: its first word without systemd's prefix characters.
QString program(const QString& execStart)
{
    const QString word = platform::UnitFile::commandProgram(execStart).value_or(QString());
    if (word.startsWith(u'/'))
        return word;
    return platform::UnitFile::findInSearchPath(word, platform::HostRoot::root()).value_or(QString());
}

// unit name -> "enabled"/"disabled"...; false when the tool failed.
bool unitStates(const QStringList& arguments, QHash<QString, QString>& states, QString& reason)
{
    const ToolRun run = runTool(QStringLiteral("systemctl"), arguments);
    if (run.status != 0) {
        reason = run.reason();
        return false;
    }
    for (const QString& line : QString::fromUtf8(run.output).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        if (fields.size() >= 2)
            states.insert(fields[0], fields[1]);
    }
    return true;
}

struct Folder {
    const char* path;
    const char* type;
    bool global;
};

} // namespace

int sfltool(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    if (arguments != QStringList { QStringLiteral("dumpbtm") }) {
        err << "usage: sfltool dumpbtm\n";
        return usageStatus;
    }
    QHash<QString, QString> systemStates;
    QHash<QString, QString> globalStates;
    QString reason;
    const QStringList listing { QStringLiteral("list-unit-files"), QStringLiteral("--no-legend"),
        QStringLiteral("--no-pager") };
    if (!unitStates(listing, systemStates, reason)
        || !unitStates(QStringList { QStringLiteral("--global") } + listing, globalStates, reason)) {
        err << "sfltool: cannot read the unit states: " << reason << '\n';
        return 1;
    }

    const Folder folders[] = {
        { "usr/lib/systemd/system", "daemon", false },
        { "lib/systemd/system", "daemon", false },
        { "usr/lib/systemd/user", "agent", true },
        { "lib/systemd/user", "agent", true },
    };
    QSet<QString> seenFolders;
    int number = 0;
    out << "========================\n Records for the package-shipped background units\n========================\n";
    for (const Folder& folder : folders) {
        const QString dir = QString::fromStdString(platform::HostRoot::path(folder.path).native());
        const QString canonical = QFileInfo(dir).canonicalFilePath();
        if (canonical.isEmpty() || seenFolders.contains(canonical))
            continue;
        seenFolders.insert(canonical);
        const QFileInfoList units = QDir(dir).entryInfoList(
            { QStringLiteral("*.service"), QStringLiteral("*.timer") }, QDir::Files, QDir::Name);
        for (const QFileInfo& unit : units) {
            if (unit.isSymLink())
                continue; // an alias of another unit
            bool hasInstall = false;
            const QHash<QString, QString> keys = unitKeys(unit.filePath(), hasInstall);
            if (!hasInstall)
                continue;
            QString exec = keys.value(QStringLiteral("Service/ExecStart"));
            if (unit.suffix() == QLatin1String("timer")) {
                QString target = keys.value(QStringLiteral("Timer/Unit"));
                if (target.isEmpty())
                    target = unit.completeBaseName() + QStringLiteral(".service");
                bool ignored = false;
                exec = unitKeys(QDir(dir).filePath(target), ignored).value(QStringLiteral("Service/ExecStart"));
            }
            const QString prog = program(exec);
            const QString name = keys.value(QStringLiteral("Unit/Description"), unit.fileName());
            const QString state = (folder.global ? globalStates : systemStates).value(unit.fileName());
            out << " #" << ++number << ":\n";
            out << "                 Name: " << (name.isEmpty() ? unit.fileName() : name) << '\n';
            out << "                 Type: " << folder.type << " (0x" << (folder.global ? "8" : "10") << ")\n";
            out << "          Disposition: "
                << (state.startsWith(QLatin1String("enabled")) ? "[enabled]" : "[disabled]") << '\n';
            out << "                  URL: "
                << (prog.isEmpty() ? QStringLiteral("(null)")
                                   : QString::fromUtf8(QUrl::fromLocalFile(prog).toEncoded()))
                << '\n';
            out << "           Identifier: " << unit.fileName() << '\n';
        }
    }
    return 0;
}

} // namespace qv::tools
