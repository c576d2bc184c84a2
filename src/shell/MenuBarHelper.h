#pragma once

#include "platform/PathText.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

class QDBusServiceWatcher;

namespace qv {

// Keeps the tray companion registered as a login item and running beside the main program, and starts it
// again whenever it ends unless the user quit everything from it. A running companion owns the session-bus
// name "com.quillotaver.menu". Lives on the GUI thread.
class MenuBarHelper : public QObject {
    Q_OBJECT

public:
    struct Failure {
        QString domain;
        int code = 0;
        QString message;
    };

    static inline const QString companionBusName = QStringLiteral("com.quillotaver.menu");
    static inline const QString autostartId = QStringLiteral("quillotaver-menu");
    static inline const QString companionExecutable = QStringLiteral("quillotaver-menu");
    static inline const QString userQuitKey = QStringLiteral("menuBarHelperUserQuit");
    static inline const QString openSettingsKey = QStringLiteral("menuBarHelperOpenSettingsRequest");

    explicit MenuBarHelper(QObject* parent = nullptr);
    ~MenuBarHelper() override;

    // Created on first use by the normal launch; never in scheduled mode.
    static MenuBarHelper& shared();

    // The companion program: the override when set, else "quillotaver-menu" beside the running program or in
    // the libexec folder of its install prefix; none when it is nowhere.
    std::optional<Path> companionPath() const;
    void setCompanionPath(const Path& path) { m_companionOverride = path; }
    void setRunningCheckDelay(std::chrono::milliseconds delay) { m_delay = delay; }

    void start();
    std::optional<Failure> registerIfNeeded();
    QCoro::Task<> ensureRunning(bool registerLoginItem);
    QCoro::Task<std::optional<Failure>> launch();
    QCoro::Task<> relaunchIfNeeded();
    // Whether the companion asked for the settings window at most maxAgeSeconds ago; the request is used up.
    bool consumeOpenSettingsRequest(double maxAgeSeconds);

    bool launchInFlight() const { return m_launchInFlight; }
    QCoro::Task<bool> isCompanionRunning() const;

    // The one line written when the companion could not be started.
    static QString launchFailureLine(const QString& description);

signals:
    // A companion process was started (for the screen that shows the companion's state, and for tests).
    void companionLaunched(qint64 pid);

private:
    void finishLaunch();
    bool userQuit() const;

    QDBusServiceWatcher* m_terminationWatcher = nullptr;
    QDBusServiceWatcher* m_arrivalWatcher = nullptr;
    QTimer m_launchTimeout;
    bool m_launchInFlight = false;
    std::optional<Path> m_companionOverride;
    QDBusConnection m_bus;
    std::chrono::milliseconds m_delay { 500 };
};

} // namespace qv
