#include "core/Preferences.h"
#include "kit/ButtonStyles.h"
#include "kit/Fonts.h"
#include "kit/Motion.h"
#include "kit/ScanButton.h"
#include "platform/DefaultsStore.h"
#include "shell/AppDelegate.h"
#include "shell/AppState.h"
#include "shell/CleanScheduler.h"
#include "shell/MenuBarHelper.h"
#include "shell/ui/AppCommands.h"
#include "shell/ui/InteractiveApp.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/ModuleRegistry.h"
#include "shell/ui/RootView.h"
#include "shell/ui/Sidebar.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLayout>
#include <QMenuBar>
#include <QtTest>

using namespace qv;
using qv::test::TestTree;

namespace {

// The part of `w` that its ancestors up to `top` leave visible, in `top`'s coordinates.
QRect visibleRect(const QWidget* w, const QWidget* top)
{
    QRect r(w->mapTo(top, QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
        r &= QRect(p->mapTo(top, QPoint(0, 0)), p->size());
    return r & top->rect();
}

// Whether `w` lies inside a scroll area below `top` (a row that cannot fit may scroll).
bool insideScrollArea(const QWidget* w, const QWidget* top)
{
    for (const QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(p))
            return true;
    return false;
}

} // namespace

class TestWindowFit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kit::installFonts();
        kit::setReduceMotionOverride(true);
        applyInteractiveAppearance(*qApp);
    }

    // The main window at its smallest still gives the root view its whole minimum under the menu bar.
    void mainWindowMinimumLeavesTheViewItsMinimum()
    {
        TestTree tree;
        AppState state;
        AppDelegate delegate(false);
        MainWindow window(state, delegate);
        AppCommands commands(state, delegate, {});
        commands.buildMenus(window.menuBar(), &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(window.minimumSizeHint());
        window.resize(1, 1); // the window system keeps it at its minimum
        QTRY_VERIFY2(window.rootView()->height() >= RootView::minimumHeight,
            qPrintable(QString::number(window.rootView()->height())));
        QTRY_VERIFY(window.rootView()->width() >= RootView::minimumWidth);
        QVERIFY(window.menuBar()->isVisible());
        QVERIFY(window.minimumSize().height() < RootView::minimumHeight + 60); // no more than the menu bar
    }

    // At 1020 × 660 every finished screen, the sidebar and its disk card lie inside the window, every button
    // outside a scroll area is whole, and the layouts ask for no more than the minimum.
    void minimumSizeFitsEveryFinishedScreen_data()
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

    void minimumSizeFitsEveryFinishedScreen()
    {
        QFETCH(Module, module);
        QFETCH(bool, banner);
        TestTree tree;
        platform::DefaultsStore store { QStringLiteral("com.quillotaver.app") };
        Preferences prefs { store };
        prefs.setOnboardingDone(true);
        AppState state;
        CleanScheduler scheduler;
        MenuBarHelper helper;
        RootView::Services services;
        services.defaults = &store;
        services.probeAccess
            = [banner] { return banner ? FullDiskAccess::Status::denied : FullDiskAccess::Status::granted; };
        services.probeFolder = [](const Path&) { return FullDiskAccess::Status::granted; };
        services.consumeSettingsRequest = [&helper](double age) { return helper.consumeOpenSettingsRequest(age); };
        services.revealApplication = [] {};
        RootView view(state, prefs, scheduler, services);
        state.setModule(module);
        view.resize(RootView::minimumWidth, RootView::minimumHeight);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(view.currentScreen() && view.currentScreen()->isVisible());
        // A screen that scans as it appears swaps its controls when the scan ends: measure the settled screen.
        for (ScanButton* scan : view.currentScreen()->findChildren<ScanButton*>())
            QTRY_VERIFY_WITH_TIMEOUT(!scan->isScanning(), 60'000);

        QVERIFY(view.minimumSizeHint().width() <= RootView::minimumWidth);
        QVERIFY2(view.minimumSizeHint().height() <= RootView::minimumHeight,
            qPrintable(QStringLiteral("minimum height %1").arg(view.minimumSizeHint().height())));
        QCOMPARE(view.size(), QSize(RootView::minimumWidth, RootView::minimumHeight));

        const QWidget* footer = view.sidebar()->footer();
        QCOMPARE(visibleRect(footer, &view), QRect(footer->mapTo(&view, QPoint(0, 0)), footer->size()));

        QWidget* screen = view.currentScreen();
        QVERIFY(screen && screen->isVisible());
        QVERIFY(view.rect().contains(QRect(screen->mapTo(&view, QPoint(0, 0)), screen->size())));
        for (QAbstractButton* button : screen->findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(screen) || insideScrollArea(button, screen))
                continue;
            const QRect whole(button->mapTo(&view, QPoint(0, 0)), button->size());
            QVERIFY2(visibleRect(button, &view) == whole,
                qPrintable(QStringLiteral("%1 \"%2\" is cut: %3,%4 %5x%6")
                               .arg(QString::fromLatin1(button->metaObject()->className()), button->text())
                               .arg(whole.x())
                               .arg(whole.y())
                               .arg(whole.width())
                               .arg(whole.height())));
        }
        QVERIFY(view.grab().save(test::artifactsDir() + QStringLiteral("/minimum-") + toString(module)
            + (banner ? QStringLiteral("-banner") : QString()) + QStringLiteral(".png")));
    }
};

QV_TEST_MAIN_WIDGETS(TestWindowFit)
#include "test_window_fit.moc"
