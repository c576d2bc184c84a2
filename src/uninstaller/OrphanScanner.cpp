/*
 * Finds what applications that are gone have left on disk. It first gathers the identities still
 * present, from installed bundles, running processes, desktop entries, packages and live services,
 * and lowercases them into one set. The scan then makes three passes over the profile's folders:
 * by identifier in the file name, by bare folder name, and by the name of a removed package. An
 * entry is reported when no present identity, protection list or package owner accounts for it,
 * and a shared set of taken paths keeps it from being listed twice. A second thread cuts measuring
 * short on a cancel or at the deadline.
 */
#include "uninstaller/OrphanScanner.h"

#include "core/FileSystem.h"
#include "core/InstalledApp.h"
#include "core/SigningIdentity.h"
#include "platform/PackageOwners.h"
#include "platform/Profile.h"
#include "platform/PropertyList.h"
#include "platform/RunningApps.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/UnitFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace qv::OrphanScanner {

namespace PL = platform::PropertyList;
using platform::Profile;

namespace {

// 60 days of 86,400 seconds. The bare-name pass leaves out a folder modified more recently than
// this.
constexpr qint64 nameOnlyMinAgeSeconds = 5'184'000;

QSet<QString> setOf(std::initializer_list<const char*> words)
{
    QSet<QString> out;
    for (const char* w : words)
        out.insert(QString::fromUtf8(w));
    return out;
}

bool isTeamPrefixed(const QString& id)
{
    return AppIdentity::splitTeamPrefix(id).teamID.has_value();
}

// Adds the name as written and again without its version, in the case found; knownIdentities
// lowercases later. Empty strings must stay out: matchesKnownName also looks up a stripped name,
// and an empty one would then count as known.
void addWithPlain(QSet<QString>& names, const QString& name)
{
    if (name.isEmpty())
        return;
    names.insert(name);
    const QString plain = AppIdentity::strippingVersion(name);
    if (!plain.isEmpty())
        names.insert(plain);
}

// stat follows links, so a link to a file counts and a dangling one does not. The execute bit is
// not looked at.
bool fileExists(const QString& path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The link itself is examined, so a link to a folder is no folder here. An entry that cannot be
// read gives false too, since the error is swallowed.
bool isFolder(const Path& p)
{
    std::error_code ec;
    return std::filesystem::is_directory(std::filesystem::symlink_status(p, ec));
}

QString extensionOf(const Path& p)
{
    return QString::fromStdString(p.extension().native());
}

// The data folders whose applications/ subfolders hold desktop entries.
QList<Path> entryFolders()
{
    const Profile& profile = Profile::current();
    QList<Path> out;
    for (const QString& templ : profile.applicationDataFolders) {
        // This one template stands for a list, so it is split here and not passed to expand.
        // Relative parts are dropped: "/opt/share:data" gives only /opt/share/applications. An
        // unset or empty variable falls back to the two standard folders.
        if (templ == QLatin1String("$XDG_DATA_DIRS")) {
            QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
            if (dirs.isEmpty())
                dirs = QStringLiteral("/usr/local/share/:/usr/share/");
            for (const QString& d : dirs.split(u':', Qt::SkipEmptyParts))
                if (d.startsWith(u'/'))
                    out.append(pathFromUtf8(d) / "applications");
            continue;
        }
        out.append(profile.expand(templ) / "applications");
    }
    return out;
}

// The program word of an Exec or ExecStart line: "flatpak run <id>" for a Flatpak launch, an absolute path when
// one is written or found on PATH, else the bare name as written.
std::optional<QString> programOfCommand(const QString& command)
{
    // Service managers allow marks before the program that change how it is started:
    // "-/usr/bin/foo" becomes "/usr/bin/foo". Left in place, they would keep the path from being
    // seen as absolute.
    QString cmd = command.trimmed();
    while (!cmd.isEmpty() && QStringView(u"-@:+!").contains(cmd.front()))
        cmd.remove(0, 1);
    QStringList args = platform::DesktopEntry::splitExec(cmd).value_or(QStringList());
    if (!args.isEmpty() && (args.first() == QLatin1String("env") || args.first() == QLatin1String("/usr/bin/env"))) {
        // "env LANG=C foo" is judged by foo. Without this step env itself would be the program,
        // and it is there whatever became of foo.
        args.removeFirst();
        while (!args.isEmpty() && args.first().contains(u'='))
            args.removeFirst();
    }
    if (args.isEmpty())
        return std::nullopt;
    const QString first = args.first();
    if ((first == QLatin1String("flatpak") || first.endsWith(QLatin1String("/flatpak"))) && args.size() > 2
        && args.at(1) == QLatin1String("run")) {
        // The first argument that is no option is taken as the application: "flatpak run
        // --branch=stable org.example.App" gives "flatpak run org.example.App". programExists and
        // liveServices rely on exactly this form and cut the id out of it.
        for (qsizetype i = 2; i < args.size(); ++i)
            if (!args.at(i).startsWith(u'-'))
                return QStringLiteral("flatpak run ") + args.at(i);
        return std::nullopt;
    }
    if (first.startsWith(u'/'))
        return first;
    const QString found = QStandardPaths::findExecutable(first);
    // A bare name not found on PATH is still returned, for a caller that wants to show it.
    // programExists turns it down because it does not begin with a slash.
    return found.isEmpty() ? first : found;
}

} // namespace

// ---- Tables

const QSet<QString>& reverseDomainRoots()
{
    // Entries must be lower case, since hasReverseDomainRoot lowercases the first piece before
    // looking it up.
    static const QSet<QString> roots = setOf({ "com", "org", "net", "io", "cn", "dev", "app", "me", "co", "tv", "ai",
        "xyz", "edu", "gov", "mil", "uk", "de", "jp", "fr", "ru", "kr", "in", "it", "es", "nl", "se", "ch", "ca", "au",
        "br", "hk", "tw", "us", "eu", "gg", "sh", "so", "to", "cc", "fm", "gs", "im", "is", "info", "biz", "pro" });
    return roots;
}

const QSet<QString>& protectedIdentifiers()
{
    // Lower case is required here too. An entry also covers everything below it, because
    // isProtected looks up each dotted prefix of the key: "org.chromium.chromium.helper" is
    // protected through "org.chromium.chromium".
    static const QSet<QString> ids = setOf({ "org.swift.swiftpm", "io.sentry", "org.graalvm.polyglot",
        "org.python.python", "org.chromium.chromium", "com.github.skylot.jadx", "com.android.emulator",
        "org.sparkle-project.sparkle.autoupdate", "com.hackemist.sdimagecache", "com.google.keystone.agent",
        "com.google.keystone.xpcservice", "com.google.googleupdater", "com.google.googleupdater.wake" });
    return ids;
}

const QStringList& protectedSubstrings()
{
    // These match anywhere inside the lowercased key, so a very short entry would protect
    // unrelated keys.
    static const QStringList list { QStringLiteral("wdccb"), QStringLiteral("tendyron"), QStringLiteral("watchdata"),
        QStringLiteral("excelsecu"), QStringLiteral("esccb"), QStringLiteral("ccb_hdzb"), QStringLiteral(".ccb.") };
    return list;
}

const QStringList& protectedPrefixes()
{
    // An entry ending in a dot matches only keys that go on after it: "com.oracle." covers
    // "com.oracle.java" but not "com.oracle" alone.
    static const QStringList list { QStringLiteral("com.apple."), QStringLiteral("group.com.apple."),
        QStringLiteral("systemgroup.com.apple."), QStringLiteral("com.quillotaver"), QStringLiteral("org.cups."),
        QStringLiteral("com.oracle."), QStringLiteral("group.is.workflow."), QStringLiteral("is.workflow.") };
    return list;
}

QSet<QString> protectedNames()
{
    QSet<QString> out;
    for (const QString& n : Profile::current().orphanProtectedNames)
        out.insert(n.toLower());
    return out;
}

const QStringList& genericNameWords()
{
    // Last pieces too common to serve as a name. knownIdentities skips them, or a present
    // "com.foo.helper" would make every folder called "helper" look known.
    static const QStringList words { QStringLiteral("app"), QStringLiteral("mac"), QStringLiteral("desktop"),
        QStringLiteral("client"), QStringLiteral("helper"), QStringLiteral("pro"), QStringLiteral("lite"),
        QStringLiteral("shell"), QStringLiteral("core"), QStringLiteral("service"), QStringLiteral("agent") };
    return words;
}

// ---- Keys

ParsedKey parseKey(const QString& name)
{
    static const QRegularExpression uuid(
        QStringLiteral("\\.[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QStringList& suffixes = Profile::current().orphanKeySuffixes;
    QString s = name;
    // Each suffix is tried once, in the profile's order, against what the earlier ones left. One
    // that stands inside another must therefore come later in the list to be removed.
    for (const QString& suffix : suffixes)
        if (s.endsWith(suffix))
            s.chop(suffix.size());
    // "x.plist.plist": the first suffix once more.
    if (!suffixes.isEmpty() && s.endsWith(suffixes.first()))
        s.chop(suffixes.first().size());
    s.remove(uuid);
    ParsedKey out;
    out.raw = name;
    // Taken off before the team split, so that a team prefix written behind "group." stands at the
    // front when it is looked for. The flag lets isKnown try the key with the prefix again.
    if (s.toLower().startsWith(QLatin1String("group."))) {
        out.grouped = true;
        s.remove(0, 6);
    }
    const AppIdentity::TeamSplit split = AppIdentity::splitTeamPrefix(s);
    out.teamID = split.teamID;
    out.key = split.teamID ? split.remainder : s;
    return out;
}

// Needs at least two pieces: "com.foo" and "Com.foo" pass, "com" alone and "foo.com" do not.
bool hasReverseDomainRoot(const QString& identifier)
{
    const QStringList pieces = identifier.split(u'.');
    return pieces.size() >= 2 && reverseDomainRoots().contains(pieces.first().toLower());
}

// Lists the identifier and its parents, longest first, never down to a single piece: "com.foo.bar"
// gives "com.foo.bar" and "com.foo". Text without a dot comes back as it is, so callers that need
// a domain must still check the root.
QStringList prefixCandidates(const QString& identifier)
{
    const QStringList pieces = identifier.split(u'.');
    if (pieces.size() < 2)
        return { identifier };
    QStringList out;
    for (qsizetype n = pieces.size(); n >= 2; --n)
        out.append(pieces.first(n).join(u'.'));
    return out;
}

// Works on the lowercased key and checks substrings, then prefixes, then whole identifiers and
// their parents. The first hit decides.
bool isProtected(const QString& key)
{
    const QString k = key.toLower();
    for (const QString& s : protectedSubstrings())
        if (k.contains(s))
            return true;
    for (const QString& p : protectedPrefixes())
        if (k.startsWith(p))
            return true;
    for (const QString& c : prefixCandidates(k))
        if (protectedIdentifiers().contains(c))
            return true;
    return false;
}

// The set must already be lower case. With "foo" known, "Foo", "Foo Helper" and "foo.old" match,
// while "Foobar" does not, since a space or dot must follow.
bool matchesKnownName(const QString& name, const QSet<QString>& lowerNames)
{
    const QString low = name.toLower();
    const QString plain = AppIdentity::strippingVersion(name).toLower();
    if (lowerNames.contains(low) || lowerNames.contains(plain))
        return true;
    // Names under three characters count only as a whole; as a beginning, a name like "qt" would
    // hide too many folders.
    for (const QString& n : lowerNames)
        if (n.size() >= 3 && (low.startsWith(n + u' ') || low.startsWith(n + u'.')))
            return true;
    return false;
}

// "com.foo.Bar" gives "Bar". Text with fewer than two non-empty pieces is returned whole, so
// ".foo" stays ".foo".
QString lastComponent(const QString& text)
{
    const QStringList pieces = text.split(u'.', Qt::SkipEmptyParts);
    return pieces.size() < 2 ? text : pieces.last();
}

// ---- Presence

Registry::Registry()
{
    // Reads the user's and the system's Flatpak folders once, applications and runtimes alike,
    // where each child folder is named by its id. On a profile other than Linux neither the ids
    // nor the entry folders are filled.
    const Profile& profile = Profile::current();
    if (profile.kind == Profile::Kind::linux) {
        for (const Path& installation :
            { profile.expand(QStringLiteral("$XDG_DATA_HOME/flatpak")), Path("/var/lib/flatpak") })
            for (const char* kind : { "app", "runtime" })
                for (const Path& child : visibleChildren(installation / kind))
                    m_flatpaks.insert(QString::fromStdString(child.filename().native()));
        m_entryFolders = entryFolders();
    }
}

bool Registry::isRegistered(const QString& bundleID)
{
    if (bundleID.isEmpty())
        return false;
    // Answers are kept, the negative ones too, so a registry tells the state at the first question
    // and must be built anew for a fresh look. One scan asks for the same parent identifiers again
    // and again.
    if (const auto it = m_answers.constFind(bundleID); it != m_answers.cend())
        return *it;
    bool found = m_flatpaks.contains(bundleID);
    // A key never becomes a path of its own: it names one file inside the entry folders or nothing.
    if (!found && !bundleID.contains(u'/') && !bundleID.startsWith(u'.')) {
        for (const Path& folder : m_entryFolders) {
            const Path entry = folder / (bundleID.toStdString() + ".desktop");
            // A desktop entry alone proves nothing, as it can outlive its program. It registers
            // the identifier only when the program it launches exists.
            if (const auto program = programPath(entry); program && programExists(*program, m_flatpaks)) {
                found = true;
                break;
            }
        }
    }
    m_answers.insert(bundleID, found);
    return found;
}

namespace {

using platform::UnitFile;

// A unit's manager as far as its folder tells: whom it runs units for, and every folder it loads them from with
// the unit's own first. A folder of neither manager stands alone and runs for this user.
struct Manager {
    UnitFile::Runner runner;
    QList<Path> folders;
};

Manager managerOf(const Path& folder)
{
    const Profile& profile = Profile::current();
    // Both sides are normalised before comparing, so a template that expands to /a/./b still
    // matches /a/b.
    const Path own = folder.lexically_normal();
    const auto holds = [&](const QStringList& templates) {
        return std::any_of(templates.cbegin(), templates.cend(),
            [&](const QString& t) { return profile.expand(t).lexically_normal() == own; });
    };
    // The unit's own folder stays first, because the timer lookup takes the first folder that
    // holds the service. The manager's other folders follow in the profile's order, without
    // repeating it.
    Manager m { UnitFile::Runner::currentUser(), { own } };
    const QStringList* folders = nullptr;
    if (holds(profile.userUnitFolders)) {
        folders = &profile.userUnitFolders;
    } else if (holds(profile.systemUnitFolders)) {
        folders = &profile.systemUnitFolders;
        m.runner = UnitFile::Runner::root();
    }
    if (folders)
        for (const QString& t : *folders)
            if (const Path p = profile.expand(t).lexically_normal(); !m.folders.contains(p))
                m.folders.append(p);
    return m;
}

// An alias is a link to the unit it names: the unit read is the one linked to.
std::optional<UnitFile> readUnit(const Path& file)
{
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(file, ec)))
        return UnitFile::read(file);
    // Resolves a whole chain of links. A dangling link fails here and reads as no unit.
    const Path target = std::filesystem::canonical(file, ec);
    return ec ? std::nullopt : UnitFile::read(target);
}

// The program a file runs, and whether it can be judged at all: a unit whose program holds a specifier this
// reader cannot expand is taken as working.
struct JudgedProgram {
    std::optional<QString> program;
    // True with no program means the file names none or could not be read, and it can then be a
    // leftover. False means the program is unknown, and the file is taken as working.
    bool judged = true;
};

// Chooses the reader by extension, matched in exact case. Unreadable files and other extensions
// give a judged result without a program, which runsPresentProgram answers with false.
JudgedProgram judgedProgram(const Path& file)
{
    const QString ext = extensionOf(file);
    if (ext == QLatin1String(".plist")) {
        const auto dict = PL::readDictionary(file);
        if (!dict)
            return {};
        // An empty Program counts as absent here, and the first of ProgramArguments is used
        // instead.
        if (auto p = PL::text(*dict, QStringLiteral("Program")); p && !p->isEmpty())
            return { p };
        if (auto args = PL::textList(*dict, QStringLiteral("ProgramArguments")); args && !args->isEmpty())
            return { args->first() };
        return {};
    }
    if (ext == QLatin1String(".desktop")) {
        const auto entry = platform::DesktopEntry::read(file);
        if (!entry)
            return {};
        return { programOfCommand(entry->exec()) };
    }
    if (ext == QLatin1String(".service")) {
        // The unit as its manager runs it: drop-ins applied, the main command, specifiers of its user expanded.
        const auto unit = readUnit(file);
        if (!unit)
            return {};
        const QStringList starts = unit->values(QStringLiteral("Service"), QStringLiteral("ExecStart"));
        if (starts.isEmpty())
            return {};
        // Of several start commands the last one is judged. A Flatpak launch is caught before the
        // general lookup and judged by its application id, since the flatpak binary can be there
        // although the application is gone.
        if (auto p = programOfCommand(starts.last()); p && p->startsWith(QLatin1String("flatpak run ")))
            return { p };
        const auto started = unit->startedProgram(managerOf(file.parent_path()).runner);
        if (!started)
            return {};
        return { started->program, started->judged };
    }
    if (ext == QLatin1String(".timer")) {
        // A timer runs the unit it names, by default the service of its own name, from any folder its manager
        // loads units from.
        const auto unit = readUnit(file);
        if (!unit)
            return {};
        const QString target = unit->last(QStringLiteral("Timer"), QStringLiteral("Unit"))
                                   .value_or(QString::fromStdString(file.stem().native()) + QStringLiteral(".service"))
                                   .trimmed();
        // The name is joined to a folder below, so it must be a valid unit name first. Requiring
        // ".service" also ends the recursion after one step, as a service never leads to another
        // unit. A timer for another kind of unit gives no program.
        if (!UnitFile::isValidUnitName(target) || !target.endsWith(QLatin1String(".service")))
            return {};
        // For foo.timer without a Unit line this looks for foo.service. The first folder with an
        // entry of that name decides, even when its program is missing. A dangling link counts as
        // an entry, so it hides a service of the same name in later folders.
        for (const Path& folder : managerOf(file.parent_path()).folders) {
            const Path service = folder / target.toStdString();
            std::error_code ec;
            if (std::filesystem::exists(std::filesystem::symlink_status(service, ec)))
                return judgedProgram(service);
        }
        return {};
    }
    return {};
}

// Whether the file's program is there to run, or cannot be judged.
bool runsPresentProgram(const JudgedProgram& judged, const QSet<QString>& flatpaks)
{
    return !judged.judged || (judged.program && programExists(*judged.program, flatpaks));
}

} // namespace

std::optional<QString> programPath(const Path& file)
{
    // Drops the judged flag, so a caller cannot tell a file without a program from one whose
    // program is unknown. Code that decides about leftovers uses judgedProgram instead.
    return judgedProgram(file).program;
}

bool programExists(const QString& program, const QSet<QString>& flatpaks)
{
    // 12 is the length of "flatpak run ", the form programOfCommand builds; the rest is compared
    // with the installed ids in exact case.
    if (program.startsWith(QLatin1String("flatpak run ")))
        return flatpaks.contains(program.mid(12));
    return program.startsWith(u'/') && fileExists(program);
}

std::optional<Path> enclosingApp(const QString& program)
{
    Path p = pathFromUtf8(program).lexically_normal();
    if (p.empty() || p == "/" || !p.is_absolute())
        return std::nullopt;
    // Climbs from the program towards the root and returns the innermost bundle: for
    // /Applications/A.app/Contents/B.app/Contents/MacOS/b that is B.app, if it is a real folder. A
    // name ending in .app that is a file or a link is passed over.
    while (p != "/" && !p.empty()) {
        if (p.extension() == ".app" && isFolder(p))
            return p;
        p = p.parent_path();
    }
    return std::nullopt;
}

bool isReverseDomainLabel(const QString& label)
{
    return hasReverseDomainRoot(label);
}

// Collects the services whose program is still there, as proof that their owners are present.
// Given folders replace the profile's own; an empty list given explicitly means no folders at all.
QList<LiveService> liveServices(const std::optional<QList<Path>>& folders, const QSet<QString>& flatpaks)
{
    const Profile& profile = Profile::current();
    const QList<Path> where = folders ? *folders : profile.expandAll(profile.liveServiceFolders);
    QList<LiveService> out;
    for (const Path& folder : where) {
        for (const Path& file : visibleChildren(folder)) {
            const QString ext = extensionOf(file);
            std::optional<QString> program;
            LiveService service;
            if (ext == QLatin1String(".plist")) {
                const auto dict = PL::readDictionary(file);
                if (!dict)
                    continue;
                // Here an empty Program does not fall through to ProgramArguments.
                if (auto p = PL::text(*dict, QStringLiteral("Program")))
                    program = *p;
                else if (auto args = PL::textList(*dict, QStringLiteral("ProgramArguments")); args && !args->isEmpty())
                    program = args->first();
                if (auto ids = PL::textList(*dict, QStringLiteral("AssociatedBundleIdentifiers")))
                    for (const QString& id : *ids)
                        if (!id.isEmpty())
                            service.associatedBundleIDs.append(id);
                if (auto label = PL::text(*dict, QStringLiteral("Label")); label && isReverseDomainLabel(*label))
                    service.label = *label;
            } else if (ext == QLatin1String(".service") || ext == QLatin1String(".timer")
                || ext == QLatin1String(".desktop")) {
                const JudgedProgram judged = judgedProgram(file);
                // A unit or entry whose program is gone is no live service. It must add no label,
                // or the scan would take its own leftover for a known identity.
                if (!runsPresentProgram(judged, flatpaks))
                    continue;
                program = judged.program;
                const QString label = QString::fromStdString(file.stem().native());
                if (isReverseDomainLabel(label))
                    service.label = label;
            } else {
                continue;
            }
            // A property list without a present program is dropped together with its label and
            // associated identifiers. The other kinds passed the check above, so they come here
            // only when their program could not be judged.
            if (!program || !programExists(*program, flatpaks)) {
                if (ext != QLatin1String(".plist"))
                    out.append(service); // working, though its program cannot be named
                continue;
            }
            if (program->startsWith(QLatin1String("flatpak run ")))
                service.associatedBundleIDs.append(program->mid(12));
            else
                service.appURL = enclosingApp(*program);
            out.append(service);
        }
    }
    return out;
}

// The bundle's file name comes first, then its display name and its bundle name, without repeats.
// With an unreadable Info.plist only the file name is left.
QStringList bundleNames(const Path& bundle)
{
    QStringList out { QString::fromStdString(bundle.stem().native()) };
    if (const auto info = PL::readDictionary(bundle / "Contents" / "Info.plist")) {
        for (const char* key : { "CFBundleDisplayName", "CFBundleName" })
            if (auto v = PL::text(*info, QString::fromLatin1(key)); v && !v->isEmpty() && !out.contains(*v))
                out.append(*v);
    }
    return out;
}

namespace {

// Collects identities in the case found. Removed names stay apart, because knownIdentities keeps
// one only if no present name equals it, and that is settled only after all sources are read.
struct Working {
    QSet<QString> names;
    QSet<QString> removedNames;
    QSet<QString> bundleIDs;
    QSet<QString> teamIDs;
    QSet<QString> groupIDs;

