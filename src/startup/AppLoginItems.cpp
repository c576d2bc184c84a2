/*
 * Finds the login items and loaded jobs that belong to one application and removes them, using
 * osascript and launchctl or, under the Linux profile, autostart entries and systemctl.
 * stopBackgroundItems gathers the bundle's identifiers and names, awaits bootoutJobs to stop the
 * jobs, then hands the names to deleteLoginApp. Both deleteLoginApp and appLoginItems match
 * against listLoginItems, so an empty or failed listing ends them early with an empty result.
 * Names and identifiers are compared in lower case, paths and desktop ids as spelled.
 */
#include "startup/AppLoginItems.h"

#include "core/Shell.h"
#include "core/TaskPool.h"
#include "platform/Profile.h"
#include "platform/ToolPaths.h"
#include "startup/LoginActions.h"
#include "startup/LoginApps.h"

#include <QRegularExpression>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <sys/stat.h>
#include <unistd.h>

namespace qv::LoginItems {

namespace {

// Given to the systemctl calls only; the osascript and launchctl calls pass no timeout.
constexpr double userToolTimeout = 10;

bool linuxForm()
{
    return platform::Profile::current().kind == platform::Profile::Kind::linux;
}

bool present(const Path& p)
{
    // lstat does not follow links, so a symbolic link whose target is gone still counts as
    // present.
    struct stat st { };
    return ::lstat(p.c_str(), &st) == 0;
}

// The parameters are taken by value because they must live in the coroutine's frame while it is
// suspended; references could outlive the caller's temporaries.
QCoro::Task<Shell::Result> runTool(QString tool, QStringList arguments, std::optional<double> timeout)
{
    const ToolCommand command = toolCommand(tool, arguments);
    co_return co_await Shell::run(command.program, command.arguments, timeout);
}

// A run of blanks counts as one separator, so "  a \t b" gives "a" and "b". A blank line gives an
// empty list, which callers must rule out before taking the first or last field.
QStringList fieldsOf(const QString& line)
{
    static const QRegularExpression blanks(QStringLiteral("[ \t]+"));
    return line.split(blanks, Qt::SkipEmptyParts);
}

// Empty strings are dropped, so a nameless item cannot match and a set of nothing but empty
// strings counts as empty.
QSet<QString> lowered(const QSet<QString>& set)
{
    QSet<QString> out;
    for (const QString& s : set)
        if (!s.isEmpty())
            out.insert(s.toLower());
    return out;
}

// Purely lexical: links are not resolved. "/A/x/../Foo.app/" becomes "/A/Foo.app", while the root
// "/" keeps its slash.
QString standardPath(const Path& p)
{
    QString s = QString::fromStdString(p.lexically_normal().native());
    while (s.size() > 1 && s.endsWith(u'/'))
        s.chop(1);
    return s;
}

// "." and ".." resolved, no trailing slash: the bundle's name and path as compared.
Path standardBundle(const Path& p)
{
    return pathFromUtf8(standardPath(p));
}

// The added slash keeps siblings apart: "/A/Foo.app" holds "/A/Foo.app/Contents/x" but not
// "/A/Foo.app2/x". An empty string on either side never matches.
bool inside(const QString& path, const QString& bundle)
{
    return !path.isEmpty() && !bundle.isEmpty() && (path == bundle || path.startsWith(bundle + u'/'));
}

// The 8 is the length of ".desktop". A missing id gives an empty string, so callers must rule out
// a missing or empty id before comparing.
QString desktopIdStem(const std::optional<QString>& id)
{
    if (!id)
        return {};
    return id->endsWith(QStringLiteral(".desktop")) ? id->chopped(8) : *id;
}

QList<EmbeddedBundle> embeddedOf(const QString& name, const QString& bundleID, const Path& bundle)
{
    // Embedded bundles can be read only while the bundle is on disk; afterwards only the
    // application's own name, path and id are left to match by.
    if (!present(bundle))
        return {};
    InstalledApp app;
    app.url = bundle;
    app.name = name;
    app.bundleID = bundleID;
    return InstalledApp::embeddedBundleIDs(app);
}

struct Names {
    QSet<QString> primary; // the application's name and bundle file name: any item
    QSet<QString> embedded; // names of embedded bundles: only items listed without a path
};

// An embedded helper called "Updater" must not take other vendors' items that name their own program.
Names namesOf(const QString& name, const Path& bundle, const QList<EmbeddedBundle>& pairs)
{
    Names n;
    // For the name "Foo Player" and the bundle "/A/Foo.app" this gives "foo player" and "foo".
    n.primary = lowered({ name, QString::fromStdString(bundle.stem().native()) });
    // A name already in primary is left out of embedded, since primary matches it with or without
    // a path.
    for (qsizetype i = 0; i < pairs.size(); ++i)
        if (!pairs[i].name.isEmpty() && !n.primary.contains(pairs[i].name.toLower()))
            n.embedded.insert(pairs[i].name.toLower());
    return n;
}

} // namespace

QCoro::Task<QList<ListedLoginItem>> listLoginItems()
{
    QList<ListedLoginItem> out;
    if (linuxForm()) {
        // The folder reads block, so they run on the I/O pool while this coroutine waits for the
        // future.
        QFuture<QList<ListedLoginItem>> read = QtConcurrent::run(ioPool(), [] {
            QList<ListedLoginItem> items;
            const LoginAppListing listing = readAutostartLoginApps();
            const QList<Path> folders = loginAppFolders();
            for (const LoginItem& item : listing.items) {
                ListedLoginItem listed { item.name, item.path.value_or(QString()), item.desktopId, std::nullopt };
                for (const Path& folder : folders)
                    if (item.desktopId && present(folder / item.desktopId->toStdString())) {
                        // The first folder that holds the entry wins, so the order of
                        // loginAppFolders() decides which file is recorded.
                        listed.file = folder / item.desktopId->toStdString();
                        break;
                    }
                items.append(listed);
            }
            return items;
        });
        out = co_await read;
        co_return out;
    }
    QCoro::Task<Shell::Result> run = runTool(QStringLiteral("osascript"), { QStringLiteral("-e"), listScript() }, {});
    const Shell::Result listed = co_await run;
    // A failed listing looks the same to callers as one without items.
    if (listed.status != 0)
        co_return out;
    for (const QString& line : listed.output.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        if (fields.first().isEmpty())
            continue;
        // value(1) yields an empty string when the line has no tab, which is how an item without a
        // path is marked.
        out.append({ fields.first(), fields.value(1), std::nullopt, std::nullopt });
    }
    co_return out;
}

QCoro::Task<QList<AppLoginItem>> appLoginItems(QString name, QString bundleID, Path bundle)
{
    QCoro::Task<QList<ListedLoginItem>> listing = listLoginItems();
    const QList<ListedLoginItem> listed = co_await listing;
    QList<AppLoginItem> out;
    if (listed.isEmpty())
        co_return out;
    // The trailing slash has to go before namesOf takes the stem: the stem of "/A/Foo.app/" is
    // empty, that of "/A/Foo.app" is "Foo".
    bundle = standardBundle(bundle);
    const Names names = namesOf(name, bundle, embeddedOf(name, bundleID, bundle));
    const QString bundlePath = standardPath(bundle);
    for (const ListedLoginItem& item : listed) {
        const QString lower = item.name.toLower();
        // One match is enough. The test for an empty bundleID is needed because an item without a
        // desktop id has an empty stem, which would equal an empty bundleID.
        const bool belongs = names.primary.contains(lower) || (item.path.isEmpty() && names.embedded.contains(lower))
            || inside(item.path, bundlePath)
            || (linuxForm() && !bundleID.isEmpty() && desktopIdStem(item.desktopId) == bundleID);
        if (belongs)
            out.append({ item.name, item.path.isEmpty() ? std::nullopt : std::optional<QString>(item.path) });
    }
    co_return out;
}

bool labelBelongs(const QString& label, const QString& identifier)
{
    if (identifier.isEmpty())
        return false;
    if (label == identifier)
        return true;
    // For "com.example.foo" the labels "com.example.foo.helper", "application.com.example.foo.12"
    // and "team.com.example.foo.x" belong; "com.example.foobar" does not, because a dot must
    // follow the identifier.
    if (!identifier.contains(u'.')) {
        // A bare word would match every vendor's "<word>.<anything>": only itself as a unit.
        static const QStringList units { "service", "timer", "socket", "path", "target" };
        // "foo" takes "foo.service" but neither "foo.bar" nor "foo.bar.service", since all that
        // follows the first dot must be a unit suffix.
        return label.startsWith(identifier + u'.') && units.contains(label.mid(identifier.size() + 1));
    }
    return label.startsWith(identifier + u'.') || label.startsWith(QStringLiteral("application.") + identifier + u'.')
        || label.contains(u'.' + identifier + u'.');
}

QCoro::Task<void> bootoutJobs(QSet<QString> identifiers)
{
    const QSet<QString> ids = lowered(identifiers);
    if (ids.isEmpty())
        co_return;
    // --plain and --no-legend leave bare rows whose first column is the unit name, which the
    // parsing below relies on.
    QCoro::Task<Shell::Result> list = linuxForm()
        ? runTool(QStringLiteral("systemctl"),
            { QStringLiteral("--user"), QStringLiteral("list-units"), QStringLiteral("--all"),
                QStringLiteral("--no-legend"), QStringLiteral("--plain") },
            userToolTimeout)
        : runTool(QStringLiteral("launchctl"), { QStringLiteral("list") }, {});
    const Shell::Result listed = co_await list;
    if (listed.status != 0)
        co_return;
    QStringList labels;
    for (const QString& line : listed.output.split(u'\n')) {
        const QStringList fields = fieldsOf(line);
        if (fields.isEmpty())
            continue;
        // launchctl prints the process id, the last status and then the label, so the label is the
        // last field.
        const QString label = linuxForm() ? fields.first() : fields.last();
        const QString lower = label.toLower();
        // Matching uses the lower-case form, but the label is kept as listed because that spelling
        // goes back to the tool. A repeated label is kept once.
        if (!labels.contains(label)
            && std::any_of(ids.begin(), ids.end(), [&](const QString& id) { return labelBelongs(lower, id); }))
            labels.append(label);
    }
    if (labels.isEmpty())
        co_return;
    if (linuxForm()) {
        // All units go in one call; "--" ends the options, so a unit name that starts with a dash
        // is not read as one.
        QCoro::Task<Shell::Result> stop = runTool(QStringLiteral("systemctl"),
            QStringList { QStringLiteral("--user"), QStringLiteral("stop"), QStringLiteral("--") } + labels,
            userToolTimeout);
        co_await stop;
        co_return;
    }
    // Agents of a logged-in user live in that user's gui domain: for user id 501 the target is
    // "gui/501/com.example.foo.helper".
    const QString domain = QStringLiteral("gui/") + QString::number(getuid());
    for (const QString& label : labels) {
        QCoro::Task<Shell::Result> bootout
            = runTool(QStringLiteral("launchctl"), { QStringLiteral("bootout"), domain + u'/' + label }, {});
        // The result is not looked at, so a job that cannot be stopped does not keep the later
        // ones from being tried.
        co_await bootout;
    }
}

QCoro::Task<QList<TrashedFile>> deleteLoginApp(QSet<QString> names, QSet<QString> embeddedNames, QString appPath,
    std::optional<QSet<QString>> exactNames, QSet<QString> desktopIds)
{
    names = lowered(names);
    embeddedNames = lowered(embeddedNames);
    QList<TrashedFile> trashed;
    // With nothing to match by, the listing is skipped, even when exactNames is given.
    if (names.isEmpty() && embeddedNames.isEmpty() && appPath.isEmpty() && desktopIds.isEmpty())
        co_return trashed;
    QCoro::Task<QList<ListedLoginItem>> listing = listLoginItems();
    const QList<ListedLoginItem> listed = co_await listing;
    if (listed.isEmpty())
        co_return trashed;
    // An exact set that is given but empty deletes nothing, whereas nullopt turns on matching by
    // name, path and desktop id.
    const std::optional<QSet<QString>> exact = exactNames ? std::optional(lowered(*exactNames)) : std::nullopt;
    QStringList doomed;
    for (const ListedLoginItem& item : listed) {
        const QString lower = item.name.toLower();
        const bool belongs = exact ? exact->contains(lower)
                                   : names.contains(lower) || (item.path.isEmpty() && embeddedNames.contains(lower))
                || inside(item.path, appPath) || (item.desktopId && desktopIds.contains(desktopIdStem(item.desktopId)));
        // Removal goes by name, so two items that share a name lead to one request.
        if (belongs && !doomed.contains(item.name))
            doomed.append(item.name);
    }
    for (const QString& name : doomed) {
        if (linuxForm()) {
            QCoro::Task<ActionResult> removal = removeLoginApp(name);
            const ActionResult result = co_await removal;
            // Only this branch adds to the result; deletion through System Events leaves the list
            // empty.
            trashed += result.trashed;
            continue;
        }
        QString escaped = name;
        // Backslashes are doubled first; done later, this would also double the ones added for
        // quotes and line breaks. The name A"B ends up as A\"B inside the script's string.
        escaped.replace(u'\\', QStringLiteral("\\\\"));
        escaped.replace(u'"', QStringLiteral("\\\""));
        escaped.replace(u'\n', QStringLiteral("\\n"));
        escaped.replace(u'\r', QStringLiteral("\\r"));
        QCoro::Task<Shell::Result> run = runTool(QStringLiteral("osascript"),
            { QStringLiteral("-e"),
                QStringLiteral("tell application \"System Events\" to delete login item \"") + escaped + u'"' },
            {});
        co_await run;
    }
    co_return trashed;
}

QCoro::Task<QList<TrashedFile>> stopBackgroundItems(QString name, QString bundleID, Path bundle,
    std::optional<QSet<QString>> exactNames, std::optional<QList<EmbeddedBundle>> embedded)
{
    bundle = standardBundle(bundle);
    // A given list, even an empty one, replaces reading the bundle, so the caller can collect it
    // while the bundle still exists.
    const QList<EmbeddedBundle> pairs = embedded ? *embedded : embeddedOf(name, bundleID, bundle);
    QSet<QString> identifiers;
    if (!bundleID.isEmpty())
        identifiers.insert(bundleID);
    for (const EmbeddedBundle& p : pairs)
        if (!p.bundleID.isEmpty())
            identifiers.insert(p.bundleID);
    const Names names = namesOf(name, bundle, pairs);
    QCoro::Task<void> jobs = bootoutJobs(identifiers);
    co_await jobs;
    QSet<QString> desktopIds;
    // Only the application's own id is used as a desktop id; the embedded identifiers serve for
    // jobs alone.
    if (linuxForm() && !bundleID.isEmpty())
        desktopIds.insert(bundleID);
    QCoro::Task<QList<TrashedFile>> items
        = deleteLoginApp(names.primary, names.embedded, standardPath(bundle), exactNames, desktopIds);
    const QList<TrashedFile> trashed = co_await items;
    co_return trashed;
}

} // namespace qv::LoginItems
