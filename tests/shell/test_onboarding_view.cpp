/*
 * Drives the onboarding sheet with key presses and clicks, then checks what it shows and what it
 * leaves behind. Each test builds a Rig, which gives the view a fixed access probe and program
 * path and records closes and opened URLs. Pages advance through the primary button, Return, Enter
 * or advance(), and one more step on the last page finishes. Results are read back from the
 * preferences store and from the login item's file.
 */
#include "core/Preferences.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Motion.h"
#include "platform/Autostart.h"
#include "platform/DefaultsStore.h"
#include "shell/ui/OnboardingView.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QStackedLayout>
#include <QtTest>

using namespace qv;
using qv::test::readText;
using qv::test::TestTree;

namespace {

// A fixture HOME, preferences over its own domain file, and a sheet with a recorded close and URL opener.
struct Rig {
    // Member order matters. The tree comes first so that the fixture HOME exists before the store
    // is opened, and the view comes last so that it is destroyed while the preferences and the
    // counters its callbacks use are still alive.
    TestTree tree;
    platform::DefaultsStore store { QStringLiteral("com.quillotaver.app") };
    Preferences prefs { store };
    int closed = 0;
    QList<QUrl> opened;
    Path program = tree.file(QStringLiteral("opt/quillotaver/bin/quillotaver"), 8);
    std::unique_ptr<OnboardingView> view;

    // The default probe reports access as not granted and names no folder.
    explicit Rig(OnboardingView::AccessProbe probe = { false, std::nullopt })
    {
        // The callbacks keep this Rig's address, so a Rig must stay where it was built.
        view = std::make_unique<OnboardingView>(prefs, [this] { ++closed; });
        view->setProbe([probe] { return probe; });
        view->setUrlOpener([this](const QUrl& url) { opened << url; });
        view->setProgramPath(program);
    }
    // Widgets are found by object name. findChild() gives null for an unknown name, so renaming
    // one in the view means renaming it in these accessors too.
    QAbstractButton* primary() const { return view->findChild<QAbstractButton*>(QStringLiteral("primaryButton")); }
    QAbstractButton* backButton() const { return view->findChild<QAbstractButton*>(QStringLiteral("backButton")); }
    Tag* accessTag() const { return view->findChild<Tag*>(QStringLiteral("fullDiskAccessTag")); }
    IconBadge* accessBadge() const { return view->findChild<IconBadge*>(QStringLiteral("fullDiskAccessBadge")); }
    QAbstractButton* accessButton() const
    {
        return view->findChild<QAbstractButton*>(QStringLiteral("fullDiskAccessButton"));
    }
    QAbstractButton* launchSwitch() const
    {
        return view->findChild<QAbstractButton*>(QStringLiteral("launchAtLoginSwitch"));
    }
    // Read from the layout itself and not from view->page(), so a page number that changes without
    // the layout following is noticed.
    int stackIndex() const
    {
        return view->findChild<QStackedLayout*>(QStringLiteral("onboardingPages"))->currentIndex();
    }
    // The shown page fills the pages' area: a page first shown by a switch is laid out then, not at the start.
    bool shownPageFills() const
    {
        const QWidget* page = view->findChild<QStackedLayout*>(QStringLiteral("onboardingPages"))->currentWidget();
        // geometry() is in the parent's coordinates, so equality with the parent's rect means the
        // page starts at 0,0 and has the full size.
        return page && page->isVisible() && !page->rect().isEmpty() && page->geometry() == page->parentWidget()->rect();
    }
    void save(const char* name) const
    {
        QVERIFY(view->grab().save(qv::test::artifactsDir() + QLatin1Char('/') + QLatin1String(name)));
    }
};

} // namespace