    void signing(const Path& bundle)
    {
        const AppIdentity::SigningInfo info = AppIdentity::signingInfo(bundle);
        if (info.teamID)
            teamIDs.insert(*info.teamID);
        for (const QString& g : info.groupIDs)
            groupIDs.insert(g);
    }

    void addIdentity(const Path& bundle, const std::optional<QString>& name)
    {
        const auto info = PL::readDictionary(bundle / "Contents" / "Info.plist");
        // Without a readable Info.plist the given name is all that is recorded, and the signature
        // is not read.
        if (!info) {
            if (name)
                names.insert(*name);
            return;
        }
        if (auto id = PL::text(*info, QStringLiteral("CFBundleIdentifier")); id && !id->isEmpty())
            bundleIDs.insert(*id);
        // Falls from display name to bundle name, then to the given name, then to the file name. A
        // display name that is present but empty stops the fall; addWithPlain drops it, and
        // bundleNames below still supplies the others.
        QString shown = PL::text(*info, QStringLiteral("CFBundleDisplayName"))
                            .value_or(PL::text(*info, QStringLiteral("CFBundleName"))
                                          .value_or(name.value_or(QString::fromStdString(bundle.stem().native()))));
        addWithPlain(names, shown);
        for (const QString& n : bundleNames(bundle))
            addWithPlain(names, n);
        signing(bundle);
    }
};

// Every desktop entry, also those hidden from menus: an entry names an application that is present.
void addDesktopEntries(Working& w)
{
    const QStringList locales { QStringLiteral("zh_CN"), QStringLiteral("zh") };
    for (const Path& folder : entryFolders()) {
        for (const Path& file : visibleChildren(folder)) {
            if (file.extension() != ".desktop")
                continue;
            // Recorded before the entry is read, so an entry that cannot be parsed still counts as
            // a present application.
            w.bundleIDs.insert(QString::fromStdString(file.stem().native()));
            const auto entry = platform::DesktopEntry::read(file);
            if (!entry)
                continue;
            addWithPlain(w.names, entry->localized(QStringLiteral("Name"), locales).value_or(QString()).trimmed());
            // The plain name is added beside the localized one, so a folder named after either is
            // recognised.
            addWithPlain(w.names, entry->value(QStringLiteral("Name")).value_or(QString()).trimmed());
            if (auto id = entry->value(QStringLiteral("X-Flatpak")); id && !id->isEmpty())
                w.bundleIDs.insert(*id);
        }
    }
}

void addPackageNames(Working& w)
{
    // Reads the package manager's status file. A profile without a database, or a file that cannot
    // be opened, adds no names at all.
    const QString db = Profile::current().packageDatabase;
    if (db.isEmpty())
        return;
    QFile status(QString::fromStdString((Profile::current().expand(db) / "status").native()));
    if (!status.open(QIODevice::ReadOnly))
        return;
    // Stanzas are "Package:" first, "Status: want flag state"; a removed package stays as "config-files".
    QString package;
    // Files the current package under its state, then clears it, so each stanza counts once.
    // "deinstall ok config-files" goes to the removed names and "install ok installed" to the
    // present ones. A half-installed package counts as present, and "not-installed" goes to
    // neither.
    const auto take = [&](const QByteArray& state) {
        if (package.isEmpty())
            return;
        if (state == "config-files")
            w.removedNames.insert(package);
        else if (state != "not-installed")
            w.names.insert(package);
        package.clear();
    };
    while (!status.atEnd()) {
        const QByteArray line = status.readLine();
        if (line.startsWith("Package:")) {
            take("installed"); // a stanza without a status line
            package = QString::fromUtf8(line.mid(8)).trimmed();
        } else if (line.startsWith("Status:")) {
            const QList<QByteArray> words = line.mid(7).simplified().split(' ');
            // A status line that does not have three words is read as installed, so damaged text
            // can hide a leftover but cannot mark a present package as removed.
            take(words.size() == 3 ? words.last() : QByteArray("installed"));
        }
    }
    // The last stanza has no following "Package:" line to close it.
    take("installed");
}

} // namespace

namespace {

// Chooses identifiers fit for the containment test in isKnown. One under five characters or
// without a dot would turn up inside too many unrelated keys.
QStringList matchableOf(const QSet<QString>& bundleIDs)
{
    QStringList out;
    for (const QString& b : bundleIDs)
        if (b.size() >= 5 && b.contains(u'.'))
            out.append(b);
    return out;
}

} // namespace

// Gathers from every source first and normalises after, since the later steps derive names from
// the complete identifiers. Flatpak ids must come from the registry before live services are read,
// as those are judged against them.
KnownIdentities knownIdentities(std::function<bool(const QString&)> isInstalled, Registry* registry)
{
    const Profile& profile = Profile::current();
    Working w;
    for (const InstalledApp& app : InstalledApp::scanInstalled()) {
        w.bundleIDs.insert(app.bundleID);
        addWithPlain(w.names, app.name);
        w.signing(app.url);
        for (const QString& n : bundleNames(app.url))
            addWithPlain(w.names, n);
        // Helpers and extensions inside an application have identifiers of their own, and their
        // files would otherwise look abandoned.
        for (const EmbeddedBundle& b : InstalledApp::embeddedBundleIDs(app)) {
            w.bundleIDs.insert(b.bundleID);
            addWithPlain(w.names, b.name);
        }
    }
    for (const Path& folder : profile.expandAll(profile.inputMethodFolders))
        for (const Path& entry : visibleChildren(folder))
            if (entry.extension() == ".app")
                w.addIdentity(entry, QString::fromStdString(entry.stem().native()));
    // A running program counts as present for any user, even when no installed bundle or entry
    // names it.
    for (const auto& process : platform::RunningApps::listNow(platform::RunningApps::Owner::anyone)) {
        if (process.scope && !process.scope->applicationId.isEmpty())
            w.bundleIDs.insert(process.scope->applicationId);
        if (!process.executable.empty())
            addWithPlain(w.names, QString::fromStdString(process.executable.filename().native()));
    }
    Registry own;
    // The scan passes its own registry, so the Flatpak folders are read once and its later
    // questions share the same answers. Other callers get a temporary one.
    Registry& reg = registry ? *registry : own;
    if (profile.kind == Profile::Kind::linux) {
        addDesktopEntries(w);
        for (const QString& id : reg.flatpaks())
            w.bundleIDs.insert(id);
        addPackageNames(w);
    }
    for (const LiveService& s : liveServices(std::nullopt, reg.flatpaks())) {
        for (const QString& id : s.associatedBundleIDs)
            w.bundleIDs.insert(id);
        if (s.label)
            w.bundleIDs.insert(*s.label);
        if (s.appURL)
            w.addIdentity(*s.appURL, std::nullopt);
    }

    KnownIdentities k;
    for (const QString& b : std::as_const(w.bundleIDs)) {
        k.bundleIDs.insert(b.toLower());
        if (const auto split = AppIdentity::splitTeamPrefix(b); split.teamID)
            k.bundleIDs.insert(split.remainder.toLower());
        const QStringList pieces = b.split(u'.', Qt::SkipEmptyParts);
        if (!pieces.isEmpty()) {
            // The last piece of an identifier also serves as a name: "com.foo.Editor" makes a
            // folder called "Editor" known. This adds to the names, so it must run before they are
            // lowercased below.
            const QString last = pieces.last().toLower();
            if (last.size() >= 3 && !genericNameWords().contains(last))
                w.names.insert(last);
        }
    }
    for (const QString& n : std::as_const(w.names))
        k.names.insert(n.toLower());
    // A removed name gives way to a present one, as when another package or application still uses
    // it. The present names must be complete by now.
    for (const QString& n : std::as_const(w.removedNames))
        if (!k.names.contains(n.toLower()))
            k.removedNames.insert(n.toLower());
    for (const QString& t : std::as_const(w.teamIDs))
        k.teamIDs.insert(t.toLower());
    // A group is stored with its team prefix and without it, as a folder may be named either way.
    for (const QString& g : std::as_const(w.groupIDs)) {
        k.groupIDs.insert(g.toLower());
        if (isTeamPrefixed(g))
            k.groupIDs.insert(AppIdentity::splitTeamPrefix(g).remainder.toLower());
    }
    k.isInstalled = std::move(isInstalled);
    // Worked out once from the lowercased identifiers, because isKnown runs for each entry that
    // gets that far.
    k.matchableIDs = matchableOf(k.bundleIDs);
    return k;
}

// Decides whether anything present accounts for a key, leaning towards yes: a related identifier
// is enough. It expects lowercased identities and lowercases only the key's side.
bool isKnown(const ParsedKey& p, const KnownIdentities& k)
{
    // A present application of the same team covers the key, whatever the rest of it says.
    if (p.teamID && k.teamIDs.contains(p.teamID->toLower()))
        return true;
    // Identities built by a caller may lack the prepared list, and it is then derived on each
    // call.
    const QStringList matchable = k.matchableIDs.isEmpty() ? matchableOf(k.bundleIDs) : k.matchableIDs;
    QStringList candidates { p.key.toLower() };
    if (p.grouped)
        candidates.append(QStringLiteral("group.") + p.key.toLower());
    for (const QString& c : candidates) {
        if (k.bundleIDs.contains(c) || k.groupIDs.contains(c))
            return true;
        // Containment counts in both directions, so a longer group name covers a shorter key and
        // the reverse.
        for (const QString& g : k.groupIDs)
            if (g.contains(c) || c.contains(g))
                return true;
        // A parent is enough: "com.foo.app.helper" is known when "com.foo.app" is present.
        // Candidates without a domain root are skipped here, having had their exact test above.
        for (const QString& q : prefixCandidates(c)) {
            if (!hasReverseDomainRoot(q))
                continue;
            if (k.bundleIDs.contains(q) || (k.isInstalled && k.isInstalled(q)))
                return true;
        }
        // c beginning with b and a dot is a case of c containing b; no temporaries in this loop, which runs
        // over every identifier for every candidate.
        for (const QString& b : matchable) {
            // The second half covers a key that is a parent of a known identifier: "com.foo" with
            // "com.foo.app". The dot keeps "com.foo" from matching "com.foobar", and the length
            // test comes first so that the index stays inside b.
            if (c.contains(b) || (b.size() > c.size() && b.startsWith(c) && b[c.size()] == u'.'))
                return true;
        }
        if (p.grouped) {
            const QStringList pieces = c.split(u'.', Qt::SkipEmptyParts);
            // Group folders are often shared by several applications of one maker, so the first
            // two pieces suffice: "com.foo.shared" is known when "com.foo.editor" is present. The
            // added dot keeps "com.foobar" out.
            const QString two = pieces.size() >= 2 ? pieces.first(2).join(u'.') : pieces.value(0);
            if (!two.isEmpty()) {
                const QString prefix = two + u'.';
                for (const QString& b : k.bundleIDs)
                    if (b.startsWith(prefix))
                        return true;
            }
        }
    }
    return false;
}

// ---- The scan

namespace {

// Trips the measuring token when the user's token, the application-wide flag or the deadline says stop, so a
// walk through one huge folder ends within 256 entries.
class Watchdog {
public:
    Watchdog(ScanTokenPtr user, ScanTokenPtr measuring, std::function<bool()> pastDeadline)
        : m_user(std::move(user))
        , m_measuring(std::move(measuring))
        , m_pastDeadline(std::move(pastDeadline))
        , m_thread([this] { run(); })
    { }
    ~Watchdog()
    {
        {
            // Set under the lock, so the thread cannot miss it between its test and its wait. The
            // join must finish before the members the thread uses are destroyed.
            std::scoped_lock lock(m_lock);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    void run()
    {
        std::unique_lock lock(m_lock);
        while (!m_done) {
            m_wake.wait_for(lock, std::chrono::milliseconds(10));
            if (m_done)
                break;
            // Called on this thread while the scan calls the same clock on its own, so a clock
            // passed in the options must bear use from two threads.
            const bool late = m_pastDeadline();
            if (late || ScanToken::isCancelled(m_user)) {
                // Recorded before the cancel, so the reason is in place when the scan sees the
                // token tripped. When time is up and the user has cancelled as well, the deadline
                // counts.
                m_deadlineHit = late;
                m_measuring->cancel();
                break;
            }
        }
    }

public:
    // Whether it tripped the measurement because the time was up.
    bool deadlineHit() const { return m_deadlineHit; }

private:
    ScanTokenPtr m_user;
    ScanTokenPtr m_measuring;
    std::atomic<bool> m_deadlineHit = false;
    std::function<bool()> m_pastDeadline;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_done = false;
    // Declared last on purpose: members are initialised in this order, and the thread uses the
    // others as soon as it starts.
    std::thread m_thread;
};

bool startsWithAny(const std::string& path, const QStringList& prefixes)
{
    for (const QString& p : prefixes)
        if (path.starts_with(p.toStdString()))
            return true;
    return false;
}

bool packageOwned(const Path& p)
{
    // An entry the package manager vouches for is its own, and one it cannot vouch for is not ours to name.
    return platform::PackageOwners::shared().ownerWithin(p).state != platform::PackageOwners::Answer::State::none;
}

} // namespace

// Returns the residues largest first. After a cancel or at the deadline it returns what was found
// until then, without the entry being measured at that moment.
QList<OrphanResidue> scan(const ScanTokenPtr& token, ScanOptions options)
{
    const Profile& profile = Profile::current();
    const bool linux = profile.kind == Profile::Kind::linux;
    // The default clock is steady, so a change of the system time neither shortens nor stretches
    // the limit. A clock from the caller must count milliseconds, as timeLimitMs is added to it.
    if (!options.clock)
        options.clock = [] {
            return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                              .count());
        };
    auto registry = std::make_shared<Registry>();
    // The callback holds the registry by shared pointer, so it stays usable for as long as the
    // identities do. Identities given by the caller are used as they are, and nothing is gathered.
    const KnownIdentities known = options.identities
        ? *options.identities
        : knownIdentities([registry](const QString& id) { return registry->isRegistered(id); }, registry.get());
    const QSet<QString> flatpaks = registry->flatpaks();
    const QSet<QString> protectedFolderNames = protectedNames();

