/*
 * Shows the general settings and carries each switch's change to where it is kept. The
 * confirmation and App Store switches are bound both ways to Preferences. The login switch has no
 * preference behind it: the platform's autostart entry decides its state at construction and again
 * after a failed change. An error label under that switch shows why a change failed.
 */
#include "shell/ui/SettingsGeneralTab.h"

#include "core/Format.h"
#include "core/Preferences.h"
#include "kit/ThemedLabel.h"
#include "platform/Autostart.h"
#include "platform/Profile.h"
#include "shell/ui/OnboardingView.h"
#include "shell/ui/SettingsForm.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace qv {

SettingsGeneralTab::SettingsGeneralTab(Preferences& prefs, QWidget* parent)
    : QWidget(parent)
    , m_prefs(prefs)
    , m_program(QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString())
{
    setObjectName(QStringLiteral("settingsGeneralTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new SettingsPage;
    layout->addWidget(page);

    // A switch over one preference, following changes made elsewhere.
    const auto bind = [this](SettingsSwitch* toggle, bool (Preferences::*get)() const, void (Preferences::*set)(bool),
                          void (Preferences::*changed)()) {
        // The value is set before connecting, so building the page writes nothing back to the
        // preferences. The two connections below cannot chase each other, because setChecked emits
        // toggled only when the state really changes.
        toggle->setChecked((m_prefs.*get)());
        connect(toggle, &QAbstractButton::toggled, &m_prefs, set);
        connect(&m_prefs, changed, toggle, [this, toggle, get] { toggle->setChecked((m_prefs.*get)()); });
    };

    auto* cleaning = new SettingsSection(localized("清理行为"));
    m_confirm = new SettingsSwitch(localized("清理前再次确认"));
    bind(m_confirm, &Preferences::confirmBeforeClean, &Preferences::setConfirmBeforeClean,
        &Preferences::confirmBeforeCleanChanged);
    cleaning->addRow(m_confirm);
    page->addSection(cleaning);

    auto* updates = new SettingsSection(localized("应用更新"));
    m_appStore = new SettingsSwitch(localized("在 App Store 中自动点击更新（需要辅助功能权限）"));
    bind(m_appStore, &Preferences::appStoreAutoUpdate, &Preferences::setAppStoreAutoUpdate,
        &Preferences::appStoreAutoUpdateChanged);
    updates->addRow(
        settingsColumn({ m_appStore,
                           settingsNote(localized("开启后会尝试通过辅助功能自动点击 App Store 的「更新」按钮；"
                                                  "关闭时只打开 App Store 更新页，由你手动确认。")) },
            4));
    // Added on every host, even where it is then hidden, so m_appStore exists and stays bound.
    page->addSection(updates);
    // Only a host whose store has an updates page has a button to press.
    updates->setVisible(platform::Profile::current().storeAutomationSetting);

    auto* launch = new SettingsSection(localized("启动"));
    m_launch = new SettingsSwitch(localized("登录时自动打开 Quillotaver"));
    m_launch->setObjectName(QStringLiteral("launchAtLoginSwitch"));
    // Read before the connection is made; otherwise opening the page with an entry present would
    // write that entry again.
    m_launch->setChecked(platform::Autostart::isEnabled(OnboardingView::loginItemId));
    connect(m_launch, &QAbstractButton::toggled, this, &SettingsGeneralTab::setLaunchAtLogin);
    m_errorLabel = settingsError(QString());
    m_errorLabel->setObjectName(QStringLiteral("loginErrorLabel"));
    m_errorLabel->hide();
    launch->addRow(settingsColumn({ m_launch, m_errorLabel }, 4));
    page->addSection(launch);
}

// Reports the switch's position and does not query the autostart entry.
bool SettingsGeneralTab::launchAtLogin() const
{
    return m_launch->isChecked();
}

void SettingsGeneralTab::setLaunchAtLogin(bool on)
{
    const platform::Autostart::Result result = on
        ? platform::Autostart::write(OnboardingView::loginItemId, QStringLiteral("Quillotaver"), m_program)
        : platform::Autostart::remove(OnboardingView::loginItemId);
    if (result.ok) {
        // The switch keeps the user's position; the entry is not read again.
        setLoginError(QString());
        // After a click the switch already matches. A direct call may find it in the other
        // position, and blocking its signals stops the correction from entering this method again.
        if (m_launch->isChecked() != on) {
            const QSignalBlocker quiet(m_launch);
            m_launch->setChecked(on);
        }
        return;
    }
    setLoginError(fill(localized("无法更新登录项：{0}"), { result.message }));
    // If switching on fails and no entry exists, the switch goes back to off. Unblocked, that
    // would call this method with false, and a successful removal would clear the error just
    // shown.
    const QSignalBlocker quiet(m_launch);
    m_launch->setChecked(platform::Autostart::isEnabled(OnboardingView::loginItemId));
}

// Keeps the stored text and the label in step; an empty text hides the label.
void SettingsGeneralTab::setLoginError(const QString& text)
{
    m_loginError = text;
    m_errorLabel->setText(text);
    m_errorLabel->setVisible(!text.isEmpty());
}

} // namespace qv
