/*
 * Tests the extension registry on three levels. ExtensionsModel's parsing, sorting and message
 * functions run on plain text and hand-made records; the pluginkit shim runs as a process of its
 * own over a JSON registry or a fixture desktop; and the model's asynchronous calls reach that
 * shim through a wrapper script. What the shim prints is often fed back into listingFrom or
 * switchResultFrom, so both ends of the text format are held together. The tests share the process
 * environment, which the shim inherits, and the current platform profile, so what a test changes
 * there has to be put back.
 */
#include "DesktopFixture.h"
#include "core/Shell.h"
#include "extensions/ExtensionsModel.h"
#include "platform/Profile.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

using namespace qv;
using namespace qv::test;
using Kind = HostExtension::Kind;

// Lets a Kind travel in a QVariant, which the "kind" column of classify_data() and its QFETCH
// need. The macro must stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(HostExtension::Kind)

namespace {

// Blocks in a nested event loop until the coroutine has finished and returns its result, so a test
// slot can stay an ordinary function. The task is moved because a QCoro task cannot be copied.
template <typename T> T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// The extension point sits one dictionary deeper than the bundle identifier, under NSExtension.
// extensionPoint() expects exactly that inner value, com.apple.FinderSync.
const QByteArray infoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.vendor.sync.ext</string>
<key>NSExtension</key><dict><key>NSExtensionPointIdentifier</key><string>com.apple.FinderSync</string></dict>
</dict></plist>
)";

// The two streams stay apart because they carry different things: records are read from out, while
// the reason for a refused switch is looked for in err.
struct ShimRun {
    int status;
    QString out;
    QString err;
};

ShimRun shim(const QStringList& arguments)
{
    QProcess p;
    p.start(qEnvironmentVariable("QV_SYS_TOOL"), QStringList { QStringLiteral("pluginkit") } + arguments);
    p.waitForFinished(20'000);
    return { p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError()) };
}

// The real settings tool behind a wrapper that answers one question otherwise: "locked" keys not writable,
// "noshell" no shell schema, "unsaved" a write that keeps nothing.
bool fakeSettingsTool(DesktopFixture& desk, QTemporaryDir& tools, const QString& how)
{
    QFile wrapper(tools.filePath("gsettings"));
    if (!wrapper.open(QIODevice::WriteOnly))
        return false;
    // The case word is built from the fake's name, the gsettings verb and its first argument. With
    // "unsaved", `set org.gnome.shell ...` gives "unsaved:set:org.gnome.shell", matches the third
    // pattern and exits 0 without storing anything. "noshell" matches that one schema only, so the
    // thumbnailers' schema still answers. What matches no pattern goes on to the tool found in
    // PATH, with its arguments unchanged.
    wrapper.write("#!/bin/sh\n"
                  "case \"$QV_FAKE:$1:$2\" in\n"
                  "locked:writable:*) echo false; exit 0 ;;\n"
                  "noshell:*:org.gnome.shell) echo 'No such schema \"org.gnome.shell\"' >&2; exit 1 ;;\n"
                  "unsaved:set:*) exit 0 ;;\n"
                  "esac\n"
                  "exec gsettings \"$@\"\n");
    wrapper.close();
    // A newly written file has no execute permission, and without it the script could not be
    // started as a program.
    wrapper.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Set through the fixture and not with qputenv, so that its destructor brings the earlier
    // values back. The folder belongs to the caller and must outlive the runs, since QTemporaryDir
    // removes it when it goes.
    desk.setEnv("QUILLOTAVER_TOOLS_DIR", tools.path().toUtf8());
    desk.setEnv("QV_FAKE", how.toUtf8());
    return true;
}

// One entry of registry.json. Version and date are the same for each entry, and standinRegistry()
// expects to find them again in the printed line as "(1.2)" and "2024-05-01 10:00:00 +0000". An
// entry with isProtected set is one the shim refuses to switch.
QJsonObject registration(const QString& id, const QString& path, bool enabled, bool isProtected = false)
{
    return { { "identifier", id }, { "version", "1.2" }, { "path", path }, { "date", "2024-05-01 10:00:00 +0000" },
        { "enabled", enabled }, { "protected", isProtected } };
}

} // namespace

class TestExtensionRegistry : public QObject {
    Q_OBJECT

private slots:
    // The profile is process-wide, and this one is the common starting point. classify(),
    // families() and desktopListing() change to the Linux profile and set this one again before
    // they end.
    void initTestCase() { platform::Profile::setCurrent(platform::Profile::macos()); }

