/*
 * Checks that texts written with macOS words come out in Linux words. localized() does the
 * rewriting by the current profile, which init() sets and cleanup() releases around each test.
 * foreignNames() finds leftover words, shownTexts() gathers what an object displays, and
 * collectFaults() applies both to a whole object tree. The tests move from fixed pairs of texts,
 * through string literals in the sources, to live windows of the shell and the companion. Except
 * for the fixed pairs, leftovers are collected and reported together at the end.
 */
#include "companion/PanelFixtures.h"
#include "companion/panel/HelperHealthCard.h"
#include "companion/panel/HelperPanelView.h"
#include "companion/panel/HelperProtectionDetail.h"
#include "companion/panel/HelperSectionHeader.h"
#include "companion/panel/HelperSectionList.h"
#include "companion/panel/HelperStorageDetail.h"
#include "companion/panel/PanelLabel.h"
#include "companion/panel/PanelRules.h"
#include "core/Format.h"
#include "core/Preferences.h"
#include "kit/Fonts.h"
#include "kit/Motion.h"
#include "platform/DefaultsStore.h"
#include "platform/Profile.h"
#include "shell/AppState.h"
#include "shell/CleanScheduler.h"
#include "shell/ui/ModuleRegistry.h"
#include "shell/ui/RootView.h"
#include "shell/ui/SettingsView.h"
#include "support/FakeScreenHost.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QtTest>

using namespace qv;
using qv::test::TestTree;

namespace {

// Names of the other platform's parts that a user of this desktop would read as mistakes. The store and update
// framework names are kept apart: the update screen and its settings still speak of them.
QStringList foreignNames(const QString& text, bool storeNames = true)
{
    // The lookarounds keep words inside longer names out: "Mac" is found in "保持 Mac 清爽" but not in
    // "MacBook" or "iMac". For "plist" a dot in front also rules out a match, so a file name such
    // as "Info.plist" passes while the bare word is reported.
    static const QRegularExpression names(QStringLiteral(
        "访达|Finder|macOS|(?<![A-Za-z])Mac(?![A-Za-z])|Safari|System Events|「应用程序」|/Library|登录 App|"
        "(?<![A-Za-z.])plist(?![A-Za-z])|照片 App|「照片」App|「最近删除」|完全磁盘访问|系统设置|DerivedData|XProtect|"
        "iCloud|钥匙串|启动台"));
    static const QRegularExpression stores(QStringLiteral("App Store|Sparkle"));
    QStringList found;
    auto it = names.globalMatch(text);
    while (it.hasNext())
        found << it.next().captured();
    if (storeNames) {
        it = stores.globalMatch(text);
        while (it.hasNext())
            found << it.next().captured();
    }
    // An empty list means the text is clean; a word that occurs twice is listed twice.
    return found;
}

// Every text one object shows: its text properties (labels, buttons, titles, tool tips, accessible names), its
// actions, a painted panel line, and what a painted list's model answers in any role.
QStringList shownTexts(const QObject* o)
{
    QStringList texts;
    const QMetaObject* meta = o->metaObject();
    // Counting from 0 takes in inherited properties, so QWidget's tool tip and accessible name are
    // covered for derived classes too. objectName is left out because it is an internal name that
    // users don't see.
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.metaType().id() == QMetaType::QString && qstrcmp(property.name(), "objectName") != 0)
            texts << property.read(o).toString();
    }
    if (const auto* w = qobject_cast<const QWidget*>(o)) {
        // An action can be attached to a widget that isn't its parent, and a walk over the
        // children alone would miss it there.
        for (const QAction* a : w->actions())
            texts << a->text() << a->toolTip();
    }
    if (const auto* l = qobject_cast<const PanelLabel*>(o))
        texts << l->text();
    if (const auto* view = qobject_cast<const QAbstractItemView*>(o); view && view->model()) {
        const QAbstractItemModel* model = view->model();
        // Asks for column 0 directly below the view's root, which covers a flat list. Nested rows
        // and further columns are not read.
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
            const QModelIndex index = model->index(row, 0, view->rootIndex());
            // Qt::UserRole is 256, so roles 0 to 319 are asked for: Qt's own and the first 64
            // custom ones. A model that keeps text under a higher role needs a larger bound here.
            for (int role = 0; role < Qt::UserRole + 64; ++role) {
                const QVariant value = model->data(index, role);
                if (value.typeId() == QMetaType::QString)
                    texts << value.toString();
                else if (value.typeId() == QMetaType::QStringList)
                    texts << value.toStringList();
            }
        }
    }
    // Qt treats null and empty strings as equal, so this drops both.
    texts.removeAll(QString());
    return texts;
}

