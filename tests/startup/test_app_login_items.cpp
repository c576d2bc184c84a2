/*
 * Tests how an application's login items and background jobs are matched, listed and stopped.
 * Shell scripts in a temporary tree stand in for the system tools: a test writes the answers they
 * print, waits for the coroutine under test, then compares the calls they logged or the entries
 * left over. Every test starts on the fixture's Linux profile, and those for macOS call
 * otherPlatform() before anything else. The label rule that decides which jobs belong is also
 * checked alone, as a table.
 */
#include "StartupFixture.h"
#include "startup/AppLoginItems.h"
#include "startup/LoginApps.h"
#include "support/TestMain.h"

#include <QtTest>

#include <qcoro/qcorotask.h>

using namespace qv;
using namespace qv::LoginItems;
using qv::test::StartupFixture;

namespace {

// Both values go into the XML unescaped, so they must not contain characters such as & or <.
QByteArray infoPlist(const QByteArray& id, const QByteArray& name)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
           "<string>"
        + id + "</string><key>CFBundleName</key><string>" + name + "</string></dict></plist>\n";
}

// An id reads "name|path", with nothing after the bar for an item without a path. Order and
// duplicates are kept, so comparisons cover both.
QStringList ids(const QList<AppLoginItem>& items)
{
    QStringList out;
    for (const AppLoginItem& i : items)
        out << i.id();
    return out;
}

} // namespace

class TestAppLoginItems : public QObject {
    Q_OBJECT

    std::unique_ptr<StartupFixture> m_fx;
    // Tools of the other platform: osascript prints <dir>/listing for the listing script and logs every other
    // script; launchctl prints <dir>/jobs for "list" and logs every call.
    void otherPlatform()
    {
        platform::Profile::setCurrent(platform::Profile::macos());
        const QByteArray dir = QByteArray::fromStdString(m_fx->tree->path("tools").native());
        // The script text arrives as the second argument, after the option. Each logged script
        // becomes one line, which is what logged() splits on.
        m_fx->tree->setMode(m_fx->tree->file(Path("tools/osascript"),
                                "#!/bin/sh\ncase \"$2\" in\n*'set output to'*) cat '" + dir
                                    + "/listing' ;;\n*) printf '%s\\n' \"$2\" >>'" + dir + "/scripts' ;;\nesac\n"),
            0755);
        // The closing exit 0 matters: for any call but "list" the bracket test fails, and its
        // status 1 would otherwise become the tool's.
        m_fx->tree->setMode(m_fx->tree->file(Path("tools/launchctl"),
                                "#!/bin/sh\necho \"$*\" >>'" + dir + "/launchctl.log'\n[ \"$1\" = list ] && cat '" + dir
                                    + "/jobs'\nexit 0\n"),
            0755);
    }
    QStringList logged(const char* name) const
    {
        return test::readText(m_fx->tree->path(Path("tools") / name)).split(u'\n', Qt::SkipEmptyParts);
    }

private slots:
    // Runs before each test function and each data row, so no logs or answers carry over. Dropping
    // the fixture in cleanup() also restores the environment and the profile.
    void init() { m_fx = std::make_unique<StartupFixture>(); }
    void cleanup() { m_fx.reset(); }

