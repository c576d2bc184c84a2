#pragma once

#include "core/AppEvents.h"
#include "core/DiskInfo.h"
#include "core/TrashService.h"
#include "shell/Module.h"
#include "shell/ToastMessage.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace qv {

// The alert that asks before the Trash is emptied: what it says, and what its first button does.
struct EmptyTrashPrompt {
    enum class Style { informational, warning };
    Style style = Style::warning;
    QString message;
    QString informativeText;
    QString confirmTitle; // the first button; the second is always "取消" and does nothing
    bool destructive = false;
    bool opensFullDiskAccess = false; // the first button opens the permission settings instead of emptying

    static EmptyTrashPrompt forSnapshot(const TrashService::Snapshot& snapshot);
};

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
    static constexpr std::chrono::milliseconds emptyTrashToastLife { 8000 }; // also any toast with a button

    // Shows the prompt modally; calls onFirstButton only when its first button was chosen. Installed by the
    // interactive program; without one nothing is asked and nothing is emptied.
    using EmptyTrashConfirmer = std::function<void(const EmptyTrashPrompt&, std::function<void()> onFirstButton)>;

    explicit AppState(QObject* parent = nullptr, SingleShot singleShot = {});

    Module module() const { return m_module; }
    void setModule(Module module);

    const DiskInfo& disk() const { return m_disk; }
    void refreshDisk();

    const std::optional<ToastMessage>& toast() const { return m_toast; }
    // Replaces any toast at once; it goes away after its own full life unless a newer toast replaced it.
    void showToast(const QString& text, bool emptyTrashAction = false);
    // The same with a button that switches to `target`; an empty title reads "前往<module title>".
    void showToast(const QString& text, Module target, const QString& actionTitle = {});
    void clearToast();

    // Root window: the last Trash measurement, and an application just dragged to the Trash that the
    // uninstaller screen offers to clean up after.
    const TrashService::Snapshot& trash() const { return m_trash; }
    void setTrash(const TrashService::Snapshot& snapshot);
    // Measures the Trash on the file-system pool and stores the result on the GUI thread, if the state lives.
    void refreshTrash();
    const std::optional<UninstallRequest>& uninstallRequest() const { return m_uninstallRequest; }
    void setUninstallRequest(std::optional<UninstallRequest> request);

    // The one Trash-emptying flow: clears the toast, measures the Trash, asks, then empties it through the
    // deletion engine, records the activity and tells the result in a toast.
    void requestEmptyTrash();
    void setEmptyTrashConfirmer(EmptyTrashConfirmer confirmer) { m_confirmer = std::move(confirmer); }
    // The toast after emptying, from the engine's report.
    static QString emptyTrashToastText(const CleanReport& report);

signals:
    void moduleChanged(qv::Module module);
    void diskChanged();
    void toastChanged();
    // The empty-Trash button of a toast was pressed.
    void emptyTrashRequested();
    void trashChanged();
    void uninstallRequestChanged();
    // The emptying flow ended (also when it stopped at the permission check); for observers and tests.
    void emptyTrashFinished();

private:
    void presentToast(ToastMessage toast, std::chrono::milliseconds life);
    void confirmEmptyTrash(const TrashService::Snapshot& snapshot);
    QCoro::Task<> emptyTrash();

    SingleShot m_singleShot;
    EmptyTrashConfirmer m_confirmer;
    Module m_module = Module::dashboard;
    DiskInfo m_disk;
    std::optional<ToastMessage> m_toast;
    TrashService::Snapshot m_trash;
    std::optional<UninstallRequest> m_uninstallRequest;
};

} // namespace qv

Q_DECLARE_METATYPE(qv::Module)
