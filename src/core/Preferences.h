#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

namespace qv {

namespace platform {
class DefaultsStore;
}

// The user's settings, read once from the standard defaults domain when created; every assignment writes the
// setting through to the key of the same name at once. A stored value of the wrong type reads as the default.
// Lives on the GUI thread (the headless run uses it from its one thread); no lock.
class Preferences : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        bool confirmBeforeClean READ confirmBeforeClean WRITE setConfirmBeforeClean NOTIFY confirmBeforeCleanChanged)
    Q_PROPERTY(
        bool appStoreAutoUpdate READ appStoreAutoUpdate WRITE setAppStoreAutoUpdate NOTIFY appStoreAutoUpdateChanged)
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled WRITE setNotificationsEnabled NOTIFY
            notificationsEnabledChanged)
    Q_PROPERTY(bool scheduledEnabled READ scheduledEnabled WRITE setScheduledEnabled NOTIFY scheduledEnabledChanged)
    Q_PROPERTY(int scheduledHour READ scheduledHour WRITE setScheduledHour NOTIFY scheduledHourChanged)
    Q_PROPERTY(int scheduledMinute READ scheduledMinute WRITE setScheduledMinute NOTIFY scheduledMinuteChanged)
    Q_PROPERTY(bool onboardingDone READ onboardingDone WRITE setOnboardingDone NOTIFY onboardingDoneChanged)
    // An invalid QDateTime means never.
    Q_PROPERTY(
        QDateTime lastScheduledRun READ lastScheduledRun WRITE setLastScheduledRun NOTIFY lastScheduledRunChanged)
    Q_PROPERTY(QString scheduleTimeText READ scheduleTimeText NOTIFY scheduleTimeTextChanged)

public:
    // The instance over the standard domain, created on first use.
    static Preferences& shared();
    // An instance over any store (tests build one over a fixture home). Removes the obsolete keys.
    explicit Preferences(platform::DefaultsStore& store, QObject* parent = nullptr);

    // Keys removed from the domain whenever an instance is created.
    static const QStringList& obsoleteKeys();

    bool confirmBeforeClean() const { return m_confirmBeforeClean; }
    bool appStoreAutoUpdate() const { return m_appStoreAutoUpdate; }
    bool notificationsEnabled() const { return m_notificationsEnabled; }
    bool scheduledEnabled() const { return m_scheduledEnabled; }
    int scheduledHour() const { return m_scheduledHour; }
    int scheduledMinute() const { return m_scheduledMinute; }
    bool onboardingDone() const { return m_onboardingDone; }
    QDateTime lastScheduledRun() const { return m_lastScheduledRun; }
    // "HH:MM" with two digits each.
    QString scheduleTimeText() const;

    void setConfirmBeforeClean(bool on);
    void setAppStoreAutoUpdate(bool on);
    void setNotificationsEnabled(bool on);
    void setScheduledEnabled(bool on);
    void setScheduledHour(int hour);
    void setScheduledMinute(int minute);
    void setOnboardingDone(bool done);
    void setLastScheduledRun(const QDateTime& when);

signals:
    void confirmBeforeCleanChanged();
    void appStoreAutoUpdateChanged();
    void notificationsEnabledChanged();
    void scheduledEnabledChanged();
    void scheduledHourChanged();
    void scheduledMinuteChanged();
    void onboardingDoneChanged();
    void lastScheduledRunChanged();
    void scheduleTimeTextChanged();

private:
    void writeBool(const QString& key, bool& field, bool value, void (Preferences::*changed)());
    void writeInt(const QString& key, int& field, int value, void (Preferences::*changed)());

    platform::DefaultsStore& m_defaults;
    bool m_confirmBeforeClean = true;
    bool m_appStoreAutoUpdate = false;
    bool m_notificationsEnabled = true;
    bool m_scheduledEnabled = false;
    int m_scheduledHour = 10;
    int m_scheduledMinute = 0;
    bool m_onboardingDone = false;
    QDateTime m_lastScheduledRun;
};

} // namespace qv
