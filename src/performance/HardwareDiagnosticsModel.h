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
// purges are not guarded: two presses run two purges. Where only an administrator can read the drive, one
// authorised reading (never two at once) fills the snapshot's drive, and later readings keep it for the
// model's life rather than ask for the password at every refresh.
class HardwareDiagnosticsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool authorizing READ authorizing NOTIFY authorizationChanged)
public:
    // The blocking work, replaceable for tests. All run on a worker thread.
    struct Services {
        std::function<HardwareSnapshot()> capture;
        std::function<MemoryPurgeOutcome()> purge;
        std::function<DiskHealthAuthorization()> authorizeDiskHealth;
    };
    static Services defaultServices();

    explicit HardwareDiagnosticsModel(Services services = defaultServices(), QObject* parent = nullptr);

    const std::optional<HardwareSnapshot>& snapshot() const { return m_snapshot; }
    bool loading() const { return m_loading; }
    const std::optional<MemoryPurgeOutcome>& purgeOutcome() const { return m_purgeOutcome; }
    bool authorizing() const { return m_authorizing; }
    // Why the latest authorised reading gave no drive; empty after one that did, and before any.
    const QString& authorizationMessage() const { return m_authorizationMessage; }

    QCoro::Task<void> load();
    QCoro::Task<void> purge();
    QCoro::Task<void> authorizeDiskHealth();
    // The same, started and left to finish (the card's buttons); safe if the model goes away meanwhile.
    void startLoad();
    void startPurge();
    void startAuthorizeDiskHealth();

signals:
    void snapshotChanged();
    void loadingChanged();
    void purgeOutcomeChanged();
    void authorizationChanged();

private:
    void setLoading(bool loading);
    // The drive the authorisation read stands in for a snapshot that has none.
    void applyAuthorizedDrive(HardwareSnapshot& snapshot) const;

    Services m_services;
    std::optional<HardwareSnapshot> m_snapshot;
    bool m_loading = false;
    std::optional<MemoryPurgeOutcome> m_purgeOutcome;
    bool m_authorizing = false;
    QString m_authorizationMessage;
    std::optional<DiskHealthInfo> m_authorizedDrive;
};

} // namespace qv
