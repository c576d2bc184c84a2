#pragma once

#include "cleanup/DefaultScan.h"
#include "core/SafeScanCache.h"
#include "core/ScanEngine.h"
#include "core/ScanModel.h"
#include "core/ScanToken.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace qv {

class HistoryStore;

// The dashboard's estimate of safe junk: the safe, pre-selected rules scanned (or the fresh safe-scan cache
// reused), each path counted once. Estimated again, without the cache, whenever the history changes (a clean
// or a put-back on any screen). Lives on the GUI thread; owned by the dashboard screen for that screen's life.
class DashboardModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
    Q_PROPERTY(qint64 junk READ junk NOTIFY junkChanged)

public:
    using ScanFunction = RuleScanFunction;

    // What the estimate reaches; every member left empty means the real service.
    struct Services {
        std::function<QList<ScanRule>()> rules;
        ScanFunction scan;
        SafeScanCache* cache = nullptr;
        HistoryStore* history = nullptr;
    };

    explicit DashboardModel(QObject* parent = nullptr);
    explicit DashboardModel(Services services, QObject* parent = nullptr);
    // Cancels a running estimate's token.
    ~DashboardModel() override;

    bool scanning() const { return m_scanning; }
    qint64 junk() const { return m_junk; }
    const std::optional<ScanEngine::Progress>& progress() const { return m_progress; }
    // Present exactly while the engine runs.
    const ScanTokenPtr& scanToken() const { return m_scanToken; }

    // One estimate; a call while one runs does nothing. Await it on the GUI thread. While the engine is held,
    // it returns once the estimate reports scanning and waits for releaseEngine().
    QCoro::Task<void> scan();
    // Starts an estimate without waiting for it.
    void rescan();
    // Stops the engine; the estimate ends when the engine returns, leaving the cache as it was. An estimate whose
    // engine is still held ends at once with the figure it had.
    void stopScan();
    // Estimates started while held report scanning at once and start their engine at releaseEngine(), so a
    // screen can paint that state before the engine's threads compete for the processor.
    void holdEngine() { m_engineHeld = true; }
    void releaseEngine();
    bool engineHeld() const { return m_engineHeld; }
    // The last estimate was stopped before its figure: a screen rebuilt now would start it again.
    bool stopped() const { return m_stopped; }

    // Safe rules with defaultSelected, in table order.
    static QList<ScanRule> estimateRules(const QList<ScanRule>& table);
    static qint64 totalSize(const QList<RuleResult>& results);

signals:
    void scanningChanged();
    void junkChanged();
    void progressChanged();

private:
    void setScanning(bool scanning);
    void setJunk(qint64 junk);
    void setProgress(std::optional<ScanEngine::Progress> progress);
    SafeScanCache& cache() const;
    // The history changed: the estimate is redone from the disk, after the running one if any.
    void historyChanged();
    // The engine's part of an estimate already reporting scanning.
    QCoro::Task<void> runEngine();
    void startHeldEngine();

    Services m_services;
    bool m_scanning = false;
    qint64 m_junk = 0;
    std::optional<ScanEngine::Progress> m_progress;
    ScanTokenPtr m_scanToken;
    bool m_bypassCache = false; // the next estimate scans even when the cache is fresh
    bool m_engineHeld = false;
    bool m_stopped = false;
    bool m_enginePending = false; // an estimate reports scanning and waits for the held engine
};

} // namespace qv
