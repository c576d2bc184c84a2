#include "shell/AppState.h"

#include "core/Format.h"
#include "core/TaskPool.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent>

namespace qv {

AppState::AppState(QObject* parent, SingleShot singleShot)
    : QObject(parent)
    , m_singleShot(std::move(singleShot))
{
    if (!m_singleShot) {
        m_singleShot = [](std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) {
            QTimer::singleShot(delay, context, std::move(fn));
        };
    }
    m_disk = DiskInfo::readHome();
}

void AppState::setModule(Module module)
{
    if (module == m_module)
        return;
    m_module = module;
    emit moduleChanged(module);
}

void AppState::refreshDisk()
{
    DiskInfo next = DiskInfo::readHome();
    if (next == m_disk)
        return;
    m_disk = next;
    emit diskChanged();
}

void AppState::showToast(const QString& text, bool emptyTrashAction)
{
    ToastMessage toast;
    toast.id = QUuid::createUuid();
    toast.text = text;
    if (emptyTrashAction) {
        toast.actionTitle = localized("清空废纸篓");
        QPointer<AppState> self(this);
        toast.action = [self] {
            if (self)
                emit self->emptyTrashRequested();
        };
    }
    const QUuid id = toast.id;
    m_toast = std::move(toast);
    emit toastChanged();

    // Only this toast's own timer may clear it, so a replaced toast never takes its successor away.
    m_singleShot(emptyTrashAction ? emptyTrashToastLife : plainToastLife, this, [this, id] {
        if (m_toast && m_toast->id == id)
            clearToast();
    });
}

void AppState::clearToast()
{
    if (!m_toast)
        return;
    m_toast.reset();
    emit toastChanged();
}

void AppState::setTrash(const TrashService::Snapshot& snapshot)
{
    if (snapshot == m_trash)
        return;
    m_trash = snapshot;
    emit trashChanged();
}

void AppState::refreshTrash()
{
    // The watcher is a child of the state: when the state goes first, the result is never delivered.
    auto* watcher = new QFutureWatcher<TrashService::Snapshot>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        setTrash(watcher->result());
        watcher->deleteLater();
    });
    QThreadPool* pool = ioPool();
    watcher->setFuture(QtConcurrent::run(pool, [] { return TrashService::snapshot(); }));
}

void AppState::setUninstallRequest(std::optional<UninstallRequest> request)
{
    if (request == m_uninstallRequest)
        return;
    m_uninstallRequest = std::move(request);
    emit uninstallRequestChanged();
}

} // namespace qv