    const qint64 deadline = options.clock() + options.timeLimitMs;
    const auto clock = options.clock;
    std::atomic<bool> timedOut = false;
    const auto pastDeadline = [clock, deadline] { return clock() > deadline; };
    // Measuring gets a token of its own, so the watchdog can end a walk at the deadline while the
    // user's token stays untouched until the end of the scan.
    const ScanTokenPtr measuring = std::make_shared<ScanToken>();
    const Watchdog watchdog(token, measuring, pastDeadline);
    // Asked before each folder, and in the first two passes before each entry. It also notes a
    // timeout, which the end of the scan needs to tell the caller that the result is incomplete.
    const auto stop = [&] {
        if (pastDeadline())
            timedOut = true;
        return timedOut || ScanToken::isCancelled(token) || measuring->cancelled();
    };

    std::unordered_set<std::string> taken;
    QList<OrphanResidue> found;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    bool stopped = false;

    for (const Profile::OrphanLocation& location : profile.orphanLocations) {
        if ((stopped = stop()))
            break;
        const Path folder = profile.expand(location.folder);
        for (const Path& entry : visibleChildren(folder)) {
            if ((stopped = stop()))
                break;
            const QString name = QString::fromStdString(entry.filename().native());
            // A location without suffixes takes every visible entry.
            if (!location.suffixes.isEmpty()
                && std::none_of(location.suffixes.cbegin(), location.suffixes.cend(),
                    [&](const QString& s) { return name.endsWith(s); }))
                continue;
            // In folders of jobs and entries the program decides: a file whose program is there,
            // or cannot be judged, is in use.
            if (location.programAware && runsPresentProgram(judgedProgram(entry), flatpaks))
                continue;
            const ParsedKey p = parseKey(name);
            bool accepted = false;
            // Behind a team prefix a dotted rest needs a known domain root, while an undotted one
            // needs only two characters. Without a team the root is required, except in
            // program-aware locations, where the missing program is already the evidence.
            if (p.teamID)
                accepted = p.key.contains(u'.') ? hasReverseDomainRoot(p.key) : p.key.size() >= 2;
            else
                // A job or entry file of this host is a leftover by its file alone, whatever it is named.
                accepted = hasReverseDomainRoot(p.key)
                    || (location.programAware && (p.key.contains(u'.') || (linux && !p.key.isEmpty())));
            // These tests work in memory for the most part, so they come before the package lookup
            // and the measuring, which cost more.
            if (!accepted || isProtected(p.key) || isKnown(p, known))
                continue;
            if (packageOwned(entry))
                continue;
            // A team prefix outranks the service reason, even in a service folder.
            const OrphanResidue::Reason reason = p.teamID ? OrphanResidue::Reason::teamID
                : (location.service || location.folder.contains(QLatin1String("PrivilegedHelperTools")))
                ? OrphanResidue::Reason::service
                : OrphanResidue::Reason::bundleID;
            const std::string key = entry.lexically_normal().native();
            // Two locations can expand to the same folder; the normalised path lets the first one
            // win.
            if (!taken.insert(key).second)
                continue;
            const ItemInfo info = itemInfo(entry, measuring);
            if (measuring->cancelled()) {
                stopped = true; // a measurement cut short is no size to show
                break;
            }
            // An empty entry is not worth listing unless a team prefix ties it to a maker.
            if (!p.teamID && info.size == 0)
                continue;
            found.append({ entry, info.size, info.modified, info.isDirectory, p.key, reason,
                startsWithAny(key, profile.orphanAdminPrefixes) });
        }
        if (stopped)
            break;
    }

