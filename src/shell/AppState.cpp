#include "shell/AppState.h"

#include "core/Format.h"

#include <QPointer>
#include <QTimer>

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

} // namespace qv
