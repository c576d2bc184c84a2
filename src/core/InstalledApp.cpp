/*
 * Builds the inventory of installed applications from two sources: bundle folders described by an
 * Info.plist, and freedesktop desktop entries together with AppImage files. The bundle source
 * walks the application folders and turns each ".app" into a record. The desktop source lists
 * entry files serially, parses them in parallel, then merges the results in list order, adds the
 * AppImages and asks for package versions last. Joining the two sources keeps the first record of
 * a path, bundles before desktop entries, and then sorts by name. Most reading helpers answer with
 * an empty optional on failure, so one unreadable item drops out or loses a field without stopping
 * a scan.
 */
#include "core/InstalledApp.h"

#include "core/FileSystem.h"
#include "core/ParallelFor.h"
#include "platform/Profile.h"
#include "platform/PropertyList.h"
#include "platform/ToolPaths.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/FileDates.h"
#include "platform/linux/PackageVersions.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>
#include <unordered_map>

namespace qv {

namespace PL = platform::PropertyList;
using platform::DesktopEntry;

namespace {

// Doubles as a marker: flatpakFields compares a record's version with this text to learn whether
// one has been found yet, so placeholders have to come from this constant.
const QString noVersion = QStringLiteral("\u2014");

QString stemOf(const Path& p)
{
    return QString::fromStdString(p.stem().native());
}

std::optional<QVariantMap> infoPlist(const Path& bundle)
{
    return PL::readDictionary(bundle / "Contents" / "Info.plist");
}

// The error_code overload turns a missing or unreadable path into false instead of an exception.
// Links are followed, so a link to a folder counts as a folder.
bool isDirectory(const Path& p)
{
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

// Works on app.url, so it has to run after url has its final value. Where no creation time is
// available the modification time serves as the install date; if no dates can be read, both fields
// stay unset.
void fillDates(InstalledApp& app)
{
    if (auto d = platform::fileDates(app.url)) {
        app.modified = d->modified;
        app.installed = d->created ? d->created : d->modified;
    }
}

std::optional<QDateTime> accessTime(const Path& p)
{
    if (auto d = platform::fileDates(p, true))
        return d->accessed;
    return std::nullopt;
}

// ---- Localised names of bundles

// Canonical form of a localisation name for matching: lower case, "-" separators, script for Chinese regions.
QString canonicalLocale(QString s)
{
    // "zh_CN" becomes "zh-cn" here and "zh-hans" through the table; "pt_BR" is not in the table
    // and comes back as "pt-br". Table keys must therefore be lower case with "-".
    s = s.toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
    static const QHash<QString, QString> aliases {
        { QStringLiteral("zh-cn"), QStringLiteral("zh-hans") },
        { QStringLiteral("zh-sg"), QStringLiteral("zh-hans") },
        { QStringLiteral("zh-hans-cn"), QStringLiteral("zh-hans") },
        { QStringLiteral("zh-tw"), QStringLiteral("zh-hant") },
        { QStringLiteral("zh-hk"), QStringLiteral("zh-hant") },
        { QStringLiteral("zh-hant-tw"), QStringLiteral("zh-hant") },
        { QStringLiteral("english"), QStringLiteral("en") },
    };
    return aliases.value(s, s);
}

// The bundle's localisations that best serve the preferences: those of the first preference that matches one
// of them (exactly, then by dropping trailing subtags), else the development region when the bundle has it.
QStringList preferredLocalizations(
    const QStringList& available, const QStringList& prefs, const std::optional<QString>& developmentRegion)
{
    // Preferences are tried strictly in order, so an earlier one that matches only by its base
    // language beats a later one that matches exactly.
    for (const QString& pref : prefs) {
        QString c = canonicalLocale(pref);
        while (!c.isEmpty()) {
            // Several folders can share one canonical form: "zh_CN" and "zh-Hans" both answer to
            // "zh-hans". They are returned together, in the order of available, so the caller can
            // try each.
            QStringList hits;
            for (const QString& a : available)
                if (canonicalLocale(a) == c)
                    hits.append(a);
            if (!hits.isEmpty())
                return hits;
            // "pt-br" is shortened to "pt"; that has no dash, so the next round yields an empty
            // string and the loop moves on to the next preference. The shortened form is
            // canonicalised again because it may itself be an alias: "zh-cn-x" becomes "zh-cn" and
            // then "zh-hans".
            const qsizetype dash = c.lastIndexOf(QLatin1Char('-'));
            c = dash > 0 ? canonicalLocale(c.first(dash)) : QString();
        }
    }
    // This comparison is literal, without canonicalLocale: a region "en_US" does not select a
    // localisation named "en".
    if (developmentRegion && available.contains(*developmentRegion))
        return { *developmentRegion };
    return {};
}

// ---- Linux source

struct AppImageInfo {
    QString name;
    QString bundleID;
    QString version;
    // Empty when the entry's plain Name equals the shown one.
    QString untranslatedName;
};

// The order of the result matters: scanDesktopApplications lets the earliest folder that holds a
// desktop-file id win.
QList<Path> dataFolders(const platform::Profile& profile)
{
    QList<Path> out;
    auto add = [&](const Path& p) {
        const Path n = p.lexically_normal();
        // A normalised path keeps its trailing slash as an empty file name, so "/usr/share/" is
        // reduced to "/usr/share". Without this both spellings would be listed, and flatpakFields,
        // which tests filename(), would miss a folder ending in a slash.
        const Path clean = n.has_filename() ? n : n.parent_path();
        if (!clean.empty() && !out.contains(clean))
            out.append(clean);
    };
    for (const QString& templ : profile.applicationDataFolders) {
        if (templ == QLatin1String("$XDG_DATA_DIRS")) {
            QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
            // An empty variable is treated like an unset one, and both fall back to the default of
            // the XDG base directory specification.
            if (dirs.isEmpty())
                dirs = QStringLiteral("/usr/local/share/:/usr/share/");
            // Relative entries are dropped, since they would depend on the current working
            // directory.
            for (const QString& d : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
                if (d.startsWith(QLatin1Char('/')))
                    add(pathFromUtf8(d));
            continue;
        }
        add(profile.expand(templ));
    }
    return out;
}

// An entry without TryExec passes. Otherwise an absolute path is tested directly and other values
// are searched on PATH.
bool tryExecFound(const QString& tryExec)
{
    if (tryExec.isEmpty())
        return true;
    if (tryExec.startsWith(QLatin1Char('/')))
        return QFileInfo(tryExec).isExecutable();
    return !QStandardPaths::findExecutable(tryExec).isEmpty();
}

// The program Exec runs, resolved on PATH; "env VAR=x prog" runs prog.
std::optional<Path> execProgram(const DesktopEntry& entry)
{
    QStringList args = entry.execArguments();
    if (!args.isEmpty() && (args.first() == QLatin1String("env") || args.first() == QLatin1String("/usr/bin/env"))) {
        args.removeFirst();
        // For "env A=1 B=2 prog --flag" this removes both assignments and leaves "prog" in front.
        while (!args.isEmpty() && args.first().contains(QLatin1Char('=')))
            args.removeFirst();
    }
    if (args.isEmpty())
        return std::nullopt;
    // An absolute program is returned without checking that it exists; only a bare name has to be
    // found on PATH.
    const QString prog = args.first();
    if (prog.startsWith(QLatin1Char('/')))
        return pathFromUtf8(prog);
    const QString found = QStandardPaths::findExecutable(prog);
    if (found.isEmpty())
        return std::nullopt;
    return pathFromUtf8(found);
}

// The version of the newest release listed in an AppStream file (releases are listed newest first).
std::optional<QString> appStreamVersion(const Path& file)
{
    auto bytes = PL::readSmallFile(file, PL::maxBytes);
    if (!bytes)
        return std::nullopt;
    QXmlStreamReader xml(*bytes);
    // atEnd() also becomes true after a parse error, so malformed XML ends the loop and gives no
    // version.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("release")) {
            const QString v = xml.attributes().value(QLatin1String("version")).toString().trimmed();
            // The first release element decides, even when its version attribute is missing or
            // blank; later releases are not consulted.
            return v.isEmpty() ? std::nullopt : std::optional(v);
        }
    }
    return std::nullopt;
}

std::optional<QString> snapVersion(const Path& snapDir)
{
    auto bytes = PL::readSmallFile(snapDir / "current" / "meta" / "snap.yaml", PL::maxBytes);
    if (!bytes)
        return std::nullopt;
    // Only a line that begins with the key in its first column counts, so an indented "version:"
    // of a nested mapping is passed over.
    for (const QByteArray& line : bytes->split('\n')) {
        if (!line.startsWith("version:"))
            continue;
        // The eight characters of "version:" are cut off. For "version: '1.2'" the rest trims to
        // '1.2' in quotes, and the next step strips those to leave 1.2.
        QString v = QString::fromUtf8(line.sliced(8)).trimmed();
        if (v.size() >= 2 && (v.startsWith(QLatin1Char('\'')) || v.startsWith(QLatin1Char('"'))))
            v = v.mid(1, v.size() - 2);
        return v.isEmpty() ? std::nullopt : std::optional(v);
    }
    return std::nullopt;
}

bool isAppImage(const Path& p)
{
    return QString::fromStdString(p.extension().native()).compare(QLatin1String(".appimage"), Qt::CaseInsensitive) == 0;
}

// A purely textual test that excludes the folder itself. The check for "/" keeps "/srv/database"
// out of "/srv/data", because character 9 is "b". The folder must have no trailing slash, and
// links are not resolved.
bool isInside(const Path& p, const Path& folder)
{
    const std::string& a = p.native();
    const std::string& b = folder.native();
    return a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '/';
}

// Expects app.version to hold noVersion on entry. The record points at the desktop entry first and
// moves to the deployment folder only when that exists, so an entry outside an exports folder
// still yields a usable record.
void flatpakFields(InstalledApp& app, const QString& appId, const Path& dataFolder, const Path& entryPath)
{
    app.bundleID = appId;
    app.url = entryPath;
    // An exports folder is <installation>/exports/share; the deployments are <installation>/app/<id>.
    if (dataFolder.filename() == "share" && dataFolder.parent_path().filename() == "exports") {
        // For "/var/lib/flatpak/exports/share" and the id "org.example.Tool" this is
        // "/var/lib/flatpak/app/org.example.Tool".
        const Path deployment = dataFolder.parent_path().parent_path() / "app" / appId.toStdString();
        if (isDirectory(deployment)) {
            app.url = deployment;
            const Path active = deployment / "current" / "active";
            // Up to four file names are tried, the metainfo folder before the appdata one. The
            // noVersion test in the innermost step makes the first version found stand and skips
            // the remaining reads.
            for (const char* sub : { "metainfo", "appdata" })
                for (const char* suffix : { ".metainfo.xml", ".appdata.xml" })
                    if (app.version == noVersion)
                        if (auto v
                            = appStreamVersion(active / "files" / "share" / sub / (appId.toStdString() + suffix)))
                            app.version = *v;
            // A command containing "/" is ignored because joining an absolute path with operator/
            // would discard everything to its left and point outside the deployment.
            if (auto meta = DesktopEntry::readKeyFile(active / "metadata"))
                if (auto cmd = meta->value(QStringLiteral("command"), QStringLiteral("Application"));
                    cmd && !cmd->isEmpty() && !cmd->contains(QLatin1Char('/')))
                    app.executable = active / "files" / "bin" / cmd->toStdString();
        }
    }
}

} // namespace

// Hashes url and nothing else because operator== compares url alone. Bringing in another field
// would let equal records hash differently and break QSet and QHash lookups.
size_t qHash(const InstalledApp& app, size_t seed)
{
    return ::qHash(QByteArrayView(app.url.native().data(), qsizetype(app.url.native().size())), seed);
}

// A bundle without a non-empty identifier is rejected outright, since the rest of the program uses
// bundleID as a search key and relies on it not being empty.
std::optional<InstalledApp> InstalledApp::fromBundle(const Path& bundle)
{
    const auto info = infoPlist(bundle);
    if (!info)
        return std::nullopt;
    const auto id = PL::text(*info, QStringLiteral("CFBundleIdentifier"));
    if (!id || id->isEmpty())
        return std::nullopt;
    InstalledApp app;
    app.url = bundle;
    app.bundleID = *id;
    // The localised strings outrank Info.plist's own names, and the folder name without ".app" is
    // the last resort.
    if (auto n = localizedName(bundle))
        app.name = *n;
    else if (auto d = PL::text(*info, QStringLiteral("CFBundleDisplayName")))
        app.name = *d;
    else if (auto b = PL::text(*info, QStringLiteral("CFBundleName")))
        app.name = *b;
    else
        app.name = stemOf(bundle);
    // With a short version of "2.1" and a build version of "2100" the record shows "2.1"; the
    // build version appears only when the short one is absent.
    if (auto v = PL::text(*info, QStringLiteral("CFBundleShortVersionString")))
        app.version = *v;
    else if (auto b = PL::text(*info, QStringLiteral("CFBundleVersion")))
        app.version = *b;
    else
        app.version = noVersion;
    fillDates(app);
    // No metadata store here: the executable's access time stands in for the last-used date.
    if (auto exe = PL::text(*info, QStringLiteral("CFBundleExecutable")); exe && !exe->isEmpty() && !exe->contains('/'))
        app.lastUsed = accessTime(bundle / "Contents" / "MacOS" / exe->toStdString());
    return app;
}

// Reads the .lproj folders straight from the bundle and picks among them by the system's UI
// languages. An empty result tells fromBundle to use the names in Info.plist.
std::optional<QString> InstalledApp::localizedName(const Path& bundle)
{
    if (!isDirectory(bundle))
        return std::nullopt;
    const Path resources = bundle / "Contents" / "Resources";
    QStringList available;
    for (const Path& child : visibleChildren(resources)) {
        if (child.extension() != ".lproj" || !isDirectory(child))
            continue;
        const QString loc = stemOf(child);
        // "Base" holds the language-neutral resources of a bundle, so it must not compete as a
        // language.
        if (loc != QLatin1String("Base") && !available.contains(loc))
            available.append(loc);
    }
    // Directory order is arbitrary. Sorting makes the outcome repeatable when two folders stand
    // for the same locale, since preferredLocalizations keeps this order.
    std::sort(available.begin(), available.end());
    if (available.isEmpty())
        return std::nullopt;

    QStringList prefs = QLocale::system().uiLanguages();
    // Chinese is added after the user's own languages. With "de" preferred and a bundle offering
    // "en" and "zh-Hans", the Chinese folder is therefore chosen before the development region is
    // considered.
    if (std::none_of(prefs.cbegin(), prefs.cend(), [](const QString& p) { return p.startsWith(QLatin1String("zh")); }))
        prefs << QStringLiteral("zh-Hans") << QStringLiteral("zh_CN");
    std::optional<QString> devRegion;
    if (auto info = infoPlist(bundle))
        devRegion = PL::text(*info, QStringLiteral("CFBundleDevelopmentRegion"));

    QStringList candidates = preferredLocalizations(available, prefs, devRegion);
    // These fallbacks are appended without looking at available. A folder that does not exist just
    // fails to read, and a repeated name costs a second read but cannot change the result.
    candidates << QStringLiteral("zh-Hans") << QStringLiteral("zh_CN") << QStringLiteral("zh-Hant")
               << QStringLiteral("zh_TW") << QStringLiteral("en");
    for (const QString& loc : candidates) {
        const auto strings = PL::readDictionary(resources / (loc.toStdString() + ".lproj") / "InfoPlist.strings");
        if (!strings)
            continue;
        // Within one file the display name goes before the bundle name. A file with neither, or
        // with empty values, passes the turn to the next candidate.
        for (const char* key : { "CFBundleDisplayName", "CFBundleName" })
            if (auto v = PL::text(*strings, QString::fromLatin1(key)); v && !v->isEmpty())
                return v;
    }
    return std::nullopt;
}

QList<Path> InstalledApp::applicationFolders()
{
    const auto& profile = platform::Profile::current();
    return profile.expandAll(profile.applicationFolders);
}

QList<InstalledApp> InstalledApp::scanBundles()
{
    QList<InstalledApp> out;
    // Application folders may overlap or be nested, which would bring the walk to the same bundle
    // twice; the first visit wins.
    std::unordered_set<Path, PathHash> seen;
    using It = std::filesystem::recursive_directory_iterator;
    for (const Path& folder : applicationFolders()) {
        std::error_code ec;
        // A missing folder sets ec and the loop body does not run. An error during the walk ends
        // this folder only, as the next one starts with a fresh ec.
        It it(folder, std::filesystem::directory_options::skip_permission_denied, ec);
        for (; !ec && it != It(); it.increment(ec)) {
            const Path p = it->path();
            if (isHiddenName(p)) {
                // The iterator would otherwise descend into the hidden folder on the next
                // increment; continue alone skips just the entry.
                it.disable_recursion_pending();
                continue;
            }
            if (p.extension() != ".app")
                continue;
            // Bundles are not entered, so helper applications inside them do not become records of
            // their own; embeddedBundleIDs reports those. Folders with another extension are still
            // searched.
            it.disable_recursion_pending();
            if (!seen.insert(p.lexically_normal()).second)
                continue;
            if (auto app = fromBundle(p))
                out.append(*app);
        }
    }
    return out;
}

QList<InstalledApp> InstalledApp::scanDesktopApplications()
{
    const auto& profile = platform::Profile::current();
    // The languages for entry names are fixed here, unlike in localizedName, which asks the
    // system.
    const QStringList locales { QStringLiteral("zh_CN"), QStringLiteral("zh") };
    const QList<Path> appImageFolders = profile.expandAll(profile.appImageFolders);
    const Path home = profile.home();

    // The first folder that has a desktop-file id wins; the entries are read in parallel, then taken in order.
    struct Candidate {
        const Path* dataFolder;
        std::string path; // made a Path by the reader: taking paths apart is most of a walk's cost
        QString id;
    };
    // Candidates hold pointers to elements of this list, so it must stay unmodified until the
    // parallel reads are done.
    const QList<Path> folders = dataFolders(profile);
    std::vector<Candidate> candidates;
    QSet<QString> seenIds;
    for (const Path& dataFolder : folders) {
        const Path appsDir = dataFolder / "applications";
        // readdir rather than the library's iterator: a folder of thousands of entries is walked in a moment.
        // Folder links are not followed; hidden names are passed over.
        const auto walk = [&](const auto& self, const std::string& folder, const std::string& idPrefix) -> void {
            // A data folder without an applications subfolder is normal and contributes nothing.
            DIR* dir = ::opendir(folder.c_str());
            if (!dir)
                return;
            while (const dirent* e = ::readdir(dir)) {
                const std::string_view name(e->d_name);
                if (name.empty() || name.front() == '.')
                    continue;
                const std::string child = folder + '/' + e->d_name;
                unsigned char type = e->d_type;
                // Some file systems do not report a type. lstat does not follow links, so a link
                // to a folder is classed as DT_REG and not walked, while a link named "x.desktop"
                // remains a candidate.
                if (type == DT_UNKNOWN) {
                    struct stat st { };
                    if (::lstat(child.c_str(), &st) != 0)
                        continue;
                    type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
                }
                if (type == DT_DIR) {
                    // "applications/kde/tool.desktop" is reached with the prefix "kde-" and gets
                    // the id "kde-tool".
                    self(self, child, idPrefix + std::string(name) + '-');
                    continue;
                }
                if (name.size() <= 8 || !name.ends_with(".desktop"))
                    continue;
                // The desktop-file id: the path below applications/ with "/" as "-".
                QString id = QString::fromStdString(idPrefix + std::string(name.substr(0, name.size() - 8)));
                if (seenIds.contains(id))
                    continue;
                // The id is claimed before the entry is read. A user's copy marked Hidden
                // therefore masks the system entry of the same id in a later folder, although it
                // produces no record itself.
                seenIds.insert(id);
                candidates.push_back({ &dataFolder, child, std::move(id) });
            }
            ::closedir(dir);
        };
        walk(walk, appsDir.native(), std::string());
    }

    struct Read {
        std::optional<InstalledApp> app;
        std::optional<AppImageInfo> integration; // the entry integrates the AppImage app->executable
        bool packaged = false; // the package database may know its version
    };
    // Sized in advance so that each worker writes only to its own slot. That needs no lock and
    // keeps candidate order; appending from the workers would lose both.
    std::vector<Read> reads(candidates.size());
    parallelFor(int(candidates.size()), [&](int i) {
        const Candidate& c = candidates[size_t(i)];
        Read& out = reads[size_t(i)];
        const Path path(c.path);
        const auto entry = DesktopEntry::read(path);
        // Returning early leaves the slot's app unset, which the merge below treats as "no
        // record".
        if (!entry || entry->type() != QLatin1String("Application") || entry->hidden() || entry->noDisplay())
            return;
        if (!tryExecFound(entry->tryExec()))
            return;
        const QString name = entry->localized(QStringLiteral("Name"), locales).value_or(QString()).trimmed();
        if (name.isEmpty())
            return;

        InstalledApp app;
        app.name = name;
        // Kept only when it differs from the shown name, because the leftover search looks for
        // folders under both.
        if (const QString plain = entry->value(QStringLiteral("Name")).value_or(QString()).trimmed(); plain != name)
            app.untranslatedName = plain;
        app.bundleID = c.id;
        app.url = path;
        app.version = noVersion;
        const auto flatpakId = entry->value(QStringLiteral("X-Flatpak"));
        const auto snapName = entry->value(QStringLiteral("X-SnapInstanceName"));
        // The id becomes a path component in flatpakFields, so a value containing "/" is not
        // accepted as one and the entry falls through to the next kinds.
        if (flatpakId && !flatpakId->isEmpty() && !flatpakId->contains(QLatin1Char('/'))) {
            flatpakFields(app, *flatpakId, *c.dataFolder, path);
        } else if (snapName && !snapName->isEmpty() && !snapName->contains(QLatin1Char('/'))
            && !profile.snapFolder.isEmpty()) {
            const Path snapDir = profile.expand(profile.snapFolder) / snapName->toStdString();
            // If the snap's folder is missing, the record keeps the desktop entry as its url and
            // has no version.
            if (isDirectory(snapDir)) {
                app.url = snapDir;
                app.version = snapVersion(snapDir).value_or(noVersion);
            }
        } else {
            app.executable = execProgram(*entry);
            // Only an AppImage inside one of the scanned folders is handled as an integration. One
            // that lies elsewhere would not be met by the file scan below, so its entry stays an
            // ordinary record.
            if (app.executable && isAppImage(*app.executable)
                && std::any_of(appImageFolders.cbegin(), appImageFolders.cend(),
                    [&](const Path& f) { return isInside(*app.executable, f); })) {
                const QString v = entry->value(QStringLiteral("X-AppImage-Version")).value_or(QString()).trimmed();
                out.integration = AppImageInfo { name, c.id, v.isEmpty() ? noVersion : v, app.untranslatedName };
                out.app = std::move(app);
                return;
            }
            // Entries under the home folder are not expected in the package database and are left
            // out of the query.
            out.packaged = !isInside(path, home);
        }
        // Placed after the branches because Flatpak and Snap may have replaced url with a folder.
        fillDates(app);
        if (app.executable)
            app.lastUsed = accessTime(*app.executable);
        out.app = std::move(app);
    });

    QList<InstalledApp> out;
    std::unordered_map<std::string, AppImageInfo> integrated; // AppImage path -> its integration entry
    QList<qsizetype> packaged; // indexes of records whose version the package database may know
    for (Read& r : reads) {
        if (!r.app)
            continue;
        if (r.integration) {
            // emplace keeps the first entry when several point at one AppImage. The entry makes no
            // record here; its data appears only if the folder loop below meets the file.
            integrated.emplace(normalText(*r.app->executable), std::move(*r.integration));
            continue;
        }
        // The size before the append is the index the record is about to get. The list only grows
        // from here on, so these indexes stay valid until the version query.
        if (r.packaged)
            packaged.append(out.size());
        out.append(std::move(*r.app));
    }

    for (const Path& folder : appImageFolders) {
        for (const Path& file : visibleChildren(folder)) {
            std::error_code ec;
            if (!isAppImage(file) || !std::filesystem::is_regular_file(file, ec))
                continue;
            InstalledApp app;
            app.url = file;
            app.executable = file;
            auto info = integrated.find(normalText(file));
            if (info != integrated.end()) {
                app.name = info->second.name;
                app.bundleID = info->second.bundleID;
                app.version = info->second.version;
                app.untranslatedName = info->second.untranslatedName;
            } else {
                // With no integration entry the file's stem serves as name and identifier alike,
                // which keeps bundleID from being empty.
                app.name = app.bundleID = stemOf(file);
                app.version = noVersion;
            }
            fillDates(app);
            app.lastUsed = accessTime(file);
            out.append(app);
        }
    }

    if (!packaged.isEmpty()) {
        QList<Path> files;
        for (qsizetype i : packaged)
            files.append(out[i].url);
        // One query covers the whole batch, which avoids starting a process for each record.
        const ToolCommand query = toolCommand(QStringLiteral("dpkg-query"));
        const auto versions = platform::packageVersions(files, query.program, query.arguments);
        // Files the database does not know keep the placeholder version.
        for (qsizetype i : packaged)
            if (auto v = versions.constFind(out[i].url.native()); v != versions.cend())
                out[i].version = *v;
    }
    return out;
}

QList<InstalledApp> InstalledApp::scanInstalled()
{
    // Bundles go in first and unfiltered, as scanBundles has already removed its duplicates.
    QList<InstalledApp> all = scanBundles();
    std::unordered_set<std::string> seen;
    for (const InstalledApp& a : all)
        seen.insert(normalText(a.url));
    // Several entries of one Flatpak or Snap share a deployment folder as url, so only the first
    // of them survives here.
    for (InstalledApp& a : scanDesktopApplications())
        if (seen.insert(normalText(a.url)).second)
            all.append(std::move(a));
    // By name: sort keys once per name rather than collating at every comparison.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(all.size()));
    for (const InstalledApp& a : std::as_const(all))
        keys.push_back(collator.sortKey(a.name));
    // Indexes are sorted instead of records because each key is tied to its record by position.
    // For the names "b", "A", "a" the order becomes 1, 2, 0: "A" and "a" compare equal and keep
    // their sequence.
    std::vector<int> order(size_t(all.size()));
    for (int i = 0; i < int(order.size()); ++i)
        order[size_t(i)] = i;
    std::stable_sort(
        order.begin(), order.end(), [&](int a, int b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
    QList<InstalledApp> sorted;
    sorted.reserve(all.size());
    // Each index occurs once, so no record is moved from twice.
    for (int i : order)
        sorted.append(std::move(all[i]));
    return sorted;
}

qint64 InstalledApp::allocatedSize(const Path& url)
{
    // The qualifier selects the free function; without it the name would resolve to this member
    // and recurse without end.
    return qv::allocatedSize(url);
}

// The application's own pair is entered before the search, so an embedded bundle that repeats its
// identifier is dropped.
QList<EmbeddedBundle> InstalledApp::embeddedBundleIDs(const InstalledApp& app)
{
    QList<EmbeddedBundle> out { { app.bundleID, app.name } };
    QSet<QString> seen { app.bundleID };
    static const char* const folders[] = {
        "Contents/Library/LoginItems",
        "Contents/XPCServices",
        "Contents/Helpers",
        "Contents/PlugIns",
        "Contents/Library/LaunchServices",
        "Contents/Library/SystemExtensions",
    };
    for (const char* folder : folders) {
        for (const Path& child : visibleChildren(app.url / folder)) {
            const auto ext = child.extension();
            if (ext != ".app" && ext != ".xpc" && ext != ".appex" && ext != ".systemextension")
                continue;
            const auto info = infoPlist(child);
            if (!info)
                continue;
            const auto id = PL::text(*info, QStringLiteral("CFBundleIdentifier"));
            // When two embedded bundles share an identifier, the first one met supplies the name.
            if (!id || id->isEmpty() || seen.contains(*id))
                continue;
            seen.insert(*id);
            QString name = PL::text(*info, QStringLiteral("CFBundleDisplayName"))
                               .value_or(PL::text(*info, QStringLiteral("CFBundleName")).value_or(stemOf(child)));
            out.append({ *id, name });
        }
    }
    return out;
}

} // namespace qv
