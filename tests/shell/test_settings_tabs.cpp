#include "core/AppEvents.h"
#include "core/ExclusionStore.h"
#include "core/Format.h"
#include "core/Preferences.h"
#include "core/ScanEngine.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Motion.h"
#include "kit/ThemedLabel.h"
#include "platform/Autostart.h"
#include "platform/DefaultsStore.h"
#include "platform/Profile.h"
#include "platform/Reveal.h"
#include "shell/AppDelegate.h"
#include "shell/AppInfo.h"
#include "shell/AppState.h"
#include "shell/CleanScheduler.h"
#include "shell/ui/AppCommands.h"
#include "shell/ui/OnboardingView.h"
#include "shell/ui/SettingsAboutTab.h"
#include "shell/ui/SettingsExclusionsTab.h"
#include "shell/ui/SettingsForm.h"
#include "shell/ui/SettingsGeneralTab.h"
#include "shell/ui/SettingsPermissionsTab.h"
#include "shell/ui/SettingsView.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include <unistd.h>

using namespace qv;
using qv::test::readText;
using qv::test::TestTree;

namespace {

QString text(const Path& p)
{
    return QFile::decodeName(p.c_str());
}

void savePng(QWidget* w, const char* name)
{
    // The settings window always draws dark; rows added to a shown page appear at the next event round.
    Theme::setAppearance(w, Appearance::dark);
    w->resize(w->size().expandedTo(QSize(600, 470)));
    QCoreApplication::processEvents();
    QVERIFY(w->grab().save(qv::test::artifactsDir() + QLatin1Char('/') + QLatin1String(name)));
}

// A fixture HOME with preferences over its own domain; the opened URLs are recorded instead of opened.
struct Rig {
    TestTree tree;
    platform::DefaultsStore store { QStringLiteral("com.quillotaver.app") };
    Preferences prefs { store };
    QList<QUrl> opened;

    Rig()
    {
        platform::Reveal::setOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
        ExclusionStore::shared().reload();
    }
    ~Rig()
    {
        platform::Reveal::setOpener({});
        platform::Profile::resetCurrent();
    }
};

ScanRule rule(const char* id, Risk risk = Risk::safe, const QString& group = QStringLiteral("系统垃圾"))
{
    ScanRule r;
    r.id = QString::fromLatin1(id);
    r.name = QStringLiteral("规则 ") + r.id;
    r.subtitle = QStringLiteral("说明 ") + r.id;
    r.risk = risk;
    r.group = group;
    return r;
}

} // namespace