    for (const Profile::OrphanNameLocation& location : profile.orphanNameLocations) {
        if (stopped || (stopped = stop()))
            break;
        for (const Path& entry : visibleChildren(profile.expand(location.folder))) {
            if ((stopped = stop()))
                break;
            const QString name = QString::fromStdString(entry.filename().native());
            // Dotted names are left to the identifier pass above; this one judges plain names such
            // as "Foo Editor".
            if (name.startsWith(u'.') || name.startsWith(u'@') || name.contains(u'.'))
                continue;
            if (!isFolder(entry))
                continue;
            if (protectedFolderNames.contains(name.toLower()) || matchesKnownName(name, known.names))
                continue;
            struct stat st { };
            // This is the time of the folder itself, which changes when entries directly inside it
            // come or go, not when a file deeper down is written. A folder last changed 59 days
            // ago is passed over. If the time cannot be read, the age test is skipped.
            if (::lstat(entry.c_str(), &st) == 0) {
                const QDateTime modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec, Qt::UTC);
                if (modified.secsTo(now) < nameOnlyMinAgeSeconds)
                    continue;
            }
            if (packageOwned(entry))
                continue;
            const ItemInfo info = itemInfo(entry, measuring);
            if (measuring->cancelled()) {
                stopped = true;
                break;
            }
            if (info.size < location.minSize)
                continue;
            const std::string key = entry.lexically_normal().native();
            // Drops empty folders even where the location's minimum size is zero.
            if (!taken.insert(key).second || info.size <= 0)
                continue;
            found.append({ entry, info.size, info.modified, info.isDirectory, name, OrphanResidue::Reason::nameOnly,
                startsWithAny(key, profile.orphanAdminPrefixes) });
        }
    }

