#pragma once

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

    // The other copies: this user's processes whose executable is the same file (device and inode) as this
    // process's, with their launch dates (boot time plus the start in the kernel's stat). None when this
    // process's own executable cannot be told, so no check is made.
    struct Census {
        std::optional<QDateTime> ownLaunchDate;
        QList<MenuBarInstance> others;
    };
    static std::optional<Census> census();

    // Boot time plus the start ticks; none when the boot time cannot be read.
    static std::optional<QDateTime> launchDateOf(quint64 startTicks);
};

} // namespace qv
