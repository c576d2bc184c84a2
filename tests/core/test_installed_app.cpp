/*
 * Builds applications on disk inside a TestTree and checks the records that InstalledApp reads
 * back from them. The bundle tests hand a path straight to fromBundle, localizedName,
 * allocatedSize or embeddedBundleIDs. The scan tests call scanInstalled, which takes no folder and
 * looks where the current Profile points, so they have to set the Profile before they scan. That
 * Profile is process-wide state, and cleanup resets it after a test so that the next one does not
 * search the folders of an earlier tree.
 */
#include "AppFixtures.h"
#include "core/InstalledApp.h"
#include "platform/Profile.h"
#include "support/TestMain.h"

#include <QtTest>

#include <sys/stat.h>

using namespace qv;
using namespace qv::test;
using qv::platform::Profile;

namespace {

// Profile folders and several fixture helpers take a QString while the tests join paths as Path.
// The native form is a std::string here and is read as UTF-8, so Chinese file names survive the
// trip.
QString text(const Path& p)
{
    return QString::fromStdString(p.native());
}

// Keeps the order and any duplicates of the list, so one comparison against a QStringList checks
// the sorting, the number of records and their names together.
QStringList names(const QList<InstalledApp>& apps)
{
    QStringList out;
    for (const auto& a : apps)
        out.append(a.name);
    return out;
}

// The pointer leads into the caller's list and is valid only while that list lives unchanged.
// Callers dereference it without a null check because they have compared the complete list of
// names first, and a failed QCOMPARE leaves the test before the lookup.
const InstalledApp* byName(const QList<InstalledApp>& apps, const QString& name)
{
    for (const auto& a : apps)
        if (a.name == name)
            return &a;
    return nullptr;
}

// The macOS profile with "/Applications" moved into the tree.
void useBundleProfile(TestTree& tree, QStringList folders = {})
{
    Profile p = Profile::macos();
    // Joining an absolute path onto another one drops everything to its left, so with an absolute
    // root the first entry is simply the tree's own "Applications", the folder rootApps returns.
    // An empty list selects this default, so a caller cannot use it to ask for no folders.
    p.applicationFolders = folders.isEmpty()
        ? QStringList { text(tree.path("/") / tree.root() / "Applications"), QStringLiteral("~/Applications") }
        : folders;
    Profile::setCurrent(p);
}

// Must name the same folder as the first default of useBundleProfile, or bundles created under it
// would lie outside the scan.
Path rootApps(TestTree& tree)
{
    return tree.root() / "Applications";
}

void makeExecutable(const Path& p)
{
    ::chmod(p.c_str(), 0755);
}

} // namespace

// Qt Test runs the private slots as tests and pairs a slot with the one of the same name ending in
// "_data", calling it once for each row. The tests share no members: each creates its own
// TestTree.
class TestInstalledApp : public QObject {
    Q_OBJECT
private slots:
    // Runs after a failed test too. QCOMPARE and QVERIFY return from the test function on failure,
    // so a reset at the end of a test body would be skipped just then.
    void cleanup() { Profile::resetCurrent(); }

    void unusableInfoPlistGivesNoRecord_data()
    {
        QTest::addColumn<QByteArray>("plist");
        // A usable name does not make up for the missing identifier.
        QTest::newRow("no identifier") << plistXml(plistStrings({ { "CFBundleName", "X" } }));
        QTest::newRow("empty identifier") << plistXml(plistStrings({ { "CFBundleIdentifier", "" } }));
        // The integer 3 is not converted to the text "3"; a value of the wrong type counts as no
        // identifier.
        QTest::newRow("identifier not text") << plistXml("<key>CFBundleIdentifier</key><integer>3</integer>");
        QTest::newRow("not a dictionary")
            << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a</string></array></plist>");
        // Breaks off inside a key, so the parser fails, unlike the row before, which is
        // well-formed but has an array at its root.
        QTest::newRow("malformed") << QByteArray("<?xml version=\"1.0\"?><plist><dict><key>");
    }
    void unusableInfoPlistGivesNoRecord()
    {
        QFETCH(QByteArray, plist);
        TestTree tree;
        tree.file(Path("X.app/Contents/Info.plist"), plist);
        QCOMPARE(InstalledApp::fromBundle(tree.path("X.app")), std::nullopt);
        // A bundle folder without an Info.plist ends the same way as one with bad contents: an
        // empty optional, not a partly filled record.
        QCOMPARE(InstalledApp::fromBundle(tree.folder("Empty.app")), std::nullopt);
    }

