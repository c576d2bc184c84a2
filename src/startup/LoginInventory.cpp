/*
 * Gathers login applications and background jobs from several sources into one sorted list with
 * state, pid and owning application. loadAll drives it: job files, job-manager state and installed
 * applications are read concurrently, state is laid over the jobs by label, login applications are
 * appended, and attribution and sorting run on the I/O pool. Attribution goes through a Resolver
 * built for one call, which caches its answers. Sorting comes last, because it reads the enabled
 * flag and the application name set before it.
 */
#include "startup/LoginInventory.h"

#include "core/LeftoverFinder.h"
#include "core/TaskPool.h"
#include "platform/Profile.h"
#include "platform/PropertyList.h"
#include "startup/LaunchJobs.h"
#include "startup/LoginApps.h"
#include "startup/LoginItemReaders.h"
#include "startup/PackageOwners.h"

#include <QFileInfo>
#include <QHash>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <unordered_map>

#include <unistd.h>

namespace qv::LoginItems {

namespace {

using Manager = platform::SystemdJobs::Manager;

bool linuxForm()
{
    return platform::Profile::current().kind == platform::Profile::Kind::linux;
}

// Attribution state of one call: the index and both caches, misses included.
class Resolver {
public:
    // Keeps a reference to the list and pointers into it, so the list must outlive the resolver
    // and stay unchanged while it is in use.
    explicit Resolver(const QList<InstalledApp>& installed)
        : m_installed(installed)
    {
        for (const InstalledApp& app : installed) {
            const QString key = app.bundleID.toLower();
            if (!m_index.contains(key))
                m_index.insert(key, &app);
            // Two entries starting the same program raise its count to 2, and forProgram then
            // attributes it to neither of them by program.
            if (app.executable)
                ++m_programUsers[app.executable->native()];
        }
        m_ids = QSet<QString>(m_index.keyBegin(), m_index.keyEnd());
    }

    const QSet<QString>& installedIds() const { return m_ids; }

    std::optional<AppMatch> forBundleID(const QString& raw)
    {
        QString id = raw.trimmed();
        if (linuxForm()) {
            // Each suffix is tried once, in this order: "foo.timer.service" loses both and becomes
            // "foo", while "foo.service.timer" ends as "foo.service". The test is case-sensitive.
            for (const char* suffix : { ".service", ".timer", ".desktop" })
                if (id.endsWith(QLatin1String(suffix)))
                    id.chop(qstrlen(suffix));
        } else if (!id.contains(u'.')) {
            return std::nullopt;
        }
        if (id.isEmpty() || id.endsWith(QStringLiteral(".plist")))
            return std::nullopt;
        const QString key = id.toLower();
        // A found entry may hold no match: that is a remembered miss, and it is returned as such.
        if (auto it = m_idCache.constFind(key); it != m_idCache.constEnd())
            return *it;
        std::optional<AppMatch> match;
        if (const InstalledApp* app = m_index.value(key))
            match = AppMatch { app->name, app->url };
        m_idCache.insert(key, match);
        return match;
    }

    // The application a program belongs to: on this system the one whose executable, AppImage or Flatpak
    // folder holds it, else the ".app" bundle on its path.
    std::optional<AppMatch> forProgram(const QString& program)
    {
        if (auto it = m_pathCache.constFind(program); it != m_pathCache.constEnd())
            return *it;
        std::optional<AppMatch> match;
        if (linuxForm()) {
            const Path p = pathFromUtf8(program);
            for (const InstalledApp& app : m_installed) {
                // By the application's own program only, and not one that several entries start.
                const auto own = LeftoverFinder::ownProgram(app);
                // The count must be exactly 1, so a program that several entries start, or that no
                // entry lists as its executable, does not match here. The added "/" keeps the
                // folder ".../org.foo" from claiming files under ".../org.foobar".
                const bool holds = (own && *own == p && programUsers(p) == 1) || app.url == p
                    || (app.url.native().find("/flatpak/") != std::string::npos
                        && p.native().starts_with(app.url.native() + "/"));
                if (holds) {
                    match = AppMatch { app.name, app.url };
                    break;
                }
            }
        }
        if (!match) {
            const auto bundle = appBundlePath(program);
            if (bundle && bundle->endsWith(QStringLiteral(".app")))
                match = atBundle(*bundle);
        }
        m_pathCache.insert(program, match);
        return match;
    }

private:
    int programUsers(const Path& p) const
    {
        const auto it = m_programUsers.find(p.native());
        return it == m_programUsers.end() ? 0 : it->second;
    }

    std::optional<AppMatch> atBundle(const QString& bundle)
    {
        const Path url = pathFromUtf8(bundle);
        if (!QFileInfo::exists(bundle))
            return std::nullopt;
        if (auto app = InstalledApp::fromBundle(url))
            return AppMatch { app->name, url };
        // A bundle that cannot be read as an installed application still gets a name: a non-empty
        // display name, else the bundle name, else the folder name without its extension.
        QString name = QString::fromStdString(url.stem().native());
        if (auto info = platform::PropertyList::readDictionary(url / "Contents/Info.plist")) {
            for (const char* key : { "CFBundleDisplayName", "CFBundleName" }) {
                const auto v = platform::PropertyList::text(*info, QLatin1String(key));
                if (v && !v->isEmpty()) {
                    name = *v;
                    break;
                }
            }
        }
        return AppMatch { name, url };
    }

