/*
 * Tests the orphan scanner in two layers: first the pure helpers that turn a file name into a key
 * and compare it with known identities, then whole scans over a temporary file tree. The scans
 * depend on the process-wide current platform profile, so each test installs its profile and fills
 * the tree before it calls scan. Results are checked both ways: expected leftovers must carry the
 * right reason, and look-alikes must be absent. One test also drives the scan's clock and token
 * from other threads to interrupt it halfway through measuring a folder.
 */
#include "support/TestMain.h"
#include "uninstaller/OrphanScanner.h"
#include "uninstaller/UninstallerFixture.h"

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace qv;
using namespace qv::OrphanScanner;
using Reason = OrphanResidue::Reason;

namespace {

// Swaps the process-wide profile for the length of a block. The destructor resets to the default
// instead of restoring the previous profile, so an inner scope would also end the effect of an
// outer one.
struct ProfileScope {
    explicit ProfileScope(const platform::Profile& p) { platform::Profile::setCurrent(p); }
    ~ProfileScope() { platform::Profile::resetCurrent(); }
};

// Builds the identities by hand, so a check does not depend on what is installed on the machine
// running it. Sets left out stay empty.
KnownIdentities identities(QSet<QString> bundleIDs, QSet<QString> names = {}, QSet<QString> teams = {},
    QSet<QString> groups = {}, QSet<QString> registered = {})
{
    KnownIdentities k;
    k.bundleIDs = std::move(bundleIDs);
    k.names = std::move(names);
    k.teamIDs = std::move(teams);
    k.groupIDs = std::move(groups);
    // The set is captured by copy because the returned struct keeps this closure after the
    // parameter is gone.
    k.isInstalled = [registered](const QString& id) { return registered.contains(id); };
    return k;
}

// Gives the reason as text, with a fixed text for absence, so a single QCOMPARE covers both
// outcomes and a failure shows which reason came back instead. It stops at the first match, so a
// path listed twice shows up only in the size checks.
QString reasonOf(const QList<OrphanResidue>& found, const Path& path)
{
    for (const OrphanResidue& r : found)
        if (r.url == path)
            return toString(r.reason);
    return QStringLiteral("not reported");
}

// Many small files in 300 folders: a candidate that takes a while to measure.
void manyFiles(const Path& folder, int count)
{
    for (int d = 0; d < 300; ++d) {
        const Path sub = folder / std::to_string(d);
        std::filesystem::create_directories(sub);
        // Integer division rounds down: a count of 50'000 gives 166 files per folder, 49,800 in
        // total. A count below 300 would create folders without files.
        for (int i = 0; i < count / 300; ++i) {
            const int fd = ::open((sub / std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0) {
                (void)::write(fd, "x", 1);
                ::close(fd);
            }
        }
    }
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name.
class TestOrphanScanner : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a raw name and the parts expected from it. An empty team stands for no team.
    void parse_data()
    {
        QTest::addColumn<bool>("macos");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("team");
        QTest::addColumn<bool>("grouped");
        // Ten upper-case letters or digits before the first dot are taken off the key and become
        // the team.
        QTest::newRow("team prefix") << true << "QWERTY1234.com.example.shared"
                                     << "com.example.shared"
                                     << "QWERTY1234" << false;
        // Same length as a team but in lower case, so it remains part of the key.
        QTest::newRow("lower-case ten is no team") << true << "abcdefghij.com.example"
                                                   << "abcdefghij.com.example"
                                                   << "" << false;
        QTest::newRow("group") << true << "group.com.example.shared"
                               << "com.example.shared"
                               << "" << true;
        QTest::newRow("Group, any case") << true << "Group.com.example"
                                         << "com.example"
                                         << "" << true;
        QTest::newRow("plist") << true << "com.example.app.plist"
                               << "com.example.app"
                               << "" << false;
        QTest::newRow("bom") << true << "com.example.app.bom"
                             << "com.example.app"
                             << "" << false;
        // Both endings have to go; stopping after .plist would leave com.example.app.pkg, which is
        // not the identifier.
        QTest::newRow("pkg plist") << true << "com.example.app.pkg.plist"
                                   << "com.example.app"
                                   << "" << false;
        QTest::newRow("saved state") << true << "com.example.app.savedState"
                                     << "com.example.app"
                                     << "" << false;
        // A suffix is removed even when it is repeated, so one pass over the end of the name is
        // not enough.
        QTest::newRow("plist twice") << true << "x.plist.plist"
                                     << "x"
                                     << "" << false;
        // An identifier in 8-4-4-4-12 form is dropped together with its dot, but only at the end
        // of the name, as the next row shows.
        QTest::newRow("trailing uuid") << true << "com.example.app.0A1B2C3D-1111-2222-3333-444455556666"
                                       << "com.example.app"
                                       << "" << false;
        QTest::newRow("uuid inside stays") << true << "a.0A1B2C3D-1111-2222-3333-444455556666.b"
                                           << "a.0A1B2C3D-1111-2222-3333-444455556666.b"
                                           << "" << false;
        QTest::newRow("empty") << true << ""
                               << ""
                               << "" << false;
        QTest::newRow("desktop entry") << false << "org.gone.App.desktop"
                                       << "org.gone.App"
                                       << "" << false;
        QTest::newRow("unit") << false << "org.gone.sync.service"
                              << "org.gone.sync"
                              << "" << false;
        // Which suffixes are stripped depends on the profile: the same ending that is removed
        // under macOS stays here.
        QTest::newRow("plist is a plain name here") << false << "com.x.plist"
                                                    << "com.x.plist"
                                                    << "" << false;
    }
    void parse()
    {
        QFETCH(bool, macos);
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(QString, team);
        QFETCH(bool, grouped);
        // Must be in place before parseKey runs, since the same name parses differently under each
        // profile.
        ProfileScope scope(macos ? platform::Profile::macos() : platform::Profile::linux());
        const ParsedKey p = parseKey(name);
        QCOMPARE(p.raw, name);
        QCOMPARE(p.key, key);
        // An absent team is turned into an empty string so that it can be compared with the row's
        // "".
        QCOMPARE(p.teamID.value_or(QString()), team);
        QCOMPARE(p.grouped, grouped);
    }

    void protection_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("isProtected");
        QTest::newRow("system") << "com.apple.Safari" << true;
        QTest::newRow("any case") << "Com.Apple.Notes" << true;
        QTest::newRow("system group") << "systemgroup.com.apple.configurationprofiles" << true;
        // This entry matches as a bare text prefix, with no dot needed after it. Contrast the near
        // miss in the last row, where one extra letter ends the protection.
        QTest::newRow("own prefix without dot") << "com.quillotaverx" << true;
        QTest::newRow("substring") << "net.foo.tendyron.bar" << true;
        // Protected because the match ends at a dot; org.chromium.chromiumx continues the same
        // component and is therefore a different identifier.
        QTest::newRow("through a prefix") << "org.chromium.chromium.cache" << true;
        QTest::newRow("update agent") << "org.sparkle-project.Sparkle.Autoupdate" << true;
        QTest::newRow("other") << "com.example.app" << false;
        QTest::newRow("near miss") << "org.chromium.chromiumx" << false;
    }
    void protection()
    {
        QFETCH(QString, key);
        QFETCH(bool, isProtected);
        QCOMPARE(OrphanScanner::isProtected(key), isProtected);
    }

    void helpers()
    {
        // Components are dropped from the end while at least two remain. The lone "com" is never
        // offered, as it would match nearly every identifier.
        QCOMPARE(prefixCandidates("com.example.app.agent"),
            QStringList({ "com.example.app.agent", "com.example.app", "com.example" }));
        // The empty middle part counts as a component: a, empty, b is three, so one shortening to
        // "a." is still allowed.
        QCOMPARE(prefixCandidates("a..b"), QStringList({ "a..b", "a." }));
        // A name with a single component is returned as it is, although it is below the
        // two-component floor.
        QCOMPARE(prefixCandidates("app"), QStringList({ "app" }));
        QCOMPARE(prefixCandidates("com.example"), QStringList({ "com.example" }));
        QVERIFY(hasReverseDomainRoot("com.example.app") && hasReverseDomainRoot("io.app"));
        // Three ways to fail: an unknown first component, a root with nothing after it, and an
        // empty first component.
        QVERIFY(!hasReverseDomainRoot("Example.app") && !hasReverseDomainRoot("com")
            && !hasReverseDomainRoot(".com.example"));
        QVERIFY(matchesKnownName("Editor Pro", { "editor" }));
        QVERIFY(matchesKnownName("Example 2", { "example" }));
        // Shaped like "Editor Pro" against "editor", but a two-letter name is too short to claim a
        // folder by its first word.
        QVERIFY(!matchesKnownName("Ed Tools", { "ed" }));
        QVERIFY(!matchesKnownName("Editor", {}));
        QCOMPARE(lastComponent("com.example.Editor"), QStringLiteral("Editor"));
        QCOMPARE(lastComponent("Editor"), QStringLiteral("Editor"));
        // A dot at the very end or the very start does not split the name, so the result is never
        // empty or stripped of its leading dot.
        QCOMPARE(lastComponent("a."), QStringLiteral("a."));
        QCOMPARE(lastComponent(".hidden"), QStringLiteral(".hidden"));
        ProfileScope scope(platform::Profile::macos());
        // The sizes of the built-in tables are pinned so that an entry lost or added by accident
        // is noticed. A deliberate change to a table has to update its number here.
        QCOMPARE(platform::Profile::current().orphanProtectedNames.size(), 95);
        QCOMPARE(platform::Profile::current().orphanLocations.size(), 35);
        QCOMPARE(platform::Profile::current().orphanNameLocations.size(), 4);
        QCOMPARE(reverseDomainRoots().size(), 46);
        QCOMPARE(protectedIdentifiers().size(), 13);
    }

    void known_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("known");
        QTest::newRow("the identifier") << "com.example.editor" << true;
        QTest::newRow("below it") << "com.example.editor.agent" << true;
        // Matching works in both directions: a name above a known identifier is kept as well as
        // one below it.
        QTest::newRow("a prefix of it") << "com.example" << true;
        QTest::newRow("any case") << "Com.Example.Editor" << true;
        // The last component equals the known name "editor", yet the entry is unknown: for such an
        // identifier the name alone is not enough.
        QTest::newRow("a near name") << "com.examplex.editor" << false;
        QTest::newRow("registered with the host") << "org.registered.tool" << true;
        // The team is held in lower case in the known set, so this row also shows that letter case
        // does not matter. The rest of the name plays no part.
        QTest::newRow("installed team") << "ABCDE12345.anything.at.all" << true;
        QTest::newRow("declared group") << "group.com.example.shared" << true;
        QTest::newRow("declared group with team") << "group.net.vendor.pool" << true;
        QTest::newRow("other group") << "group.com.other.pool" << false;
    }
    void known()
    {
        QFETCH(QString, name);
        QFETCH(bool, known);
        ProfileScope scope(platform::Profile::macos());
        // The vendor group is listed both with and without its team prefix, because a folder name
        // may carry either form.
        const KnownIdentities k = identities({ "com.example.editor" }, { "editor" }, { "abcde12345" },
            { "group.com.example.shared", "xyzab12345.group.net.vendor.pool", "group.net.vendor.pool" },
            { "org.registered.tool" });
        QCOMPARE(isKnown(parseKey(name), k), known);
        // With nothing known, nothing may match; an empty set must not behave like a wildcard.
        QVERIFY(!isKnown(parseKey("group.com.x.y"), identities({})));
    }

