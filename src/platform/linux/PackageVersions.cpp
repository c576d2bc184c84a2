#include "platform/linux/PackageVersions.h"

#include <QProcess>
#include <QSet>

namespace qv::platform {

namespace {

constexpr int timeoutMs = 8000;

std::optional<QByteArray> run(const QString& tool, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(tool, args, QIODevice::ReadOnly);
    if (!p.waitForStarted(timeoutMs))
        return std::nullopt;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return std::nullopt;
    }
    // "no path found" for some of the files still exits 1 with the other owners printed; a crash is nothing.
    if (p.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return p.readAllStandardOutput();
}

} // namespace

QHash<std::string, QString> packageVersions(
    const QList<Path>& files, const QString& program, const QStringList& leadArguments)
{
    QHash<std::string, QString> out;
    // A bare name would be searched on PATH; only a resolved tool is run.
    if (files.isEmpty() || !program.startsWith(QLatin1Char('/')))
        return out;
    QStringList args = leadArguments;
    args.append(QStringLiteral("-S"));
    for (const Path& f : files)
        args.append(QString::fromStdString(f.native()));
    auto owners = run(program, args);
    if (!owners)
        return out;

    // "pkg[:arch][, pkg2]: /path"; diversion lines ("diversion by ...") are not ownership.
    QHash<std::string, QString> ownerOf;
    QSet<QString> packages;
    for (const QByteArray& line : owners->split('\n')) {
        if (line.startsWith("diversion by"))
            continue;
        const qsizetype sep = line.indexOf(": /");
        if (sep <= 0)
            continue;
        QString pkg = QString::fromUtf8(line.first(sep)).split(QLatin1String(", ")).first().trimmed();
        pkg = pkg.section(QLatin1Char(':'), 0, 0);
        if (pkg.isEmpty())
            continue;
        ownerOf.insert(line.sliced(sep + 2).toStdString(), pkg);
        packages.insert(pkg);
    }
    if (packages.isEmpty())
        return out;

    QStringList wargs = leadArguments;
    wargs << QStringLiteral("-W") << QStringLiteral("-f=${Package}\\t${Version}\\n");
    wargs.append(QStringList(packages.begin(), packages.end()));
    auto versions = run(program, wargs);
    if (!versions)
        return out;
    QHash<QString, QString> versionOf;
    for (const QByteArray& line : versions->split('\n')) {
        const QList<QByteArray> parts = line.split('\t');
        if (parts.size() == 2 && !parts[0].isEmpty() && !parts[1].trimmed().isEmpty())
            versionOf.insert(QString::fromUtf8(parts[0]), QString::fromUtf8(parts[1]).trimmed());
    }
    for (auto it = ownerOf.cbegin(); it != ownerOf.cend(); ++it)
        if (auto v = versionOf.constFind(it.value()); v != versionOf.cend())
            out.insert(it.key(), *v);
    return out;
}

} // namespace qv::platform
