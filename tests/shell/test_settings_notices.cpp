/*
 * Checks how trouble with the settings file reaches the user. The first test writes broken files
 * and asks settingsNotices and scheduledCleanBlocker directly, with fresh stores for each case;
 * the other two build a RootView and read, photograph and close its banners. A broken file has to
 * be in place before the store that should notice it is built or reloaded, while a failed save
 * shows up only once a write has been tried.
 */
#include "core/ExclusionStore.h"
#include "core/Preferences.h"
#include "kit/Banner.h"
#include "kit/Fonts.h"
#include "platform/DefaultsStore.h"
#include "shell/AppState.h"
#include "shell/CleanScheduler.h"
#include "shell/SettingsHealth.h"
#include "shell/ui/ModuleRegistry.h"
#include "shell/ui/RootView.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QLabel>
#include <QtTest>

using namespace qv;
using platform::DefaultsStore;

namespace {

// Relative, so each test places it inside its own tree.
const Path settingsFile(".config/Quillotaver/com.quillotaver.app.json");

// Titles are compared as whole lists, so one notice too many fails a test just as a missing one
// does.
QStringList titles(const QList<SettingsNotice>& notices)
{
    QStringList out;
    for (const SettingsNotice& n : notices)
        out << n.title;
    return out;
}

// Reads the text from the label on the banner, so the tests see what the window shows and not what
// the notice said.
QStringList bannerTitles(const RootView& view)
{
    QStringList out;
    for (const Banner* b : view.settingsBanners())
        out << b->titleLabel()->text();
    return out;
}

// The root view over the fixture's own settings, with placeholder screens and no tool ever run.
struct Window {
    Preferences prefs { DefaultsStore::standard() };
    AppState state;
    CleanScheduler scheduler;
    ModuleRegistry registry;
    // Declared last and so destroyed first, while the state, preferences, scheduler and registry
    // handed to it are still alive.
    std::unique_ptr<RootView> view;

    Window()
    {
        prefs.setOnboardingDone(true); // no card over the banners
        for (Module m : allModules())
            registry.setFactory(m, {});
        // Fixed values, so the scheduler does not depend on the settings file that these tests
        // break.
        scheduler.setSettingsSource([] { return CleanScheduler::Settings { false, 10, 0 }; });
        RootView::Services services;
        services.registry = &registry;
        // The probes answer "granted" at once, so the window looks the same whatever the machine
        // really allows.
        services.probeAccess = [] { return FullDiskAccess::Status::granted; };
        services.probeFolder = [](const Path&) { return FullDiskAccess::Status::granted; };
        services.consumeSettingsRequest = [](double) { return false; };
        services.revealApplication = [] {};
        view = std::make_unique<RootView>(state, prefs, scheduler, services);
        // A fixed size keeps the saved pictures comparable between runs.
        view->resize(1200, 760);
    }
};

} // namespace

