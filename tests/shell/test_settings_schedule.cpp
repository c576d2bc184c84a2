/*
 * Exercises the settings page for the daily clean and the notification permission with a real
 * CleanScheduler, while files in a fixture tree stand in for the service tool and the system's
 * permission. A test builds a Rig, sets preferences or permission, then calls show(), which
 * creates the page and waits for its first check to finish. Clicks and picker changes travel
 * through the page to the preferences and the scheduler, and the tests compare labels, unit files
 * and the recorded tool calls. The Rig changes environment variables and the current profile for
 * the whole process, so only one may live at a time.
 */
#include "core/Format.h"
#include "core/Preferences.h"
#include "kit/Fonts.h"
#include "kit/Motion.h"
#include "kit/ThemedLabel.h"
#include "platform/DefaultsStore.h"
#include "platform/Profile.h"
#include "shell/CleanScheduler.h"
#include "shell/ui/SettingsForm.h"
#include "shell/ui/SettingsNotificationsTab.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTimeEdit>
#include <QtTest>

#include <memory>

using namespace qv;
using qv::test::readText;
using qv::test::TestTree;

namespace {

// Gives the expected status line for a time already written as "HH:MM"; it is compared whole, so
// the hour and minute need their leading zeros.
QString healthy(const char* time)
{
    return fill(
        localized("已启用：每天 {0} 自动清理（由登录项触发，睡眠期间会在唤醒后补跑）"), { QString::fromLatin1(time) });
}

// Must equal a complete recorded line, because calls() returns a list and contains() and count()
// compare whole elements.
const QString kEnable = QStringLiteral("--user enable --now com.quillotaver.app.autoclean.timer");

// A fixture HOME, a recording service tool, a notification permission stand-in, and the page over a scheduler
// that reads the page's own preferences.
struct Rig {
    // Declaration order counts: the tree is built before the store and the preferences, and
    // destroyed after them.
    TestTree tree;
    platform::DefaultsStore store { QStringLiteral("com.quillotaver.app") };
    Preferences prefs { store };
    // Exchange folder with the fake service tool: it holds the "calls" log and the "<verb>.status"
    // and "<verb>.out" files that answer() writes.
    Path control;
    // Holds "authorization", the permission the page will read, and "permission-requests", where
    // requests made by the page show up.
    Path standin;
    Path program;
    std::unique_ptr<CleanScheduler> scheduler;
    std::unique_ptr<SettingsNotificationsTab> tab;

    // Nothing is shown yet, so a test can still change preferences, permission or tool answers
    // before the first appearance.
    explicit Rig(bool installed = true, platform::Profile profile = platform::Profile::linux())
    {
        control = tree.folder(QStringLiteral("control"));
        standin = tree.folder(QStringLiteral("standin/notifications"));
        setPermission("authorized");
        // Only the location differs: "Downloads" is registered below as a transient root, so a
        // program there counts as not installed, while one under "opt" does not.
        program = tree.file(installed ? QStringLiteral("opt/Quillotaver/bin/quillotaver")
                                      : QStringLiteral("Downloads/Quillotaver/quillotaver"),
            16);
        tree.setMode(program, 0755);
        // The environment and the profile are in place before the scheduler and the page are
        // created, so neither can start with the real tool or permission.
        qputenv("FAKE_SYSTEMCTL_DIR", QByteArray(control.c_str()));
        qputenv("QUILLOTAVER_TOOLS_DIR", QFile::encodeName(qv::test::fixturesDir() + QStringLiteral("/sched")));
        // The variable names the root above "notifications", hence the parent: for
        // ".../standin/notifications" it is ".../standin".
        qputenv("QUILLOTAVER_STANDIN_ROOT", QByteArray(standin.parent_path().c_str()));
        platform::Profile::setCurrent(profile);
        scheduler = std::make_unique<CleanScheduler>();
        scheduler->setProgramPath(program);
        scheduler->setTransientRoots({ tree.path("Downloads") });
        // Reads the preferences afresh at each call, so a changed time needs no further wiring. It
        // captures this, so the scheduler must go before the preferences do.
        scheduler->setSettingsSource([this] {
            return CleanScheduler::Settings { prefs.scheduledEnabled(), prefs.scheduledHour(),
                prefs.scheduledMinute() };
        });
    }
    ~Rig()
    {
        // The page was built on references to the scheduler and the preferences, so it goes first,
        // then the scheduler; the process-wide settings are undone only when neither can use them.
        tab.reset();
        scheduler.reset();
        platform::Profile::resetCurrent();
        qunsetenv("QUILLOTAVER_STANDIN_ROOT");
        qunsetenv("QUILLOTAVER_TOOLS_DIR");
        qunsetenv("FAKE_SYSTEMCTL_DIR");
    }