    void parseLine_data()
    {
        // In rows with accepted == false the remaining columns are only fillers: parseLine()
        // returns before it fetches them, so their "enabled" of true claims nothing.
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("path");
        // Starts with a tab, so appended to marker and identifier it makes four fields:
        // identifier, UUID, date, path. The UUID turns up in no expected column.
        const QString tail
            = QStringLiteral("\tUUID-1\t2024-01-02 03:04:05 +0000\t/Applications/A.app/Contents/PlugIns/S.appex");
        const QString date = QStringLiteral("2024-01-02 03:04:05 +0000");
        const QString path = QStringLiteral("/Applications/A.app/Contents/PlugIns/S.appex");
        // The first character decides the state: "-" and "!" mean off, while "+", "=" and no
        // marker at all mean on. The five rows differ in nothing else.
        QTest::newRow("minus") << "-    com.a.sync(1.0)" + tail << true << false << "com.a.sync"
                               << "1.0" << date << path;
        QTest::newRow("bang") << "!    com.a.sync(1.0)" + tail << true << false << "com.a.sync"
                              << "1.0" << date << path;
        QTest::newRow("plus") << "+    com.a.sync(1.0)" + tail << true << true << "com.a.sync"
                              << "1.0" << date << path;
        QTest::newRow("equals") << "=    com.a.sync(1.0)" + tail << true << true << "com.a.sync"
                                << "1.0" << date << path;
        QTest::newRow("no marker") << "     com.a.sync(1.0)" + tail << true << true << "com.a.sync"
                                   << "1.0" << date << path;
        // Both spellings of a null version are read as no version, so the word "null" never gets
        // into the version field.
        QTest::newRow("(null)") << "+ com.a.sync((null))" + tail << true << true << "com.a.sync"
                                << "" << date << path;
        QTest::newRow("null") << "+ com.a.sync(null)" + tail << true << true << "com.a.sync"
                              << "" << date << path;
        QTest::newRow("no parentheses") << "+ com.a.sync" + tail << true << true << "com.a.sync"
                                        << "" << date << path;
        // The closing parenthesis comes before the opening one, so there is no version to cut out
        // and the whole word stays the identifier.
        QTest::newRow("parentheses reversed") << "+ com.a.sync)1(" + tail << true << true << "com.a.sync)1("
                                              << "" << date << path;
        // An identifier needs a dot. A word without one drops the line, even when version, date
        // and path are in order.
        QTest::newRow("no dot") << "+ sync(1.0)" + tail << false << true << ""
                                << ""
                                << ""
                                << "";
        // A name that begins with a parenthesis is refused although a dotted word and a version
        // follow it.
        QTest::newRow("opening parenthesis") << "+ (com.a(1.0)" + tail << false << true << ""
                                             << ""
                                             << ""
                                             << "";
        // The path has to be absolute; this one lacks the leading slash.
        QTest::newRow("relative path") << "+ com.a.sync(1)\tX\tdate\tApplications/S.appex" << false << true << ""
                                       << ""
                                       << ""
                                       << "";
        // Extensions in the system's own library folder are left out of the list.
        // "/Library/S.appex" in the next row is accepted, so "Library" in the path is not what
        // drops this one.
        QTest::newRow("system path") << "+ com.a.sync(1)\tX\tdate\t/System/Library/S.appex" << false << true << ""
                                     << ""
                                     << ""
                                     << "";
        // Without tabs the line is split at the space instead. That leaves no field for a date, so
        // the date is empty and the record still counts.
        QTest::newRow("space fallback") << "+ com.a.sync(2) /Library/S.appex" << true << true << "com.a.sync"
                                        << "2"
                                        << ""
                                        << "/Library/S.appex";
        QTest::newRow("single field") << "+ com.a.sync(2)" << false << true << ""
                                      << ""
                                      << ""
                                      << "";
        // One tab is too few: the tab form needs at least one field between identifier and path,
        // as in "id, date, path", and the fallback needs a space. This line has neither.
        QTest::newRow("two tab fields, no space") << "com.a.sync\t/Library/S.appex" << false << true << ""
                                                  << ""
                                                  << ""
                                                  << "";
        // Fields are counted from the end: the last is the path and the one before it the date, so
        // "one" and "two" are skipped. The tab right after the marker does not count as an empty
        // first field.
        QTest::newRow("middle fields ignored")
            << "+\tcom.a.b(3)\tone\ttwo\tthree\t/L/x.appex" << true << true << "com.a.b"
            << "3"
            << "three"
            << "/L/x.appex";
    }

    void parseLine()
    {
        QFETCH(QString, line);
        QFETCH(bool, accepted);
        const std::optional<HostExtension> e = ExtensionsModel::parseLine(line);
        // Checked before the early return, so a line that is wrongly refused fails here and does
        // not slip out as a passed row.
        QCOMPARE(e.has_value(), accepted);
        if (!e)
            return;
        QFETCH(bool, enabled);
        QFETCH(QString, identifier);
        QFETCH(QString, version);
        QFETCH(QString, date);
        QFETCH(QString, path);
        QCOMPARE(e->enabled, enabled);
        QCOMPARE(e->identifier, identifier);
        QCOMPARE(e->version, version);
        QCOMPARE(e->date, date);
        QCOMPARE(e->path, path);
        // The id joins identifier and path, for example "com.a.sync@/Library/S.appex". Two copies
        // of one bundle share the identifier, and the path keeps their records apart.
        QCOMPARE(e->id, identifier + u'@' + path);
    }

    void classify_data()
    {
        QTest::addColumn<bool>("linux");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("point");
        QTest::addColumn<Kind>("kind");
        // The column holds a QString, which cannot say "no value", so this word marks a missing
        // extension point. classify() turns it into nullopt before the call.
        const QString none = QStringLiteral("<none>");
        // The declared point is asked first: FinderSync wins although the identifier contains
        // "safari".
        QTest::newRow("point findersync beats safari id") << false << "com.x.safari.ext"
                                                          << "/A.appex"
                                                          << "com.apple.FinderSync" << Kind::finder;
        QTest::newRow("point safari") << false << "com.x.e"
                                      << "/A.appex"
                                      << "com.apple.Safari.web-extension" << Kind::safari;
        QTest::newRow("point quicklook") << false << "com.x.e"
                                         << "/A.appex"
                                         << "com.apple.quicklook.preview" << Kind::quickLook;
        // com.apple.share belongs to none of the known families, so the decision passes on to the
        // words in the identifier, where "spotlight" is found.
        QTest::newRow("point unknown falls through") << false << "com.x.spotlight"
                                                     << "/A.appex"
                                                     << "com.apple.share" << Kind::spotlight;
        QTest::newRow("qlgenerator path") << false << "com.x.e"
                                          << "/Library/QuickLook/X.qlgenerator" << none << Kind::quickLook;
        // "qlgenerator" counts as part of a path, as in the row above, but says nothing when it
        // appears in the point. Identifier and path offer no known word here, so the result is
        // other.
        QTest::newRow("qlgenerator only in step two") << false << "com.x.e"
                                                      << "/A.appex"
                                                      << "com.x.qlgenerator" << Kind::other;
        QTest::newRow("nothing") << false << "com.x.e"
                                 << "/A.appex" << none << Kind::other;
        // The same identifier and path as in the next row. Only the profile differs, and with it
        // the answer: other here, quickLook on Linux.
        QTest::newRow("macOS has no markers") << false << "org.freedesktop.thumbnailer.x"
                                              << "/usr/share/thumbnailers/x.thumbnailer" << none << Kind::other;
        // Linux extensions are sorted into the families of the other platform by where they are
        // installed: thumbnailers become quickLook, file manager plug-ins finder, tracker rules
        // spotlight and browser extensions safari.
        QTest::newRow("thumbnailer") << true << "org.freedesktop.thumbnailer.x"
                                     << "/usr/share/thumbnailers/x.thumbnailer" << none << Kind::quickLook;
        QTest::newRow("nautilus") << true << "org.gnome.nautilus.extension.y"
                                  << "/usr/lib/x86_64-linux-gnu/nautilus/extensions-4/y.so" << none << Kind::finder;
        QTest::newRow("nemo") << true << "org.cinnamon.nemo.extension.y"
                              << "/usr/lib/nemo/extensions-3.0/y.so" << none << Kind::finder;
        QTest::newRow("tracker rule") << true << "org.freedesktop.tracker3.extract.10-abw"
                                      << "/usr/share/tracker3-miners/extract-rules/10-abw.rule" << none
                                      << Kind::spotlight;
        QTest::newRow("firefox") << true << "org.mozilla.firefox.extension.a"
                                 << "/usr/lib/firefox-esr/distribution/extensions/a.xpi" << none << Kind::safari;
        // Words come before folder markers. The thumbnailers folder alone would give quickLook,
        // but "finder" in the identifier has already decided.
        QTest::newRow("word beats marker") << true << "com.x.finder"
                                           << "/usr/share/thumbnailers/x.thumbnailer" << none << Kind::finder;
        QTest::newRow("linux other") << true << "org.x.y"
                                     << "/usr/lib/other/y.so" << none << Kind::other;
    }