    void linuxScan()
    {
        test::UninstallerHost host;
        test::TestTree& t = host.tree;
        const Path etc = t.root() / "etc";
        const Path var = t.root() / "var";
        // Starts from the current profile and replaces only the fields below, so the other fields
        // keep their values. The system folders point into the test tree, which keeps the
        // machine's own /etc and /var out of the result.
        platform::Profile p = platform::Profile::current();
        p.orphanLocations = {
            { "~/.config", {}, false, false },
            { "~/.local/share", {}, false, false },
            { "~/.var/app", {}, false, false },
            { "~/.config/autostart", { ".desktop" }, true, true },
            { "~/.config/systemd/user", { ".service", ".timer" }, true, true },
            { QString::fromStdString((etc / "systemd/system").native()), { ".service", ".timer" }, true, true },
            { QString::fromStdString((var / "cache").native()), {}, false, false },
        };
        // The closing slash ends the prefix at a folder boundary, so a sibling whose name merely
        // starts with "var" or "etc" is not covered.
        p.orphanAdminPrefixes
            = { QString::fromStdString(var.native()) + "/", QString::fromStdString(etc.native()) + "/" };
        p.liveServiceFolders = { "~/.config/systemd/user", "~/.config/autostart",
            QString::fromStdString((etc / "systemd/system").native()) };
        platform::Profile::setCurrent(p);
        const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-90);
        // The file is written before the folder's time is set, because creating an entry in a
        // folder updates that folder's modification time and would make it look new.
        const auto oldFolder = [&](const QString& rel, qint64 bytes, const QDateTime& when) {
            const Path f = t.file(rel + "/data.bin", bytes).parent_path();
            t.setModified(f, when);
            return f;
        };

