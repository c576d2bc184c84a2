/*
 * Finds files outside an application that belong to it, and tells which of them another installed
 * application may also use. The search fills the profile's path patterns with identifiers, names,
 * vendor and team, then adds launch files, folders matched by name and library items matched by
 * identifier. Findings pass through one collector, which drops repeats and anything inside the
 * application and returns the rest by size. Text taken from an application has to pass patternKey
 * before it enters a path pattern, because the filled pattern is then matched against the disk.
 * The sharing check takes the finished candidates and compares them with the identifiers, groups
 * and program names of the other applications.
 */
#include "core/LeftoverFinder.h"

#include "core/FileSystem.h"
#include "core/InstalledApp.h"
#include "core/SigningIdentity.h"
#include "platform/Profile.h"
#include "platform/PropertyList.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/UnitFile.h"

#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

namespace qv {

namespace PL = platform::PropertyList;
using platform::Profile;

namespace {

// The folder itself counts as within. The separator test keeps "/a/bc" out of "/a/b". Both
// arguments have to be normalised alike, since only text is compared.
bool isWithin(const std::string& path, const std::string& folder)
{
    return path == folder
        || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

} // namespace

namespace LeftoverFinder {

// Returns the key unchanged or refuses it; it does not repair one. An empty key would turn
// "<folder>/{key}" into the folder itself, a "*" would match every neighbour, and a "/" would lead
// to another folder.
std::optional<QString> patternKey(const QString& key)
{
    if (key.isEmpty() || key == QLatin1String(".") || key == QLatin1String("..") || key.startsWith(u'.'))
        return std::nullopt;
    for (QChar c : key) {
        if (QStringView(u"/\\*?[]").contains(c) || c.category() == QChar::Other_Control)
            return std::nullopt;
    }
    return key;
}

Path fillPattern(const QString& templ, const QList<QPair<QString, QString>>& values)
{
    // The template is expanded before any value goes in, so a "~" or "$" inside an application's
    // name is not expanded.
    const std::string expanded = platform::expandTemplate(templ).native();
    std::string out;
    out.reserve(expanded.size() + 64);
    size_t i = 0;
    while (i < expanded.size()) {
        bool replaced = false;
        if (expanded[i] == '{') {
            for (const auto& [name, value] : values) {
                const std::string token = "{" + name.toStdString() + "}";
                if (expanded.compare(i, token.size(), token) == 0) {
                    // The scan continues behind the inserted value, so a name that itself contains
                    // "{key}" is not filled a second time. "x/{vendor}/{name}" with Acme and Tool
                    // gives "x/Acme/Tool".
                    out += value.toStdString();
                    i += token.size();
                    replaced = true;
                    break;
                }
            }
        }
        // Unknown placeholders and ordinary text are copied byte by byte. Multibyte UTF-8 survives
        // this because "{" does not occur inside such a sequence.
        if (!replaced)
            out += expanded[i++];
    }
    return Path(out);
}

namespace {

// Programs that start something else: their names say nothing of the application.
const QSet<QString>& launcherPrograms()
{
    static const QSet<QString> names { QStringLiteral("env"), QStringLiteral("sh"), QStringLiteral("bash"),
        QStringLiteral("dash"), QStringLiteral("zsh"), QStringLiteral("python"), QStringLiteral("python3"),
        QStringLiteral("perl"), QStringLiteral("ruby"), QStringLiteral("node"), QStringLiteral("java"),
        QStringLiteral("electron"), QStringLiteral("flatpak"), QStringLiteral("snap"), QStringLiteral("wine"),
        QStringLiteral("mono"), QStringLiteral("gjs"), QStringLiteral("true"), QStringLiteral("false"),
        QStringLiteral("xdg-open"), QStringLiteral("gio"), QStringLiteral("gtk-launch"),
        QStringLiteral("sensible-browser"), QStringLiteral("x-www-browser"), QStringLiteral("appimagelauncher") };
    return names;
}

const QSet<QString>& genericFolderNames()
{
    // Words too common to point at one application. They are compared with lower-cased keys, so
    // additions must be lower case.
    static const QSet<QString> names { QStringLiteral("app"), QStringLiteral("apps"), QStringLiteral("desktop"),
        QStringLiteral("client"), QStringLiteral("helper"), QStringLiteral("shell"), QStringLiteral("core"),
        QStringLiteral("service"), QStringLiteral("agent"), QStringLiteral("data"), QStringLiteral("config"),
        QStringLiteral("cache"), QStringLiteral("share"), QStringLiteral("state"), QStringLiteral("settings"),
        QStringLiteral("bin"), QStringLiteral("lib"), QStringLiteral("tmp"), QStringLiteral("local") };
    return names;
}

// "PixelMill-2.4.1-x86_64" and "PixelMill_v2" are PixelMill.
QString appImageName(const QString& stem)
{
    // The first group is lazy and stops at the earliest separator followed by a version or machine
    // name. "Tool-Box-1.0" gives "Tool-Box", since "-B" starts neither; a stem without such a tail
    // is returned whole.
    static const QRegularExpression tail(
        QStringLiteral("^(.+?)[-_. ](v?\\d|x86[-_]64|x64|amd64|aarch64|arm64|armhf|i[36]86)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = tail.match(stem);
    return m.hasMatch() ? m.captured(1) : stem;
}

bool isAppImageFile(const Path& p)
{
    return QString::fromStdString(p.extension().native()).compare(QLatin1String(".appimage"), Qt::CaseInsensitive) == 0;
}

} // namespace

// Gives the program only when it says something about this particular application. Callers use it
// as evidence of ownership, so a doubtful program has to yield none.
std::optional<Path> ownProgram(const InstalledApp& app)
{
    if (isAppImageFile(app.url))
        return app.url;
    if (!app.executable)
        return std::nullopt;
    const Path& program = *app.executable;
    if (isAppImageFile(program))
        return program;
    // An entry that runs "/usr/bin/python3" would otherwise claim whatever else is started through
    // Python.
    if (launcherPrograms().contains(QString::fromStdString(program.filename().native()).toLower()))
        return std::nullopt;
    const std::string home = Profile::current().home().native();
    // A desktop entry in the home folder that runs "/usr/bin/editor" is a personal shortcut; the
    // editor belongs to the system, so its name must not count for the shortcut.
    if (isWithin(app.url.native(), home) && !isWithin(program.native(), home))
        return std::nullopt;
    return program;
}

namespace {

// Collects lower-case names that are distinctive enough to identify a folder. Names the profile
// protects are refused however they are spelled in case.
class NameSet {
public:
    NameSet()
    {
        for (const QString& n : Profile::current().orphanProtectedNames)
            m_refused.insert(n.toLower());
    }
    void add(const QString& name)
    {
        // Both the name as given and its form without a version are offered; if they are the same
        // the set keeps one.
        for (const QString& n : { name.trimmed(), AppIdentity::strippingVersion(name.trimmed()) }) {
            const QString key = n.toLower();
            // "Go" fails on length and "Cache" on the generic list. A weak name let through here
            // would make findLeftovers report a folder that belongs to something else.
            if (key.size() >= 3 && patternKey(key) && !genericFolderNames().contains(key) && !m_refused.contains(key))
                names.insert(key);
        }
    }
    QSet<QString> names;

private:
    QSet<QString> m_refused;
};

// The own program's name: an AppImage's without version and machine.
std::optional<QString> ownProgramName(const InstalledApp& app)
{
    const auto program = ownProgram(app);
    if (!program)
        return std::nullopt;
    if (isAppImageFile(*program))
        return appImageName(QString::fromStdString(program->stem().native()));
    return QString::fromStdString(program->filename().native());
}

// Leaves out display names and identifiers, in contrast to folderNames, because containerLeftovers
// asks only whether another application runs a program of the same name.
QSet<QString> programNames(const InstalledApp& app)
{
    NameSet set;
    if (const auto name = ownProgramName(app))
        set.add(*name);
    return set.names;
}

} // namespace

// The untranslated name matters where the shown name is a translation, and for desktop entries the
// identifier is the file's id, which is often the folder name too.
QSet<QString> folderNames(const InstalledApp& app)
{
    NameSet set;
    set.add(app.name);
    set.add(app.untranslatedName);
    set.add(app.bundleID);
    if (const auto name = ownProgramName(app))
        set.add(*name);
    return set.names;
}

} // namespace LeftoverFinder

namespace {

using LeftoverFinder::fillPattern;
using LeftoverFinder::folderNames;
using LeftoverFinder::patternKey;

// The folders that name patterns "<folder>/{key}" search, each once.
QList<Path> nameFolders(const Profile& profile)
{
    QList<Path> out;
    // The six characters of "/{key}" are cut off, so "~/.config/{key}" contributes the folder
    // "~/.config". Patterns of another shape name no folder to list and are passed over.
    for (const QString& templ : profile.leftoverNamePatterns)
        if (templ.endsWith(QLatin1String("/{key}")))
            if (const Path folder = fillPattern(templ.chopped(6), {}); !out.contains(folder))
                out.append(folder);
    return out;
}

QString standardPath(const Path& p)
{
    return QString::fromStdString(AppIdentity::standardizedPath(p).native());
}

// Findings in the order first found, each path once; the application itself is never its own leftover.
class Collector {
public:
    explicit Collector(const Path& app)
        : m_app(AppIdentity::standardizedPath(app).native())
    { }

