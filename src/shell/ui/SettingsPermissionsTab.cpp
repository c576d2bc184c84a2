/*
 * Shows whether protected folders can be read and whether control of the login items was refused,
 * and offers a button to where each can be changed. Every showing runs refresh, which takes a
 * fresh probe and the stored automation flag into members, and apply then turns those members into
 * row states and button visibility. The probe is a replaceable function, so the page can be driven
 * without touching real folders. openAccessSettings relies on the same members, so it acts on the
 * latest probe.
 */
#include "shell/ui/SettingsPermissionsTab.h"

#include "core/Format.h"
#include "kit/ButtonStyles.h"
#include "kit/Fonts.h"
#include "kit/ThemedLabel.h"
#include "platform/DefaultsStore.h"
#include "platform/Profile.h"
#include "platform/Reveal.h"
#include "shell/ui/SettingsForm.h"

#include <QUrl>
#include <QVBoxLayout>

namespace qv {

// The refused folder is looked up only after a denial; for any other status it stays empty.
SettingsPermissionsTab::Probe SettingsPermissionsTab::probeProfileFolders()
{
    Probe probe;
    probe.status = FullDiskAccess::status();
    if (probe.status == FullDiskAccess::Status::denied)
        probe.unreadableFolder = FullDiskAccess::firstRefusedProbe();
    return probe;
}

// Nothing is probed while building. The closing apply() fills the rows from the member defaults,
// status unknown and automation not denied, until the first showing.
SettingsPermissionsTab::SettingsPermissionsTab(QWidget* parent)
    : QWidget(parent)
    , m_prober(&SettingsPermissionsTab::probeProfileFolders)
{
    setObjectName(QStringLiteral("settingsPermissionsTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new SettingsPage;
    layout->addWidget(page);

    auto* access = new SettingsSection(localized("完全磁盘访问"));
    m_accessRow = new SettingsStatusRow(
        12.5, QFont::DemiBold, localized("用于读取邮件附件、浏览器数据与其他用户目录。未授权时这些目录会被跳过。"));
    m_accessButton = new StyledButton(localized("去授权"), QString(), GhostButtonStyle { true });
    connect(m_accessButton, &QAbstractButton::clicked, this, &SettingsPermissionsTab::openAccessSettings);
    m_accessRow->setTrailing(m_accessButton);
    access->addRow(m_accessRow);
    const platform::Profile& profile = platform::Profile::current();
    // The list is made once from the profile's templates, and refresh leaves it alone. It names
    // what is probed, not what was refused.
    for (const QString& templ : profile.fullDiskAccessProbes) {
        auto* folder = new ThemedLabel(tildePath(profile.expand(templ)),
            kit::systemFont(10.5, QFont::Normal, kit::FontDesign::monospaced), Theme::textTertiary());
        m_folders << folder;
        access->addRow(folder);
    }
    page->addSection(access);

    auto* automation = new SettingsSection(localized("自动化"));
    m_automationRow = new SettingsStatusRow(
        13, QFont::Normal, localized("读取与删除登录 App 需要控制 System Events；后台服务不需要这项权限。"));
    m_automationButton = new StyledButton(localized("系统设置"), QString(), GhostButtonStyle { true });
    const QUrl automationUrl(profile.automationSettings);
    connect(m_automationButton, &QAbstractButton::clicked, this,
        [automationUrl] { platform::Reveal::open(automationUrl); });
    // Where the host has no such setting there is nowhere to send the user.
    m_automationButton->setVisible(!automationUrl.isEmpty());
    m_automationRow->setTrailing(m_automationButton);
    automation->addRow(m_automationRow);
    page->addSection(automation);

    page->addNote(localized("授权后需要重新扫描才会包含受保护目录；应用不会上传任何文件内容。"));
    apply();
}

// Texts come in the order of the profile's probe list.
QStringList SettingsPermissionsTab::folderTexts() const
{
    QStringList texts;
    for (const ThemedLabel* l : m_folders)
        texts << l->text();
    return texts;
}

// An empty prober gives a default Probe: status unknown and no folder. A missing automation flag
// counts as not denied. The members must be set before apply(), which reads nothing else about the
// probe.
void SettingsPermissionsTab::refresh()
{
    const Probe probe = m_prober ? m_prober() : Probe {};
    m_fdStatus = probe.status;
    m_unreadable = probe.unreadableFolder;
    m_automationDenied = platform::DefaultsStore::standard().boolValue(automationDeniedKey).value_or(false);
    apply();
}

// The row has two states, so unknown is shown like denied and only the title tells them apart.
// With no settings URL, a denial that names a folder shows the button, while a granted status
// without a folder hides it.
void SettingsPermissionsTab::apply()
{
    m_accessRow->setState(m_fdStatus == FullDiskAccess::Status::granted, FullDiskAccess::title(m_fdStatus));
    // Shown in every state where it leads somewhere: the host's setting, else the folder that refused us.
    m_accessButton->setVisible(!FullDiskAccess::settingsURL().isEmpty() || m_unreadable.has_value());
    m_automationRow->setState(
        !m_automationDenied, m_automationDenied ? localized("未允许控制 System Events") : localized("按需授权"));
}

// The order of choice matches the visibility test in apply(): keep both in step, or a visible
// button could lead nowhere.
void SettingsPermissionsTab::openAccessSettings()
{
    const QUrl url = FullDiskAccess::settingsURL();
    if (!url.isEmpty())
        platform::Reveal::open(url);
    else if (m_unreadable)
        platform::Reveal::openPath(*m_unreadable);
}

// Coming back to this tab after changing a permission shows the new state without a restart of the
// page.
void SettingsPermissionsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

} // namespace qv