        // Reported.
        const Path goneData
            = t.file(QStringLiteral("~/.var/app/org.gone.App/config/x"), 100).parent_path().parent_path();
        const Path deadEntry = t.file(Path(".config/autostart/org.gone.Tool.desktop"),
            "[Desktop Entry]\nType=Application\nName=Tool\nExec=/nowhere/tool\n");
        // The file name is no reverse-domain identifier, so the entry is judged by its command
        // alone: the first word is looked up as a program and the arguments are ignored.
        const Path deadPlain = t.file(Path(".config/autostart/oldtool.desktop"),
            "[Desktop Entry]\nType=Application\nName=Old\nExec=oldtool-not-on-path --x\n");
        // What counts is the application that flatpak is asked to run, not flatpak itself; no
        // folder for org.gone.Other exists among the installed ones.
        const Path goneFlatpakRun = t.file(Path(".config/autostart/org.gone.Other.desktop"),
            "[Desktop Entry]\nType=Application\nName=O\nExec=flatpak run org.gone.Other\n");
        // 6 MiB and 90 days old passes both limits for a match by name. Below, 4 MiB fails on size
        // and 30 days fails on age.
        const Path oldTool = oldFolder("~/.local/share/OldTool", 6 << 20, old);
        const Path deadDaemon = t.file(
            etc / "systemd/system/org.gone.daemon.service", QByteArray("[Service]\nExecStart=/nowhere/daemon\n"));
        // Not reported.
        t.folder(QStringLiteral("~/.local/share/flatpak/app/org.present.App"));
        // Same place as the reported org.gone.App data; it is kept because the folder under
        // flatpak/app shows the application is installed.
        const Path presentData = t.file(QStringLiteral("~/.var/app/org.present.App/x"), 100).parent_path();
        const Path liveUnit = t.file(
            Path(".config/systemd/user/org.live.sync.service"), QByteArray("[Service]\nExecStart=/bin/sh -c true\n"));
        // A timer names no program, so it is judged by the service with the same base name, which
        // is the live unit just above.
        const Path liveTimer
            = t.file(Path(".config/systemd/user/org.live.sync.timer"), QByteArray("[Timer]\nOnCalendar=daily\n"));
        // The application ID has to be found behind the option; taking the first word after "run"
        // would give --branch=stable and report a working entry.
        const Path presentRun = t.file(Path(".config/autostart/org.present.App.desktop"),
            "[Desktop Entry]\nType=Application\nName=P\nExec=/usr/bin/flatpak run --branch=stable org.present.App\n");
        const Path small = oldFolder("~/.local/share/SmallTool", 4 << 20, old);
        const Path recent
            = oldFolder("~/.local/share/RecentTool", 6 << 20, QDateTime::currentDateTimeUtc().addDays(-30));
        // As large and old as OldTool, so the name alone is what keeps it.
        const Path icons = oldFolder("~/.local/share/icons", 6 << 20, old);
        // Also large and old enough to be reported; the status entry written next, which marks the
        // package as installed, is what keeps it.
        const Path packaged = oldFolder("~/.local/share/vimpkg", 6 << 20, old);
        host.write(host.db() / "status", "Package: vimpkg\nStatus: install ok installed\n\n");
        // Its program is missing just like that of org.gone.daemon, so ownership by a package is
        // the only thing that spares it.
        const Path ownedDaemon
            = t.file(etc / "systemd/system/org.pkg.daemon.service", QByteArray("[Service]\nExecStart=/nowhere/x\n"));
        host.package("pkgd", { QString::fromStdString(ownedDaemon.native()) });
        // The package is given only the file x, yet the folder around it must be spared too.
        const Path ownedCache = t.file(var / "cache/org.pkg.cache/x", QByteArray("x")).parent_path();
        host.package("pkgc", { QString::fromStdString((ownedCache / "x").native()) });

