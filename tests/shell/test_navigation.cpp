/*
 * Compares the module table and the sidebar with literal copies of both. The data-driven test
 * walks sixteen rows and checks position, raw string, title and icon, then turns the raw string
 * back into the module. The sidebar tests read the shared list from NavEntry::sidebar(), where an
 * entry holds either a single module or a group of them. One pins order and contents, the other
 * checks that the modules are covered without repeats.
 */
#include "shell/Module.h"
#include "shell/NavEntry.h"
#include "support/TestMain.h"

#include <QSet>

using namespace qv;

class TestNavigation : public QObject {
    Q_OBJECT
private slots:
    void modulesInDeclarationOrder_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("icon");
        // Row order is the expected order of allModules(), so moving a module means moving its
        // row. The first column serves twice, as the row's name in the test output and as the
        // expected raw value.
        const char* rows[][3] = {
            { "dashboard", "概览", "sparkles" },
            { "careScan", "智能扫描", "wand.and.stars" },
            { "cleanup", "系统垃圾", "bubbles.and.sparkles" },
            { "largeFiles", "大文件", "externaldrive.fill" },
            { "duplicates", "重复文件", "doc.on.doc" },
            { "similarImages", "相似图片", "photo.on.rectangle.angled" },
            { "privacy", "隐私清理", "hand.raised" },
            { "mailAttachments", "邮件附件", "envelope.open" },
            { "uninstaller", "应用卸载", "trash.slash" },
            { "updater", "应用更新", "arrow.down.circle" },
            { "loginItems", "登录项", "person.badge.key" },
            { "extensions", "扩展", "puzzlepiece.extension" },
            { "spaceMap", "磁盘分析", "square.grid.3x3.topleft.filled" },
            { "optimize", "系统维护", "bolt.badge.clock" },
            { "status", "系统状态", "waveform.path.ecg" },
            { "activity", "活动记录", "clock.arrow.circlepath" },
        };
        int i = 0;
        for (const auto& r : rows) {
            // The index follows the row's place, so "cleanup", the third row, gets 2.
            QTest::newRow(r[0]) << i++ << QString::fromUtf8(r[0]) << QString::fromUtf8(r[1]) << QString::fromUtf8(r[2]);
        }
    }
    void modulesInDeclarationOrder()
    {
        QFETCH(int, index);
        QFETCH(QString, raw);
        QFETCH(QString, title);
        QFETCH(QString, icon);
        // A failed QCOMPARE returns from the test, so at() below is reached only when indexes 0 to
        // 15 exist.
        QCOMPARE(allModules().size(), 16);
        Module m = allModules().at(index);
        QCOMPARE(toString(m), raw);
        QCOMPARE(moduleTitle(m), title);
        QCOMPARE(moduleIcon(m), icon);
        QVERIFY(moduleFromString(raw) == m);
    }

    void unknownRawValueGivesNoModule()
    {
        // The lookup is exact: a different case or a trailing space must not be forgiven.
        for (const char* raw : { "", "Dashboard", "settings", "dashboard " })
            QVERIFY2(!moduleFromString(QString::fromLatin1(raw)).has_value(), raw);
    }

    void sidebarMatchesTheFixedList()
    {
        const QList<NavEntry>& s = NavEntry::sidebar();
        QStringList ids;
        for (const NavEntry& e : s)
            ids << e.id();
        // Single modules carry the prefix "m-" and groups "g-". Checking the whole list first also
        // secures positions 0 to 6 for the at() calls below.
        QCOMPARE(
            ids, QStringList({ "m-dashboard", "m-careScan", "g-clean", "g-space", "g-apps", "g-perf", "m-activity" }));

        struct G {
            int at;
            const char* title;
            const char* icon;
            QList<Module> modules;
        };
        const G groups[] = {
            { 2, "清理", "bubbles.and.sparkles.fill", { Module::cleanup, Module::mailAttachments, Module::privacy } },
            { 3, "空间整理", "square.grid.3x3.fill",
                { Module::largeFiles, Module::duplicates, Module::similarImages, Module::spaceMap } },
            { 4, "应用管理", "square.stack.3d.up.fill",
                { Module::uninstaller, Module::updater, Module::loginItems, Module::extensions } },
            { 5, "性能优化", "bolt.fill", { Module::optimize, Module::status } },
        };
        for (const G& g : groups) {
            std::optional<NavGroup> group = s.at(g.at).group();
            QVERIFY(group);
            QVERIFY(!s.at(g.at).module());
            QCOMPARE(group->title, QString::fromUtf8(g.title));
            QCOMPARE(group->icon, QString::fromUtf8(g.icon));
            // List equality includes order, so swapping two modules inside a group fails here.
            QVERIFY(group->modules == g.modules);
        }
        QVERIFY(s.at(0).module() == Module::dashboard);
        QVERIFY(s.at(1).module() == Module::careScan);
        QVERIFY(s.at(6).module() == Module::activity);
    }

    void sidebarHoldsEveryModuleOnceWithUniqueIds()
    {
        QList<Module> seen;
        QSet<QString> ids;
        for (const NavEntry& e : NavEntry::sidebar()) {
            ids.insert(e.id());
            if (auto m = e.module())
                seen << *m;
            else
                seen << e.group()->modules;
        }
        QCOMPARE(ids.size(), NavEntry::sidebar().size());
        QCOMPARE(seen.size(), 16);
        // Both counts are needed: with one module listed twice and another left out, 16 are seen
        // but just 15 are distinct.
        QCOMPARE(QSet<Module>(seen.begin(), seen.end()).size(), 16);
    }
};

QV_TEST_MAIN_CORE(TestNavigation)
#include "test_navigation.moc"
