/*
 * Builds the page that ties the notification permission and the daily clean to the stored
 * preferences and the scheduler. Control runs in a circle: a user's change is written to the
 * preferences, whose change signals come back through showPreferences, and the comparisons there
 * end the loop. Scheduler signals refill the status rows through showSchedulerState. Permission
 * reads are coroutines that may finish after the page is hidden or destroyed, so they check a
 * QPointer, and the reads made on appearing also check m_appearance. Time changes are stored at
 * once but applied through the single-shot m_timeDebounce, which the schedule switch,
 * flushScheduleTime and the destructor can cut short.
 */
#include "shell/ui/SettingsNotificationsTab.h"

#include "core/Format.h"
#include "core/Preferences.h"
#include "kit/ButtonStyles.h"
#include "kit/Fonts.h"
#include "kit/ThemedLabel.h"
#include "platform/Profile.h"
#include "platform/Reveal.h"
#include "shell/CleanScheduler.h"
#include "shell/ui/SettingsForm.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPointer>
#include <QTimeEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace qv {

// Both switches and the picker get their stored values before their signals are connected. In the
// other order, merely building the page would write preferences, ask for permission or apply the
// schedule.
SettingsNotificationsTab::SettingsNotificationsTab(Preferences& prefs, CleanScheduler& scheduler, QWidget* parent)
    : QWidget(parent)
    , m_prefs(prefs)
    , m_scheduler(scheduler)
    , m_readStatus(&platform::notificationAuthorizationStatus)
    , m_request(&platform::requestNotificationAuthorization)
{
    setObjectName(QStringLiteral("settingsNotificationsTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new SettingsPage;
    layout->addWidget(page);

    // ---- Notifications
    auto* notifications = new SettingsSection(localized("通知"));
    m_notify = new SettingsSwitch(localized("清理完成后发送通知"));
    m_notify->setChecked(m_prefs.notificationsEnabled());
    // The handler also runs when showPreferences moves the switch, so turning the preference on
    // elsewhere reads the permission too, and may ask for it. The returned task is not awaited;
    // the coroutine carries on by itself.
    connect(m_notify, &QAbstractButton::toggled, this, [this](bool on) {
        m_prefs.setNotificationsEnabled(on);
        // Turning it off withdraws nothing and reads nothing.
        if (on)
            refreshNotificationStatus();
    });
    auto* statusRow = new QWidget;
    auto* statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(8);
    m_notifySymbol = new SettingsSymbol(QStringLiteral("exclamationmark.triangle.fill"), Theme::warning(), 13);
    statusLayout->addWidget(m_notifySymbol, 0, Qt::AlignVCenter);
    m_notifyText = settingsNote(QString());
    statusLayout->addWidget(m_notifyText, 1);
    statusLayout->addSpacing(4);
    m_notifySettings = new StyledButton(localized("系统设置"), QString(), GhostButtonStyle { true });
    const QUrl notificationUrl(platform::Profile::current().notificationSettings);
    connect(m_notifySettings, &QAbstractButton::clicked, this,
        [notificationUrl] { platform::Reveal::open(notificationUrl); });
    statusLayout->addWidget(m_notifySettings, 0, Qt::AlignVCenter);
    notifications->addRow(settingsColumn(
        { m_notify, settingsNote(localized("通知只包含释放空间与条目数量，不包含文件路径。")), statusRow }));
    page->addSection(notifications);

    // ---- Daily clean
    auto* schedule = new SettingsSection(localized("计划清理"));
    m_schedule = new SettingsSwitch(localized("每天自动执行一次智能清理"));
    m_schedule->setChecked(m_prefs.scheduledEnabled());
    // The apply reads the time already stored by setScheduleTime, so stopping the timer loses
    // nothing and saves a second apply up to 300 ms later.
    connect(m_schedule, &QAbstractButton::toggled, this, [this](bool on) {
        m_prefs.setScheduledEnabled(on);
        // A pending time change is part of this apply.
        m_timeDebounce.stop();
        m_scheduler.apply();
    });

    auto* timeRow = new QWidget;
    auto* timeLayout = new QHBoxLayout(timeRow);
    timeLayout->setContentsMargins(0, 0, 0, 0);
    timeLayout->addWidget(new ThemedLabel(localized("执行时间"), kit::systemFont(13), Theme::textPrimary()), 1);
    m_time = new QTimeEdit;
    m_time->setAccessibleName(localized("执行时间"));
    m_time->setDisplayFormat(QStringLiteral("HH:mm"));
    m_time->setFont(kit::systemFont(13));
    // A style sheet takes fixed colours, so the dynamic ones are resolved here once, for the dark
    // appearance, and do not follow a later change.
    const auto css = [](const DynamicColor& c) { return c.resolve(Appearance::dark).name(QColor::HexArgb); };
    m_time->setStyleSheet(QStringLiteral("QTimeEdit { background: %1; color: %2; border: 1px solid %3;"
                                         " border-radius: 6px; padding: 2px 6px; }"
                                         "QTimeEdit:disabled { color: %4; }")
                              .arg(css(Theme::neutral(0.08)), css(Theme::textPrimary()), css(Theme::separator()),
                                  css(Theme::textTertiary())));
    m_time->setTime(QTime(m_prefs.scheduledHour(), m_prefs.scheduledMinute()));
    connect(m_time, &QTimeEdit::timeChanged, this, &SettingsNotificationsTab::setScheduleTime);
    timeLayout->addWidget(m_time);

    m_status = settingsNote(QString());
    m_lastRun = settingsNote(QString());
    m_error = settingsError(QString());

    m_reinstall = new QWidget;
    auto* reinstallLayout = new QHBoxLayout(m_reinstall);
    reinstallLayout->setContentsMargins(0, 0, 0, 0);
    reinstallLayout->setSpacing(8);
    reinstallLayout->addWidget(
        new SettingsSymbol(QStringLiteral("exclamationmark.triangle.fill"), Theme::warning(), 13), 0, Qt::AlignTop);
    reinstallLayout->addWidget(
        settingsError(localized("请将 Quillotaver 移动到「应用程序」文件夹后重新打开，计划清理会自动恢复")), 1);
    reinstallLayout->addSpacing(4);
    auto* reveal = new StyledButton(localized("在访达中显示"), QString(), GhostButtonStyle { true });
    connect(reveal, &QAbstractButton::clicked, this,
        [this] { platform::Reveal::showItems({ m_scheduler.programPath() }); });
    reinstallLayout->addWidget(reveal, 0, Qt::AlignTop);

    schedule->addRow(settingsColumn({ m_schedule, timeRow, m_status, m_lastRun, m_error, m_reinstall }));
    page->addSection(schedule);

    page->addNote(localized("计划任务通过登录项触发，只清理“安全且默认勾选”的规则，并自动跳过运行中的浏览器。"));

    // Each start() begins the countdown again. Picker steps at 0, 100 and 250 ms therefore give
    // one apply, at about 550 ms.
    m_timeDebounce.setSingleShot(true);
    m_timeDebounce.setInterval(timeDebounceMs);
    connect(&m_timeDebounce, &QTimer::timeout, this, [this] { m_scheduler.apply(); });

    connect(&m_scheduler, &CleanScheduler::statusTextChanged, this, &SettingsNotificationsTab::showSchedulerState);
    connect(&m_scheduler, &CleanScheduler::errorTextChanged, this, &SettingsNotificationsTab::showSchedulerState);
    connect(&m_scheduler, &CleanScheduler::needsReinstallChanged, this, &SettingsNotificationsTab::showSchedulerState);
    connect(&m_prefs, &Preferences::scheduledEnabledChanged, this, &SettingsNotificationsTab::showPreferences);
    connect(&m_prefs, &Preferences::notificationsEnabledChanged, this, &SettingsNotificationsTab::showPreferences);
    connect(&m_prefs, &Preferences::scheduleTimeTextChanged, this, &SettingsNotificationsTab::showPreferences);
    connect(&m_prefs, &Preferences::lastScheduledRunChanged, this, &SettingsNotificationsTab::showPreferences);

    // The signals above report later changes only, so the rows are filled once by hand. Status 0
    // stands until the first read answers.
    setNotificationStatus(0);
    showSchedulerState();
    showPreferences();
}

// The hour and minute are already in the preferences here; only the apply would be lost along with
// the timer.
SettingsNotificationsTab::~SettingsNotificationsTab()
{
    // The scheduler outlives the page: a time picked just before closing is still applied.
    if (m_timeDebounce.isActive())
        m_scheduler.apply();
}

// Takes the raw number so that a value outside the known range still gets a text. noService
// matters for status 1 alone.
QString SettingsNotificationsTab::notificationStatusText(int status, bool noService)
{
    switch (status) {
    case 0:
        return localized("尚未授权，开启后会弹出系统通知请求");
    case 1:
        // Nothing to re-enable where nobody refused: no service on the session bus takes notifications.
        if (noService)
            return localized("没有找到通知服务，桌面上没有程序接收通知");
        return localized("通知已被系统拒绝，需要在系统设置里重新开启");
    case 2:
        return localized("通知权限已允许");
    case 3:
    case 4:
        return localized("已允许临时通知");
    default:
        return localized("通知状态未知");
    }
}

// Sets the symbol, text and button together so they cannot disagree. Any status other than
// authorized gets the warning symbol, whatever its text says.
void SettingsNotificationsTab::setNotificationStatus(int status)
{
    m_notificationStatus = status;
    const bool fine = status == int(platform::NotificationAuthorization::authorized);
    m_notifySymbol->set(fine ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("exclamationmark.triangle.fill"),
        fine ? Theme::success() : Theme::warning());
    const bool noService = platform::notificationRefusalMeansNoService();
    m_notifyText->setText(notificationStatusText(status, noService));
    // Only a refusal is sent to the settings, and only where the host has such a setting.
    m_notifySettings->setVisible(status == int(platform::NotificationAuthorization::denied) && !noService
        && !platform::Profile::current().notificationSettings.isEmpty());
}

// The page can be destroyed during any co_await, so self is tested after each one before a member
// is touched. A first answer of denied or authorized ends here; notDetermined leads to the request
// and a second read, whose answer is shown even if it is still notDetermined. Hiding the page does
// not drop the result, unlike in readStatusOnAppear.
QCoro::Task<> SettingsNotificationsTab::refreshNotificationStatus()
{
    QPointer<SettingsNotificationsTab> self(this);
    const auto first = co_await m_readStatus();
    if (!self)
        co_return;
    setNotificationStatus(int(first));
    if (first != platform::NotificationAuthorization::notDetermined)
        co_return;
    co_await m_request();
    if (!self)
        co_return;
    const auto second = co_await m_readStatus();
    if (self)
        setNotificationStatus(int(second));
}

// Hour and minute are stored separately, so listeners to the preferences can see the new hour with
// the old minute for a moment. The schedule is not applied until the timer fires, by which time
// both are stored.
void SettingsNotificationsTab::setScheduleTime(const QTime& time)
{
    m_prefs.setScheduledHour(time.isValid() ? time.hour() : 10);
    m_prefs.setScheduledMinute(time.isValid() ? time.minute() : 0);
    m_timeDebounce.start();
}

// Without a pending change this does nothing, so callers need not check first. Stopping the timer
// keeps the same change from being applied twice.
void SettingsNotificationsTab::flushScheduleTime()
{
    if (!m_timeDebounce.isActive())
        return;
    m_timeDebounce.stop();
    m_scheduler.apply();
}

void SettingsNotificationsTab::showSchedulerState()
{
    m_status->setText(m_scheduler.statusText());
    m_error->setText(m_scheduler.errorText());
    m_error->setVisible(!m_scheduler.errorText().isEmpty());
    m_reinstall->setVisible(m_scheduler.needsReinstall());
}

// setChecked emits toggled, so a preference changed elsewhere also runs the switch's handler:
// enabling the schedule from outside reaches m_scheduler.apply() through this page. The value
// written back is the one just read, which ends the round.
void SettingsNotificationsTab::showPreferences()
{
    if (m_notify->isChecked() != m_prefs.notificationsEnabled())
        m_notify->setChecked(m_prefs.notificationsEnabled());
    if (m_schedule->isChecked() != m_prefs.scheduledEnabled())
        m_schedule->setChecked(m_prefs.scheduledEnabled());
    m_time->setEnabled(m_prefs.scheduledEnabled());
    // An hour or minute out of range, such as hour 24, makes an invalid QTime, and the picker then
    // keeps what it shows.
    const QTime stored(m_prefs.scheduledHour(), m_prefs.scheduledMinute());
    if (stored.isValid() && m_time->time() != stored) {
        // Without the blocker, setTime would call setScheduleTime again. Going from 09:59 to
        // 10:00, a signal sent after the hour is stored would show 10:59 here, and that passing
        // value would be written back as the user's choice.
        const QSignalBlocker quiet(m_time);
        m_time->setTime(stored);
    }
    const QDateTime last = m_prefs.lastScheduledRun();
    m_lastRun->setVisible(last.isValid());
    if (last.isValid())
        m_lastRun->setText(fill(localized("上次计划清理：{0}"),
            { QLocale().toString(last.toLocalTime().date(), QLocale::ShortFormat) + QLatin1Char(' ')
                + QLocale().toString(last.toLocalTime().time(), QLocale::ShortFormat) }));
}

// Starts two independent coroutines, so a slow schedule repair does not hold back the permission
// text. The current m_appearance goes along as the mark of this showing.
void SettingsNotificationsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    onAppear();
    readStatusOnAppear(m_appearance);
}

// A read begun under 0 finds 1 after the page was hidden and is dropped, while the next showing
// reads under 1 and is accepted.
void SettingsNotificationsTab::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    ++m_appearance;
}

// The scheduler reference is taken before the first co_await because this may be gone afterwards.
// The repair goes on even then; only the signal needs the page. New status and error texts arrive
// through the scheduler's signals, not from here.
QCoro::Task<> SettingsNotificationsTab::onAppear()
{
    QPointer<SettingsNotificationsTab> self(this);
    CleanScheduler& scheduler = m_scheduler;
    co_await scheduler.refreshStatus();
    co_await scheduler.repairIfNeeded();
    if (self)
        emit appearanceHandled();
}

// Reads without ever requesting, so opening the page does not bring up a permission prompt.
QCoro::Task<> SettingsNotificationsTab::readStatusOnAppear(int generation)
{
    QPointer<SettingsNotificationsTab> self(this);
    const auto status = co_await m_readStatus();
    if (self && m_appearance == generation)
        setNotificationStatus(int(status));
}

} // namespace qv
