#pragma once

#include "platform/PathText.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace qv {

// Owns the daily clean's user units: a oneshot service that runs this program with "--scheduled-clean"
// and a persistent timer that starts it at the chosen time. Lives on the GUI thread; every call of the
// service tool is awaited with a time-out, so the window never waits on it. Operations are serialised.
class CleanScheduler : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(bool needsReinstall READ needsReinstall NOTIFY needsReinstallChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)

public:
    // The schedule as the preferences hold it; the scheduler never writes a preference.
    struct Settings {
        bool enabled = false;
        int hour = 10;
        int minute = 0;
    };
    using SettingsSource = std::function<Settings()>;

    struct Error {
        QString domain;
        int code = 0;
        QString message;
    };

    // One run of the service tool: its exit status (-1 when it could not start, 128 + the signal when one
    // ended it) and its combined output.
    struct ToolRun {
        int status = -1;
        QString output;
    };

    static inline const QString label = QStringLiteral("com.quillotaver.app.autoclean");
    static inline const QString scheduledArgument = QStringLiteral("--scheduled-clean");

    explicit CleanScheduler(QObject* parent = nullptr);
    ~CleanScheduler() override;

    // Created on first use; starts one refreshStatus.
    static CleanScheduler& shared();

    QString statusText() const { return m_statusText; }
    QString errorText() const { return m_errorText; } // empty: none
    bool needsReinstall() const { return m_needsReinstall; }
    bool isBusy() const { return m_busy; }

    // Default: Preferences::shared().
    void setSettingsSource(SettingsSource source);
    void setProgramPath(const Path& program); // default: the running executable
    Path programPath() const { return m_program; }
    // Folders a program started from is not installed in (an unpacked download, a temporary mount).
    void setTransientRoots(const QList<Path>& roots);
    void setToolTimeout(std::chrono::milliseconds timeout) { m_toolTimeout = timeout; }

    Path serviceUnitPath() const;
    Path timerUnitPath() const;
    QString serviceUnitName() const { return label + QStringLiteral(".service"); }
    QString timerUnitName() const { return label + QStringLiteral(".timer"); }

    bool isInstalledInApplications() const;
    bool needsRepair() const;

    QCoro::Task<std::optional<Error>> installAgent();
    QCoro::Task<> uninstallAgent();
    QCoro::Task<ToolRun> bootout();
    QCoro::Task<ToolRun> runServiceTool(const QStringList& args);

    QCoro::Task<> refreshStatus();
    QCoro::Task<> apply();
    QCoro::Task<> repairIfNeeded();

    // The unit files exactly as written.
    static QString serviceUnitText(const Path& program);
    static QString timerUnitText(int hour, int minute);
    // One ExecStart word: double-quoted, C escapes for '\\', '"', control bytes and bytes that are not
    // UTF-8, "%" doubled so no specifier is expanded.
    static QString quoteExecWord(const std::string& bytes);
    // The words of an ExecStart value as the service manager reads them; none when a quote is unbalanced.
    static std::optional<QList<std::string>> splitExecLine(const QString& value);
    static QString timeText(int hour, int minute);

signals:
    void statusTextChanged();
    void errorTextChanged();
    void needsReinstallChanged();
    void busyChanged();

private:
    Settings settings() const;
    QCoro::Task<> acquire();
    void release();
    QCoro::Task<> repairUnlocked();
    QCoro::Task<std::optional<Error>> installUnlocked();
    QCoro::Task<> uninstallUnlocked();
    void setStatusText(const QString& text);
    void setErrorText(const QString& text);
    void setNeedsReinstall(bool value);
    bool agentFileExists() const;
    QString healthyText() const;
    Error toolError(const ToolRun& run) const;

    QString m_statusText;
    QString m_errorText;
    bool m_needsReinstall = false;
    bool m_busy = false;
    SettingsSource m_settings;
    Path m_program;
    QList<Path> m_transientRoots;
    std::chrono::milliseconds m_toolTimeout { 10000 };
};

} // namespace qv