    // The name is sought as CFBundleDisplayName, then CFBundleName, then the file name without
    // ".app". The version is sought as CFBundleShortVersionString, then CFBundleVersion, then a
    // dash. The first row holds all four keys to show which one of each pair wins.
    void nameAndVersionFallBackInOrder_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        // Every row needs this, because without an identifier there would be no record in which to
        // see the fallbacks.
        const QByteArray id = "<key>CFBundleIdentifier</key><string>ab.cd.app</string>";
        QTest::newRow("display name and short version") << id
                + plistStrings({ { "CFBundleDisplayName", "Shown" }, { "CFBundleName", "Plain" },
                    { "CFBundleShortVersionString", "2.1" }, { "CFBundleVersion", "210" } })
                                                        << "Shown"
                                                        << "2.1";
        QTest::newRow("bundle name and build version")
            << id + plistStrings({ { "CFBundleName", "Plain" }, { "CFBundleVersion", "210" } }) << "Plain"
            << "210";
        // The search stops at the first key that is present, even when its text is empty, so the
        // result is "" and not "Plain". A localised name is treated differently: there an empty
        // text is passed over.
        QTest::newRow("empty display name is taken as it stands")
            << id + plistStrings({ { "CFBundleDisplayName", "" }, { "CFBundleName", "Plain" } }) << ""
            << "—";
        QTest::newRow("file name and no version") << id << "My Tool"
                                                  << "—";
        // Neither the real 2.0 nor the integer 7 is turned into text. Both keys are passed over
        // and the version ends as the dash.
        QTest::newRow("versions not text") << id
                + "<key>CFBundleShortVersionString</key><real>2.0</real><key>CFBundleVersion</key><integer>7</integer>"
                                           << "My Tool"
                                           << "—";
    }
    void nameAndVersionFallBackInOrder()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, name);
        QFETCH(QString, version);
        TestTree tree;
        const Path b = makeBundle(tree, "My Tool.app", body);
        const QDateTime when(QDate(2023, 5, 6), QTime(7, 8, 9), Qt::UTC);
        // Has to come after the bundle is filled, because creating an entry in a folder moves that
        // folder's modification time to the present.
        tree.setModified(b, when);
        auto app = InstalledApp::fromBundle(b);
        QVERIFY(app);
        QCOMPARE(app->bundleID, QStringLiteral("ab.cd.app"));
        QCOMPARE(app->name, name);
        QCOMPARE(app->version, version);
        QCOMPARE(app->url, b);
        // The bundle does contain an Info.plist, yet the record carries 0: fromBundle does not
        // measure the disk, which is the work of allocatedSize.
        QCOMPARE(app->size, 0);
        QCOMPARE(app->modified, when);
        // The creation date when the file system keeps one, else the modification date.
        QVERIFY(app->installed);
        // The folder is created while the test runs, so a kept creation date is later than the
        // 2023 date set above, and a fallback equals it exactly.
        QVERIFY(*app->installed == when || *app->installed > when);
    }

    void lastUsedIsTheExecutablesAccessTime()
    {
        TestTree tree;
        const Path b = makeBundle(
            tree, "A.app", plistStrings({ { "CFBundleIdentifier", "a.b.c" }, { "CFBundleExecutable", "A" } }));
        const QDateTime used(QDate(2022, 1, 2), QTime(3, 4), Qt::UTC);
        // The path combines Contents/MacOS with the CFBundleExecutable value "A". The time given
        // here is the one expected back, not that of the bundle folder.
        tree.file("A.app/Contents/MacOS/A", 10, used);
        QCOMPARE(InstalledApp::fromBundle(b)->lastUsed, used);
        const Path other = makeApp(tree, "B.app", "b.b.c");
        // This bundle was given no executable name, and the date stays empty instead of borrowing
        // one from the bundle itself.
        QCOMPARE(InstalledApp::fromBundle(other)->lastUsed, std::nullopt);
    }

    void localisedNamesPreferTheFixedChineseList()
    {
        TestTree tree;
        // The user reads English; the English table names nothing, so the fixed list reaches zh-Hans.
        const Path b = makeApp(tree, "Loc.app", "l.o.c", "Plain");
        tree.file(Path("Loc.app/Contents/Resources/en.lproj/InfoPlist.strings"), "\"Other\" = \"x\";");
        tree.file(Path("Loc.app/Contents/Resources/zh-Hans.lproj/InfoPlist.strings"),
            "/* zh */\n\"CFBundleDisplayName\" = \"清理大师\";\n");
        QCOMPARE(InstalledApp::localizedName(b), QStringLiteral("清理大师"));
        QCOMPARE(InstalledApp::fromBundle(b)->name, QStringLiteral("清理大师"));

        // An English name wins for an English reader.
        tree.file(Path("Loc.app/Contents/Resources/en.lproj/InfoPlist.strings"), "CFBundleName = \"Cleaner\";");
        // The zh-Hans table is still in place, so this shows that the user's language is asked
        // before the fixed list. It also shows that a key may stand without quotes and that
        // CFBundleName counts as well as CFBundleDisplayName.
        QCOMPARE(InstalledApp::localizedName(b), QStringLiteral("Cleaner"));

        // Only Base: no localised name; the Info.plist keys decide.
        const Path base = makeApp(tree, "Base.app", "b.a.se", "FromInfo");
        tree.file(Path("Base.app/Contents/Resources/Base.lproj/InfoPlist.strings"), "CFBundleName = \"Nope\";");
        QCOMPARE(InstalledApp::localizedName(base), std::nullopt);
        QCOMPARE(InstalledApp::fromBundle(base)->name, QStringLiteral("FromInfo"));

        // An empty localised name does not count.
        const Path empty = makeApp(tree, "Empty.app", "e.m.pty", "Info");
        tree.file(Path("Empty.app/Contents/Resources/zh-Hans.lproj/InfoPlist.strings"), "CFBundleDisplayName = \"\";");
        QCOMPARE(InstalledApp::localizedName(empty), std::nullopt);
    }

    void scanFindsBundlesAtAnyDepthButNotInsideBundles()
    {
        TestTree tree;
        useBundleProfile(tree);
        const Path apps = rootApps(tree);
        makeApp(tree, text(apps / "Utilities/Tool.app"), "x.tool", "Tool");
        makeApp(tree, text(apps / "Host.app"), "x.host", "Host");
        makeApp(tree, text(apps / "Host.app/Contents/Helpers/Inner.app"), "x.inner", "Inner");
        makeApp(tree, text(apps / "Deep/er/Nest.app"), "x.nest", "Nest");
        makeApp(tree, text(apps / "Caps.APP"), "x.caps", "Caps");
        makeApp(tree, text(apps / ".Hidden.app"), "x.hidden", "Hidden");
        makeApp(tree, text(apps / ".hidden/InHidden.app"), "x.inhidden", "InHidden");
        makeApp(tree, text(apps / "Broken.app"), "", "Broken");
        // Five of the eight bundles are left out: Inner lies inside Host.app, Caps has its
        // extension in capitals, Hidden and InHidden have a dot name in their path, and Broken has
        // an empty identifier. Nest shows that plain folders are searched more than one level
        // down.
        QCOMPARE(names(InstalledApp::scanInstalled()), QStringList({ "Host", "Nest", "Tool" }));
    }

    void scanListsAPathOnceAndSortsWithoutCaseStably()
    {
        TestTree tree;
        const Path apps = rootApps(tree);
        // The root folder named twice: its bundles are met twice and listed once.
        useBundleProfile(tree, { text(apps), text(apps), QStringLiteral("~/Applications") });
        makeApp(tree, text(apps / "B.app"), "x.b", "Beta");
        makeApp(tree, text(apps / "Same1.app"), "x.s1", "same");
        makeApp(tree, "~/Applications/a.app", "x.a", "alpha");
        makeApp(tree, "~/Applications/Same2.app", "x.s2", "Same");
        const auto found = InstalledApp::scanInstalled();
        // With case ignored, "same" and "Same" are equal, so only a stable sort keeps them in the
        // order they were met: Same1.app from the root folder, then Same2.app from the home
        // folder, which is listed later.
        QCOMPARE(names(found), QStringList({ "alpha", "Beta", "same", "Same" }));
        QCOMPARE(found[2].url, apps / "Same1.app");
        // The folder list itself keeps the repeated entry. Duplicates are removed by bundle path
        // during the scan, which also covers folders that overlap.
        QCOMPARE(InstalledApp::applicationFolders().size(), 3);
    }

    void allocatedSizeCountsFilesNotLinks()
    {
        TestTree tree;
        const Path b = makeApp(tree, "S.app", "s.s.s");
        tree.file("S.app/Contents/MacOS/S", 100000);
        const Path big = tree.file("outside.bin", 5000000);
        tree.symlink("S.app/Contents/Resources/big", big);
        const qint64 size = InstalledApp::allocatedSize(b);
        // The lower bound is the program's own 100000 bytes. The upper one leaves room for block
        // rounding and the Info.plist but not for the 5000000 bytes behind the link, so following
        // it would fail here.
        QVERIFY2(size >= 100000 && size < 1000000, qPrintable(QString::number(size)));
        QCOMPARE(InstalledApp::allocatedSize(tree.path("missing.app")), 0);
    }

    void embeddedBundlesFollowTheApplication()
    {
        TestTree tree;
        const Path b = makeApp(tree, "E.app", "ab.cd.app", "E");
        makeApp(tree, "E.app/Contents/Library/LoginItems/Helper.app", "ab.cd.helper", "Helper");
        makeApp(tree, "E.app/Contents/XPCServices/Same.xpc", "ab.cd.app", "Same");
        makeBundle(tree, "E.app/Contents/PlugIns/Ext.appex", plistStrings({ { "CFBundleIdentifier", "ab.cd.ext" } }));
        makeApp(tree, "E.app/Contents/PlugIns/Other.bundle", "ab.cd.other", "Other");
        makeApp(tree, "E.app/Contents/PlugIns/Ext.appex/Contents/PlugIns/Deeper.appex", "ab.cd.deeper", "Deeper");
        tree.file("E.app/Contents/Library/LaunchServices/ab.cd.tool", 10);
        makeApp(tree, "E.app/Contents/Library/SystemExtensions/Drv.systemextension", "ab.cd.drv", "Driver");
        auto app = InstalledApp::fromBundle(b);
        QVERIFY(app);
        // The application comes first, then its login items, plug-ins and system extensions.
        // Same.xpc is missing because it repeats the application's identifier, Other.bundle
        // because of its kind, Deeper.appex because it sits inside another plug-in, and ab.cd.tool
        // because it is a plain file. Ext has no name key and takes its file name.
        const QList<EmbeddedBundle> want { { "ab.cd.app", "E" }, { "ab.cd.helper", "Helper" }, { "ab.cd.ext", "Ext" },
            { "ab.cd.drv", "Driver" } };
        QCOMPARE(InstalledApp::embeddedBundleIDs(*app), want);
    }

    void linuxSourceReadsDesktopEntriesFlatpakAndAppImages()
    {
        TestTree tree;
        const Path sys = tree.root() / "usr/share";
        const Path flatpak = tree.root() / "var/lib/flatpak";
        Profile p = Profile::linux();
        // The order matters: an entry in an earlier folder hides one with the same file name in a
        // later folder, so the user's folder has to stand before the system one.
        p.applicationDataFolders = { QStringLiteral("$XDG_DATA_HOME"), text(flatpak / "exports/share"), text(sys) };
        p.appImageFolders = { QStringLiteral("~/Applications") };
        const Path tool = tree.file("tools/dpkg-query", 0);
        p.tools.insert("dpkg-query", text(tool));
        const Path vimDesktop = sys / "applications/vim.desktop";
        // A stand-in package database that knows the one system entry.
        tree.file(tool,
            QByteArray("#!/bin/sh\nif [ \"$1\" = -S ]; then echo 'vim-common: ") + vimDesktop.c_str()
                + "'; echo 'dpkg-query: no path found matching pattern x' >&2; exit 1; fi\n"
                  "printf 'vim-common\\t2:9.0.1378-2\\n'\n");
        // The scan starts this script as a process, so it needs the execute bit. For "-S" it
        // prints one owner but exits with 1, as the real tool does when some of the paths asked
        // for are unknown. The version expected for Vim below shows that the printed lines are
        // used despite that exit code.
        makeExecutable(tool);
        Profile::setCurrent(p);

        const QDateTime used(QDate(2024, 2, 3), QTime(4, 5), Qt::UTC);
        const Path edBin = tree.file(text(tree.root() / "bin/editor"), 10, used);
        makeExecutable(edBin);
        tree.file(tree.path("~/.local/share/applications/editor.desktop"),
            "[Desktop Entry]\nType=Application\nName=Editor\nName[zh]=编辑\nName[zh_CN]=编辑器\nExec="
                + QByteArray(edBin.c_str()) + " %F\n");
        // Hides the system entry of the same file name below, so neither "Override" nor
        // "HiddenSys" may appear.
        tree.file(tree.path("~/.local/share/applications/hidden-sys.desktop"),
            "[Desktop Entry]\nType=Application\nName=Override\nHidden=true\n");
        tree.file(sys / "applications/hidden-sys.desktop", "[Desktop Entry]\nType=Application\nName=HiddenSys\n");
        tree.file(vimDesktop, "[Desktop Entry]\nType=Application\nName=Vim\nName[zh]=维姆\nExec=vim %F\n");
        tree.file(
            sys / "applications/nodisplay.desktop", "[Desktop Entry]\nType=Application\nName=ND\nNoDisplay=true\n");
        // A single line that is neither a group, a comment nor a key with a value discards the
        // whole entry, although its name and type are readable.
        tree.file(sys / "applications/broken.desktop", "[Desktop Entry]\nType=Application\nName=Broken\ngarbage\n");
        tree.file(sys / "applications/link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=http://x\n");
        tree.file(sys / "applications/noname.desktop", "[Desktop Entry]\nType=Application\n");
        tree.file(sys / "applications/missing.desktop",
            "[Desktop Entry]\nType=Application\nName=Missing\nTryExec=/nonexistent/prog\n");
        // An entry in a subfolder gets an identifier with "-" in place of the slash:
        // kde4/sub.desktop becomes "kde4-sub".
        tree.file(sys / "applications/kde4/sub.desktop", "[Desktop Entry]\nType=Application\nName=Sub\n");

        // A Flatpak export and its deployment (current and active are links, as Flatpak makes them).
        tree.file(flatpak / "exports/share/applications/org.x.Paint.desktop",
            "[Desktop Entry]\nType=Application\nName=Paint\nExec=/usr/bin/flatpak run org.x.Paint\n"
            "X-Flatpak=org.x.Paint\n");
        const Path dep = flatpak / "app/org.x.Paint";
        // The exported entry runs the flatpak launcher, so the application's own program is taken
        // from "command" here and looked up under files/bin.
        tree.file(dep / "x86_64/stable/abc123/metadata", "[Application]\nname=org.x.Paint\ncommand=paint\n");
        tree.file(dep / "x86_64/stable/abc123/files/share/metainfo/org.x.Paint.metainfo.xml",
            "<?xml version=\"1.0\"?><component><releases><release version=\"3.2\" date=\"2024-01-01\"/>"
            "<release version=\"3.1\"/></releases></component>");
        tree.file(text(dep / "x86_64/stable/abc123/files/bin/paint"), 10);
        tree.symlink(text(dep / "x86_64/stable/active"), "abc123");
        // The link targets are relative to the folders holding the links. So current/active leads
        // through x86_64/stable to abc123, where the metadata, the release list and the program
        // lie.
        tree.symlink(text(dep / "current"), "x86_64/stable");

        // AppImages: one integrated by a desktop entry, one bare, one that is not an AppImage.
        const Path img = tree.file("~/Applications/Tool-1.4.AppImage", 1000, used);
        makeExecutable(img);
        // The quoted Exec path ties this entry to the image above. The two become one record, with
        // the name, identifier and version of the entry and the path of the image, and no second
        // record called "Tool-1.4".
        tree.file(tree.path("~/.local/share/applications/appimagekit_1-Tool.desktop"),
            "[Desktop Entry]\nType=Application\nName=Tool\nX-AppImage-Version=1.4\nExec=\"" + QByteArray(img.c_str())
                + "\" %U\n");
        // The extension is in lower case and the execute bit is not set, yet the image is listed.
        // With no entry to describe it, its name and identifier come from the file name.
        tree.file("~/Applications/bare.appimage", 10);
        tree.file("~/Applications/notes.txt", 10);

        const auto apps = InstalledApp::scanInstalled();
        // This also shows the choice of language: the editor takes Name[zh_CN] over Name[zh],
        // while Vim, which has only Name[zh], takes that over its plain Name.
        QCOMPARE(names(apps), QStringList({ "bare", "Paint", "Sub", "Tool", "维姆", "编辑器" }));

        const auto* ed = byName(apps, "编辑器");
        QCOMPARE(ed->bundleID, QStringLiteral("editor"));
        QCOMPARE(ed->url, tree.path("~/.local/share/applications/editor.desktop"));
        QCOMPARE(ed->version, QStringLiteral("—")); // user entries are no package's
        QCOMPARE(ed->executable, edBin);
        QCOMPARE(ed->lastUsed, used);

        const auto* vim = byName(apps, "维姆");
        QCOMPARE(vim->version, QStringLiteral("2:9.0.1378-2"));
        QCOMPARE(vim->url, vimDesktop);

        const auto* paint = byName(apps, "Paint");
        QCOMPARE(paint->bundleID, QStringLiteral("org.x.Paint"));
        QCOMPARE(paint->url, dep);
        QCOMPARE(paint->version, QStringLiteral("3.2"));
        // The path keeps the two links unresolved, so it does not name the particular deployment
        // abc123.
        QCOMPARE(paint->executable, dep / "current/active/files/bin/paint");

        QCOMPARE(byName(apps, "Sub")->bundleID, QStringLiteral("kde4-sub"));

        const auto* t = byName(apps, "Tool");
        QCOMPARE(t->url, img);
        QCOMPARE(t->bundleID, QStringLiteral("appimagekit_1-Tool"));
        QCOMPARE(t->version, QStringLiteral("1.4"));
        QCOMPARE(t->lastUsed, used);
        QVERIFY(InstalledApp::allocatedSize(t->url) >= 1000);

        const auto* bare = byName(apps, "bare");
        QCOMPARE(bare->bundleID, QStringLiteral("bare"));
        QCOMPARE(bare->version, QStringLiteral("—"));
    }

    void linuxProfileMergesBundlesAndDesktopEntries()
    {
        TestTree tree;
        Profile p = Profile::linux();
        // Leaves out the system data folders, so applications installed on the machine that runs
        // the test cannot slip into the expected list.
        p.applicationDataFolders = { QStringLiteral("$XDG_DATA_HOME") };
        p.tools.remove("dpkg-query");
        Profile::setCurrent(p);
        makeApp(tree, "~/Applications/Mac.app", "m.a.c", "mac");
        tree.file(tree.path("~/.local/share/applications/z.desktop"), "[Desktop Entry]\nType=Application\nName=Zed\n");
        tree.file(tree.path("~/.local/share/applications/a.desktop"), "[Desktop Entry]\nType=Application\nName=Ant\n");
        // Bundles and desktop entries are sorted as one list without regard to case, which puts
        // "mac" between "Ant" and "Zed". Removing dpkg-query from the profile does not stop the
        // scan.
        QCOMPARE(names(InstalledApp::scanInstalled()), QStringList({ "Ant", "mac", "Zed" }));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated .moc has to be included
// after it; otherwise its meta-object would be missing at link time.
QV_TEST_MAIN_CORE(TestInstalledApp)
#include "test_installed_app.moc"
