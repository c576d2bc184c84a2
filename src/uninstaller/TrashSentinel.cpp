/*
 * Watches the home Trash and reports applications that newly arrive in it, together with the files
 * they left behind. A folder event starts a debounce timer, whose timeout lists the Trash on the
 * I/O pool; the result is compared with m_known, and the new names go on to announce(). A baseline
 * listing has to be in m_known before the watch begins, or everything already in the Trash would
 * count as new. Slow file work runs on copies in the pool, while the members are changed in the
 * callbacks, which first check that the object still exists.
 */
#include "uninstaller/TrashSentinel.h"

#include "core/Format.h"
#include "core/PoolThen.h"
#include "platform/Notifications.h"
#include "platform/Profile.h"
#include "platform/Trash.h"
#include "uninstaller/AppRemoval.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// The original file name a .trashinfo records (its Path= line, percent-decoded), or none.
std::optional<QString> originalName(const Path& files, const std::string& name)
{
    QFile info(QString::fromStdString((files.parent_path() / "info" / (name + ".trashinfo")).native()));
    if (!info.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The read is capped at 64 KiB, so an oversized file is not loaded whole; a Path= line beyond
    // that is not found.
    const QByteArray text = info.read(64 * 1024);
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith("Path="))
            continue;
        // Decoding gives raw bytes, cut at the last slash before they become text:
        // Path=/home/u/My%20Tool.AppImage yields "My Tool.AppImage". A value without a slash is
        // used whole.
        const QByteArray decoded = QByteArray::fromPercentEncoding(line.mid(5).trimmed());
        const int slash = decoded.lastIndexOf('/');
        return QFile::decodeName(slash >= 0 ? decoded.mid(slash + 1) : decoded);
    }
    return std::nullopt;
}

// The folder's modification time in nanoseconds (it moves with every entry added or removed), or -1.
qint64 folderStamp(const Path& folder)
{
    struct stat st { };
    if (::stat(folder.c_str(), &st) != 0)
        return -1;
    return qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

} // namespace

TrashSentinel& TrashSentinel::shared()
{
    // Built on the first call, and the thread making that call becomes the one the timer and
    // watcher belong to, so it needs an event loop.
    static TrashSentinel sentinel;
    return sentinel;
}

TrashSentinel::TrashSentinel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Each service left empty gets its real implementation, so a caller can replace just some of
    // them and the later code can call all four without testing.
    if (!m_services.trashedApp)
        m_services.trashedApp = [](const Path& p) { return AppRemoval::trashedApp(p); };
    if (!m_services.leftovers)
        m_services.leftovers = [](const InstalledApp& app) { return AppRemoval::leftovers(app); };
    if (!m_services.post)
        m_services.post = [](QString title, QString body) { return platform::postUserNotification(title, body); };
    if (!m_services.announce)
        m_services.announce = [](const UninstallRequest& r) { AppEvents::shared().postTrashDidReceiveApp(r); };
    m_pending.setSingleShot(true);
    m_pending.setInterval(debounceMs);
    connect(&m_pending, &QTimer::timeout, this, &TrashSentinel::checkForNewApps);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &TrashSentinel::scheduleCheck);
}

bool TrashSentinel::isTrashedApp(const Path& files, const std::string& name)
{
    struct stat st { };
    // lstat does not follow links, so a symbolic link is neither a folder nor a regular file here
    // and is turned down, whatever it points to.
    if (::lstat((files / name).c_str(), &st) != 0)
        return false;
    const QString own = QFile::decodeName(QByteArray::fromStdString(name));
    // A folder is judged by its present name alone, case-sensitively, without reading its
    // .trashinfo.
    if (S_ISDIR(st.st_mode))
        return own.endsWith(QStringLiteral(".app"));
    if (!S_ISREG(st.st_mode))
        return false;
    const QStringList& suffixes = platform::Profile::current().trashedAppSuffixes;
    if (suffixes.isEmpty())
        return false;
    // The Trash renames an entry whose name is taken (Foo.2.AppImage, Foo.AppImage_1): the original name says.
    const QString original = originalName(files, name).value_or(own).toLower();
    // The name was lowered and endsWith is case-sensitive, so the suffixes must be in lower case
    // to match. The first match decides: a file that cannot be read is then not counted.
    for (const QString& suffix : suffixes)
        if (original.endsWith(suffix))
            return ::access((files / name).c_str(), R_OK) == 0;
    return false;
}