    void add(const Path& p)
    {
        const std::string key = p.lexically_normal().native();
        // Tested before itemInfo, so a path that several patterns reach is measured once.
        if (isWithin(key, m_app) || !m_seen.insert(key).second)
            return;
        const ItemInfo info = itemInfo(p);
        m_entries.append(ScanEntry { p, info.size, info.modified, info.isDirectory });
    }
    void addPattern(const QString& templ, const QList<QPair<QString, QString>>& values)
    {
        for (const Path& p : expandPathPattern(fillPattern(templ, values)))
            add(p);
    }
    QList<ScanEntry> sorted()
    {
        // Stable, so findings of equal size stay in the order they were found.
        std::stable_sort(
            m_entries.begin(), m_entries.end(), [](const ScanEntry& a, const ScanEntry& b) { return a.size > b.size; });
        return m_entries;
    }

private:
    std::string m_app;
    std::unordered_set<std::string> m_seen;
    QList<ScanEntry> m_entries;
};

QList<QPair<QString, QString>> keyValue(const QString& key)
{
    return { { QStringLiteral("key"), key } };
}

QString lastComponent(const QString& bundleID)
{
    // "com.example.Tool" gives "Tool"; empty parts are skipped, so a trailing dot does not produce
    // an empty component.
    const QStringList parts = bundleID.split(u'.', Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

// Keeps the original case, unlike NameSet, because these names are written into path patterns.
QStringList namesOf(const QString& name)
{
    QStringList out;
    for (const QString& n : { name, AppIdentity::strippingVersion(name) })
        if (!n.isEmpty() && !out.contains(n))
            out.append(n);
    return out;
}

// The program a desktop entry's Exec or a unit's ExecStart runs, resolved on PATH when bare.
QString firstProgram(const QString& command)
{
    QString cmd = command.trimmed();
    // systemd's prefixes ("-", "@", ":", "+", "!") change how the command runs, not which.
    while (!cmd.isEmpty() && QStringView(u"-@:+!").contains(cmd.front()))
        cmd.remove(0, 1);
    // A command that cannot be split counts as having no program. An empty result, here or from
    // the PATH search, means "unknown" to the caller.
    const QStringList args = platform::DesktopEntry::splitExec(cmd).value_or(QStringList());
    if (args.isEmpty())
        return QString();
    if (args.first().startsWith(u'/'))
        return args.first();
    return QStandardPaths::findExecutable(args.first());
}

struct LaunchFile {
    // fileKey and label are lower case for comparison with lower-case identifiers and names;
    // program keeps its case because it is compared as a path.
    QString fileKey;
    QString label;
    QString program;
};

// An empty optional means the file is of no known kind or cannot be read. A readable file whose
// program is unknown is still returned, since its label or file name may match.
std::optional<LaunchFile> readLaunchFile(const Path& file, bool linuxKinds)
{
    const QString ext = QString::fromStdString(file.extension().native());
    LaunchFile out;
    out.fileKey = QString::fromStdString(file.stem().native()).toLower();
    if (ext == QLatin1String(".plist")) {
        const auto dict = PL::readDictionary(file);
        if (!dict)
            return std::nullopt;
        out.label = PL::text(*dict, QStringLiteral("Label")).value_or(out.fileKey).toLower();
        // Program takes precedence, as it does for launchd; the first argument names the program
        // only when that key is absent.
        if (auto prog = PL::text(*dict, QStringLiteral("Program")))
            out.program = *prog;
        else if (auto args = PL::textList(*dict, QStringLiteral("ProgramArguments")); args && !args->isEmpty())
            out.program = args->first();
        return out;
    }
    // Property lists are read under every profile, the kinds below only under the Linux one.
    if (!linuxKinds)
        return std::nullopt;
    out.label = out.fileKey;
    if (ext == QLatin1String(".desktop")) {
        const auto entry = platform::DesktopEntry::read(file);
        if (!entry)
            return std::nullopt;
        out.program = firstProgram(entry->exec());
        return out;
    }
    if (ext == QLatin1String(".service")) {
        // The unit as the service manager reads it: drop-ins applied, continuations joined, resets honoured.
        const auto unit = platform::UnitFile::read(file);
        if (!unit)
            return std::nullopt;
        if (const auto program = unit->execProgram()) {
            // Specifiers such as "%h" stand for values of the user running the unit, so they are
            // resolved before the path can be compared. If that fails, program stays empty.
            const auto runner = platform::UnitFile::Runner::currentUser();
            const auto expanded = platform::UnitFile::expandSpecifiers(*program, runner.home, runner.user, runner.uid);
            if (expanded)
                out.program = expanded->startsWith(u'/') ? *expanded : QStandardPaths::findExecutable(*expanded);
        }
        return out;
    }
    return std::nullopt;
}

// For "com.example.tool" this accepts "com.example.tool.agent" and "group.com.example.tool.agent"
// but not "com.example.toolbox", thanks to the dots. Both arguments must already be lower case.
bool matchesIdentifier(const QString& text, const QString& id)
{
    return text == id || text.startsWith(id + u'.') || text.contains(u'.' + id + u'.');
}

// Stricter than matchesIdentifier: a plain name counts only at the start, because in the middle of
// a label it may be an ordinary word.
bool matchesName(const QString& text, const QString& name)
{
    return text == name || text.startsWith(name + u'.');
}

} // namespace

QString InstalledApp::leftoverKey(const QString& fileName)
{
    static const QRegularExpression uuid(
        QStringLiteral("\\.[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    QString s = fileName;
    // The order of removal matters: the UUID pattern is anchored at the end, so
    // "com.example.Tool.<uuid>.plist" must lose its suffix first. What remains is
    // "com.example.tool".
    if (s.endsWith(QLatin1String(".plist")))
        s.chop(6);
    if (s.endsWith(QLatin1String(".savedState")))
        s.chop(11);
    s.remove(uuid);
    if (s.toLower().startsWith(QLatin1String("group.")))
        s.remove(0, 6);
    return AppIdentity::splitTeamPrefix(s).remainder.toLower();
}

QList<Path> InstalledApp::libraryLocations()
{
    const auto& profile = Profile::current();
    return profile.expandAll(profile.leftoverLibraryLocations);
}

QList<Path> InstalledApp::launchdLeftovers(const InstalledApp& app, const QList<EmbeddedBundle>& pairs)
{
    const auto& profile = Profile::current();
    const QString appPath = standardPath(app.url);
    const auto own = LeftoverFinder::ownProgram(app);
    // Empty when ownProgram declines, so a shared interpreter does not attach the launch files of
    // unrelated programs.
    const QString executable = own ? standardPath(*own) : QString();
    QSet<QString> ids;
    QSet<QString> names;
    ids.insert(app.bundleID.toLower());
    names.insert(app.name.toLower());
    names.insert(AppIdentity::strippingVersion(app.name).toLower());
    for (const EmbeddedBundle& p : pairs) {
        ids.insert(p.bundleID.toLower());
        names.insert(p.name.toLower());
    }
    // An empty identifier or name would match any label that begins with a dot, so both sets are
    // cleared of it before matching.
    ids.remove(QString());
    names.remove(QString());

    const bool linuxKinds = profile.kind == Profile::Kind::linux;
    QList<Path> out;
    for (const Path& folder : profile.expandAll(profile.leftoverLaunchFolders)) {
        for (const Path& file : visibleChildren(folder)) {
            const auto f = readLaunchFile(file, linuxKinds);
            if (!f)
                continue;
            // Absolute programs are brought to the same standard form as appPath, without which
            // the text comparison below could miss.
            const QString program = f->program.startsWith(u'/') ? standardPath(pathFromUtf8(f->program)) : f->program;
            // The label and the file name are both tried, since nothing forces them to agree.
            bool belongs = std::any_of(ids.cbegin(), ids.cend(), [&](const QString& id) {
                return matchesIdentifier(f->label, id) || matchesIdentifier(f->fileKey, id);
            });
            belongs = belongs || std::any_of(names.cbegin(), names.cend(), [&](const QString& n) {
                return matchesName(f->label, n) || matchesName(f->fileKey, n);
            });
            // The program has to be the application, lie below it or be its own program. The added
            // "/" keeps "/opt/tool" from claiming "/opt/toolbox/run".
            belongs = belongs
                || (!program.isEmpty()
                    && (program == appPath || program.startsWith(appPath + u'/')
                        || (!executable.isEmpty() && program == executable)));
            if (belongs)
                out.append(file);
        }
    }
    return out;
}

QList<ScanEntry> InstalledApp::findLeftovers(const InstalledApp& app)
{
    const auto& profile = Profile::current();
    // Begins with the application's own pair, so the loop below covers the application and its
    // embedded bundles alike.
    const QList<EmbeddedBundle> pairs = embeddedBundleIDs(app);
    const AppIdentity::SigningInfo signing = AppIdentity::signingInfo(app.url);
    const std::optional<QString> vendor = AppIdentity::vendorWord(app.bundleID);
    const std::optional<QString> vendorKey = vendor ? patternKey(*vendor) : std::nullopt;
    Collector found(app.url);

    for (const EmbeddedBundle& pair : pairs) {
        // An identifier that cannot be used in a path skips only these patterns; the searches by
        // name still run for the pair.
        if (const auto idKey = patternKey(pair.bundleID)) {
            for (const QString& templ : profile.leftoverIdentifierPatterns)
                found.addPattern(templ, keyValue(*idKey));
            if (signing.teamID) {
                // Team "AB12" and the identifier "com.example.Tool" give the key "AB12.Tool".
                if (const auto teamKey = patternKey(*signing.teamID + u'.' + lastComponent(pair.bundleID)))
                    for (const QString& templ : profile.leftoverTeamPatterns)
                        found.addPattern(templ, keyValue(*teamKey));
            }
        }
        for (const QString& name : namesOf(pair.name)) {
            const auto nameKey = patternKey(name);
            if (!nameKey)
                continue;
            for (const QString& templ : profile.leftoverNamePatterns)
                found.addPattern(templ, keyValue(*nameKey));
            // These patterns need vendor and name together, so they are skipped when the
            // identifier yields no usable vendor word.
            if (vendorKey)
                for (const QString& templ : profile.leftoverVendorPatterns)
                    found.addPattern(
                        templ, { { QStringLiteral("vendor"), *vendorKey }, { QStringLiteral("name"), *nameKey } });
        }
    }
    // Group identifiers from the signature go through the team patterns as whole keys,
    // independently of any single bundle.
    for (const QString& group : signing.groupIDs)
        if (const auto groupKey = patternKey(group))
            for (const QString& templ : profile.leftoverTeamPatterns)
                found.addPattern(templ, keyValue(*groupKey));

    for (const Path& p : launchdLeftovers(app, pairs))
        found.add(p);

    // Folders named by hand: NoteForge's settings may be ~/.config/NoteForge or ~/.cache/noteforge.
    if (profile.kind == Profile::Kind::linux) {
        // The set holds lower-case names, which is why each child's name is lowered before the
        // lookup; that finds "NoteForge" and "noteforge" alike.
        const QSet<QString> names = folderNames(app);
        if (!names.isEmpty())
            for (const Path& folder : nameFolders(profile))
                for (const Path& child : visibleChildren(folder))
                    if (names.contains(QString::fromStdString(child.filename().native()).toLower()))
                        found.add(child);
    }

    QSet<QString> lowerIds;
    for (const QString& id : QStringList { app.bundleID } + [&] {
             QStringList l;
             for (const EmbeddedBundle& p : pairs)
                 l.append(p.bundleID);
             return l;
         }()) {
        const QString lower = id.toLower();
        // Desktop-file ids such as "noteforge" have no dot and are too vague for the prefix match
        // below, so only longer dotted identifiers take part.
        if (lower.size() > 4 && lower.contains(u'.'))
            lowerIds.insert(lower);
    }
    if (!lowerIds.isEmpty()) {
        for (const Path& location : libraryLocations()) {
            for (const Path& child : visibleChildren(location)) {
                const QString key = leftoverKey(QString::fromStdString(child.filename().native()));
                if (key.isEmpty())
                    continue;
                // The dot after the identifier admits "com.example.tool.helper" and keeps out
                // "com.example.toolbox".
                if (std::any_of(lowerIds.cbegin(), lowerIds.cend(),
                        [&](const QString& id) { return key == id || key.startsWith(id + u'.'); }))
                    found.add(child);
            }
        }
    }
    return found.sorted();
}

std::unordered_set<Path, PathHash> InstalledApp::containerLeftovers(
    const InstalledApp& app, const QList<ScanEntry>& candidates, const std::optional<QList<InstalledApp>>& apps)
{
    std::unordered_set<Path, PathHash> shared;
    // Returns before the installed list is needed, which saves a full scan when there is nothing
    // to judge.
    if (candidates.isEmpty())
        return shared;
    const QList<InstalledApp> installed = apps ? *apps : scanInstalled();
    const Path self = AppIdentity::standardizedPath(app.url);
    const Profile& profile = Profile::current();
    const bool linux = profile.kind == Profile::Kind::linux;
    QSet<QString> groups;
    QSet<QString> ids;
    QSet<QString> otherNames; // names of other applications' own programs
    for (const InstalledApp& other : installed) {
        // The application must be left out of the comparison, or its own identifiers would mark
        // its leftovers as shared.
        if (AppIdentity::standardizedPath(other.url) == self)
            continue;
        for (const QString& g : AppIdentity::signingInfo(other.url).groupIDs)
            groups.insert(g.toLower());
        // Embedded bundles of the others count too, so a container used by another application's
        // helper is recognised.
        for (const EmbeddedBundle& b : embeddedBundleIDs(other))
            ids.insert(b.bundleID.toLower());
        if (linux)
            otherNames.unite(LeftoverFinder::programNames(other));
    }
    // Under other profiles this list and otherNames both stay empty, which switches off the test
    // by program name.
    const QList<Path> byName = linux ? nameFolders(profile) : QList<Path>();
    const QStringList markers = profile.leftoverContainerMarkers;
    for (const ScanEntry& c : candidates) {
        // Entries of one package that run one program ("libreoffice") share its folders.
        if (!otherNames.isEmpty() && byName.contains(c.url.parent_path())
            && otherNames.contains(QString::fromStdString(c.url.filename().native()).toLower())) {
            shared.insert(c.url);
            // A match by program name is decisive and needs no container marker.
            continue;
        }
        const QString path = QString::fromStdString(c.url.native());
        // Beyond this point only paths containing one of the profile's markers can be reported as
        // shared.
        if (std::none_of(markers.cbegin(), markers.cend(), [&](const QString& m) { return path.contains(m); }))
            continue;
        const QString folderKey = QString::fromStdString(c.url.filename().native()).toLower();
        // The identifier is looked for inside the folder name, so a prefix before it does no harm:
        // "ab12.com.example.suite" contains "com.example.suite". Every string contains the empty
        // one, hence the check on groups, and an undotted id such as "mail" would match far too
        // many folders.
        const bool isShared = std::any_of(groups.cbegin(), groups.cend(),
                                  [&](const QString& g) { return !g.isEmpty() && folderKey.contains(g); })
            || std::any_of(ids.cbegin(), ids.cend(),
                [&](const QString& id) { return id.contains(u'.') && folderKey.contains(id); });
        if (isShared)
            shared.insert(c.url);
    }
    return shared;
}

} // namespace qv
