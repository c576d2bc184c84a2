/*
 * Checks how startup jobs are marked broken when the package that owns them has lost its
 * applications. A shell script stands in for the receipts tool: each test writes its answers into
 * a temporary tree, runs the ownership pass over a list of items, then compares the marks and the
 * script's call log. The tool folder, the answer folder and the current profile are process-wide
 * state, set before a test and undone after it. Two tests feed text straight to the parsers and
 * need no tool run.
 */
#include "platform/Profile.h"
#include "startup/PackageOwners.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QtTest>

#include <qcoro/qcorotask.h>

using namespace qv;
using qv::platform::Profile;
using qv::test::TestTree;
using Reason = LoginItem::BrokenReason;

namespace {

// A receipts tool answering from <dir>/info/<path with / as _> and <dir>/files/<package>; every call is logged.
// With <dir>/batched it answers a query about many paths with a "path:" block each, as the shim does.
const QByteArray fakePkgutil
    = "#!/bin/sh\n"
      "printf '%s\\n' \"$*\" >>\"$FAKE_PKG_DIR/calls\"\n"
      "case \"$1\" in\n"
      "--file-info) f=\"$FAKE_PKG_DIR/info/$(printf %s \"$2\" | tr / _)\" ;;\n"
      "--files) f=\"$FAKE_PKG_DIR/files/$2\" ;;\n"
      "esac\n"
      "if [ -f \"$FAKE_PKG_DIR/batched\" ] && [ \"$1\" = --file-info ]; then\n"
      "  shift; for p in \"$@\"; do echo \"path: $p\"\n"
      "  g=\"$FAKE_PKG_DIR/info/$(printf %s \"$p\" | tr / _)\"; [ -f \"$g\" ] && cat \"$g\"; echo; done\n"
      "  exit 0\n"
      "fi\n"
      "[ -f \"$f\" ] || exit 1\n"
      "cat \"$f\"\n";

// The job file's path doubles as the id, so two jobs made with the same path share one. Without a
// program, only the job file can lead to a package.
LoginItem job(const QString& name, const QString& plist, std::optional<QString> program)
{
    LoginItem i;
    i.id = plist;
    i.name = name;
    i.label = name;
    i.kind = LoginItem::Kind::launchAgent;
    i.plistURL = pathFromUtf8(plist);
    i.program = program;
    return i;
}

} // namespace

class TestPackageOwners : public QObject {
    Q_OBJECT

    std::unique_ptr<TestTree> m_tree;
    // The key must match what the script builds with tr: "/L/a.plist" is stored as "_L_a.plist". A
    // path with no answer here counts as owned by no package.
    void info(const QString& path, const QByteArray& out)
    {
        QString key = path;
        key.replace(u'/', u'_');
        m_tree->file(Path("pkg/info") / key.toStdString(), out);
    }
    // The package id is the file name unchanged, so "gone:amd64" works as it stands. For a package
    // without a file the script exits with 1.
    void files(const QString& package, const QByteArray& out)
    {
        m_tree->file(Path("pkg/files") / package.toStdString(), out);
    }
    // Has no leading slash, as in the lists a package tool prints. Read it only after the profile
    // is set.
    QByteArray apps() const { return Profile::current().packageAppFolder.toUtf8(); }
    QStringList calls() const { return test::readText(m_tree->path("pkg/calls")).split(u'\n', Qt::SkipEmptyParts); }

private slots:
    // QtTest calls this before each test function, so every test starts with an empty call log and
    // no answers.
    void init()
    {
        m_tree = std::make_unique<TestTree>();
        // The package application folder moved into the tree, so "present" can be tested for real.
        Profile p = Profile::macos();
        // mid(1) drops the leading slash: "/tmp/t/Applications" becomes "tmp/t/Applications".
        p.packageAppFolder = QString::fromStdString(m_tree->path("Applications").native()).mid(1);
        Profile::setCurrent(p);
        const Path tool = m_tree->file(Path("tools/pkgutil"), fakePkgutil);
        m_tree->setMode(tool, 0755);
        // The script appends to its log here, and the shell's >> creates a file but not its
        // folder.
        m_tree->folder("pkg");
        qputenv("QUILLOTAVER_TOOLS_DIR", QByteArray::fromStdString(m_tree->path("tools").native()));
        qputenv("FAKE_PKG_DIR", QByteArray::fromStdString(m_tree->path("pkg").native()));
    }
    // Runs after a failed test too, so the variables and the profile don't leak into the next one.
    void cleanup()
    {
        qunsetenv("QUILLOTAVER_TOOLS_DIR");
        qunsetenv("FAKE_PKG_DIR");
        Profile::resetCurrent();
        m_tree.reset();
    }

