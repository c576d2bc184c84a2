/*
 * Runs Preferences against the JSON file behind DefaultsStore::standard() and checks both what the
 * object reports and what ends up on disk. Each test sets up its TestTree before it touches the
 * store, and any prepared JSON is written before Preferences is constructed, because construction
 * already cleans up the stored keys. onDisk then reads the file without going through Preferences,
 * so a value held only in memory can't pass for a saved one.
 */
#include "core/Preferences.h"
#include "platform/DefaultsStore.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using namespace qv;
using platform::DefaultsStore;

namespace {

// Replaces the whole file with the given text. It returns void because a failing QVERIFY leaves
// the function with a bare return; that ends only this helper, with the test marked as failed. The
// data is flushed when f is destroyed, so it is complete by the time the caller constructs
// Preferences.
void storeJson(const QByteArray& object)
{
    const Path file = DefaultsStore::standard().filePath();
    // A fresh tree need not have the store's folder yet, and QFile doesn't create missing folders.
    std::filesystem::create_directories(file.parent_path());
    QFile f(QString::fromStdString(file.native()));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(object);
}

// Gives an empty object when the file can't be opened or holds no JSON object, so a missing file
// and a missing key look alike to the callers.
QJsonObject onDisk()
{
    QFile f(QString::fromStdString(DefaultsStore::standard().filePath().native()));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

} // namespace

class TestPreferences : public QObject {
    Q_OBJECT
private slots:
    void freshUserGetsDefaults()
    {
        test::TestTree tree;
        Preferences prefs(DefaultsStore::standard());
        QCOMPARE(prefs.confirmBeforeClean(), true);
        QCOMPARE(prefs.appStoreAutoUpdate(), false);
        QCOMPARE(prefs.notificationsEnabled(), true);
        QCOMPARE(prefs.scheduledEnabled(), false);
        QCOMPARE(prefs.scheduledHour(), 10);
        QCOMPARE(prefs.scheduledMinute(), 0);
        QCOMPARE(prefs.onboardingDone(), false);
        QVERIFY(!prefs.lastScheduledRun().isValid());
        QCOMPARE(prefs.scheduleTimeText(), QStringLiteral("10:00"));
    }

    void obsoleteKeysRemovedOthersKept()
    {
        test::TestTree tree;
        storeJson(R"({"appearance": "dark", "menuBarShowsCPU": true, "collapsedNavGroups": [],
                     "menuBarHelperEnabled": false, "scheduledHour": 8, "excludedPaths": ["/x"]})");
        Preferences prefs(DefaultsStore::standard());
        // QJsonObject returns its keys sorted, so the expected list is alphabetical, not in the
        // order written above. "excludedPaths" must survive although this test reads no preference
        // from it.
        QCOMPARE(onDisk().keys(), QStringList({ "excludedPaths", "scheduledHour" }));
        QCOMPARE(prefs.scheduledHour(), 8);
    }

