/*
 * Runs blocking hardware work on the I/O pool and returns each result to the model as a stored
 * value and a change signal. The coroutines copy their service function and take a guarded pointer
 * before suspending, then check that pointer before touching members again. A drive read with
 * authorisation is shared between loading and authorising: whichever finishes second joins it to
 * the snapshot.
 */
#include "performance/HardwareDiagnosticsModel.h"

#include "core/TaskPool.h"

#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace qv {

namespace {

// The work is already on its way; the coroutine only waits for it (see Shell: keeps the callers'
// temporaries out of the frame).
template <typename T> QCoro::Task<T> awaited(QFuture<T> future)
{
    co_return co_await future;
}

} // namespace

HardwareDiagnosticsModel::Services HardwareDiagnosticsModel::defaultServices()
{
    return { [] { return HardwareSnapshot::capture(); }, [] { return runMemoryPurge(); },
        [] { return readDiskHealthAsAdministrator(); } };
}

HardwareDiagnosticsModel::HardwareDiagnosticsModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{ }

QCoro::Task<void> HardwareDiagnosticsModel::load()
{
    // Checked and set with no suspension between: two overlapping calls cannot both read.
    if (m_loading)
        co_return;
    setLoading(true);
    QPointer<HardwareDiagnosticsModel> self(this);
    // A copy is moved to the pool, so the member stays callable for the next reading.
    std::function<HardwareSnapshot()> capture = m_services.capture;
    HardwareSnapshot snapshot = co_await awaited(QtConcurrent::run(ioPool(), std::move(capture)));
    if (!self)
        co_return;
    // Filled in before the snapshot is stored and announced, so listeners do not see the drive
    // vanish on a refresh.
    applyAuthorizedDrive(snapshot);
    m_snapshot = snapshot;
    emit snapshotChanged();
    // Comes after the snapshot's signal: whoever reacts to the end of loading already finds the
    // new data.
    setLoading(false);
}

QCoro::Task<void> HardwareDiagnosticsModel::purge()
{
    QPointer<HardwareDiagnosticsModel> self(this);
    std::function<MemoryPurgeOutcome()> work = m_services.purge;
    const MemoryPurgeOutcome outcome = co_await awaited(QtConcurrent::run(ioPool(), std::move(work)));
    if (!self)
        co_return;
    // If two purges overlap, the outcome of the one finishing last stays, whichever started first.
    m_purgeOutcome = outcome;
    emit purgeOutcomeChanged();
}

QCoro::Task<void> HardwareDiagnosticsModel::authorizeDiskHealth()
{
    if (m_authorizing || !m_services.authorizeDiskHealth)
        co_return;
    m_authorizing = true;
    emit authorizationChanged();
    QPointer<HardwareDiagnosticsModel> self(this);
    std::function<DiskHealthAuthorization()> work = m_services.authorizeDiskHealth;
    const DiskHealthAuthorization result = co_await awaited(QtConcurrent::run(ioPool(), std::move(work)));
    if (!self)
        co_return;
    m_authorizing = false;
    m_authorizationMessage = result.drive ? QString() : result.message;
    if (result.drive) {
        // Kept even when no snapshot exists yet; the next load then applies it. A later failed
        // attempt changes the message but leaves this drive in place.
        m_authorizedDrive = result.drive;
        if (m_snapshot) {
            applyAuthorizedDrive(*m_snapshot);
            emit snapshotChanged();
        }
    }
    emit authorizationChanged();
}

// Fills only a gap: a snapshot that brought its own drive reading is left untouched.
void HardwareDiagnosticsModel::applyAuthorizedDrive(HardwareSnapshot& snapshot) const
{
    if (snapshot.diskHealth || !m_authorizedDrive)
        return;
    snapshot.diskHealth = m_authorizedDrive;
    snapshot.diskHealthNeedsAdministrator = false;
}

void HardwareDiagnosticsModel::startAuthorizeDiskHealth()
{
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine's frame,
    // while captures would die with the temporary lambda at the end of this statement. The other
    // two starters depend on the same form.
    [](QPointer<HardwareDiagnosticsModel> model) -> QCoro::Task<void> {
        if (!model)
            co_return;
        QCoro::Task<void> running = model->authorizeDiskHealth();
        co_await std::move(running);
    }(this);
}

void HardwareDiagnosticsModel::startLoad()
{
    [](QPointer<HardwareDiagnosticsModel> model) -> QCoro::Task<void> {
        if (!model)
            co_return;
        QCoro::Task<void> running = model->load();
        co_await std::move(running);
    }(this);
}

void HardwareDiagnosticsModel::startPurge()
{
    [](QPointer<HardwareDiagnosticsModel> model) -> QCoro::Task<void> {
        if (!model)
            co_return;
        QCoro::Task<void> running = model->purge();
        co_await std::move(running);
    }(this);
}

void HardwareDiagnosticsModel::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

} // namespace qv
