#include "AppFixtures.h"
#include "core/InstalledApp.h"
#include "core/LeftoverFinder.h"
#include "platform/Profile.h"
#include "support/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace qv;
using namespace qv::test;
using qv::platform::Profile;

namespace {

QString text(const Path& p)
{
    return QString::fromStdString(p.native());
}

// Found paths relative to HOME ("~/..."), in result order.
QStringList found(const QList<ScanEntry>& entries, const TestTree& tree)
{
    // The list is not sorted or stripped of duplicates here, because some tests check the order by
    // size and that no path appears twice.
    QStringList out;
    for (const auto& e : entries)
        out.append(tildePath(e.url, tree.home()));
    return out;
}

// The keys of the answers are bundle paths as text, and the values hold the team and the
// entitlements. Call it after the bundle path is known and before leftovers are looked up, since
// the variable set here is what leads to the file.
void signWith(TestTree& tree, const QJsonObject& answers)
{
    tree.file(tree.root() / "standin/codesign.json", QJsonDocument(answers).toJson());
    qputenv("QUILLOTAVER_STANDIN_ROOT", QByteArray::fromStdString((tree.root() / "standin").native()));
}

// Makes a record without reading the disk, so the path need not exist. The executable stays unset
// unless the test fills it in, which leaves only the path, identifier and name to lead to
// leftovers.
InstalledApp appAt(const Path& url, const QString& id, const QString& name)
{
    InstalledApp a;
    a.url = url;
    a.bundleID = id;
    a.name = name;
    a.version = QStringLiteral("—");
    return a;
}

} // namespace

class TestLeftoverFinder : public QObject {
    Q_OBJECT
private slots:
    // The variable has to go as well as the Profile, or a later test could get its signature
    // answers from the tree of an earlier one.
    void cleanup()
    {
        Profile::resetCurrent();
        qunsetenv("QUILLOTAVER_STANDIN_ROOT");
    }