    void wrongTypeReadsAsDefault_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("expected");
        // Values are not converted: the text "7" gives the default 10, not 7. Likewise 5.5 is not
        // rounded, and true does not become 1.
        QTest::newRow("hour as text") << QByteArray(R"({"scheduledHour": "7"})") << "scheduledHour" << QVariant(10);
        QTest::newRow("minute as fraction")
            << QByteArray(R"({"scheduledMinute": 5.5})") << "scheduledMinute" << QVariant(0);
        QTest::newRow("hour as bool") << QByteArray(R"({"scheduledHour": true})") << "scheduledHour" << QVariant(10);
        QTest::newRow("onboarding as text")
            << QByteArray(R"({"onboardingDone": "true"})") << "onboardingDone" << QVariant(false);
        QTest::newRow("confirm as number")
            << QByteArray(R"({"confirmBeforeClean": 0})") << "confirmBeforeClean" << QVariant(true);
        // 1e12 is a whole number but lies above 2147483647, the largest 32-bit int, so it must
        // fall back instead of being cut down.
        QTest::newRow("hour beyond int") << QByteArray(R"({"scheduledHour": 1e12})") << "scheduledHour" << QVariant(10);
        // The counter-check: false differs from the default true, so this row passes only if a
        // value of the right type is really read.
        QTest::newRow("stored bool kept")
            << QByteArray(R"({"notificationsEnabled": false})") << "notificationsEnabled" << QVariant(false);
    }
    void wrongTypeReadsAsDefault()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, property);
        QFETCH(QVariant, expected);
        test::TestTree tree;
        storeJson(json);
        Preferences prefs(DefaultsStore::standard());
        // Reads through the Qt property system, which lets one test body cover every row; a name
        // that is no property would give an invalid QVariant and fail the comparison.
        QCOMPARE(prefs.property(property.toLatin1().constData()), expected);
    }

    void lastRunThatIsNotADateLeavesTheDomain()
    {
        test::TestTree tree;
        storeJson(R"({"lastScheduledRun": "yesterday", "onboardingDone": true})");
        Preferences prefs(DefaultsStore::standard());
        QVERIFY(!prefs.lastScheduledRun().isValid());
        QCOMPARE(onDisk().keys(), QStringList({ "onboardingDone" }));
    }

    void assignmentsWriteThroughAndPersist()
    {
        test::TestTree tree;
        // The 250 milliseconds make the later comparison fail if saving drops fractions of a
        // second.
        const QDateTime run(QDate(2024, 2, 29), QTime(10, 0, 1, 250), Qt::UTC);
        {
            Preferences prefs(DefaultsStore::standard());
            QSignalSpy hourSpy(&prefs, &Preferences::scheduledHourChanged);
            QSignalSpy textSpy(&prefs, &Preferences::scheduleTimeTextChanged);
            prefs.setProperty("scheduledHour", 7);
            prefs.setScheduledMinute(5);
            prefs.setScheduledHour(7); // same value: written, not announced again
            prefs.setConfirmBeforeClean(false);
            prefs.setAppStoreAutoUpdate(true);
            prefs.setNotificationsEnabled(false);
            prefs.setScheduledEnabled(true);
            prefs.setOnboardingDone(true);
            prefs.setLastScheduledRun(run);
            QCOMPARE(hourSpy.count(), 1);
            // The text changes from "10:00" to "07:00" with the hour and to "07:05" with the
            // minute. Setting 7 again changes neither, so there is no third signal.
            QCOMPARE(textSpy.count(), 2);
            QCOMPARE(prefs.scheduleTimeText(), QStringLiteral("07:05"));
            QCOMPARE(onDisk().value("scheduledHour").toInt(), 7);
            // The fallback true is the opposite of the expected value, so a missing key fails here
            // instead of passing as false.
            QCOMPARE(onDisk().value("confirmBeforeClean").toBool(true), false);
        }
        // The first object is gone by now, so these values can only come from the store.
        Preferences again(DefaultsStore::standard());
        QCOMPARE(again.scheduledHour(), 7);
        QCOMPARE(again.scheduledMinute(), 5);
        QCOMPARE(again.confirmBeforeClean(), false);
        QCOMPARE(again.appStoreAutoUpdate(), true);
        QCOMPARE(again.notificationsEnabled(), false);
        QCOMPARE(again.scheduledEnabled(), true);
        QCOMPARE(again.onboardingDone(), true);
        QCOMPARE(again.lastScheduledRun(), run);

        QSignalSpy runSpy(&again, &Preferences::lastScheduledRunChanged);
        // An invalid date means "never ran": the key is removed rather than stored empty, and the
        // change is still announced once.
        again.setLastScheduledRun(QDateTime());
        QCOMPARE(runSpy.count(), 1);
        QVERIFY(!onDisk().contains("lastScheduledRun"));
    }
};

QV_TEST_MAIN_CORE(TestPreferences)
#include "test_preferences.moc"