    void labelsOfAnIdentifier_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("belongs");
        const QString app = "com.example.app";
        QTest::newRow("itself") << app << app << true;
        QTest::newRow("a sub-label") << "com.example.app.sync" << app << true;
        QTest::newRow("application prefix") << "application.com.example.app.1234.5678" << app << true;
        QTest::newRow("inside another") << "org.vendor.com.example.app.agent" << app << true;
        // The label does start with the id, but the next character is "l" and not a dot, so it is
        // a different word.
        QTest::newRow("a longer word") << "com.example.application" << app << false;
        QTest::newRow("glued") << "com.example.apphelper" << app << false;
        QTest::newRow("a shorter one") << "com.example" << app << false;
        QTest::newRow("bare word itself") << "firefox"
                                          << "firefox" << true;
        QTest::newRow("bare word as unit") << "firefox.service"
                                           << "firefox" << true;
        // An id without dots is too common a word to match as a part: only the label itself or the
        // word plus a unit suffix counts.
        QTest::newRow("bare word as a prefix") << "firefox.helper.service"
                                               << "firefox" << false;
        QTest::newRow("bare word inside") << "org.firefox.sync.service"
                                          << "firefox" << false;
        // An empty string is contained in every label, so it has to be refused explicitly.
        QTest::newRow("empty id") << "x"
                                  << "" << false;
    }
    void labelsOfAnIdentifier()
    {
        QFETCH(QString, label);
        QFETCH(QString, id);
        QFETCH(bool, belongs);
        QCOMPARE(labelBelongs(label, id), belongs);
    }

    // By the application's or bundle file's name in any case, by an embedded bundle's name only for items
    // without a path, by a path inside the bundle; never by the bundle identifier or a longer bundle name.
    void findsTheLoginItemsOfOneApplication()
    {
        otherPlatform();
        // The file name differs from the application name "Tool", so a match by one cannot be
        // mistaken for a match by the other.
        const Path bundle = m_fx->tree->folder("Apps/ToolBundle.app");
        m_fx->tree->file(bundle / "Contents/Info.plist", infoPlist("com.x.tool", "Tool"));
        m_fx->tree->file(bundle / "Contents/Library/LoginItems/Helper.app/Contents/Info.plist",
            infoPlist("com.x.tool.helper", "Tool Helper"));
        const QString b = QString::fromStdString(bundle.native());
        // Each line is name, path and a 0 or 1, parted by tabs. Three of the nine must be turned
        // down: the helper's name with a path elsewhere, the path that only continues the bundle's
        // name with "2", and the bundle identifier used as a name.
        m_fx->tree->file(Path("tools/listing"),
            ("tOOL\t\t0\n"
             "ToolBundle\t/elsewhere/x\t1\n"
             "Tool Helper\t\t0\n"
             "Tool Helper\t/Vendor/Other.app\t0\n"
             "Starter\t"
                + b + "/Contents/Library/LoginItems/Helper.app\t0\n" + "Slash\t" + b + "/\t0\n" + "Longer\t" + b
                + "2\t0\n" + "com.x.tool\t\t0\n" + "tOOL\t\t0\n")
                .toUtf8());
        // The trailing "/." means the bundle path has to be normalised before item paths are
        // compared with it.
        const QList<AppLoginItem> items
            = QCoro::waitFor(appLoginItems("Tool", "com.x.tool", Path(b.toStdString() + "/.")));
        QCOMPARE(ids(items),
            (QStringList { "tOOL|", "ToolBundle|/elsewhere/x", "Tool Helper|",
                "Starter|" + b + "/Contents/Library/LoginItems/Helper.app", "Slash|" + b + "/", "tOOL|" }));

        // A bundle that is gone is matched by its names and path alone.
        std::filesystem::remove_all(bundle);
        // One fewer than before: "Tool Helper" was known only from the embedded Info.plist, which
        // went with the bundle.
        QCOMPARE(QCoro::waitFor(appLoginItems("Tool", "com.x.tool", bundle)).size(), 5);
    }

    // Loaded jobs of the application and its embedded bundles go out of the user's domain; its login items are
    // deleted under their escaped names, only the exact ones when they are given.
    void stopsTheJobsAndItemsOfTheOtherPlatform()
    {
        otherPlatform();
        // Labels match in any case but are booted out as spelled here. The last one is left alone
        // because "box" follows "tool" without a dot.
        m_fx->tree->file(Path("tools/jobs"),
            "PID\tStatus\tLabel\n12\t0\tCom.X.Tool.Agent\n-\t0\tcom.x.tool.helper\n-\t0\tcom.x.toolbox\n");
        m_fx->tree->file(Path("tools/listing"), "Tool\t\t0\nSay \"hi\" \\\t/Apps/T.app/Contents/x\t0\nOther\t\t0\n");
        QCoro::waitFor(stopBackgroundItems("Tool", "com.x.tool", Path("/Apps/T.app"), std::nullopt,
            QList<EmbeddedBundle> { { "com.x.tool", "Tool" }, { "com.x.tool.helper", "Helper" } }));
        QStringList boots = logged("launchctl.log");
        QCOMPARE(boots.takeFirst(), QStringLiteral("list"));
        // The listing must come first, but the order of the bootouts is left open, so they are
        // sorted before comparing.
        boots.sort();
        const QString uid = QString::number(getuid());
        QCOMPARE(boots,
            (QStringList { "bootout gui/" + uid + "/Com.X.Tool.Agent", "bootout gui/" + uid + "/com.x.tool.helper" }));
        QCOMPARE(logged("scripts"),
            (QStringList { "tell application \"System Events\" to delete login item \"Tool\"",
                "tell application \"System Events\" to delete login item \"Say \\\"hi\\\" \\\\\"" }));

        // The log is only ever appended to, so the first run's lines have to go before the second
        // is checked.
        std::filesystem::remove(m_fx->tree->path("tools/scripts"));
        // A given set replaces the matching: "Tool" would match by name but stays, while "Other"
        // is deleted although nothing ties it to the application. The lower-case entry still finds
        // it.
        QCoro::waitFor(
            stopBackgroundItems("Tool", "", Path("/Apps/T.app"), QSet<QString> { "other" }, QList<EmbeddedBundle> {}));
        QCOMPARE(
            logged("scripts"), QStringList { "tell application \"System Events\" to delete login item \"Other\"" });
    }

    // Here: the user manager's loaded units, one stop for those that belong, and the autostart entries by name
    // or by a desktop id that is the application's.
    void stopsUnitsAndAutostartEntries()
    {
        // Two of the four belong: the unit named after the identifier, and paint.service through
        // the bare id "paint", although it is inactive. In "paint-sync" a hyphen follows the id,
        // and "painter" is a longer word.
        m_fx->answer("list-units",
            "org.x.Paint.service loaded active running Paint\norg.x.paint-sync.timer loaded active waiting\n"
            "paint.service loaded inactive dead\npainter.service loaded active running\n");
        const QByteArray entry = "[Desktop Entry]\nType=Application\nName=NAME\nExec=/bin/true\n";
        // The visible name is "Tray", so this entry can be matched only by its file name, the
        // desktop id.
        m_fx->tree->file(m_fx->autostart / "org.x.Paint.desktop", QByteArray(entry).replace("NAME", "Tray"));
        m_fx->tree->file(m_fx->autostart / "keep.desktop", QByteArray(entry).replace("NAME", "Keep"));
        QCoro::waitFor(stopBackgroundItems("Paint", "org.x.Paint", Path("/var/lib/flatpak/app/org.x.Paint"),
            std::nullopt, QList<EmbeddedBundle> { { "org.x.Paint", "Paint" }, { "paint", "Paint" } }));
        // Both units go into one stop call, and "--" keeps a unit name from being read as an
        // option.
        QCOMPARE(m_fx->calls(),
            (QStringList {
                "--user list-units --all --no-legend --plain", "--user stop -- org.x.Paint.service paint.service" }));
        QStringList names;
        for (const LoginItem& i : readAutostartLoginApps().items)
            names << i.name;
        QCOMPARE(names, QStringList { "Keep" });

        // On this system the uninstaller's listing also finds the entry by its desktop id.
        m_fx->tree->file(m_fx->autostart / "org.x.Paint.desktop", QByteArray(entry).replace("NAME", "Tray"));
        // The path part of the id is the program from the entry's Exec line.
        QCOMPARE(ids(QCoro::waitFor(appLoginItems("Paint", "org.x.Paint", Path("/var/lib/flatpak/app/org.x.Paint")))),
            QStringList { "Tray|/bin/true" });
    }
};

QV_TEST_MAIN_CORE(TestAppLoginItems)
#include "test_app_login_items.moc"
