#pragma once

#include "kit/WindowChrome.h"

#include <QWidget>

#include <functional>

class QTabWidget;

namespace qv {

class CleanScheduler;
class Preferences;
class SettingsAboutTab;
class SettingsExclusionsTab;
class SettingsGeneralTab;
class SettingsNotificationsTab;
class SettingsPermissionsTab;

// The settings window's content: five tabs in a 600 by 470 frame on the window background, always dark. A view
// built anew starts on "通用"; the selected tab is not stored.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    enum Tab { general = 0, permissions = 1, notifications = 2, exclusions = 3, about = 4 };

    // openWindow shows the main window; the About tab's replay of the introduction uses it.
    SettingsView(Preferences& prefs, CleanScheduler& scheduler, std::function<void()> openWindow = {}, int tab = 0,
        QWidget* parent = nullptr);

    int tab() const;
    void setTab(int tab);
    QTabWidget* tabs() const { return m_tabs; }

    SettingsGeneralTab* generalTab() const { return m_general; }
    SettingsPermissionsTab* permissionsTab() const { return m_permissions; }
    SettingsNotificationsTab* notificationsTab() const { return m_notifications; }
    SettingsExclusionsTab* exclusionsTab() const { return m_exclusions; }
    SettingsAboutTab* aboutTab() const { return m_about; }

    QAbstractButton* closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    kit::WindowDrag m_drag;
    QAbstractButton* m_close = nullptr;
    QTabWidget* m_tabs;
    SettingsGeneralTab* m_general;
    SettingsPermissionsTab* m_permissions;
    SettingsNotificationsTab* m_notifications;
    SettingsExclusionsTab* m_exclusions;
    SettingsAboutTab* m_about;
};

// Shows the one settings window over the shared preferences and scheduler, building it when it is not open
// (closing it discards it), and brings it to the front. The menu command, the companion's request and the root
// window all open it here.
SettingsView* openSettingsWindow();
// The open settings window, or null.
SettingsView* settingsWindow();
// How the settings window shows the main window; the interactive program sets it once.
void setSettingsMainWindowOpener(std::function<void()> opener);

} // namespace qv
