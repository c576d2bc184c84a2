#include "core/AppEvents.h"
#include "core/Preferences.h"
#include "kit/Banner.h"
#include "kit/FocusRing.h"
#include "kit/Fonts.h"
#include "kit/Motion.h"
#include "kit/ScanButton.h"
#include "platform/Autostart.h"
#include "platform/DefaultsStore.h"
#include "privacy/PrivacyModel.h"
#include "privacy/ui/PrivacyView.h"
#include "shell/AppDelegate.h"
#include "shell/AppState.h"
#include "shell/CleanScheduler.h"
#include "shell/MenuBarHelper.h"
#include "shell/ui/AppCommands.h"
#include "shell/ui/InteractiveApp.h"
#include "shell/ui/ModuleRegistry.h"
#include "shell/ui/NoticeOverlay.h"
#include "shell/ui/OnboardingView.h"
#include "shell/ui/RootView.h"
#include "shell/ui/SettingsView.h"
#include "shell/ui/Sidebar.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QAction>
#include <QMenuBar>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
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

    explicit Rig(bool onboardingDone, bool accessBanner = false)
    {
        prefs.setOnboardingDone(onboardingDone);
        RootView::Services services;
        services.defaults = &store;
        services.probeAccess = [accessBanner] {
            return accessBanner ? FullDiskAccess::Status::denied : FullDiskAccess::Status::granted;
        };
        services.probeFolder = [](const Path&) { return FullDiskAccess::Status::granted; };
        services.consumeSettingsRequest = [this](double age) { return helper.consumeOpenSettingsRequest(age); };
        services.revealApplication = [] {};
        view = std::make_unique<RootView>(state, prefs, scheduler, services);
        view->resize(1200, 760);
        view->show();
        QApplication::setActiveWindow(view.get());
    }
};

QRect boxIn(const QWidget* w, const QWidget* top)
{
    return QRect(w->mapTo(top, QPoint(0, 0)), w->size());
}

