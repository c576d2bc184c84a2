#include "platform/HostRoot.h"
#include "platform/RunningApps.h"

#include <QThreadPool>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace qv::platform::RunningApps {

namespace {

// The kernel's flag of its own threads in /proc/<pid>/stat.
constexpr unsigned long kernelThreadFlag = 0x00200000;

// A process that has ended answers ENOENT or ESRCH at any read of its folder.
bool gone(int error)
{
    return error == ENOENT || error == ESRCH;
}

class Fd {
public:
    explicit Fd(int fd)
        : m_fd(fd)
    { }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The whole file below the process folder; the errno when it cannot be read.
int readAt(int folder, const char* name, std::string& out)
{
    out.clear();
    Fd fd(::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return errno;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        out.append(buffer, size_t(n));
    }
}

int readLinkAt(int folder, const char* name, std::string& out)
{
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(folder, name, buffer.data(), buffer.size());
        if (n < 0)
            return errno;
        if (size_t(n) < buffer.size()) {
            buffer.resize(size_t(n));
            out = std::move(buffer);
            return 0;
        }
        buffer.resize(buffer.size() * 2);
    }
}

template <typename T> bool number(std::string_view text, T& value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

struct StatLine {
    QByteArray comm;
    char state = '?';
    pid_t parentPid = 0;
    unsigned long flags = 0;
    quint64 cpuTicks = 0; // utime + stime
    quint64 startTime = 0;
    quint64 residentPages = 0;
};

// "pid (comm) state ppid …": comm may hold spaces and ")", so it ends at the line's last ")".
std::optional<StatLine> parseStat(std::string_view line)
{
    const size_t open = line.find('(');
    const size_t close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    StatLine stat;
    stat.comm = QByteArray(line.data() + open + 1, qsizetype(close - open - 1));
    // Fields after comm, counted from state (field 3 of the kernel's numbering) as 0.
    std::string_view rest = line.substr(close + 1);
    std::string_view fields[22];
    size_t count = 0;
    while (count < std::size(fields)) {
        const size_t start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        const size_t end = std::min(rest.find_first_of(" \n"), rest.size());
        fields[count++] = rest.substr(0, end);
        rest.remove_prefix(end);
    }
    if (count < std::size(fields) || fields[0].size() != 1)
        return std::nullopt;
    stat.state = fields[0][0];
    quint64 userTicks = 0;
    quint64 systemTicks = 0;
    if (!number(fields[1], stat.parentPid) || !number(fields[6], stat.flags) || !number(fields[19], stat.startTime)
        || !number(fields[11], userTicks) || !number(fields[12], systemTicks)
        || !number(fields[21], stat.residentPages))
        return std::nullopt;
    stat.cpuTicks = userTicks + systemTicks;
    return stat;
}

bool listable(const StatLine& stat)
{
    return !(stat.flags & kernelThreadFlag) && stat.state != 'Z' && stat.state != 'X' && stat.state != 'x';
}

// The exe link without the kernel's " (deleted)" mark.
int executableAt(int folder, std::string& out, bool& deleted)
{
    const int error = readLinkAt(folder, "exe", out);
    constexpr std::string_view mark = " (deleted)";
    deleted = error == 0 && std::string_view(out).ends_with(mark);
    if (deleted)
        out.resize(out.size() - mark.size());
    return error;
}

// The real user of "Uid:\treal\teffective\tsaved\tfs".
std::optional<uid_t> realUser(std::string_view status)
{
    for (size_t at = 0; at < status.size();) {
        const size_t end = std::min(status.find('\n', at), status.size());
        std::string_view line = status.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with("Uid:"))
            continue;
        line.remove_prefix(4);
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            return std::nullopt;
        line.remove_prefix(start);
        uid_t uid = 0;
        if (!number(line.substr(0, std::min(line.find_first_of(" \t"), line.size())), uid))
            return std::nullopt;
        return uid;
    }
    return std::nullopt;
}

QList<QByteArray> splitAtNul(std::string_view bytes)
{
    QList<QByteArray> parts;
    while (!bytes.empty()) {
        const size_t end = std::min(bytes.find('\0'), bytes.size());
        parts.append(QByteArray(bytes.data(), qsizetype(end)));
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
    }
    return parts;
}

// A non-empty value of the environment, given its key with the "=".
std::optional<Path> environmentPath(std::string_view environment, std::string_view key)
{
    while (!environment.empty()) {
        const size_t end = std::min(environment.find('\0'), environment.size());
        const std::string_view entry = environment.substr(0, end);
        if (entry.starts_with(key) && entry.size() > key.size())
            return Path(std::string(entry.substr(key.size())));
        environment.remove_prefix(std::min(end + 1, environment.size()));
    }
    return std::nullopt;
}

// The menu entry that launched this very process. A launcher sets both variables in the process it starts, and
// every descendant inherits them: only the process whose pid the second one names was started from the entry.
std::optional<Path> launchedDesktopFile(std::string_view environment, pid_t pid)
{
    const std::optional<Path> launcher = environmentPath(environment, "GIO_LAUNCHED_DESKTOP_FILE_PID=");
    pid_t named = 0;
    if (!launcher || !number(std::string_view(launcher->native()), named) || named != pid)
        return std::nullopt;
    return environmentPath(environment, "GIO_LAUNCHED_DESKTOP_FILE=");
}

// One process through its folder held open: a pid reused after the folder was opened is another folder, so
// its reads fail as gone instead of answering for the new process.
std::optional<RunningProcess> readProcess(int folder, pid_t pid, Owner owner)
{
    std::string bytes;
    if (readAt(folder, "stat", bytes) != 0)
        return std::nullopt;
    const std::optional<StatLine> stat = parseStat(bytes);
    if (!stat || !listable(*stat))
        return std::nullopt;

    if (readAt(folder, "status", bytes) != 0)
        return std::nullopt;
    const std::optional<uid_t> uid = realUser(bytes);
    if (!uid || (owner == Owner::currentUser && *uid != ::getuid()))
        return std::nullopt;

    RunningProcess p;
    p.pid = pid;
    p.parentPid = stat->parentPid;
    p.startTime = stat->startTime;
    p.uid = *uid;
    p.comm = stat->comm;

    // Another user's executable may be hidden (EACCES); the process is still listed.
    if (const int error = executableAt(folder, bytes, p.executableDeleted); error == 0) {
        p.executable = Path(bytes);
    } else if (gone(error)) {
        return std::nullopt;
    }

    if (const int error = readAt(folder, "cmdline", bytes); gone(error))
        return std::nullopt;
    else if (error == 0)
        p.arguments = splitAtNul(bytes);

    if (const int error = readAt(folder, "cgroup", bytes); gone(error))
        return std::nullopt;
    else if (error == 0)
        p.scope = scopeOfCgroup(QByteArrayView(bytes.data(), qsizetype(bytes.size())));

    if (*uid == ::getuid()) {
        if (const int error = readAt(folder, "environ", bytes); gone(error))
            return std::nullopt;
        else if (error == 0) {
            p.appImage = environmentPath(bytes, "APPIMAGE=");
            p.launchedDesktopFile = launchedDesktopFile(bytes, pid);
        }
    }
    return p;
}

std::optional<pid_t> pidOfName(const char* name)
{
    pid_t pid = 0;
    return number(std::string_view(name), pid) && pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

QList<RunningProcess> listIn(const Path& procFolder, Owner owner)
{
    QList<RunningProcess> out;
    DIR* dir = ::opendir(procFolder.c_str());
    if (!dir)
        return out;
    while (const dirent* entry = ::readdir(dir)) {
        const std::optional<pid_t> pid = pidOfName(entry->d_name);
        if (!pid)
            continue;
        Fd folder(::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() < 0)
            continue;
        if (std::optional<RunningProcess> p = readProcess(folder.get(), *pid, owner))
            out.append(std::move(*p));
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const RunningProcess& a, const RunningProcess& b) { return a.pid < b.pid; });
    return out;
}

} // namespace

