/*
 * Decides what removing an installed application takes, and prepares the data around that removal.
 * The plan is worked out by testing where the record's path lies, then who owns the menu entry and
 * its program, and last whether a folder belongs to this application alone; the first case that
 * fits returns. Leftover filtering and size measuring then follow the plan's target and extras.
 * Paths are mostly compared as normalized text, with links resolved where two spellings of one
 * place must match. The only state kept here is the administrator prompt gate, behind a mutex.
 */
#include "uninstaller/AppRemoval.h"

#include "core/DeletionGuard.h"
#include "core/ExclusionStore.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/SigningIdentity.h"
#include "platform/PackageOwners.h"
#include "platform/Profile.h"
#include "platform/Trash.h"
#include "platform/linux/DesktopEntry.h"

#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <mutex>

namespace qv {

using platform::PackageOwners;
using platform::Profile;

namespace {

// Source texts that are localized only when a reason is asked for; {0} takes the name of the
// package or snap.
const char* const kPackageManaged = "此应用由软件包 {0} 管理，请用系统的软件包管理器卸载";
const char* const kSnapManaged = "此应用是 Snap 软件包，请用 snap remove {0} 卸载";
const char* const kUnknownPlace = "无法确定此应用的安装位置，未移除";

std::string text(const Path& p)
{
    return p.lexically_normal().native();
}

bool within(const std::string& path, const std::string& folder)
{
    // The character after the prefix must be a separator: /opt/foo holds /opt/foo/bin but not
    // /opt/foobar. A folder that already ends in a slash, such as the root, needs no further one.
    return path == folder
        || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0
            && (folder.back() == '/' || path[folder.size()] == '/'));
}

bool strictlyWithin(const std::string& path, const std::string& folder)
{
    return path != folder && within(path, folder);
}

// The path with its links resolved as far as it exists, the rest as written.
Path resolved(const Path& p)
{
    std::error_code ec;
    const Path r = std::filesystem::weakly_canonical(p, ec);
    // A failed lookup falls back to the normalized spelling, so callers get a path to compare in
    // every case.
    return ec ? p.lexically_normal() : r;
}

bool isDirectory(const Path& p)
{
    // The error code overload makes an unreadable or missing path count as no directory instead of
    // throwing.
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

bool isRegularFile(const Path& p)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

bool isAppImageName(const Path& p)
{
    return QString::fromStdString(p.extension().native()).compare(QLatin1String(".appimage"), Qt::CaseInsensitive) == 0;
}

std::string homeText()
{
    // Resolved because it is compared with resolved paths; a home folder reached through a link
    // would otherwise seem to lie elsewhere.
    return resolved(Profile::current().home()).native();
}

// The program a desktop entry runs, resolved on PATH when bare; "env VAR=x prog" runs prog.
std::optional<Path> entryProgram(const Path& entryFile)
{
    const auto entry = platform::DesktopEntry::read(entryFile);
    if (!entry)
        return std::nullopt;
    QStringList args = entry->execArguments();
    if (!args.isEmpty() && (args.first() == QLatin1String("env") || args.first() == QLatin1String("/usr/bin/env"))) {
        args.removeFirst();
        // Skips the assignments after env: "env A=1 B=2 foo %U" leaves foo as the program. If
        // nothing remains, the entry has no program.
        while (!args.isEmpty() && args.first().contains(u'='))
            args.removeFirst();
    }
    if (args.isEmpty())
        return std::nullopt;
    if (args.first().startsWith(u'/'))
        return pathFromUtf8(args.first());
    const QString found = QStandardPaths::findExecutable(args.first());
    return found.isEmpty() ? std::nullopt : std::optional(pathFromUtf8(found));
}

// The user's own menu entries (desktop entries of the user's data folder) whose program lies at or below the
// target.
QList<Path> userEntriesRunning(const Path& target)
{
    QList<Path> out;
    const std::string t = text(resolved(target));
    const Path folder = Profile::current().expand(QStringLiteral("$XDG_DATA_HOME/applications"));
    for (const Path& file : visibleChildren(folder)) {
        if (file.extension() != ".desktop" || !isRegularFile(file))
            continue;
        // Both sides are resolved, so an entry that starts the target through a link is found too.
        if (const auto program = entryProgram(file); program && within(text(resolved(*program)), t))
            out.append(file);
    }
    return out;
}

// Asks for the path as recorded first and for the link's destination only when that has no owner.
// A link that no package owns can still lead to a packaged program. When the second question is
// asked, its answer replaces the first, including its state.
PackageOwners::Answer ownerOfProgram(const Path& program)
{
    PackageOwners::Answer answer = PackageOwners::shared().owner(program);
    if (answer.owned())
        return answer;
    const Path real = resolved(program);
    if (real != program)
        answer = PackageOwners::shared().owner(real);
    return answer;
}

struct Gate {
    std::mutex lock;
    AppRemoval::AdminGate gate;
};

Gate& gateState()
{
    // Created on first use, which the language makes safe between threads, and shared by the
    // setter and the getter.
    static Gate g;
    return g;
}

} // namespace

QString toString(RemovalPlan::Kind kind)
{
    switch (kind) {
    case RemovalPlan::Kind::bundle:
        return QStringLiteral("bundle");
    case RemovalPlan::Kind::appImage:
        return QStringLiteral("appImage");
    case RemovalPlan::Kind::appFolder:
        return QStringLiteral("appFolder");
    case RemovalPlan::Kind::flatpak:
        return QStringLiteral("flatpak");
    case RemovalPlan::Kind::package:
        return QStringLiteral("package");
    case RemovalPlan::Kind::snap:
        return QStringLiteral("snap");
    case RemovalPlan::Kind::userEntry:
        return QStringLiteral("userEntry");
    case RemovalPlan::Kind::other:
        break;
    }
    return QStringLiteral("other");
}

QString RemovalPlan::readOnlyReason() const
{
    switch (kind) {
    case Kind::package:
        return fill(localized(kPackageManaged), { package.value_or(QString()) });
    case Kind::snap:
        return fill(localized(kSnapManaged), { package.value_or(QString()) });
    // The package name plays no part here; any kind other than package and snap gets the
    // unknown-place text.
    default:
        return localized(kUnknownPlace);
    }
}

namespace AppRemoval {

bool isValidFlatpakId(const QString& id)
{
    // One part and at least two more after dots: org.example.App passes, org.example does not, and
    // neither does org..App, since each part needs a character.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]+(\\.[A-Za-z0-9_-]+){2,}$"));
    return form.match(id).hasMatch();
}

// The order of the tests matters, because each one relies on the earlier ones having failed. A
// plan that finds neither a target nor packages is read-only.
RemovalPlan plan(const InstalledApp& app, const std::optional<QList<InstalledApp>>& installed)
{
    const Profile& profile = Profile::current();
    RemovalPlan plan;
    const Path url = app.url.lexically_normal();
    const std::string home = homeText();
    const auto insideHome = [&](const Path& p) { return within(text(resolved(p)), home); };

    if (url.extension() == ".app" && isDirectory(url)) {
        plan.kind = RemovalPlan::Kind::bundle;
        plan.target = url;
        return plan;
    }

    if (isAppImageName(url) && isRegularFile(url)) {
        for (const Path& folder : profile.expandAll(profile.appImageFolders)) {
            // An AppImage outside the configured folders is not taken as one; it falls through
            // and, unless it lies in the snap folder, ends as other.
            if (strictlyWithin(text(resolved(url)), text(resolved(folder)))) {
                plan.kind = RemovalPlan::Kind::appImage;
                plan.target = url;
                plan.extras = userEntriesRunning(url);
                return plan;
            }
        }
    }

    // A Flatpak deployment: <installation>/app/<id>.
    if (isDirectory(url) && url.parent_path().filename() == "app"
        && isDirectory(url.parent_path().parent_path() / "exports")) {
        plan.kind = RemovalPlan::Kind::flatpak;
        plan.target = url;
        plan.flatpakId = QString::fromStdString(url.filename().native());
        // A deployment outside the home folder counts as a system installation, and that alone
        // decides whether administrator rights are needed.
        plan.flatpakSystem = !insideHome(url);
        plan.viaAdmin = plan.flatpakSystem;
        return plan;
    }

    if (!profile.snapFolder.isEmpty() && strictlyWithin(text(url), text(profile.expand(profile.snapFolder)))) {
        plan.kind = RemovalPlan::Kind::snap;
        // The first component below the snap folder is the snap's name: with /snap as the folder,
        // /snap/foo/current gives foo. The target stays empty because the snap tool does the
        // removing.
        plan.package
            = QString::fromStdString(url.lexically_relative(profile.expand(profile.snapFolder)).begin()->native());
        plan.packages = { *plan.package };
        return plan;
    }

    // From here on the record is a menu entry, and the remaining tests look at the program it
    // starts.
    if (url.extension() != ".desktop") {
        plan.kind = RemovalPlan::Kind::other;
        return plan;
    }

    // A menu entry of the user's own folders is the user's, whatever program it starts; one that a package
    // installed is that package's, sized and removed with the package that owns its program.
    const bool userEntry
        = within(text(resolved(url)), text(resolved(profile.expand(QStringLiteral("$XDG_DATA_HOME/applications")))));
    const PackageOwners::Answer entryOwner = PackageOwners::shared().owner(url);
    if (!userEntry && entryOwner.owned()) {
        PackageOwners::Answer programOwner
            = app.executable ? ownerOfProgram(*app.executable) : PackageOwners::Answer {};
        plan.kind = RemovalPlan::Kind::package;
        // The program's package comes first because its size is shown as the application's. If foo
        // owns the program and foo-data the entry, package is foo and packages holds both; a
        // single owner is listed once.
        plan.package = programOwner.owned() ? programOwner.package : entryOwner.package;
        plan.packages = { *plan.package };
        if (!plan.packages.contains(entryOwner.package))
            plan.packages.append(entryOwner.package);
        return plan;
    }
    // The way out when no folder can be claimed. An entry of the user's own can still be removed
    // by itself, so it becomes the target; otherwise the given kind stands, without a target.
    const auto userOwnOr = [&](RemovalPlan::Kind otherwise) {
        plan.kind = userEntry ? RemovalPlan::Kind::userEntry : otherwise;
        if (userEntry)
            plan.target = url;
        return plan;
    };
    // With an unreadable package database nobody can say that the entry is unowned, so the search
    // for a folder is not begun.
    if (!app.executable || entryOwner.state == PackageOwners::Answer::State::unreadable)
        return userOwnOr(RemovalPlan::Kind::other);
    if (const PackageOwners::Answer programOwner = ownerOfProgram(*app.executable); programOwner.owned()) {
        // A launcher of a packaged program (a web app of a browser) takes nothing of the package with it.
        if (userEntry)
            return userOwnOr(RemovalPlan::Kind::other);
        plan.kind = RemovalPlan::Kind::package;
        plan.package = programOwner.package;
        plan.packages = { programOwner.package };
        return plan;
    }

    // Resolved first, so that a link in a bin folder leads to the folder where the program really
    // lies.
    const Path program = resolved(*app.executable);
    const std::string programText = program.native();
    std::optional<Path> root;
    for (const Path& r : profile.expandAll(profile.appFolderRoots)) {
        const Path rr = resolved(r);
        // Strictly, so the program must lie below the root; the first root that matches is used.
        if (strictlyWithin(programText, rr.native())) {
            root = rr;
            break;
        }
    }
    if (!root)
        return userOwnOr(RemovalPlan::Kind::other);

    // The other applications' programs: a folder that holds one of them is not this application's own.
    const QList<InstalledApp> others = installed ? *installed : InstalledApp::scanInstalled();
    std::vector<std::string> otherPrograms;
    for (const InstalledApp& other : others) {
        // The application's own record must be skipped, or its program would rule out its own
        // folder.
        if (other.url.lexically_normal() == url)
            continue;
        if (other.executable)
            otherPrograms.push_back(resolved(*other.executable).native());
        // The record's path counts as well as its program, so an application without a known
        // executable still protects the folder it lies in.
        otherPrograms.push_back(resolved(other.url).native());
    }
    // Folders only: a program that shares its folder with another application's has nothing of its own.
    const Path relative = program.lexically_relative(*root).parent_path();
    // The root is only the starting point and is never tested, so it cannot become the target. A
    // program lying directly in it has no folder to walk and gets none.
    Path candidate = *root;
    std::optional<Path> target;
    // Walks down from the root and stops at the first folder that holds nothing of another
    // application, which is the largest one it can claim. With root /opt, the program
    // /opt/vendor/foo/bin/foo and another at /opt/vendor/bar/bar, /opt/vendor is refused and
    // /opt/vendor/foo taken.
    for (auto it = relative.begin(); it != relative.end(); ++it) {
        if (it->empty() || *it == ".")
            continue;
        candidate /= *it;
        const std::string c = candidate.native();
        if (std::none_of(otherPrograms.begin(), otherPrograms.end(),
                [&](const std::string& other) { return within(other, c); })) {
            target = candidate;
            break;
        }
    }
    if (!target)
        return userOwnOr(RemovalPlan::Kind::other);
    // The user's own entries get here too: when the program has a folder of its own, that folder
    // is the target and the entry goes along as an extra.
    plan.kind = RemovalPlan::Kind::appFolder;
    plan.target = *target;
    // Both paths are already resolved, so they can be compared directly.
    plan.viaAdmin = !within(target->native(), home);
    // The entry itself first, then the user's other entries that run something inside the folder.
    plan.extras.append(url);
    // An entry in the user's data folder is found again by this search; the check keeps it from
    // being listed twice.
    for (const Path& extra : userEntriesRunning(*target))
        if (!plan.extras.contains(extra))
            plan.extras.append(extra);
    return plan;
}

QList<ScanEntry> leftovers(const InstalledApp& app, const RemovalPlan& plan)
{
    const Profile& profile = Profile::current();
    QList<ScanEntry> found = InstalledApp::findLeftovers(app);
    std::vector<std::string> dropped;
    if (plan.target)
        dropped.push_back(text(*plan.target));
    for (const Path& e : plan.extras)
        dropped.push_back(text(e));
    const std::string autostart = profile.kind == Profile::Kind::linux && !profile.autostartFolder.isEmpty()
        ? text(profile.expand(profile.autostartFolder))
        : std::string();
    found.removeIf([&](const ScanEntry& e) {
        const std::string p = text(e.url);
        // Anything below the target or an extra is dropped too, since it goes with the folder that
        // holds it.
        if (std::any_of(dropped.begin(), dropped.end(), [&](const std::string& d) { return within(p, d); }))
            return true;
        // Only direct children of the autostart folder are dropped. On other profiles the text is
        // empty and this test is off.
        return !autostart.empty() && text(e.url.parent_path()) == autostart;
    });
    return found;
}

QList<ScanEntry> leftovers(const InstalledApp& app)
{
    // Without a list at hand, the plan scans the installed applications itself if it reaches the
    // folder search; callers that have a plan should pass it.
    return leftovers(app, plan(app));
}

bool hasSecondCopy(const InstalledApp& app, const QList<InstalledApp>& installed)
{
    const Path self = app.url.lexically_normal();
    const QString bare = AppIdentity::strippingVersion(app.name).toLower();
    for (const InstalledApp& other : installed) {
        // Records are told apart by path, so the application is not taken for its own second copy.
        if (other.url.lexically_normal() == self)
            continue;
        // An empty identifier or name matches nothing; otherwise two records that both lack one
        // would count as copies.
        if (!app.bundleID.isEmpty() && other.bundleID.compare(app.bundleID, Qt::CaseInsensitive) == 0)
            return true;
        if (!bare.isEmpty() && AppIdentity::strippingVersion(other.name).toLower() == bare)
            return true;
    }
    return false;
}

std::unordered_set<Path, PathHash> sharedLeftoverPaths(
    const InstalledApp& app, const QList<ScanEntry>& candidates, const QList<InstalledApp>& installed)
{
    if (candidates.isEmpty())
        return {};
    // Tested before the container check because a second copy may use any of the candidates, so
    // all of them count as shared.
    if (hasSecondCopy(app, installed)) {
        std::unordered_set<Path, PathHash> all;
        for (const ScanEntry& e : candidates)
            all.insert(e.url);
        return all;
    }
    return InstalledApp::containerLeftovers(app, candidates, installed);
}

std::optional<InstalledApp> trashedApp(const Path& trashed)
{
    if (trashed.extension() == ".app")
        return InstalledApp::fromBundle(trashed);
    // The Trash renames an entry on a clash (Foo.2.AppImage, Foo.AppImage_1): the original name decides.
    const auto entry = platform::Trash::readEntry(trashed);
    // The name is judged by the original path but the file type by the item in the Trash, where it
    // lies now. Without a Trash record the current name has to do.
    if (!isAppImageName(entry ? entry->original : trashed) || !isRegularFile(trashed))
        return std::nullopt;
    InstalledApp app;
    app.url = trashed;
    // The url is where the file lies now and the executable where it used to run, which is what
    // menu entries still point to.
    app.executable = entry ? entry->original : trashed;
    app.version = QStringLiteral("\u2014");
    // Provisional values from the original file name, kept when no menu entry matches:
    // Foo.AppImage gives Foo for both.
    app.name = app.bundleID = QString::fromStdString(app.executable->stem().native());
    const Path folder = Profile::current().expand(QStringLiteral("$XDG_DATA_HOME/applications"));
    const std::string original = text(*app.executable);
    const QStringList locales { QStringLiteral("zh_CN"), QStringLiteral("zh") };
    for (const Path& file : visibleChildren(folder)) {
        if (file.extension() != ".desktop")
            continue;
        const auto program = entryProgram(file);
        // Compared as normalized text without resolving links, and it must be the very same path,
        // because the file has left that place.
        if (!program || text(*program) != original)
            continue;
        if (const auto desktop = platform::DesktopEntry::read(file)) {
            const QString name = desktop->localized(QStringLiteral("Name"), locales).value_or(QString()).trimmed();
            if (!name.isEmpty())
                app.name = name;
            // The plain name is kept only when it differs from the one shown.
            if (const QString plain = desktop->value(QStringLiteral("Name")).value_or(QString()).trimmed();
                !plain.isEmpty() && plain != app.name)
                app.untranslatedName = plain;
        }
        // The entry's file name replaces the provisional identifier, so foo-viewer.desktop gives
        // foo-viewer. The first matching entry ends the search.
        app.bundleID = QString::fromStdString(file.stem().native());
        break;
    }
    return app;
}

qint64 measure(const InstalledApp& app, const RemovalPlan& plan)
{
    if (plan.kind == RemovalPlan::Kind::package && plan.package)
        if (const auto size = PackageOwners::shared().installedSize(*plan.package))
            return *size;
    // Also reached when a package's installed size is unknown; it has no target, so the record's
    // own path is measured.
    return InstalledApp::allocatedSize(plan.target.value_or(app.url));
}

void addTrashed(CleanReport& report, const QList<LoginItems::TrashedFile>& files)
{
    for (const LoginItems::TrashedFile& f : files) {
        // A path already reported is left out, so its bytes are not counted twice.
        if (report.removed.contains(f.former))
            continue;
        report.removed.append(f.former);
        report.trashMap.insert(f.former, f.trashed);
        if (f.identity)
            report.trashIdentities.insert(f.former, *f.identity);
        report.freed += f.size;
        report.trashedBytes += f.size;
    }
}

void setAdminGate(AdminGate gate)
{
    std::scoped_lock lock(gateState().lock);
    // Replaces any earlier gate; an empty function takes it away.
    gateState().gate = std::move(gate);
}

AdminGate adminGate()
{
    std::scoped_lock lock(gateState().lock);
    // Returns a copy, so the caller can run the prompt after the lock is released, and a gate set
    // meanwhile does not change the one in use. It is empty when none was set.
    return gateState().gate;
}

} // namespace AppRemoval

} // namespace qv
