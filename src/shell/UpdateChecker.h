#pragma once

#include "platform/Notifications.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// The once-a-day background check of the installed applications for updates, started after an interactive
// launch. The due test, the stored keys and the notification live here; the check itself is a hook that the
// update subsystem installs.
namespace qv::UpdateChecker {

inline constexpr std::chrono::seconds backgroundInterval { 86400 };
inline constexpr std::chrono::seconds backgroundDelay { 5 };
extern const QString lastBackgroundCheckKey; // "lastBackgroundUpdateCheck"
extern const QString lastKnownCountKey; // "lastKnownUpdateCount"

// Scans the installed applications and checks them all; the number whose update is available, or none when
// the inventory was empty (nothing is then written).
using AvailableUpdateCount = std::function<QCoro::Task<std::optional<int>>()>;

// The check the background run uses; until one is installed, a due run stops before waiting and writes
// nothing.
void setAvailableUpdateCount(AvailableUpdateCount check);

// Due when notifications are enabled and the last completed check is absent, not a date, or more than a day
// before `now`.
bool backgroundCheckDue(const QDateTime& now);

struct BackgroundHooks {
    AvailableUpdateCount count; // the installed check when empty
    std::function<QCoro::Task<>(std::chrono::milliseconds)> wait; // a timer on the GUI thread when empty
    std::function<QCoro::Task<platform::NotificationAuthorization>()> authorization; // the platform's when empty
    std::function<QCoro::Task<>(QString, QString)> post; // postUserNotification when empty
};

// Does nothing unless due; otherwise waits, checks, stores the time and the count, and tells an authorised
// user how many applications can be updated.
QCoro::Task<> runBackgroundCheckIfDue(BackgroundHooks hooks = {});

// "有 {0} 个应用可更新" and its body.
QString availableUpdatesTitle(int count);
QString availableUpdatesBody();

} // namespace qv::UpdateChecker
