/*
 * Tests the extensions screen as a user meets it: widgets are shown, rows are clicked at computed
 * points, and banners, chips, counts and row texts are read back. Most cases run on Screen, which
 * feeds the view scripted listings and switch results and can hold either at a gate to look at the
 * states in between. The last two cases let the view make its own model and reach real child
 * processes through a small wrapper script named pluginkit. The platform profile is process-wide:
 * the suite starts on macOS, and a case that moves to Linux sets it back at its end.
 */
#include "DesktopFixture.h"
#include "extensions/ExtensionsModel.h"
#include "extensions/ui/ExtensionsView.h"
#include "kit/BannerRow.h"
#include "kit/ButtonStyles.h"
#include "kit/CountChip.h"
#include "kit/EmptyHint.h"
#include "kit/Fonts.h"
#include "kit/Theme.h"
#include "platform/Profile.h"
#include "support/FakeScreenHost.h"
#include "support/Gate.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorosignal.h>

using namespace qv;
using namespace qv::test;
using Kind = HostExtension::Kind;
using Part = ExtensionRowGeometry::Part;

namespace {

using qv::test::Gate;

// The host name fills both places in the path: Alpha gives
// /Applications/Alpha.app/Contents/PlugIns/Alpha Helper.appex, and rowOf() later finds the row by
// that app name. Passing {} as the version makes a record without one.
HostExtension ext(const QString& host, Kind kind, bool enabled = true, QString version = QStringLiteral("1.0"))
{
    HostExtension e;
    e.identifier = QStringLiteral("com.vendor.") + host.toLower();
    e.path = QStringLiteral("/Applications/%1.app/Contents/PlugIns/%1 Helper.appex").arg(host);
    e.id = e.identifier + u'@' + e.path;
    e.version = version;
    e.date = QStringLiteral("2024-05-01 10:00:00 +0000");
    e.kind = kind;
    e.enabled = enabled;
    return e;
}

// Holds everything a scripted view depends on. The service coroutines capture this, so a Screen
// has to stay where it was built and live as long as its view.
struct Screen {
    FakeScreenHost host;
    Gate listGate;
    Gate switchGate;
    bool holdList = false;
    bool holdSwitch = false;
    ExtensionsModel::Listing next;
    ExtensionsModel::SwitchResult answer { true, QStringLiteral("已停用 Alpha") };
    int lists = 0;
    ExtensionsView* view = nullptr;

    Screen()
    {
        auto lister = [this]() -> QCoro::Task<ExtensionsModel::Listing> {
            // Counted before the gate, so a test can tell that a read has started while it is
            // still held.
            ++lists;
            // The wait ends at the next opened signal after it began. While holdList stays true,
            // each further listing needs its own open().
            if (holdList)
                co_await qCoro(&listGate, &Gate::opened);
            ExtensionsModel::Listing copy = next;
            co_return copy;
        };
        auto switcher = [this](HostExtension, bool) -> QCoro::Task<ExtensionsModel::SwitchResult> {
            if (holdSwitch)
                co_await qCoro(&switchGate, &Gate::opened);
            // Read after the gate, so the result is the one set when the call resumes.
            ExtensionsModel::SwitchResult copy = answer;
            co_return copy;
        };
        // The model is handed to the view and reached through view->model() from then on; Screen
        // keeps no pointer of its own to it.
        view = new ExtensionsView(host, new ExtensionsModel(lister, switcher));
        view->resize(900, 720);
    }
    // Runs before the members are destroyed, so the view is gone while the host, the gates and the
    // scripted values still exist.
    ~Screen() { delete view; }
    ExtensionsModel& model() const { return *view->model(); }
    void show()
    {
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
    }
    // The index counts family headers too, so the first record sits at row 1, below its header. It
    // is good only until the rows change; -1 means no record of that app is listed.
    int rowOf(const QString& host) const
    {
        ExtensionRows* rows = view->list()->rows();
        for (int i = 0; i < rows->rowCount(); ++i) {
            if (!rows->row(i).header && rows->row(i).extension.hostAppName() == host)
                return i;
        }
        return -1;
    }
    void click(int row, Part part) const
    {
        // The switch and the reveal button are parts of a row, not widgets, so the click goes to
        // the viewport at the point the list computes for that part.
        QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, view->list()->partCenter(row, part));
    }
    void save(const QString& name) const
    {
        // Handles pending layout and paint events first, so the picture shows the state the test
        // has just reached.
        QCoreApplication::processEvents();
        view->grab().save(artifactsDir() + u'/' + name);
    }
};