    // Folders named after a removed package, in the data folders of the home: its settings, caches and data.
    if (!known.removedNames.isEmpty()) {
        QList<Path> folders;
        const Path home = profile.home();
        // Only locations that take any name qualify; those limited to suffixes or programs hold
        // files, not folders named after a package.
        for (const Profile::OrphanLocation& location : profile.orphanLocations)
            if (location.suffixes.isEmpty() && !location.programAware)
                folders.append(profile.expand(location.folder));
        for (const Profile::OrphanNameLocation& location : profile.orphanNameLocations)
            folders.append(profile.expand(location.folder));
        for (const Path& folder : folders) {
            if (stopped || (stopped = stop()))
                break;
            const std::string& f = folder.native();
            // Keeps folders strictly below the home: with /home/ann, /home/ann/.config passes,
            // while /home/ann itself and /home/anna/.config do not. This is why the residues below
            // are added as not needing administrator rights.
            if (f.size() <= home.native().size() || !f.starts_with(home.native() + '/'))
                continue;
            for (const Path& entry : visibleChildren(folder)) {
                const QString name = QString::fromStdString(entry.filename().native());
                const QString lower = name.toLower();
                // The package's own record stands in for the age and minimum size tests of the
                // name pass. Protected names, present names and package ownership still rule an
                // entry out.
                if (!known.removedNames.contains(lower) || protectedFolderNames.contains(lower)
                    || matchesKnownName(name, known.names) || packageOwned(entry))
                    continue;
                const std::string key = entry.lexically_normal().native();
                // The earlier passes may have listed this path already, and their reason then
                // stands.
                if (taken.contains(key))
                    continue;
                const ItemInfo info = itemInfo(entry, measuring);
                if (measuring->cancelled()) {
                    stopped = true;
                    break;
                }
                if (info.size <= 0)
                    continue;
                taken.insert(key);
                found.append({ entry, info.size, info.modified, info.isDirectory, name, OrphanResidue::Reason::nameOnly,
                    false });
            }
        }
    }

    // Ended by the clock: the caller must see the result as incomplete, as after a stop.
    if (token && (timedOut || watchdog.deadlineHit()))
        token->cancel();
    // Stable, so entries of equal size keep the order of the passes.
    std::stable_sort(
        found.begin(), found.end(), [](const OrphanResidue& a, const OrphanResidue& b) { return a.size > b.size; });
    return found;
}

} // namespace qv::OrphanScanner