    void classify()
    {
        QFETCH(bool, linux);
        QFETCH(QString, identifier);
        QFETCH(QString, path);
        QFETCH(QString, point);
        QFETCH(Kind, kind);
        // Set for each row, since classify reads the current profile itself and takes no platform
        // argument.
        platform::Profile::setCurrent(linux ? platform::Profile::linux() : platform::Profile::macos());
        const std::optional<QString> p = point == QLatin1String("<none>") ? std::nullopt : std::optional(point);
        // Compared as text, so that a failed row prints the two family names.
        QCOMPARE(toString(ExtensionsModel::classify(identifier, path, p)), toString(kind));
        platform::Profile::setCurrent(platform::Profile::macos());
    }

    void namesAndOrder()
    {
        HostExtension e;
        e.identifier = QStringLiteral("com.v.ext");
        // The slash at the end must not count as an empty last name. The host is the enclosing
        // .app folder without its suffix, the display name the last folder without ".appex".
        e.path = QStringLiteral("/Applications/Tool.app/Contents/PlugIns/Share.appex/");
        QCOMPARE(e.hostAppName(), QStringLiteral("Tool"));
        QCOMPARE(e.displayName(), QStringLiteral("Share"));
        // No .app in the path and no name from the tool leave only the identifier as host. The
        // suffix is cut by its own length: ".thumbnailer" has 12 characters, so 19 - 12 leaves
        // "librsvg", while the six of ".appex" would leave "librsvg.thumb".
        e.path = QStringLiteral("/usr/share/thumbnailers/librsvg.thumbnailer");
        QCOMPARE(e.hostAppName(), QStringLiteral("com.v.ext"));
        QCOMPARE(e.displayName(), QStringLiteral("librsvg")); // not cut six characters short
        e.path = QStringLiteral("/usr/share/chromium/extensions/plain");
        QCOMPARE(e.displayName(), QStringLiteral("plain"));
        // The root has no last component to name the extension by, so the identifier takes its
        // place.
        e.path = QStringLiteral("/");
        QCOMPARE(e.displayName(), QStringLiteral("com.v.ext"));

        // One family: "Item 2" before "Item 10", case ignored; families in their fixed order first.
        const QString output = QStringLiteral("+ com.a.one(1)\tdate\t/Applications/Item 10.app/x.appex\n"
                                              "+ com.a.two(1)\tdate\t/Applications/item 2.app/x.appex\n"
                                              "+ com.a.finder(1)\tdate\t/Applications/Zed.app/x.appex\n"
                                              "\t  \n"
                                              "+ com.a.two(1)\tdate\t/Applications/item 2.app/x.appex\n"
                                              "- com.a.two(1)\tdate\t/Applications/item 2 copy.app/x.appex\n");
        // Six lines give four records. The blank one is skipped, and the second "item 2" has the
        // same identifier and path as the first, so it is dropped. "item 2 copy" shares only the
        // identifier and stays. Zed leads because "finder" in its identifier puts it into an
        // earlier family than the other three.
        const ExtensionsModel::Listing listing = ExtensionsModel::listingFrom({ 0, output, {} });
        QVERIFY(!listing.error);
        QStringList hosts;
        for (const HostExtension& x : listing.items)
            hosts << x.hostAppName();
        QCOMPARE(hosts, (QStringList { "Zed", "item 2", "item 2 copy", "Item 10" }));
    }

    void failuresAndMessages()
    {
        // Output of nothing but white space counts as no message, so the fixed sentence stands in
        // for it.
        QCOMPARE(
            ExtensionsModel::listingFrom({ 1, QStringLiteral(" \n\t"), {} }).error, QStringLiteral("读取扩展失败"));
        // The second line would parse as a record on its own, which makes the empty list below a
        // real check. The text is trimmed at both ends, while the line break inside stays.
        const ExtensionsModel::Listing failed
            = ExtensionsModel::listingFrom({ 2, QStringLiteral("  boom\n+ com.a.b(1)\td\t/x.appex\n"), {} });
        QCOMPARE(failed.error, QStringLiteral("boom\n+ com.a.b(1)\td\t/x.appex"));
        QVERIFY(failed.items.isEmpty()); // never a partial list

        HostExtension e;
        e.identifier = QStringLiteral("com.v.ext");
        e.path = QStringLiteral("/Applications/Tool.app/Contents/PlugIns/S.appex");
        using R = ExtensionsModel::SwitchResult;
        // Each call uses the same record e, whose path gives the host name "Tool" that the success
        // messages contain. The `enable` argument picks the wording, not the state held in the
        // record.
        auto check = [&](const Shell::Result& run, bool enable, const R& want) {
            const R got = ExtensionsModel::switchResultFrom(run, e, enable);
            QCOMPARE(got.ok, want.ok);
            QCOMPARE(got.message, want.message);
        };
        check({ 0, {}, {} }, true, { true, QStringLiteral("已启用 Tool") });
        check({ 0, {}, {} }, false, { true, QStringLiteral("已停用 Tool") });
        // A known phrase anywhere in the output is turned into a sentence for the user; the text
        // around it is dropped.
        check({ 1, QStringLiteral("x: Operation not permitted\n"), {} }, true,
            { false, QStringLiteral("系统保护了这个扩展，需要在系统设置中调整") });
        // Unknown output is passed on exactly as it came, with its spaces and line break, unlike
        // the trimmed error of a listing. Only empty output gets the general sentence.
        check({ 1, QStringLiteral(" odd \n"), {} }, true, { false, QStringLiteral(" odd \n") });
        check({ 1, QString(), {} }, true, { false, QStringLiteral("操作失败") });
    }

