#include "shell/AppDelegate.h"

#include "uninstaller/TrashSentinel.h"

#include "core/AppEvents.h"
#include "core/Preferences.h"
#include "shell/AppInfo.h"
#include "shell/AppUpdater.h"
#include "shell/CleanScheduler.h"
#include "shell/MenuBarHelper.h"
#include "shell/ScheduledRun.h"
#include "shell/UpdateChecker.h"
#include "updates/UpdateChecker.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

namespace qv {

const QString AppDelegate::settingsSignalInterface = QStringLiteral("com.quillotaver");
const QString AppDelegate::settingsSignalMember = QStringLiteral("showSettings");

QString toString(ActivationPolicy policy)
{
    return policy == ActivationPolicy::regular ? QStringLiteral("regular") : QStringLiteral("accessory");
}

AppDelegate::AppDelegate(bool scheduled, QObject* parent)
    : QObject(parent)
    , m_scheduled(scheduled)
    // A scheduled start never gets a window or taskbar presence; an interactive one earns it when shown.
    , m_policy(scheduled ? ActivationPolicy::accessory : ActivationPolicy::regular)
{ }

void AppDelegate::setActivationPolicy(ActivationPolicy policy)
{
    if (policy == m_policy)
        return;
    m_policy = policy;
    emit activationPolicyChanged(policy);
}

void AppDelegate::launch()
{
    launchWith(std::nullopt);
}

void AppDelegate::launch(QDBusConnection bus)
{
    launchWith(std::move(bus));
}

void AppDelegate::launchWith(std::optional<QDBusConnection> bus)
{
    m_bus = std::move(bus);
    // A scheduled run has no window to wait for.
    if (m_scheduled)
        subscribeToSettingsRequests(m_bus ? *m_bus : QDBusConnection::sessionBus());
    // The preferences exist, with their obsolete keys gone, before anything else reads them.
    Preferences::shared();

    if (m_scheduled) {
        setApplicationIcon();
        startScheduledRun();
    } else {
        startNormalServices();
    }
}

void AppDelegate::setApplicationIcon()
{
    // Only the window system shows it (taskbar, switcher), never the window's own frame: a normal launch sets
    // it with the work that waits for the first frame, which the icon theme's lookup would otherwise delay.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        gui->setWindowIcon(QIcon(QPixmap::fromImage(appIconImage())));
}

void AppDelegate::subscribeToSettingsRequests(QDBusConnection bus)
{
    // Settings requests of the companion, from any sender and object path.
    if (bus.isConnected()) {
        bus.connect(
            QString(), QString(), settingsSignalInterface, settingsSignalMember, this, SLOT(onSettingsRequest()));
    }
}

void AppDelegate::startNormalServices()
{
    AppUpdater::shared();
    m_started << QStringLiteral("AppUpdater");
    UpdateChecker::setAvailableUpdateCount(&UpdateChecker::availableUpdateCount);
    m_deferredPending = true;
    QTimer::singleShot(frameWaitMs, this, &AppDelegate::startDeferredServices);
    startTrashWatcher();
}

void AppDelegate::firstFramePainted()
{
    if (m_deferredPending)
        QTimer::singleShot(0, this, &AppDelegate::startDeferredServices);
}

void AppDelegate::startDeferredServices()
{
    if (!std::exchange(m_deferredPending, false))
        return;
    setApplicationIcon();
    subscribeToSettingsRequests(m_bus ? *m_bus : QDBusConnection::sessionBus());
    // Main-thread tasks from the event loop: update check first, then the schedule repair.
    QTimer::singleShot(0, this, [] { UpdateChecker::runBackgroundCheckIfDue(); });
    m_started << QStringLiteral("UpdateChecker");
    MenuBarHelper::shared().start();
    m_started << QStringLiteral("MenuBarHelper");
    QTimer::singleShot(0, this, [] { CleanScheduler::shared().repairIfNeeded(); });
    m_started << QStringLiteral("CleanScheduler");
}

void AppDelegate::startTrashWatcher()
{
    TrashSentinel::shared().startInBackground();
    m_started << QStringLiteral("TrashSentinel");
}

void AppDelegate::startScheduledRun()
{
    setActivationPolicy(ActivationPolicy::accessory);
    QPointer<AppDelegate> self(this);
    // Started from the event loop, as a main-thread task, once the launch has returned.
    QTimer::singleShot(0, this, [self] {
        [](QPointer<AppDelegate> self) -> QCoro::Task<> {
            ScheduledRunResult result = co_await runScheduledClean();
            if (!self)
                co_return;
            self->m_scheduledResult = std::move(result);
            emit self->scheduledRunFinished();
        }(self);
    });
}

void AppDelegate::applyRegularUnlessScheduled()
{
    if (!m_scheduled)
        setActivationPolicy(ActivationPolicy::regular);
}

void AppDelegate::windowDisappeared()
{
    if (!m_scheduled)
        setActivationPolicy(ActivationPolicy::accessory);
}

bool AppDelegate::shouldHandleReopen(bool hasVisibleWindows)
{
    if (!hasVisibleWindows)
        applyRegularUnlessScheduled();
    return true;
}

void AppDelegate::onSettingsRequest()
{
    applyRegularUnlessScheduled();
    emit activateRequested();
    AppEvents::shared().postShowSettingsRequested();
}

} // namespace qv