// Six records in five families, since Gamma and Delta share quickLook. Beta alone is off, which
// gives 5 of 6 enabled, and Delta has no version.
QList<HostExtension> fiveFamilies()
{
    return { ext("Alpha", Kind::finder), ext("Beta", Kind::safari, false), ext("Gamma", Kind::quickLook),
        ext("Delta", Kind::quickLook, true, {}), ext("Epsilon", Kind::spotlight), ext("Zeta", Kind::other) };
}

// One entry of the registry file that standinScreenshots writes. It names no extension point, so
// the family has to come from the bundle at path; isProtected marks the entry whose switch is
// refused there.
QJsonObject registration(const QString& id, const QString& path, bool enabled, bool isProtected = false)
{
    return { { "identifier", id }, { "version", "2.1" }, { "path", path }, { "date", "2024-05-01 10:00:00 +0000" },
        { "enabled", enabled }, { "protected", isProtected } };
}

// Writes the smallest Info.plist that names an extension point. The bundle path must equal the
// path in the matching registration() entry, or the record has no bundle to take its family from.
void writeBundle(TestTree& tree, const Path& bundle, const QString& point)
{
    tree.file(bundle / "Contents/Info.plist",
        QStringLiteral("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>NSExtension</key><dict>"
                       "<key>NSExtensionPointIdentifier</key><string>%1</string></dict></dict></plist>")
            .arg(point)
            .toUtf8());
}

} // namespace

// Each case builds its own view, but the profile and the environment variables belong to the
// process, so a case that changes them affects those that run after it.
class TestExtensionsView : public QObject {
    Q_OBJECT

private slots:
    // The other platform's families; the Linux tests install their own profile.
    void initTestCase()
    {
        // QtTest runs this once before the first case, so fonts and profile are set before any
        // view is built.
        kit::installFonts();
        platform::Profile::setCurrent(platform::Profile::macos());
    }

    void listStates()
    {
        Screen s;
        s.holdList = true;
        s.next.items = fiveFamilies();
        s.show();
        // The first read is still held at the gate, so these three checks see the screen before
        // any record has arrived.
        QVERIFY(s.view->showsReadingState());
        QVERIFY(s.view->headerSpinner()->isVisible());
        QVERIFY(!s.view->rescanButton()->isEnabled());
        s.listGate.open();
        QTRY_VERIFY(!s.view->showsReadingState());
        // Beta is the one disabled record: 6 - 1 = 5.
        QCOMPARE(s.view->countLine()->text(), QStringLiteral("已启用 5 / 6 项"));
        QVERIFY(s.view->list()->isVisible());
        QVERIFY(!s.view->emptyHint()->isVisible());
        QVERIFY(s.view->footnote()->isVisible());
        // Five family headers plus six records.
        QCOMPARE(s.view->list()->rows()->rowCount(), 5 + 6);

        // A rescan over a filled list keeps the list and only changes the header.
        s.view->rescanButton()->click();
        QCOMPARE(s.lists, 2);
        QVERIFY(!s.view->showsReadingState());
        QVERIFY(s.view->headerSpinner()->isVisible());
        QVERIFY(!s.view->countLine()->isVisible());
        // holdList is still true, so the second read waits at the gate as well and needs this
        // second open().
        s.listGate.open();
        QTRY_VERIFY(s.view->rescanButton()->isEnabled());

        // Showing the screen again with records present does not read again.
        s.view->hide();
        s.view->show();
        QCOMPARE(s.lists, 2);
    }

