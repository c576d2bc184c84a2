#pragma once

#include "kit/ScreenHost.h"

#include <QList>
#include <QPair>
#include <QStringList>

namespace qv::test {

// The one stand-in host every screen test builds its screen over. It answers from the fields below and
// records what the screen asked of it, so a test reads outcomes (toasts shown, modules chosen, refreshes).
class FakeScreenHost : public ScreenHost {
    Q_OBJECT

public:
    using ScreenHost::ScreenHost;

    DiskInfo diskFigures { 500'000'000'000, 120'000'000'000, 380'000'000'000 };
    TrashService::Snapshot trashSnapshot;
    FullDiskAccess::Status access = FullDiskAccess::Status::granted;
    int updateCount = 0;
    std::optional<UninstallRequest> pendingUninstall;
    QString shownModule; // what selectedModule() answers

    // What the screen asked for, in order.
    QList<QPair<QString, ToastAction>> toasts;
    QStringList selectedModules;
    int diskRefreshes = 0;
    int trashRefreshes = 0;
    int emptyTrashRequests = 0;
    int uninstallClears = 0;

    DiskInfo disk() const override { return diskFigures; }
    void refreshDisk() override { ++diskRefreshes; }
    TrashService::Snapshot trash() const override { return trashSnapshot; }
    void refreshTrash() override { ++trashRefreshes; }
    void showToast(const QString& text, const ToastAction& action = {}) override { toasts.append({ text, action }); }
    QString selectedModule() const override { return shownModule; }
    void selectModule(const QString& module) override { selectedModules.append(module); }
    void requestEmptyTrash() override { ++emptyTrashRequests; }
    FullDiskAccess::Status fullDiskAccess() const override { return access; }
    int lastKnownUpdateCount() const override { return updateCount; }
    std::optional<UninstallRequest> uninstallRequest() const override { return pendingUninstall; }
    void clearUninstallRequest() override
    {
        ++uninstallClears;
        pendingUninstall.reset();
        emit uninstallRequestChanged();
    }

    // Test side: change a figure and announce it as the application would.
    void setDisk(const DiskInfo& disk)
    {
        diskFigures = disk;
        emit diskChanged();
    }
    void setShownModule(const QString& module)
    {
        shownModule = module;
        emit selectedModuleChanged();
    }
    void setTrash(const TrashService::Snapshot& snapshot)
    {
        trashSnapshot = snapshot;
        emit trashChanged();
    }
    void setUninstallRequest(std::optional<UninstallRequest> request)
    {
        pendingUninstall = std::move(request);
        emit uninstallRequestChanged();
    }
    QString lastToast() const { return toasts.isEmpty() ? QString() : toasts.last().first; }
};

} // namespace qv::test
