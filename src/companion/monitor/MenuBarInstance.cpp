/*
 * Decides whether a starting copy of the companion gives way to another one in the same desktop
 * session. census() walks the process list, keeps the processes running the same executable file
 * and drops those whose environment places them in another session. The kept copies and the
 * caller's own launch date are what shouldExit() takes, and it asks winner() which single copy
 * stays. Each copy works this out for itself from /proc, with no lock or message between them.
 */
#include "companion/monitor/MenuBarInstance.h"

#include "platform/HostRoot.h"
#include "platform/RunningApps.h"
#include "platform/SysfsText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace qv {

MenuBarInstance MenuBarInstance::winner(
    qint32 pid, const std::optional<QDateTime>& launchDate, const QList<MenuBarInstance>& others)
{
    // Equal dates, or two missing ones, fall through to the pid, so copies with different pids
    // never tie and the order of the list does not change the result.
    const auto before = [](const MenuBarInstance& a, const MenuBarInstance& b) {
        if (a.launchDate && b.launchDate) {
            if (*a.launchDate != *b.launchDate)
                return *a.launchDate < *b.launchDate;
        } else if (a.launchDate.has_value() != b.launchDate.has_value()) {
            return a.launchDate.has_value(); // a known date beats the distant future
        }
        return a.pid < b.pid;
    };
    // The calling copy is the first candidate, so an empty list returns it.
    MenuBarInstance best { pid, launchDate };
    for (const MenuBarInstance& other : others) {
        if (before(other, best))
            best = other;
    }
    return best;
}

bool MenuBarInstance::shouldExit(
    qint32 pid, const std::optional<QDateTime>& launchDate, const QList<MenuBarInstance>& others)
{
    // For example, pid 900 started at 10:00:05 exits when pid 950 started at 10:00:00, since the
    // date ranks before the pid.
    return !others.isEmpty() && winner(pid, launchDate, others).pid != pid;
}

bool MenuBarInstance::sameSession(const Session& a, const Session& b)
{
    // An id missing on either side settles nothing and leaves the bus to decide. Two sessions
    // without any bus compare equal.
    if (a.id && b.id && *a.id != *b.id)
        return false;
    return a.bus == b.bus;
}

MenuBarInstance::Session MenuBarInstance::sessionOf(const QByteArray& environment)
{
    std::optional<QByteArray> id, bus, runtime;
    for (const QByteArray& entry : environment.split('\0')) {
        const qsizetype eq = entry.indexOf('=');
        // Skips entries without a name or a value, including the empty piece after the last NUL.
        // An empty bus address therefore counts as unset and the runtime folder is used.
        if (eq <= 0 || eq + 1 == entry.size())
            continue;
        const QByteArray key = entry.left(eq);
        if (key == "XDG_SESSION_ID")
            id = entry.mid(eq + 1);
        else if (key == "DBUS_SESSION_BUS_ADDRESS")
            bus = entry.mid(eq + 1);
        else if (key == "XDG_RUNTIME_DIR")
            runtime = entry.mid(eq + 1);
    }
    Session s;
    s.id = id;
    // Without an address the bus library takes the user's bus in the runtime folder.
    if (!bus && runtime)
        bus = "unix:path=" + *runtime + "/bus";
    if (bus) {
        // "unix:path=/run/user/1000/bus,guid=ab12" becomes "guid=ab12"; the second split drops any
        // further address after a semicolon.
        const qsizetype at = bus->indexOf("guid=");
        s.bus = at >= 0 ? bus->mid(at).split(',').front().split(';').front() : *bus;
    }
    return s;
}

MenuBarInstance::Session MenuBarInstance::ownSession()
{
    // Rebuilds a block in the /proc format so that this process and the others go through the same
    // parsing and compare alike.
    QByteArray environment;
    for (const char* key : { "XDG_SESSION_ID", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR" }) {
        if (qEnvironmentVariableIsSet(key))
            environment += QByteArray(key) + '=' + qgetenv(key) + '\0';
    }
    return sessionOf(environment);
}

std::optional<MenuBarInstance::Session> MenuBarInstance::sessionOfProcess(qint32 pid)
{
    const std::optional<std::string> environment
        = platform::sysfs::readFile(platform::HostRoot::proc() / std::to_string(pid) / "environ");
    if (!environment)
        return std::nullopt;
    return sessionOf(QByteArray(environment->data(), qsizetype(environment->size())));
}

std::optional<QDateTime> MenuBarInstance::launchDateOf(quint64 startTicks)
{
    const std::optional<std::string> stat = platform::sysfs::readFile(platform::HostRoot::path("proc/stat"));
    if (!stat)
        return std::nullopt;
    // The leading newline ties the match to the start of a line, and 7 is the length of the
    // pattern, so parsing begins at the number.
    const size_t at = stat->find("\nbtime ");
    if (at == std::string::npos)
        return std::nullopt;
    const qint64 boot = std::strtoll(stat->c_str() + at + 7, nullptr, 10);
    const long hz = ::sysconf(_SC_CLK_TCK);
    if (boot <= 0 || hz <= 0)
        return std::nullopt;
    // Multiplying before dividing keeps the fraction of a second: 12345 ticks at 100 per second
    // add 123450 ms to the boot time.
    const qint64 ms = boot * 1000 + qint64(startTicks) * 1000 / hz;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

std::optional<MenuBarInstance::Census> MenuBarInstance::census()
{
    const pid_t self = ::getpid();
    struct stat own;
    // stat() follows the link to the executable itself, whose device and inode identify it
    // whatever path started it.
    if (::stat(platform::HostRoot::path("proc/self/exe").c_str(), &own) != 0)
        return std::nullopt;
    Census c;
    const Session mine = ownSession();
    for (const platform::RunningApps::RunningProcess& p : platform::RunningApps::listNow()) {
        if (p.pid == self) {
            c.ownLaunchDate = launchDateOf(p.startTime);
            continue;
        }
        struct stat st;
        const Path exe = platform::HostRoot::proc() / std::to_string(p.pid) / "exe";
        if (::stat(exe.c_str(), &st) != 0 || st.st_dev != own.st_dev || st.st_ino != own.st_ino)
            continue;
        // A copy whose session cannot be read counts: at most one copy per session, whatever is unknown.
        if (const std::optional<Session> theirs = sessionOfProcess(qint32(p.pid));
            theirs && !sameSession(mine, *theirs)) {
            ++c.otherSessions;
            continue;
        }
        c.others.append({ qint32(p.pid), launchDateOf(p.startTime) });
    }
    return c;
}

} // namespace qv
