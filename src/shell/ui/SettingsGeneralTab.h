#pragma once

#include "platform/PathText.h"

#include <QWidget>

namespace qv {

class Preferences;
class SettingsSwitch;
class ThemedLabel;

// The "通用" page: the confirmation and App Store switches over the shared preferences, and the login switch
// over the main program's autostart entry. The login switch is read from the entry once, when the page is built.
class SettingsGeneralTab : public QWidget {
    Q_OBJECT
public:
    explicit SettingsGeneralTab(Preferences& prefs, QWidget* parent = nullptr);

    // The program the autostart entry starts (default: the running executable).
    void setProgramPath(const Path& program) { m_program = program; }

    bool launchAtLogin() const;
    // The last failure of the login item, empty when none.
    QString loginError() const { return m_loginError; }

    // Registers or unregisters the login item; a failure shows its text and puts the switch back to the entry's
    // real state without running again, so the first failure's text stays visible.
    void setLaunchAtLogin(bool on);

    SettingsSwitch* confirmSwitch() const { return m_confirm; }
    SettingsSwitch* appStoreSwitch() const { return m_appStore; }
    SettingsSwitch* launchSwitch() const { return m_launch; }
    ThemedLabel* loginErrorLabel() const { return m_errorLabel; }

private:
    void setLoginError(const QString& text);

    Preferences& m_prefs;
    Path m_program;
    QString m_loginError;
    SettingsSwitch* m_confirm = nullptr;
    SettingsSwitch* m_appStore = nullptr;
    SettingsSwitch* m_launch = nullptr;
    ThemedLabel* m_errorLabel = nullptr;
};

} // namespace qv
