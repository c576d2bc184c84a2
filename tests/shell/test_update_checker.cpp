/*
 * Drives the background update check with fake hooks and checks when it is due, what it stores and
 * what it posts. FakeRun supplies the hooks and records what the check does with them. The tests
 * make a TestTree first, set the row's conditions, block on the coroutine with waitFor, and then
 * read the records and the defaults store. Preferences, AppEvents and the standard defaults are
 * shared by the whole process, so the state a test leaves there matters to the next one.
 */
#include "core/AppEvents.h"
#include "core/Preferences.h"
#include "platform/DefaultsStore.h"
#include "shell/UpdateChecker.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>

// Both types appear as columns in the data tables below, which need them known to Qt's meta-type
// system.
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(qv::platform::NotificationAuthorization)

using namespace qv;
using platform::NotificationAuthorization;

namespace {

// A background run whose waits, check and notifications are recorded instead of real.
struct FakeRun {
    std::optional<int> available;
    NotificationAuthorization authorization = NotificationAuthorization::authorized;
    QList<std::chrono::milliseconds> waits;
    int checks = 0;
    QStringList posted;

    // The lambdas hold a pointer to this FakeRun and are coroutines that read it through their
    // closure, so the run and the hooks must both outlive the tasks. A temporary from hooks()
    // passed inside a waitFor call lives until waitFor returns.
    UpdateChecker::BackgroundHooks hooks()
    {
        UpdateChecker::BackgroundHooks h;
        h.wait = [this](std::chrono::milliseconds delay) -> QCoro::Task<> {
            // Records the delay and finishes at once, so the five-second wait costs the test no
            // time.
            waits << delay;
            co_return;
        };
        h.count = [this]() -> QCoro::Task<std::optional<int>> {
            ++checks;
            // Read when the hook is called, so a test may set the field at any point before the
            // run.
            co_return available;
        };
        h.authorization = [this]() -> QCoro::Task<NotificationAuthorization> { co_return authorization; };
        h.post = [this](QString title, QString body) -> QCoro::Task<> {
            // Joins title and body with a bar, so one string comparison covers both.
            posted << title + QLatin1Char('|') + body;
            co_return;
        };
        return h;
    }
};

platform::DefaultsStore& defaults()
{
    return platform::DefaultsStore::standard();
}

} // namespace

class TestUpdateChecker : public QObject {
    Q_OBJECT
private slots:
    void dueOnlyWithNotificationsAndAfterADay_data()
    {
        QTest::addColumn<bool>("notifications");
        QTest::addColumn<QJsonValue>("stored"); // null: no value
        QTest::addColumn<bool>("due");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        auto stamp = [](const QDateTime& t) { return QJsonValue(t.toString(Qt::ISODateWithMs)); };
        QTest::newRow("never checked") << true << QJsonValue() << true;
        // The two dated rows lie an hour to either side of one day, so the moments that pass
        // before the row runs cannot change its answer.
        QTest::newRow("23 hours ago") << true << stamp(now.addSecs(-23 * 3600)) << false;
        QTest::newRow("25 hours ago") << true << stamp(now.addSecs(-25 * 3600)) << true;
        // A stored value that is no date counts as never checked, which makes the check due.
        QTest::newRow("not a date") << true << QJsonValue(12345) << true;
        QTest::newRow("notifications off") << false << QJsonValue() << false;
    }
    void dueOnlyWithNotificationsAndAfterADay()
    {
        QFETCH(bool, notifications);
        QFETCH(QJsonValue, stored);
        QFETCH(bool, due);
        test::TestTree tree;
        Preferences::shared().setNotificationsEnabled(notifications);
        // The null rows leave the key absent instead of storing a null.
        if (!stored.isNull())
            defaults().set(UpdateChecker::lastBackgroundCheckKey, stored);
        // Asked before the run, because a completed run stores a new check time and the answer
        // would then be no.
        QCOMPARE(UpdateChecker::backgroundCheckDue(QDateTime::currentDateTimeUtc()), due);

        FakeRun run;
        // Zero is still a count, so a due run writes it, but there is nothing to notify about.
        run.available = 0;
        QCoro::waitFor(UpdateChecker::runBackgroundCheckIfDue(run.hooks()));
        QCOMPARE(run.checks, due ? 1 : 0);
        QCOMPARE(run.waits.size(), due ? 1 : 0);
        if (due)
            QCOMPARE(run.waits.first(), std::chrono::milliseconds(5000));
        // Nothing is written when the run was not due.
        QCOMPARE(defaults().contains(UpdateChecker::lastKnownCountKey), due);
        // Turns the shared preference back on, since the tests below do not set it themselves.
        Preferences::shared().setNotificationsEnabled(true);
    }