// Returns the names as they stand in the Trash, not the original ones, because callers build paths
// from them. A folder that cannot be opened gives the same empty set as an empty Trash.
QSet<QString> TrashSentinel::trashedAppNames(const Path& files)
{
    QSet<QString> out;
    const QStringList suffixes = platform::Profile::current().trashedAppSuffixes;
    DIR* dir = ::opendir(files.c_str());
    if (!dir)
        return out;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        // Only names that can be applications are looked at further: a Trash of many items costs one pass.
        const QString text = QFile::decodeName(QByteArray::fromStdString(name));
        // Some file systems report no entry type; DT_UNKNOWN is let through and isTrashedApp()
        // settles it with lstat.
        if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN && e->d_type != DT_REG)
            continue;
        if (e->d_type == DT_DIR && !text.endsWith(QStringLiteral(".app")))
            continue;
        // A renamed entry keeps its original name inside its own (Foo.2.AppImage, Foo.AppImage_1): only those
        // names are worth reading the .trashinfo for.
        if (e->d_type != DT_DIR) {
            const QString lower = text.toLower();
            // An entry of unknown type may still be a folder, hence the .app test beside the
            // suffixes.
            const bool candidate = lower.endsWith(QStringLiteral(".app"))
                || std::any_of(suffixes.begin(), suffixes.end(), [&](const QString& x) { return lower.contains(x); });
            if (!candidate)
                continue;
        }
        if (isTrashedApp(files, name))
            out.insert(text);
    }
    ::closedir(dir);
    return out;
}

QString TrashSentinel::notificationTitle(const QString& appName)
{
    return fill(localized("{0} 已移到废纸篓"), { appName });
}

QString TrashSentinel::notificationBody(const QList<ScanEntry>& leftovers)
{
    qint64 total = 0;
    for (const ScanEntry& e : leftovers)
        total += e.size;
    return fill(localized("还发现 {0} 项残留（偏好、缓存等，共 {1}），可以一并清理。"),
        { QString::number(leftovers.size()), formatBytes(qMax<qint64>(0, total)) });
}

// Touches no member, so it can run on a pool thread. The stamp is taken before the listing: a
// change made during the listing then shows up as a different stamp later, whereas the opposite
// order would hide it.
TrashSentinel::Seed TrashSentinel::seed()
{
    // The freedesktop Trash appears only at its first use: without the folders there would be nothing to watch.
    platform::Trash::prepareHomeTrash();
    Seed seed;
    seed.folder = platform::Trash::homeFilesFolder();
    seed.stamp = folderStamp(seed.folder);
    seed.known = trashedAppNames(seed.folder);
    return seed;
}

bool TrashSentinel::watchFrom(Seed seed)
{
    m_folder = seed.folder;
    m_known = std::move(seed.known);
    m_watching = m_watcher.addPath(QFile::decodeName(QByteArray::fromStdString(m_folder.native())));
    return m_watching;
}

void TrashSentinel::start()
{
    if (!m_watching)
        watchFrom(seed());
}

void TrashSentinel::startInBackground()
{
    // The exchange sets m_starting and returns its old value, so a second call during the listing
    // stops here. The callback clears it, which allows another try if the watch could not be set.
    if (m_watching || std::exchange(m_starting, true))
        return;
    QPointer<TrashSentinel> self(this);
    onIoPoolThen(
        this, [] { return seed(); },
        [self](Seed seed) {
            if (!self)
                return;
            self->m_starting = false;
            if (self->m_watching)
                return; // a start() came meanwhile
            const qint64 listed = seed.stamp;
            // Changes made before addPath() raise no event. A stamp that differs from the seed's
            // reveals them, and one check picks up what the listing missed.
            if (self->watchFrom(std::move(seed)) && folderStamp(self->m_folder) != listed)
                self->checkForNewApps();
        });
}