    // A key is put into a path pattern. A separator would leave the intended folder, "*", "?" or
    // "[" would match foreign files, and "." or ".." would name the folder itself or its parent.
    // Blanks and Chinese text are harmless there and stay usable.
    void refusesKeysThatCouldReachElsewhere_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("usable");
        QTest::newRow("identifier") << "ab.cd.app" << true;
        QTest::newRow("name with blank") << "Editor 2" << true;
        QTest::newRow("chinese") << "清理" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("leading dot") << ".hidden" << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("star") << "a*" << false;
        QTest::newRow("question") << "a?" << false;
        QTest::newRow("bracket") << "a[b]" << false;
        QTest::newRow("control") << "a\nb" << false;
    }
    void refusesKeysThatCouldReachElsewhere()
    {
        QFETCH(QString, key);
        QFETCH(bool, usable);
        // A refused key gives an empty optional rather than a cleaned text, so the caller drops
        // the pattern instead of searching for a name the application does not have.
        QCOMPARE(LeftoverFinder::patternKey(key).has_value(), usable);
    }

    void fillsPlaceholdersInOnePass()
    {
        TestTree tree;
        // A key that looks like a token or a placeholder stays literal text.
        const Path p = LeftoverFinder::fillPattern(
            QStringLiteral("~/x/{vendor}/{name}*"), { { "vendor", "{name}$HOME" }, { "name", "n" } });
        // The vendor text contains "{name}" and "$HOME", and both come out unchanged. Replacing
        // one placeholder after another would have turned the first into "n", and expanding
        // variables after filling would have inserted the home folder. The "*" belongs to the
        // pattern and is kept.
        QCOMPARE(p, tree.home() / "x/{name}$HOME/n*");
    }

    // Reduces a file name to something that can be compared with an identifier: known endings, a
    // trailing UUID, a "group." prefix and a team prefix go, and the rest is put in lower case.
    void leftoverKeysDropDecorations_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("key");
        QTest::newRow("plist") << "ab.cd.app.plist"
                               << "ab.cd.app";
        QTest::newRow("saved state") << "AB.cd.app.savedState"
                                     << "ab.cd.app";
        QTest::newRow("uuid") << "ab.cd.app.0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D.plist"
                              << "ab.cd.app";
        QTest::newRow("group") << "Group.ab.cd.app"
                               << "ab.cd.app";
        QTest::newRow("team") << "ABCDE12345.ab.cd.app"
                              << "ab.cd.app";
        // The prefixes come off from the outside in: "group." first, which leaves
        // "ABCDE12345.ab.cd", then the ten-character team, which leaves "ab.cd".
        QTest::newRow("group and team") << "group.ABCDE12345.ab.cd"
                                        << "ab.cd";
        QTest::newRow("plain") << "Cache"
                               << "cache";
    }
    void leftoverKeysDropDecorations()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, key);
        QCOMPARE(InstalledApp::leftoverKey(fileName), key);
    }

    void findsByIdentifierNameVendorTeamGroupAndLaunchAgent()
    {
        TestTree tree;
        Profile::setCurrent(Profile::macos());
        const Path appPath = makeApp(tree, "Applications/Editor.app", "ab.cd.app", "Editor 2");
        // Supplies the two facts that the bundle's Info.plist does not hold here: the team, which
        // leads to ABCDE12345.app, and the application group, which leads to group.shared.things.
        signWith(tree,
            { { text(appPath),
                QJsonObject { { "teamid", "ABCDE12345" },
                    { "entitlements",
                        QJsonObject { { "com.apple.security.application-groups",
                            QJsonArray { "group.shared.things" } } } } } } });
        const auto app = InstalledApp::fromBundle(appPath);
        QVERIFY(app);
        tree.file("~/Library/Caches/ab.cd.app.extra/blob", 300000); // identifier row 1, and the Library scan
        tree.file("~/Library/Preferences/Editor.plist", 5000); // name without its version
        tree.file("~/Library/Preferences/Editor 2.plist", 4000); // name as it stands
        tree.file("~/Library/Preferences/EditorHelper.plist", 100); // merely begins with the name
        tree.file("~/Library/Application Support/cd/Editor Data/x", 20000); // vendor word "cd"
        tree.file("~/Library/Group Containers/ABCDE12345.app/x", 10000); // team key
        tree.folder("~/Library/Group Containers/group.shared.things"); // application group
        tree.folder("~/Library/Caches/AB.CD.APP"); // only the Library scan ignores case
        tree.folder("~/Library/Containers/ZYXWV98765.ab.cd.app"); // team prefix dropped by the Library scan
        tree.folder("~/Library/Caches/ab.cd.application"); // identifier row 1 ends in "*"
        tree.folder("~/Library/Cookies/zz.ab.cd.app"); // no row or key reaches it
        // The label has nothing in common with the application. The agent is found because its
        // first program argument lies inside the bundle.
        tree.file(tree.path("~/Library/LaunchAgents/helper.plist"),
            plistXml("<key>Label</key><string>zz.unrelated</string><key>ProgramArguments</key><array><string>"
                + QByteArray(appPath.c_str()) + "/Contents/MacOS/helper</string></array>"));
        // Here no program is given, and the label is enough because it contains the whole
        // identifier between other parts.
        tree.file(tree.path("~/Library/LaunchAgents/agent1.plist"),
            plistXml(plistStrings({ { "Label", "xy.tool.ab.cd.app.agent" } })));
        tree.file(tree.path("~/Library/LaunchAgents/other.plist"),
            plistXml(plistStrings({ { "Label", "zz.other" }, { "Program", "/usr/bin/other" } })));
        // An unreadable property list is passed over and does not end the search through the
        // folder.
        tree.file(tree.path("~/Library/LaunchAgents/broken.plist"), "<plist><dict>");

        const auto entries = InstalledApp::findLeftovers(*app);
        const QStringList got = found(entries, tree);
        // These five have sizes far enough apart to keep their order after rounding to disk
        // blocks: with 4096-byte blocks, 5000 bytes take 8192 and 4000 bytes take 4096.
        const QStringList want {
            "~/Library/Caches/ab.cd.app.extra",
            "~/Library/Application Support/cd/Editor Data",
            "~/Library/Group Containers/ABCDE12345.app",
            "~/Library/Preferences/Editor.plist",
            "~/Library/Preferences/Editor 2.plist",
        };
        QCOMPARE(got.mid(0, want.size()), want); // the large ones, largest first
        // These are empty folders or tiny files whose sizes may tie, so they are compared as a set
        // and not by position.
        const QSet<QString> small { "~/Library/Group Containers/group.shared.things", "~/Library/Caches/AB.CD.APP",
            "~/Library/Containers/ZYXWV98765.ab.cd.app", "~/Library/Caches/ab.cd.application",
            "~/Library/LaunchAgents/helper.plist", "~/Library/LaunchAgents/agent1.plist" };
        QCOMPARE(QSet<QString>(got.begin(), got.end()), QSet<QString>(want.begin(), want.end()) + small);
        // ab.cd.app.extra is reached both by an identifier pattern and by the Library scan, and
        // must still be listed once.
        QCOMPARE(got.size(), QSet<QString>(got.begin(), got.end()).size());
        for (int i = 1; i < entries.size(); ++i)
            QVERIFY(entries[i - 1].size >= entries[i].size);
        const auto& cache = entries.first();
        QVERIFY(cache.isDirectory);
        QVERIFY(cache.modified);
    }

    void unsafeNamesAndShortIdentifiersReachNothing()
    {
        TestTree tree;
        Profile::setCurrent(Profile::macos());
        // A name of only path characters must not turn into the Library folder itself.
        const InstalledApp dots = appAt(tree.path("Applications/D.app"), "a.b", "..");
        tree.folder("~/Library/Caches/A.B"); // a.b is too short for the Library scan
        tree.folder("~/Library/Application Support/x");
        QCOMPARE(found(InstalledApp::findLeftovers(dots), tree), QStringList());

        // "Ed/it*" is refused rather than shortened to "Edit".
        const InstalledApp slash = appAt(tree.path("Applications/E.app"), "zz.qq.none", "Ed/it*");
        // Both tempting repairs have a folder waiting: dropping the special characters would reach
        // "Edit", and cutting at the slash would reach "Ed".
        tree.folder("~/Library/Caches/Edit");
        tree.folder("~/Library/Caches/Ed");
        QCOMPARE(found(InstalledApp::findLeftovers(slash), tree), QStringList());
    }

    void containersSharedWithOtherApplicationsAreMarked()
    {
        TestTree tree;
        Profile::setCurrent(Profile::macos());
        const Path mine = makeApp(tree, "Applications/Mine.app", "ab.cd.mine", "Mine");
        const Path other = makeApp(tree, "Applications/Other.app", "ab.cd.other", "Other");
        // Gives the other application a helper with its own identifier, so a container named after
        // the helper counts as the other application's.
        makeApp(tree, "Applications/Other.app/Contents/Library/LoginItems/H.app", "ab.cd.otherhelper", "H");
        signWith(tree,
            { { text(other),
                QJsonObject { { "entitlements",
                    QJsonObject {
                        { "com.apple.security.application-groups", QJsonArray { "ABCDE12345.shared" } } } } } } });
        const auto me = *InstalledApp::fromBundle(mine);
        // The application being removed is in the list as well. It must not count as another user
        // of its own container, or ab.cd.mine would be reported below.
        const QList<InstalledApp> apps { me, *InstalledApp::fromBundle(other) };
        // None of these folders is created. The candidates are judged by their paths and by what
        // the applications claim.
        auto entry = [&](const QString& rel) { return ScanEntry { tree.path(rel), 0, std::nullopt, true }; };
        const QList<ScanEntry> candidates { entry("~/Library/Group Containers/ABCDE12345.shared"),
            entry("~/Library/Containers/ab.cd.otherhelper"), entry("~/Library/Containers/ab.cd.mine"),
            entry("~/Library/Caches/ab.cd.other") };
        const auto shared = InstalledApp::containerLeftovers(me, candidates, apps);
        // Two of the four count: the group container through the other application's entitlement
        // and the helper's container through the embedded bundle. The cache ab.cd.other bears the
        // other application's identifier but is not a container.
        QCOMPARE(shared.size(), size_t(2));
        QVERIFY(shared.count(tree.path("~/Library/Group Containers/ABCDE12345.shared")));
        QVERIFY(shared.count(tree.path("~/Library/Containers/ab.cd.otherhelper")));
        QVERIFY(InstalledApp::containerLeftovers(me, {}, std::nullopt).empty());
    }

    // Folders are named by hand, in any case, after any of an application's names; a launcher's system
    // program and names too short or too common name nothing.
    void linuxFoldersFoundByEveryName()
    {
        TestTree tree;
        Profile::setCurrent(Profile::linux());
        // Kept because cleanup does not restore this variable. Pointing it into the tree hides the
        // desktop entries of the machine that runs the test.
        const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_DIRS", QByteArray::fromStdString((tree.root() / "usr-share").native()));
        const auto entry = [&](const char* id, const QByteArray& body) {
            tree.file(Path(".local/share/applications") / (std::string(id) + ".desktop"),
                "[Desktop Entry]\nType=Application\n" + body);
        };
        // The record is called 笔记工坊, but the folders bear the untranslated Name, so that one has
        // to be tried too.
        entry("org.example.notes", "Name=NoteForge\nName[zh_CN]=笔记工坊\nExec=/opt/forge/bin/forge-notes %U\n");
        // The version and the processor type are cut from the file name, which leaves "PixelMill"
        // to match ~/.cache/pixelmill without regard to case.
        tree.file(QStringLiteral("~/Applications/PixelMill-2.4.1-x86_64.AppImage"), 10);
        // Neither the Chinese name nor the program ink-run resembles the folder InkDrop; only the
        // entry's file name does.
        entry("inkdrop", "Name=墨滴\nExec=/opt/ink/ink-run\n");
        tree.file(QStringLiteral("~/Applications/sketchpad/bin/sketchpad"), 10);
        // Here the program's name is what matches: "sketchpad" reaches ~/.config/SketchPad, while
        // the identifier ends in the shorter "sketch".
        entry("org.acme.sketch",
            "Name=素描\nExec=" + QByteArray::fromStdString(tree.path("~/Applications/sketchpad/bin/sketchpad").native())
                + "\n");
        // The entry only starts the system's browser with a page, so ~/.config/chromium belongs to
        // the browser and must not be listed for it.
        entry("webmail", "Name=网页邮箱\nExec=/usr/bin/chromium --app=https://mail.example\n");
        entry("org.acme.app", "Name=App\nExec=/opt/acme/app\n");
        for (const char* folder : { "~/.config/NoteForge", "~/.cache/noteforge", "~/.local/share/NoteForge",
                 "~/.cache/pixelmill", "~/.local/state/InkDrop", "~/.config/SketchPad", "~/.config/chromium",
                 "~/.config/app", "~/.config/NoteForgeX" })
            tree.folder(QString::fromUtf8(folder));

        QHash<QString, QSet<QString>> got;
        for (const InstalledApp& app : InstalledApp::scanDesktopApplications()) {
            const QStringList paths = found(InstalledApp::findLeftovers(app), tree);
            got.insert(app.name, QSet<QString>(paths.begin(), paths.end()));
        }
        // Restored before the first comparison, because a failing QCOMPARE returns at once and
        // would leave the changed variable to later tests.
        qputenv("XDG_DATA_DIRS", dataDirs);
        QCOMPARE(got.value("笔记工坊"),
            QSet<QString>({ "~/.config/NoteForge", "~/.cache/noteforge", "~/.local/share/NoteForge" }));
        QCOMPARE(got.value("PixelMill-2.4.1-x86_64"), QSet<QString>({ "~/.cache/pixelmill" }));
        QCOMPARE(got.value("墨滴"), QSet<QString>({ "~/.local/state/InkDrop" }));
        QCOMPARE(got.value("素描"), QSet<QString>({ "~/.config/SketchPad" }));
        QCOMPARE(got.value("网页邮箱"), QSet<QString>());
        QCOMPARE(got.value("App"), QSet<QString>());

        // Two entries that run one program share the folders of its name.
        InstalledApp writer = appAt(tree.root() / "usr-share/applications/writer.desktop", "writer", "Writer");
        // A program under /usr/lib does lend its name to the search, unlike the browser in
        // /usr/bin above.
        writer.executable = Path("/usr/lib/office/program/soffice");
        InstalledApp calc = appAt(tree.root() / "usr-share/applications/calc.desktop", "calc", "Calc");
        calc.executable = writer.executable;
        const Path soffice = tree.folder(QStringLiteral("~/.config/soffice"));
        QVERIFY(found(InstalledApp::findLeftovers(writer), tree).contains("~/.config/soffice"));
        const QList<ScanEntry> candidates { { soffice, 0, std::nullopt, true },
            { tree.path("~/.config/Writer"), 0, std::nullopt, true } };
        const auto shared = InstalledApp::containerLeftovers(writer, candidates, QList<InstalledApp> { writer, calc });
        // Calc runs soffice too, so that folder is shared. The folder Writer matches only the
        // application being removed and is not reported.
        QCOMPARE(shared.size(), size_t(1));
        QVERIFY(shared.count(soffice));
    }

    void linuxCounterpartsFindConfigCacheContainerAndLaunchFiles()
    {
        TestTree tree;
        Profile::setCurrent(Profile::linux());
        const Path dep = tree.folder(text(tree.root() / "flatpak/app/org.acme.Paint"));
        InstalledApp paint = appAt(dep, "org.acme.Paint", "Paint");
        // Lies below the application's folder, so launch files can be matched either by this exact
        // program or by another path under that folder.
        paint.executable = dep / "current/active/files/bin/paint";
        tree.file("~/.var/app/org.acme.Paint/data/f", 50000);
        tree.file("~/.config/org.acme.Paint/settings", 3000);
        tree.folder("~/.config/Paint");
        tree.folder("~/.config/PaintShop"); // begins with the name only
        tree.folder("~/.config/acme/Paint-2"); // vendor word
        tree.folder("~/.cache/org.acme.Paint.Thumbnailer"); // Library scan: identifier then "."
        tree.folder("~/.local/state/org.acme.paint"); // Library scan ignores case
        tree.file(tree.path("~/.local/share/applications/org.acme.Paint.desktop"),
            "[Desktop Entry]\nType=Application\nName=Paint\n");
        tree.file(tree.path("~/.config/autostart/paint-tray.desktop"),
            "[Desktop Entry]\nType=Application\nName=Tray\nExec=\"" + QByteArray(paint.executable->c_str())
                + "\" --tray\n");
        // The "-" before the path is systemd's mark for ignoring a failure and must be taken off
        // before comparing. The program is paint-sync, not paint, so the match rests on the
        // application's folder.
        tree.file(tree.path("~/.config/systemd/user/sync.service"),
            "[Unit]\nDescription=x\n[Service]\nExecStart=-" + QByteArray(dep.c_str())
                + "/current/active/files/bin/paint-sync --daemon\n");
        tree.file(tree.path("~/.config/systemd/user/unrelated.service"), "[Service]\nExecStart=/usr/bin/true\n");
        // Its drop-in resets ExecStart to the application's program, over a continued line.
        tree.file(tree.path("~/.config/systemd/user/helper.service"), "[Service]\nExecStart=/usr/bin/true\n");
        // The empty ExecStart= clears /usr/bin/true from the unit, and the backslash joins the
        // next line to the second setting. The unit must be judged by the combined result, and
        // what is reported is helper.service itself, not the drop-in.
        tree.file(tree.path("~/.config/systemd/user/helper.service.d/10-run.conf"),
            "[Service]\nExecStart=\nExecStart=\\\n  " + QByteArray(paint.executable->c_str()) + " --helper\n");
        // An alias link is the service manager's name for another unit, not a file of its own.
        std::filesystem::create_symlink(
            tree.path("~/.config/systemd/user/sync.service"), tree.path("~/.config/systemd/user/alias.service"));
        // Its command says nothing about the application, and there is no Name; the file name
        // alone matches.
        tree.file(tree.path("~/.config/autostart/paint.desktop"), "[Desktop Entry]\nType=Application\nExec=x\n");

        const QStringList got = found(InstalledApp::findLeftovers(paint), tree);
        QCOMPARE(got.first(), QStringLiteral("~/.var/app/org.acme.Paint"));
        // Absent on purpose are PaintShop, which only begins with the name, the unrelated service
        // and the alias link to sync.service.
        const QSet<QString> want { "~/.var/app/org.acme.Paint", "~/.config/org.acme.Paint", "~/.config/Paint",
            "~/.config/acme/Paint-2", "~/.cache/org.acme.Paint.Thumbnailer", "~/.local/state/org.acme.paint",
            "~/.local/share/applications/org.acme.Paint.desktop", "~/.config/autostart/paint-tray.desktop",
            "~/.config/systemd/user/sync.service", "~/.config/systemd/user/helper.service",
            "~/.config/autostart/paint.desktop" };
        QCOMPARE(QSet<QString>(got.begin(), got.end()), want);

        // A user-installed application's own desktop entry is the application, not its leftover.
        const Path own = tree.file(tree.path("~/.local/share/applications/org.acme.Tool.desktop"),
            "[Desktop Entry]\nType=Application\nName=Tool\n");
        tree.folder("~/.config/org.acme.Tool");
        QCOMPARE(found(InstalledApp::findLeftovers(appAt(own, "org.acme.Tool", "Tool")), tree),
            QStringList({ "~/.config/org.acme.Tool" }));

        // Another Flatpak's container is shared; its cache is not a container at all.
        const InstalledApp plugin = appAt(
            tree.path(text(tree.root() / "flatpak/app/org.acme.Paint.Plugin")), "org.acme.Paint.Plugin", "Plugin");
        // The plug-in's identifier is the application's own followed by ".Plugin", so a search by
        // that prefix could take its container along. That is the case the check has to catch.
        const QList<ScanEntry> candidates { { tree.path("~/.var/app/org.acme.Paint.Plugin"), 0, std::nullopt, true },
            { tree.path("~/.cache/org.acme.Paint.Plugin"), 0, std::nullopt, true },
            { tree.path("~/.var/app/org.acme.Paint"), 0, std::nullopt, true } };
        const auto shared = InstalledApp::containerLeftovers(paint, candidates, QList<InstalledApp> { paint, plugin });
        // The third candidate is the application's own container and is not counted, although the
        // application itself is in the list.
        QCOMPARE(shared.size(), size_t(1));
        QVERIFY(shared.count(tree.path("~/.var/app/org.acme.Paint.Plugin")));
    }
};

QV_TEST_MAIN_CORE(TestLeftoverFinder)
#include "test_leftover_finder.moc"