    void countAndNotification_data()
    {
        QTest::addColumn<std::optional<int>>("available");
        QTest::addColumn<NotificationAuthorization>("authorization");
        QTest::addColumn<QStringList>("posted");
        const QString body = QStringLiteral("打开 Quillotaver 的「应用更新」查看新版本与更新说明");
        QTest::newRow("three, authorised") << std::optional<int>(3) << NotificationAuthorization::authorized
                                           << QStringList { QStringLiteral("有 3 个应用可更新|") + body };
        // Anything short of full authorization posts nothing, yet the count of 3 is still stored
        // and announced.
        QTest::newRow("three, provisional")
            << std::optional<int>(3) << NotificationAuthorization::provisional << QStringList {};
        QTest::newRow("three, not asked")
            << std::optional<int>(3) << NotificationAuthorization::notDetermined << QStringList {};
        QTest::newRow("none available") << std::optional<int>(0) << NotificationAuthorization::authorized
                                        << QStringList {};
        // An empty optional differs from zero: no count, no check time and no signal result from
        // it, so the check stays due.
        QTest::newRow("empty inventory") << std::optional<int>() << NotificationAuthorization::authorized
                                         << QStringList {};
    }
    void countAndNotification()
    {
        QFETCH(std::optional<int>, available);
        QFETCH(NotificationAuthorization, authorization);
        QFETCH(QStringList, posted);
        test::TestTree tree;
        FakeRun run;
        run.available = available;
        run.authorization = authorization;
        // One second of slack lets a stored time that was cut to whole seconds still pass.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        // Must exist before the run, because a spy only sees signals emitted after it is made.
        QSignalSpy countWritten(&AppEvents::shared(), &AppEvents::lastKnownUpdateCountChanged);
        QCoro::waitFor(UpdateChecker::runBackgroundCheckIfDue(run.hooks()));
        QCOMPARE(run.posted, posted);
        QCOMPARE(countWritten.count(), available ? 1 : 0); // the screens re-read the count on this
        if (available) {
            QCOMPARE(defaults().intValue(UpdateChecker::lastKnownCountKey), std::optional<qint64>(*available));
            QVERIFY(defaults().dateValue(UpdateChecker::lastBackgroundCheckKey).value_or(QDateTime()) >= before);
            QVERIFY(!UpdateChecker::backgroundCheckDue(QDateTime::currentDateTimeUtc()));
        } else {
            QVERIFY(!defaults().contains(UpdateChecker::lastKnownCountKey));
            QVERIFY(!defaults().contains(UpdateChecker::lastBackgroundCheckKey));
        }
    }

    void withoutAnInstalledCheckNothingIsWritten()
    {
        test::TestTree tree;
        FakeRun run;
        UpdateChecker::BackgroundHooks hooks = run.hooks();
        hooks.count = {};
        QCoro::waitFor(UpdateChecker::runBackgroundCheckIfDue(hooks));
        // The missing count hook is noticed before the delay, so not even the wait is requested.
        QVERIFY(run.waits.isEmpty());
        QVERIFY(!defaults().contains(UpdateChecker::lastBackgroundCheckKey));
    }
};

QV_TEST_MAIN_CORE(TestUpdateChecker)
#include "test_update_checker.moc"
