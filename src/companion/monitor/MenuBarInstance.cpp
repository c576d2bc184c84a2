#include "companion/monitor/MenuBarInstance.h"

#include "platform/HostRoot.h"
#include "platform/RunningApps.h"
#include "platform/SysfsText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace qv {

bool MenuBarInstance::shouldExit(
    qint32 pid, const std::optional<QDateTime>& launchDate, const QList<MenuBarInstance>& others)
{
    if (others.isEmpty())
        return false;
    const auto before = [](const MenuBarInstance& a, const MenuBarInstance& b) {
        if (a.launchDate && b.launchDate) {
            if (*a.launchDate != *b.launchDate)
                return *a.launchDate < *b.launchDate;
        } else if (a.launchDate.has_value() != b.launchDate.has_value()) {
            return a.launchDate.has_value(); // a known date beats the distant future
        }
        return a.pid < b.pid;
    };
    MenuBarInstance winner { pid, launchDate };
    for (const MenuBarInstance& other : others) {
        if (before(other, winner))
            winner = other;
    }
    return winner.pid != pid;
}

std::optional<QDateTime> MenuBarInstance::launchDateOf(quint64 startTicks)
{
    const std::optional<std::string> stat = platform::sysfs::readFile(platform::HostRoot::path("proc/stat"));
    if (!stat)
        return std::nullopt;
    const size_t at = stat->find("\nbtime ");
    if (at == std::string::npos)
        return std::nullopt;
    const qint64 boot = std::strtoll(stat->c_str() + at + 7, nullptr, 10);
    const long hz = ::sysconf(_SC_CLK_TCK);
    if (boot <= 0 || hz <= 0)
        return std::nullopt;
    const qint64 ms = boot * 1000 + qint64(startTicks) * 1000 / hz;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

std::optional<MenuBarInstance::Census> MenuBarInstance::census()
{
    const pid_t self = ::getpid();
    struct stat own;
    if (::stat(platform::HostRoot::path("proc/self/exe").c_str(), &own) != 0)
        return std::nullopt;
    Census c;
    for (const platform::RunningApps::RunningProcess& p : platform::RunningApps::listNow()) {
        if (p.pid == self) {
            c.ownLaunchDate = launchDateOf(p.startTime);
            continue;
        }
        struct stat st;
        const Path exe = platform::HostRoot::proc() / std::to_string(p.pid) / "exe";
        if (::stat(exe.c_str(), &st) != 0 || st.st_dev != own.st_dev || st.st_ino != own.st_ino)
            continue;
        c.others.append({ qint32(p.pid), launchDateOf(p.startTime) });
    }
    return c;
}

} // namespace qv