    void failedListing()
    {
        Screen s;
        // An error with no items: the banner and the empty hint are both expected, while the list
        // is hidden.
        s.next.error = QStringLiteral("读取扩展失败");
        s.model().setNotice(QStringLiteral("earlier notice"));
        s.show();
        QTRY_VERIFY(!s.model().loading());
        QVERIFY(s.view->errorBanner()->isVisible());
        QCOMPARE(s.view->errorBanner()->message(), QStringLiteral("读取扩展失败"));
        QCOMPARE(s.view->errorBanner()->symbol(), QStringLiteral("exclamationmark.triangle.fill"));
        QVERIFY(s.view->errorBanner()->hasCloseButton());
        for (CountChip* chip : s.view->chips())
            QCOMPARE(chip->count(), 0);
        // One chip for the whole list and one for each of the five families of this profile. The
        // count matters because the loop above would pass on an empty list of chips.
        QCOMPARE(s.view->chips().size(), 6);
        QVERIFY(s.view->emptyHint()->isVisible());
        QVERIFY(s.view->footnote()->isVisible());
        QVERIFY(!s.view->list()->isVisible());
        s.save(QStringLiteral("extensions-failed.png"));

        // Closing one banner clears only its text.
        s.view->errorBanner()->button()->click();
        QCOMPARE(s.model().errorText(), std::nullopt);
        QCOMPARE(s.model().notice(), QStringLiteral("earlier notice"));
        QVERIFY(!s.view->errorBanner()->isVisible());
        QVERIFY(s.view->noticeBanner()->isVisible());
        QCOMPARE(s.view->noticeBanner()->symbol(), QStringLiteral("checkmark.circle.fill"));

        // The list stayed empty: showing the screen again reads again.
        s.view->hide();
        s.view->show();
        // Retried, because the check waits for the counter to reach the second read.
        QTRY_COMPARE(s.lists, 2);
    }

    void chipsFilterAndCounts()
    {
        Screen s;
        s.next.items = fiveFamilies();
        s.next.items.removeAt(4); // no Spotlight record
        s.show();
        QTRY_VERIFY(!s.model().loading());
        const QList<CountChip*>& chips = s.view->chips();
        // In chip order: the whole list, Finder, Safari, Quick Look, Spotlight, other. The
        // families add up to the first number: 1 + 1 + 2 + 0 + 1 = 5.
        const QList<int> all { 5, 1, 1, 2, 0, 1 };
        // Reads the chips anew at each call, so the same expectation can be checked before and
        // after a filter is chosen.
        auto counts = [&] {
            QList<int> out;
            for (CountChip* c : chips)
                out << c->count();
            return out;
        };
        QCOMPARE(counts(), all);
        QVERIFY(chips[0]->isSelected());

        chips[4]->click(); // Spotlight: nothing to show, and no empty state either
        QVERIFY(chips[4]->isSelected());
        QVERIFY(!chips[0]->isSelected());
        QVERIFY(!s.view->list()->isVisible());
        QVERIFY(!s.view->emptyHint()->isVisible());
        QVERIFY(s.view->footnote()->isVisible());
        QCOMPARE(counts(), all);
        // The line covers all records, not the filtered ones: Beta is off, so 4 of 5 even while
        // the Spotlight filter shows none.
        QCOMPARE(s.view->countLine()->text(), QStringLiteral("已启用 4 / 5 项"));

        chips[3]->click(); // Quick Look: one section of two
        // One header plus Gamma and Delta. The header row carries the size of its section in
        // count.
        QCOMPARE(s.view->list()->rows()->rowCount(), 3);
        QCOMPARE(s.view->list()->rows()->row(0).count, 2);
        chips[0]->click();
        // Back to the whole list: four family headers, as Spotlight has none, and five records.
        QCOMPARE(s.view->list()->rows()->rowCount(), 4 + 5);
    }

