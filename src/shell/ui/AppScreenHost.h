#pragma once

#include "kit/ScreenHost.h"

#include <functional>

namespace qv {

class AppState;

namespace platform {
class DefaultsStore;
}

// The application's side of ScreenHost: forwards to the shared AppState and re-announces its changes. Owned by
// the root view, which deletes its screens before it.
class AppScreenHost : public ScreenHost {
    Q_OBJECT

public:
    using AccessProbe = std::function<FullDiskAccess::Status()>;

    // `defaults` holds "lastKnownUpdateCount"; both it and the state outlive the host.
    AppScreenHost(
        AppState& state, AccessProbe probeAccess, platform::DefaultsStore& defaults, QObject* parent = nullptr);

    DiskInfo disk() const override;
    void refreshDisk() override;
    TrashService::Snapshot trash() const override;
    void refreshTrash() override;
    void showToast(const QString& text, const ToastAction& action = {}) override;
    QString selectedModule() const override;
    void selectModule(const QString& module) override;
    void requestEmptyTrash() override;
    FullDiskAccess::Status fullDiskAccess() const override;
    int lastKnownUpdateCount() const override { return m_updateCount; }
    std::optional<UninstallRequest> uninstallRequest() const override;
    void clearUninstallRequest() override;

    // Probes again (the window became active or appeared); fullDiskAccessChanged when the answer moved.
    FullDiskAccess::Status recheckFullDiskAccess();

private:
    int readUpdateCount() const;

    AppState& m_state;
    AccessProbe m_probe;
    platform::DefaultsStore& m_defaults;
    FullDiskAccess::Status m_lastAccess = FullDiskAccess::Status::unknown;
    int m_updateCount = 0;
};

} // namespace qv