// The update screen and the settings page of its store switch speak of the store by name.
bool speaksOfStores(const QObject* o)
{
    // Starts at the object itself and climbs, so a label deep inside the update screen gets the
    // exception too. inherits() compares class names as text, including the namespace; after a
    // rename the exception no longer applies and store names there are reported as faults.
    for (; o; o = o->parent()) {
        if (o->inherits("qv::UpdaterView") || o->inherits("qv::SettingsGeneralTab"))
            return true;
    }
    return false;
}

// Adds "where: text" for each text below `root` (itself included) that names the other platform.
void collectFaults(QStringList& faults, const QString& where, const QObject* root)
{
    // findChildren() searches all levels but leaves out the root, so the root is put in first.
    // Hidden widgets are included, which means pages not currently in front are checked as well.
    QList<const QObject*> objects { root };
    for (const QObject* o : root->findChildren<QObject*>())
        objects << o;
    for (const QObject* o : objects) {
        // The sense is inverted: true means that store names count as faults for this object.
        const bool storeNames = !speaksOfStores(o);
        for (const QString& text : shownTexts(o)) {
            // The place is part of the entry, so a text repeated within one screen is listed once,
            // but the same text on two screens is listed for both.
            const QString fault = where + QStringLiteral(": ") + text;
            if (!foreignNames(text, storeNames).isEmpty() && !faults.contains(fault))
                faults << fault;
        }
    }
}

} // namespace

class TestPlatformWords : public QObject {
    Q_OBJECT

private slots:
    // The profile is global state. Qt Test calls init() and cleanup() around each data row, and
    // cleanup() also after a failure, so the macOS profile set in the middle of
    // swapsWordsAndPhrases() can't reach the next row.
    void init() { platform::Profile::setCurrent(platform::Profile::linux()); }
    void cleanup() { platform::Profile::resetCurrent(); }

