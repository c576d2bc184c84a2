/*
 * Finds login items left behind by applications that are gone. The pass asks pkgutil which package
 * installed an item's job file or program, reads that package's file list, and marks the item when
 * the application bundles on the list are all missing from disk. Two maps, path to package and
 * package to file list, carry answers from one item to the next. On Linux they are filled up front
 * by one combined query and grouped list reads, and the item loop then looks them up; elsewhere
 * the loop asks as it goes and fills them itself.
 */
#include "startup/PackageOwners.h"

#include "core/Shell.h"
#include "platform/Profile.h"
#include "platform/ToolPaths.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <vector>

namespace qv::LoginItems {

namespace {

// A carriage return is dropped at the end only, which is where splitting CRLF output at line feeds
// leaves it.
QString trimBlanks(QString s)
{
    while (!s.isEmpty() && (s.front() == u' ' || s.front() == u'\t'))
        s.remove(0, 1);
    while (!s.isEmpty() && (s.back() == u' ' || s.back() == u'\t' || s.back() == u'\r'))
        s.chop(1);
    return s;
}

QCoro::Task<Shell::Result> runPkgutil(QStringList arguments, double timeout = packageToolTimeout)
{
    const ToolCommand tool = toolCommand(QStringLiteral("pkgutil"), arguments);
    co_return co_await Shell::run(tool.program, tool.arguments, timeout);
}

// Where a query reads the whole package database, the pass asks about every candidate at once.
bool batchedQueries()
{
    return platform::Profile::current().kind == platform::Profile::Kind::linux;
}

// The batch gathering and the item loop both filter with this test, so the paths asked about up
// front are the ones looked up later.
bool examined(const LoginItem& item)
{
    return !item.brokenReason && item.kind != LoginItem::Kind::loginApp;
}

// The job file first, then an absolute program.
QStringList candidatesOf(const LoginItem& item)
{
    QStringList candidates;
    if (item.plistURL)
        candidates.append(QString::fromStdString(item.plistURL->native()));
    if (item.program && item.program->startsWith(u'/'))
        candidates.append(*item.program);
    return candidates;
}

} // namespace

std::optional<QString> packageIdFromFileInfo(const QString& output)
{
    for (const QString& raw : output.split(u'\n')) {
        const QString line = trimBlanks(raw);
        if (!line.startsWith(QStringLiteral("pkgid:")))
            continue;
        // 6 is the length of "pkgid:". A blank remainder does not end the search; a later line may
        // still name the package.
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
    // The folder's own part count. For a folder "A/B" it is 2, so a bundle directly inside has 3
    // parts and one in a subfolder has 4; files deeper inside a bundle have more or lack the
    // suffix.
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

QHash<QString, std::optional<QString>> parseFileInfoBlocks(const QString& output)
{
    QHash<QString, std::optional<QString>> out;
    QString path;
    bool inBlock = false;
    for (const QString& raw : output.split(u'\n')) {
        const QString line = trimBlanks(raw);
        if (line.startsWith(QStringLiteral("path:"))) {
            path = trimBlanks(line.mid(5));
            inBlock = !path.isEmpty();
            // Entered without a package first, so a path with no "pkgid:" line still appears in
            // the result. A repeated path keeps the package it already has.
            if (inBlock && !out.contains(path))
                out.insert(path, std::nullopt);
        } else if (inBlock && line.startsWith(QStringLiteral("pkgid:"))) {
            const QString id = trimBlanks(line.mid(6));
            if (!id.isEmpty() && !out.value(path))
                out.insert(path, id);
        }
    }
    return out;
}

QCoro::Task<QList<LoginItem>> owningApp(QList<LoginItem> items)
{
    QHash<QString, QString> pathToPackage;
    QHash<QString, QString> packageToFiles;
    const bool batched = batchedQueries();
    if (batched) {
        QStringList all;
        for (const LoginItem& item : items)
            if (examined(item))
                for (const QString& candidate : candidatesOf(item))
                    if (!all.contains(candidate))
                        all.append(candidate);
        if (!all.isEmpty()) {
            QStringList query { QStringLiteral("--file-info") };
            query += all;
            // One run stands for many single queries, so it gets their time together, within reason.
            const double timeout = std::min(60.0, packageToolTimeout * double(std::max<qsizetype>(1, all.size() / 50)));
            const Shell::Result info = co_await runPkgutil(query, timeout);
            // After a failed run the map stays empty, so no item finds a package and none is
            // marked.
            if (info.status == 0) {
                const auto blocks = parseFileInfoBlocks(info.output);
                for (auto it = blocks.cbegin(); it != blocks.cend(); ++it)
                    if (it.value())
                        pathToPackage.insert(it.key(), *it.value());
            }
        }
        // Each file list is a database read of its own: the packages the jobs need are fetched a few at a time.
        QStringList packages;
        for (const LoginItem& item : items) {
            if (!examined(item))
                continue;
            for (const QString& candidate : candidatesOf(item))
                if (auto it = pathToPackage.constFind(candidate); it != pathToPackage.constEnd()) {
                    if (!packages.contains(*it))
                        packages.append(*it);
                    // Only the first owned candidate counts, the same choice the item loop makes,
                    // so no list is fetched that the loop would not use.
                    break;
                }
        }
        constexpr qsizetype parallelLists = 8;
        // Twenty packages go as 8, 8 and 4; a group is finished before the next one starts.
        for (qsizetype start = 0; start < packages.size(); start += parallelLists) {
            const QStringList chunk = packages.mid(start, parallelLists);
            std::vector<QCoro::Task<Shell::Result>> runs;
            for (const QString& package : chunk)
                runs.push_back(runPkgutil({ QStringLiteral("--files"), package }));
            // A QCoro task starts when it is created, so awaiting in order only collects the
            // results. Position i in the runs matches position i in the chunk.
            for (size_t i = 0; i < runs.size(); ++i) {
                const Shell::Result listed = co_await runs[i];
                // A failed list is not stored, so the item loop asks for that package once more.
                if (listed.status == 0)
                    packageToFiles.insert(chunk[qsizetype(i)], listed.output);
            }
        }
    }
    // The list is the coroutine's own parameter, kept in its frame, so this reference stays valid
    // across the awaits below.
    for (LoginItem& item : items) {
        if (!examined(item))
            continue;
        std::optional<QString> package;
        for (const QString& candidate : candidatesOf(item)) {
            if (auto it = pathToPackage.constFind(candidate); it != pathToPackage.constEnd()) {
                package = *it;
                break;
            }
            if (batched)
                continue; // the one query already said: no package, or the database could not be read
            // Arguments built apart from the await: the compiler rejects braced lists inside it.
            QStringList query;
            query << QStringLiteral("--file-info") << candidate;
            const Shell::Result info = co_await runPkgutil(query);
            // A failed query falls through to the next candidate and is not remembered: another
            // item with the same path asks again.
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
        // Without this check a package that lists no applications would count as having lost them
        // all, since the loop below would find nothing present.
        if (apps.isEmpty())
            continue;
        bool allGone = true;
        // exists() follows links and is false for a dangling one, so the link itself is tested
        // too: an application whose link remains is not treated as gone.
        for (const QString& app : apps)
            if (QFileInfo::exists(app) || QFileInfo(app).isSymLink())
                allGone = false;
        if (!allGone)
            continue;
        item.brokenReason = LoginItem::BrokenReason::missingAssociatedApp;
        QString name = apps.first().mid(apps.first().lastIndexOf(u'/') + 1);
        // Drops the extension and its dot: with the extension "app", "Foo.app" loses 4 characters
        // and becomes "Foo".
        name.chop(platform::Profile::current().packageAppExtension.size() + 1);
        item.appName = name;
    }
    co_return items;
}

} // namespace qv::LoginItems