class TestSettingsTabs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kit::installFonts();
        kit::setReduceMotionOverride(true);
    }

    // ---- General

    // The switch writes the autostart entry and removes it again; the preference switches write through.
    void generalWritesAndRemovesTheEntry()
    {
        Rig rig;
        const Path program = rig.tree.file(QStringLiteral("opt/q/bin/quillotaver"), 8);
        SettingsGeneralTab tab(rig.prefs);
        tab.setProgramPath(program);
        QVERIFY(!tab.launchAtLogin());
        const Path entry = platform::Autostart::entryPath(OnboardingView::loginItemId);

        tab.launchSwitch()->click();
        QVERIFY(tab.launchAtLogin());
        QVERIFY(readText(entry).contains(QStringLiteral("Exec=\"") + text(program) + QLatin1Char('"')));
        QVERIFY(platform::Autostart::isEnabled(OnboardingView::loginItemId));
        QVERIFY(tab.loginError().isEmpty());

        tab.launchSwitch()->click();
        QVERIFY(!tab.launchAtLogin());
        QVERIFY(!std::filesystem::exists(entry));

        tab.confirmSwitch()->click();
        QCOMPARE(rig.prefs.confirmBeforeClean(), false);
        QCOMPARE(rig.store.boolValue(QStringLiteral("confirmBeforeClean")), std::optional<bool>(false));
        tab.appStoreSwitch()->click();
        QCOMPARE(rig.store.boolValue(QStringLiteral("appStoreAutoUpdate")), std::optional<bool>(true));
        tab.show();
        savePng(&tab, "settings-general.png");
    }

    // The store's automatic update switch is offered only where the host's store has an updates page.
    void storeSwitchOnlyWhereThereIsAStore()
    {
        Rig rig;
        for (const bool macos : { false, true }) {
            platform::Profile::setCurrent(macos ? platform::Profile::macos() : platform::Profile::linux());
            SettingsGeneralTab tab(rig.prefs);
            tab.show();
            QCOMPARE(tab.appStoreSwitch()->isVisible(), macos);
            QVERIFY(tab.confirmSwitch()->isVisible());
        }
        platform::Profile::resetCurrent();
    }

    // The switch opens in the entry's real state: an entry the desktop will not start counts as off.
    void generalReadsTheEntryOnce_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("on");
        QTest::newRow("none") << QByteArray() << false;
        QTest::newRow("enabled") << QByteArray("[Desktop Entry]\nType=Application\nExec=q\n") << true;
        QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nType=Application\nExec=q\nHidden=true\n") << false;
        QTest::newRow("switched off by the desktop")
            << QByteArray("[Desktop Entry]\nExec=q\nX-GNOME-Autostart-enabled=false\n") << false;
    }
    void generalReadsTheEntryOnce()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, on);
        Rig rig;
        if (!entry.isEmpty())
            rig.tree.file(platform::Autostart::entryPath(OnboardingView::loginItemId), entry);
        SettingsGeneralTab tab(rig.prefs);
        QCOMPARE(tab.launchAtLogin(), on);
    }

    // A failed switch-on shows its error and turns the switch off without a second call: the entry's place
    // (an empty folder that a removal would delete, wiping the error) is left alone and the error stays.
    void generalKeepsTheFailure()
    {
        Rig rig;
        const Path entry = platform::Autostart::entryPath(OnboardingView::loginItemId);
        std::filesystem::create_directories(entry);
        SettingsGeneralTab tab(rig.prefs);
        tab.setProgramPath(rig.tree.file(QStringLiteral("opt/q/bin/quillotaver"), 8));
        tab.show();

        tab.launchSwitch()->click();
        QVERIFY(!tab.launchAtLogin());
        QVERIFY(std::filesystem::is_directory(entry));
        QVERIFY2(tab.loginError().startsWith(fill(localized("无法更新登录项：{0}"), { QString() })),
            qPrintable(tab.loginError()));
        QVERIFY(tab.loginError().size() > fill(localized("无法更新登录项：{0}"), { QString() }).size());
        QVERIFY(tab.loginErrorLabel()->isVisible());
        QCOMPARE(tab.loginErrorLabel()->text(), tab.loginError());
        savePng(&tab, "settings-general-error.png");

        // A later success clears it.
        std::filesystem::remove(entry);
        tab.launchSwitch()->click();
        QVERIFY(tab.launchAtLogin());
        QVERIFY(tab.loginError().isEmpty());
        QVERIFY(!tab.loginErrorLabel()->isVisible());
    }

    // ---- Permissions

    // The three states of the probe, each with its symbol, title and button; the folders as the profile lists
    // them, with "~".
    void permissionsShowTheProbe_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("fine");
        QTest::addColumn<QString>("title");
        QTest::newRow("granted") << int(FullDiskAccess::Status::granted) << true << QStringLiteral("已授权");
        QTest::newRow("denied") << int(FullDiskAccess::Status::denied) << false << QStringLiteral("未授权");
        QTest::newRow("unknown") << int(FullDiskAccess::Status::unknown) << false << QStringLiteral("无法判断");
    }
    void permissionsShowTheProbe()
    {
        QFETCH(int, status);
        QFETCH(bool, fine);
        QFETCH(QString, title);
        Rig rig;
        platform::Profile::setCurrent(platform::Profile::macos());
        SettingsPermissionsTab tab;
        tab.setProber([status] { return SettingsPermissionsTab::Probe { FullDiskAccess::Status(status), {} }; });
        // Before the first appearance: the initial values.
        QCOMPARE(tab.accessRow()->titleLabel()->text(), localized("无法判断"));
        QCOMPARE(tab.automationRow()->titleLabel()->text(), localized("按需授权"));
        tab.show();
        QCOMPARE(tab.accessRow()->isFine(), fine);
        QCOMPARE(tab.accessRow()->symbol()->symbol(),
            fine ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("exclamationmark.triangle.fill"));
        QCOMPARE(tab.accessRow()->symbol()->color(), fine ? Theme::success() : Theme::warning());
        QCOMPARE(tab.accessRow()->titleLabel()->text(), localized(title.toUtf8().constData()));
        // The host has a settings pane: the button is there in every state and opens it.
        QVERIFY(tab.accessButton()->isVisible());
        tab.accessButton()->click();
        QCOMPARE(rig.opened,
            QList<QUrl> {
                QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles")) });
        QCOMPARE(tab.folderTexts(),
            (QStringList { QStringLiteral("~/Library/Safari"), QStringLiteral("~/Library/Mail"),
                QStringLiteral("~/Library/Messages"), QStringLiteral("~/Library/Application Support/MobileSync"),
                QStringLiteral("/Library/Application Support/com.apple.TCC") }));
    }

    // Our profile: the real probe over the fixture home; no settings pane, so the button opens the refusing
    // folder or is left out; the automation state follows "automationDenied" at each appearance.
    void permissionsOnThisHost()
    {
        Rig rig;
        platform::Profile::setCurrent(platform::Profile::linux());
        SettingsPermissionsTab tab;
        QVERIFY(tab.folderTexts().contains(QStringLiteral("~/.local/share/Trash")));
        QVERIFY(tab.folderTexts().contains(QStringLiteral("~/.mozilla/firefox")));
        tab.show();
        QCOMPARE(tab.fdStatus(), FullDiskAccess::Status::unknown);
        QVERIFY(!tab.accessButton()->isVisible());
        QVERIFY(!tab.automationButton()->isVisible());
        QVERIFY(tab.automationRow()->isFine());

        rig.tree.folder(QStringLiteral(".mozilla/firefox"));
        platform::DefaultsStore::standard().set(SettingsPermissionsTab::automationDeniedKey, true);
        // Nothing changes while the page stays on screen; the next appearance reads again.
        QCOMPARE(tab.fdStatus(), FullDiskAccess::Status::unknown);
        tab.hide();
        tab.show();
        QCOMPARE(tab.fdStatus(), FullDiskAccess::Status::granted);
        QVERIFY(!tab.automationRow()->isFine());
        QCOMPARE(tab.automationRow()->titleLabel()->text(), localized("未允许控制 System Events"));
        savePng(&tab, "settings-permissions.png");

        const Path refusing = rig.tree.folder(QStringLiteral(".thunderbird"));
        tab.setProber([refusing] {
            return SettingsPermissionsTab::Probe { FullDiskAccess::Status::denied, refusing };
        });
        platform::DefaultsStore::standard().set(SettingsPermissionsTab::automationDeniedKey, false);
        tab.hide();
        tab.show();
        QVERIFY(tab.automationRow()->isFine());
        QVERIFY(tab.accessButton()->isVisible());
        tab.accessButton()->click();
        QCOMPARE(rig.opened, QList<QUrl> { platform::Reveal::fileUrl(refusing) });
    }

    // ---- Exclusions

    // Folders chosen at once are added sorted; "/" and repeats add nothing; cancelling changes nothing; the
    // rows show "~" only at a "/" boundary; a removed row leaves the defaults too.
    void exclusionsFolders()
    {
        Rig rig;
        ExclusionStore store(platform::DefaultsStore::standard());
        SettingsExclusionsTab tab(store, {});
        std::optional<QStringList> answer;
        tab.setFolderChooser([&answer](QWidget*) { return answer; });
        tab.show();
        QVERIFY(tab.folderSection()->findChild<QWidget*>(QStringLiteral("emptyFolders")));

        const QString home = text(rig.tree.home());
        const QString sibling = home + QStringLiteral("2/data");
        std::filesystem::create_directories(pathOfText(sibling));
        const QString projects = text(rig.tree.folder(QStringLiteral("Projects")));
        const QString archive = text(rig.tree.folder(QStringLiteral("Archive")));
        answer = QStringList { projects, QStringLiteral("/"), archive, sibling, projects };
        tab.chooseFolders();
        QCOMPARE(tab.paths(), (QStringList { archive, projects, sibling }));
        QCOMPARE(platform::DefaultsStore::standard().stringListValue(ExclusionStore::pathsKey).value_or(QStringList()),
            tab.paths());
        QVERIFY(!tab.folderSection()->findChild<QWidget*>(QStringLiteral("emptyFolders")));

        answer = std::nullopt;
        tab.chooseFolders();
        QCOMPARE(tab.paths().size(), 3);

        const auto shown = [&tab](const QString& path) {
            return tab.folderRow(path)->findChild<ThemedLabel*>(QStringLiteral("displayPath"));
        };
        QCOMPARE(shown(projects)->property("fullText").toString(), QStringLiteral("~/Projects"));
        QCOMPARE(shown(projects)->toolTip(), projects);
        QCOMPARE(shown(sibling)->property("fullText").toString(), sibling);
        QCOMPARE(SettingsExclusionsTab::displayPath(home), QStringLiteral("~"));
        QVERIFY(tab.folderRow(projects)->findChild<QAbstractButton*>(QStringLiteral("revealButton")));
        savePng(&tab, "settings-exclusions-folders.png");

        // Deleted on disk: grey emblem, the missing tag and no reveal button at the next appearance.
        std::filesystem::remove(pathOfText(archive));
        tab.hide();
        tab.show();
        QWidget* missing = tab.folderRow(archive);
        QVERIFY(!missing->property("exists").toBool());
        QVERIFY(missing->findChild<Tag*>(QStringLiteral("missingTag")));
        QVERIFY(!missing->findChild<QAbstractButton*>(QStringLiteral("revealButton")));
        auto* remove = missing->findChild<QAbstractButton*>(QStringLiteral("removeButton"));
        QCOMPARE(remove->accessibleName(), fill(localized("移除排除项 {0}"), { archive }));
        remove->click();
        QTRY_VERIFY(!tab.paths().contains(archive));
        QVERIFY(!tab.folderRow(archive));
        QVERIFY(!platform::DefaultsStore::standard()
                     .stringListValue(ExclusionStore::pathsKey)
                     .value_or(QStringList())
                     .contains(archive));
    }

    // A switched-off rule dims, shows "恢复默认", is stored, and is missing from the next scan; "恢复默认" also
    // clears ids of rules the table no longer has.
    void exclusionsRules()
    {
        Rig rig;
        rig.tree.file(QStringLiteral(".cache/a/one.bin"), 4096);
        rig.tree.file(QStringLiteral(".cache/b/two.bin"), 4096);
        ScanRule a = rule("rule.a");
        a.paths = { QStringLiteral("~/.cache/a/*") };
        ScanRule b = rule("rule.b", Risk::caution);
        b.paths = { QStringLiteral("~/.cache/b/*") };
        ExclusionStore& store = ExclusionStore::shared();
        store.addRule(QStringLiteral("rule.gone"));
        SettingsExclusionsTab tab(store, { a, b });
        tab.show();
        QVERIFY(tab.restoreButton()->isVisible());
        QCOMPARE(tab.ruleRowOpacity(QStringLiteral("rule.a")), 1.0);

        tab.ruleSwitch(QStringLiteral("rule.b"))->click();
        QVERIFY(!tab.isRuleEnabled(b));
        QCOMPARE(tab.ruleRowOpacity(QStringLiteral("rule.b")), 0.6);
        QCOMPARE(platform::DefaultsStore::standard().stringListValue(ExclusionStore::rulesKey).value_or(QStringList()),
            (QStringList { QStringLiteral("rule.gone"), QStringLiteral("rule.b") }));
        savePng(&tab, "settings-exclusions-rules.png");

        const QList<RuleResult> results = QCoro::waitFor(ScanEngine::scan({ a, b }, {}, {}));
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.first().rule.id, QStringLiteral("rule.a"));

        tab.restoreButton()->click();
        QVERIFY(!tab.restoreButton()->isVisible());
        QVERIFY(tab.ruleSwitch(QStringLiteral("rule.b"))->isChecked());
        QCOMPARE(tab.ruleRowOpacity(QStringLiteral("rule.b")), 1.0);
        QVERIFY(tab.excludedRules().isEmpty());
        QVERIFY(platform::DefaultsStore::standard().contains(ExclusionStore::rulesKey));
        QVERIFY(platform::DefaultsStore::standard()
                    .stringListValue(ExclusionStore::rulesKey)
                    .value_or(QStringList())
                    .isEmpty());

        tab.ruleSwitch(QStringLiteral("rule.a"))->click();
        tab.ruleSwitch(QStringLiteral("rule.a"))->click();
        QVERIFY(platform::DefaultsStore::standard()
                    .stringListValue(ExclusionStore::rulesKey)
                    .value_or(QStringList())
                    .isEmpty());
        QVERIFY(!tab.restoreButton()->isVisible());
    }

    // ---- About

    // The export lands in the fixture's Downloads with its bare name shown; an unwritable Downloads gives the
    // failure line, and each export replaces the line of the one before.
    void aboutExportsDiagnostics()
    {
        Rig rig;
        const Path downloads = rig.tree.folder(QStringLiteral("Downloads"));
        CleanScheduler scheduler;
        SettingsAboutTab tab(rig.prefs, scheduler, {});
        tab.show();
        QVERIFY(!tab.exportNoteLabel()->isVisible());

        tab.exportButton()->click();
        const QString name = tab.exportNote().mid(fill(localized("已导出到下载目录：{0}"), { QString() }).size());
        QVERIFY2(
            QRegularExpression(QStringLiteral("^Quillotaver-诊断日志-\\d{8}-\\d{6}\\.txt$")).match(name).hasMatch(),
            qPrintable(tab.exportNote()));
        QVERIFY(std::filesystem::is_regular_file(downloads / name.toStdString()));
        QVERIFY(tab.exportNoteLabel()->isVisible());
        QCOMPARE(tab.exportNoteLabel()->text(), tab.exportNote());
        savePng(&tab, "settings-about.png");

        // Read-only for an ordinary user; as root only a file in its place stops the write.
        std::filesystem::remove_all(downloads);
        if (::geteuid() == 0)
            rig.tree.file(QStringLiteral("Downloads"), 1);
        else
            rig.tree.setMode(rig.tree.folder(QStringLiteral("Downloads")), 0555);
        rig.opened.clear();
        tab.exportButton()->click();
        QCOMPARE(tab.exportNote(), localized("导出失败，请检查下载目录是否可写"));
        QCOMPARE(tab.exportNoteLabel()->text(), tab.exportNote());
        QVERIFY(rig.opened.isEmpty());
    }

    // Replaying clears the flag, shows the main window and asks for the introduction; the version line and the
    // schedule line are filled.
    void aboutReplaysTheIntroduction()
    {
        Rig rig;
        rig.prefs.setOnboardingDone(true);
        CleanScheduler scheduler;
        scheduler.setSettingsSource([] { return CleanScheduler::Settings { false, 10, 0 }; });
        int windowOpened = 0;
        SettingsAboutTab tab(rig.prefs, scheduler, [&windowOpened] { ++windowOpened; });
        QSignalSpy onboarding(&AppEvents::shared(), &AppEvents::showOnboarding);
        tab.replayButton()->click();
        QCOMPARE(rig.prefs.onboardingDone(), false);
        QCOMPARE(rig.store.boolValue(QStringLiteral("onboardingDone")), std::optional<bool>(false));
        QCOMPARE(windowOpened, 1);
        QTRY_COMPARE(onboarding.size(), 1);

        QCOMPARE(
            tab.versionLabel()->text(), fill(localized("版本 {0}（{1}）"), { appShortVersion(), appBuildVersion() }));
        QCoro::waitFor(scheduler.refreshStatus());
        QCOMPARE(tab.scheduleLabel()->text(), fill(localized("计划任务状态：{0}"), { localized("计划清理已关闭") }));
    }

    // ---- The window

    // Five tabs in order, "通用" first; the menu command opens the one window, which is built anew after closing.
    void windowOpensFromTheMenu()
    {
        Rig rig;
        platform::DefaultsStore::standard().set(QStringLiteral("scheduledEnabled"), false);
        AppState state;
        AppDelegate delegate(false);
        AppCommands commands(state, delegate, {});
        QMenuBar bar;
        commands.buildMenus(&bar, nullptr);
        auto* action = bar.findChild<QAction*>(QStringLiteral("openSettings"));
        QVERIFY(action);
        QVERIFY(!settingsWindow());
        action->trigger();
        QPointer<SettingsView> first = settingsWindow();
        QVERIFY(first && first->isVisible());
        QCOMPARE(first->tab(), 0);
        QStringList titles;
        for (int i = 0; i < first->tabs()->count(); ++i)
            titles << first->tabs()->tabText(i);
        QCOMPARE(titles,
            (QStringList { localized("通用"), localized("权限"), localized("通知与计划"), localized("排除项"),
                localized("关于") }));
        for (int i = 0; i < 5; ++i) {
            first->setTab(i);
            QTest::qWait(20);
            savePng(first, qPrintable(QStringLiteral("settings-window-tab%1.png").arg(i)));
        }

        first->setTab(3);
        QCOMPARE(openSettingsWindow(), first.data());
        QCOMPARE(first->tab(), 3);
        first->close();
        QTRY_VERIFY(!first);
        QCOMPARE(openSettingsWindow()->tab(), 0);
        settingsWindow()->close();
        QTRY_VERIFY(!settingsWindow());
    }

private:
    static Path pathOfText(const QString& t) { return Path(QFile::encodeName(t).toStdString()); }
};

QV_TEST_MAIN_WIDGETS(TestSettingsTabs)
#include "test_settings_tabs.moc"
