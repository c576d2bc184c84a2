/*
 * Feeds .desktop text to a parser and checks the groups, values, command lines and visibility that
 * come out. Parsing is all or nothing: one malformed line makes the whole input give nullopt, so
 * the queries are made only on a result that was checked first. Most tests pass bytes directly to
 * parse, and only the size limit test goes through real files in a TestTree. Visibility also
 * depends on the environment, which its test sets for each row before asking.
 */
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
        // The sample mixes a comment, a blank line, a header ending in CRLF and lines ending in
        // LF, all of which must be accepted together. A second group repeats the key "Name" to
        // show that groups keep their keys apart.
        const QByteArray text = "# comment\n\n[Desktop Entry]\r\nType=Application\nName=Editor\n"
                                "Name[zh]=编辑\nName[zh_CN]=编辑器\nName[de]=Bearbeiter\n"
                                "Comment=a\\sb\\nc\\\\d\nNoDisplay=true\nHidden=True\nIcon=ed\nTryExec=ed\n"
                                "Exec=ed %F\n[Desktop Action new]\nName=New\n";
        auto e = DesktopEntry::parse(text);
        QVERIFY(e);
        QCOMPARE(e->groups(), QStringList({ "Desktop Entry", "Desktop Action new" }));
        QCOMPARE(e->type(), QStringLiteral("Application"));
        const QStringList zh { "zh_CN", "zh" };
        // The locales are tried in the order given, so zh_CN wins over zh. With no match, as for
        // "fr", the plain key answers.
        QCOMPARE(e->localized("Name", zh), QStringLiteral("编辑器"));
        QCOMPARE(e->localized("Name", { "zh" }), QStringLiteral("编辑"));
        QCOMPARE(e->localized("Name", { "fr" }), QStringLiteral("Editor"));
        // Escapes are undone in values: \s becomes a space, \n a line break and a doubled
        // backslash a single one.
        QCOMPARE(e->value("Comment"), QStringLiteral("a b\nc\\d"));
        QVERIFY(e->noDisplay());
        QVERIFY(!e->hidden()); // only the exact text "true" is true
        QCOMPARE(e->icon(), QStringLiteral("ed"));
        QCOMPARE(e->tryExec(), QStringLiteral("ed"));
        // Without a second argument value looks in "Desktop Entry"; other groups have to be named.
        QCOMPARE(e->value("Name", "Desktop Action new"), QStringLiteral("New"));
        QCOMPARE(e->value("Missing"), std::nullopt);
        QCOMPARE(e->value("Name", "No Such Group"), std::nullopt);
    }

    void splitsExecLines_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QStringList>("args");
        // A field code standing alone leaves no argument behind, not even an empty one.
        QTest::newRow("field codes") << "ed --new %U" << QStringList { "ed", "--new" };
        // A doubled percent sign is a literal one and must not be taken for the start of a field
        // code.
        QTest::newRow("percent") << "run 100%% %f" << QStringList { "run", "100%" };
        QTest::newRow("quoted path") << "\"/opt/My App/run\" -x" << QStringList { "/opt/My App/run", "-x" };
        // Inside quotes a backslash protects the next character, so the argument comes out as
        // a"b$c.
        QTest::newRow("escapes in quotes") << "sh \"a\\\"b\\$c\"" << QStringList { "sh", "a\"b$c" };
        // Only the code itself is dropped from a longer word, so "--file=" stays as an argument.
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
        // splitExec reports an open quote as nullopt, which differs from an empty list, whereas
        // execArguments turns the same failure into an empty list. parse accepts the entry, since
        // quotes are not judged until the line is split.
        QCOMPARE(DesktopEntry::splitExec("\"/opt/x -y"), std::nullopt);
        auto e = DesktopEntry::parse("[Desktop Entry]\nExec=\"/opt/x\n");
        QVERIFY(e);
        QVERIFY(e->execArguments().isEmpty());
    }

    void decidesWhichDesktopsShowIt_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QString>("desktops"); // as XDG_CURRENT_DESKTOP holds them
        QTest::addColumn<bool>("shows");
        QTest::newRow("no keys") << QByteArray() << "GNOME" << true;
        QTest::newRow("no keys, no desktop") << QByteArray() << "" << true;
        QTest::newRow("only KDE on GNOME") << QByteArray("OnlyShowIn=KDE;\n") << "GNOME" << false;
        QTest::newRow("only KDE on KDE") << QByteArray("OnlyShowIn=KDE;\n") << "KDE" << true;
        QTest::newRow("only KDE, no desktop") << QByteArray("OnlyShowIn=KDE;\n") << "" << false;
        QTest::newRow("second of the list") << QByteArray("OnlyShowIn=XFCE;GNOME;\n") << "GNOME" << true;
        // The variable holds a list separated by colons. "ubuntu" is named by no key and decides
        // nothing, so the search goes on to GNOME.
        QTest::newRow("a desktop of the session's list") << QByteArray("OnlyShowIn=GNOME\n") << "ubuntu:GNOME" << true;
        QTest::newRow("names are exact") << QByteArray("OnlyShowIn=gnome;\n") << "GNOME" << false;
        QTest::newRow("not on GNOME") << QByteArray("NotShowIn=GNOME;\n") << "GNOME" << false;
        QTest::newRow("not on GNOME, on KDE") << QByteArray("NotShowIn=GNOME;\n") << "KDE" << true;
        // Desktops are taken in session order and the first one named by either key settles it:
        // Unity is in OnlyShowIn, so GNOME in NotShowIn is never reached. The next row swaps the
        // keys and the result.
        QTest::newRow("first desktop decides")
            << QByteArray("OnlyShowIn=Unity;\nNotShowIn=GNOME;\n") << "Unity:GNOME" << true;
        QTest::newRow("first desktop decides against")
            << QByteArray("OnlyShowIn=GNOME;\nNotShowIn=Unity;\n") << "Unity:GNOME" << false;
        // A key that is present but empty is not the same as a missing key: no desktop can match
        // it, so the entry is hidden.
        QTest::newRow("empty list shows nowhere") << QByteArray("OnlyShowIn=\n") << "GNOME" << false;
        // An escaped semicolon belongs to the name, so this list has the single item "A;B".
        QTest::newRow("escaped semicolon") << QByteArray("OnlyShowIn=A\\;B;\n") << "A;B" << true;
    }
    void decidesWhichDesktopsShowIt()
    {
        QFETCH(QByteArray, keys);
        QFETCH(QString, desktops);
        QFETCH(bool, shows);
        const auto e = DesktopEntry::parse("[Desktop Entry]\nName=x\nExec=x\n" + keys);
        QVERIFY(e);
        // Has to be set before currentDesktops is called. Each row sets its own value, so no row
        // depends on the one before it.
        qputenv("XDG_CURRENT_DESKTOP", desktops.toUtf8());
        QCOMPARE(e->showsIn(DesktopEntry::currentDesktops()), shows);
        qunsetenv("XDG_CURRENT_DESKTOP");
    }

    void readsListValues()
    {
        const auto e = DesktopEntry::parse("[Desktop Entry]\nCategories=A;B\\;C;;D\nOne=x\n");
        QVERIFY(e);
        // The empty item between two semicolons is dropped, and the last item needs no closing
        // semicolon.
        QCOMPARE(e->list("Categories"), (QStringList { "A", "B;C", "D" }));
        QCOMPARE(e->list("One"), QStringList { "x" });
        QVERIFY(e->list("Missing").isEmpty());
    }

    void keyFilesMayStartWithAnyGroup()
    {
        const QByteArray meta = "[Application]\nname=org.x.App\ncommand=xapp\n";
        // parse insists on "Desktop Entry" as the first group, while parseKeyFile applies the same
        // syntax with any group in front.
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
        // A proper group further down does not help; the first one decides.
        QTest::newRow("other first group") << QByteArray("[Other]\n[Desktop Entry]\nName=x\n");
        QTest::newRow("line without =") << QByteArray("[Desktop Entry]\nName=x\njunk\n");
        QTest::newRow("empty key") << QByteArray("[Desktop Entry]\n=x\n");
        QTest::newRow("bad key") << QByteArray("[Desktop Entry]\nNa me=x\n");
        QTest::newRow("bad locale") << QByteArray("[Desktop Entry]\nName[zh CN]=x\n");
        QTest::newRow("repeated group") << QByteArray("[Desktop Entry]\nName=x\n[Desktop Entry]\n");
        QTest::newRow("unclosed header") << QByteArray("[Desktop Entry\nName=x\n");
        QTest::newRow("not utf8") << QByteArray("[Desktop Entry]\nName=\xff\xfe\n");
        // The length is explicit because the text contains a zero byte: 16 bytes for the header
        // line and 9 for the rest make 25.
        QTest::newRow("nul byte") << QByteArray("[Desktop Entry]\nName=a\0b\n", 25);
        // The filler is a comment line, so the content would be valid and size alone causes the
        // refusal: 24 bytes come on top of maxBytes.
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
        // The same valid entry, padded past the cap with a comment. Too large and missing files
        // give the same nullopt, so a caller cannot tell them apart.
        QCOMPARE(DesktopEntry::read(tree.file(Path("big.desktop"), ok + "#" + QByteArray(DesktopEntry::maxBytes, 'x'))),
            std::nullopt);
        QCOMPARE(DesktopEntry::read(tree.path("missing.desktop")), std::nullopt);
    }
};

QV_TEST_MAIN_CORE(TestDesktopEntry)
#include "test_desktop_entry.moc"
