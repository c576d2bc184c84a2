/*
 * Drives a real RootView with a fixture home, a hand-moved clock and probe screens, and checks
 * which screens it keeps, which cards, banners and toasts it shows, and what its screen host
 * passes on. A test that needs a view builds its own Rig, whose lambdas read the rig's plain
 * fields, so a test changes the outside world by assigning a field and then prompting the view.
 * Input goes in through AppState, AppEvents, the host or simulated clicks, and results come back
 * from the view, the state and the rig's counters. Module and toast changes made through AppState
 * are checked at once, whereas notices sent with the AppEvents post methods are waited for.
 */
#include "FakeClock.h"
#include "core/AppEvents.h"
#include "core/Format.h"
#include "core/Preferences.h"
#include "kit/Banner.h"
#include "kit/FailureSheet.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Motion.h"
#include "kit/ReleasableScreen.h"
#include "platform/DefaultsStore.h"
#include "platform/Reveal.h"
#include "shell/AppState.h"
#include "shell/CleanScheduler.h"
#include "shell/MenuBarHelper.h"
#include "shell/ui/AppScreenHost.h"
#include "shell/ui/ModuleRegistry.h"
#include "shell/ui/NoticeOverlay.h"
#include "shell/ui/OnboardingView.h"
#include "shell/ui/PlaceholderScreen.h"
#include "shell/ui/RootView.h"
#include "shell/ui/Sidebar.h"
#include "shell/ui/ToastBanner.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QLabel>
#include <QPixmapCache>
#include <QShortcut>
#include <QVBoxLayout>
#include <QtTest>

#include <QCoro/QCoroTask>

using namespace qv;
using qv::test::TestTree;

namespace {

// A screen that counts what reaches it: its build number and the Ctrl+R presses it received.
class ProbeScreen : public QWidget {
public:
    ProbeScreen(Module module, int serial, bool fdaDenied)
        : module(module)
        , serial(serial)
        , fdaDenied(fdaDenied)
    {
        // The context limits Ctrl+R to times when focus is in this screen or a child of it. With a
        // window-wide context the hidden probes would claim the same key too, and Qt reports such
        // a clash as ambiguous instead of activating a shortcut.
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { ++scans; });
        // Gives the screen something that can take keyboard focus, without which the shortcut
        // above would have no way to fire.
        auto* field = new QWidget(this);
        field->setFocusPolicy(Qt::StrongFocus);
        (new QVBoxLayout(this))->addWidget(field);
    }
    Module module;
    int serial;
    // Fixed at construction and not updated, so it shows what the access probe answered when the
    // screen was built.
    bool fdaDenied;
    int scans = 0;
};

// A probe screen the root view may release while it holds nothing.
class ReleasableProbe : public ProbeScreen, public kit::ReleasableScreen {
public:
    using ProbeScreen::ProbeScreen;
    // Read through the ReleasableScreen interface; a test flips holds to make the same screen
    // releasable or not.
    bool holdsUserState() const override { return holds; }
    bool holds = false;
};

using Status = FullDiskAccess::Status;

// A fixture HOME with the program's stores inside it, a scheduler that never runs a tool unless asked, and a
// registry that builds probe screens for every module but the dashboard (left to the placeholder).
struct Rig {
    // Members are constructed in this order and destroyed in reverse. The fixture home therefore
    // exists before the store is made, and the store, clock and registry outlive the view that
    // uses them.
    TestTree tree;
    platform::DefaultsStore store { QStringLiteral("com.quillotaver.app") };
    Preferences prefs { store };
    test::FakeClock clock;
    // Toast lifetimes run on the fake clock, so a toast expires when a test calls clock.advance()
    // and not because real time has passed.
    AppState state { nullptr, clock.singleShot() };
    CleanScheduler scheduler;
    MenuBarHelper helper;
    ModuleRegistry registry;
    // Read anew by the probe lambda at each call. Assigning it changes the next answer, but the
    // view's banner does not follow until something makes the view probe again.
    Status access = Status::granted;
    QList<Path> refusedFolders; // the probe folders that refuse a listing
    // Counts the probe screens made and also supplies their serial numbers. The dashboard's
    // placeholder is not included, since it does not come from these factories.
    int built = 0;
    int revealed = 0;
    // Declared last so that it is destroyed first, while the state, preferences and services it
    // was given still exist.
    std::unique_ptr<RootView> view;

