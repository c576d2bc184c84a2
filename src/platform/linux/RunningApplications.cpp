/*
 * Maps a running process to the desktop application it belongs to, and holds processes by
 * descriptor so that they can be watched and signalled. A lookup reads the process and its parent
 * first, then takes the lock, brings the shared index of desktop entries up to date and matches
 * against it: by own program name, by the id of the process's scope, then by executable. The index
 * is read and replaced only under that lock. Process handles don't use the index; they depend on a
 * pid and start time together naming one process.
 */
#include "platform/Profile.h"
#include "platform/RunningApps.h"
#include "platform/linux/DesktopEntry.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include <chrono>
#include <filesystem>
#include <mutex>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qv::platform::RunningApps {

namespace {

// Within this time lookups use the index without looking at the folders, so a newly installed
// entry can stay unknown for up to 30 seconds.
constexpr std::chrono::seconds recheckInterval { 30 };

struct Entry {
    QString id;
    QString name;
    bool regular = false;
};

// The desktop entries of the applications folders, by id and by Exec program; rebuilt only when a folder's
// modification time changed.
struct Index {
    QHash<QString, Entry> byId;
    QHash<std::string, QString> byProgram; // canonical program path → id (a visible entry preferred)
    QHash<QString, qint64> folderTimes;
    std::chrono::steady_clock::time_point checked {};
    bool built = false;
};

std::mutex& indexLock()
{
    static std::mutex m;
    return m;
}
Index& index()
{
    static Index i;
    return i;
}

// The order is the precedence: rebuild keeps the entry of the first folder that supplies an id.
QStringList applicationFolders()
{
    QStringList out;
    const Profile& profile = Profile::current();
    for (const QString& templ : profile.applicationDataFolders) {
        QStringList bases;
        if (templ == QLatin1String("$XDG_DATA_DIRS")) {
            QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
            if (dirs.isEmpty())
                dirs = QStringLiteral("/usr/local/share/:/usr/share/");
            bases = dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        } else {
            bases << QString::fromStdString(profile.expand(templ).native());
        }
        for (const QString& b : bases) {
            // Cleaning makes /usr/share/ and /usr/share give the same folder, so the duplicate
            // test catches both.
            const QString folder = QDir::cleanPath(b + QStringLiteral("/applications"));
            if (!out.contains(folder))
                out << folder;
        }
    }
    return out;
}

QStringList autostartFolders()
{
    QStringList out;
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    out << QDir::cleanPath((configHome.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : configHome)
        + QStringLiteral("/autostart"));
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/etc/xdg");
    for (const QString& d : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        out << QDir::cleanPath(d + QStringLiteral("/autostart"));
    return out;
}

// A missing folder is recorded as -1, so its later creation differs from the stored times and
// causes a rebuild.
QHash<QString, qint64> folderTimes(const QStringList& folders)
{
    QHash<QString, qint64> times;
    for (const QString& f : folders) {
        const QFileInfo info(f);
        times.insert(f, info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1);
        // Entries usually live directly in the folder; a vendor subfolder changes its own time.
        QDirIterator sub(f, QDir::Dirs | QDir::NoDotAndDotDot);
        while (sub.hasNext()) {
            const QString s = sub.next();
            times.insert(s, QFileInfo(s).lastModified().toMSecsSinceEpoch());
        }
    }
    return times;
}

QStringList userLocales()
{
    const QString name = QLocale().name(); // "zh_CN"
    QStringList locales { name };
    if (name.contains(QLatin1Char('_')))
        locales << name.section(QLatin1Char('_'), 0, 0);
    return locales;
}

// Searches PATH for a bare name and resolves symbolic links, so that the result can equal a
// process's resolved executable. Empty when nothing is found or the path can't be resolved.
std::string canonicalProgram(const QString& program)
{
    QString path = program;
    if (!path.contains(QLatin1Char('/')))
        path = QStandardPaths::findExecutable(path);
    if (path.isEmpty())
        return {};
    std::error_code ec;
    const Path resolved = std::filesystem::canonical(Path(path.toStdString()), ec);
    return ec ? std::string() : resolved.native();
}

void rebuild(Index& i, const QStringList& folders, const QStringList& autostart)
{
    i.byId.clear();
    i.byProgram.clear();
    const QStringList locales = userLocales();
    const auto scan = [&](const QString& folder, bool autostartOnly) {
        QDirIterator it(folder, { QStringLiteral("*.desktop") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // The desktop id: the path below the folder with "/" as "-".
            QString id = QDir(folder).relativeFilePath(file);
            // Drops the 8 characters of .desktop: vendor/tool.desktop becomes vendor/tool, then
            // vendor-tool.
            id.chop(8);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (i.byId.contains(id) && !autostartOnly)
                continue; // an earlier folder wins
            const std::optional<DesktopEntry> e = DesktopEntry::read(Path(file.toStdString()));
            if (!e || e->type() != QLatin1String("Application"))
                continue;
            if (autostartOnly && i.byId.contains(id))
                continue; // started at login, but also an application of the menu
            Entry entry;
            entry.id = id;
            entry.name = e->localized(QStringLiteral("Name"), locales).value_or(QString());
            entry.regular
                = !autostartOnly && !e->noDisplay() && !e->hidden() && !e->boolean(QStringLiteral("Terminal"));
            const QStringList args = e->execArguments();
            // Stored before Exec is resolved, so an entry without a usable program can still be
            // found by a scope's id.
            i.byId.insert(id, entry);
            if (args.isEmpty())
                continue;
            const std::string program = canonicalProgram(args.first());
            if (program.empty())
                continue;
            // The first entry for a program keeps it, unless that one isn't regular and this one
            // is. With a NoDisplay entry first and two menu entries after it, the first menu entry
            // takes the program and the second changes nothing.
            const auto known = i.byProgram.constFind(program);
            if (known == i.byProgram.cend() || (!i.byId.value(*known).regular && entry.regular))
                i.byProgram.insert(program, id);
        }
    };
    for (const QString& f : folders)
        scan(f, false);
    // Scanned last, so that autostart entries only fill ids the menu folders left free.
    for (const QString& f : autostart)
        scan(f, true);
}

void refreshIndex(Index& i)
{
    const auto now = std::chrono::steady_clock::now();
    if (i.built && now - i.checked < recheckInterval)
        return;
    // Set even when the times turn out unchanged, so the folders are next looked at a full
    // interval later.
    i.checked = now;
    const QStringList folders = applicationFolders();
    const QStringList autostart = autostartFolders();
    // Taken before the scan: a folder changed while rebuild runs then shows a different time at
    // the next check.
    QHash<QString, qint64> times = folderTimes(folders + autostart);
    if (i.built && times == i.folderTimes)
        return;
    rebuild(i, folders, autostart);
    i.folderTimes = std::move(times);
    i.built = true;
}

// This system's own programs, known by their executables.
std::optional<Entry> ownProgram(const RunningProcess& p)
{
    const std::string base = p.executable.filename().native();
    if (base == "quillotaver")
        return Entry { QStringLiteral("com.quillotaver.app"), QStringLiteral("Quillotaver"), true };
    if (base == "quillotaver-menu")
        return Entry { QStringLiteral("com.quillotaver.menu"), QStringLiteral("Quillotaver"), false };
    if (base == "quillotaver-sys")
        return Entry { QStringLiteral("com.quillotaver.sys"), QStringLiteral("quillotaver-sys"), false };
    return std::nullopt;
}

std::optional<Entry> entryOf(const Index& i, const RunningProcess& p)
{
    if (auto own = ownProgram(p))
        return own;
    if (p.scope) {
        // An id that the index lacks isn't final; the executable is tried next.
        const QString id = p.scope->applicationId;
        if (auto it = i.byId.constFind(id); it != i.byId.cend())
            return *it;
    }
    if (p.executable.empty())
        return std::nullopt;
    std::error_code ec;
    const Path exe = std::filesystem::canonical(p.executable, ec);
    // When the path can't be resolved, for example because the file was deleted, the path as
    // reported is looked up instead.
    const auto it = i.byProgram.constFind(ec ? p.executable.native() : exe.native());
    if (it == i.byProgram.cend())
        return std::nullopt;
    return i.byId.value(*it);
}

} // namespace

// Clears built as well, so the next lookup rebuilds without waiting for the interval.
void resetApplicationIndex()
{
    std::scoped_lock lock(indexLock());
    index() = Index {};
}

std::optional<RunningApplication> application(pid_t pid)
{
    const std::optional<RunningProcess> process = processNow(pid);
    if (!process)
        return std::nullopt;
    std::optional<Entry> entry;
    std::optional<Entry> parentEntry;
    // A parent pid of 0 or 1 means the kernel or init, so there is no application to compare with.
    const std::optional<RunningProcess> parent
        = process->parentPid > 1 ? processNow(process->parentPid) : std::optional<RunningProcess> {};
    {
        std::scoped_lock lock(indexLock());
        refreshIndex(index());
        entry = entryOf(index(), *process);
        // Both lookups happen under one lock, so the two ids come from the same state of the
        // index.
        if (entry && parent)
            parentEntry = entryOf(index(), *parent);
    }
    if (!entry)
        return std::nullopt;
    // A helper started by the application itself is not the application's own process.
    if (parentEntry && parentEntry->id == entry->id)
        return std::nullopt;
    return RunningApplication { process->pid, process->startTime, entry->id, entry->name, entry->regular };
}

ProcessHandle::ProcessHandle(ProcessId id, int fd)
    : m_id(id)
    , m_fd(fd)
{ }

ProcessHandle::~ProcessHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::shared_ptr<ProcessHandle> ProcessHandle::open(ProcessId id)
{
    const int fd = int(::syscall(SYS_pidfd_open, id.pid, 0));
    if (fd < 0)
        return nullptr;
    // Opened first, checked second: a pid reused before the open shows a different start time.
    const std::optional<RunningProcess> p = processNow(id.pid, Owner::anyone);
    if (!p || p->startTime != id.startTime) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<ProcessHandle>(new ProcessHandle(id, fd));
}

bool ProcessHandle::ended() const
{
    pollfd p { m_fd, POLLIN, 0 };
    // Timeout 0 makes this a test that doesn't wait. A pidfd becomes readable when its process
    // exits, even before the parent has collected it.
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

// Goes through the descriptor, so a process that later gets the same pid can't receive the signal.
// False when the kernel refuses, as for a process already gone.
bool ProcessHandle::signal(int number) const
{
    return ::syscall(SYS_pidfd_send_signal, m_fd, number, nullptr, 0) == 0;
}

} // namespace qv::platform::RunningApps
