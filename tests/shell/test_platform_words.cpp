#include "core/Format.h"
#include "core/Preferences.h"
#include "kit/Fonts.h"
#include "kit/Motion.h"
#include "platform/DefaultsStore.h"
#include "platform/Profile.h"
#include "shell/AppState.h"
#include "shell/CleanScheduler.h"
#include "shell/ui/RootView.h"
#include "shell/ui/SettingsView.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QAction>
#include <QDirIterator>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QtTest>

using namespace qv;
using qv::test::TestTree;

namespace {

// Names of the other platform's parts that a user of this desktop would read as mistakes.
QStringList foreignNames(const QString& text)
{
    static const QRegularExpression names(QStringLiteral(
        "访达|Finder|macOS|(?<![A-Za-z])Mac(?![A-Za-z])|Safari|System Events|「应用程序」|/Library|登录 App|"
        "(?<![A-Za-z.])plist(?![A-Za-z])|照片 App|「照片」App|「最近删除」"));
    QStringList found;
    auto it = names.globalMatch(text);
    while (it.hasNext())
        found << it.next().captured();
    return found;
}

// Every text a widget below `root` carries in a property (labels, buttons, titles, tool tips, accessible names)
// or in its actions.
QStringList shownTexts(const QWidget* root)
{
    QStringList texts;
    QList<const QObject*> objects { root };
    for (const QObject* o : root->findChildren<QObject*>())
        objects << o;
    for (const QObject* o : objects) {
        const QMetaObject* meta = o->metaObject();
        for (int i = 0; i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (property.metaType().id() == QMetaType::QString && qstrcmp(property.name(), "objectName") != 0)
                texts << property.read(o).toString();
        }
        if (const auto* w = qobject_cast<const QWidget*>(o)) {
            for (const QAction* a : w->actions())
                texts << a->text() << a->toolTip();
        }
    }
    texts.removeAll(QString());
    return texts;
}

} // namespace

class TestPlatformWords : public QObject {
    Q_OBJECT

private slots:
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
        QTest::newRow("Latin word inside a longer word") << "MacBook 与 iMac"
                                                         << "MacBook 与 iMac";
        QTest::newRow("word at both ends") << "Mac"
                                           << "电脑";
        QTest::newRow("placeholder kept") << "在访达中显示 {0}"
                                          << "在文件管理器中显示 {0}";
        QTest::newRow("schedule error, whole")
            << "请将 Quillotaver 移动到「应用程序」文件夹后重新打开，计划清理会自动恢复"
            << "Quillotaver 正从临时文件夹运行，请从安装位置重新打开，计划清理会自动恢复";
        QTest::newRow("spaces around the word go between Chinese") << "一次体检，保持 Mac 清爽、快速"
                                                                   << "一次体检，保持电脑清爽、快速";
        QTest::newRow("space kept beside Latin text") << "Mac mini 与 Mac"
                                                      << "电脑 mini 与电脑";
        QTest::newRow("a Latin replacement keeps its spaces") << "适用于 macOS 的工具"
                                                              << "适用于 Linux 的工具";
        QTest::newRow("a phrase's Latin end takes the space before Chinese with it")
            << "读取登录 App 的名称；读取与删除登录 App 需要权限"
            << "读取登录时启动的应用的名称；读取与删除登录时启动的应用需要权限";
        QTest::newRow("a phrase's Latin start takes the space after Chinese with it") << "你的 Mac 状态良好"
                                                                                      << "你的电脑状态良好";
        QTest::newRow("a phrase dropped from a list leaves no gap") << "会跳过 ~/Library、隐藏目录"
                                                                    << "会跳过隐藏目录";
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

        platform::Profile::setCurrent(platform::Profile::macos());
        QCOMPARE(localized(text), text);
    }

    // Every user text in the sources that names the other platform reads clean once looked up here.
    void sourceTextsReadCleanHere()
    {
        const QString src = QString::fromUtf8(QV_SOURCE_DIR) + QStringLiteral("/src");
        static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\\\n]|\\\\.)*)\""));
        static const QRegularExpression cjk(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
        QStringList faults;
        int checked = 0;
        QDirIterator it(
            src, { QStringLiteral("*.cpp"), QStringLiteral("*.h") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (file.endsWith(QStringLiteral("platform/Profile.cpp"))) // the table itself
                continue;
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString code = QString::fromUtf8(f.readAll());
            auto m = literal.globalMatch(code);
            while (m.hasNext()) {
                const QString text = m.next().captured(1);
                if (!text.contains(cjk) || foreignNames(text).isEmpty())
                    continue; // not an interface text, or nothing foreign in it
                ++checked;
                const QStringList left = foreignNames(localized(text));
                if (!left.isEmpty())
                    faults << QDir(src).relativeFilePath(file) + QStringLiteral(": ") + localized(text);
            }
        }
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
        prefs.setOnboardingDone(true);
        AppState state;
        CleanScheduler scheduler;
        RootView::Services services;
        services.defaults = &store;
        services.probeAccess = [] { return FullDiskAccess::Status::denied; }; // its banner shows too
        services.probeFolder = [](const Path&) { return FullDiskAccess::Status::denied; };
        services.consumeSettingsRequest = [](double) { return false; };
        services.revealApplication = [] {};
        RootView view(state, prefs, scheduler, services);
        view.resize(1200, 760);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QStringList faults;
        const auto check = [&](const QString& where, const QWidget* root) {
            for (const QString& text : shownTexts(root)) {
                if (!foreignNames(text).isEmpty() && !faults.contains(where + QStringLiteral(": ") + text))
                    faults << where + QStringLiteral(": ") + text;
            }
        };
        for (Module m : allModules()) {
            state.setModule(m);
            QCoreApplication::processEvents();
            check(toString(m), &view);
        }
        view.setShowOnboarding(true);
        QCoreApplication::processEvents();
        check(QStringLiteral("onboarding"), &view);

        SettingsView settings(prefs, scheduler);
        settings.show();
        for (int tab = 0; tab < settings.tabs()->count(); ++tab) {
            settings.setTab(tab);
            QCoreApplication::processEvents();
            check(QStringLiteral("settings tab %1").arg(tab), &settings);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QV_TEST_MAIN_WIDGETS(TestPlatformWords)
#include "test_platform_words.moc"
