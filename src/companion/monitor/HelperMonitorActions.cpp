// The monitor's actions: the toast, freeing memory, emptying the Trash, the check after a quit and the speed test.

#include "companion/monitor/HelperMonitorModel.h"

#include "core/Format.h"
#include "core/FullDiskAccess.h"
#include "platform/Reveal.h"

#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace qv {

void HelperMonitorModel::showToast(const QString& text)
{
    m_toastMessage = text;
    const QUuid id = QUuid::createUuid();
    // Marks this toast as the latest. If B replaces A before A's pause ends, A's wait finds B's id
    // and leaves B on screen for its full time.
    m_toastID = id;
    emit toastMessageChanged();
    // The lambda captures nothing: parameters are copied into the coroutine's frame, whereas
    // captures would die with the temporary closure after the first suspension.
    [](QPointer<HelperMonitorModel> self, QUuid id) -> QCoro::Task<> {
        co_await self->pause(toastDuration);
        if (self && !self->m_closing && self->m_toastID == id) {
            self->m_toastMessage.reset();
            emit self->toastMessageChanged();
        }
    }(this, id);
}

QCoro::Task<> HelperMonitorModel::freeMemory()
{
    if (m_purging)
        co_return;
    QPointer<HelperMonitorModel> self(this);
    // Set before the first suspension, so a second call made meanwhile returns at once.
    m_purging = true;
    m_purgeFailure.reset();
    emit purgingChanged();
    // Copied out so that the worker thread does not touch the model, which may be destroyed while
    // it runs.
    const auto purge = m_readers.purge;
    QFuture<MemoryPurgeOutcome> work = QtConcurrent::run(m_pool, [purge] { return purge(); });
    const MemoryPurgeOutcome outcome = co_await work;
    // From here on members are reached through self only, after this test that the model still
    // exists.
    if (!self)
        co_return;
    self->m_purging = false;
    if (!outcome.success)
        self->m_purgeFailure = outcome.message;
    emit self->purgingChanged();
    self->showToast(outcome.message);
}

void HelperMonitorModel::confirmEmptyTrash()
{
    if (m_emptyingTrash)
        return;
    // What the user confirms is what this listing holds; the size is the last one measured.
    const Path folder = trashFolder();
    const TrashRemoval::Listing listing = TrashRemoval::list(folder);
    if (!listing.readable) {
        HelperAlert alert { HelperAlert::Style::informational, localized("需要完全磁盘访问权限"),
            localized("清空废纸篓需要完全磁盘访问权限，请在系统设置中授权后重试。"),
            { localized("去授权"), localized("取消") }, false };
        if (m_confirmer && m_confirmer(alert) == 0) {
            // An installed opener comes first, then the settings page; the folder is the last
            // resort.
            if (m_openTrashAccess) {
                m_openTrashAccess();
            } else if (const QUrl settings = FullDiskAccess::settingsURL(); !settings.isEmpty()) {
                platform::Reveal::open(settings);
            } else {
                // No settings page here: the folder itself, where its rights can be seen and changed.
                platform::Reveal::showItems({ folder });
            }
        }
        return;
    }
    if (listing.entries.isEmpty()) {
        showToast(localized("废纸篓已经是空的"));
        return;
    }
    const qint64 size = std::max<qint64>(m_disk.trashSize, 0);
    HelperAlert alert { HelperAlert::Style::warning, localized("清空废纸篓？"),
        fill(localized("将永久删除废纸篓中的 {0} 项（约 {1}），清空后无法恢复。"),
            { QString::number(listing.entries.size()), formatBytes(size) }),
        { localized("清空废纸篓"), localized("取消") }, true };
    // Without a confirmer nothing is deleted: consent has to be given, not assumed.
    if (!m_confirmer || m_confirmer(alert) != 0)
        return;
    // Passes the names listed before the question, so what reaches the Trash while the question is
    // open is not among them. The task is not awaited; it runs on by itself and checks after each
    // wait that the model still exists.
    emptyTrash(listing.entries, size);
}

QCoro::Task<> HelperMonitorModel::emptyTrash(QList<std::string> entries, qint64 expectedBytes)
{
    Q_UNUSED(expectedBytes); // the toast tells what the removal freed, not what was measured before
    // A second request while one runs would report the first one's entries as failures.
    if (m_emptyingTrash)
        co_return;
    QPointer<HelperMonitorModel> self(this);
    m_emptyingTrash = true;
    emit emptyingTrashChanged();
    const Path folder = trashFolder();
    QFuture<TrashRemoval::Outcome> removal
        = QtConcurrent::run(m_pool, [folder, entries] { return TrashRemoval::remove(folder, entries); });
    const TrashRemoval::Outcome outcome = co_await removal;
    if (!self)
        co_return;
    const auto read = m_readers.trash;
    // Read again after the removal, so the count and size also reflect what could not be deleted.
    QFuture<HelperSystemSampler::TrashReading> reading = QtConcurrent::run(m_pool, [read] { return read(); });
    const HelperSystemSampler::TrashReading trash = co_await reading;
    if (!self)
        co_return;
    self->m_disk.trashCount = trash.count;
    self->m_disk.trashSize = trash.size;
    self->m_disk.trashAccessible = trash.accessible;
    emit self->diskChanged();
    // Lowered only now, so the busy state covers the fresh reading too and no second request
    // starts before the new figures are in.
    self->m_emptyingTrash = false;
    emit self->emptyingTrashChanged();
    QString message;
    // Nothing removed and nothing failed is told as an already empty Trash; 3 removed and 2 failed
    // gives the mixed message with both numbers.
    if (outcome.failed == 0 && outcome.removed > 0)
        message = fill(localized("废纸篓已清空，释放 {0}"), { formatBytes(outcome.freedBytes) });
    else if (outcome.failed == 0)
        message = localized("废纸篓已经是空的");
    else
        message = fill(localized("已删除 {0} 项，{1} 项未能删除"),
            { QString::number(outcome.removed), QString::number(outcome.failed) });
    self->showToast(message);
}

QCoro::Task<> HelperMonitorModel::checkQuit(
    std::shared_ptr<platform::RunningApps::ProcessHandle> process, HelperAppUsage usage)
{
    QPointer<HelperMonitorModel> self(this);
    co_await pause(quitCheckDelay);
    // self is tested first, as m_closing must not be read once the model is gone. Without a
    // process handle the exit cannot be seen, so the toast appears.
    if (!self || m_closing || (process && process->ended()))
        co_return;
    self->showToast(fill(localized("{0} 未能退出，可能需要手动处理"), { usage.name }));
}

QCoro::Task<> HelperMonitorModel::runSpeedTest()
{
    if (m_speedTesting)
        co_return;
    QPointer<HelperMonitorModel> self(this);
    m_speedTesting = true;
    m_speedTestError.reset();
    emit speedTestingChanged();
    emit speedTestErrorChanged();
    const auto test = m_readers.speedTest;
    QFuture<std::optional<HelperSpeedTestResult>> work = QtConcurrent::run(m_pool, [test] { return test(); });
    const std::optional<HelperSpeedTestResult> result = co_await work;
    if (!self)
        co_return;
    self->m_speedTesting = false;
    emit self->speedTestingChanged();
    // A failed run leaves the earlier result in m_network and only sets the error.
    if (!result) {
        self->m_speedTestError = localized("测速失败，请检查网络连接");
        emit self->speedTestErrorChanged();
        co_return;
    }
    self->m_network.speedTest = result;
    emit self->networkChanged();
}

} // namespace qv
