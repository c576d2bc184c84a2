#pragma once

#include "core/AppEvents.h"
#include "core/TrashService.h"
#include "shell/DiskInfo.h"
#include "shell/Module.h"
#include "shell/ToastMessage.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace qv {

// The state every screen of the main window shares: selected module, disk figures, toast. Lives on the GUI
// thread for the life of the process; every change is announced by its signal.
class AppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(qv::Module module READ module WRITE setModule NOTIFY moduleChanged)
    Q_PROPERTY(qv::DiskInfo disk READ disk NOTIFY diskChanged)

public:
    // Runs the callback once after the delay on the GUI thread, unless the context object is gone by then.
    // Tests hand in a fake clock; the default is a single-shot QTimer.
    using SingleShot = std::function<void(std::chrono::milliseconds, QObject* context, std::function<void()>)>;

    static constexpr std::chrono::milliseconds plainToastLife { 3000 };
    static constexpr std::chrono::milliseconds emptyTrashToastLife { 8000 };

    explicit AppState(QObject* parent = nullptr, SingleShot singleShot = {});

    Module module() const { return m_module; }
    void setModule(Module module);

    const DiskInfo& disk() const { return m_disk; }
    void refreshDisk();

    const std::optional<ToastMessage>& toast() const { return m_toast; }
    // Replaces any toast at once; it goes away after its own full life unless a newer toast replaced it.
    void showToast(const QString& text, bool emptyTrashAction = false);
    void clearToast();

    // Root window: the last Trash measurement, and an application just dragged to the Trash that the
    // uninstaller screen offers to clean up after.
    const TrashService::Snapshot& trash() const { return m_trash; }
    void setTrash(const TrashService::Snapshot& snapshot);
    // Measures the Trash on the file-system pool and stores the result on the GUI thread, if the state lives.
    void refreshTrash();
    const std::optional<UninstallRequest>& uninstallRequest() const { return m_uninstallRequest; }
    void setUninstallRequest(std::optional<UninstallRequest> request);

signals:
    void moduleChanged(qv::Module module);
    void diskChanged();
    void toastChanged();
    // The empty-Trash button of a toast was pressed.
    void emptyTrashRequested();
    void trashChanged();
    void uninstallRequestChanged();

private:
    SingleShot m_singleShot;
    Module m_module = Module::dashboard;
    DiskInfo m_disk;
    std::optional<ToastMessage> m_toast;
    TrashService::Snapshot m_trash;
    std::optional<UninstallRequest> m_uninstallRequest;
};

} // namespace qv

Q_DECLARE_METATYPE(qv::Module)