    void switchAndReveal()
    {
        Screen s;
        s.next.items = fiveFamilies();
        s.show();
        QTRY_VERIFY(!s.model().loading());
        QList<Path> revealed;
        // Takes the place of the real reveal action and records the paths it would have been
        // given.
        s.view->setRevealer([&](const QList<Path>& paths) { revealed = paths; });

        int row = s.rowOf(QStringLiteral("Alpha"));
        // Row 0 is a header, so a found record is above 0; this also rejects the -1 of a missing
        // one.
        QVERIFY(row > 0);
        QCOMPARE(
            ExtensionListView::toggleLabel(s.view->list()->rows()->row(row).extension), QStringLiteral("停用 Alpha"));
        // Set before the click, because the switcher looks at holdSwitch as soon as it is called.
        s.holdSwitch = true;
        s.answer = { false, QStringLiteral("系统保护了这个扩展，需要在系统设置中调整") };
        s.click(row, Part::toggle);
        // Moved at once and disabled while the tool runs.
        QVERIFY(!s.model().items()[0].enabled);
        QVERIFY(s.model().busy().contains(s.model().items()[0].id));
        // The row already holds the moved state, so its tooltip offers the opposite action,
        // enabling.
        QCOMPARE(ExtensionListView::toggleTip(s.view->list()->rows()->row(row).extension), QStringLiteral("启用扩展"));
        s.click(row, Part::toggle); // ignored while busy
        // Had the second click counted, the record would have moved back to enabled here.
        QVERIFY(!s.model().items()[0].enabled);
        s.save(QStringLiteral("extensions-busy.png"));
        s.switchGate.open();
        QTRY_VERIFY(s.model().busy().isEmpty());
        QVERIFY(s.model().items()[0].enabled); // moved back
        QVERIFY(s.view->errorBanner()->isVisible());
        QCOMPARE(s.view->errorBanner()->message(), QStringLiteral("系统保护了这个扩展，需要在系统设置中调整"));

        // Without this the next switch would wait at the gate again, and nothing opens it a second
        // time.
        s.holdSwitch = false;
        s.answer = { true, QStringLiteral("已停用 Alpha") };
        // Looked up again, since the rows may have been rebuilt after the refusal.
        row = s.rowOf(QStringLiteral("Alpha"));
        s.click(row, Part::toggle);
        QTRY_VERIFY(s.model().busy().isEmpty());
        QVERIFY(!s.model().items()[0].enabled);
        QCOMPARE(s.view->noticeBanner()->message(), QStringLiteral("已停用 Alpha"));
        QVERIFY(!s.view->errorBanner()->isVisible());

        s.click(s.rowOf(QStringLiteral("Gamma")), Part::reveal);
        // The folder that holds the bundle is revealed, not the bundle: Gamma Helper.appex is cut
        // from the path.
        QCOMPARE(revealed, (QList<Path> { Path("/Applications/Gamma.app/Contents/PlugIns") }));
    }

    void rowLines()
    {
        HostExtension e = ext("Delta", Kind::quickLook, true, {});
        QCOMPARE(ExtensionListDelegate::versionTag(e), QString());
        QCOMPARE(ExtensionListDelegate::versionTag(ext("A", Kind::other)), QStringLiteral("v1.0"));
        e.date.clear();
        // Built from the current profile's home so that the path is sure to lie below it; that
        // prefix is what becomes ~ in the line.
        e.path = QString::fromStdString(platform::Profile::current().home().native()) + QStringLiteral("/Apps/D.appex");
        QCOMPARE(ExtensionListDelegate::pathLine(e), QStringLiteral("~/Apps/D.appex"));
        e.date = QStringLiteral("d");
        // The separator appears only when there is a date to follow it; the check above had none.
        QCOMPARE(ExtensionListDelegate::pathLine(e), QStringLiteral("~/Apps/D.appex · d"));
        QCOMPARE(ExtensionListDelegate::pointLine(e), QString());
        // A point set to an empty string must read like no point at all: no line, and no label
        // without a value.
        e.extensionPoint = QString();
        QCOMPARE(ExtensionListDelegate::pointLine(e), QString());
        e.extensionPoint = QStringLiteral("com.apple.quicklook.preview");
        QCOMPARE(ExtensionListDelegate::pointLine(e), QStringLiteral("扩展点：com.apple.quicklook.preview"));
    }

