/*
 * Lays out a fixed column of labels and two buttons in the constructor, after which only two lines
 * of text change. The schedule line follows the scheduler's signal, and the note line is written
 * after an export. The buttons lead out of the page: one resets a preference, opens the main
 * window and posts an application event, the other runs a replaceable export function and reveals
 * its file. The preferences and the scheduler are held by reference, so both must outlive the
 * page.
 */
#include "shell/ui/SettingsAboutTab.h"

#include "core/AppEvents.h"
#include "core/Format.h"
#include "core/Preferences.h"
#include "kit/ButtonStyles.h"
#include "kit/Fonts.h"
#include "kit/ThemedLabel.h"
#include "platform/Reveal.h"
#include "shell/AppInfo.h"
#include "shell/CleanScheduler.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace qv {

namespace {

// With maxWidth left at 0 the label stays on one line at its natural width; a positive value fixes
// the width and turns wrapping on.
ThemedLabel* centred(const QString& text, qreal size, QFont::Weight weight, const DynamicColor& color, int maxWidth = 0)
{
    auto* l = new ThemedLabel(text, kit::systemFont(size, weight), color);
    l->setAlignment(Qt::AlignHCenter);
    if (maxWidth > 0) {
        l->setWordWrap(true);
        l->setFixedWidth(maxWidth);
        // Centred in the column, the label would get one line's height and clip the rest.
        l->setMinimumHeight(l->heightForWidth(maxWidth));
    }
    return l;
}

} // namespace

QUrl SettingsAboutTab::sourcePageUrl()
{
    return {};
}

SettingsAboutTab::SettingsAboutTab(
    Preferences& prefs, CleanScheduler& scheduler, std::function<void()> openWindow, QWidget* parent)
    : QWidget(parent)
    , m_prefs(prefs)
    , m_scheduler(scheduler)
    , m_openWindow(std::move(openWindow))
    , m_export([] { return exportDiagnosticLog(); })
{
    setObjectName(QStringLiteral("settingsAboutTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    // This stretch and the equal one at the end share the spare height, which keeps the content
    // vertically centred.
    column->addStretch(1);

    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("appIcon"));
    icon->setFixedSize(72, 72);
    icon->setScaledContents(true);
    icon->setPixmap(QPixmap::fromImage(appIconImage()));
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto* identity = new QVBoxLayout;
    identity->setSpacing(3);
    identity->addWidget(centred(QStringLiteral("Quillotaver"), 19, QFont::Bold, Theme::textPrimary()));
    m_version = centred(fill(localized("版本 {0}（{1}）"), { appShortVersion(), appBuildVersion() }), 11.5,
        QFont::Normal, Theme::textTertiary());
    m_version->setObjectName(QStringLiteral("versionLabel"));
    identity->addWidget(m_version);
    column->addLayout(identity);

    column->addWidget(
        centred(localized("清理缓存与残留、整理大文件与重复内容、管理登录项与扩展。个人文件默认进入废纸篓，"
                          "系统级项目需管理员授权并永久删除。"),
            11.5, QFont::Normal, Theme::textSecondary(), 380),
        0, Qt::AlignHCenter);
    column->addWidget(centred(localized("文件均在本机处理，不会上传任何内容；只有检查应用更新时会访问对应的更新源。"),
                          10.5, QFont::Normal, Theme::textTertiary(), 380),
        0, Qt::AlignHCenter);

    // The address is escaped because it sits inside a quoted attribute, where a quote or an
    // ampersand would break the markup. Both values go through one arg() call, so a percent
    // sequence in the address is not taken for a placeholder.
    if (const QUrl source = sourcePageUrl(); !source.isEmpty()) {
        auto* link = new QLabel(
            QStringLiteral("<a href=\"%1\">%2</a>").arg(source.toString().toHtmlEscaped(), localized("源代码")));
        link->setFont(kit::systemFont(10.5));
        link->setOpenExternalLinks(true);
        column->addWidget(link, 0, Qt::AlignHCenter);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_replay = new StyledButton(localized("重新查看首次引导"), QString(), GhostButtonStyle { true });
    connect(m_replay, &QAbstractButton::clicked, this, &SettingsAboutTab::replayOnboarding);
    buttons->addWidget(m_replay);
    m_exportButton = new StyledButton(localized("导出诊断日志"), QString(), GhostButtonStyle { true });
    connect(m_exportButton, &QAbstractButton::clicked, this, &SettingsAboutTab::exportDiagnostics);
    buttons->addWidget(m_exportButton);
    buttons->addStretch(1);
    column->addLayout(buttons);

    m_note = centred(QString(), 10.5, QFont::Normal, Theme::textTertiary());
    m_note->setObjectName(QStringLiteral("exportNote"));
    // A hidden widget takes no room in the layout, so the column has no gap here before the first
    // export.
    m_note->hide();
    column->addWidget(m_note);
    m_schedule = centred(QString(), 10.5, QFont::Normal, Theme::textTertiary());
    m_schedule->setObjectName(QStringLiteral("scheduleStatus"));
    column->addWidget(m_schedule);
    column->addStretch(1);

    // The signal reports later changes only, so the direct call below fills in the text the page
    // opens with.
    connect(&m_scheduler, &CleanScheduler::statusTextChanged, this, &SettingsAboutTab::showSchedule);
    showSchedule();
}

QLabel* SettingsAboutTab::versionLabel() const
{
    return m_version;
}

// The order matters: the preference is cleared first, then the window is opened, and the event
// goes out last, when the window that is to show the introduction has been asked for.
void SettingsAboutTab::replayOnboarding()
{
    m_prefs.setOnboardingDone(false);
    // The window opener makes the program regular again (unless scheduled) and shows the main window.
    if (m_openWindow)
        m_openWindow();
    AppEvents::shared().postShowOnboarding();
}

// An unset exporter and one that returns nothing end in the same failure message. On success the
// note names just the file, without its folder, and the file manager is asked to show it.
void SettingsAboutTab::exportDiagnostics()
{
    const std::optional<Path> file = m_export ? m_export() : std::nullopt;
    if (!file) {
        m_exportNote = localized("导出失败，请检查下载目录是否可写");
    } else {
        m_exportNote = fill(localized("已导出到下载目录：{0}"), { qv::displayPath(file->filename()) });
        platform::Reveal::showItems({ *file });
    }
    m_note->setText(m_exportNote);
    m_note->show();
}

void SettingsAboutTab::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::windowBackground().resolve(this));
}

void SettingsAboutTab::showSchedule()
{
    m_schedule->setText(fill(localized("计划任务状态：{0}"), { m_scheduler.statusText() }));
}

} // namespace qv
