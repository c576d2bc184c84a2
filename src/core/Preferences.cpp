/*
 * Keeps the settings in memory and mirrors them to a defaults store. The constructor removes
 * obsolete keys, then loads each field, falling back to a default where the store gives no usable
 * value. After that the getters read only the fields, while the setters go through writeBool,
 * writeInt or setLastScheduledRun, which update the field, write the store and then signal a
 * change.
 */
#include "core/Preferences.h"

#include "platform/DefaultsStore.h"

#include <limits>

namespace qv {

namespace {

const QString kConfirmBeforeClean = QStringLiteral("confirmBeforeClean");
const QString kAppStoreAutoUpdate = QStringLiteral("appStoreAutoUpdate");
const QString kNotificationsEnabled = QStringLiteral("notificationsEnabled");
const QString kScheduledEnabled = QStringLiteral("scheduledEnabled");
const QString kScheduledHour = QStringLiteral("scheduledHour");
const QString kScheduledMinute = QStringLiteral("scheduledMinute");
const QString kOnboardingDone = QStringLiteral("onboardingDone");
const QString kLastScheduledRun = QStringLiteral("lastScheduledRun");

// The value is range-checked before it is narrowed, so a stored 3000000000 gives the fallback
// instead of a wrapped number.
int intOr(const platform::DefaultsStore& store, const QString& key, int fallback)
{
    const auto v = store.intValue(key);
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        return fallback;
    return int(*v);
}

} // namespace

Preferences& Preferences::shared()
{
    // Allocated once and never deleted, so it stays usable while other static objects are
    // destroyed at exit.
    static Preferences* instance = new Preferences(platform::DefaultsStore::standard());
    return *instance;
}

const QStringList& Preferences::obsoleteKeys()
{
    // A key listed here is wiped at every construction before any setting is read, so a key still
    // in use must not be added.
    static const QStringList keys = {
        QStringLiteral("appearance"),
        QStringLiteral("collapsedNavGroups"),
        QStringLiteral("previewOnly"),
        QStringLiteral("menuBarShowsMetrics"),
        QStringLiteral("menuBarShowsCPU"),
        QStringLiteral("menuBarShowsMemory"),
        QStringLiteral("menuBarShowsNetwork"),
        QStringLiteral("menuBarHelperEnabled"),
    };
    return keys;
}

Preferences::Preferences(platform::DefaultsStore& store, QObject* parent)
    : QObject(parent)
    , m_defaults(store)
{
    for (const QString& key : obsoleteKeys())
        m_defaults.remove(key);
    // The fields are assigned directly rather than through the setters, so a default is not
    // written to the store just by loading.
    m_confirmBeforeClean = m_defaults.boolValue(kConfirmBeforeClean).value_or(true);
    m_appStoreAutoUpdate = m_defaults.boolValue(kAppStoreAutoUpdate).value_or(false);
    m_notificationsEnabled = m_defaults.boolValue(kNotificationsEnabled).value_or(true);
    m_scheduledEnabled = m_defaults.boolValue(kScheduledEnabled).value_or(false);
    m_scheduledHour = intOr(m_defaults, kScheduledHour, 10);
    m_scheduledMinute = intOr(m_defaults, kScheduledMinute, 0);
    m_onboardingDone = m_defaults.boolValue(kOnboardingDone).value_or(false);
    // Written back at once, so a stored value that is not a date leaves the domain.
    setLastScheduledRun(m_defaults.dateValue(kLastScheduledRun).value_or(QDateTime()));
}

QString Preferences::scheduleTimeText() const
{
    return QString::asprintf("%02d:%02d", m_scheduledHour, m_scheduledMinute);
}

// The store is written even when the value is unchanged, which makes a default explicit once it is
// set. The signal comes last, so a slot that calls the getter sees the new value.
void Preferences::writeBool(const QString& key, bool& field, bool value, void (Preferences::*changed)())
{
    const bool differs = field != value;
    field = value;
    m_defaults.set(key, value);
    if (differs)
        emit(this->*changed)();
}

void Preferences::writeInt(const QString& key, int& field, int value, void (Preferences::*changed)())
{
    const bool differs = field != value;
    field = value;
    m_defaults.set(key, value);
    // Hour and minute both feed scheduleTimeText, so a change to either also announces the text: 9
    // and 5 read as "09:05".
    if (differs) {
        emit(this->*changed)();
        emit scheduleTimeTextChanged();
    }
}

void Preferences::setConfirmBeforeClean(bool on)
{
    writeBool(kConfirmBeforeClean, m_confirmBeforeClean, on, &Preferences::confirmBeforeCleanChanged);
}

void Preferences::setAppStoreAutoUpdate(bool on)
{
    writeBool(kAppStoreAutoUpdate, m_appStoreAutoUpdate, on, &Preferences::appStoreAutoUpdateChanged);
}

void Preferences::setNotificationsEnabled(bool on)
{
    writeBool(kNotificationsEnabled, m_notificationsEnabled, on, &Preferences::notificationsEnabledChanged);
}

void Preferences::setScheduledEnabled(bool on)
{
    writeBool(kScheduledEnabled, m_scheduledEnabled, on, &Preferences::scheduledEnabledChanged);
}

void Preferences::setScheduledHour(int hour)
{
    writeInt(kScheduledHour, m_scheduledHour, hour, &Preferences::scheduledHourChanged);
}

void Preferences::setScheduledMinute(int minute)
{
    writeInt(kScheduledMinute, m_scheduledMinute, minute, &Preferences::scheduledMinuteChanged);
}

void Preferences::setOnboardingDone(bool done)
{
    writeBool(kOnboardingDone, m_onboardingDone, done, &Preferences::onboardingDoneChanged);
}

void Preferences::setLastScheduledRun(const QDateTime& when)
{
    // Valid times are held and stored in UTC. Every invalid value becomes the same null QDateTime,
    // which is kept in the store as a missing key.
    const QDateTime value = when.isValid() ? when.toUTC() : QDateTime();
    const bool differs = value != m_lastScheduledRun;
    m_lastScheduledRun = value;
    if (value.isValid())
        m_defaults.setDate(kLastScheduledRun, value);
    else
        m_defaults.remove(kLastScheduledRun);
    if (differs)
        emit lastScheduledRunChanged();
}

} // namespace qv
