#pragma once

#include "platform/Notifications.h"

#include <QCoro/QCoroTask>
#include <QTimer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QTimeEdit;

namespace qv {

class CleanScheduler;
class Preferences;
class SettingsSwitch;
class SettingsSymbol;
class ThemedLabel;

// The "通知与计划" page: the notification switch beside the current permission, and the daily clean with the
// scheduler's status. Each appearance checks and repairs the schedule; a run of time-picker steps applies the
// schedule once, after the picker has been still for the debounce interval.
class SettingsNotificationsTab : public QWidget {
    Q_OBJECT
public:
    using StatusReader = std::function<QCoro::Task<platform::NotificationAuthorization>()>;
    using Requester = std::function<QCoro::Task<>()>;

    static constexpr int timeDebounceMs = 300;

    SettingsNotificationsTab(Preferences& prefs, CleanScheduler& scheduler, QWidget* parent = nullptr);
    ~SettingsNotificationsTab() override;

    // Defaults: the platform's notificationAuthorizationStatus and requestNotificationAuthorization.
    void setStatusReader(StatusReader reader) { m_readStatus = std::move(reader); }
    void setRequester(Requester requester) { m_request = std::move(requester); }

    // The raw permission (0 not determined ... 4 ephemeral) and its text; any other value is "unknown". A refusal
    // that is no service on the bus says so.
    int notificationStatus() const { return m_notificationStatus; }
    static QString notificationStatusText(int status, bool noService = false);

    // Reads the permission and, when none was determined, asks once and reads it again.
    QCoro::Task<> refreshNotificationStatus();
    // Stores the picked time (10:00 for an invalid one) and applies the schedule after the debounce.
    void setScheduleTime(const QTime& time);
    // Applies a pending time change now.
    void flushScheduleTime();
    bool scheduleTimePending() const { return m_timeDebounce.isActive(); }

    SettingsSwitch* notificationSwitch() const { return m_notify; }
    SettingsSymbol* notificationSymbol() const { return m_notifySymbol; }
    ThemedLabel* notificationText() const { return m_notifyText; }
    QAbstractButton* notificationSettingsButton() const { return m_notifySettings; }
    SettingsSwitch* scheduleSwitch() const { return m_schedule; }
    QTimeEdit* timePicker() const { return m_time; }
    ThemedLabel* statusLabel() const { return m_status; }
    ThemedLabel* lastRunLabel() const { return m_lastRun; }
    ThemedLabel* errorLabel() const { return m_error; }
    QWidget* reinstallRow() const { return m_reinstall; }

signals:
    // The appearance's schedule check and repair finished (tests wait for it).
    void appearanceHandled();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QCoro::Task<> onAppear();
    QCoro::Task<> readStatusOnAppear(int generation);
    void setNotificationStatus(int status);
    void showSchedulerState();
    void showPreferences();

    Preferences& m_prefs;
    CleanScheduler& m_scheduler;
    StatusReader m_readStatus;
    Requester m_request;
    int m_notificationStatus = 0;
    int m_appearance = 0; // bumped when the page goes away, so a read started by an earlier appearance is dropped
    QTimer m_timeDebounce;

    SettingsSwitch* m_notify = nullptr;
    SettingsSymbol* m_notifySymbol = nullptr;
    ThemedLabel* m_notifyText = nullptr;
    QAbstractButton* m_notifySettings = nullptr;
    SettingsSwitch* m_schedule = nullptr;
    QTimeEdit* m_time = nullptr;
    ThemedLabel* m_status = nullptr;
    ThemedLabel* m_lastRun = nullptr;
    ThemedLabel* m_error = nullptr;
    QWidget* m_reinstall = nullptr;
};

} // namespace qv
