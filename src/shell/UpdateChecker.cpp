/*
 * Runs the background update check when it is due and notifies the user if updates were found. A
 * run tests the due time, waits, calls the count function, stores the time and count, and only
 * then asks for notification authorization and posts. Each step can end the run, and what has been
 * stored by then decides when the next check is due.
 */
#include "shell/UpdateChecker.h"

#include "core/AppEvents.h"
#include "core/Format.h"
#include "core/Preferences.h"
#include "platform/DefaultsStore.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace qv::UpdateChecker {

const QString lastBackgroundCheckKey = QStringLiteral("lastBackgroundUpdateCheck");
const QString lastKnownCountKey = QStringLiteral("lastKnownUpdateCount");

namespace {

AvailableUpdateCount& installedCheck()
{
    static AvailableUpdateCount check;
    return check;
}

// The timer lives in the coroutine's frame, so it survives the suspension; resuming needs a
// running event loop.
QCoro::Task<> timerWait(std::chrono::milliseconds delay)
{
    QTimer timer;
    timer.setSingleShot(true);
    // A coarse timer may fire up to 5% early; the wait is a promise of at least this long.
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(delay);
    co_await timer;
}

} // namespace

void setAvailableUpdateCount(AvailableUpdateCount check)
{
    installedCheck() = std::move(check);
}

bool backgroundCheckDue(const QDateTime& now)
{
    if (!Preferences::shared().notificationsEnabled())
        return false;
    const std::optional<QDateTime> last = platform::DefaultsStore::standard().dateValue(lastBackgroundCheckKey);
    // The comparison is strict: exactly 86400 seconds after the last check is not yet due, 86401
    // is.
    return !last || last->secsTo(now) > backgroundInterval.count();
}

QString availableUpdatesTitle(int count)
{
    return fill(localized("有 {0} 个应用可更新"), { QString::number(count) });
}

QString availableUpdatesBody()
{
    return localized("打开 Quillotaver 的「应用更新」查看新版本与更新说明");
}

QCoro::Task<> runBackgroundCheckIfDue(BackgroundHooks hooks)
{
    if (!backgroundCheckDue(QDateTime::currentDateTimeUtc()))
        co_return;
    // The installed check is copied, so installing another one during the wait does not affect
    // this run.
    AvailableUpdateCount count = hooks.count ? std::move(hooks.count) : installedCheck();
    if (!count)
        co_return;

    QCoro::Task<> waiting = hooks.wait ? hooks.wait(backgroundDelay) : timerWait(backgroundDelay);
    co_await std::move(waiting);
    QCoro::Task<std::optional<int>> checking = count();
    const std::optional<int> available = co_await std::move(checking);
    // Without a count nothing is stored, so the check stays due. A count of 0 is different: it is
    // stored and starts a new interval, but posts nothing.
    if (!available)
        co_return;

    // Stored only once the check completed: a launch that ends earlier tries again next time.
    platform::DefaultsStore& defaults = platform::DefaultsStore::standard();
    defaults.setDate(lastBackgroundCheckKey, QDateTime::currentDateTimeUtc());
    defaults.set(lastKnownCountKey, *available);
    emit AppEvents::shared().lastKnownUpdateCountChanged();
    if (*available <= 0)
        co_return;

    QCoro::Task<platform::NotificationAuthorization> asking
        = hooks.authorization ? hooks.authorization() : platform::notificationAuthorizationStatus();
    const platform::NotificationAuthorization status = co_await std::move(asking);
    if (status != platform::NotificationAuthorization::authorized)
        co_return;
    QCoro::Task<> posting = hooks.post
        ? hooks.post(availableUpdatesTitle(*available), availableUpdatesBody())
        : platform::postUserNotification(availableUpdatesTitle(*available), availableUpdatesBody());
    co_await std::move(posting);
}

} // namespace qv::UpdateChecker
