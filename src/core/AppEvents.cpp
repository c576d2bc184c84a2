#include "core/AppEvents.h"

#include <QCoreApplication>
#include <QThread>

namespace qv {

AppEvents::AppEvents()
{
    qRegisterMetaType<CleanFailureNotice>();
    qRegisterMetaType<UninstallRequest>();
    // Owned by the GUI thread whichever thread asked first, so queued emissions land there.
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
}

AppEvents& AppEvents::shared()
{
    static AppEvents* instance = new AppEvents(); // lives for the process; never destroyed after the app object
    return *instance;
}

void AppEvents::postCleanReportDidFail(const CleanFailureNotice& notice)
{
    QMetaObject::invokeMethod(
        this, [this, notice] { emit cleanReportDidFail(notice); }, Qt::QueuedConnection);
}

void AppEvents::postShowSettingsRequested()
{
    QMetaObject::invokeMethod(
        this, [this] { emit showSettingsRequested(); }, Qt::QueuedConnection);
}

void AppEvents::postShowOnboarding()
{
    QMetaObject::invokeMethod(
        this, [this] { emit showOnboarding(); }, Qt::QueuedConnection);
}

void AppEvents::postTrashDidReceiveApp(const UninstallRequest& request)
{
    QMetaObject::invokeMethod(
        this, [this, request] { emit trashDidReceiveApp(request); }, Qt::QueuedConnection);
}

} // namespace qv