    // Builds the page and shows it; waits for the appearance's check and repair.
    void show()
    {
        tab = std::make_unique<SettingsNotificationsTab>(prefs, *scheduler);
        // Connected before the page is shown, so a signal sent during show() itself is counted
        // too.
        QSignalSpy handled(tab.get(), &SettingsNotificationsTab::appearanceHandled);
        tab->resize(600, 430);
        tab->show();
        QTRY_COMPARE_WITH_TIMEOUT(handled.size(), 1, 10000);
        // Work still running in the scheduler could add calls or unit files after a test has
        // cleared or inspected them.
        QTRY_VERIFY(!scheduler->isBusy());
    }
    void setPermission(const char* state) { tree.file(standin / "authorization", QByteArray(state)); }
    // Skipping empty parts drops the one after the final newline. Tests rely on an empty list once
    // clearCalls() has deleted the log.
    QStringList calls() const { return readText(control / "calls").split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    void clearCalls() { std::filesystem::remove(control / "calls"); }
    // Sets the fake tool's exit status and output for one verb: answer("enable", 1, "x") writes
    // "1" to enable.status and "x" to enable.out. Leaving out the text writes an empty file, which
    // replaces an earlier message.
    void answer(const char* verb, int status, const QByteArray& out = {})
    {
        tree.file(control / (std::string(verb) + ".status"), QByteArray::number(status));
        tree.file(control / (std::string(verb) + ".out"), out);
    }
    // True only when both files are there, so a negated check means at least one is missing.
    bool unitsExist() const
    {
        return std::filesystem::exists(scheduler->serviceUnitPath())
            && std::filesystem::exists(scheduler->timerUnitPath());
    }
    void save(const char* name) const
    {
        // The events are processed so that the new appearance and pending layout reach the widgets
        // before the picture is taken.
        Theme::setAppearance(tab.get(), Appearance::dark);
        QCoreApplication::processEvents();
        QVERIFY(tab->grab().save(qv::test::artifactsDir() + QLatin1Char('/') + QLatin1String(name)));
    }
};

} // namespace

// Each test owns a fresh Rig, so no test depends on the preferences, units or calls of another.
class TestSettingsSchedule : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kit::installFonts();
        // Without animations, visibility and pictures do not depend on how far a transition has
        // got.
        kit::setReduceMotionOverride(true);
    }

    // Showing the page with the daily clean on and no units installs them and says it repaired them.
    void appearanceRepairs()
    {
        Rig rig;
        // Set before show(), so the first appearance meets an enabled schedule with no unit files,
        // the case that needs repair.
        rig.prefs.setScheduledEnabled(true);
        rig.show();
        QCOMPARE(rig.tab->statusLabel()->text(),
            fill(localized("已启用：每天 {0} 自动清理（后台任务已自动修复）"), { QStringLiteral("10:00") }));
        QVERIFY(rig.unitsExist());
        QVERIFY(rig.calls().contains(kEnable));
        QVERIFY(!rig.tab->errorLabel()->isVisible());
        QVERIFY(!rig.tab->reinstallRow()->isVisible());

        // Healthy units: the next appearance changes nothing and says so.
        rig.clearCalls();
        // A new spy starts at zero, so the wait below counts only the second appearance.
        QSignalSpy handled(rig.tab.get(), &SettingsNotificationsTab::appearanceHandled);
        rig.tab->hide();
        rig.tab->show();
        QTRY_COMPARE_WITH_TIMEOUT(handled.size(), 1, 10000);
        QCOMPARE(rig.tab->statusLabel()->text(), healthy("10:00"));
        // Only the enabling call is ruled out; calls that merely query the tool may still be
        // recorded.
        QVERIFY(!rig.calls().contains(kEnable));
    }

    // The switch applies the schedule both ways; off keeps the picker disabled at the stored time.
    void switchAppliesBothWays()
    {
        Rig rig;
        // 7:05 differs from the default 10:00, so the picker can only show it by reading the
        // preferences, and it also checks the padding to "07:05".
        rig.prefs.setScheduledHour(7);
        rig.prefs.setScheduledMinute(5);
        rig.show();
        QVERIFY(!rig.tab->timePicker()->isEnabled());
        QCOMPARE(rig.tab->timePicker()->time(), QTime(7, 5));
        QCOMPARE(rig.tab->statusLabel()->text(), localized("计划清理已关闭"));

        rig.tab->scheduleSwitch()->click();
        // Checked without waiting: the preference has to be stored within the click, while the
        // status text follows later and is polled.
        QCOMPARE(rig.store.boolValue(QStringLiteral("scheduledEnabled")), std::optional<bool>(true));
        QTRY_COMPARE(rig.tab->statusLabel()->text(), healthy("07:05"));
        QVERIFY(rig.unitsExist());
        QVERIFY(rig.tab->timePicker()->isEnabled());
        rig.save("settings-schedule-on.png");

        rig.tab->scheduleSwitch()->click();
        QTRY_COMPARE(rig.tab->statusLabel()->text(), localized("计划清理已关闭"));
        QTRY_VERIFY(!rig.unitsExist());
        QVERIFY(!rig.tab->timePicker()->isEnabled());
        QCOMPARE(rig.tab->timePicker()->time(), QTime(7, 5));
    }

    // Stepping through minutes stores each one at once but runs the service tool once, for the last.
    void timePickerIsDebounced()
    {
        Rig rig;
        rig.prefs.setScheduledEnabled(true);
        rig.show();
        rig.clearCalls();
        // The loop starts at 1 because the picker already shows 10:00 and setting an equal time
        // would signal no change. It never returns to the event loop, so no delayed apply can run
        // between the steps.
        for (int minute = 1; minute <= 5; ++minute)
            rig.tab->timePicker()->setTime(QTime(10, minute));
        QCOMPARE(rig.prefs.scheduledMinute(), 5);
        QCOMPARE(rig.store.intValue(QStringLiteral("scheduledMinute")), std::optional<qint64>(5));
        QVERIFY(rig.tab->scheduleTimePending());
        QVERIFY(rig.calls().isEmpty());

        QTRY_COMPARE_WITH_TIMEOUT(rig.tab->statusLabel()->text(), healthy("10:05"), 10000);
        QTRY_VERIFY(!rig.scheduler->isBusy());
        // Five changes, 10:01 to 10:05, end in one enabling call; show()'s own calls were cleared
        // beforehand.
        QCOMPARE(rig.calls().count(kEnable), 1);
        QVERIFY(readText(rig.scheduler->timerUnitPath()).contains(QStringLiteral("OnCalendar=*-*-* 10:05:00")));
    }

    // A failing install shows the scheduler's error under its status line.
    void installFailureShowsTheError()
    {
        Rig rig;
        rig.show();
        // Set after show(), so the failure hits only the click that follows.
        rig.answer("enable", 1, "Failed to enable unit: boom\n");
        rig.tab->scheduleSwitch()->click();
        QTRY_VERIFY(rig.tab->errorLabel()->isVisible());
        // Filling {0} with an empty string leaves the fixed text before it, so the prefix is
        // checked apart from the tool's message.
        QVERIFY2(rig.tab->errorLabel()->text().startsWith(fill(localized("无法注册计划任务：{0}"), { QString() })),
            qPrintable(rig.tab->errorLabel()->text()));
        QVERIFY(rig.tab->errorLabel()->text().contains(QStringLiteral("boom")));
        QCOMPARE(rig.tab->statusLabel()->text(), localized("计划任务注册失败"));
        rig.save("settings-schedule-error.png");

        // The next successful apply clears it.
        rig.answer("enable", 0);
        // The failed attempt left the switch on, so this click turns it off and the apply that
        // clears the error is a switch-off.
        rig.tab->scheduleSwitch()->click();
        QTRY_COMPARE(rig.tab->statusLabel()->text(), localized("计划清理已关闭"));
        QVERIFY(!rig.tab->errorLabel()->isVisible());
    }

    // Run from a download folder: the reinstall row with its reason, gone again when scheduling is off.
    void notInstalledShowsTheReinstallRow()
    {
        Rig rig(false);
        rig.prefs.setScheduledEnabled(true);
        rig.show();
        QVERIFY(rig.tab->reinstallRow()->isVisible());
        QCOMPARE(rig.tab->statusLabel()->text(), localized("计划清理需要重新安装：应用不在「应用程序」文件夹"));
        // The repair on appearance is held back here: with an installed program the same
        // preferences would have produced units.
        QVERIFY(!rig.unitsExist());
        rig.save("settings-schedule-reinstall.png");
        rig.tab->scheduleSwitch()->click();
        QTRY_VERIFY(!rig.tab->reinstallRow()->isVisible());
        QCOMPARE(rig.tab->statusLabel()->text(), localized("计划清理已关闭"));
    }

    // The permission as read on appearance: its text, symbol and, for a refusal where the host has a
    // notification setting, the button.
    void notificationStatusRow_data()
    {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<bool>("macos");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fine");
        QTest::addColumn<bool>("button");
        // In these rows "macos" picks the profile, "fine" the symbol and "button" whether the
        // settings button is visible. The two "denied" rows share their text and differ only in
        // the host, which decides about the button.
        QTest::newRow("not determined") << QByteArray("notDetermined") << false
                                        << QStringLiteral("尚未授权，开启后会弹出系统通知请求") << false << false;
        QTest::newRow("denied here") << QByteArray("denied") << false
                                     << QStringLiteral("通知已被系统拒绝，需要在系统设置里重新开启") << false << false;
        QTest::newRow("denied with a setting")
            << QByteArray("denied") << true << QStringLiteral("通知已被系统拒绝，需要在系统设置里重新开启") << false
            << true;
        QTest::newRow("authorized") << QByteArray("authorized") << true << QStringLiteral("通知权限已允许") << true
                                    << false;
        // A provisional permission allows notifications, yet still gets the warning symbol, as
        // "fine" is false.
        QTest::newRow("provisional") << QByteArray("provisional") << false << QStringLiteral("已允许临时通知") << false
                                     << false;
        QTest::newRow("ephemeral") << QByteArray("ephemeral") << false << QStringLiteral("已允许临时通知") << false
                                   << false;
    }
    void notificationStatusRow()
    {
        QFETCH(QByteArray, state);
        QFETCH(bool, macos);
        QFETCH(QString, text);
        QFETCH(bool, fine);
        QFETCH(bool, button);
        Rig rig(true, macos ? platform::Profile::macos() : platform::Profile::linux());
        rig.setPermission(state.constData());
        rig.show();
        QTRY_COMPARE(rig.tab->notificationText()->text(), localized(text.toUtf8().constData()));
        QCOMPARE(rig.tab->notificationSymbol()->symbol(),
            fine ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("exclamationmark.triangle.fill"));
        QCOMPARE(rig.tab->notificationSettingsButton()->isVisible(), button);
        QCOMPARE(SettingsNotificationsTab::notificationStatusText(9), localized("通知状态未知"));
    }

    // Without the stand-in, a refusal is a session bus where no notification service answers: nothing was
    // refused, so nothing is to be re-enabled in the settings.
    void noNotificationServiceIsSaid()
    {
        // This profile offers the button after a refusal, so its absence below comes from the
        // missing service and not from the host.
        Rig rig(true, platform::Profile::macos());
        std::filesystem::remove(rig.standin / "authorization");
        rig.show();
        QTRY_VERIFY(rig.tab->notificationStatus() != 0);
        // The outcome depends on the machine's session bus, so a service that answers skips the
        // test instead of failing it.
        if (rig.tab->notificationStatus() == int(platform::NotificationAuthorization::authorized))
            QSKIP("a notification service answers on this session bus");
        QCOMPARE(rig.tab->notificationText()->text(), QStringLiteral("没有找到通知服务，桌面上没有程序接收通知"));
        QVERIFY(!rig.tab->notificationSettingsButton()->isVisible());
        rig.save("settings-no-notification-service.png");
    }

    // Turning notifications on asks once when nothing was determined, and not at all after a refusal.
    void switchingOnAsksOnce()
    {
        Rig rig;
        rig.prefs.setNotificationsEnabled(false);
        rig.setPermission("notDetermined");
        rig.show();
        const Path requests = rig.standin / "permission-requests";
        rig.tab->notificationSwitch()->click();
        QCOMPARE(rig.store.boolValue(QStringLiteral("notificationsEnabled")), std::optional<bool>(true));
        // The whole file is compared, so a second recorded request would fail the test as well.
        QTRY_COMPARE(readText(requests), QStringLiteral("alert,sound\n"));
        QTRY_COMPARE(rig.tab->notificationText()->text(), localized("尚未授权，开启后会弹出系统通知请求"));

        // Off withdraws nothing and reads nothing.
        rig.setPermission("denied");
        rig.tab->notificationSwitch()->click();
        // A fixed wait, because there is no change to poll for: the stale text must survive even
        // though the permission is now "denied".
        QTest::qWait(50);
        QCOMPARE(rig.tab->notificationText()->text(), localized("尚未授权，开启后会弹出系统通知请求"));
        // Switching on reads the permission again and finds the refusal, and the request file must
        // stay as it was.
        rig.tab->notificationSwitch()->click();
        QTRY_COMPARE(rig.tab->notificationText()->text(), localized("通知已被系统拒绝，需要在系统设置里重新开启"));
        QCOMPARE(readText(requests), QStringLiteral("alert,sound\n"));
    }

    // The last run's line shows only once there was one.
    void lastRunLine()
    {
        Rig rig;
        rig.show();
        // isVisible() is also false while a parent is hidden, so this says something only because
        // the page is already shown.
        QVERIFY(!rig.tab->lastRunLabel()->isVisible());
        rig.prefs.setLastScheduledRun(QDateTime(QDate(2026, 3, 4), QTime(5, 6)));
        // No new appearance and no wait: the page must follow the preference's change at once.
        QVERIFY(rig.tab->lastRunLabel()->isVisible());
        QVERIFY(rig.tab->lastRunLabel()->text().startsWith(fill(localized("上次计划清理：{0}"), { QString() })));
        QVERIFY(rig.tab->lastRunLabel()->text().contains(QStringLiteral("05:06")));
    }
};

// The Q_OBJECT class is defined in this source file, so its generated .moc has to be included
// here, after the class.
QV_TEST_MAIN_WIDGETS(TestSettingsSchedule)
#include "test_settings_schedule.moc"