    void extensionPoint()
    {
        TestTree tree;
        const Path bundle = tree.folder(QStringLiteral("Apps/Sync.app/Contents/PlugIns/Sync.appex"));
        tree.file(bundle / "Contents/Info.plist", infoPlist);
        const Path broken = tree.folder(QStringLiteral("Apps/Sync.app/Contents/PlugIns/Broken.appex"));
        // The file breaks off right after the NSExtension key. It must give no extension point at
        // all, the same answer as for the bundle path below that does not exist.
        tree.file(broken / "Contents/Info.plist", QByteArray("<plist><dict><key>NSExtension</key>"));
        const QString path = QString::fromStdString(bundle.native());
        QCOMPARE(ExtensionsModel::readExtensionPoint(path), QStringLiteral("com.apple.FinderSync"));
        QCOMPARE(ExtensionsModel::readExtensionPoint(QString::fromStdString(broken.native())), std::nullopt);
        QCOMPARE(ExtensionsModel::readExtensionPoint(path + QStringLiteral("-not")), std::nullopt);

        // parseLine opens the bundle named in the line and reads the point from its Info.plist.
        // The identifier contains "safari", so finder as the result proves that the file was
        // consulted.
        const auto e = ExtensionsModel::parseLine(QStringLiteral("+ com.v.safari.sync(1)\tdate\t") + path);
        QVERIFY(e);
        QCOMPARE(e->extensionPoint, QStringLiteral("com.apple.FinderSync"));
        QCOMPARE(toString(e->kind), toString(Kind::finder));
    }

    // The shim over a stand-in registry: listing, both registrations of one id switched, a protected one
    // refused, two switches at once, and a malformed file left alone.
    void standinRegistry()
    {
        TestTree tree;
        const Path root = tree.folder(QStringLiteral("standin"));
        const QString file = QString::fromStdString((root / "pluginkit/registry.json").native());
        // The first two entries share an identifier and differ in their path, and the third is
        // protected and already off. Together with the eight from the loop that makes the 11 lines
        // expected below.
        QJsonArray registry { registration("com.a.share", "/Applications/A.app/Contents/PlugIns/One.appex", true),
            registration("com.a.share", "/Applications/A copy.app/Contents/PlugIns/One.appex", true),
            registration("com.b.ql", "/Applications/B.app/Contents/PlugIns/QL.appex", false, true) };
        for (int i = 0; i < 8; ++i)
            registry.append(
                registration(QStringLiteral("com.many.e%1").arg(i), QStringLiteral("/M/%1.appex").arg(i), true));
        tree.file(root / "pluginkit/registry.json", QJsonDocument(registry).toJson());
        // Points the shim at the registry under this root. It is removed at the end of the test,
        // because the desktop tests run the same shim on their fixture system instead.
        qputenv("QUILLOTAVER_STANDIN_ROOT", QFile::encodeName(QString::fromStdString(root.native())));

        ShimRun run = shim({ "-m", "-v" });
        QCOMPARE(run.status, 0);
        const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 11);
        // The third entry is still the third line, so the shim keeps the order of the file.
        // "enabled": false becomes the "-" marker, identifier and version are joined, and date and
        // path follow as tab fields. Nothing in the line tells that the entry is protected.
        QCOMPARE(lines[2],
            QStringLiteral(
                "-    com.b.ql(1.2)\t2024-05-01 10:00:00 +0000\t/Applications/B.app/Contents/PlugIns/QL.appex"));

        // A switch names only the identifier, so this one call has to reach both registrations.
        // The count of enabled records further down proves it: one left on would make it 1.
        run = shim({ "-e", "ignore", "-i", "com.a.share" });
        QCOMPARE(run.status, 0);
        run = shim({ "-e", "use", "-i", "com.b.ql" });
        QCOMPARE(run.status, 1);
        QVERIFY(run.err.contains(QLatin1String("Operation not permitted")));
        QCOMPARE(shim({ "-e", "use", "-i", "com.none" }).status, 1);
        // A word other than use or ignore gives a status of its own, told apart from the 1 of a
        // refused or unknown identifier.
        QCOMPARE(shim({ "-e", "maybe", "-i", "com.a.share" }).status, 64);

