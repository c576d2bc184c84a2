#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>

#include <optional>

#include <sys/types.h>

namespace qv {

// One running copy of the companion as seen when a copy starts.
struct MenuBarInstance {
    qint32 pid = 0;
    std::optional<QDateTime> launchDate; // none when the process's start cannot be read

    bool operator==(const MenuBarInstance&) const = default;

    // Whether this copy must end: of every copy ranked by (launch date, pid), a missing date counting as the
    // distant future, the smallest stays.
    static bool shouldExit(
        qint32 pid, const std::optional<QDateTime>& launchDate, const QList<MenuBarInstance>& others);
    // The copy that stays by that rank.
    static MenuBarInstance winner(
        qint32 pid, const std::optional<QDateTime>& launchDate, const QList<MenuBarInstance>& others);

    // The desktop session a copy runs in, from its environment: the login session's id (XDG_SESSION_ID) and
    // the session bus it talks to (DBUS_SESSION_BUS_ADDRESS, the user's bus under XDG_RUNTIME_DIR when unset;
    // a bus is known by its guid when the address carries one).
    struct Session {
        std::optional<QByteArray> id;
        QByteArray bus;

        bool operator==(const Session&) const = default;
    };
    // Two copies share a session when they talk to the same bus, unless both know their login session and the
    // two differ (two logins of one user sharing the user's bus).
    static bool sameSession(const Session& a, const Session& b);
    // From an environment block: NUL-separated "KEY=value" entries, as /proc/<pid>/environ holds them.
    static Session sessionOf(const QByteArray& environment);
    static Session ownSession();
    // Another process's session; none when its environment cannot be read.
    static std::optional<Session> sessionOfProcess(qint32 pid);

    // The other copies in this desktop session: this user's processes whose executable is the same file
    // (device and inode) as this process's and whose session is this one's (or cannot be read), with their
    // launch dates (boot time plus the start in the kernel's stat). None when this process's own executable
    // cannot be told, so no check is made.
    struct Census {
        std::optional<QDateTime> ownLaunchDate;
        QList<MenuBarInstance> others;
        int otherSessions = 0; // copies left out because they run in another session
    };
    static std::optional<Census> census();

    // Boot time plus the start ticks; none when the boot time cannot be read.
    static std::optional<QDateTime> launchDateOf(quint64 startTicks);
};

} // namespace qv
