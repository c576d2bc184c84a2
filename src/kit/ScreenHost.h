#pragma once

#include "core/AppEvents.h"
#include "core/DiskInfo.h"
#include "core/FullDiskAccess.h"
#include "core/TrashService.h"

#include <QObject>
#include <QString>

#include <optional>

namespace qv {

// The button a toast may carry. The host decides what the button looks like; a screen only says what it does.
struct ToastAction {
    enum class Kind { none, emptyTrash, openModule };
    Kind kind = Kind::none;
    QString module; // the module's text id ("duplicates"), for openModule
    QString title; // the button's text for openModule; empty means the host's default

    static ToastAction emptyTrash() { return { Kind::emptyTrash, {}, {} }; }
    static ToastAction openModule(const QString& module, const QString& title = {})
    {
        return { Kind::openModule, module, title };
    }
    bool operator==(const ToastAction&) const = default;
};

// The one way a module screen reaches the application. A screen may read the figures below, ask for them to
// be measured again, show a toast, switch to another module, start the Trash-emptying flow and read the
// pending uninstall request; every change is announced by a signal, so a screen never polls. A screen must
// not include src/shell, keep global state of its own for these, or outlive its host (the root window owns
// the screens and the host outlives them). Lives on the GUI thread; every call is made there.
class ScreenHost : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~ScreenHost() override = default;

    // The volume that holds the home folder: total and available bytes (df's "Avail"); zeros when unreadable.
    virtual DiskInfo disk() const = 0;
    // Measures the disk again; diskChanged follows when the figures changed.
    virtual void refreshDisk() = 0;

    // The last Trash measurement (empty before the first one).
    virtual TrashService::Snapshot trash() const = 0;
    // Measures the Trash off the GUI thread; trashChanged follows.
    virtual void refreshTrash() = 0;

    // Replaces any toast at once.
    virtual void showToast(const QString& text, const ToastAction& action = {}) = 0;
    // The text id of the module the window shows ("status"); empty from a host that does not follow modules.
    virtual QString selectedModule() const { return {}; }
    // Switches the window to the module with that text id ("cleanup", "largeFiles", …); an unknown id does nothing.
    virtual void selectModule(const QString& module) = 0;
    // The one Trash-emptying flow: measure, ask with the kit's confirmation, empty, record, toast.
    virtual void requestEmptyTrash() = 0;

    // The Full Disk Access probe's answer, probed when asked.
    virtual FullDiskAccess::Status fullDiskAccess() const = 0;
    // "lastKnownUpdateCount" of the standard defaults; 0 when absent or not a number.
    virtual int lastKnownUpdateCount() const = 0;

    // An application just moved to the Trash whose leftovers the uninstaller offers to remove.
    virtual std::optional<UninstallRequest> uninstallRequest() const = 0;
    // The uninstaller took the request (or the user dismissed it).
    virtual void clearUninstallRequest() = 0;

signals:
    void diskChanged();
    void selectedModuleChanged();
    void trashChanged();
    void fullDiskAccessChanged();
    void lastKnownUpdateCountChanged();
    void uninstallRequestChanged();
};

} // namespace qv
