#pragma once

#include "companion/panel/PanelModelPort.h"
#include "platform/PathText.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace qv {

// The companion's side of its contract with the main program: finding it, bringing it up (Activate on its bus
// name, else a start), the settings request (the shared-suite key first, the showSettings signal 0.6 s after
// the open completed), quitting both (the user-quit key first, Quit on the main program's name, then this
// process within 0.8 s), and quitting one listed application through a process descriptor, so a pid that now
// names another process is never signalled. Lives on the GUI thread.
class HelperPanelLinks : public QObject {
    Q_OBJECT
public:
    static inline const QString mainBusName = QStringLiteral("com.quillotaver.app");
    static inline const QString mainObjectPath = QStringLiteral("/com/quillotaver/app");
    static inline const QString settingsRequestKey = QStringLiteral("menuBarHelperOpenSettingsRequest");
    static inline const QString userQuitKey = QStringLiteral("menuBarHelperUserQuit");
    static inline const QString signalInterface = QStringLiteral("com.quillotaver");
    static inline const QString signalMember = QStringLiteral("showSettings");
    static inline const QString signalPath = QStringLiteral("/com/quillotaver/menu");

    explicit HelperPanelLinks(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // The main program: "quillotaver" beside the companion, or in the prefix's bin/ when the companion lives in
    // libexec/ or libexec/quillotaver/, else the installed path; any item there counts. None when nowhere.
    static std::optional<Path> mainAppURL(const Path& companionDir, const Path& installedPath);
    std::optional<Path> mainAppURL() const;

    void openMainApp();
    void openSettings();
    void quitAll();
    // Asks the listed application to end. No process under that pid, or one started at another time, is left
    // alone silently; a refusal shows "无法退出 {0}"; an accepted request goes to the model's quit check.
    void quitApp(const HelperAppUsage& usage, PanelModelPort* model);

    // ---- Seams for tests
    void setCompanionDir(const Path& dir) { m_companionDir = dir; }
    void setInstalledPath(const Path& path) { m_installedPath = path; }
    void setQuitHandlers(std::function<void()> quit, std::function<void(int)> exit);
    void setSettingsDelayMs(int ms) { m_settingsDelayMs = ms; }

signals:
    // The main program was asked to come up (Activate answered or the start succeeded), or failed to start.
    void openCompleted(bool ok);
    void settingsSignalSent();

private:
    void open(std::function<void(bool)> completed);

    QDBusConnection m_bus;
    Path m_companionDir;
    Path m_installedPath;
    std::function<void()> m_quit;
    std::function<void(int)> m_exit;
    int m_settingsDelayMs = 600;
};

} // namespace qv