    const QList<InstalledApp>& m_installed;
    QHash<QString, const InstalledApp*> m_index;
    QSet<QString> m_ids;
    QHash<QString, std::optional<AppMatch>> m_idCache;
    QHash<QString, std::optional<AppMatch>> m_pathCache;
    std::unordered_map<std::string, int> m_programUsers; // entries per program they start
};

void attach(LoginItem& item, const std::optional<AppMatch>& match)
{
    if (!match)
        return;
    item.appName = match->name;
    item.appURL = match->url;
}

// The program is looked up only when the label is missing or names no installed application.
void labelThenProgram(LoginItem& item, Resolver& resolver)
{
    if (item.label)
        if (auto match = resolver.forBundleID(*item.label)) {
            attach(item, match);
            return;
        }
    if (item.program)
        attach(item, resolver.forProgram(*item.program));
}

} // namespace

// resolveApps asks this after forBundleID has matched none of the ids. The set still matters then:
// off Linux an id without a dot is refused there, yet counts as installed here if the set has it.
bool associatedAppsMissing(const QStringList& ids, const QSet<QString>& installedIds, bool programAppExists)
{
    if (ids.isEmpty() || programAppExists)
        return false;
    return std::none_of(ids.begin(), ids.end(), [&](const QString& id) { return installedIds.contains(id.toLower()); });
}

QList<LoginItem> resolveApps(QList<LoginItem> items, const QList<InstalledApp>& installed)
{
    Resolver resolver(installed);
    using R = LoginItem::BrokenReason;
    for (LoginItem& item : items) {
        if (item.kind == LoginItem::Kind::loginApp) {
            // A login application is tried by desktop id, then by path, the path only when the
            // item is not broken. Its label and associated ids play no part.
            if (item.desktopId)
                if (auto match = resolver.forBundleID(*item.desktopId)) {
                    attach(item, match);
                    continue;
                }
            if (item.path && !item.brokenReason)
                attach(item, resolver.forProgram(*item.path));
            continue;
        }
        if (item.brokenReason == R::missingApp) {
            // Only a name can be given here: a program inside "/Applications/Foo.app" yields
            // "Foo", and no URL is set.
            if (!item.appName && item.program)
                if (const auto bundle = appBundlePath(*item.program))
                    item.appName = QString::fromStdString(pathFromUtf8(*bundle).stem().native());
            continue;
        }
        if (!item.brokenReason && !item.associatedBundleIDs.isEmpty()) {
            bool matched = false;
            for (const QString& id : item.associatedBundleIDs)
                if (auto match = resolver.forBundleID(id)) {
                    attach(item, match);
                    matched = true;
                    break;
                }
            if (matched)
                continue;
            const auto bundle = item.program ? appBundlePath(*item.program) : std::nullopt;
            const bool programApp = bundle && QFileInfo::exists(*bundle);
            // When the program's own bundle still exists the job is not marked, and falls through
            // to the label and program lookup below.
            if (associatedAppsMissing(item.associatedBundleIDs, resolver.installedIds(), programApp)) {
                item.brokenReason = R::missingAssociatedApp;
                continue;
            }
        }
        if (item.brokenReason == R::missingAssociatedApp && item.appName)
            continue;
        labelThenProgram(item, resolver);
    }
    return items;
}

namespace {

// Runs of digits compare by value, the rest case-insensitively by the locale; the collator's own numeric
// mode is not available on every build.
int standardCompare(const QString& a, const QString& b)
{
    // Both strings are walked run by run. "App 2" against "App 10": the text runs are equal, then
    // "2" has fewer digits than "10", so it sorts first.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            QString na = a.mid(i, ei - i), nb = b.mid(j, ej - j);
            while (na.size() > 1 && na.front() == u'0')
                na.remove(0, 1);
            while (nb.size() > 1 && nb.front() == u'0')
                nb.remove(0, 1);
            // With leading zeros gone, more digits means a larger number. Nothing is converted to
            // an integer, so a very long run cannot overflow.
            if (na.size() != nb.size())
                return na.size() < nb.size() ? -1 : 1;
            if (const int c = na.compare(nb))
                return c;
            i = ei;
            j = ej;
            continue;
        }
        // When only one side is at a digit its text run is empty, so the digit sorts before
        // ordinary text; the other index still advances, which keeps the loop finite.
        qsizetype ei = i, ej = j;
        while (ei < a.size() && !a[ei].isDigit())
            ++ei;
        while (ej < b.size() && !b[ej].isDigit())
            ++ej;
        if (const int c = QString::localeAwareCompare(a.mid(i, ei - i).toCaseFolded(), b.mid(j, ej - j).toCaseFolded()))
            return c;
        i = ei;
        j = ej;
    }
    // At least one string is used up; one with characters left sorts after, so "App" precedes
    // "App2".
    return (a.size() - i > 0) - (b.size() - j > 0);
}

} // namespace