QList<ProcessUsage> usageNow()
{
    QList<ProcessUsage> out;
    const Path procFolder = HostRoot::proc();
    DIR* dir = ::opendir(procFolder.c_str());
    if (!dir)
        return out;
    static const quint64 pageSize = quint64(::sysconf(_SC_PAGESIZE));
    std::string bytes;
    while (const dirent* entry = ::readdir(dir)) {
        const std::optional<pid_t> pid = pidOfName(entry->d_name);
        if (!pid)
            continue;
        Fd folder(::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() < 0 || readAt(folder.get(), "stat", bytes) != 0)
            continue;
        const std::optional<StatLine> stat = parseStat(bytes);
        if (!stat || !listable(*stat))
            continue;
        ProcessUsage usage;
        usage.pid = *pid;
        usage.startTime = stat->startTime;
        usage.cpuTicks = stat->cpuTicks;
        usage.residentBytes = stat->residentPages * pageSize;
        usage.comm = stat->comm;
        bool deleted = false;
        const int error = executableAt(folder.get(), bytes, deleted);
        if (error == 0)
            usage.executable = Path(bytes);
        // No exe link while the process still answers (it is exiting, or a snapshot lacks it): its comm stands.
        else if (gone(error) && gone(readAt(folder.get(), "stat", bytes)))
            continue;
        out.append(std::move(usage));
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const ProcessUsage& a, const ProcessUsage& b) { return a.pid < b.pid; });
    return out;
}

QList<RunningProcess> listNow(Owner owner)
{
    return listIn(HostRoot::proc(), owner);
}

std::optional<RunningProcess> processNow(pid_t pid, Owner owner)
{
    if (pid <= 0)
        return std::nullopt;
    Fd folder(::open((HostRoot::proc() / std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return std::nullopt;
    return readProcess(folder.get(), pid, owner);
}

QCoro::Task<QList<RunningProcess>> list(QThreadPool* pool, Owner owner)
{
    // The root is the caller's at the time of the call, not whatever a test has set when the worker starts.
    const Path procFolder = HostRoot::proc();
    QFuture<QList<RunningProcess>> listing = QtConcurrent::run(
        pool ? pool : QThreadPool::globalInstance(), [procFolder, owner] { return listIn(procFolder, owner); });
    co_return co_await listing;
}

} // namespace qv::platform::RunningApps
