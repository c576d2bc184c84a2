#include "platform/linux/DesktopEntry.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QtTest>

using namespace qv;
using qv::platform::DesktopEntry;

class TestDesktopEntry : public QObject {
    Q_OBJECT
private slots:
    void readsKeysLocalisedNamesAndFlags()
    {
        const QByteArray text = "# comment\n\n[Desktop Entry]\r\nType=Application\nName=Editor\n"
                                "Name[zh]=编辑\nName[zh_CN]=编辑器\nName[de]=Bearbeiter\n"
                                "Comment=a\\sb\\nc\\\\d\nNoDisplay=true\nHidden=True\nIcon=ed\nTryExec=ed\n"
                                "Exec=ed %F\n[Desktop Action new]\nName=New\n";
        auto e = DesktopEntry::parse(text);
        QVERIFY(e);
        QCOMPARE(e->groups(), QStringList({ "Desktop Entry", "Desktop Action new" }));
        QCOMPARE(e->type(), QStringLiteral("Application"));
        const QStringList zh { "zh_CN", "zh" };
        QCOMPARE(e->localized("Name", zh), QStringLiteral("编辑器"));
        QCOMPARE(e->localized("Name", { "zh" }), QStringLiteral("编辑"));
        QCOMPARE(e->localized("Name", { "fr" }), QStringLiteral("Editor"));
        QCOMPARE(e->value("Comment"), QStringLiteral("a b\nc\\d"));
        QVERIFY(e->noDisplay());
        QVERIFY(!e->hidden()); // only the exact text "true" is true
        QCOMPARE(e->icon(), QStringLiteral("ed"));
        QCOMPARE(e->tryExec(), QStringLiteral("ed"));
        QCOMPARE(e->value("Name", "Desktop Action new"), QStringLiteral("New"));
        QCOMPARE(e->value("Missing"), std::nullopt);
        QCOMPARE(e->value("Name", "No Such Group"), std::nullopt);
    }

    void splitsExecLines_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("field codes") << "ed --new %U" << QStringList { "ed", "--new" };
        QTest::newRow("percent") << "run 100%% %f" << QStringList { "run", "100%" };
        QTest::newRow("quoted path") << "\"/opt/My App/run\" -x" << QStringList { "/opt/My App/run", "-x" };
        QTest::newRow("escapes in quotes") << "sh \"a\\\"b\\$c\"" << QStringList { "sh", "a\"b$c" };
        QTest::newRow("embedded code") << "app --file=%f" << QStringList { "app", "--file=" };
        QTest::newRow("spaces") << "  a   b\t c " << QStringList { "a", "b", "c" };
    }
    void splitsExecLines()
    {
        QFETCH(QString, exec);
        QFETCH(QStringList, args);
        QCOMPARE(DesktopEntry::splitExec(exec), args);
    }

    void unbalancedQuoteGivesNoArguments()
    {
        QCOMPARE(DesktopEntry::splitExec("\"/opt/x -y"), std::nullopt);
        auto e = DesktopEntry::parse("[Desktop Entry]\nExec=\"/opt/x\n");
        QVERIFY(e);
        QVERIFY(e->execArguments().isEmpty());
    }

    void keyFilesMayStartWithAnyGroup()
    {
        const QByteArray meta = "[Application]\nname=org.x.App\ncommand=xapp\n";
        QCOMPARE(DesktopEntry::parse(meta), std::nullopt);
        auto k = DesktopEntry::parseKeyFile(meta);
        QVERIFY(k);
        QCOMPARE(k->value("command", "Application"), QStringLiteral("xapp"));
    }

    void malformedGivesNone_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("only comments") << QByteArray("# x\n");
        QTest::newRow("key before group") << QByteArray("Name=x\n[Desktop Entry]\n");
        QTest::newRow("other first group") << QByteArray("[Other]\n[Desktop Entry]\nName=x\n");
        QTest::newRow("line without =") << QByteArray("[Desktop Entry]\nName=x\njunk\n");
        QTest::newRow("empty key") << QByteArray("[Desktop Entry]\n=x\n");
        QTest::newRow("bad key") << QByteArray("[Desktop Entry]\nNa me=x\n");
        QTest::newRow("bad locale") << QByteArray("[Desktop Entry]\nName[zh CN]=x\n");
        QTest::newRow("repeated group") << QByteArray("[Desktop Entry]\nName=x\n[Desktop Entry]\n");
        QTest::newRow("unclosed header") << QByteArray("[Desktop Entry\nName=x\n");
        QTest::newRow("not utf8") << QByteArray("[Desktop Entry]\nName=\xff\xfe\n");
        QTest::newRow("nul byte") << QByteArray("[Desktop Entry]\nName=a\0b\n", 25);
        QTest::newRow("over the cap") << ("[Desktop Entry]\nName=x\n#" + QByteArray(DesktopEntry::maxBytes, 'x'));
    }
    void malformedGivesNone()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(DesktopEntry::parse(bytes), std::nullopt);
    }

    void readsFilesUnderTheCapOnly()
    {
        test::TestTree tree;
        const QByteArray ok = "[Desktop Entry]\nType=Application\nName=x\n";
        QVERIFY(DesktopEntry::read(tree.file(Path("ok.desktop"), ok)));
        QCOMPARE(DesktopEntry::read(tree.file(Path("big.desktop"), ok + "#" + QByteArray(DesktopEntry::maxBytes, 'x'))),
            std::nullopt);
        QCOMPARE(DesktopEntry::read(tree.path("missing.desktop")), std::nullopt);
    }
};

QV_TEST_MAIN_CORE(TestDesktopEntry)
#include "test_desktop_entry.moc"
