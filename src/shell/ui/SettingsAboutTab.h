#pragma once

#include "platform/PathText.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;

namespace qv {

class CleanScheduler;
class Preferences;
class ThemedLabel;

// The "关于" page: icon, name and versions, what the program does, the schedule's status, and two actions:
// showing the introduction again and exporting the diagnostics file into the Downloads folder.
class SettingsAboutTab : public QWidget {
    Q_OBJECT
public:
    using Exporter = std::function<std::optional<Path>()>;

    // Where the program's sources are published; the link is left out while it is empty.
    static QUrl sourcePageUrl();

    // openWindow shows the main window (creating it when needed) and makes the program regular unless scheduled.
    SettingsAboutTab(
        Preferences& prefs, CleanScheduler& scheduler, std::function<void()> openWindow, QWidget* parent = nullptr);

    // Default: the shell's exportDiagnosticLog.
    void setExporter(Exporter exporter) { m_export = std::move(exporter); }

    void replayOnboarding();
    void exportDiagnostics();
    // The result line of the latest export; empty until the first.
    QString exportNote() const { return m_exportNote; }

    QLabel* versionLabel() const;
    ThemedLabel* exportNoteLabel() const { return m_note; }
    ThemedLabel* scheduleLabel() const { return m_schedule; }
    QAbstractButton* replayButton() const { return m_replay; }
    QAbstractButton* exportButton() const { return m_exportButton; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void showSchedule();

    Preferences& m_prefs;
    CleanScheduler& m_scheduler;
    std::function<void()> m_openWindow;
    Exporter m_export;
    QString m_exportNote;
    ThemedLabel* m_version = nullptr;
    ThemedLabel* m_note = nullptr;
    ThemedLabel* m_schedule = nullptr;
    QAbstractButton* m_replay = nullptr;
    QAbstractButton* m_exportButton = nullptr;
};

} // namespace qv
