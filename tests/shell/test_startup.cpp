/*
 * Checks how the program starts and shows itself: the scheduled argument, the activation policy,
 * the main window, the menu commands, the alert before emptying the trash, and the handling of a
 * second copy. AppDelegate holds the policy; the window and the commands are handed the delegate
 * and move its policy, except in scheduled mode, where it stays accessory. Tests that talk over
 * the session bus skip themselves when there is none. Preferences, AppEvents and the application's
 * icon and palette are shared by the whole process, so a test sets the starting value it depends
 * on or, for the dark appearance, runs late.
 */
#include "core/AppEvents.h"
#include "core/Preferences.h"
#include "kit/ConfirmRequest.h"
#include "kit/Theme.h"
#include "platform/SingleInstance.h"
#include "platform/Trash.h"
#include "shell/AppDelegate.h"
#include "shell/AppState.h"
#include "shell/Startup.h"
#include "shell/UpdateChecker.h"
#include "shell/ui/AppCommands.h"
#include "shell/ui/InteractiveApp.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/RootView.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include "platform/DefaultsStore.h"
#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

using namespace qv;

namespace {

// As text, so that a failed comparison prints the policy's name.
QString policy(const AppDelegate& d)
{
    return toString(d.activationPolicy());
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    // The flag counts only as a whole argument in the same case, wherever it stands in the list.
    void scheduledModeIsAnExactArgument_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("scheduled");
        QTest::newRow("alone") << QStringList { "quillotaver", "--scheduled-clean" } << true;
        QTest::newRow("among others") << QStringList { "quillotaver", "-v", "--scheduled-clean", "x" } << true;
        QTest::newRow("none") << QStringList { "quillotaver" } << false;
        QTest::newRow("prefix only") << QStringList { "quillotaver", "--scheduled-clean=1" } << false;
        QTest::newRow("other case") << QStringList { "quillotaver", "--Scheduled-Clean" } << false;
    }
    void scheduledModeIsAnExactArgument()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, scheduled);
        QCOMPARE(isScheduledMode(args), scheduled);
        // The second overload takes what main() receives. bytes owns the text argv points into and
        // must outlive the call. The loop below takes each array by reference, because data() on a
        // copy would detach it and leave a pointer into a buffer freed at the end of the round.
        QList<QByteArray> bytes;
        QList<char*> argv;
        for (const QString& a : args)
            bytes << a.toUtf8();
        for (QByteArray& b : bytes)
            argv << b.data();
        QCOMPARE(isScheduledMode(int(argv.size()), argv.data()), scheduled);
    }

    // shouldHandleReopen() returns true in every case here, so only the policy shows the
    // difference: it turns regular when no window is visible and the run is not scheduled.
    void activationPolicyRules()
    {
        AppDelegate normal(false);
        normal.windowDisappeared();
        QCOMPARE(policy(normal), QStringLiteral("accessory"));
        QVERIFY(normal.shouldHandleReopen(true)); // a visible window: policy untouched
        QCOMPARE(policy(normal), QStringLiteral("accessory"));
        QVERIFY(normal.shouldHandleReopen(false));
        QCOMPARE(policy(normal), QStringLiteral("regular"));

        AppDelegate scheduled(true);
        QCOMPARE(policy(scheduled), QStringLiteral("accessory"));
        // Neither this call nor a reopen without windows may lift a scheduled run out of
        // accessory.
        scheduled.applyRegularUnlessScheduled();
        QVERIFY(scheduled.shouldHandleReopen(false));
        QCOMPARE(policy(scheduled), QStringLiteral("accessory"));
    }

    // The test never calls the delegate's window methods itself: showing and closing the window
    // has to reach the delegate through MainWindow.
    void windowShownAndHiddenMovesThePolicy()
    {
        test::TestTree tree;
        AppState state;
        AppDelegate delegate(false);
        MainWindow window(state, delegate);
        QVERIFY(window.minimumSizeHint().width() >= 1020 && window.minimumSizeHint().height() >= 660);
        QCOMPARE(window.windowTitle(), QStringLiteral("Quillotaver"));
        window.show();
        QCOMPARE(policy(delegate), QStringLiteral("regular"));
        state.setModule(Module::spaceMap);
        // isVisible() is true only if every parent is shown too, so this check needs the
        // window.show() above.
        QVERIFY(window.rootView()->screen(Module::spaceMap)->isVisible());
        QVERIFY(window.grab().save(test::artifactsDir() + QStringLiteral("/main-window.png")));
        // The window lives on the stack and is shown again below, so closing must only hide it.
        window.close();
        QCOMPARE(policy(delegate), QStringLiteral("accessory"));
        window.show();
        QCOMPARE(policy(delegate), QStringLiteral("regular"));

        // The same state with a scheduled delegate: showing a window leaves the policy alone.
        AppDelegate scheduled(true);
        MainWindow other(state, scheduled);
        other.show();
        QCOMPARE(policy(scheduled), QStringLiteral("accessory"));
    }

    void emptyTrashAlertActsOnlyOnItsFirstButton_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("cancel") << false;
        QTest::newRow("confirm") << true;
    }
    void emptyTrashAlertActsOnlyOnItsFirstButton()
    {
        QFETCH(bool, confirm);
        test::TestTree tree;
        AppState state;
        AppDelegate delegate(false);
        MainWindow window(state, delegate);
        // Four items and 2,500,000 bytes, which the message below must show as 4 and 2.5 MB, in
        // units of 1000.
        const EmptyTrashPrompt prompt = EmptyTrashPrompt::forSnapshot({ 4, 2'500'000, true });
        QStringList seen;
        // Answers the alert once it is up; polls, since the alert opens inside the call below.
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, &window, [&] {
            auto* alert = qobject_cast<ConfirmAlert*>(QApplication::activeModalWidget());
            if (!alert)
                return;
            // Stopped before the click, so that a later tick cannot answer again.
            answer.stop();
            // Texts are collected while the alert is up; they are compared only after the call has
            // returned.
            seen << alert->titleLabel()->text() << alert->messageLabel()->text();
            for (QAbstractButton* b : alert->buttons())
                seen << b->text();
            // One picture is enough, so only the cancel run saves it.
            if (!confirm)
                alert->grab().save(test::artifactsDir() + QStringLiteral("/empty-trash-alert.png"));
            (confirm ? alert->confirmButton() : alert->cancelButton())->click();
        });
        // Has to run before the alert opens: the call below returns only once the alert is
        // answered, and the timer ticks inside that wait.
        answer.start();
        int emptied = 0;
        emptyTrashAlert(window)(prompt, [&] { ++emptied; });
        QCOMPARE(emptied, confirm ? 1 : 0);
        QVERIFY(window.isVisible()); // brought to the front before asking
        // The button texts come in the order of buttons(), so this also pins the confirming button
        // as the first.
        QCOMPARE(seen,
            (QStringList { QStringLiteral("清空废纸篓？"),
                QStringLiteral("将永久删除废纸篓中的 4 项（约 2.5 MB），清空后无法恢复。"),
                QStringLiteral("清空废纸篓"), QStringLiteral("取消") }));
    }

    // No row expects the alert to stay open: each key must close it by way of the cancel button.
    void keysNeverEmptyTheTrash_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("staysOpen");
        // Return and Enter press the focused button, which is "取消".
        QTest::newRow("Return") << int(Qt::Key_Return) << false;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << false;
        QTest::newRow("Space, on 取消") << int(Qt::Key_Space) << false;
    }
    void keysNeverEmptyTheTrash()
    {
        QFETCH(int, key);
        QFETCH(bool, staysOpen);
        test::TestTree tree;
        // A real file in the fixture's trash. That it still exists at the end is the proof that
        // nothing was emptied.
        const Path kept = *platform::Trash::moveToTrash(tree.file("Downloads/old.iso", 40'000)).trashedPath;
        AppState state;
        AppDelegate delegate(false);
        MainWindow window(state, delegate);
        state.setEmptyTrashConfirmer(emptyTrashAlert(window));
        QSignalSpy finished(&state, &AppState::emptyTrashFinished);
        // The handler only records what it sees. A failed QVERIFY inside it would return from the
        // lambda alone and leave the alert open.
        bool answered = false, focusOnCancel = false, openAfterKey = false;
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, &window, [&] {
            // Any kind of alert: what counts is where the keyboard starts and what the key does.
            auto* alert = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!alert)
                return;
            answer.stop();
            answered = true;
            auto* focused = qobject_cast<QAbstractButton*>(alert->focusWidget());
            focusOnCancel = focused && focused->text() == QStringLiteral("取消");
            // Sent to the focused widget, as a real key press would be, or to the alert itself if
            // nothing has the focus.
            QTest::keyClick(alert->focusWidget() ? alert->focusWidget() : alert, Qt::Key(key));
            openAfterKey = alert->isVisible();
            // An alert that outlives the key is closed here, so that the flow can end and the test
            // report it.
            if (alert->isVisible())
                alert->reject();
        });
        answer.start();
        state.requestEmptyTrash(); // the whole flow: measure, ask, and only on the confirming button empty
        // Waiting for the answer comes first: until the alert has been up, a missing
        // emptyTrashFinished would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
        // wait() returns false when the second passes without the signal, which is the expected
        // result, so each row takes at least that long.
        QVERIFY(!finished.wait(1000));
        QVERIFY(std::filesystem::exists(kept));
        QVERIFY(focusOnCancel);
        QCOMPARE(openAfterKey, staysOpen);
    }

    void goMenuOrderAndShortcuts()
    {
        test::TestTree tree;
        AppState state;
        AppDelegate delegate(false);
        QMenuBar bar;
        // Counts calls of the function given to AppCommands for opening the window.
        int opened = 0;
        AppCommands commands(state, delegate, [&] { ++opened; });
        commands.buildMenus(&bar, nullptr);

        // The first nine items take Ctrl+1 to Ctrl+9 in menu order; the other seven must have an
        // empty shortcut. Moving an item therefore changes the keys of those after it.
        const char* expected[][2] = {
            { "概览", "Ctrl+1" },
            { "智能扫描", "Ctrl+2" },
            { "系统垃圾", "Ctrl+3" },
            { "大文件", "Ctrl+4" },
            { "重复文件", "Ctrl+5" },
            { "相似图片", "Ctrl+6" },
            { "隐私清理", "Ctrl+7" },
            { "应用卸载", "Ctrl+8" },
            { "应用更新", "Ctrl+9" },
            { "邮件附件", "" },
            { "登录项", "" },
            { "扩展", "" },
            { "磁盘分析", "" },
            { "系统维护", "" },
            { "系统状态", "" },
            { "活动记录", "" },
        };
        const QList<QAction*>& go = commands.goActions();
        QCOMPARE(go.size(), 16);
        for (int i = 0; i < 16; ++i) {
            QCOMPARE(go[i]->text(), QString::fromUtf8(expected[i][0]));
            QCOMPARE(go[i]->shortcut().toString(), QString::fromLatin1(expected[i][1]));
        }
        // One divider, between the ninth and tenth item.
        QMenu* menu = bar.findChild<QMenu*>(QStringLiteral("goMenu"));
        // The menu is looked up by its object name, so renaming that object breaks the test even
        // if the title stays.
        QVERIFY(menu);
        QList<QAction*> all = menu->actions();
        // Sixteen items and the divider make 17. goActions() leaves the divider out, so go[9] is
        // the tenth item while all[9] is the divider.
        QCOMPARE(all.size(), 17);
        QVERIFY(all[9]->isSeparator());

        // No menu of the bar holds a new-window command.
        for (QAction* a : bar.findChildren<QAction*>())
            QVERIFY2(a->shortcut() != QKeySequence::New, qPrintable(a->text()));

        // Ctrl-8 opens the uninstaller and restores the regular policy.
        delegate.windowDisappeared();
        // Index 7 is the eighth item. The policy was set to accessory just before, so the regular
        // one below must come from this trigger.
        go[7]->trigger();
        QVERIFY(state.module() == Module::uninstaller);
        QCOMPARE(policy(delegate), QStringLiteral("regular"));
        QCOMPARE(opened, 1);
    }

    // Calls open() directly, so no menu bar is needed. The module changes and the window is asked
    // for as in a normal run; only the policy differs.
    void goItemInScheduledModeKeepsAccessory()
    {
        AppState state;
        AppDelegate scheduled(true);
        int opened = 0;
        AppCommands commands(state, scheduled, [&] { ++opened; });
        commands.open(Module::updater);
        QVERIFY(state.module() == Module::updater);
        QCOMPARE(opened, 1);
        QCOMPARE(policy(scheduled), QStringLiteral("accessory"));
    }

    void replayIntroductionResetsOnboardingAndAsksForTheSheet()
    {
        test::TestTree tree;
        // Set first, so that the reset can be seen.
        Preferences::shared().setOnboardingDone(true);
        AppState state;
        AppDelegate delegate(false);
        int opened = 0;
        AppCommands commands(state, delegate, [&] { ++opened; });
        QSignalSpy onboarding(&AppEvents::shared(), &AppEvents::showOnboarding);
        commands.replayIntroduction();
        QVERIFY(!Preferences::shared().onboardingDone());
        // Written through to the stored defaults at once.
        Preferences reread(platform::DefaultsStore::standard());
        QVERIFY(!reread.onboardingDone());
        QCOMPARE(opened, 1);
        // wait() counts only signals that arrive while it waits, so the request must be sent from
        // the event loop after replayIntroduction() has returned. A direct emit inside that call
        // would make this fail.
        QVERIFY(onboarding.wait(qv::test::waitLimitMs));
    }

    void settingsSignalActivatesAndPostsTheRequest_data()
    {
        QTest::addColumn<bool>("scheduled");
        QTest::addColumn<QString>("policyAfter");
        QTest::newRow("interactive") << false << QStringLiteral("regular");
        QTest::newRow("scheduled") << true << QStringLiteral("accessory");
    }
    void settingsSignalActivatesAndPostsTheRequest()
    {
        QFETCH(bool, scheduled);
        QFETCH(QString, policyAfter);
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a session bus");
        test::TestTree tree;
        AppDelegate delegate(scheduled);
        // Starts both rows from accessory: the interactive one must then turn regular, and the
        // scheduled one must stay as it is.
        delegate.setActivationPolicy(ActivationPolicy::accessory);
        // Only the observer: the scheduled run itself is not wanted here.
        QDBusConnection::sessionBus().connect(QString(), QString(), AppDelegate::settingsSignalInterface,
            AppDelegate::settingsSignalMember, &delegate, SLOT(onSettingsRequest()));
        QSignalSpy activated(&delegate, &AppDelegate::activateRequested);
        QSignalSpy requested(&AppEvents::shared(), &AppEvents::showSettingsRequested);

        // Sent from another connection, as the companion does, from any object path.
        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("peer"));
        other.send(QDBusMessage::createSignal(QStringLiteral("/com/quillotaver/menu"),
            AppDelegate::settingsSignalInterface, AppDelegate::settingsSignalMember));
        QVERIFY(requested.wait(qv::test::waitLimitMs));
        // Counted without a further wait, so the activation must already have happened when the
        // wait for the settings request ends.
        QCOMPARE(activated.count(), 1);
        QCOMPARE(policy(delegate), policyAfter);
        // Frees the name: connectToBus() returns the existing connection for a name in use, and
        // normalLaunchWaitsForTheFirstFrame opens "peer" again.
        QDBusConnection::disconnectFromBus(QStringLiteral("peer"));
    }

    // A normal launch leaves the bus, the background services and the application's icon to the main window's
    // first frame: the companion's settings request is heard once the window has painted.
    void normalLaunchWaitsForTheFirstFrame()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a session bus");
        test::TestTree tree;
        // The icon belongs to the whole application, so it is cleared here for the check before
        // the first frame to mean something.
        qApp->setWindowIcon(QIcon());
        AppState state;
        AppDelegate delegate(false);
        MainWindow window(state, delegate);
        delegate.launch(QDBusConnection::sessionBus());
        // Has to come before window.show(), because the first frame is what starts UpdateChecker.
        UpdateChecker::setAvailableUpdateCount({}); // no update check over the network from a test
        // Gives queued work a chance to run, so the short list below shows that the other services
        // wait for the frame and not just for the event loop.
        QCoreApplication::processEvents();
        QCOMPARE(delegate.startedServices(), (QStringList { "AppUpdater", "TrashSentinel" }));
        QVERIFY(qApp->windowIcon().isNull());

        window.show();
        // Painting comes through the event loop, hence the retry. The list is compared in order,
        // so the order of starting is fixed too.
        QTRY_COMPARE(delegate.startedServices(),
            (QStringList { "AppUpdater", "TrashSentinel", "UpdateChecker", "MenuBarHelper", "CleanScheduler" }));
        QCOMPARE(qApp->windowIcon().pixmap(32, 32).size(), QSize(32, 32));
        QSignalSpy activated(&delegate, &AppDelegate::activateRequested);
        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("peer"));
        other.send(QDBusMessage::createSignal(QStringLiteral("/com/quillotaver/menu"),
            AppDelegate::settingsSignalInterface, AppDelegate::settingsSignalMember));
        QVERIFY(activated.wait(qv::test::waitLimitMs));
        QDBusConnection::disconnectFromBus(QStringLiteral("peer"));

        delegate.firstFramePainted(); // a later frame starts nothing again
        QCoreApplication::processEvents();
        QCOMPARE(delegate.startedServices().size(), 5);
    }

    void secondInteractiveCopyActivatesTheFirst()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a session bus");
        QTemporaryDir runtime;
        // A lock file in a directory of its own, so the one a running copy may hold is left alone.
        const Path lock = Path(runtime.path().toStdString()) / "quillotaver.lock";
        QVERIFY(!platform::SingleInstance::interactiveCopyRunning(QDBusConnection::sessionBus(), lock));

        platform::SingleInstance first(QDBusConnection::sessionBus(), lock);
        QCOMPARE(int(first.claim()), int(platform::SingleInstance::Claim::owner));
        QSignalSpy activate(&first, &platform::SingleInstance::activateRequested);

        // The second copy speaks over its own connection, as a separate process would. Its blocking call is
        // answered while this thread waits, so the answer is checked from a helper thread's result.
        QDBusConnection peer = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second"));
        // Asked before anything is sent, to show that a claimed copy can be seen from another
        // connection.
        QVERIFY(platform::SingleInstance::interactiveCopyRunning(peer, lock));
        QDBusMessage call = QDBusMessage::createMethodCall(platform::SingleInstance::busName,
            platform::SingleInstance::objectPath, platform::SingleInstance::busName, QStringLiteral("Activate"));
        // Sent without blocking because first lives in this thread: activate.wait() runs the loop
        // that handles the call, and only then can waitForFinished() collect the reply. A blocking
        // call here would wait for an answer this thread is not free to give.
        QDBusPendingCall pending = peer.asyncCall(call);
        QVERIFY(activate.wait(qv::test::waitLimitMs));
        pending.waitForFinished();
        QVERIFY(!pending.isError());
        QDBusConnection::disconnectFromBus(QStringLiteral("second"));
    }

    // Switches the whole test application to the dark appearance: kept after every test that draws.
    void interactiveAppearanceIsDark()
    {
        test::TestTree tree;
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        applyInteractiveAppearance(*app);
        QVERIFY(Theme::applicationAppearance() == Appearance::dark);
        // Palette colours are compared with the dark half of each theme colour, so widgets that
        // draw from the palette follow the appearance as well.
        QCOMPARE(app->palette().color(QPalette::Window), Theme::windowBackground().dark);
        QCOMPARE(app->palette().color(QPalette::Text), Theme::textPrimary().dark);
        QCOMPARE(QApplication::font().pixelSize(), 13);
        AppState state;
        AppDelegate delegate(false);
        // Built after the appearance is applied, so the saved picture shows a window that started
        // out dark.
        MainWindow window(state, delegate);
        window.show();
        QVERIFY(window.grab().save(test::artifactsDir() + QStringLiteral("/main-window-dark.png")));
    }

    void lockFileAloneTellsACopyWithoutBus()
    {
        QTemporaryDir runtime;
        const Path lock = Path(runtime.path().toStdString()) / "quillotaver.lock";
        // No connection was opened under this name, so the object is not connected and the lock
        // file has to decide alone.
        QDBusConnection noBus(QStringLiteral("absent"));
        {
            // The inner scope ends the life of both copies, second before first, so the check
            // after it sees the lock released.
            platform::SingleInstance first(noBus, lock);
            QCOMPARE(int(first.claim()), int(platform::SingleInstance::Claim::owner));
            QVERIFY(platform::SingleInstance::interactiveCopyRunning(noBus, lock));
            // Both objects are in one process, yet the second must be refused: the lock has to
            // tell holders apart by object, not by process.
            platform::SingleInstance second(noBus, lock);
            QCOMPARE(int(second.claim()), int(platform::SingleInstance::Claim::otherRunning));
        }
        // Released with its owner: nothing stale is left behind.
        QVERIFY(!platform::SingleInstance::interactiveCopyRunning(noBus, lock));
    }
};

QV_TEST_MAIN_WIDGETS(TestStartup)
#include "test_startup.moc"
