/*
 * Checks the reading of systemd unit files: the syntax, the values derived from it, bare program
 * names, specifiers, unit names and drop-ins. Most cases pass text straight to UnitFile::parse,
 * which gives no unit for malformed text, so results are tested before use where that can happen.
 * The search path and drop-in cases lay out real files in a TestTree, because file type, mode and
 * links matter there.
 */
#include "platform/linux/UnitFile.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QtTest>

using namespace qv;
using qv::platform::UnitFile;
using qv::test::TestTree;

class TestUnitFile : public QObject {
    Q_OBJECT
private slots:
    void readsTheSyntax_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("execStart");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("main"); // the last command's program
        QTest::newRow("plain") << QByteArray("[Service]\nExecStart=/usr/bin/tool -x\n")
                               << QStringList { "/usr/bin/tool -x" } << "/usr/bin/tool"
                               << "/usr/bin/tool";
        // Both comment signs, line ends with a carriage return and blanks around the key and the
        // value must all disappear from the result.
        QTest::newRow("comments and crlf") << QByteArray("# c\r\n; c\r\n[Service]\r\n  ExecStart = /bin/a  \r\n")
                                           << QStringList { "/bin/a" } << "/bin/a"
                                           << "/bin/a";
        // The comment line does not end the continuation. Each join leaves two spaces, the one
        // before the backslash and one for the backslash itself, while the indent of the next line
        // is dropped: "/bin/a  -v  -w".
        QTest::newRow("continuation with a comment inside")
            << QByteArray("[Service]\nExecStart=/bin/a \\\n# skipped\n  -v \\\n  -w\n")
            << QStringList { "/bin/a  -v  -w" } << "/bin/a"
            << "/bin/a";
        // An empty assignment clears what was collected before it, so /bin/a is lost. Of the two
        // commands left, the first gives program and the last gives main.
        QTest::newRow("reset keeps what follows")
            << QByteArray("[Service]\nExecStart=/bin/a\nExecStart=\nExecStart=/bin/b\nExecStart=/bin/c\n")
            << QStringList { "/bin/b", "/bin/c" } << "/bin/b"
            << "/bin/c";
        QTest::newRow("repeated section adds up")
            << QByteArray("[Service]\nExecStart=/bin/a\n[Unit]\nDescription=d\n[Service]\nExecStart=/bin/b\n")
            << QStringList { "/bin/a", "/bin/b" } << "/bin/a"
            << "/bin/b";
        // The prefixes "+" and "-" stay in the raw values and are dropped only from the program
        // names. The preparing command comes first here, which is why the last one counts as main.
        QTest::newRow("oneshot prepares first")
            << QByteArray("[Service]\nType=oneshot\nExecStart=+/usr/bin/install -d /var/cache/x\n"
                          "ExecStart=/usr/bin/find /var/cache/x -delete\nExecStart=-/usr/bin/regen --quiet\n")
            << QStringList { "+/usr/bin/install -d /var/cache/x", "/usr/bin/find /var/cache/x -delete",
                   "-/usr/bin/regen --quiet" }
            << "/usr/bin/install"
            << "/usr/bin/regen";
        QTest::newRow("prefixes dropped")
            << QByteArray("[Service]\nExecStart=-@+/bin/a arg0\n") << QStringList { "-@+/bin/a arg0" } << "/bin/a"
            << "/bin/a";
        // The quotes hold the blank inside the program's path; splitting at the first blank would
        // give "/opt/My".
        QTest::newRow("quoted program") << QByteArray("[Service]\nExecStart=\"/opt/My App/run\" -x\n")
                                        << QStringList { "\"/opt/My App/run\" -x" } << "/opt/My App/run"
                                        << "/opt/My App/run";
        QTest::newRow("bare name") << QByteArray("[Service]\nExecStart=rsync -a\n") << QStringList { "rsync -a" }
                                   << "rsync"
                                   << "rsync";
        // The text is still a valid unit, only one without a command.
        QTest::newRow("reset to nothing")
            << QByteArray("[Service]\nExecStart=/bin/a\nExecStart=\n") << QStringList {} << QString() << QString();
        QTest::newRow("other section's key")
            << QByteArray("[Unit]\nExecStart=/bin/a\n") << QStringList {} << QString() << QString();
    }
    void readsTheSyntax()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, execStart);
        QFETCH(QString, program);
        QFETCH(QString, main);
        const auto unit = UnitFile::parse(text);
        QVERIFY(unit);
        QCOMPARE(unit->values("Service", "ExecStart"), execStart);
        // A missing program becomes an empty string here, so the rows can express it as QString().
        QCOMPARE(unit->execProgram().value_or(QString()), program);
        QCOMPARE(unit->mainProgram().value_or(QString()), main);
    }

    void readsTheDescription()
    {
        QCOMPARE(UnitFile::parse("[Unit]\nDescription=Daily man-db regeneration\n")->description(),
            QStringLiteral("Daily man-db regeneration"));
        // For a key with a single value the last assignment wins, with the blanks around it
        // removed. A value of blanks alone counts as no description.
        QCOMPARE(
            UnitFile::parse("[Unit]\nDescription=First\nDescription= Last \n")->description(), QStringLiteral("Last"));
        QCOMPARE(UnitFile::parse("[Unit]\nDescription=   \n")->description(), std::nullopt);
        QCOMPARE(UnitFile::parse("[Service]\nDescription=Not here\n")->description(), std::nullopt);
    }

    // The manager's fixed folders in their order, below a root: only executable regular files count.
    void findsBareNamesInTheSearchPath()
    {
        TestTree tree;
        const Path root = tree.folder("host");
        // "tool" is executable in two folders, so only the search order decides between them.
        // "plain" is found first without the execute bit, and "folder" first as a folder; both
        // have to be passed over for a later match.
        tree.setMode(tree.file(root / "usr/bin/tool", "#!/bin/sh\n"), 0755);
        tree.setMode(tree.file(root / "bin/tool", "#!/bin/sh\n"), 0755);
        tree.setMode(tree.file(root / "usr/local/sbin/plain", "data"), 0644);
        tree.setMode(tree.file(root / "sbin/plain", "#!/bin/sh\n"), 0755);
        tree.folder(QString::fromStdString((root / "usr/sbin/folder").native()));
        tree.setMode(tree.file(root / "bin/folder", "#!/bin/sh\n"), 0755);
        // The result is the path as the host itself would see it, without the root it was looked
        // up in.
        QCOMPARE(UnitFile::findInSearchPath("tool", root), QStringLiteral("/usr/bin/tool"));
        QCOMPARE(UnitFile::findInSearchPath("plain", root), QStringLiteral("/sbin/plain"));
        QCOMPARE(UnitFile::findInSearchPath("folder", root), QStringLiteral("/bin/folder"));
        // "bin/tool" does exist below the root, so it is refused for its slash: only a bare name
        // is looked up.
        for (const char* none : { "missing", "bin/tool", "", ".." })
            QVERIFY2(!UnitFile::findInSearchPath(none, root), none);
    }

    void malformedTextGivesNoUnit_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("assignment before a section") << QByteArray("ExecStart=/bin/a\n[Service]\n");
        QTest::newRow("line without =") << QByteArray("[Service]\nExecStart /bin/a\n");
        QTest::newRow("open header") << QByteArray("[Service\nExecStart=/bin/a\n");
        QTest::newRow("not utf-8") << QByteArray("[Service]\nExecStart=/bin/\xff\n");
        // The length is given because the array would otherwise end at the zero byte, leaving 26
        // bytes of valid text. With it all 28 bytes arrive, including the zero and the line feed.
        QTest::newRow("nul byte") << QByteArray("[Service]\nExecStart=/bin/a\0\n", 28);
        // The filler is one long comment line, so the text is well formed and only its size, seven
        // bytes over the limit, can refuse it.
        QTest::newRow("too large") << QByteArray("[Unit]\n") + QByteArray(UnitFile::maxBytes, '#');
    }
    void malformedTextGivesNoUnit()
    {
        QFETCH(QByteArray, text);
        QCOMPARE(UnitFile::parse(text).has_value(), false);
    }

    void readsInstallAndRestart()
    {
        auto unit = UnitFile::parse("[Service]\nRestart=on-failure\n[Install]\nWantedBy=default.target\n");
        QVERIFY(unit && unit->installed() && unit->restarts());
        // Also= names companions and does not make a unit installed by itself. Of the two Restart
        // lines the last one counts.
        unit = UnitFile::parse("[Service]\nRestart=always\nRestart=no\n[Install]\nAlso=x.service\n");
        QVERIFY(unit && !unit->installed() && !unit->restarts());
        // The empty WantedBy clears its own key only, and RequiredBy is enough to count as
        // installed.
        unit = UnitFile::parse("[Install]\nRequiredBy=a.target\nWantedBy=\n");
        QVERIFY(unit && unit->installed() && !unit->restarts());
        unit = UnitFile::parse("[Install]\nWantedBy=a.target\nWantedBy=\n");
        QVERIFY(unit && !unit->installed()); // reset by the empty assignment
    }

    void expandsSpecifiers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expanded"); // empty: not expandable
        QTest::newRow("home") << "%h/bin/tool"
                              << "/home/ann/bin/tool";
        QTest::newRow("user and uid") << "/run/%u/%U"
                                      << "/run/ann/1000";
        QTest::newRow("percent") << "/opt/100%%"
                                 << "/opt/100%";
        // A specifier that cannot be resolved here refuses the whole text, so no caller gets a
        // path with "%i" left in it.
        QTest::newRow("instance stays") << "/opt/%i/run"
                                        << "";
        QTest::newRow("trailing percent") << "/opt/a%"
                                          << "";
    }
    void expandsSpecifiers()
    {
        QFETCH(QString, text);
        QFETCH(QString, expanded);
        QCOMPARE(UnitFile::expandSpecifiers(text, "/home/ann", "ann", "1000").value_or(QString()), expanded);
    }

    void validatesUnitNames()
    {
        for (const char* ok : { "a.service", "foo@.service", "x-y_z:1\\x2d.timer", "net.socket" })
            QVERIFY2(UnitFile::isValidUnitName(ok), ok);
        // In order: nothing before the suffix, an unknown suffix, a blank, something after the
        // suffix, no suffix, and a letter outside ASCII.
        for (const char* bad : { ".service", "a.conf", "a b.service", "a.service~", "a", "中.service" })
            QVERIFY2(!UnitFile::isValidUnitName(bad), bad);
        // 252 letters and the six of ".timer" make 258, more than the 255 bytes a file name may
        // have on Linux.
        QVERIFY(!UnitFile::isValidUnitName(QString(252, 'a') + ".timer"));
    }

    void readsDropInsAndPassesOverLinks()
    {
        TestTree tree;
        // The unit starts with /bin/a and Restart=always. 10-a.conf turns the restart off, and
        // 20-b.conf clears the command and sets /bin/b. 30-bad.conf is malformed and is passed
        // over without spoiling the unit, and 40-c.txt is ignored because it does not end in
        // .conf.
        const Path unit = tree.file(Path("u/app.service"), "[Service]\nExecStart=/bin/a\nRestart=always\n");
        tree.file(Path("u/app.service.d/20-b.conf"), "[Service]\nExecStart=\nExecStart=/bin/b\n");
        tree.file(Path("u/app.service.d/10-a.conf"), "[Service]\nRestart=no\n");
        tree.file(Path("u/app.service.d/30-bad.conf"), "not a unit line\n");
        tree.file(Path("u/app.service.d/40-c.txt"), "[Service]\nExecStart=/bin/c\n");
        auto read = UnitFile::read(unit);
        QVERIFY(read);
        QCOMPARE(read->values("Service", "ExecStart"), QStringList { "/bin/b" });
        QVERIFY(!read->restarts());

        // The alias leads to a unit that was just read without trouble, so it is refused for being
        // a link. Likewise "bad name.service" has valid content and fails on its name alone.
        tree.symlink("u/alias.service", unit);
        tree.symlink("u/masked.service", "/dev/null");
        tree.folder("u/folder.service");
        tree.file(Path("u/bad name.service"), "[Service]\nExecStart=/bin/a\n");
        for (const char* name :
            { "alias.service", "masked.service", "folder.service", "bad name.service", "missing.service" })
            QVERIFY2(!UnitFile::read(tree.path(QString("u/") + name)), name);
    }
};

QV_TEST_MAIN_CORE(TestUnitFile)
#include "test_unit_file.moc"
