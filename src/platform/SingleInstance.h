#pragma once

#include "platform/PathText.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace qv::platform {

// The interactive copy's presence on the session: it owns the bus name com.quillotaver.app, which answers
// Activate by bringing the window back, and holds an advisory lock on a file under $XDG_RUNTIME_DIR so that a
// copy without a bus is still told. The lock goes with the process, so a crashed copy leaves nothing stale.
// The headless daily run has a presence of its own in the same way (a second lock file), so two daily runs
// never clean at once.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quillotaver.app")

public:
    static const QString busName;
    static const QString objectPath;
    static Path defaultLockPath();
    static Path scheduledLockPath();

    enum class Claim {
        owner, // this process is the interactive copy now
        otherActivated, // another copy runs and was asked to show its window
        otherRunning, // another copy holds the lock but could not be reached over the bus
    };

    explicit SingleInstance(QDBusConnection bus = QDBusConnection::sessionBus(), Path lockPath = defaultLockPath(),
        QObject* parent = nullptr);
    ~SingleInstance() override;

    Claim claim();

    // Whether an interactive copy other than this process runs: the bus name has an owner or the lock is held.
    static bool interactiveCopyRunning(
        QDBusConnection bus = QDBusConnection::sessionBus(), const Path& lockPath = defaultLockPath());

    // Takes the daily run's lock for the life of this object; false while another daily run holds it. Without a
    // runtime folder there is nothing to hold and the run goes ahead.
    bool claimScheduledRun(const Path& lockPath = scheduledLockPath());

public slots:
    // Called over the bus by a second interactive start.
    Q_SCRIPTABLE void Activate();
    // Called over the bus by the companion's quit-all action.
    Q_SCRIPTABLE void Quit();

signals:
    void activateRequested();
    void quitRequested();

private:
    bool takeLock();

    QDBusConnection m_bus;
    Path m_lockPath;
    int m_lockFd = -1;
    int m_scheduledFd = -1;
    bool m_ownsName = false;
};

} // namespace qv::platform