        const ScanTokenPtr token = std::make_shared<ScanToken>();
        const QList<OrphanResidue> found = scan(token);
        QVERIFY(!token->cancelled());
        QCOMPARE(reasonOf(found, goneData), QStringLiteral("bundleID"));
        QCOMPARE(reasonOf(found, deadEntry), QStringLiteral("service"));
        QCOMPARE(reasonOf(found, deadPlain), QStringLiteral("service"));
        QCOMPARE(reasonOf(found, goneFlatpakRun), QStringLiteral("service"));
        QCOMPARE(reasonOf(found, oldTool), QStringLiteral("nameOnly"));
        QCOMPARE(reasonOf(found, deadDaemon), QStringLiteral("service"));
        for (const Path& quiet :
            { presentData, liveUnit, liveTimer, presentRun, small, recent, icons, packaged, ownedDaemon, ownedCache })
            QCOMPARE(reasonOf(found, quiet), QStringLiteral("not reported"));
        // Rules out everything not named above. For instance, autostart and systemd are entries of
        // ~/.config and also scanned places themselves, and must not be listed as leftovers.
        QCOMPARE(found.size(), 6);
        for (const OrphanResidue& r : found) {
            QCOMPARE(r.requiresAdmin, r.url == deadDaemon);
            if (r.url == goneData)
                QCOMPARE(r.key, QStringLiteral("org.gone.App"));
        }
        // Largest first; neighbours of equal size may stand in either order.
        for (qsizetype i = 1; i < found.size(); ++i)
            QVERIFY(found[i - 1].size >= found[i].size);
    }

    // A package removed with its settings kept is gone: folders of its name are its leftovers, in any case,
    // small and new as they may be; an installed package's are not.
    void removedPackageLeavesFoldersByName()
    {
        test::UninstallerHost host;
        test::TestTree& t = host.tree;
        platform::Profile p = platform::Profile::current();
        // ~/.local/share is left out on purpose, yet a folder below it is expected in the result:
        // the search by a removed package's name reaches beyond this list.
        p.orphanLocations = { { "~/.config", {}, false, false }, { "~/.cache", {}, false, false } };
        p.liveServiceFolders = {};
        platform::Profile::setCurrent(p);
        // Stanzas are separated by blank lines. The last word of each status decides: config-files
        // means removed with settings kept, installed means present, and not-installed leaves no
        // claim to a name.
        host.write(host.db() / "status",
            "Package: noteforge\nStatus: deinstall ok config-files\nVersion: 2.1\n\n"
            "Package: vimpkg\nStatus: install ok installed\n\n"
            "Package: oldpurged\nStatus: purge ok not-installed\n\n");
        const Path config = t.file(QStringLiteral("~/.config/NoteForge/settings.ini"), 100).parent_path();
        const Path cache = t.file(QStringLiteral("~/.cache/noteforge/x"), 100).parent_path();
        const Path data = t.file(QStringLiteral("~/.local/share/NoteForge/notes.db"), 100).parent_path();
        const Path kept = t.file(QStringLiteral("~/.config/vimpkg/vimrc"), 100).parent_path();
        // Small and new, so it cannot be reported on size and age either; only a config-files
        // entry would have brought it in.
        const Path other = t.file(QStringLiteral("~/.config/oldpurged/x"), 100).parent_path();

        const QList<OrphanResidue> found = scan();
        for (const Path& gone : { config, cache, data })
            QCOMPARE(reasonOf(found, gone), QStringLiteral("nameOnly"));
        QCOMPARE(reasonOf(found, kept), QStringLiteral("not reported"));
        QCOMPARE(reasonOf(found, other), QStringLiteral("not reported")); // no trace says what it was
        QCOMPARE(found.size(), 3);
    }

    // A unit is judged as its manager runs it: %h is the user's home, and a timer's service may live in any
    // folder that manager loads units from.
    void unitsJudgedAsTheirManagerRunsThem()
    {
        test::UninstallerHost host;
        test::TestTree& t = host.tree;
        platform::Profile p = platform::Profile::current();
        p.orphanLocations = { { "~/.config/systemd/user", { ".service", ".timer" }, true, true } };
        p.liveServiceFolders = { "~/.config/systemd/user" };
        // Wider than the scanned locations: these folders are searched for a timer's service, not
        // for leftovers.
        p.userUnitFolders = { "$XDG_CONFIG_HOME/systemd/user", "$XDG_DATA_HOME/systemd/user" };
        platform::Profile::setCurrent(p);
        t.file(QStringLiteral("~/bin/homesync"), 10);
        const Path user(".config/systemd/user");
        const Path homeUnit
            = t.file(user / "org.home.sync.service", QByteArray("[Service]\nExecStart=%h/bin/homesync --daemon\n"));
        // No matching runner is created in the tree. The value of %i is not known from the unit
        // file, so the path cannot be checked and the unit is kept.
        const Path instance
            = t.file(user / "org.inst.run.service", QByteArray("[Service]\nExecStart=%h/bin/%i-runner\n"));
        // Its service lies under the data folder, which is not scanned. Looking only beside the
        // timer would report a working pair.
        const Path timer = t.file(user / "org.far.backup.timer", QByteArray("[Timer]\nOnCalendar=daily\n"));
        t.file(Path(".local/share/systemd/user/org.far.backup.service"),
            QByteArray("[Service]\nType=oneshot\nExecStart=/bin/sh -c true\n"));
        // Still leftovers: a %h program that is gone, and a timer whose service is nowhere.
        const Path goneHome
            = t.file(user / "org.gone.sync.service", QByteArray("[Service]\nExecStart=%h/bin/gone-sync\n"));
        const Path lostTimer = t.file(user / "org.lost.timer", QByteArray("[Timer]\nOnCalendar=daily\n"));

        const QList<OrphanResidue> found = scan();
        for (const Path& working : { homeUnit, instance, timer })
            QCOMPARE(reasonOf(found, working), QStringLiteral("not reported"));
        QCOMPARE(reasonOf(found, goneHome), QStringLiteral("service"));
        QCOMPARE(reasonOf(found, lostTimer), QStringLiteral("service"));
        // Checks the path behind the verdict: %h is expanded to the test home and --daemon is cut
        // off.
        QCOMPARE(programPath(homeUnit), QString::fromStdString(t.path("~/bin/homesync").native()));
    }

    void stopAndDeadlineInsideOneMeasurement()
    {
        test::UninstallerHost host;
        test::TestTree& t = host.tree;
        platform::Profile p = platform::Profile::current();
        // A single location with a single entry keeps the number of clock readings exact; more of
        // either would shift the count of three that the waits below rely on.
        p.orphanLocations = { { "~/.local/share", {}, false, false } };
        p.orphanNameLocations = {};
        platform::Profile::setCurrent(p);
        const Path huge = t.folder(QStringLiteral("~/.local/share/org.gone.Huge"));
        manyFiles(huge, 50'000);

        // The scan looks at the clock on this thread: once for the deadline, before the folder and before its one
        // entry. After that it is measuring, and what it is told from elsewhere arrives inside the measurement.
        const auto self = std::this_thread::get_id();
        auto looks = std::make_shared<std::atomic<int>>(0);
        ScanOptions options;
        options.identities = identities({});
        // The counter is atomic and shared because the clock is also called off the scanning
        // thread. Only readings on the scanning thread are counted, and the constant zero means no
        // deadline can pass here.
        options.clock = [self, looks] {
            if (std::this_thread::get_id() == self)
                ++*looks;
            return qint64(0);
        };

        // A stop from another thread.
        const ScanTokenPtr token = std::make_shared<ScanToken>();
        // Waits for the third reading, so the cancel lands after the last check between entries.
        // If the scan read the clock fewer than three times, this loop would not end.
        std::thread stopper([token, looks] {
            while (looks->load() < 3)
                std::this_thread::yield();
            token->cancel();
        });
        const QList<OrphanResidue> stopped = scan(token, options);
        // Joined before any check, because a failing QVERIFY returns from the function, and
        // destroying a thread that is still joinable ends the process.
        stopper.join();
        QVERIFY(token->cancelled());
        QVERIFY(stopped.isEmpty()); // a measurement cut short is not shown

        // The time limit: the clock seen from elsewhere passes the deadline once the measurement has begun.
        looks->store(0);
        // The scanning thread goes on seeing zero, so only the measurement itself can notice the
        // limit. The counter has to start again from zero, or the leftover three would put the
        // deadline in the past at once.
        options.clock = [self, looks] {
            if (std::this_thread::get_id() == self) {
                ++*looks;
                return qint64(0);
            }
            return looks->load() >= 3 ? qint64(1) << 40 : qint64(0);
        };
        // A fresh token is needed, since the first one is already cancelled and would end the scan
        // before it listed anything.
        const ScanTokenPtr timed = std::make_shared<ScanToken>();
        QVERIFY(scan(timed, options).isEmpty());
        QVERIFY(timed->cancelled()); // reported as incomplete, as after a stop

        // Without either the same folder is reported whole.
        options.clock = {};
        const QList<OrphanResidue> whole = scan(std::make_shared<ScanToken>(), options);
        QCOMPARE(whole.size(), 1);
        // The files hold 49,800 bytes of content (300 folders of 166 one-byte files), so this
        // holds only when the size counts more than the content.
        QVERIFY(whole.first().size >= 50'000);

        // A token cancelled before the call: nothing is listed.
        QVERIFY(scan(token, options).isEmpty());
    }

    void macosHomePlaces()
    {
        test::TestTree t;
        ProfileScope scope(platform::Profile::macos());
        // Small and new, but an identifier needs neither size nor age to be reported.
        const Path pref = t.file(QStringLiteral("~/Library/Preferences/com.example.gone.plist"), 100);
        // Lacks the .plist ending of a preference file, so it is passed over here.
        const Path notPlist = t.folder(QStringLiteral("~/Library/Preferences/Example"));
        const Path team = t.folder(QStringLiteral("~/Library/Group Containers/QWERTY1234.com.example.shared"));
        const Path cacheName = t.folder(QStringLiteral("~/Library/Caches/Example"));
        const Path support
            = t.file(QStringLiteral("~/Library/Application Support/Example/data"), 6 << 20).parent_path();
        t.setModified(support, QDateTime::currentDateTimeUtc().addDays(-90));
        // 300 KiB is enough in this place, although 4 MiB was too little for a data folder in the
        // Linux scan: the size limit depends on the location.
        const Path logs = t.file(QStringLiteral("~/Library/Logs/Example2/log"), 300 << 10).parent_path();
        t.setModified(logs, QDateTime::currentDateTimeUtc().addDays(-90));
        // As large and old as the Example folder, so it is the form of the name, or the name
        // itself, that keeps these out.
        for (const char* never : { "@cache", "My.Folder", "Homebrew" }) {
            const Path f
                = t.file(QStringLiteral("~/Library/Application Support/") + never + "/data", 6 << 20).parent_path();
            t.setModified(f, QDateTime::currentDateTimeUtc().addDays(-90));
        }
        ScanOptions options;
        options.identities = identities({});
        // A null token is accepted; the scan then simply cannot be stopped by the caller.
        const QList<OrphanResidue> found = scan(nullptr, options);
        QCOMPARE(reasonOf(found, pref), QStringLiteral("bundleID"));
        QCOMPARE(reasonOf(found, notPlist), QStringLiteral("not reported"));
        QCOMPARE(reasonOf(found, team), QStringLiteral("teamID")); // even empty
        QCOMPARE(reasonOf(found, cacheName), QStringLiteral("not reported")); // empty, so not by name either
        QCOMPARE(reasonOf(found, support), QStringLiteral("nameOnly"));
        QCOMPARE(reasonOf(found, logs), QStringLiteral("nameOnly"));
        // Also covers the three folders from the loop, which are not checked one by one.
        QCOMPARE(found.size(), 4);
        // A present application of that name keeps the folder.
        options.identities = identities({}, { "example" });
        // The same folder disappears from the result once "example" is a known name, again without
        // regard to case.
        QCOMPARE(reasonOf(scan(nullptr, options), support), QStringLiteral("not reported"));
    }
};

// The .moc include after this is required because a class with Q_OBJECT is defined in a source
// file rather than a header.
QV_TEST_MAIN_CORE(TestOrphanScanner)
#include "test_orphan_scanner.moc"
