// pkgutil over the package database: which package installed a file, and a package's file list, in the other
// platform's output format.
//
// --file-info P...  one block per path: "path: P", then "pkgid: <package>" when a package owns it. Every path
//                   is asked in one dpkg-query -S run (a run reads the whole database); exit 0 when it was read.
// --files PKG       the package's files relative to "/", one a line (dpkg-query -L).

#include "platform/tools/Subcommands.h"
#include "platform/tools/ToolRun.h"

#include <QHash>
#include <QSet>

#include <sys/stat.h>

namespace qv::tools {

namespace {

constexpr int databaseTimeoutMs = 60'000;

// The database's patterns are globs: every character a glob gives meaning is matched literally.
QString literalPattern(const QString& path)
{
    QString out;
    out.reserve(path.size() + 8);
    for (QChar c : path) {
        if (c == u'*' || c == u'?' || c == u'[' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out;
}

bool isLink(const char* path)
{
    struct stat st { };
    return ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

// With /bin, /sbin and /lib* links into /usr, the database may record either spelling of one file.
QString mergedUsrAlias(const QString& path)
{
    static const QStringList tops { "bin", "sbin", "lib", "lib32", "lib64", "libx32" };
    for (const QString& top : tops) {
        const QString bare = u'/' + top;
        if (path.startsWith(bare + u'/')) {
            if (isLink(bare.toLocal8Bit().constData()))
                return QStringLiteral("/usr") + path;
            return {};
        }
        if (path.startsWith(QStringLiteral("/usr") + bare + u'/')) {
            if (isLink(bare.toLocal8Bit().constData()))
                return path.mid(4);
            return {};
        }
    }
    return {};
}

// "owner[, owner...]: /path" lines, the first owner kept; diversion notes are not ownership.
QHash<QString, QString> parseSearchOutput(const QString& output)
{
    QHash<QString, QString> owners;
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QStringLiteral("diversion by ")) || line.startsWith(QStringLiteral("local diversion")))
            continue;
        const qsizetype sep = line.indexOf(QStringLiteral(": /"));
        if (sep <= 0)
            continue;
        const QString owner = line.left(sep).section(u',', 0, 0).trimmed();
        const QString path = line.mid(sep + 2);
        if (!owner.isEmpty() && !owners.contains(path))
            owners.insert(path, owner);
    }
    return owners;
}

int fileInfo(const QStringList& paths, QTextStream& out, QTextStream& err)
{
    QStringList patterns;
    QSet<QString> asked;
    const auto ask = [&](const QString& p) {
        if (!p.isEmpty() && !asked.contains(p)) {
            asked.insert(p);
            patterns << literalPattern(p);
        }
    };
    for (const QString& p : paths) {
        // A line break would split the answer's lines; such a path is never owned here.
        if (p.startsWith(u'/') && !p.contains(u'\n') && !p.contains(u'\r')) {
            ask(p);
            ask(mergedUsrAlias(p));
        }
    }
    QHash<QString, QString> owners;
    if (!patterns.isEmpty()) {
        QStringList arguments { QStringLiteral("-S"), QStringLiteral("--") };
        arguments += patterns;
        const ToolRun run = runTool(QStringLiteral("dpkg-query"), arguments, databaseTimeoutMs);
        // 1 only says some pattern matched nothing; anything else means the database was not read.
        if (run.status != 0 && run.status != 1) {
            err << "Error: cannot read the package database: " << run.reason() << '\n';
            return 1;
        }
        owners = parseSearchOutput(QString::fromUtf8(run.output));
    }
    for (const QString& p : paths) {
        if (p.contains(u'\n') || p.contains(u'\r'))
            continue;
        out << "path: " << p << '\n';
        QString owner = owners.value(p);
        if (owner.isEmpty()) {
            const QString alias = mergedUsrAlias(p);
            if (!alias.isEmpty())
                owner = owners.value(alias);
        }
        if (!owner.isEmpty())
            out << "pkgid: " << owner << '\n';
        out << '\n';
    }
    return 0;
}

int files(const QString& package, QTextStream& out, QTextStream& err)
{
    const ToolRun run = runTool(
        QStringLiteral("dpkg-query"), { QStringLiteral("-L"), QStringLiteral("--"), package }, databaseTimeoutMs);
    if (run.status != 0) {
        err << "No receipt for '" << package << "' found: " << run.reason() << '\n';
        return 1;
    }
    for (const QString& line : QString::fromUtf8(run.output).split(u'\n', Qt::SkipEmptyParts)) {
        // Diversion notes name no file of the package; "/." is the root itself.
        if (!line.startsWith(u'/') || line == QStringLiteral("/."))
            continue;
        out << line.mid(1) << '\n';
    }
    return 0;
}

} // namespace

int pkgutil(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    if (arguments.size() >= 2 && arguments[0] == QStringLiteral("--file-info"))
        return fileInfo(arguments.mid(1), out, err);
    if (arguments.size() == 2 && arguments[0] == QStringLiteral("--files"))
        return files(arguments[1], out, err);
    err << "usage: pkgutil --file-info <path>... | --files <package>\n";
    return usageStatus;
}

} // namespace qv::tools
