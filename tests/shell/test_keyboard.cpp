#include "core/AppEvents.h"
#include "core/Preferences.h"
#include "kit/FocusRing.h"
#include "kit/Fonts.h"
#include "kit/Motion.h"
#include "platform/Autostart.h"
#include "platform/DefaultsStore.h"
#include "shell/AppDelegate.h"
#include "shell/AppState.h"
#include "shell/CleanScheduler.h"
#include "shell/MenuBarHelper.h"
#include "shell/ui/AppCommands.h"
#include "shell/ui/NoticeOverlay.h"
#include "shell/ui/OnboardingView.h"
#include "shell/ui/RootView.h"
#include "shell/ui/SettingsView.h"
#include "shell/ui/Sidebar.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QAction>
#include <QMenuBar>
#include <QtTest>

using namespace qv;
using qv::test::TestTree;

namespace {

struct Rig {
    TestTree tree;
    platform::DefaultsStore store { QStringLiteral("com.quillotaver.app") };
    Preferences prefs { store };
    AppState state;
    CleanScheduler scheduler;
    MenuBarHelper helper;
    std::unique_ptr<RootView> view;

    explicit Rig(bool onboardingDone)
    {
        prefs.setOnboardingDone(onboardingDone);
        RootView::Services services;
        services.defaults = &store;
        services.probeAccess = [] { return FullDiskAccess::Status::granted; };
        services.probeFolder = [](const Path&) { return FullDiskAccess::Status::granted; };
        services.consumeSettingsRequest = [this](double age) { return helper.consumeOpenSettingsRequest(age); };
        services.revealApplication = [] {};
        view = std::make_unique<RootView>(state, prefs, scheduler, services);
        view->resize(1200, 760);
        view->show();
        QApplication::setActiveWindow(view.get());
    }
};

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kit::installFonts();
        kit::setReduceMotionOverride(true);
    }

    // Escape leaves the introduction: marked seen, the login item untouched; Tab stays inside the sheet and
    // reaches its switches in reading order.
    void escapeDismissesTheOnboardingAndTabStaysInside()
    {
        Rig rig(false);
        QVERIFY(QTest::qWaitForWindowActive(rig.view.get()));
        OnboardingView* sheet = rig.view->onboardingCard();
        QVERIFY(sheet);
        sheet->advance();
        sheet->advance(); // the options page with its three switches
        QList<QWidget*> visited;
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget();
            QVERIFY2(sheet->isAncestorOf(visited.last()), "Tab left the sheet");
        }
        QStringList names;
        for (QWidget* w : visited.mid(0, 5))
            names << w->objectName();
        QCOMPARE(names,
            (QStringList { "launchAtLoginSwitch", "confirmBeforeCleanSwitch", "notificationsSwitch", "backButton",
                "primaryButton" }));
        QCOMPARE(visited.at(5), visited.at(0)); // round again
        QVERIFY(kit::showsFocusRing(visited.last()));
        QVERIFY(rig.view->grab().save(test::artifactsDir() + QStringLiteral("/onboarding-focus.png")));

        const bool loginBefore = platform::Autostart::isEnabled(OnboardingView::loginItemId);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!rig.view->onboardingCard());
        QVERIFY(rig.prefs.onboardingDone());
        QCOMPARE(platform::Autostart::isEnabled(OnboardingView::loginItemId), loginBefore);
    }

    // Replaying the introduction shows the login item as it stands, off as well as on.
    void replayShowsTheCurrentLoginSetting()
    {
        for (bool enabled : { false, true }) {
            Rig rig(true);
            if (enabled)
                QVERIFY(platform::Autostart::write(OnboardingView::loginItemId, QStringLiteral("Quillotaver"),
                    rig.tree.file(QStringLiteral("quillotaver"), 4))
                            .ok);
            else
                platform::Autostart::remove(OnboardingView::loginItemId);
            rig.prefs.setOnboardingDone(false); // what the Help menu's replay does first
            AppEvents::shared().postShowOnboarding();
            QTRY_VERIFY(rig.view->onboardingCard());
            QCOMPARE(rig.view->onboardingCard()->launchAtLogin(), enabled);
        }
    }

    // Escape, Ctrl+W and the close control close the settings window; Ctrl+, opens it and the menu shows it.
    void settingsWindowKeys()
    {
        TestTree tree;
        for (const QKeySequence& keys : { QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W) }) {
            SettingsView* settings = openSettingsWindow();
            QVERIFY(QTest::qWaitForWindowActive(settings));
            QVERIFY(kit::hasWindowChrome(settings));
            QVERIFY(!(settings->windowFlags() & Qt::WindowMaximizeButtonHint));
            // Opaque: a translucent window over the translucent main window may not be drawn at all on X.
            QVERIFY(!settings->testAttribute(Qt::WA_TranslucentBackground));
            QPointer<SettingsView> guard(settings);
            QTest::keySequence(settings, keys);
            QTRY_VERIFY(!guard);
        }
        SettingsView* settings = openSettingsWindow();
        QVERIFY(QTest::qWaitForWindowActive(settings));
        QPointer<SettingsView> guard(settings);
        settings->closeButton()->click();
        QTRY_VERIFY(!guard);

        AppState state;
        AppDelegate delegate(false);
        QWidget window;
        QMenuBar bar(&window);
        AppCommands commands(state, delegate, {});
        commands.buildMenus(&bar, &window);
        auto* open = bar.findChild<QAction*>(QStringLiteral("openSettings"));
        QVERIFY(open);
        QCOMPARE(open->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
        QCOMPARE(open->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Ctrl+,"));
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keySequence(&window, QKeySequence(Qt::CTRL | Qt::Key_Comma));
        QTRY_VERIFY(settingsWindow());
        settingsWindow()->close();
    }

    // From the window's own controls through the sidebar in reading order.
    void tabFollowsTheReadingOrderOfTheSidebar()
    {
        Rig rig(true);
        QVERIFY(QTest::qWaitForWindowActive(rig.view.get()));
        rig.view->sidebar()->item(Module::dashboard)->setFocus(Qt::MouseFocusReason);
        QList<int> tops;
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* w = QApplication::focusWidget();
            QVERIFY(rig.view->sidebar()->isAncestorOf(w));
            tops << w->mapTo(rig.view.get(), QPoint(0, 0)).y();
        }
        QVERIFY2(std::is_sorted(tops.begin(), tops.end()), "Tab jumps back up the sidebar");
    }
};

QV_TEST_MAIN_WIDGETS(TestKeyboard)
#include "test_keyboard.moc"