    // The real model over the shim's stand-in: five families, one disabled, and a protected one whose switch
    // was refused and moved back.
    void standinScreenshots()
    {
        TestTree tree;
        const Path root = tree.folder(QStringLiteral("standin"));
        const Path apps = tree.folder(QStringLiteral("Applications"));
        // Gives the registry the same absolute path that writeBundle() used, because both start
        // from apps.
        auto bundle = [&](const QString& rel) { return QString::fromStdString((apps / rel.toStdString()).native()); };
        writeBundle(tree, apps / "Dropzone.app/Contents/PlugIns/Dropzone Sync.appex", "com.apple.FinderSync");
        writeBundle(tree, apps / "Clipper 2.app/Contents/PlugIns/Clipper.appex", "com.apple.Safari.web-extension");
        writeBundle(tree, apps / "Clipper 10.app/Contents/PlugIns/Clipper.appex", "com.apple.Safari.web-extension");
        writeBundle(tree, apps / "Markdown.app/Contents/PlugIns/Preview.appex", "com.apple.quicklook.preview");
        writeBundle(tree, apps / "Notes.app/Contents/PlugIns/Index.appex", "com.apple.spotlight.import");
        writeBundle(tree, apps / "Shelf.app/Contents/PlugIns/Share.appex", "com.apple.share-services");
        const QJsonArray registry { registration("com.drop.sync",
                                        bundle("Dropzone.app/Contents/PlugIns/Dropzone Sync.appex"), true),
            registration("com.clip.web", bundle("Clipper 10.app/Contents/PlugIns/Clipper.appex"), true),
            registration("com.clip.web2", bundle("Clipper 2.app/Contents/PlugIns/Clipper.appex"), false),
            registration("com.md.preview", bundle("Markdown.app/Contents/PlugIns/Preview.appex"), true, true),
            registration("com.notes.index", bundle("Notes.app/Contents/PlugIns/Index.appex"), true),
            registration("com.shelf.share", bundle("Shelf.app/Contents/PlugIns/Share.appex"), true) };
        tree.file(root / "pluginkit/registry.json", QJsonDocument(registry).toJson());
        // Set before any view exists, so the tool processes started by the views inherit it.
        qputenv("QUILLOTAVER_STANDIN_ROOT", QFile::encodeName(QString::fromStdString(root.native())));
        QTemporaryDir tools;
        QFile wrapper(tools.filePath("pluginkit"));
        QVERIFY(wrapper.open(QIODevice::WriteOnly));
        // The script passes the call on to the program in QV_SYS_TOOL. exec lets that program
        // replace the shell, so its output and exit status come back directly, and the quoted "$@"
        // keeps arguments with spaces whole.
        wrapper.write("#!/bin/sh\nexec \"$QV_SYS_TOOL\" pluginkit \"$@\"\n");
        // Closing writes the buffered text out and ends the write access; Linux refuses to execute
        // a file that is still open for writing.
        wrapper.close();
        wrapper.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("QUILLOTAVER_TOOLS_DIR", tools.path().toUtf8());

        FakeScreenHost host;
        for (Appearance appearance : { Appearance::light, Appearance::dark }) {
            // No model is passed, so the view brings its own, and its reads go through the
            // wrapper. Each appearance gets a new view and a new read.
            ExtensionsView view(host);
            Theme::setAppearance(&view, appearance);
            view.resize(900, 860);
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            QTRY_VERIFY(!view.model()->loading());
            QCOMPARE(view.model()->items().size(), 6);
            QStringList hosts;
            for (const HostExtension& e : view.model()->items())
                hosts << e.hostAppName();
            // The registry lists Clipper 10 before Clipper 2, and plain text order would too. The
            // expected order compares the numbers, 2 before 10.
            QCOMPARE(hosts, (QStringList { "Dropzone", "Clipper 2", "Clipper 10", "Markdown", "Notes", "Shelf" }));
            ExtensionsModel& model = *view.model();
            // Markdown, the entry registered as protected. A copy is taken because the model
            // changes its own record during the switch.
            const HostExtension locked = model.items()[3];
            view.flip(locked, false);
            QTRY_VERIFY(model.busy().isEmpty());
            QVERIFY(model.items()[3].enabled);
            QCOMPARE(model.errorText(), QStringLiteral("系统保护了这个扩展，需要在系统设置中调整"));
            QCoreApplication::processEvents();
            view.grab().save(artifactsDir()
                + (appearance == Appearance::dark ? QStringLiteral("/extensions-dark.png")
                                                  : QStringLiteral("/extensions-light.png")));
        }
        // The last view is to read this machine, so the prepared registry is taken away, while the
        // tools folder is still needed for the wrapper.
        qunsetenv("QUILLOTAVER_STANDIN_ROOT");

        // This machine's own plug-ins, only read.
        platform::Profile::setCurrent(platform::Profile::linux());
        ExtensionsView own(host);
        own.resize(900, 600);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        QTRY_VERIFY(!own.model()->loading());
        // What is installed differs between machines, so the check stops at a read without an
        // error and expects no certain records.
        QVERIFY(!own.model()->errorText());
        QCoreApplication::processEvents();
        own.grab().save(artifactsDir() + QStringLiteral("/extensions-host.png"));
        qunsetenv("QUILLOTAVER_TOOLS_DIR");
        platform::Profile::setCurrent(platform::Profile::macos());
    }

