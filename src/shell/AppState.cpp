/*
 * Holds the state shared by the window's screens behind setters that emit only when a value really
 * changes, and runs the flow that empties the Trash. Measuring the Trash happens on ioPool(), and
 * a QFutureWatcher brings the snapshot back to the state's own thread. The emptying flow goes from
 * requestEmptyTrash() through confirmEmptyTrash() to emptyTrash(), which measures again, deletes,
 * records the activity and refreshes the figures. Work that outlasts a wait or sits in a stored
 * callback checks a QPointer before it touches the state.
 */
#include "shell/AppState.h"

#include "core/Format.h"
#include "core/FullDiskAccess.h"
#include "core/HistoryStore.h"
#include "core/TaskPool.h"

#include <QDesktopServices>
#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent>
#include <qcoro/qcorofuture.h>

namespace qv {

namespace {

// The task captures nothing from the state, so it can finish on the pool after the state has been
// destroyed.
QFuture<TrashService::Snapshot> measureTrash()
{
    return QtConcurrent::run(ioPool(), [] { return TrashService::snapshot(); });
}

} // namespace

// Access is checked first: without it the count and size are not used, and the first button leads
// to the permission settings instead.
EmptyTrashPrompt EmptyTrashPrompt::forSnapshot(const TrashService::Snapshot& snapshot)
{
    EmptyTrashPrompt p;
    if (!snapshot.accessible) {
        p.style = Style::informational;
        p.message = localized("需要完全磁盘访问权限");
        p.informativeText = localized("清空废纸篓需要完全磁盘访问权限，请在系统设置中授权后重试。");
        p.confirmTitle = localized("去授权");
        p.opensFullDiskAccess = true;
        return p;
    }
    p.style = Style::warning;
    p.message = localized("清空废纸篓？");
    // A count of 0 still asks, with wording that gives no figures. A count of 3 names the 3 items
    // and their size.
    p.informativeText = snapshot.count != 0 ? fill(localized("将永久删除废纸篓中的 {0} 项（约 {1}），清空后无法恢复。"),
                            { QString::number(snapshot.count), formatBytes(snapshot.size) })
                                            : localized("将永久删除废纸篓中的所有项目，此操作无法恢复。");
    p.confirmTitle = localized("清空废纸篓");
    p.destructive = true;
    return p;
}

AppState::AppState(QObject* parent, SingleShot singleShot)
    : QObject(parent)
    , m_singleShot(std::move(singleShot))
{
    // The member is tested, not the parameter, because the parameter has already been moved from.
    if (!m_singleShot) {
        m_singleShot = [](std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) {
            QTimer::singleShot(delay, context, std::move(fn));
        };
    }
    // Read directly, without a signal, so disk() has figures from the start.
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
    toast.text = text;
    if (emptyTrashAction) {
        toast.actionTitle = localized("清空废纸篓");
        // Whoever holds a copy of the toast can run its action later, so the action must not keep
        // a bare pointer to the state.
        QPointer<AppState> self(this);
        toast.action = [self] {
            if (!self)
                return;
            emit self->emptyTrashRequested();
            self->requestEmptyTrash();
        };
    }
    presentToast(std::move(toast), emptyTrashAction ? emptyTrashToastLife : plainToastLife);
}

void AppState::showToast(const QString& text, Module target, const QString& actionTitle)
{
    ToastMessage toast;
    toast.text = text;
    toast.actionTitle = actionTitle.isEmpty() ? fill(localized("前往{0}"), { moduleTitle(target) }) : actionTitle;
    QPointer<AppState> self(this);
    toast.action = [self, target] {
        if (self)
            self->setModule(target);
    };
    presentToast(std::move(toast), emptyTrashToastLife);
}

void AppState::presentToast(ToastMessage toast, std::chrono::milliseconds life)
{
    toast.id = QUuid::createUuid();
    // The id is copied before the toast is moved away. If a plain toast at 0 s is replaced at 2 s
    // by one with a button, the first timer fires at 3 s, finds another id and does nothing; the
    // second toast goes at 10 s.
    const QUuid id = toast.id;
    m_toast = std::move(toast);
    emit toastChanged();

    // Only this toast's own timer may clear it, so a replaced toast never takes its successor away.
    m_singleShot(life, this, [this, id] {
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
        // Deleted later because this runs inside the watcher's own signal.
        watcher->deleteLater();
    });
    // The future is set after connecting, so a measurement that ends at once cannot be missed.
    watcher->setFuture(measureTrash());
}

void AppState::setUninstallRequest(std::optional<UninstallRequest> request)
{
    if (request == m_uninstallRequest)
        return;
    m_uninstallRequest = std::move(request);
    emit uninstallRequestChanged();
}

void AppState::requestEmptyTrash()
{
    clearToast();
    auto* watcher = new QFutureWatcher<TrashService::Snapshot>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        // Copied out of the watcher, since the modal prompt may run an event loop in which the
        // watcher is deleted.
        const TrashService::Snapshot snapshot = watcher->result();
        watcher->deleteLater();
        setTrash(snapshot);
        confirmEmptyTrash(snapshot);
    });
    watcher->setFuture(measureTrash());
}

