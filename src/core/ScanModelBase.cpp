/*
 * Keeps the state that scanning screens share and signals its changes. A scan runs from
 * beginScan() through newScanToken() to finishScan(), while removal reports are replaced under a
 * generation counter that keeps late figures away from newer reports. Every report that is
 * replaced, cleared or left at destruction goes to Cleaner::release().
 */
#include "core/ScanModelBase.h"

#include "core/Cleaner.h"
#include "core/HistoryStore.h"
#include "core/RecordedClean.h"
#include "core/TaskPool.h"

#include <QThreadPool>

#include <memory>
#include <utility>

namespace qv {

namespace {

void releaseElsewhere(std::optional<CleanReport> report)
{
    if (report)
        Cleaner::release(*std::move(report));
}

} // namespace

ScanModelBase::ScanModelBase(QObject* parent)
    : QObject(parent)
{ }

ScanModelBase::~ScanModelBase()
{
    if (m_scanToken)
        m_scanToken->cancel();
    releaseElsewhere(std::move(m_report));
}

void ScanModelBase::stopScan()
{
    // Only asks for the end: scanning() stays true until the derived model calls finishScan().
    if (m_scanToken)
        m_scanToken->cancel();
}

void ScanModelBase::beginScan()
{
    m_scanning = true;
    emit scanningChanged();
    if (m_hasScanned) {
        m_hasScanned = false;
        emit hasScannedChanged();
    }
    setIncomplete(false);
    setProgress(0);
}

ScanTokenPtr ScanModelBase::newScanToken()
{
    m_scanToken = makeScanToken();
    return m_scanToken;
}

void ScanModelBase::finishScan(const std::function<void()>& publish)
{
    m_scanning = false;
    m_hasScanned = true;
    if (publish)
        publish();
    emit hasScannedChanged();
    emit scanningChanged();
}

void ScanModelBase::setProgress(double progress)
{
    // Equal values are dropped, so the reset in beginScan() emits nothing when progress is already
    // 0.
    if (progress == m_progress)
        return;
    m_progress = progress;
    emit progressChanged();
}

void ScanModelBase::setIncomplete(bool incomplete)
{
    if (incomplete == m_incomplete)
        return;
    m_incomplete = incomplete;
    emit incompleteChanged();
}

void ScanModelBase::setReport(std::optional<CleanReport> report)
{
    releaseElsewhere(std::exchange(m_report, std::move(report)));
    // Each report gets its own number. If this one is 1 and another removal makes it 2, the
    // callback that captured 1 finds 2 and leaves the newer report alone.
    const quint64 generation = ++m_reportGeneration;
    emit reportChanged();
    if (m_report)
        Cleaner::whenSettled(*m_report, this, [this, generation](const CleanReport& full) {
            if (generation != m_reportGeneration)
                return;
            // The generation stays as it is, since this is the same removal with its figures
            // completed.
            releaseElsewhere(std::exchange(m_report, full));
            emit reportChanged();
        });
}

void ScanModelBase::clearReport()
{
    // Raised so that a figure still being settled for the dropped report cannot bring it back.
    ++m_reportGeneration;
    if (!m_report)
        return;
    releaseElsewhere(std::exchange(m_report, std::nullopt));
    emit reportChanged();
}

QCoro::Task<> ScanModelBase::recordRemoval(
    QPointer<ScanModelBase> model, HistoryStore* history, ActivityRecord record, CleanReport report)
{
    HistoryStore& store = history ? *history : HistoryStore::shared();
    const QUuid id = record.id;
    QCoro::Task<QString> recording = store.recordForToast(record);
    const QString notice = co_await recording;
    addFreedWhenKnown(store, id, report);
    // Tested only after the wait, during which the model may have been destroyed; the record is
    // completed either way.
    if (model)
        model->m_historyNotice = notice;
}

} // namespace qv
