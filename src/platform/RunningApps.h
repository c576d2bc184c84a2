#pragma once

#include "platform/PathText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include <sys/types.h>

class QThreadPool;

// The running processes, read from <host root>/proc: the one source every feature asks which programs run (mail,
// browsers, an application's processes, what uses the processor). Kernel threads and ended processes (zombies)
// are never listed; a process that ends while it is read is left out, never half-filled. Each process is read
// through its own /proc folder held open, so a pid reused meanwhile cannot mix two processes' facts.
namespace qv::platform::RunningApps {

// A process outlives its pid: the pid with its start time names one process even after the pid is reused.
struct ProcessId {
    pid_t pid = 0;
    quint64 startTime = 0; // clock ticks after boot, as the kernel gives it

    friend bool operator==(const ProcessId&, const ProcessId&) = default;
};
inline size_t qHash(const ProcessId& id, size_t seed = 0)
{
    return ::qHash(qint64(id.pid), seed) ^ ::qHash(id.startTime, seed);
}

// The application a systemd scope or service was started for: app-<launcher>-<id>-<n>.scope (launcher
// "flatpak" for a Flatpak), app-<id>-<n>.scope without a launcher, and the .service forms.
struct ScopeUnit {
    QString launcher; // "gnome", "flatpak" ...; empty when the unit names none
    QString applicationId; // the desktop id without ".desktop", or the Flatpak id

    friend bool operator==(const ScopeUnit&, const ScopeUnit&) = default;
};

struct RunningProcess {
    pid_t pid = 0;
    pid_t parentPid = 0;
    quint64 startTime = 0; // clock ticks after boot
    uid_t uid = 0; // the real user
    Path executable; // the exe link's target; empty when it may not be read (another user's process)
    bool executableDeleted = false; // the file was replaced or removed since it started (" (deleted)" cut off)
    QByteArray comm; // the kernel's name, at most 15 bytes
    QList<QByteArray> arguments; // the command line
    std::optional<ScopeUnit> scope; // from the innermost app-… unit of its cgroup
    std::optional<Path> appImage; // APPIMAGE of its environment; only read for the user's own processes
    // GIO_LAUNCHED_DESKTOP_FILE of its environment (the menu entry that started it), only while
    // GIO_LAUNCHED_DESKTOP_FILE_PID is this pid: a descendant inherits both and was not started from the entry.
    // The user's own processes only.
    std::optional<Path> launchedDesktopFile;

    ProcessId id() const { return { pid, startTime }; }
    // The file the user started: the AppImage when there is one, else the executable.
    const Path& program() const { return appImage ? *appImage : executable; }
};

// What the process list of the status screen needs of every process: its processor time and resident memory.
struct ProcessUsage {
    pid_t pid = 0;
    quint64 startTime = 0; // clock ticks after boot
    quint64 cpuTicks = 0; // user + system time, clock ticks
    quint64 residentBytes = 0;
    Path executable; // the exe link's target without " (deleted)"; empty when it may not be read
    QByteArray comm; // the kernel's name

    ProcessId id() const { return { pid, startTime }; }
};

enum class Owner {
    currentUser, // the processes whose real user is the one this program runs as
    anyone,
};

// Blocking: for workers and the tool shim. Sorted by pid; empty when the proc folder cannot be read.
QList<RunningProcess> listNow(Owner owner = Owner::currentUser);
// Every process of any user with its usage, sorted by pid: two small reads per process, for a tool that lists
// them all often (kernel threads and zombies are left out, as above).
QList<ProcessUsage> usageNow();
// One process, when it runs (and belongs to the owner).
std::optional<RunningProcess> processNow(pid_t pid, Owner owner = Owner::currentUser);
// listNow on the given pool (the program's I/O pool); the host root is taken when called.
QCoro::Task<QList<RunningProcess>> list(QThreadPool* pool, Owner owner = Owner::currentUser);

// The processes whose executable's base name or whose comm is one of the names (compared as UTF-8 bytes).
QList<RunningProcess> named(const QList<RunningProcess>& processes, const QSet<QString>& names);
// The processes whose program (the executable, or the AppImage) lies below the folder, compared by path
// components as given: pass a folder with its links resolved, as the kernel reports executables.
QList<RunningProcess> below(const QList<RunningProcess>& processes, const Path& folder);
// The top process of each group: a process whose parent runs the same executable is that parent's helper and is
// left out, so one browser with thirty processes counts once. Order is kept.
QList<RunningProcess> groupTops(const QList<RunningProcess>& processes);

// The application of a cgroup file's contents (the innermost app-… unit of its path), none outside one.
std::optional<ScopeUnit> scopeOfCgroup(QByteArrayView cgroup);
// One unit name ("app-gnome-org.gnome.Terminal-4242.scope"); none for any other unit.
std::optional<ScopeUnit> parseScopeUnit(QByteArrayView unit);

// ---- Applications of the session

// The application a process belongs to, as the session knows applications: a desktop entry. A process is matched
// by the entry of its systemd scope, else by the entry whose Exec program (links resolved) is its executable;
// this system's own programs are known by their executables.
struct RunningApplication {
    pid_t pid = 0;
    quint64 startTime = 0; // the process's start: with the pid it names the process even after the pid is reused
    QString identifier; // the desktop id without ".desktop" (a Flatpak's id), or "com.quillotaver.<program>"
    QString name; // the entry's Name in the user's language; empty when it has none
    // A visible entry (Type=Application, neither NoDisplay, Hidden nor Terminal). Hidden entries and those only
    // started at login are the session's accessories.
    bool regular = false;

    ProcessId id() const { return { pid, startTime }; }
    bool operator==(const RunningApplication&) const = default;
};

// The application whose own process the pid is: none for a process of no application, and for a helper whose
// parent belongs to the same application (its figures are not the application's). The index of desktop entries
// is rebuilt only when an applications folder changed, checked at most every 30 s. Blocking; any thread.
std::optional<RunningApplication> application(pid_t pid);
// Forgets the index (tests change the folders between calls).
void resetApplicationIndex();

// A process held by a pidfd, so a later check or signal reaches that process and never one that reused its pid.
class ProcessHandle {
public:
    // None when the process no longer runs or its start time differs.
    static std::shared_ptr<ProcessHandle> open(ProcessId id);
    ~ProcessHandle();
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    ProcessId id() const { return m_id; }
    // The process has ended (the pidfd became readable).
    bool ended() const;
    // Sends the signal; false when it could not be delivered.
    bool signal(int number) const;

private:
    ProcessHandle(ProcessId id, int fd);
    ProcessId m_id;
    int m_fd;
};

} // namespace qv::platform::RunningApps