class TestSettingsNotices : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { kit::installFonts(); }

    void noticesFollowTheStores()
    {
        test::TestTree tree;
        {
            // Each block builds its own stores, so they read the file written just before, as a
            // new start of the program would.
            DefaultsStore store(QStringLiteral("com.quillotaver.app"));
            ExclusionStore exclusions(store);
            QVERIFY(settingsNotices(store, exclusions).isEmpty());
            QVERIFY(!scheduledCleanBlocker(store, exclusions));
        }
        // Wrong shapes: the texts kept are said, and an unreadable list stops the unattended run.
        tree.file(settingsFile, "{\"excludedPaths\": [\"/u/pip\", 3], \"excludedRuleIDs\": 5}");
        {
            DefaultsStore store(QStringLiteral("com.quillotaver.app"));
            ExclusionStore exclusions(store);
            // The paths list holds one text and one number, and the rules entry is a number where
            // a list belongs. Both faults share one notice, and the unreadable list decides its
            // text and blocks the daily run.
            const QList<SettingsNotice> notices = settingsNotices(store, exclusions);
            QCOMPARE(titles(notices), QStringList { QStringLiteral("排除设置格式有误") });
            QCOMPARE(notices[0].detail,
                QStringLiteral("设置文件中的排除列表无法读取，已忽略；在重新添加排除项之前，计划清理不会运行。"));
            QCOMPARE(scheduledCleanBlocker(store, exclusions),
                std::optional(QStringLiteral("排除设置无法读取，无法确定排除项，本次未清理")));
            // With the rules list whole again, just the paths list is still at fault: "/u/pip" is
            // the 1 kept and the number 3 the 1 ignored. The new rule is not counted, and the
            // daily run is free to go.
            exclusions.addRule(QStringLiteral("rule.a")); // the rules list is written whole again
            QCOMPARE(settingsNotices(store, exclusions)[0].detail,
                QStringLiteral("已保留 1 项有效的排除，忽略 1 项无法识别的内容。"));
            QVERIFY(!scheduledCleanBlocker(store, exclusions));
        }
        // An array in place of the object: set aside and said, with the copy's name.
        tree.file(settingsFile, "[\"~/.cache/pip\"]");
        {
            DefaultsStore store(QStringLiteral("com.quillotaver.app"));
            ExclusionStore exclusions(store);
            const std::optional<Path> copy = store.setAsideFile();
            QVERIFY(copy);
            QCOMPARE(titles(settingsNotices(store, exclusions)),
                QStringList { QStringLiteral("设置无法读取，已恢复默认并另存为 ") + displayPath(*copy) });
            QVERIFY(scheduledCleanBlocker(store, exclusions)->contains(displayPath(*copy)));
        }
        // A settings path that cannot be written.
        std::filesystem::remove_all(tree.path(".config/Quillotaver"));
        tree.file(Path(".config/Quillotaver"), "a file, not a folder");
        {
            DefaultsStore store(QStringLiteral("com.quillotaver.app"));
            ExclusionStore exclusions(store);
            // The store learns of the failure by trying to write, so this call has to come before
            // the notices are read. A file in the folder's place stops the write even for a user
            // whom permissions would not stop.
            QVERIFY(!store.set(QStringLiteral("confirmBeforeClean"), false));
            const QList<SettingsNotice> notices = settingsNotices(store, exclusions);
            QCOMPARE(titles(notices), QStringList { QStringLiteral("设置无法保存：") + displayPath(store.filePath()) });
            // The system's own reason follows this text and can differ, so only the beginning is
            // compared.
            QVERIFY(
                notices[0].detail.startsWith(QStringLiteral("更改只在本次运行中有效，重新打开后会丢失。系统原因：")));
        }
    }

    void windowTellsAnUnreadableFileUntilClosed()
    {
        test::TestTree tree;
        tree.file(settingsFile, "[\"~/.cache/pip\"]");
        // The shared store outlives a single test. It is reloaded after the bad file is written
        // and before the window is built, so that it does not keep what an earlier test left in
        // it.
        ExclusionStore::shared().reload();
        Window w;
        w.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.view.get()));
        const std::optional<Path> copy = DefaultsStore::standard().setAsideFile();
        QVERIFY(copy);
        const QString title = QStringLiteral("设置无法读取，已恢复默认并另存为 ") + displayPath(*copy);
        QCOMPARE(bannerTitles(*w.view), QStringList { title });
        Banner* banner = w.view->settingsBanners().first();
        QVERIFY(banner->isVisible());
        QVERIFY(banner->closeButton());
        // Gives pending events 50 ms to settle before the picture is taken. The picture is for
        // people to look at; no check depends on it.
        QTest::qWait(50);
        w.view->grab().save(test::artifactsDir() + QStringLiteral("/settings-unreadable-banner.png"));

        // Closing it is the user's word: the next start, the unattended one among them, runs on the new file.
        QTest::mouseClick(banner->closeButton(), Qt::LeftButton);
        // The banner may go away after the click has returned, so the check is repeated while
        // events are processed.
        QTRY_VERIFY(w.view->settingsBanners().isEmpty());
        // A fresh store reads the file again, which shows that closing the banner was saved and
        // not just remembered by this window.
        QVERIFY(!DefaultsStore(QStringLiteral("com.quillotaver.app")).setAsideFile());
    }

    void windowTellsAFailedSaveWhenItHappens()
    {
        test::TestTree tree;
        ExclusionStore::shared().reload();
        Window w;
        w.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.view.get()));
        // The window must start without a banner, or the one expected below would prove nothing.
        QVERIFY(w.view->settingsBanners().isEmpty());
        // The settings folder becomes a file while the program runs: no later save can succeed.
        std::filesystem::remove_all(tree.path(".config/Quillotaver"));
        tree.file(Path(".config/Quillotaver"), "a file, not a folder");
        w.prefs.setConfirmBeforeClean(false); // from the settings window, say
        const QString title = QStringLiteral("设置无法保存：") + displayPath(DefaultsStore::standard().filePath());
        // The banner has to appear in the window already open, with no restart or reload in
        // between.
        QTRY_COMPARE(bannerTitles(*w.view), QStringList { title });
        w.view->grab().save(test::artifactsDir() + QStringLiteral("/settings-unsaveable-banner.png"));

        // Closed for this run; a later save that works takes the cause away.
        QTest::mouseClick(w.view->settingsBanners().first()->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(w.view->settingsBanners().isEmpty());
        // Removing the file clears the way for the settings folder to be made again by the next
        // save.
        std::filesystem::remove(tree.path(".config/Quillotaver"));
        w.prefs.setConfirmBeforeClean(true);
        // A successful write clears the stored failure, so closing the banner was not what made it
        // go.
        QVERIFY(!DefaultsStore::standard().writeFailure());
    }
};

// This test shows real widgets, so it uses the widgets variant of the test main and not the core
// one.
QV_TEST_MAIN_WIDGETS(TestSettingsNotices)
#include "test_settings_notices.moc"