void sortForDisplay(QList<LoginItem>& items)
{
    // Application names are filled in by resolveApps, so that has to run first. Ties, such as
    // "a01" and "a1", keep their incoming order.
    std::stable_sort(items.begin(), items.end(), [](const LoginItem& a, const LoginItem& b) {
        if (a.enabled != b.enabled)
            return a.enabled;
        return standardCompare(a.appName.value_or(a.name), b.appName.value_or(b.name)) < 0;
    });
}

QCoro::Task<QList<LoginItem>> resolveApps(QList<LoginItem> items)
{
    // The two-argument overload runs in the pool thread; the scanned list is a temporary that
    // lives until that call returns, which the resolver's reference relies on.
    QFuture<QList<LoginItem>> work = QtConcurrent::run(
        ioPool(), [items]() mutable { return resolveApps(std::move(items), InstalledApp::scanInstalled()); });
    QList<LoginItem> resolved = co_await work;
    co_return resolved;
}

namespace {

struct Sources {
    QSet<QString> disabled;
    LoginAppListing listing;
    QHash<QString, qint32> agentPids;
    QHash<QString, qint32> daemonPids;
};

// The other platform: one job manager with a user and a system domain, one map of running jobs.
QCoro::Task<Sources> readLaunchdSources()
{
    // QCoro tasks start when called, not when awaited, so creating all four before the first
    // co_await lets them overlap.
    auto userDisabled = disabledLabels(QStringLiteral("gui/") + QString::number(getuid()));
    auto systemDisabled = disabledLabels(QStringLiteral("system"));
    auto apps = readLoginApps();
    auto pids = runningPIDs();
    Sources s;
    // Each await on its own line: the compiler mishandles awaits inside larger expressions.
    s.disabled = co_await userDisabled;
    const QSet<QString> systemSet = co_await systemDisabled;
    s.disabled.unite(systemSet);
    s.listing = co_await apps;
    s.agentPids = co_await pids;
    // The one map serves both kinds, so loadAll can pick a map by kind on either platform.
    s.daemonPids = s.agentPids;
    co_return s;
}

// This system: a user manager for agents and the system manager for daemons, each with its own state.
QCoro::Task<Sources> readSystemdSources()
{
    auto userDisabled = disabledLabels(Manager::user);
    auto systemDisabled = disabledLabels(Manager::system);
    auto apps = readLoginApps();
    auto userPids = runningPIDs(Manager::user);
    auto systemPids = runningPIDs(Manager::system);
    Sources s;
    s.disabled = co_await userDisabled;
    const QSet<QString> systemSet = co_await systemDisabled;
    s.disabled.unite(systemSet);
    s.listing = co_await apps;
    // Kept apart because a unit of the same name may run under both managers with different pids.
    s.agentPids = co_await userPids;
    s.daemonPids = co_await systemPids;
    co_return s;
}

} // namespace

QCoro::Task<Inventory> loadAll()
{
    // Everything that needs no other source starts at once: the installed applications, the job files, the
    // tool readers; the package pass needs only the job files. Whether a job is switched on and its pid are
    // applied once the readers are in, so the outcome is the one of reading the sources first.
    QFuture<QList<InstalledApp>> installed = QtConcurrent::run(ioPool(), [] { return InstalledApp::scanInstalled(); });
    QFuture<QList<LoginItem>> scanned = QtConcurrent::run(ioPool(), [] { return scanLaunchdPlists({}); });
    QCoro::Task<Sources> reading = linuxForm() ? readSystemdSources() : readLaunchdSources();
    QList<LoginItem> jobs = co_await scanned;
    // Starts the package pass before waiting for the sources, so the two overlap; jobs is moved
    // from and not used again.
    QCoro::Task<QList<LoginItem>> owned = owningApp(std::move(jobs));
    const Sources sources = co_await reading;
    QList<LoginItem> items = co_await owned;

    for (LoginItem& item : items) {
        if (!item.label)
            continue;
        // State only goes from enabled to disabled here; a job the scan gave as disabled stays so.
        if (sources.disabled.contains(*item.label))
            item.enabled = false;
        const auto& map = item.kind == LoginItem::Kind::launchDaemon ? sources.daemonPids : sources.agentPids;
        if (auto it = map.constFind(*item.label); it != map.constEnd())
            item.pid = *it;
    }
    // Appended after the loop, so disabled job labels and job pids are not applied to login
    // applications, which keep the state of their listing.
    items += sources.listing.items;

    const QList<InstalledApp> apps = co_await installed;
    // The lambda owns its copies, so the pool thread shares no mutable data with this coroutine.
    // Attribution must precede the sort, which orders by application name.
    QFuture<QList<LoginItem>> resolving = QtConcurrent::run(ioPool(), [items, apps]() mutable {
        items = resolveApps(std::move(items), apps);
        sortForDisplay(items);
        return items;
    });
    Inventory inventory;
    inventory.items = co_await resolving;
    inventory.message = sources.listing.message;
    co_return inventory;
}

} // namespace qv::LoginItems