    void listsTopLevelApplications()
    {
        const QString a = apps();
        const QString list = a + "/Tool.app\n  " + a + "/Suite/Sub.app \n/" + a + "/Tool.app\n" + a
            + "/Tool.app/Contents/Helpers/Inner.app\n" + a + "/Tool.app/Contents/x\nLibrary/Thing.app\n" + a
            + "/a/b/Deep.app\n" + a + "/Plain.txt\n";
        // Trimming and the optional leading slash make the third line a duplicate of the first.
        // One folder in between is accepted (Suite/Sub.app), two are not (a/b/Deep.app), nor is an
        // application inside another or one outside the folder.
        QCOMPARE(LoginItems::packageApps(list), (QStringList { "/" + a + "/Tool.app", "/" + a + "/Suite/Sub.app" }));
        // A blank pkgid is passed over, and the next one counts even when indented.
        QCOMPARE(LoginItems::packageIdFromFileInfo("volume: /\npkgid:   \n  pkgid: com.x.pkg \n"),
            QStringLiteral("com.x.pkg"));
        QVERIFY(!LoginItems::packageIdFromFileInfo("volume: /\n"));
    }

    void marksJobsWhosePackageLostItsApplications()
    {
        // The only application on disk: com.gone has lost both of its own, com.kept one of two.
        m_tree->folder("Applications/Kept.app");
        info("/L/a.plist", "pkgid: com.gone\n");
        info("/L/b.plist", "pkgid: com.gone\n");
        info("/usr/local/bin/c", "pkgid: com.kept\n");
        info("/L/d.plist", "pkgid: com.gone\n");
        files("com.gone", apps() + "/Gone One.app\n" + apps() + "/Sub/Gone Two.app\n");
        files("com.kept", apps() + "/Gone One.app\n" + apps() + "/Kept.app\n");

        // Its job file belongs to com.gone, so a second judgement would replace the reason it
        // already has.
        LoginItem broken = job("d", "/L/d.plist", std::nullopt);
        broken.brokenReason = Reason::missingProgram;
        LoginItem login;
        login.kind = LoginItem::Kind::loginApp;
        login.path = "/L/a.plist";
        QList<LoginItem> items { job("a", "/L/a.plist", QString("/usr/local/bin/c")),
            job("b", "/L/b.plist", std::nullopt), job("c", "/L/none.plist", QString("/usr/local/bin/c")), broken, login,
            job("e", "/L/none2.plist", QString("~/bin/e")) };
        items = QCoro::waitFor(LoginItems::owningApp(items));

        QVERIFY(items[0].brokenReason == Reason::missingAssociatedApp);
        // Two applications are missing; the name is that of the first in the package's list,
        // without its suffix.
        QCOMPARE(items[0].appName, QStringLiteral("Gone One"));
        QVERIFY(items[1].brokenReason == Reason::missingAssociatedApp);
        QVERIFY(!items[2].brokenReason && !items[2].appName); // judged by its program's package: one app remains
        QVERIFY(items[3].brokenReason == Reason::missingProgram && !items[3].appName);
        // Shares its path with the first job, whose package is gone, so only its kind keeps it
        // unmarked.
        QVERIFY(!items[4].brokenReason);
        QVERIFY(!items[5].brokenReason);
        // The shared package's list is fetched once; the job file's package wins over the program's; the
        // broken job, the login application and the "~" program are never asked about.
        QCOMPARE(calls(),
            (QStringList { "--file-info /L/a.plist", "--files com.gone", "--file-info /L/b.plist",
                "--file-info /L/none.plist", "--file-info /usr/local/bin/c", "--files com.kept",
                "--file-info /L/none2.plist" }));
    }