    // With onboardingDone false the view comes up with the onboarding card wanted. The flag has to
    // be stored before the view is constructed at the end of the body.
    explicit Rig(bool onboardingDone = true)
    {
        prefs.setOnboardingDone(onboardingDone);
        registry.setFactory(Module::dashboard, {});
        for (Module m : allModules()) {
            if (m == Module::dashboard)
                continue;
            // Captures this, as the service lambdas below do, so a Rig must stay at the address
            // where it was constructed. The access status is asked once, while the screen is being
            // built.
            registry.setFactory(m, [this, m](const ScreenContext& c) {
                return new ProbeScreen(m, ++built, c.host.fullDiskAccess() == Status::denied);
            });
        }
        // The program is placed under a folder that the next line declares transient. Together
        // with the settings source this is what makes repairIfNeeded() end with needsReinstall()
        // true in the banners test.
        scheduler.setProgramPath(tree.file(QStringLiteral("Downloads/quillotaver"), 8));
        scheduler.setTransientRoots({ tree.path("Downloads") });
        scheduler.setSettingsSource([] { return CleanScheduler::Settings { true, 10, 0 }; });
        RootView::Services services;
        services.registry = &registry;
        services.defaults = &store;
        services.probeAccess = [this] { return access; };
        services.probeFolder
            = [this](const Path& folder) { return refusedFolders.contains(folder) ? Status::denied : Status::granted; };
        services.consumeSettingsRequest = [this](double age) { return helper.consumeOpenSettingsRequest(age); };
        services.revealApplication = [this] { ++revealed; };
        // Comes after the factories, scheduler settings and services are in place, because the
        // view receives them here.
        view = std::make_unique<RootView>(state, prefs, scheduler, services);
        view->resize(1200, 760);
    }

    void show()
    {
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }

    // ProbeScreen has no Q_OBJECT macro, so dynamic_cast does the work that qobject_cast cannot.
    // The result is null when the module has no screen at the moment or when its screen is not a
    // probe, as with the dashboard.
    ProbeScreen* probe(Module m) const { return dynamic_cast<ProbeScreen*>(view->screen(m)); }

    // Writes the request to the shared suite, not to the rig's own store, because that is where
    // the helper's key is looked up. A negative argument puts the request in the future: -30
    // stores a time half a minute from now.
    void storeSettingsRequest(double secondsAgo)
    {
        // Milliseconds are divided as a double to keep the fraction of a second, since the stored
        // time is in seconds.
        const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        platform::DefaultsStore::sharedSuite().set(MenuBarHelper::openSettingsKey, now - secondsAgo);
    }
    bool settingsRequestStored() const
    {
        return platform::DefaultsStore::sharedSuite().contains(MenuBarHelper::openSettingsKey);
    }
};

// Gives one failure entry per path, all with the same reason text, so the number of paths equals
// the number of rows expected in the failure card.
CleanReport reportWithFailures(QStringList paths)
{
    CleanReport report;
    for (const QString& p : paths)
        report.failures.append({ Path(p.toStdString()), QStringLiteral("权限不足") });
    return report;
}

// Turns modules into their names so that a failed QCOMPARE prints readable text instead of enum
// values.
QStringList names(const QList<Module>& list)
{
    QStringList out;
    for (Module m : list)
        out << toString(m);
    return out;
}

QList<Module> modules(const QString& letters)
{
    // a..p name the sixteen modules in declaration order.
    QList<Module> out;
    // The letter's distance from 'a' is the index: 'c' gives 2, the third module. Letters beyond
    // 'p' would index past the end of the list, and reordering the enum changes what the strings
    // in these tests mean.
    for (QChar c : letters)
        out << allModules().at(c.unicode() - 'a');
    return out;
}

} // namespace

