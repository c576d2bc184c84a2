#include "cleanup/DashboardModel.h"

#include "cleanup/CleanupModel.h"
#include "core/HistoryStore.h"

#include <QPointer>

namespace qv {

DashboardModel::DashboardModel(QObject* parent)
    : DashboardModel(Services {}, parent)
{ }

DashboardModel::DashboardModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    if (!m_services.rules)
        m_services.rules = [] { return ScanRule::builtInRules(); };
    if (!m_services.scan)
        m_services.scan = engineScan();
    HistoryStore& history = m_services.history ? *m_services.history : HistoryStore::shared();
    connect(&history, &HistoryStore::recordsChanged, this, &DashboardModel::historyChanged);
}

void DashboardModel::historyChanged()
{
    // A cache stored before a put-back is not cleared by anyone else, so it is passed over once.
    m_bypassCache = true;
    if (!m_scanning)
        rescan();
}

DashboardModel::~DashboardModel()
{
    if (m_scanToken)
        m_scanToken->cancel();
}

SafeScanCache& DashboardModel::cache() const
{
    return m_services.cache ? *m_services.cache : SafeScanCache::shared();
}

QList<ScanRule> DashboardModel::estimateRules(const QList<ScanRule>& table)
{
    QList<ScanRule> kept;
    for (const ScanRule& rule : table) {
        if (rule.risk == Risk::safe && rule.defaultSelected)
            kept.append(rule);
    }
    return kept;
}

qint64 DashboardModel::totalSize(const QList<RuleResult>& results)
{
    return uniqueTotal(results);
}

QCoro::Task<void> DashboardModel::scan()
{
    if (m_scanning)
        co_return;
    // A fresh cache answers without a suspension, so the screen never sees `scanning` turn true for it.
    const bool bypass = std::exchange(m_bypassCache, false);
    if (std::optional<QList<RuleResult>> fresh = bypass ? std::nullopt : cache().freshResults()) {
        setJunk(totalSize(*fresh));
        setProgress(std::nullopt);
        co_return;
    }
    m_stopped = false;
    setScanning(true);
    if (m_engineHeld) {
        m_enginePending = true;
        co_return;
    }
    QCoro::Task<void> running = runEngine();
    co_await std::move(running);
}

QCoro::Task<void> DashboardModel::runEngine()
{
    // The engine reads the disk afresh: a history change before this point needs no second estimate.
    m_bypassCache = false;
    ScanTokenPtr token = makeScanToken();
    m_scanToken = token;
    QList<ScanRule> rules = estimateRules(m_services.rules());
    QPointer<DashboardModel> self(this);
    std::function<void(const ScanEngine::Progress&)> handler = [self](const ScanEngine::Progress& report) {
        if (self)
            self->setProgress(report);
    };
    QCoro::Task<QList<RuleResult>> running = m_services.scan(std::move(rules), token, std::move(handler));
    const QList<RuleResult> results = co_await std::move(running);

    // Only a scan that ran to its end is fresh: a stop through the token, the application-wide flag, or the
    // model going away (its destructor cancels the token) leaves the cache as it was.
    if (!ScanToken::isCancelled(token) && self)
        cache().store(results);
    if (!self)
        co_return;
    setJunk(totalSize(results));
    setScanning(false);
    setProgress(std::nullopt);
    m_scanToken.reset();
    if (m_bypassCache) // the history changed while this estimate ran: once this one has fully ended
        QMetaObject::invokeMethod(this, &DashboardModel::rescan, Qt::QueuedConnection);
}

void DashboardModel::releaseEngine()
{
    m_engineHeld = false;
    if (std::exchange(m_enginePending, false))
        startHeldEngine();
}

void DashboardModel::startHeldEngine()
{
    [](QPointer<DashboardModel> model) -> QCoro::Task<void> {
        if (!model)
            co_return;
        QCoro::Task<void> estimate = model->runEngine();
        co_await std::move(estimate);
    }(this);
}

void DashboardModel::rescan()
{
    [](QPointer<DashboardModel> model) -> QCoro::Task<void> {
        if (!model)
            co_return;
        QCoro::Task<void> estimate = model->scan();
        co_await std::move(estimate);
    }(this);
}

void DashboardModel::stopScan()
{
    m_stopped = m_scanning;
    if (std::exchange(m_enginePending, false)) {
        setScanning(false);
        if (m_bypassCache) // as after a stopped engine: the history's change is estimated afresh
            QMetaObject::invokeMethod(this, &DashboardModel::rescan, Qt::QueuedConnection);
    }
    if (m_scanToken)
        m_scanToken->cancel();
    setProgress(std::nullopt);
}

void DashboardModel::setScanning(bool scanning)
{
    if (m_scanning == scanning)
        return;
    m_scanning = scanning;
    emit scanningChanged();
}

void DashboardModel::setJunk(qint64 junk)
{
    if (m_junk == junk)
        return;
    m_junk = junk;
    emit junkChanged();
}

void DashboardModel::setProgress(std::optional<ScanEngine::Progress> progress)
{
    m_progress = std::move(progress);
    emit progressChanged();
}

} // namespace qv