    // The Linux desktop through the real shim and the real settings tool: a shell extension switched off in
    // the settings, a file-manager extension whose switch is drawn disabled and takes no click, an unreadable
    // thumbnailer flagged, and the owners' names.
    void desktopScreen()
    {
        platform::Profile::setCurrent(platform::Profile::linux());
        TestTree tree;
        DesktopFixture desk(tree);
        QVERIFY(desk.compiled);
        desk.shellExtension(true, "dash@x.org", DesktopFixture::metadata("dash@x.org", "Dash to Dock", 12));
        desk.shellExtension(false, "monitor@y.org", DesktopFixture::metadata("monitor@y.org", "System Monitor"));
        desk.shellExtension(true, "broken@x.org", QByteArray("{"));
        desk.thumbnailer("evince", "[Thumbnailer Entry]\nExec=evince-thumbnailer %u %o\nMimeType=application/pdf;\n");
        // The length is given because the data contains zero bytes; without it the array would end
        // before the first one, after 8 of the 16 bytes.
        desk.thumbnailer("garbage", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        tree.file(desk.sys / "usr/lib/x86_64-linux-gnu/nautilus/extensions-4/libnautilus-image.so", QByteArray("x"));
        // Links the library to its owner: the package list names both the .so file and a desktop
        // entry, and that entry's Chinese name, 文件, is the app name expected for the row.
        tree.file(desk.sys / "var/lib/dpkg/info/nautilus.list",
            QByteArray("/usr/lib/x86_64-linux-gnu/nautilus/extensions-4/libnautilus-image.so\n"
                       "/usr/share/applications/org.gnome.Nautilus.desktop\n"));
        tree.file(desk.sys / "usr/share/applications/org.gnome.Nautilus.desktop",
            QByteArray("[Desktop Entry]\nType=Application\nName=Files\nName[zh_CN]=文件\nExec=nautilus\n"));
        QVERIFY(DesktopFixture::set("org.gnome.shell", "enabled-extensions", "['dash@x.org']"));
        QTemporaryDir tools;
        QFile wrapper(tools.filePath("pluginkit"));
        QVERIFY(wrapper.open(QIODevice::WriteOnly));
        wrapper.write("#!/bin/sh\nexec \"$QV_SYS_TOOL\" pluginkit \"$@\"\n");
        wrapper.close();
        wrapper.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        desk.setEnv("QUILLOTAVER_TOOLS_DIR", tools.path().toUtf8());

        FakeScreenHost host;
        ExtensionsView view(host);
        view.resize(900, 760);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Real processes run here, so the wait may take up to 20 seconds instead of the default
        // five.
        QTRY_VERIFY_WITH_TIMEOUT(!view.model()->loading(), 20'000);
        ExtensionsModel& model = *view.model();
        QCOMPARE(model.errorText(), std::nullopt);
        // One more than the six chips under the macOS profile.
        QCOMPARE(view.chips().size(), 7); // every family and the desktop's own
        QCOMPARE(view.footnote()->text().contains(QLatin1String("gsettings")), true);
        ExtensionListView* list = view.list();
        auto rowOf = [&](const QString& hostName) {
            for (int i = 0; i < list->rows()->rowCount(); ++i) {
                if (!list->rows()->row(i).header && list->rows()->row(i).extension.hostAppName() == hostName)
                    return i;
            }
            return -1;
        };
        // Returns a copy of the record as it is at the call, so it is called again after each
        // change. The name must be listed, as rowOf's result is used without a check.
        auto shown = [&](const QString& hostName) { return list->rows()->row(rowOf(hostName)).extension; };
        QStringList hosts;
        for (const HostExtension& e : model.items())
            hosts << e.hostAppName() + (e.enabled ? "+" : "-");
        // The sign after each name is the switch state, so order, names and states are compared in
        // one step.
        QCOMPARE(hosts,
            (QStringList {
                "文件+", "evince-thumbnailer+", "garbage-", "broken@x.org-", "Dash to Dock+", "System Monitor-" }));

        // The file manager loads its extensions whole: the click is not taken, the tooltip says why.
        const HostExtension fixed = shown(QStringLiteral("文件"));
        QCOMPARE(ExtensionListView::toggleTip(fixed), *HostExtension::lockReason(QStringLiteral("file-manager")));
        QCOMPARE(ExtensionListDelegate::thirdLine(fixed), ExtensionListView::toggleTip(fixed));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->partCenter(rowOf("文件"), Part::toggle));
        QVERIFY(model.busy().isEmpty());
        QVERIFY(shown(QStringLiteral("文件")).enabled);
        // The view drops the click before it reaches the model: toggle() on a locked record would
        // have set the reason as the error text.
        QCOMPARE(model.errorText(), std::nullopt);

        const HostExtension garbage = shown(QStringLiteral("garbage"));
        QCOMPARE(ExtensionListDelegate::flagTag(garbage), QStringLiteral("无法读取"));
        QVERIFY(ExtensionListDelegate::thirdLine(garbage).startsWith(QStringLiteral("无法读取")));
        QCOMPARE(ExtensionListDelegate::flagTag(shown(QStringLiteral("evince-thumbnailer"))), QString());
        QCoreApplication::processEvents();
        view.grab().save(artifactsDir() + QStringLiteral("/extensions-desktop.png"));

        // A shell extension switched off: the settings say so, and so does the banner.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->partCenter(rowOf("Dash to Dock"), Part::toggle));
        // Moved at once, before the settings tool has finished; the wait on busy() below covers
        // the tool's run.
        QVERIFY(!shown(QStringLiteral("Dash to Dock")).enabled);
        QTRY_VERIFY_WITH_TIMEOUT(model.busy().isEmpty(), 20'000);
        QCOMPARE(model.notice(), QStringLiteral("已停用 Dash to Dock"));
        QCOMPARE(model.errorText(), std::nullopt);
        // An empty list has no element to show its type, so the settings tool prints the type in
        // front: @as means an array of strings.
        QCOMPARE(DesktopFixture::get("org.gnome.shell", "enabled-extensions"), QStringLiteral("@as []"));
        QCOMPARE(DesktopFixture::get("org.gnome.shell", "disabled-extensions"), QStringLiteral("['dash@x.org']"));
        // And a system-wide one switched on.
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {}, list->partCenter(rowOf("System Monitor"), Part::toggle));
        QTRY_VERIFY_WITH_TIMEOUT(model.busy().isEmpty(), 20'000);
        QCOMPARE(model.notice(), QStringLiteral("已启用 System Monitor"));
        QCOMPARE(DesktopFixture::get("org.gnome.shell", "enabled-extensions"), QStringLiteral("['monitor@y.org']"));
        // Reading again replaces the states moved by the clicks with those from the settings, so
        // the two checks below prove that both switches were stored.
        view.rescanButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), 20'000);
        QVERIFY(!shown(QStringLiteral("Dash to Dock")).enabled);
        QVERIFY(shown(QStringLiteral("System Monitor")).enabled);
        platform::Profile::setCurrent(platform::Profile::macos());
    }
};

QV_TEST_MAIN_WIDGETS(TestExtensionsView)
#include "test_extensions_view.moc"