// QtTest runs the private slots in order and calls a slot once per row of the matching _data slot
// where there is one. A failing check ends the current function, so later checks in a test may
// rely on the earlier ones.
class TestRootView : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test. Both settings are global and stay in force for the whole
    // run, which matters to tests that check visibility and geometry straight after a change.
    void initTestCase()
    {
        kit::installFonts();
        kit::setReduceMotionOverride(true);
    }

    // The lists read from oldest to newest visit. From the second row to the fifth, each starts
    // with the result of the one before, so together they follow one session.
    void keptList_data()
    {
        QTest::addColumn<QString>("visited");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("expected");

        QTest::newRow("first selection after the dashboard") << "a"
                                                             << "c"
                                                             << "ac";
        QTest::newRow("seventh distinct drops the oldest") << "abcdef"
                                                           << "g"
                                                           << "bcdefg";
        QTest::newRow("kept one moves to the end") << "bcdefg"
                                                   << "c"
                                                   << "bdefgc";
        // Adding a to the six in bdefgc makes seven, one above the limit, so b at the front goes
        // and defgca remains.
        QTest::newRow("dropped one comes back last") << "bdefgc"
                                                     << "a"
                                                     << "defgca";
        QTest::newRow("re-selecting the newest") << "defgca"
                                                 << "a"
                                                 << "defgca";
        QTest::newRow("short list keeps all") << "abc"
                                              << "a"
                                              << "bca";
    }

    void keptList()
    {
        QFETCH(QString, visited);
        QFETCH(QString, selected);
        QFETCH(QString, expected);
        const Module m = modules(selected).first();
        // The function works on plain lists and needs no view. The third argument names a module
        // that must not be dropped; here it is the newly selected one, which ends up last anyway.
        QCOMPARE(names(RootView::remembered(modules(visited), m, m)), names(modules(expected)));
    }

    void keptListSkipsTheSelectedModule()
    {
        // The selected module is never the one dropped, even when it is the oldest.
        QCOMPARE(names(RootView::remembered(modules("abcdef"), modules("g").first(), Module::dashboard)),
            names(modules("acdefg")));
    }

    // Walks through seven modules and then back, checking the list of visits, the identity of the
    // screens and the number built at each stage.
    void hostingKeepsSixScreensAndShowsOnlyTheCurrent()
    {
        Rig rig;
        rig.show();
        // QPointer turns null when its object is deleted, which is how the test notices that a
        // screen is gone without touching freed memory.
        QPointer<QWidget> dashboard = rig.view->screen(Module::dashboard);
        QVERIFY(qobject_cast<PlaceholderScreen*>(dashboard));
        QCOMPARE(names(rig.view->hostedModules()), QStringList { QStringLiteral("dashboard") });

        const QList<Module> six = modules("bcdefg");
        for (Module m : six)
            rig.state.setModule(m);
        // The dashboard and these six make seven visits, so the dashboard, being the oldest, has
        // fallen off the list.
        QCOMPARE(names(rig.view->visitedModules()), names(six));
        QVERIFY(dashboard.isNull()); // discarded with its screen
        // Six and not seven, because the dashboard has an empty factory and got a
        // PlaceholderScreen that does not raise the counter.
        QCOMPARE(rig.built, 6);

        ProbeScreen* kept = rig.probe(Module::duplicates);
        // Hidden screens must be disabled as well as invisible, so both properties are compared
        // for every kept module.
        for (Module m : six) {
            QWidget* s = rig.view->screen(m);
            const bool current = m == Module::privacy; // the last of the six
            QCOMPARE(s->isVisible(), current);
            QCOMPARE(s->isEnabled(), current);
        }

        // Back to a kept module: the same screen, nothing built, the order updated.
        rig.state.setModule(Module::duplicates);
        QCOMPARE(rig.probe(Module::duplicates), kept);
        QCOMPARE(rig.built, 6);
        // Duplicates is e. It leaves its place in bcdefg and is appended, and since nothing new
        // was added nothing is dropped.
        QCOMPARE(names(rig.view->visitedModules()), names(modules("bcdfge")));
        QCOMPARE(rig.view->currentScreen(), kept);

        // The dashboard again: a new screen, and the oldest kept one goes.
        QPointer<QWidget> careScan = rig.view->screen(Module::careScan);
        rig.state.setModule(Module::dashboard);
        QVERIFY(rig.view->screen(Module::dashboard));
        QVERIFY(rig.view->screen(Module::dashboard) != nullptr);
        QVERIFY(careScan.isNull());
        // Adding a to bcdfge makes seven again. The oldest is b, careScan, so its screen is
        // deleted and cdfgea stays.
        QCOMPARE(names(rig.view->visitedModules()), names(modules("cdfgea")));
    }

    // Uses three kinds of screen: one that reports no state, one that reports state, and a plain
    // probe that lacks the ReleasableScreen interface. Only the first may go after the grace
    // period.
    void leftScreensWithoutStateAreReleasedAndBuiltAgain()
    {
        Rig rig;
        QPointer<ReleasableProbe> empty, withResults;
        // Replaces the rig's factory before careScan is first visited, since a factory runs when
        // the screen is built. The pointer is set again on each build, so after the return to
        // careScan it follows the new screen.
        rig.registry.setFactory(Module::careScan, [&](const ScreenContext&) {
            auto* p = new ReleasableProbe(Module::careScan, ++rig.built, false);
            empty = p;
            return p;
        });
        rig.registry.setFactory(Module::cleanup, [&](const ScreenContext&) {
            auto* p = new ReleasableProbe(Module::cleanup, ++rig.built, false);
            p->holds = true;
            withResults = p;
            return p;
        });
        rig.show();
        rig.state.setModule(Module::careScan);
        rig.state.setModule(Module::cleanup);
        rig.state.setModule(Module::largeFiles);
        QPointer<QWidget> plain = rig.view->screen(Module::largeFiles);
        rig.state.setModule(Module::privacy);
        // Straight after the switches all three hidden screens still exist, because leaving a
        // screen does not release it before the grace period ends.
        QVERIFY(empty && withResults && plain);

        // After the grace only the hidden screen that holds nothing is gone; the list of visits is unchanged.
        QTRY_VERIFY_WITH_TIMEOUT(empty.isNull(), RootView::releaseGraceMs * 3);
        // The module is still in the list of visits although its screen is null, so code that
        // walks visitedModules() has to allow for a missing screen.
        QVERIFY(!rig.view->screen(Module::careScan));
        QVERIFY(withResults && rig.view->screen(Module::cleanup) == withResults);
        QVERIFY(plain); // a screen that cannot tell is kept
        QCOMPARE(names(rig.view->visitedModules()), names(modules("abcdg")));

        // Back to the released module: built afresh and shown; the one with results is found as it was left.
        const int built = rig.built;
        rig.state.setModule(Module::careScan);
        QVERIFY(empty && rig.view->currentScreen() == empty.data());
        // Exactly one more build: the released screen was made again, and the cleanup visit that
        // follows adds none.
        QCOMPARE(rig.built, built + 1);
        QVERIFY(empty->isVisible());
        rig.state.setModule(Module::cleanup);
        QCOMPARE(rig.view->currentScreen(), withResults.data());
        QCOMPARE(rig.built, built + 1);

        // The shown screen is never released, whatever it holds.
        withResults->holds = false;
        // Called directly, this releases at once without waiting for the grace period. Cleanup now
        // holds nothing but is current and stays, while careScan is hidden and empty and goes.
        rig.view->releaseLeftScreens();
        QCOMPARE(rig.view->currentScreen(), withResults.data());
        QVERIFY(empty.isNull());
    }

    // Pictures cached for screens go once a screen has gone, whether released or dropped beyond the kept ones;
    // while every screen stays, they stay too.
    void picturesOfDroppedScreensGoAtTheNextRelease()
    {
        Rig rig;
        rig.show();
        // The key is the handle for later lookups. A find() that fails for it means the entry has
        // left the cache.
        const auto cachePicture = [] {
            QPixmap picture(8, 8);
            picture.fill(Qt::red);
            return QPixmapCache::insert(picture);
        };
        const QPixmapCache::Key kept = cachePicture();
        for (Module m : modules("abc"))
            rig.state.setModule(m);
        // Three modules are within the limit and plain probes cannot be released, so no screen has
        // gone and the cached picture must survive this call.
        rig.view->releaseLeftScreens();
        QPixmap found;
        QVERIFY(QPixmapCache::find(kept, &found));

        // Five more visits make eight, so the two oldest, a and b, are dropped from the list
        // together with their screens.
        for (Module m : modules("defgh"))
            rig.state.setModule(m);
        QVERIFY(!rig.view->screen(modules("a").first())); // dropped beyond the kept ones
        // Cached after the drop, to show that the clearing happens in the releaseLeftScreens()
        // call below and not at the moment the screens were dropped.
        const QPixmapCache::Key stale = cachePicture();
        rig.view->releaseLeftScreens();
        QVERIFY(!QPixmapCache::find(stale, &found));
    }

    void shortcutsReachOnlyTheCurrentScreen()
    {
        Rig rig;
        rig.show();
        rig.state.setModule(Module::cleanup);
        rig.state.setModule(Module::largeFiles);
        rig.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig.view.get()));
        // The first child widget of a probe is its focusable field. Focus has to be inside the
        // screen for the shortcut's context to match.
        rig.view->screen(Module::largeFiles)->findChild<QWidget*>()->setFocus();
        // The key is sent to the window and not to a screen, so it is the focus and the shortcut
        // context that decide which probe counts it.
        QTest::keyClick(rig.view.get(), Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(rig.probe(Module::largeFiles)->scans, 1);
        QCOMPARE(rig.probe(Module::cleanup)->scans, 0);
    }

    void moduleSwitchMeasuresTheTrash()
    {
        Rig rig;
        rig.tree.file(QStringLiteral(".local/share/Trash/files/old.log"), 4096);
        rig.tree.file(QStringLiteral(".local/share/Trash/files/older.log"), 4096);
        // Still zero although both files exist: the Trash is not measured until the module switch
        // below sets it off.
        QCOMPARE(rig.state.trash().count, 0);
        rig.state.setModule(Module::cleanup);
        QTRY_COMPARE(rig.state.trash().count, 2);
        // Two files of 4096 bytes make 8192, taken as a lower bound and not as an exact size.
        QVERIFY(rig.state.trash().size >= 8192);
    }

    void accessFlagIsTakenWhenTheScreenIsBuilt()
    {
        Rig rig;
        rig.access = Status::denied;
        rig.state.setModule(Module::privacy);
        rig.state.setModule(Module::mailAttachments);
        rig.access = Status::granted;
        // Privacy is still among the kept screens, so this shows the old one again. Its flag stays
        // denied although access is now granted, and the count of builds stays at two.
        rig.state.setModule(Module::privacy);
        QVERIFY(rig.probe(Module::privacy)->fdaDenied);
        QVERIFY(rig.probe(Module::mailAttachments)->fdaDenied);
        QCOMPARE(rig.built, 2);
    }

    void toastsShowAndAreReplacedById()
    {
        Rig rig;
        rig.show();
        rig.state.showToast(QStringLiteral("已清理 3 项"));
        ToastBanner* first = rig.view->toastBanner();
        // A plain toast has neither a button nor the divider that separates one from the text.
        QVERIFY(first);
        QCOMPARE(first->textLabel()->text(), QStringLiteral("已清理 3 项"));
        QVERIFY(!first->actionButton());
        QVERIFY(!first->divider());

        QSignalSpy emptied(&rig.state, &AppState::emptyTrashRequested);
        rig.state.showToast(QStringLiteral("废纸篓里还有 2 项"), true);
        ToastBanner* second = rig.view->toastBanner();
        QCOMPARE(second->textLabel()->text(), QStringLiteral("废纸篓里还有 2 项"));
        // The ids must agree, which proves that the banner now belongs to the toast in the state
        // and not to the one it replaced.
        QCOMPARE(second->toast().id, rig.state.toast()->id);
        QCOMPARE(second->actionButton()->text(), QStringLiteral("清空废纸篓"));
        QVERIFY(second->divider());
        // The capsule's bottom sits 24 above the main column's bottom, centred in the column.
        const QRect capsule = second->capsuleRect().translated(second->pos());
        // QRect::bottom() is top + height - 1, hence the extra 1. In a parent 760 high, a capsule
        // whose bottom() is 735 leaves 760 - 735 - 1 = 24.
        QCOMPARE(second->parentWidget()->height() - capsule.bottom() - 1, 24);
        // Halving integer widths can round by a pixel, so a difference of one is accepted.
        QVERIFY(qAbs(capsule.center().x() - second->parentWidget()->width() / 2) <= 1);

        // One click both asks for the Trash to be emptied and takes the toast away; the state and
        // the view have to agree on that.
        QTest::mouseClick(second->actionButton(), Qt::LeftButton);
        QCOMPARE(emptied.count(), 1);
        QVERIFY(!rig.state.toast());
        QVERIFY(!rig.view->toastBanner());
    }

    void failureCardTakesThePlaceOfOnboarding()
    {
        Rig rig(false);
        rig.show();
        QVERIFY(rig.view->showOnboarding());
        QVERIFY(rig.view->onboardingCard());
        QVERIFY(rig.view->overlay()->isVisible());
        // Kept to prove that the covered card is hidden and not rebuilt: the same object has to
        // come back once the failure card closes.
        QPointer<OnboardingView> onboarding = rig.view->onboardingCard();

        // Two notices are posted before the test starts waiting. The later report replaces the
        // earlier one, so the card lists the two paths of the second and not one or three.
        AppEvents::shared().postCleanReportDidFail(CleanFailureNotice(reportWithFailures({ QStringLiteral("/a") })));
        AppEvents::shared().postCleanReportDidFail(
            CleanFailureNotice(reportWithFailures({ QStringLiteral("/b"), QStringLiteral("/c") })));
        QTRY_VERIFY(rig.view->failureCard());
        QCOMPARE(rig.view->failureCard()->model()->rowCount(), 2); // the second notice's report
        QCOMPARE(rig.view->onboardingCard(), nullptr);
        QVERIFY(!rig.view->sidebar()->isEnabled()); // nothing beneath can be used
        QCOMPARE(rig.view->overlay()->card(), rig.view->failureCard());
        QCOMPARE(rig.view->overlay()->geometry(), rig.view->rect());

        // One close takes the card away, and the waiting onboarding card returns as it was.
        QTest::mouseClick(rig.view->failureCard()->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!rig.view->failureCard());
        QVERIFY(!rig.view->failureNotice());
        QCOMPARE(rig.view->onboardingCard(), onboarding.data());
        QVERIFY(onboarding->isVisible());

        // Finishing stores the done flag, hides the overlay and makes the sidebar usable again,
        // without moving away from the dashboard.
        onboarding->finish();
        QVERIFY(!rig.view->showOnboarding());
        QVERIFY(!rig.view->overlay()->isVisible());
        QVERIFY(rig.view->sidebar()->isEnabled());
        QVERIFY(rig.prefs.onboardingDone());
        QCOMPARE(toString(rig.state.module()), QStringLiteral("dashboard"));
    }

    void noticeWithoutAReportShowsNoCard()
    {
        Rig rig;
        rig.show();
        // A default-constructed notice carries no report and must leave the overlay hidden instead
        // of showing an empty card.
        rig.view->showFailureNotice(CleanFailureNotice());
        QVERIFY(!rig.view->failureCard());
        QVERIFY(!rig.view->overlay()->isVisible());

        // The replay of the introduction opens the card whatever was stored.
        AppEvents::shared().postShowOnboarding();
        QTRY_VERIFY(rig.view->onboardingCard());
    }

    void onboardingSheetShowsTheAccessProbeEachTimeItShows()
    {
        // Onboarding is wanted from the start here, so the card exists as soon as the window is
        // shown.
        Rig rig(false);
        QList<QUrl> opened;
        // Replaces the opener for the whole process, so the click records a URL and starts no file
        // manager. The lambda refers to the local list opened, which is why it is cleared at the
        // end of the test.
        platform::Reveal::setOpener([&opened](const QUrl& url) {
            opened << url;
            return true;
        });
        rig.tree.folder(QStringLiteral(".mozilla/firefox"));
        // Of the two folders just this one refuses a listing, so it is the one the button must
        // open.
        rig.refusedFolders = { rig.tree.folder(QStringLiteral(".thunderbird")) };
        rig.access = Status::denied;
        rig.show();

        OnboardingView* card = rig.view->onboardingCard();
        QVERIFY(card);
        auto* tag = card->findChild<Tag*>(QStringLiteral("fullDiskAccessTag"));
        auto* button = card->findChild<QAbstractButton*>(QStringLiteral("fullDiskAccessButton"));
        QCOMPARE(tag->text(), QStringLiteral("未授权"));
        QVERIFY(!button->isHidden());
        button->click();
        QCOMPARE(opened, QList<QUrl> { QUrl::fromLocalFile(QFile::decodeName(rig.tree.path(".thunderbird").c_str())) });

        // Granted while a failure card covered it: the sheet asks again on its return.
        rig.access = Status::granted;
        // The failure card covers the sheet and closing it brings the sheet back. That return is
        // the moment of the new probe; changing access alone does not alter the tag.
        AppEvents::shared().postCleanReportDidFail(CleanFailureNotice(reportWithFailures({ QStringLiteral("/a") })));
        QTRY_VERIFY(rig.view->failureCard());
        QTest::mouseClick(rig.view->failureCard()->closeButton(), Qt::LeftButton);
        QTRY_COMPARE(rig.view->onboardingCard(), card);
        QCOMPARE(tag->text(), QStringLiteral("已授权"));
        QVERIFY(button->isHidden());

        // Not granted, yet no folder refused (nothing there to tell): nothing to open.
        rig.access = Status::unknown;
        rig.refusedFolders.clear();
        // Switching the sheet off and on makes it show again, and so probe again. The card is
        // fetched anew afterwards because the earlier pointer may not refer to the sheet now
        // shown.
        rig.view->setShowOnboarding(false);
        rig.view->setShowOnboarding(true);
        card = rig.view->onboardingCard();
        QVERIFY(card);
        QTRY_VERIFY(card->isVisible());
        // An unknown status reads the same as a denied one in the tag. The button differs: with no
        // refused folder there is nothing for it to open.
        QCOMPARE(card->findChild<Tag*>(QStringLiteral("fullDiskAccessTag"))->text(), QStringLiteral("未授权"));
        QVERIFY(card->findChild<QAbstractButton*>(QStringLiteral("fullDiskAccessButton"))->isHidden());
        platform::Reveal::setOpener({});
    }

    void settingsRequestIsHonouredOnceWithinItsAge()
    {
        Rig rig;
        QSignalSpy opened(rig.view.get(), &RootView::openSettingsRequested);

        // Shown because of a fresh request: settings opens a moment after the window.
        rig.storeSettingsRequest(5);
        rig.show();
        // The request is already used up when the window appears, but the signal comes later.
        // Removing it first means a second check in between cannot open settings twice.
        QCOMPARE(opened.count(), 0);
        QVERIFY(!rig.settingsRequestStored());
        QTRY_COMPARE(opened.count(), 1);

        // The notification with nothing pending opens nothing.
        AppEvents::shared().postShowSettingsRequested();
        // A fixed wait is needed here because the test proves that nothing happens, and a QTRY
        // macro would pass at once.
        QTest::qWait(450);
        QCOMPARE(opened.count(), 1);

        // A fresh request while the window shows opens it at once, once.
        rig.storeSettingsRequest(1);
        rig.view->openSettingsIfRequested();
        QCOMPARE(opened.count(), 2);
        rig.view->openSettingsIfRequested();
        QCOMPARE(opened.count(), 2);

        // Too old: used up, nothing opens; a future time counts as fresh.
        rig.storeSettingsRequest(16);
        rig.view->openSettingsIfRequested();
        QCOMPARE(opened.count(), 2);
        QVERIFY(!rig.settingsRequestStored());
        rig.storeSettingsRequest(-30);
        rig.view->openSettingsIfRequested();
        QCOMPARE(opened.count(), 3);
    }

    void openModuleToastSwitchesTheModule_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("button");
        // An empty title makes the host compose the label from a fixed prefix and the module's
        // title; a title of the screen's own is used unchanged.
        QTest::newRow("host's default") << QString() << QStringLiteral("前往") + moduleTitle(Module::duplicates);
        QTest::newRow("screen's own") << QStringLiteral("查看重复项") << QStringLiteral("查看重复项");
    }
    void openModuleToastSwitchesTheModule()
    {
        QFETCH(QString, title);
        QFETCH(QString, button);
        Rig rig;
        rig.show();
        ScreenHost& host = rig.view->screenHost();
        host.showToast(
            QStringLiteral("找到 3 组重复文件"), ToastAction::openModule(QStringLiteral("duplicates"), title));
        ToastBanner* toast = rig.view->toastBanner();
        QVERIFY(toast && toast->actionButton());
        QCOMPARE(toast->actionButton()->text(), button);
        // A toast with a button stays as long as the empty-Trash one.
        rig.clock.advance(AppState::emptyTrashToastLife - std::chrono::milliseconds(1));
        QVERIFY(rig.view->toastBanner());
        QTest::mouseClick(toast->actionButton(), Qt::LeftButton);
        QVERIFY(rig.state.module() == Module::duplicates);
        QVERIFY(rig.view->screen(Module::duplicates)->isVisible());
        QVERIFY(!rig.state.toast());

        // An id that names no module keeps the text and drops the button.
        host.showToast(QStringLiteral("完成"), ToastAction::openModule(QStringLiteral("nowhere")));
        QVERIFY(rig.view->toastBanner());
        QVERIFY(!rig.view->toastBanner()->actionButton());
    }

    void screenHostForwardsTheApplication()
    {
        Rig rig;
        AppScreenHost& host = rig.view->screenHost();

        host.selectModule(QStringLiteral("activity"));
        QVERIFY(rig.state.module() == Module::activity);
        // An unknown id is ignored, so the module chosen before stays selected.
        host.selectModule(QStringLiteral("nowhere"));
        QVERIFY(rig.state.module() == Module::activity);

        QSignalSpy trash(&host, &ScreenHost::trashChanged);
        rig.state.setTrash({ 4, 16384, true });
        QCOMPARE(trash.count(), 1);
        QCOMPARE(host.trash(), (TrashService::Snapshot { 4, 16384, true }));

        QSignalSpy uninstall(&host, &ScreenHost::uninstallRequestChanged);
        const UninstallRequest request { QUuid::createUuid(), QStringLiteral("画图"),
            QStringLiteral("org.example.paint"), rig.tree.path(".local/share/Trash/files/paint.desktop"), {} };
        rig.state.setUninstallRequest(request);
        QCOMPARE(host.uninstallRequest(), std::optional<UninstallRequest>(request));
        host.clearUninstallRequest();
        // Two changes, one for setting the request and one for clearing it.
        QCOMPARE(uninstall.count(), 2);
        QVERIFY(!rig.state.uninstallRequest());

        // The count is read from the window's defaults when the update check says it wrote it.
        QSignalSpy updates(&host, &ScreenHost::lastKnownUpdateCountChanged);
        QCOMPARE(host.lastKnownUpdateCount(), 0);
        rig.store.set(QStringLiteral("lastKnownUpdateCount"), 7);
        emit AppEvents::shared().lastKnownUpdateCountChanged();
        QCOMPARE(host.lastKnownUpdateCount(), 7);
        // Announced again with the value still 7, so no second change signal follows: the host
        // compares with what it last read.
        emit AppEvents::shared().lastKnownUpdateCountChanged();
        QCOMPARE(updates.count(), 1);
        // A stored value that is not a number reads as zero, the same as a missing key.
        rig.store.set(QStringLiteral("lastKnownUpdateCount"), QStringLiteral("many"));
        emit AppEvents::shared().lastKnownUpdateCountChanged();
        QCOMPARE(host.lastKnownUpdateCount(), 0);

        // Probed when asked; announced when a recheck finds the answer moved.
        QSignalSpy access(&host, &ScreenHost::fullDiskAccessChanged);
        // The first recheck may or may not announce a change, depending on what the view knew
        // before. The count is therefore taken after it, and the later checks are relative to
        // that.
        rig.view->recheckFullDiskAccess();
        const int before = access.count();
        rig.view->recheckFullDiskAccess();
        QCOMPARE(access.count(), before);
        rig.access = Status::denied;
        // The host's answer comes from the probe, so it is denied before the recheck. The signal
        // waits for the recheck, which compares the new answer with the remembered one.
        QCOMPARE(host.fullDiskAccess(), Status::denied);
        rig.view->recheckFullDiskAccess();
        QCOMPARE(access.count(), before + 1);
    }

    void trashedApplicationJumpsToTheUninstaller()
    {
        Rig rig;
        rig.show();
        rig.state.setModule(Module::spaceMap);
        UninstallRequest request { QUuid::createUuid(), QStringLiteral("画图"), QStringLiteral("org.example.paint"),
            rig.tree.path(".local/share/Trash/files/paint.desktop"), {} };
        // One event has three effects: the uninstaller is selected, the request is stored in the
        // state for it, and a toast without a button appears.
        AppEvents::shared().postTrashDidReceiveApp(request);
        QTRY_VERIFY(rig.state.module() == Module::uninstaller);
        QCOMPARE(rig.state.uninstallRequest(), std::optional<UninstallRequest>(request));
        QVERIFY(rig.view->screen(Module::uninstaller)->isVisible());
        QCOMPARE(rig.view->toastBanner()->textLabel()->text(), QStringLiteral("画图 已移到废纸篓，可以顺带清理残留"));
        QVERIFY(!rig.view->toastBanner()->actionButton());
        // The fake clock moves 2999 ms and then 1 ms, which pins the life of this toast to exactly
        // 3000 ms.
        rig.clock.advance(std::chrono::milliseconds(2999));
        QVERIFY(rig.view->toastBanner());
        rig.clock.advance(std::chrono::milliseconds(1));
        QVERIFY(!rig.view->toastBanner());
    }

    void banners_data()
    {
        QTest::addColumn<bool>("reinstall");
        // The status is carried as an int and cast back in the test body.
        QTest::addColumn<int>("access");
        QTest::addColumn<QStringList>("shown");

        const int granted = int(Status::granted), denied = int(Status::denied), unknown = int(Status::unknown);
        QTest::newRow("nothing wrong") << false << granted << QStringList();
        QTest::newRow("unknown access never shows") << false << unknown << QStringList();
        QTest::newRow("denied") << false << denied << QStringList { localized("未获得完全磁盘访问权限") };
        QTest::newRow("schedule only") << true << granted << QStringList { QStringLiteral("计划清理需要重新安装") };
        QTest::newRow("both, schedule first")
            << true << denied
            << QStringList { QStringLiteral("计划清理需要重新安装"), localized("未获得完全磁盘访问权限") };
    }

    void banners()
    {
        QFETCH(bool, reinstall);
        QFETCH(int, access);
        QFETCH(QStringList, shown);

        Rig rig;
        rig.access = Status(access);
        // waitFor() blocks until the coroutine has finished, so the scheduler has settled its
        // answer before the window is shown.
        if (reinstall)
            QCoro::waitFor(rig.scheduler.repairIfNeeded());
        QCOMPARE(rig.scheduler.needsReinstall(), reinstall);
        rig.show();

        QStringList ordered;
        if (rig.view->scheduleBanner())
            ordered << rig.view->scheduleBanner()->titleLabel()->text();
        if (rig.view->accessBanner())
            ordered << rig.view->accessBanner()->titleLabel()->text();
        QCOMPARE(ordered, shown);
        // The accessors could miss a stray banner, so the total number of Banner children is
        // compared as well.
        QCOMPARE(rig.view->findChildren<Banner*>().size(), shown.size());
        if (rig.view->scheduleBanner() && rig.view->accessBanner()) {
            // The gap counts the pixels strictly between the two. With the upper bottom() at 51
            // and the lower top() at 60 it is 60 - 51 - 1 = 8.
            const int gap
                = rig.view->accessBanner()->geometry().top() - rig.view->scheduleBanner()->geometry().bottom() - 1;
            QCOMPARE(gap, 8);
        }
        if (Banner* s = rig.view->scheduleBanner()) {
            // The schedule banner cannot be dismissed; its one button leads to the application
            // file, which the rig records in revealed.
            QVERIFY(!s->closeButton());
            QTest::mouseClick(s->actionButton(), Qt::LeftButton);
            QCOMPARE(rig.revealed, 1);
        }
    }

    void accessBannerClosesUntilAccessIsGrantedAndLostAgain()
    {
        Rig rig;
        rig.access = Status::denied;
        rig.show();
        QVERIFY(rig.view->accessBanner());
        QTest::mouseClick(rig.view->accessBanner()->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!rig.view->accessBanner());
        QVERIFY(rig.view->hideAccessBanner());

        // Still denied at the next activation: stays closed, on every module.
        rig.view->recheckFullDiskAccess();
        rig.state.setModule(Module::privacy);
        QVERIFY(!rig.view->accessBanner());

        rig.access = Status::granted;
        // A granted answer clears the hide flag. That is what lets the banner return if access is
        // lost later.
        rig.view->recheckFullDiskAccess();
        QCOMPARE(rig.view->fdStatus(), Status::granted);
        QVERIFY(!rig.view->hideAccessBanner());
        QVERIFY(!rig.view->accessBanner());

        rig.access = Status::denied;
        rig.view->recheckFullDiskAccess();
        QVERIFY(rig.view->accessBanner());
    }

    // Saves two pictures of the window for viewing, one with a banner and a toast and one with the
    // failure card. They are not compared with reference images; the checks cover just that the
    // card exists and that the files could be written.
    void screenshots()
    {
        Rig rig;
        rig.access = Status::denied;
        RootView::configureWindow(rig.view.get());
        // Sized again after configureWindow(), so the pictures have the same dimensions whatever
        // that call sets.
        rig.view->resize(1200, 760);
        rig.show();
        QTest::mouseClick(rig.view->sidebar()->groupHeader(QStringLiteral("clean")), Qt::LeftButton);
        rig.state.showToast(QStringLiteral("已清理 12 项，释放 1.2 GB"), true);
        QVERIFY(rig.view->grab().save(test::artifactsDir() + QStringLiteral("/root-window.png")));

        CleanReport report = reportWithFailures(
            { QString::fromStdString(rig.tree.home().string()) + QStringLiteral("/.cache/com.example.locked"),
                QStringLiteral("/var/log/install.log"),
                QString::fromStdString(rig.tree.home().string()) + QStringLiteral("/.cache/thumbnails/large") });
        rig.view->showFailureNotice(CleanFailureNotice(report));
        QVERIFY(rig.view->failureCard());
        QVERIFY(rig.view->grab().save(test::artifactsDir() + QStringLiteral("/root-window-failure.png")));
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output is included below, after the
// class definition it depends on.
QV_TEST_MAIN_WIDGETS(TestRootView)
#include "test_root_view.moc"
