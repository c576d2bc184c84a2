/*
 * Gives the screens one object to talk to in place of AppState: queries and requests go straight
 * through, and the state's change signals are passed on as the host's own. Two values are kept
 * here, the update count and the last full disk access answer, so that a repeat of the same value
 * is not announced as a change. Module names arrive as strings and become Module values before
 * they reach the state.
 */
#include "shell/ui/AppScreenHost.h"

#include "platform/DefaultsStore.h"
#include "shell/AppState.h"

#include <algorithm>
#include <limits>

namespace qv {

AppScreenHost::AppScreenHost(
    AppState& state, AccessProbe probeAccess, platform::DefaultsStore& defaults, QObject* parent)
    : ScreenHost(parent)
    , m_state(state)
    , m_probe(std::move(probeAccess))
    , m_defaults(defaults)
    , m_updateCount(readUpdateCount())
{
    connect(&m_state, &AppState::diskChanged, this, &ScreenHost::diskChanged);
    connect(&m_state, &AppState::moduleChanged, this, &ScreenHost::selectedModuleChanged);
    connect(&m_state, &AppState::trashChanged, this, &ScreenHost::trashChanged);
    connect(&m_state, &AppState::uninstallRequestChanged, this, &ScreenHost::uninstallRequestChanged);
    connect(&AppEvents::shared(), &AppEvents::lastKnownUpdateCountChanged, this, [this] {
        // The count is read again from the defaults store, and the field is set before the signal
        // so that slots asking lastKnownUpdateCount() get the new number.
        const int count = readUpdateCount();
        if (count == m_updateCount)
            return;
        m_updateCount = count;
        emit lastKnownUpdateCountChanged();
    });
}

DiskInfo AppScreenHost::disk() const
{
    return m_state.disk();
}

QString AppScreenHost::selectedModule() const
{
    return toString(m_state.module());
}

void AppScreenHost::refreshDisk()
{
    m_state.refreshDisk();
}

TrashService::Snapshot AppScreenHost::trash() const
{
    return m_state.trash();
}

void AppScreenHost::refreshTrash()
{
    m_state.refreshTrash();
}

void AppScreenHost::showToast(const QString& text, const ToastAction& action)
{
    switch (action.kind) {
    case ToastAction::Kind::none:
        m_state.showToast(text);
        return;
    case ToastAction::Kind::emptyTrash:
        m_state.showToast(text, true);
        return;
    case ToastAction::Kind::openModule:
        // A button that would lead nowhere is left out; the text still shows.
        if (const std::optional<Module> target = moduleFromString(action.module))
            m_state.showToast(text, *target, action.title);
        else
            m_state.showToast(text);
        return;
    }
}

void AppScreenHost::selectModule(const QString& module)
{
    // A name that moduleFromString() does not know leaves the selection as it is.
    if (const std::optional<Module> target = moduleFromString(module))
        m_state.setModule(*target);
}

void AppScreenHost::requestEmptyTrash()
{
    m_state.requestEmptyTrash();
}

FullDiskAccess::Status AppScreenHost::fullDiskAccess() const
{
    // Asks anew at each call and leaves m_lastAccess alone, so a plain query cannot swallow a
    // change that recheckFullDiskAccess() has yet to announce.
    return m_probe ? m_probe() : FullDiskAccess::status();
}

FullDiskAccess::Status AppScreenHost::recheckFullDiskAccess()
{
    const FullDiskAccess::Status status = fullDiskAccess();
    const bool changed = status != m_lastAccess;
    // Stored before the signal, so a slot that rechecks compares against the new answer.
    m_lastAccess = status;
    if (changed)
        emit fullDiskAccessChanged();
    return status;
}

std::optional<UninstallRequest> AppScreenHost::uninstallRequest() const
{
    return m_state.uninstallRequest();
}

void AppScreenHost::clearUninstallRequest()
{
    m_state.setUninstallRequest(std::nullopt);
}

int AppScreenHost::readUpdateCount() const
{
    const auto count = m_defaults.intValue(QStringLiteral("lastKnownUpdateCount"));
    // Limits the stored 64-bit number before narrowing it: -3 gives 0, 5000000000 gives
    // 2147483647, and a missing value gives 0.
    return count ? int(std::clamp<qint64>(*count, 0, std::numeric_limits<int>::max())) : 0;
}

} // namespace qv