// What a stop belongs to: 0 the window's own controls, 1 the sidebar, 2 a banner, 3 the screen, 4 anything else.
int regionOf(const QWidget* w, const RootView& view)
{
    for (const QWidget* p = w; p && p != &view; p = p->parentWidget()) {
        if (p->objectName() == QStringLiteral("windowControls"))
            return 0;
        if (p == view.sidebar())
            return 1;
        if (qobject_cast<const Banner*>(p))
            return 2;
        if (p == view.currentScreen())
            return 3;
    }
    return 4;
}

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kit::installFonts();
        kit::setReduceMotionOverride(true);
        applyInteractiveAppearance(*qApp);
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

    // The settings tabs ring the current tab and take the arrows; the exclusions tab's rule switches ring too,
    // also on a rule that is off.
    void settingsTabsAndRuleRowsRing()
    {
        TestTree tree;
        SettingsView* settings = openSettingsWindow();
        QVERIFY(QTest::qWaitForWindowActive(settings));
        QTabBar* bar = settings->tabs()->tabBar();
        settings->closeButton()->setFocus(Qt::MouseFocusReason);
        const QImage rest = bar->grab().toImage();
        QTest::keyClick(settings->closeButton(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), bar);
        QVERIFY(kit::showsFocusRing(bar));
        QVERIFY(bar->grab().toImage() != rest);
        QTest::keyClick(bar, Qt::Key_Right);
        QCOMPARE(settings->tab(), 1);
        QVERIFY(settings->grab().save(test::artifactsDir() + QStringLiteral("/focus-settings-tabs.png")));

        settings->setTab(3);
        QWidget* ruleSwitch = nullptr;
        for (int i = 0; i < 60 && !ruleSwitch; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* w = QApplication::focusWidget();
            if (w && w->parentWidget() && w->parentWidget()->objectName() == QStringLiteral("ruleRow"))
                ruleSwitch = w;
        }
        QVERIFY2(ruleSwitch, "Tab never reaches a rule's switch");
        QTest::keyClick(ruleSwitch, Qt::Key_Space); // the rule goes off, its row is veiled
        QVERIFY(!static_cast<QAbstractButton*>(ruleSwitch)->isChecked());
        QVERIFY(kit::showsFocusRing(ruleSwitch));
        QVERIFY(settings->grab().save(test::artifactsDir() + QStringLiteral("/focus-settings-rule-row.png")));
        QTest::keyClick(ruleSwitch, Qt::Key_Space);
        settings->close();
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

    // Tab from the window's first control round to it again: the sidebar, then the banner, then the screen's
    // controls top to bottom and left to right along a line, every one of them, none of a hidden screen.
    void tabWalksTheWindowInReadingOrder_data()
    {
        QTest::addColumn<Module>("module");
        QTest::addColumn<bool>("banner");
        for (Module m : allModules()) {
            if (!ModuleRegistry::shared().hasScreen(m))
                continue;
            QTest::newRow(qPrintable(toString(m))) << m << false;
            QTest::newRow(qPrintable(toString(m) + QStringLiteral(" under the access banner"))) << m << true;
        }
    }

    void tabWalksTheWindowInReadingOrder()
    {
        QFETCH(Module, module);
        QFETCH(bool, banner);
        Rig rig(true, banner);
        QVERIFY(QTest::qWaitForWindowActive(rig.view.get()));
        // Another screen first, so a hidden one is still hosted behind the shown one.
        const Module other = module == Module::dashboard ? Module::activity : Module::dashboard;
        rig.state.setModule(other);
        QTRY_VERIFY(rig.view->currentScreen() && rig.view->currentScreen()->isVisible());
        QWidget* const first = rig.view->currentScreen();
        rig.state.setModule(module);
        QTRY_VERIFY(
            rig.view->currentScreen() && rig.view->currentScreen() != first && rig.view->currentScreen()->isVisible());
        QWidget* screen = rig.view->currentScreen();
        // The privacy screen scans, then lists the saved networks, as it first appears; its controls come after.
        if (auto* privacy = qobject_cast<PrivacyView*>(screen))
            QTRY_VERIFY_WITH_TIMEOUT(
                privacy->model()->hasScanned() && !privacy->model()->scanning() && !privacy->model()->wifiLoading(),
                60'000);
        // A scan that ends mid-walk swaps its button: walk the settled screen.
        for (ScanButton* scan : screen->findChildren<ScanButton*>())
            QTRY_VERIFY_WITH_TIMEOUT(!scan->isScanning(), 60'000);
        // Screens that scan as they appear show their controls once the scan is over; a loaded machine takes longer.
        const auto hasTabStop = [screen] {
            for (QWidget* w : screen->findChildren<QWidget*>())
                if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(screen) && w->isEnabled())
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(hasTabStop(), 60'000);
        QList<QWidget*> hidden;
        for (QWidget* w : screen->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w != screen && !w->isVisible())
                hidden << w;
        QVERIFY(!hidden.isEmpty());

        rig.view->setFocus(Qt::OtherFocusReason);
        QList<QWidget*> visited;
        for (int i = 0; i < 300; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* w = QApplication::focusWidget();
            QVERIFY(w);
            if (!visited.isEmpty() && w == visited.first())
                break;
            QVERIFY2(!visited.contains(w), "Tab came round before the first control");
            visited << w;
        }
        QVERIFY(!visited.isEmpty());
        int region = 0;
        QList<QWidget*> onScreen;
        bool sawBanner = false;
        for (QWidget* w : visited) {
            QVERIFY2(w->isVisible() && w->isEnabled(), qPrintable(w->objectName()));
            for (QWidget* h : hidden)
                QVERIFY2(!h->isAncestorOf(w), "Tab reached a hidden screen");
            const int r = regionOf(w, *rig.view);
            QVERIFY2(r >= region,
                qPrintable(QStringLiteral("%1 after region %2")
                               .arg(QString::fromLatin1(w->metaObject()->className()))
                               .arg(region)));
            region = r;
            sawBanner |= r == 2;
            if (r == 3)
                onScreen << w;
        }
        QCOMPARE(sawBanner, banner);
        QCOMPARE(regionOf(visited.first(), *rig.view) <= 1, true);

        // Every control of the screen that takes Tab is in the walk.
        for (QWidget* w : screen->findChildren<QWidget*>()) {
            if (w->isVisibleTo(rig.view.get()) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)
                && !w->focusProxy() && !qobject_cast<QScrollArea*>(w))
                QVERIFY2(onScreen.contains(w),
                    qPrintable(QStringLiteral("%1 \"%2\" is never reached")
                                   .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())));
        }
        // Never back up to a control wholly above one already passed; along one line from left to right.
        for (qsizetype j = 1; j < onScreen.size(); ++j) {
            const QRect b = boxIn(onScreen[j], screen);
            for (qsizetype i = 0; i < j; ++i)
                QVERIFY2(b.bottom() >= boxIn(onScreen[i], screen).top(),
                    qPrintable(QStringLiteral("Tab jumps back up the screen: %1 \"%2\" %3,%4 %5x%6 after %7 \"%8\"")
                                   .arg(QString::fromLatin1(onScreen[j]->metaObject()->className()),
                                       onScreen[j]->accessibleName())
                                   .arg(b.x())
                                   .arg(b.y())
                                   .arg(b.width())
                                   .arg(b.height())
                                   .arg(QString::fromLatin1(onScreen[i]->metaObject()->className()),
                                       onScreen[i]->accessibleName())));
            const QRect a = boxIn(onScreen[j - 1], screen);
            const bool sameLine = a.top() < b.center().y() && b.center().y() < a.bottom() && b.top() < a.center().y();
            if (sameLine)
                QVERIFY2(b.left() > a.left(), "Tab runs right to left along a line");
        }
        QVERIFY(!onScreen.isEmpty());
        for (QWidget* w : onScreen)
            QVERIFY2(!qobject_cast<QScrollArea*>(w), "a scroll area takes the focus without showing it");
        QVERIFY(kit::showsFocusRing(QApplication::focusWidget()));
        // The picture with the focus on the screen's last control.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), visited.last());
        QVERIFY(kit::showsFocusRing(visited.last()));
        QVERIFY(rig.view->grab().save(test::artifactsDir() + QStringLiteral("/tab-") + toString(module)
            + (banner ? QStringLiteral("-banner") : QString()) + QStringLiteral(".png")));
    }
};

QV_TEST_MAIN_WIDGETS(TestKeyboard)
#include "test_keyboard.moc"
