#pragma once

#include "shell/ScheduledRun.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <optional>

namespace qv {

// Whether the program shows itself as a regular application (window and taskbar presence) or runs as an
// accessory in the background. Kept as state: the window, the reopen handler, the settings request and the Go
// menu move it.
enum class ActivationPolicy { regular, accessory };
QString toString(ActivationPolicy policy);

// The program's lifecycle decisions: scheduled mode, the launch sequence, the activation policy, the answer to
// a reopen and to the companion's settings request. Lives on the GUI thread for the life of the process.
class AppDelegate : public QObject {
    Q_OBJECT
    Q_PROPERTY(qv::ActivationPolicy activationPolicy READ activationPolicy NOTIFY activationPolicyChanged)

public:
    // The D-Bus signal the companion sends to ask for the settings window ("com.quillotaver.showSettings").
    static const QString settingsSignalInterface;
    static const QString settingsSignalMember;

    explicit AppDelegate(bool scheduled, QObject* parent = nullptr);

    bool isScheduled() const { return m_scheduled; }
    ActivationPolicy activationPolicy() const { return m_policy; }
    void setActivationPolicy(ActivationPolicy policy);

    // Launch steps shared by both modes, then the normal or the scheduled branch. The scheduled branch ends in
    // scheduledRunFinished; the caller ends the process. The normal branch leaves its bus and background work
    // (the companion's requests, the companion itself, the update check, the schedule repair, the application's
    // icon) to the main window's first frame, or to frameWaitMs when no frame comes. Without a bus the session
    // bus is used, and not connected before that work runs.
    void launch();
    void launch(QDBusConnection bus);
    // The main window painted its first frame: the launch's deferred work runs on the next turn of the loop.
    // Does nothing before a normal launch, nor a second time.
    void firstFramePainted();
    static constexpr int frameWaitMs = 1000;
    // How the scheduled branch ended, once scheduledRunFinished was sent.
    const ScheduledRunResult& scheduledResult() const { return m_scheduledResult; }
    // The services the normal branch started, in order (empty in scheduled mode).
    const QStringList& startedServices() const { return m_started; }

    // Regular unless scheduled: the window appeared, a Go-menu command ran, the settings were requested.
    void applyRegularUnlessScheduled();
    // The main window disappeared: accessory unless scheduled.
    void windowDisappeared();
    // A second start or a click on the launcher. Always true; without a visible window it restores regular.
    bool shouldHandleReopen(bool hasVisibleWindows);

signals:
    void activationPolicyChanged(qv::ActivationPolicy policy);
    // Bring the main window to the front (activate ignoring other applications).
    void activateRequested();
    void scheduledRunFinished();

private slots:
    void onSettingsRequest();

private:
    void launchWith(std::optional<QDBusConnection> bus);
    void subscribeToSettingsRequests(QDBusConnection bus);
    void startNormalServices();
    void startDeferredServices();
    void startScheduledRun();
    void startTrashWatcher();
    void setApplicationIcon();

    bool m_scheduled;
    ActivationPolicy m_policy;
    QStringList m_started;
    ScheduledRunResult m_scheduledResult;
    bool m_deferredPending = false;
    std::optional<QDBusConnection> m_bus; // the launch's own bus; the session bus when none was given
};

} // namespace qv

Q_DECLARE_METATYPE(qv::ActivationPolicy)