    // Where one query reads the whole database, every candidate is asked in one run; ownerless paths are not
    // asked again, and the judgement is the same as with single queries.
    void linuxAsksEveryCandidateInOneRun()
    {
        Profile p = Profile::linux();
        p.packageAppFolder = QString::fromStdString(m_tree->path("share/applications").native()).mid(1);
        Profile::setCurrent(p);
        // Its presence alone switches the script to block answers; the content is not read.
        m_tree->file(Path("pkg/batched"), "");
        const QByteArray a = p.packageAppFolder.toUtf8();
        m_tree->file(Path("share/applications/kept.desktop"), "");
        // The id holds a colon itself, so only the first colon of the line may separate key from
        // value.
        info("/L/a.service", "pkgid: gone:amd64\n");
        info("/usr/bin/c", "pkgid: kept\n");
        files("gone:amd64", a + "/gone.desktop\n" + a + "/kde/gone-too.desktop\n");
        files("kept", a + "/kept.desktop\n");
        // Seven paths are named but five differ: /usr/bin/c and /L/a.service each occur twice and
        // must be asked once, in order of first appearance.
        QList<LoginItem> items { job("a", "/L/a.service", QString("/usr/bin/c")),
            job("b", "/L/b.service", QString("/usr/bin/c")), job("c", "/L/c.service", QString("/opt/none")),
            job("d", "/L/a.service", std::nullopt) };
        items = QCoro::waitFor(LoginItems::owningApp(items));
        QVERIFY(items[0].brokenReason == Reason::missingAssociatedApp);
        QCOMPARE(items[0].appName, QStringLiteral("gone")); // named by the entry's stem
        QVERIFY(!items[1].brokenReason); // its program's package still has its entry
        QVERIFY(!items[2].brokenReason);
        QVERIFY(items[3].brokenReason == Reason::missingAssociatedApp);
        // value(0) gives an empty string if nothing was logged, so the comparison fails before
        // removeFirst can run on an empty list.
        QStringList asked = calls();
        QCOMPARE(
            asked.value(0), QStringLiteral("--file-info /L/a.service /usr/bin/c /L/b.service /L/c.service /opt/none"));
        asked.removeFirst();
        asked.sort(); // the file lists are fetched side by side
        QCOMPARE(asked, (QStringList { "--files gone:amd64", "--files kept" }));

        // A database that cannot be read judges nothing and asks nothing more.
        QFile::remove(QString::fromStdString(m_tree->path("pkg/calls").native()));
        m_tree->file(Path("tools/pkgutil"), "#!/bin/sh\necho \"$*\" >>\"$FAKE_PKG_DIR/calls\"\nexit 1\n");
        m_tree->setMode(m_tree->path("tools/pkgutil"), 0755);
        // The same job was marked above, and its answer files still exist; only the failing tool
        // makes the difference.
        items = { job("a", "/L/a.service", QString("/usr/bin/c")) };
        items = QCoro::waitFor(LoginItems::owningApp(items));
        QVERIFY(!items[0].brokenReason);
        // No fallback to single queries, and no file list is fetched.
        QCOMPARE(calls(), (QStringList { "--file-info /L/a.service /usr/bin/c" }));
    }

    void readsManyPathBlocks()
    {
        // Within a block the first pkgid with a value wins: /c skips the blank one, takes "three"
        // and ignores the two after it.
        const auto blocks = LoginItems::parseFileInfoBlocks(
            "path: /a\npkgid: one\n\npath: /b\n\npath: /c\npkgid:  \npkgid: three\npkgid: later\npkgid: stray\n");
        QCOMPARE(blocks.size(), 3);
        QCOMPARE(blocks.value("/a"), std::optional<QString>("one"));
        // value() is empty for an unknown path as well, so contains() is needed to show that /b
        // was reported without an owner.
        QVERIFY(blocks.contains("/b") && !blocks.value("/b"));
        QCOMPARE(blocks.value("/c"), std::optional<QString>("three"));
    }

    // No list is written for the package, so each fetch fails. A failure is not remembered as a
    // result: the second job asks again, giving two calls where a fetched list would need one, and
    // neither job is marked.
    void failedFileListIsAskedAgain()
    {
        info("/L/a.plist", "pkgid: com.nolist\n");
        info("/L/b.plist", "pkgid: com.nolist\n");
        QList<LoginItem> items { job("a", "/L/a.plist", std::nullopt), job("b", "/L/b.plist", std::nullopt) };
        items = QCoro::waitFor(LoginItems::owningApp(items));
        QVERIFY(!items[0].brokenReason && !items[1].brokenReason);
        QCOMPARE(calls().count("--files com.nolist"), 2);
    }
};

QV_TEST_MAIN_CORE(TestPackageOwners)
#include "test_package_owners.moc"
