#pragma once

#include "hardware/HardwareReadings.h"
#include "hardware/HardwareSnapshot.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace qv {

// The hardware card's state on the GUI thread: the latest complete snapshot, whether a reading runs, and the
// outcome of the latest purge. The blocking readers run on the project's pool and are awaited; results are
// stored back on the GUI thread. A reading never overlaps another (load returns at once while one runs);
// purges are not guarded: two presses run two purges.
class HardwareDiagnosticsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
public:
    // The blocking work, replaceable for tests. Both run on a worker thread.
    struct Services {
        std::function<HardwareSnapshot()> capture;
        std::function<MemoryPurgeOutcome()> purge;
    };
    static Services defaultServices();

    explicit HardwareDiagnosticsModel(Services services = defaultServices(), QObject* parent = nullptr);

    const std::optional<HardwareSnapshot>& snapshot() const { return m_snapshot; }
    bool loading() const { return m_loading; }
    const std::optional<MemoryPurgeOutcome>& purgeOutcome() const { return m_purgeOutcome; }

    QCoro::Task<void> load();
    QCoro::Task<void> purge();
    // The same, started and left to finish (the card's buttons); safe if the model goes away meanwhile.
    void startLoad();
    void startPurge();

signals:
    void snapshotChanged();
    void loadingChanged();
    void purgeOutcomeChanged();

private:
    void setLoading(bool loading);

    Services m_services;
    std::optional<HardwareSnapshot> m_snapshot;
    bool m_loading = false;
    std::optional<MemoryPurgeOutcome> m_purgeOutcome;
};

} // namespace qv
