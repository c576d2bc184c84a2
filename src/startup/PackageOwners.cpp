#include "startup/PackageOwners.h"

#include "core/Shell.h"
#include "platform/Profile.h"
#include "platform/ToolPaths.h"

#include <QFileInfo>
#include <QHash>

namespace qv::LoginItems {

namespace {

QString trimBlanks(QString s)
{
    while (!s.isEmpty() && (s.front() == u' ' || s.front() == u'\t'))
        s.remove(0, 1);
    while (!s.isEmpty() && (s.back() == u' ' || s.back() == u'\t' || s.back() == u'\r'))
        s.chop(1);
    return s;
}

QCoro::Task<Shell::Result> runPkgutil(QStringList arguments)
{
    const ToolCommand tool = toolCommand(QStringLiteral("pkgutil"), arguments);
    co_return co_await Shell::run(tool.program, tool.arguments, packageToolTimeout);
}

} // namespace

std::optional<QString> packageIdFromFileInfo(const QString& output)
{
    for (const QString& raw : output.split(u'\n')) {
        const QString line = trimBlanks(raw);
        if (!line.startsWith(QStringLiteral("pkgid:")))
            continue;
        const QString id = trimBlanks(line.mid(6));
        if (!id.isEmpty())
            return id;
    }
    return std::nullopt;
}

QStringList packageApps(const QString& fileList)
{
    const platform::Profile& profile = platform::Profile::current();
    const QString folder = profile.packageAppFolder;
    const QString suffix = u'.' + profile.packageAppExtension;
    const int depth = int(folder.split(u'/', Qt::SkipEmptyParts).size());
    QStringList out;
    for (const QString& raw : fileList.split(u'\n')) {
        QString line = trimBlanks(raw);
        if (line.startsWith(u'/'))
            line.remove(0, 1); // a Linux file list is absolute; the other platform's is relative
        if (!line.startsWith(folder + u'/') || !line.endsWith(suffix))
            continue;
        const qsizetype pieces = line.split(u'/', Qt::SkipEmptyParts).size();
        if (pieces != depth + 1 && pieces != depth + 2)
            continue;
        const QString path = u'/' + line;
        if (!out.contains(path))
            out.append(path);
    }
    return out;
}

QCoro::Task<QList<LoginItem>> owningApp(QList<LoginItem> items)
{
    QHash<QString, QString> pathToPackage;
    QHash<QString, QString> packageToFiles;
    for (LoginItem& item : items) {
        if (item.brokenReason || item.kind == LoginItem::Kind::loginApp)
            continue;
        QStringList candidates;
        if (item.plistURL)
            candidates.append(QString::fromStdString(item.plistURL->native()));
        if (item.program && item.program->startsWith(u'/'))
            candidates.append(*item.program);
        std::optional<QString> package;
        for (const QString& candidate : candidates) {
            if (auto it = pathToPackage.constFind(candidate); it != pathToPackage.constEnd()) {
                package = *it;
                break;
            }
            // Arguments built apart from the await: the compiler rejects braced lists inside it.
            QStringList query;
            query << QStringLiteral("--file-info") << candidate;
            const Shell::Result info = co_await runPkgutil(query);
            if (info.status != 0)
                continue;
            if (auto id = packageIdFromFileInfo(info.output)) {
                pathToPackage.insert(candidate, *id);
                package = id;
                break;
            }
        }
        if (!package)
            continue;
        QString files;
        if (auto it = packageToFiles.constFind(*package); it != packageToFiles.constEnd()) {
            files = *it;
        } else {
            QStringList query;
            query << QStringLiteral("--files") << *package;
            const Shell::Result listed = co_await runPkgutil(query);
            if (listed.status != 0)
                continue;
            files = listed.output;
            packageToFiles.insert(*package, files);
        }
        const QStringList apps = packageApps(files);
        if (apps.isEmpty())
            continue;
        bool allGone = true;
        for (const QString& app : apps)
            if (QFileInfo::exists(app) || QFileInfo(app).isSymLink())
                allGone = false;
        if (!allGone)
            continue;
        item.brokenReason = LoginItem::BrokenReason::missingAssociatedApp;
        QString name = apps.first().mid(apps.first().lastIndexOf(u'/') + 1);
        name.chop(platform::Profile::current().packageAppExtension.size() + 1);
        item.appName = name;
    }
    co_return items;
}

} // namespace qv::LoginItems