        // Eight switches at once, each of another id: none may lose another's change.
        QList<QProcess*> running;
        // All eight are started before the first is waited for, so that they overlap. Each has to
        // read the whole file, change its entry and write the file back, and a run working from an
        // old copy would undo another's change.
        for (int i = 0; i < 8; ++i) {
            // The test object is the parent, so the process is still freed when a failed check
            // leaves the function before the delete below.
            auto* p = new QProcess(this);
            p->start(qEnvironmentVariable("QV_SYS_TOOL"),
                { "pluginkit", "-e", "ignore", "-i", QStringLiteral("com.many.e%1").arg(i) });
            running.append(p);
        }
        for (QProcess* p : running) {
            QVERIFY(p->waitForFinished(20'000));
            QCOMPARE(p->exitCode(), 0);
            delete p;
        }

        // Read back through the registry's own listing over the tool map.
        QTemporaryDir tools;
        // The model looks for a tool named pluginkit, and this script hands the call on to the
        // shim. That way listExtensions and runSetEnabled run in full, with their own process
        // start, and not only their parsing.
        QFile wrapper(tools.filePath("pluginkit"));
        QVERIFY(wrapper.open(QIODevice::WriteOnly));
        wrapper.write("#!/bin/sh\nexec \"$QV_SYS_TOOL\" pluginkit \"$@\"\n");
        wrapper.close();
        wrapper.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("QUILLOTAVER_TOOLS_DIR", tools.path().toUtf8());
        ExtensionsModel::Listing listing = await(ExtensionsModel::listExtensions());
        QVERIFY(!listing.error);
        QCOMPARE(listing.items.size(), 11);
        int enabled = 0;
        for (const HostExtension& e : listing.items)
            enabled += e.enabled;
        QCOMPARE(enabled, 0); // both of com.a.share, all eight, and the protected one that was never on

        // The listing is sorted by family and name, not in file order, so the protected record is
        // found by its identifier. value(0) gives a default record on an empty list where an index
        // would assert.
        HostExtension protectedOne = listing.items.value(0);
        for (const HostExtension& e : listing.items) {
            if (e.identifier == QLatin1String("com.b.ql"))
                protectedOne = e;
        }
        // The shim's "Operation not permitted" comes back as the sentence that
        // failuresAndMessages() checks on plain text, this time through a real process.
        const ExtensionsModel::SwitchResult refused = await(ExtensionsModel::runSetEnabled(protectedOne, true));
        QVERIFY(!refused.ok);
        QCOMPARE(refused.message, QStringLiteral("系统保护了这个扩展，需要在系统设置中调整"));

        // A registry that does not parse fails both calls and stays as it was.
        const QByteArray garbage = "[{\"identifier\": \"com.a.share\",";
        tree.file(root / "pluginkit/registry.json", garbage);
        listing = await(ExtensionsModel::listExtensions());
        QVERIFY(listing.error);
        QVERIFY(listing.error->contains(QLatin1String("cannot read the registry")));
        QVERIFY(listing.items.isEmpty());
        QCOMPARE(shim({ "-e", "use", "-i", "com.a.share" }).status, 1);
        // Compared byte for byte: a switch that cannot read the registry must not replace it with
        // an empty or repaired one, or the user's entries would be lost.
        QCOMPARE(readText(root / "pluginkit/registry.json").toUtf8(), garbage);
        qunsetenv("QUILLOTAVER_TOOLS_DIR");
        qunsetenv("QUILLOTAVER_STANDIN_ROOT");
    }

    // The fields this platform's tool tags between the identifier and the date, and the names made of them.
    void taggedFields()
    {
        // The slash at the end marks a folder. A shell extension is a plain folder with no bundle
        // suffix, so ".org" must not be taken for one.
        const QString path = QStringLiteral("/home/u/.local/share/gnome-shell/extensions/dash@x.org/");
        // Tagged fields are read by their prefix and may stand between the identifier and the
        // date. The name holds spaces, which do no harm because the line is split at tabs.
        auto e = ExtensionsModel::parseLine(
            "+    org.gnome.shell.extension.dash@x.org(12)\tapp=Dash to Dock\tlocked=shell-all-off\t2024-01-01\t"
            + path);
        QVERIFY(e);
        QCOMPARE(e->identifier, QStringLiteral("org.gnome.shell.extension.dash@x.org"));
        QCOMPARE(e->appName, QStringLiteral("Dash to Dock"));
        QCOMPARE(e->lockCode, QStringLiteral("shell-all-off"));
        QCOMPARE(e->date, QStringLiteral("2024-01-01"));
        QCOMPARE(e->hostAppName(), QStringLiteral("Dash to Dock"));
        QCOMPARE(e->displayName(), QStringLiteral("dash@x.org")); // a folder keeps its whole name
        // Any lock code takes the switch away, but only some mean that the extension could not be
        // read. "shell-all-off" is of the first sort only.
        QVERIFY(!e->switchable());
        QVERIFY(!e->unreadable());

        // An untagged middle field says nothing; a tag in the date's place is the date.
        e = ExtensionsModel::parseLine(QStringLiteral("+ com.a.b(1)\tUUID-1\tapp=Late\t/opt/x.so"));
        QVERIFY(e);
        QCOMPARE(e->appName, QString());
        QCOMPARE(e->date, QStringLiteral("app=Late"));
        QVERIFY(e->switchable());
        QCOMPARE(e->lockReason(), std::nullopt);
        // The bundle's own application beats the tool's name.
        e = ExtensionsModel::parseLine(QStringLiteral("+ com.a.b(1)\tapp=Other\td\t/Applications/A.app/x.appex"));
        QCOMPARE(e->hostAppName(), QStringLiteral("A"));

        HostExtension locked;
        // A record made by hand with nothing but a code shows that both answers follow from
        // lockCode alone.
        locked.lockCode = QStringLiteral("unreadable-thumbnailer");
        QVERIFY(locked.unreadable());
        QVERIFY(locked.lockReason()->startsWith(QStringLiteral("无法读取")));
        // An unknown code still gets a general sentence. Only a record without a code gives
        // nullopt, so a locked extension is never left without a reason.
        QCOMPARE(HostExtension::lockReason(QStringLiteral("no-such-code")), QStringLiteral("这个扩展不能在这里开关"));
        // The reason is taken from the code in the tool's output and not from the record. This
        // record carries "unreadable-thumbnailer", yet the message is the one for "file-manager".
        QCOMPARE(ExtensionsModel::switchResultFrom(
                     { 1, QStringLiteral("pluginkit: org.x.y: locked=file-manager\n"), {} }, locked, true)
                     .message,
            *HostExtension::lockReason(QStringLiteral("file-manager")));
    }

    void families()
    {
        QCOMPARE(HostExtension::allKinds().size(), 5); // the other platform's five
        platform::Profile::setCurrent(platform::Profile::linux());
        // The list follows the profile that is current at the call. The added family stands before
        // "other", which so remains the last of the six.
        const QList<Kind> kinds = HostExtension::allKinds();
        QCOMPARE(kinds.size(), 6);
        QCOMPARE(toString(kinds[4]), QStringLiteral("desktop"));
        QCOMPARE(toString(kinds[5]), QStringLiteral("other"));
        QCOMPARE(toString(ExtensionsModel::classify(QStringLiteral("org.gnome.shell.extension.a@b.org"),
                     QStringLiteral("/usr/share/gnome-shell/extensions/a@b.org/"), std::nullopt)),
            QStringLiteral("desktop"));
        QCOMPARE(HostExtension::title(Kind::desktop), QStringLiteral("桌面扩展"));
        platform::Profile::setCurrent(platform::Profile::macos());
        // The same input as above: without the Linux folder markers neither the identifier nor the
        // path says anything, so the result is other.
        QCOMPARE(toString(ExtensionsModel::classify(QStringLiteral("org.gnome.shell.extension.a@b.org"),
                     QStringLiteral("/usr/share/gnome-shell/extensions/a@b.org/"), std::nullopt)),
            QStringLiteral("other"));
    }

    // The desktop's own plug-ins from a fixture system, their states from the desktop's settings through the
    // real gsettings (keyfile backend over the fixture home), and their owners from a fixture package database.
    void desktopListing()
    {
        // Declared before the fixture, which keeps a reference to it and must therefore be
        // destroyed first.
        TestTree tree;
        DesktopFixture desk(tree);
        // False when the schema compiler is missing or fails. Without compiled schemas gsettings
        // knows none of the keys, and the checks below would say nothing about the shim.
        QVERIFY(desk.compiled);
        platform::Profile::setCurrent(platform::Profile::linux());
        desk.shellExtension(true, "dash@x.org", DesktopFixture::metadata("dash@x.org", "Dash to Dock", 12));
        // One uuid in both places. The user's copy is the one to be listed, with its own name and
        // version, and the system's must not appear as a second row.
        desk.shellExtension(true, "clock@y.org", DesktopFixture::metadata("clock@y.org", "Clock Tweaks"));
        desk.shellExtension(false, "clock@y.org", DesktopFixture::metadata("clock@y.org", "Old Clock"));
        // Has both version fields. The listing shows version-name, "2.1", and not the number 7.
        // The uuid stands in both settings lists below, which tests which of them wins.
        desk.shellExtension(false, "sys@z.org",
            R"({"uuid": "sys@z.org", "name": "System Monitor", "version": 7, "version-name": "2.1"})");
        // This and the next two cannot be read, each in another way: JSON that breaks off, a uuid
        // that differs from the folder's name, and no metadata.json at all. They are still listed,
        // under the folder's name and with a lock code.
        desk.shellExtension(true, "broken@x.org", QByteArray("{\"uuid\": \"broken@x.org\", \"na"));
        desk.shellExtension(true, "mismatch@x.org", DesktopFixture::metadata("other@x.org", "Mismatch"));
        desk.shellExtension(true, "nometa@x.org", {});
        desk.thumbnailer("evince",
            "[Thumbnailer Entry]\nTryExec=evince-thumbnailer\nExec=evince-thumbnailer -s %s %u %o\n"
            "MimeType=application/pdf;application/x-bzpdf;\n");
        // The length of 18 is given because the bytes contain zeros, at which a plain C string
        // would end after eight.
        desk.thumbnailer("garbage", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18));
        // Without a MimeType line there is no type that a setting could turn on or off, so the
        // entry counts as unreadable. Its name is taken from its command, since no package owns
        // the file.
        desk.thumbnailer("nomime", "[Thumbnailer Entry]\nTryExec=nomime-thumb\nExec=nomime-thumb %i %o\n");
        desk.thumbnailer("gdk-pixbuf-thumbnailer",
            "[Thumbnailer Entry]\nTryExec=gdk-pixbuf-thumbnailer\nExec=gdk-pixbuf-thumbnailer -s %s %u %o\n"
            "MimeType=image/png;image/jpeg;\n");
        // The content of these three files is only a filler: the expected rows hold nothing but
        // what their place, their name and the package database tell.
        tree.file(desk.sys / "usr/lib/x86_64-linux-gnu/nautilus/extensions-4/libnautilus-image.so", QByteArray("x"));
        tree.file(desk.sys / "usr/share/tracker3-miners/extract-rules/10-abw.rule", QByteArray("x"));
        tree.file(desk.sys / "usr/share/chromium/extensions/ublock.json", QByteArray("{}"));
        // The package database: evince's first entry is hidden, so its viewer names it; nautilus is multiarch.
        tree.file(desk.sys / "var/lib/dpkg/info/evince.list",
            QByteArray("/usr/share/thumbnailers/evince.thumbnailer\n/usr/share/applications/evince-previewer.desktop\n"
                       "/usr/share/applications/org.gnome.Evince.desktop\n"));
        tree.file(desk.sys / "var/lib/dpkg/info/nautilus:amd64.list",
            QByteArray("/usr/lib/x86_64-linux-gnu/nautilus/extensions-4/libnautilus-image.so\n"
                       "/usr/share/applications/org.gnome.Nautilus.desktop\n"));
        tree.file(desk.sys / "usr/share/applications/evince-previewer.desktop",
            QByteArray("[Desktop Entry]\nType=Application\nName=Previewer\nNoDisplay=true\nExec=evince-previewer\n"));
        tree.file(desk.sys / "usr/share/applications/org.gnome.Evince.desktop",
            QByteArray(
                "[Desktop Entry]\nType=Application\nName=Document Viewer\nName[zh_CN]=文档查看器\nExec=evince\n"));
        tree.file(desk.sys / "usr/share/applications/org.gnome.Nautilus.desktop",
            QByteArray("[Desktop Entry]\nType=Application\nName=Files\nName[zh_CN]=文件\nExec=nautilus\n"));
        QVERIFY(DesktopFixture::set("org.gnome.shell", "enabled-extensions", "['dash@x.org', 'sys@z.org']"));
        QVERIFY(DesktopFixture::set("org.gnome.shell", "disabled-extensions", "['sys@z.org']"));
        // One of evince's two types. A thumbnailer counts as on while at least one of its types is
        // not in this list.
        QVERIFY(DesktopFixture::set("org.gnome.desktop.thumbnailers", "disable", "['application/pdf']"));

        // Runs the shim and parses its output into one short text per record. The section call
        // keeps the last two dotted parts, so "org.freedesktop.thumbnailer.evince" becomes
        // "thumbnailer.evince". Error text is appended to the output, so a failing run ends up in
        // the listing's error and the rows come out empty. A row that ends in "|" has no lock code
        // and can be switched.
        auto rows = [] {
            const ShimRun run = shim({ "-m", "-v" });
            const ExtensionsModel::Listing listing
                = ExtensionsModel::listingFrom({ run.status, run.out + run.err, {} });
            QStringList out;
            for (const HostExtension& e : listing.items)
                out << QStringList { e.identifier.section(u'.', -2, -1), toString(e.kind), e.enabled ? "on" : "off",
                    e.hostAppName(), e.version, e.lockCode }
                           .join(u'|');
            return out;
        };
        const QStringList listed = rows();
        // Families come in their fixed order, and within one the host name sorts without regard to
        // case: broken, Clock, Dash, mismatch, nometa, System. An empty place between two bars is
        // a missing version.
        QCOMPARE(listed,
            (QStringList { "extension.libnautilus-image|finder|on|文件||file-manager",
                "extension.ublock|safari|on|ublock||browser",
                "thumbnailer.garbage|quickLook|off|garbage||unreadable-thumbnailer",
                "thumbnailer.gdk-pixbuf-thumbnailer|quickLook|on|gdk-pixbuf-thumbnailer||",
                "thumbnailer.nomime|quickLook|off|nomime-thumb||unreadable-thumbnailer",
                "thumbnailer.evince|quickLook|on|文档查看器||", // one of its two types is still on
                "extract.10-abw|spotlight|on|10-abw||search-rule",
                "broken@x.org|desktop|off|broken@x.org||unreadable-shell",
                "clock@y.org|desktop|off|Clock Tweaks|3|", // the user's copy hides the system's
                "dash@x.org|desktop|on|Dash to Dock|12|", "mismatch@x.org|desktop|off|mismatch@x.org||unreadable-shell",
                "nometa@x.org|desktop|off|nometa@x.org||unreadable-shell",
                "sys@z.org|desktop|off|System Monitor|2.1|" })); // disabled-extensions wins over enabled-extensions

        // Switches through the settings, read back by the real tool and from the keyfile it wrote.
        QCOMPARE(shim({ "-e", "ignore", "-i", "org.freedesktop.thumbnailer.evince" }).status, 0);
        QCOMPARE(DesktopFixture::get("org.gnome.desktop.thumbnailers", "disable"),
            QStringLiteral("['application/pdf', 'application/x-bzpdf']"));
        QVERIFY(rows().contains("thumbnailer.evince|quickLook|off|文档查看器||"));
        // Takes out both types, also the one that was disabled before the first switch. `@as []`
        // is how gsettings prints an empty string list, where the type cannot be seen from the
        // content.
        QCOMPARE(shim({ "-e", "use", "-i", "org.freedesktop.thumbnailer.evince" }).status, 0);
        QCOMPARE(DesktopFixture::get("org.gnome.desktop.thumbnailers", "disable"), QStringLiteral("@as []"));
        QCOMPARE(shim({ "-e", "use", "-i", "org.gnome.shell.extension.sys@z.org" }).status, 0);
        QCOMPARE(shim({ "-e", "use", "-i", "org.gnome.shell.extension.clock@y.org" }).status, 0);
        QCOMPARE(shim({ "-e", "ignore", "-i", "org.gnome.shell.extension.dash@x.org" }).status, 0);
        QCOMPARE(DesktopFixture::get("org.gnome.shell", "enabled-extensions"),
            QStringLiteral("['sys@z.org', 'clock@y.org']"));
        QCOMPARE(DesktopFixture::get("org.gnome.shell", "disabled-extensions"), QStringLiteral("['dash@x.org']"));
        // Looks into the file itself, which shows that the writes went to the fixture home and not
        // to the settings of the user who runs the tests.
        QVERIFY(desk.keyfile().contains(QLatin1String("enabled-extensions=['sys@z.org', 'clock@y.org']")));

        // What has no switch is refused with its reason and changes nothing.
        ShimRun refused = shim({ "-e", "ignore", "-i", "org.gnome.nautilus.extension.libnautilus-image" });
        QCOMPARE(refused.status, 1);
        QVERIFY(refused.err.contains(QLatin1String("locked=file-manager")));
        refused = shim({ "-e", "use", "-i", "org.gnome.shell.extension.broken@x.org" });
        QCOMPARE(refused.status, 1);
        QVERIFY(refused.err.contains(QLatin1String("locked=unreadable-shell")));
        // An unknown name fails although its prefix fits a known family.
        QCOMPARE(shim({ "-e", "use", "-i", "org.freedesktop.thumbnailer.none" }).status, 1);
        QCOMPARE(DesktopFixture::get("org.gnome.shell", "enabled-extensions"),
            QStringLiteral("['sys@z.org', 'clock@y.org']"));
        platform::Profile::setCurrent(platform::Profile::macos());
    }

