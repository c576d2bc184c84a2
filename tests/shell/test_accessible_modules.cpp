/*
 * Opens the real root view and settings window and walks their accessibility trees for controls
 * that have no name. Each test builds a Rig, which wires the view to a temporary tree and to
 * probes that report access as granted. The module test is data-driven with one row per module
 * that has a screen, and it lets scans finish before it reads the screen.
 */
#include "core/Preferences.h"
#include "kit/Fonts.h"
#include "kit/Motion.h"
#include "kit/ScanButton.h"
#include "platform/DefaultsStore.h"
#include "platform/Profile.h"
#include "shell/AppState.h"
#include "shell/CleanScheduler.h"
#include "shell/MenuBarHelper.h"
#include "shell/Module.h"
#include "shell/ui/InteractiveApp.h"
#include "shell/ui/ModuleRegistry.h"
#include "shell/ui/RootView.h"
#include "shell/ui/SettingsView.h"
#include "support/AccessibleWalk.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QAccessible>
#include <QtTest>

using namespace qv;
using qv::test::AccessibleWalk;
using qv::test::TestTree;

namespace {

// Member order matters: the view is declared last and so destroyed first, while the state,
// preferences, scheduler and helper it was given still exist.
struct Rig {
    TestTree tree;
    platform::DefaultsStore store { QStringLiteral("com.quillotaver.app") };
    Preferences prefs { store };
    AppState state;
    CleanScheduler scheduler;
    MenuBarHelper helper;
    std::unique_ptr<RootView> view;

    Rig()
    {
        prefs.setOnboardingDone(true);
        RootView::Services services;
        services.defaults = &store;
        services.probeAccess = [] { return FullDiskAccess::Status::granted; };
        services.probeFolder = [](const Path&) { return FullDiskAccess::Status::granted; };
        // Captures the Rig's own address, so a Rig has to stay where it was built.
        services.consumeSettingsRequest = [this](double age) { return helper.consumeOpenSettingsRequest(age); };
        services.revealApplication = [] {};
        view = std::make_unique<RootView>(state, prefs, scheduler, services);
        view->resize(1200, 760);
        view->show();
        QApplication::setActiveWindow(view.get());
    }
};

} // namespace

class TestAccessibleModules : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kit::installFonts();
        // Set once for the whole run, before the first window exists, together with the fonts and
        // the appearance.
        kit::setReduceMotionOverride(true);
        applyInteractiveAppearance(*qApp);
        platform::Profile::setCurrent(platform::Profile::linux());
    }

    void everyInteractiveElementIsNamed_data()
    {
        QTest::addColumn<Module>("module");
        for (Module m : allModules())
            if (ModuleRegistry::shared().hasScreen(m))
                QTest::newRow(qPrintable(toString(m))) << m;
    }

    // The settled screen of each module, read as a reader reads it: nothing that takes a press or a tick
    // without a name, and nothing of the screens behind it.
    void everyInteractiveElementIsNamed()
    {
        QFETCH(Module, module);
        Rig rig;
        QVERIFY(QTest::qWaitForWindowActive(rig.view.get()));
        rig.state.setModule(module);
        // The screen may appear only after events have run, so this polls until there is one and
        // it is visible.
        QTRY_VERIFY(rig.view->currentScreen() && rig.view->currentScreen()->isVisible());
        QWidget* screen = rig.view->currentScreen();
        // A scan still running would leave the screen unsettled, so each button gets up to 20
        // seconds to stop scanning.
        for (ScanButton* scan : screen->findChildren<ScanButton*>())
            QTRY_VERIFY_WITH_TIMEOUT(!scan->isScanning(), 20000);
        // Gives the event loop a moment to bring in what a finished scan still has to show.
        QTest::qWait(50);
        const AccessibleWalk walk = AccessibleWalk::of(QAccessible::queryAccessibleInterface(screen));
        qInfo("%s: %d elements, %d interactive, %d unnamed", qPrintable(toString(module)), walk.elements,
            walk.interactive, int(walk.unnamed.size()));
        QVERIFY2(walk.unnamed.isEmpty(), qPrintable(walk.unnamed.join(u' ')));
        // Guards against an empty pass: a walk that found no controls would have no unnamed ones
        // either.
        QVERIFY(walk.interactive > 0);
    }

    // The settings window is a dialog to readers, its controls are named, and no name speaks of another
    // system's file manager.
    void settingsWindowIsADialog()
    {
        Rig rig;
        SettingsView* settings = openSettingsWindow();
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(settings);
        QCOMPARE(window->role(), QAccessible::Dialog);
        QVERIFY(!window->text(QAccessible::Name).isEmpty());
        // Visits tabs 0 to 4, with a short wait after each switch so that the page is built before
        // the walk. The bound is fixed here, so a sixth tab would need it raised.
        for (int tab = 0; tab < 5; ++tab) {
            settings->setTab(tab);
            QTest::qWait(20);
            const AccessibleWalk walk = AccessibleWalk::of(window);
            QVERIFY2(walk.unnamed.isEmpty(), qPrintable(walk.unnamed.join(u' ')));
            for (const QString& name : walk.names)
                QVERIFY2(!name.contains(QStringLiteral("访达")), qPrintable(name));
        }
        settings->close();
    }
};

QV_TEST_MAIN_WIDGETS(TestAccessibleModules)
#include "test_accessible_modules.moc"