class TestOnboardingView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kit::installFonts();
        // The tests compare pages right after a click with no waiting, which a running animation
        // could upset.
        kit::setReduceMotionOverride(true);
    }

    // Three pages in order, Return advancing like the button; finishing writes the flag and the login item.
    void walkThroughAndFinish()
    {
        // The refused folder named here is the one the access button must open further down.
        Rig rig({ false, Path("/home/someone/private") });
        rig.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        QCOMPARE(rig.view->size(), QSize(700, 520));
        QCOMPARE(rig.stackIndex(), 0);
        QVERIFY(!rig.backButton()->isVisible());
        QCOMPARE(rig.primary()->text(), QStringLiteral("继续"));
        rig.save("onboarding-page0.png");

        // The key goes to the sheet itself, so Return has to work without the button being the
        // target.
        QTest::keyClick(rig.view.get(), Qt::Key_Return);
        QCOMPARE(rig.view->page(), 1);
        QCOMPARE(rig.stackIndex(), 1);
        QVERIFY(rig.shownPageFills());
        QVERIFY(rig.backButton()->isVisible());
        QCOMPARE(rig.accessTag()->text(), QStringLiteral("未授权"));
        QCOMPARE(rig.accessTag()->color(), Theme::warning());
        QCOMPARE(rig.accessBadge()->gradient(), Theme::alertGradient());
        QVERIFY(rig.accessButton()->isVisible());
        // isVisible() is true even for a widget cut off by its window. Mapping the far corner into
        // the sheet shows that the button fits inside the 700 by 520 area.
        QVERIFY(rig.view->rect().contains(
            rig.accessButton()->mapTo(rig.view.get(), rig.accessButton()->rect().bottomRight())));
        QVERIFY(rig.accessButton()->width() > 0);
        QTest::mouseClick(rig.accessButton(), Qt::LeftButton);
        QCOMPARE(rig.opened, QList<QUrl>({ QUrl::fromLocalFile(QStringLiteral("/home/someone/private")) }));
        rig.save("onboarding-page1.png");

        QTest::mouseClick(rig.backButton(), Qt::LeftButton);
        QCOMPARE(rig.view->page(), 0);
        QTest::mouseClick(rig.primary(), Qt::LeftButton);
        // Key_Enter is the keypad's key, separate from Key_Return. The click before it goes from
        // page 0 to 1, this key from 1 to 2.
        QTest::keyClick(rig.view.get(), Qt::Key_Enter);
        QCOMPARE(rig.view->page(), 2);
        QCOMPARE(rig.primary()->text(), QStringLiteral("开始使用"));
        QVERIFY(rig.shownPageFills());
        // On a first run the switch starts on although no login item exists yet. The check below
        // shows that reaching the last page has not written one.
        QVERIFY(rig.launchSwitch()->isChecked());
        rig.save("onboarding-page2.png");

        QVERIFY(!platform::Autostart::isEnabled(OnboardingView::loginItemId));
        QCOMPARE(rig.closed, 0);
        QTest::keyClick(rig.view.get(), Qt::Key_Return);
        QCOMPARE(rig.closed, 1);
        QVERIFY(rig.prefs.onboardingDone());
        // Asks the store by key as well, so the flag is known to have got past the Preferences
        // object.
        QCOMPARE(rig.store.boolValue(QStringLiteral("onboardingDone")), std::optional<bool>(true));
        QVERIFY(platform::Autostart::isEnabled(OnboardingView::loginItemId));
        const QString entry = readText(platform::Autostart::entryPath(OnboardingView::loginItemId));
        // The newlines at both ends force a match of the whole line. The quotes keep a program
        // path with spaces in one piece.
        QVERIFY2(entry.contains(QStringLiteral("\nExec=\"") + displayPath(rig.program) + QStringLiteral("\"\n")),
            qPrintable(entry));
        QCOMPARE(rig.view->page(), 2);
    }

    // Granted: the first card says so, in the brand look, with no button.
    void grantedAccessHidesButton()
    {
        Rig rig({ true, std::nullopt });
        rig.view->show();
        rig.view->advance();
        QCOMPARE(rig.accessTag()->text(), QStringLiteral("已授权"));
        QCOMPARE(rig.accessTag()->color(), Theme::success());
        QCOMPARE(rig.accessBadge()->gradient(), Theme::brandGradient());
        QVERIFY(!rig.accessButton()->isVisible());
    }

    // Shown again after finishing, the switch follows the real login item; switching it off removes it.
    void replayFollowsLoginItem()
    {
        Rig rig;
        // With the flag set, the switch must show the actual login item, which is missing, and not
        // the first-run default of on.
        rig.prefs.setOnboardingDone(true);
        rig.view->show();
        QVERIFY(!rig.launchSwitch()->isChecked());
        rig.view->hide();
        // Written while the sheet is hidden, so the second show() has to read the state again.
        platform::Autostart::write(OnboardingView::loginItemId, QStringLiteral("Quillotaver"), rig.program);
        rig.view->show();
        QVERIFY(rig.launchSwitch()->isChecked());
        rig.launchSwitch()->click();
        rig.view->advance();
        rig.view->advance();
        // Three steps from the first page: 0 to 1, 1 to 2, then finish, which closes once and
        // applies the switch.
        rig.view->advance();
        QCOMPARE(rig.closed, 1);
        QVERIFY(!std::filesystem::exists(platform::Autostart::entryPath(OnboardingView::loginItemId)));

        // After the flag was reset, the switch starts on whatever the login item is.
        Rig fresh;
        fresh.view->show();
        // This Rig has its own tree and never sets the flag, so the first-run default applies
        // again even though the login item was just removed.
        QVERIFY(fresh.launchSwitch()->isChecked());
    }

    // The option switches write their preferences at once.
    void optionSwitchesWriteThrough()
    {
        Rig rig;
        rig.view->show();
        auto* confirm = rig.view->findChild<QAbstractButton*>(QStringLiteral("confirmBeforeCleanSwitch"));
        auto* notify = rig.view->findChild<QAbstractButton*>(QStringLiteral("notificationsSwitch"));
        // Both options are on in an untouched store, so one click on each must store false.
        QVERIFY(confirm->isChecked() && notify->isChecked());
        confirm->click();
        notify->click();
        QCOMPARE(rig.store.boolValue(QStringLiteral("confirmBeforeClean")), std::optional<bool>(false));
        QCOMPARE(rig.store.boolValue(QStringLiteral("notificationsEnabled")), std::optional<bool>(false));
        // Changing options must not count as finishing the onboarding.
        QVERIFY(!rig.prefs.onboardingDone());
    }
};

QV_TEST_MAIN_WIDGETS(TestOnboardingView)
#include "test_onboarding_view.moc"