    // Eight switches at once, each of another shell extension: the read-change-write of the one key loses none.
    void desktopSwitchesAtOnce()
    {
        TestTree tree;
        DesktopFixture desk(tree);
        QVERIFY(desk.compiled);
        QStringList uuids;
        // None of the eight is enabled at first, so each run has to add its own uuid to the same
        // list.
        for (int i = 0; i < 8; ++i) {
            uuids << QStringLiteral("e%1@many.org").arg(i);
            desk.shellExtension(true, uuids.back(), DesktopFixture::metadata(uuids.back(), "E"));
        }
        QList<QProcess*> running;
        for (const QString& uuid : uuids) {
            auto* p = new QProcess(this);
            p->start(qEnvironmentVariable("QV_SYS_TOOL"),
                { "pluginkit", "-e", "use", "-i", QStringLiteral("org.gnome.shell.extension.") + uuid });
            running.append(p);
        }
        for (QProcess* p : running) {
            QVERIFY(p->waitForFinished(60'000));
            QCOMPARE(p->exitCode(), 0);
            delete p;
        }
        const QString enabled = DesktopFixture::get("org.gnome.shell", "enabled-extensions");
        // The order in the list depends on which run came first, so only membership is checked.
        // The quotes belong to the search text and make it match a whole entry.
        for (const QString& uuid : uuids)
            QVERIFY2(enabled.contains(u'\'' + uuid + u'\''), qPrintable(enabled));
    }

    // A settings backend that takes a value and keeps nothing: the switch fails in words, not in silence.
    void unsavedSwitch()
    {
        TestTree tree;
        DesktopFixture desk(tree);
        QVERIFY(desk.compiled);
        desk.shellExtension(true, "a@b.org", DesktopFixture::metadata("a@b.org", "A"));
        QTemporaryDir tools;
        // The shim finds the wrapper through the tools folder, while DesktopFixture::get starts
        // gsettings from PATH. The last check therefore reads what is really stored.
        QVERIFY(fakeSettingsTool(desk, tools, QStringLiteral("unsaved")));
        const ShimRun run = shim({ "-e", "use", "-i", "org.gnome.shell.extension.a@b.org" });
        // The write itself reported success, so this status can only come from the shim noticing
        // that the value is not there afterwards.
        QCOMPARE(run.status, 1);
        // An empty record will do, since the reason comes from the code in the error text.
        HostExtension e;
        QCOMPARE(ExtensionsModel::switchResultFrom({ run.status, run.err, {} }, e, true).message,
            *HostExtension::lockReason(QStringLiteral("settings-not-saved")));
        QCOMPARE(DesktopFixture::get("org.gnome.shell", "enabled-extensions"), QStringLiteral("@as []"));
    }

    // Settings that forbid a switch: every record of the family says why, and a switch is refused.
    void desktopSettingsLocks_data()
    {
        QTest::addColumn<QString>("fake"); // how the settings tool is made to answer
        // An empty schema means that no setting is changed for the row. An empty code means that
        // this family stays free and its switch must work.
        QTest::addColumn<QString>("schema");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shellCode");
        QTest::addColumn<QString>("thumbnailerCode");
        QTest::newRow("all shell extensions off") << ""
                                                  << "org.gnome.shell"
                                                  << "disable-user-extensions"
                                                  << "true"
                                                  << "shell-all-off"
                                                  << "";
        QTest::newRow("all thumbnailers off") << ""
                                              << "org.gnome.desktop.thumbnailers"
                                              << "disable-all"
                                              << "true"
                                              << ""
                                              << "thumbnailers-all-off";
        // The wrapper answers "false" for the keys of both schemas, so both families get the same
        // code.
        QTest::newRow("keys locked down") << "locked"
                                          << ""
                                          << ""
                                          << ""
                                          << "settings-locked"
                                          << "settings-locked";
        // Only questions about the shell's schema fail, so the thumbnailer keeps its switch.
        QTest::newRow("no shell schema") << "noshell"
                                         << ""
                                         << ""
                                         << ""
                                         << "no-shell-settings"
                                         << "";
    }

    void desktopSettingsLocks()
    {
        QFETCH(QString, fake);
        QFETCH(QString, schema);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, shellCode);
        QFETCH(QString, thumbnailerCode);
        TestTree tree;
        DesktopFixture desk(tree);
        QVERIFY(desk.compiled);
        desk.shellExtension(true, "a@b.org", DesktopFixture::metadata("a@b.org", "A"));
        // It has a type and the disabled list is empty by default, so the thumbnailer starts out
        // on.
        desk.thumbnailer("t", "[Thumbnailer Entry]\nExec=t %i %o\nMimeType=image/x-t;\n");
        // The extension starts out on as well, so an "off" in the listing below can only come from
        // the lock.
        QVERIFY(DesktopFixture::set("org.gnome.shell", "enabled-extensions", "['a@b.org']"));
        if (!schema.isEmpty())
            QVERIFY(DesktopFixture::set(schema, key, value));
        QTemporaryDir tools;
        // Comes last, after the settings above are stored, and only in rows that need another
        // answer. The empty tools folder is harmless in the rest, because no variable points to
        // it.
        if (!fake.isEmpty())
            QVERIFY(fakeSettingsTool(desk, tools, fake));
        const ShimRun run = shim({ "-m", "-v" });
        QCOMPARE(run.status, 0);
        const ExtensionsModel::Listing listing = ExtensionsModel::listingFrom({ 0, run.out, {} });
        QCOMPARE(listing.items.size(), 2);
        for (const HostExtension& e : listing.items) {
            const bool shell = e.identifier.startsWith(QLatin1String("org.gnome.shell."));
            QCOMPARE(e.lockCode, shell ? shellCode : thumbnailerCode);
            // A shell extension is on only while the shell loads it; a thumbnailer while any type is on.
            const bool on = shell ? shellCode == "settings-locked" || shellCode.isEmpty()
                                  : thumbnailerCode != "thumbnailers-all-off";
            // With "settings-locked" the extension stays on, since the lock bars the change and
            // not the loading. "shell-all-off" and "no-shell-settings" both give off, although the
            // uuid is still in the enabled list.
            QCOMPARE(e.enabled, on);
            // Asks for the opposite of the present state, so that success would mean a real
            // change. The listing was taken before the loop, so a switch made here does not affect
            // the next record's checks.
            const ShimRun refused = shim({ "-e", on ? "ignore" : "use", "-i", e.identifier });
            if (!e.lockCode.isEmpty()) {
                QCOMPARE(refused.status, 1);
                QVERIFY(refused.err.contains("locked=" + e.lockCode));
            } else {
                QCOMPARE(refused.status, 0);
            }
        }
    }
};

QV_TEST_MAIN_CORE(TestExtensionRegistry)
#include "test_extension_registry.moc"