void TrashSentinel::scheduleCheck()
{
    m_pending.start(); // restarted on every event: a burst leads to one check
}

void TrashSentinel::checkForNewApps()
{
    // However many requests come in during a check, they lead to a single further one.
    if (m_checking) {
        m_again = true; // one more check once this one has been applied
        return;
    }
    QElapsedTimer gui;
    gui.start();
    m_checking = true;
    ++m_checks;
    const Path folder = m_folder;
    QPointer<TrashSentinel> self(this);
    onIoPoolThen(
        this, [folder] { return trashedAppNames(folder); },
        [self](QSet<QString> current) {
            if (!self)
                return;
            QElapsedTimer applying;
            applying.start();
            QStringList arrivals;
            // With A.app and B.app known and B.app and C.app present, only C.app is an arrival.
            // A.app is forgotten, so it counts as new if it returns.
            for (const QString& name : current)
                if (!self->m_known.contains(name))
                    arrivals.append(name);
            self->m_known = std::move(current);
            self->m_checking = false;
            // Adds the time spent starting the check to the time spent applying it; the wait for
            // the pool is left out.
            self->m_lastGuiNs = self->m_startNs + applying.nsecsElapsed();
            emit self->checked(int(arrivals.size()));
            QStringList announced;
            for (const QString& name : std::as_const(arrivals))
                if (!platform::Trash::takeCreatedName(QFile::encodeName(name).toStdString()))
                    announced.append(name);
            // A QSet has no fixed order, so sorting makes the order of announcements predictable.
            announced.sort();
            // The returned task is dropped on purpose: a QCoro coroutine starts at once and
            // carries on after its task object is gone.
            if (!announced.isEmpty())
                self->announce(announced);
            // A Trash emptied by removing its folders takes the watch with it: make them and watch again.
            if (self->m_watcher.directories().isEmpty()) {
                platform::Trash::prepareHomeTrash();
                self->m_watching
                    = self->m_watcher.addPath(QFile::decodeName(QByteArray::fromStdString(self->m_folder.native())));
            }
            if (self->m_again) {
                self->m_again = false;
                self->checkForNewApps();
            }
        });
    m_startNs = gui.nsecsElapsed();
}

// Handles the names one after another. The list is taken by value, and the services and folder are
// copied, because the coroutine outlives the call and may outlive the object.
QCoro::Task<> TrashSentinel::announce(QStringList names)
{
    QPointer<TrashSentinel> self(this);
    const Services services = m_services;
    const Path folder = m_folder;
    for (const QString& name : names) {
        const Path url = folder / QFile::encodeName(name).toStdString();
        struct Found {
            std::optional<InstalledApp> app;
            QList<ScanEntry> leftovers;
        };
        QFuture<Found> finding = QtConcurrent::run(ioPool(), [services, url] {
            Found f;
            f.app = services.trashedApp(url);
            if (f.app)
                f.leftovers = services.leftovers(*f.app);
            return f;
        });
        const Found found = co_await finding;
        // The object can be destroyed during any co_await, so this test comes before the next use
        // of it.
        if (!self)
            co_return;
        if (!found.app)
            continue; // not a readable application: nothing to say
        UninstallRequest request { QUuid::createUuid(), found.app->name, found.app->bundleID, url, found.leftovers };
        // The request goes out even when no leftovers were found; only the notification below
        // depends on them.
        services.announce(request);
        emit self->announced(request);
        if (!found.leftovers.isEmpty()) {
            QCoro::Task<> posting
                = services.post(notificationTitle(found.app->name), notificationBody(found.leftovers));
            co_await posting;
            if (!self)
                co_return;
        }
    }
}

} // namespace qv