    void swapsWordsAndPhrases_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("linux");
        QTest::newRow("phrase before its words") << "Mac 状态良好"
                                                 << "电脑状态良好";
        QTest::newRow("file manager") << "在访达中显示"
                                      << "在文件管理器中显示";
        QTest::newRow("system name") << "macOS 清理工具。"
                                     << "Linux 清理工具。";
        QTest::newRow("browser in a list") << "邮件、Safari、其他用户数据"
                                           << "邮件、浏览器、其他用户数据";
        // The word must stand alone: a plain replacement of "Mac" would damage both names.
        QTest::newRow("Latin word inside a longer word") << "MacBook 与 iMac"
                                                         << "MacBook 与 iMac";
        QTest::newRow("word at both ends") << "Mac"
                                           << "电脑";
        QTest::newRow("placeholder kept") << "在访达中显示 {0}"
                                          << "在文件管理器中显示 {0}";
        QTest::newRow("schedule error, whole")
            << "请将 Quillotaver 移动到「应用程序」文件夹后重新打开，计划清理会自动恢复"
            << "Quillotaver 正从临时文件夹运行，请从安装位置重新打开，计划清理会自动恢复";
        // Once the Latin word becomes Chinese, the spaces that set it apart have to go on both
        // sides.
        QTest::newRow("spaces around the word go between Chinese") << "一次体检，保持 Mac 清爽、快速"
                                                                   << "一次体检，保持电脑清爽、快速";
        // Spacing is decided for each side separately. The first "Mac" keeps the space before
        // "mini" because that neighbour is Latin; the second loses the one after "与".
        QTest::newRow("space kept beside Latin text") << "Mac mini 与 Mac"
                                                      << "电脑 mini 与电脑";
        QTest::newRow("a Latin replacement keeps its spaces") << "适用于 macOS 的工具"
                                                              << "适用于 Linux 的工具";
        QTest::newRow("a phrase's Latin end takes the space before Chinese with it")
            << "读取登录 App 的名称；读取与删除登录 App 需要权限"
            << "读取登录时启动的应用的名称；读取与删除登录时启动的应用需要权限";
        QTest::newRow("a phrase's Latin start takes the space after Chinese with it") << "你的 Mac 状态良好"
                                                                                      << "你的电脑状态良好";
        // The list separator has to disappear with the dropped item, or the result would read "会跳过
        // 、隐藏目录".
        QTest::newRow("a phrase dropped from a list leaves no gap") << "会跳过 ~/Library、隐藏目录"
                                                                    << "会跳过隐藏目录";
        // The order of lookup matters. If the shorter "系统设置" were swapped first, as in the row
        // after this one, the long phrase would no longer match.
        QTest::newRow("photo settings phrase before the settings word")
            << "请在系统设置 › 隐私与安全性 › 照片中允许 Quillotaver 访问"
            << "照片图库就是「图片」文件夹，请检查它的读取权限";
        QTest::newRow("settings word") << "通知已被系统拒绝，需要在系统设置里重新开启"
                                       << "通知已被系统拒绝，需要在桌面设置里重新开启";
        // Two shorter entries, for the access word and the settings word, also occur in this
        // sentence, yet the sentence as a whole must win.
        QTest::newRow("access phrase before its words") << "清空废纸篓需要完全磁盘访问权限，请在系统设置中授权后重试。"
                                                        << "清空废纸篓需要读写废纸篓文件夹，请检查它的权限后重试。";
        QTest::newRow("access word") << "请检查完全磁盘访问权限后重新扫描"
                                     << "请检查私有数据文件夹的读取权限后重新扫描";
        QTest::newRow("definitions version") << "XProtect {0}"
                                             << "ClamAV {0}";
        QTest::newRow("smart skip examples")
            << "当前已开启智能跳过：会跳过 ~/Library、隐藏目录、node_modules、DerivedData "
               "等，可在右上角「选项」里关闭。"
            << "当前已开启智能跳过：会跳过项目里的 node_modules、__pycache__、.venv 和 .git/objects，隐藏目录照常统计，"
               "可在右上角「选项」里关闭。";
        QTest::newRow("smart skip off")
            << "当前会扫描隐藏目录、系统库和开发缓存，可在右上角「选项」里重新开启智能跳过。"
            << "当前会扫描隐藏目录和项目里的开发缓存，可在右上角「选项」里重新开启智能跳过。";
        QTest::newRow("drive without health data")
            << "当前启动磁盘不提供 NVMe SMART 数据（仅 Apple 内置 NVMe SSD 支持）"
            << "未能读取启动磁盘的 SMART 健康数据（SATA 硬盘通过 udisks2 读取，NVMe 固态硬盘需以管理员身份读取）";
        QTest::newRow("recent files") << "系统记录的最近打开文件与服务器"
                                      << "桌面记录的最近打开文件";
        QTest::newRow("nothing to swap") << "清理完成"
                                         << "清理完成";
    }
    void swapsWordsAndPhrases()
    {
        QFETCH(QString, text);
        QFETCH(QString, linux);
        QCOMPARE(localized(text), linux);
        // Values filled in later are never rewritten: a folder named "Mac" stays.
        QCOMPARE(fill(localized("{0}"), { QStringLiteral("/home/a/Mac") }), QStringLiteral("/home/a/Mac"));

        // The same row is run again under the macOS profile, where the text must come back
        // unchanged.
        platform::Profile::setCurrent(platform::Profile::macos());
        QCOMPARE(localized(text), text);
    }

    // Every user text in the sources that names the other platform reads clean once looked up here.
    void sourceTextsReadCleanHere()
    {
        const QString src = QString::fromUtf8(QV_SOURCE_DIR) + QStringLiteral("/src");
        // Captures what stands between two double quotes on one line. A backslash and the
        // character after it are taken as a pair, so an escaped quote doesn't end the literal. The
        // text is the raw source form, and neighbouring literals that the compiler would join are
        // looked up one by one.
        static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\\\n]|\\\\.)*)\""));
        // A literal counts as interface text when it has at least one character from U+4E00 to
        // U+9FFF, so keys, paths and English strings are passed over.
        static const QRegularExpression cjk(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
        QStringList faults;
        int checked = 0;
        QDirIterator it(
            src, { QStringLiteral("*.cpp"), QStringLiteral("*.h") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // The profile tables themselves: Profile.cpp, ProfileMacos.cpp, linux/ProfileLinux.cpp.
            if (file.contains(QStringLiteral("/src/platform/"))
                && QFileInfo(file).fileName().startsWith(QStringLiteral("Profile")))
                continue;
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString code = QString::fromUtf8(f.readAll());
            auto m = literal.globalMatch(code);
            while (m.hasNext()) {
                const QString text = m.next().captured(1);
                // The same exception as in speaksOfStores(), decided by file path because there is
                // no object to ask. The two have to be kept in step.
                const bool storeNames = !file.contains(QStringLiteral("/src/updates/"))
                    && !file.endsWith(QStringLiteral("/SettingsGeneralTab.cpp"));
                if (!text.contains(cjk) || foreignNames(text, storeNames).isEmpty())
                    continue; // not an interface text, or nothing foreign in it
                // Counts just the literals that name the other platform before the lookup, so the
                // number shows how much the scan really tested.
                ++checked;
                const QStringList left = foreignNames(localized(text), storeNames);
                if (!left.isEmpty())
                    faults << QDir(src).relativeFilePath(file) + QStringLiteral(": ") + localized(text);
            }
        }
        // Without this lower bound, a wrong source folder or a broken pattern would find nothing
        // and the test would pass.
        QVERIFY2(checked > 5, "the scan found the texts it is meant to check");
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // What the window, every module's screen, the onboarding and the settings window show.
    void shownTextsReadCleanHere()
    {
        kit::installFonts();
        kit::setReduceMotionOverride(true);
        TestTree tree;
        platform::DefaultsStore store { QStringLiteral("com.quillotaver.app") };
        Preferences prefs { store };
        // Set before the window is built; the onboarding is switched on explicitly after the
        // modules have been checked.
        prefs.setOnboardingDone(true);
        AppState state;
        CleanScheduler scheduler;
        RootView::Services services;
        services.defaults = &store;
        // Fixed answers take the place of real probing, so the result doesn't depend on what the
        // machine running the test may read.
        services.probeAccess = [] { return FullDiskAccess::Status::denied; }; // its banner shows too
        services.probeFolder = [](const Path&) { return FullDiskAccess::Status::denied; };
        services.consumeSettingsRequest = [](double) { return false; };
        services.revealApplication = [] {};
        RootView view(state, prefs, scheduler, services);
        view.resize(1200, 760);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QStringList faults;
        const auto check = [&](const QString& where, const QWidget* root) { collectFaults(faults, where, root); };
        for (Module m : allModules()) {
            state.setModule(m);
            // Lets queued updates run after the switch, so the texts read are those of the new
            // module. The whole window is checked each time, sidebar included.
            QCoreApplication::processEvents();
            check(toString(m), &view);
        }
        view.setShowOnboarding(true);
        QCoreApplication::processEvents();
        check(QStringLiteral("onboarding"), &view);

        SettingsView settings(prefs, scheduler);
        settings.show();
        // The tab count comes from the window, so a tab added later is checked without a change
        // here.
        for (int tab = 0; tab < settings.tabs()->count(); ++tab) {
            settings.setTab(tab);
            QCoreApplication::processEvents();
            check(QStringLiteral("settings tab %1").arg(tab), &settings);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Every module's screen as the registry builds it, over a host that was refused the private folders, and
    // every window that opened beside it.
    void registryScreensReadCleanHere()
    {
        kit::installFonts();
        kit::setReduceMotionOverride(true);
        TestTree tree;
        platform::DefaultsStore store { QStringLiteral("com.quillotaver.app") };
        Preferences prefs { store };
        test::FakeScreenHost host;
        // Refused access makes the screens show their texts about missing permission, a likely
        // place for leftover words.
        host.access = FullDiskAccess::Status::denied;
        QStringList faults;
        for (Module m : allModules()) {
            // The pointer owns the screen and deletes it at the end of the round, before the next
            // module is built.
            std::unique_ptr<QWidget> screen(ModuleRegistry::shared().build(m, { host, prefs }));
            screen->resize(1000, 720);
            screen->show();
            QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
            QCoreApplication::processEvents();
            collectFaults(faults, toString(m), screen.get());
            // A window without the screen as its parent isn't among the screen's children, so the
            // application's top-level windows are searched as well. Hidden ones are skipped.
            for (const QWidget* window : QApplication::topLevelWidgets()) {
                if (window != screen.get() && window->isVisible())
                    collectFaults(faults, toString(m) + QStringLiteral(" window"), window);
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The companion's panel with its health card and each section open, and the cards of a drive without
    // health data and of an unreadable definitions file.
    void companionReadsCleanHere()
    {
        kit::installFonts();
        kit::setReduceMotionOverride(true);
        TestTree tree;
        // Declared before the panel, which is given its address, so the model is destroyed after
        // the panel.
        test::FakePanelModel model;
        model.current = test::busyState();
        model.current.sections.protection = { QStringLiteral("27130"), false };
        const PanelRules::PanelSnapshot& sections = model.current.sections;
        // Health is worked out from the sections, so this has to follow the change to them. The
        // reference above points into the model and therefore sees the new values.
        model.current.health
            = HelperHealth::evaluate(sections.disk, sections.memory, sections.battery, sections.cpu, false);
        HelperPanelView panel(&model);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCoreApplication::processEvents();
        QStringList faults;
        QTest::mouseClick(panel.healthCard()->summaryButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        collectFaults(faults, QStringLiteral("panel"), &panel);
        // The second click folds the health card again before the sections are opened one at a
        // time.
        QTest::mouseClick(panel.healthCard()->summaryButton(), Qt::LeftButton);
        for (HelperSection section : allHelperSections()) {
            QTest::mouseClick(panel.sectionList()->header(section), Qt::LeftButton);
            QCoreApplication::processEvents();
            // Confirms that the click opened the section. Otherwise a closed one would be scanned
            // and pass without its details having been looked at.
            QVERIFY(panel.expanded() == section);
            collectFaults(faults, QStringLiteral("panel ") + toString(section), &panel);
        }

        // Works on a copy, so removing the health data leaves the model behind the panel as it
        // was.
        HelperDiskSnapshot disk = model.current.sections.disk;
        disk.health.reset();
        HelperStorageDetail storage(
            disk, [] {}, [] {});
        // The card is never shown: its texts can be read from the objects as soon as they are
        // built.
        collectFaults(faults, QStringLiteral("drive without health data"), &storage);
        // An empty snapshot together with a lookup that finds no path produces the unreadable
        // case.
        HelperProtectionDetail protection({}, [] { return std::optional<Path>(); });
        collectFaults(faults, QStringLiteral("definitions unreadable"), &protection);
        // The summary is a plain string with no widget around it, so it goes straight to
        // foreignNames(), once with a version and once for an empty snapshot.
        for (const HelperProtectionSnapshot& p :
            { HelperProtectionSnapshot { QStringLiteral("27130"), true }, HelperProtectionSnapshot {} }) {
            const QString summary = PanelRules::protectionSummary(p);
            if (!foreignNames(summary).isEmpty())
                faults << QStringLiteral("protection summary: ") + summary;
        }
        // "ClamAV 27130" is 6 + 1 + 5 = 12 characters, so left(12) pins the name and version and
        // leaves the rest of the summary free to change.
        QCOMPARE(
            PanelRules::protectionSummary({ QStringLiteral("27130"), true }).left(12), QStringLiteral("ClamAV 27130"));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QV_TEST_MAIN_WIDGETS(TestPlatformWords)
#include "test_platform_words.moc"