void AppState::confirmEmptyTrash(const TrashService::Snapshot& snapshot)
{
    // Neither this return nor a declined prompt sends emptyTrashFinished; only emptyTrash() does.
    if (!m_confirmer)
        return;
    const EmptyTrashPrompt prompt = EmptyTrashPrompt::forSnapshot(snapshot);
    QPointer<AppState> self(this);
    m_confirmer(prompt, [self, grant = prompt.opensFullDiskAccess] {
        if (!self)
            return;
        if (grant) {
            const QUrl settings = FullDiskAccess::settingsURL();
            if (!settings.isEmpty())
                QDesktopServices::openUrl(settings);
            return;
        }
        // The returned task is dropped, and the coroutine carries on by itself.
        self->emptyTrash();
    });
}

QCoro::Task<> AppState::emptyTrash()
{
    // The state may be gone after any wait: nothing of it is touched then.
    QPointer<AppState> self(this);
    // Measured again because access may have changed while the prompt was open.
    QFuture<TrashService::Snapshot> measuring = measureTrash();
    const TrashService::Snapshot fresh = co_await measuring;
    if (!self)
        co_return;
    if (!fresh.accessible) {
        showToast(localized("清空废纸篓需要完全磁盘访问权限，请先授权后重试"));
        emit emptyTrashFinished();
        co_return;
    }
    QCoro::Task<CleanReport> emptying = TrashService::empty();
    const CleanReport report = co_await std::move(emptying);
    if (!self)
        co_return;
    QString notice;
    // A run that removed nothing leaves no history record, even when it had failures.
    if (!report.removed.isEmpty()) {
        // Items deleted from the Trash cannot be put back: the report has no Trash map.
        ActivityRecord record = ActivityRecord::fromReport(ActivityRecord::Kind::cleanup, localized("清空废纸篓"),
            fill(localized("永久删除 {0} 项，失败 {1} 项"),
                { QString::number(report.removed.size()), QString::number(report.failures.size()) }),
            report);
        QCoro::Task<QString> recording = HistoryStore::shared().recordForToast(std::move(record));
        notice = co_await std::move(recording);
        if (!self)
            co_return;
    }
    refreshDisk();
    // The new measurement arrives later, so trashChanged can follow emptyTrashFinished.
    refreshTrash();
    showToast(HistoryStore::withNotice(emptyTrashToastText(report), notice));
    emit emptyTrashFinished();
}

// With 10 removed and 2 failed the toast still reports success and the space freed; the failures
// appear only in the history record. With neither, the Trash was already empty.
QString AppState::emptyTrashToastText(const CleanReport& report)
{
    // Nothing could be deleted: saying the Trash was emptied would be false.
    if (report.removed.isEmpty() && !report.failures.isEmpty())
        return fill(localized("废纸篓未能清空，{0} 项删除失败"), { QString::number(report.failures.size()) });
    if (!report.removed.isEmpty())
        return fill(localized("废纸篓已清空，释放 {0}"), { formatBytes(report.freed) });
    return localized("废纸篓已经是空的");
}

} // namespace qv
