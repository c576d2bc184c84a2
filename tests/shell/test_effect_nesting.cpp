/*
 * Looks for graphics effects nested inside one another by touring the real main window and the
 * settings window. At each stop nestedEffects() searches the widget tree and grab() paints it, so
 * a fault can show as a found pair or as a QPainter warning counted by the message handler. The
 * tour goes through the modules, the sidebar groups, the failure and onboarding cards and the
 * settings tabs. Findings are gathered along the way and judged at the end, so one run reports
 * them all.
 */
#include "core/AppEvents.h"
#include "core/Preferences.h"
#include "kit/Fonts.h"
#include "kit/Motion.h"
#include "platform/DefaultsStore.h"
#include "shell/AppState.h"
#include "shell/CleanScheduler.h"
#include "shell/NavEntry.h"
#include "shell/ui/RootView.h"
#include "shell/ui/SettingsView.h"
#include "shell/ui/Sidebar.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QGraphicsEffect>
#include <QSet>
#include <QtTest>

using namespace qv;
using qv::test::TestTree;

namespace {

// Builds a readable name from class, object name and accessible name, leaving out what is empty,
// such as QWidget#card "Title". The result is also part of the key under which faults are grouped.
QString describe(const QWidget* w)
{
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        name += QLatin1Char('#') + w->objectName();
    if (!w->accessibleName().isEmpty())
        name += QStringLiteral(" \"") + w->accessibleName() + QLatin1Char('"');
    return name;
}

// Every widget below `root` with an enabled graphics effect inside an ancestor that also has one: Qt paints
// such a pair with two painters on one device, which shows as warnings and missing or broken drawing.
QStringList nestedEffects(const QWidget* root)
{
    QStringList found;
    // findChildren() does not return root itself, but the walk upwards below does include it: it
    // stops at root's parent. A child with an effect inside a root with one is therefore found.
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->graphicsEffect() || !w->graphicsEffect()->isEnabled())
            continue;
        for (const QWidget* up = w->parentWidget(); up && up != root->parentWidget(); up = up->parentWidget()) {
            if (up->graphicsEffect() && up->graphicsEffect()->isEnabled()) {
                found << describe(w) + QStringLiteral(" inside ") + describe(up);
                // Reports the nearest enclosing effect only. With effects on A, B in A and C in B,
                // the result is B inside A and C inside B, without C inside A.
                break;
            }
        }
    }
    return found;
}

// Global because Qt takes a plain function as message handler, which cannot carry state of its
// own.
int g_painterWarnings = 0;
QtMessageHandler g_previous = nullptr;

void countPainterWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QStringLiteral("QPainter::")))
        ++g_painterWarnings;
    // Counted or not, each message goes on to the handler that was installed before, so the usual
    // test output is kept.
    g_previous(type, context, message);
}

} // namespace

class TestEffectNesting : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kit::installFonts();
        kit::setReduceMotionOverride(true);
        g_previous = qInstallMessageHandler(countPainterWarnings);
    }

    void cleanupTestCase() { qInstallMessageHandler(g_previous); }

    // The real window with every module's real screen, every sidebar group opened, and the cards over it.
    void noEffectInsideAnother()
    {
        // The order of these locals matters: they are destroyed in reverse, so the view goes
        // before the state, preferences, store and home it was built on.
        TestTree tree;
        platform::DefaultsStore store { QStringLiteral("com.quillotaver.app") };
        Preferences prefs { store };
        // Keeps the onboarding card out of the way until the test asks for it by name further
        // down.
        prefs.setOnboardingDone(true);
        AppState state;
        CleanScheduler scheduler;
        RootView::Services services;
        services.defaults = &store;
        services.probeAccess = [] { return FullDiskAccess::Status::granted; };
        services.probeFolder = [](const Path&) { return FullDiskAccess::Status::granted; };
        services.consumeSettingsRequest = [](double) { return false; };
        services.revealApplication = [] {};
        RootView view(state, prefs, scheduler, services);
        view.resize(1200, 760);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // Keyed by the pair, so a fault in a shared part such as the sidebar gives one line
        // listing its places instead of one line per screen.
        QMap<QString, QStringList> faults; // the nested pair -> where it was seen
        const auto walk = [&](const QString& where, const QWidget* root) {
            for (const QString& pair : nestedEffects(root)) {
                if (!faults.value(pair).contains(where))
                    faults[pair] << where;
            }
        };

        QSet<QString> screens;
        for (Module m : allModules()) {
            state.setModule(m);
            // Lets the work queued by the change of module run, so that the screen is looked at
            // after it was built and laid out.
            QCoreApplication::processEvents();
            QVERIFY2(view.screen(m), qPrintable(toString(m)));
            screens << QString::fromLatin1(view.screen(m)->metaObject()->className());
            walk(toString(m), &view);
            // The picture is thrown away. The call is made for the painting, which is what can set
            // off the counted warnings.
            view.grab();
        }
        QVERIFY2(screens.size() > 2, "the real screens are built, not only placeholders");

        for (const NavEntry& entry : NavEntry::sidebar()) {
            // Entries without a group have nothing to open and are passed over.
            if (const auto group = entry.group()) {
                view.sidebar()->toggleGroup(*group, false);
                QCoreApplication::processEvents();
                QCOMPARE(view.sidebar()->expandedGroup(), group->id);
                walk(QStringLiteral("sidebar ") + group->id, &view);
                view.grab();
            }
        }

        CleanReport report;
        report.failures.append({ Path("/x/a"), QStringLiteral("权限不足") });
        view.showFailureNotice(CleanFailureNotice(report));
        QCoreApplication::processEvents();
        QVERIFY(view.failureCard());
        walk(QStringLiteral("failure card"), &view);
        view.grab();
        // The failure card is taken away first, so that the onboarding stop is not a mix of both
        // cards.
        view.showFailureNotice(std::nullopt);
        view.setShowOnboarding(true);
        QCoreApplication::processEvents();
        QVERIFY(view.onboardingCard());
        walk(QStringLiteral("onboarding"), &view);
        view.grab().save(qv::test::artifactsDir() + QStringLiteral("/effect_nesting_root.png"));

        // A window of its own, not a child of view, so it is searched from its own root.
        SettingsView settings(prefs, scheduler);
        settings.show();
        QVERIFY(QTest::qWaitForWindowExposed(&settings));
        for (int tab = 0; tab < settings.tabs()->count(); ++tab) {
            settings.setTab(tab);
            QCoreApplication::processEvents();
            walk(QStringLiteral("settings tab %1").arg(tab), &settings);
            settings.grab();
        }

        QStringList lines;
        for (auto it = faults.cbegin(); it != faults.cend(); ++it)
            lines << it.key() + QStringLiteral(" (") + it.value().join(QStringLiteral(", ")) + QLatin1Char(')');
        QVERIFY2(faults.isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
        // Covers the painting of the whole tour, and also catches painter trouble that has no
        // nested pair behind it.
        QCOMPARE(g_painterWarnings, 0);
    }
};

QV_TEST_MAIN_WIDGETS(TestEffectNesting)
#include "test_effect_nesting.moc"
