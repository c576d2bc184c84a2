/*
 * Follows the removal of packaged applications from the text that apt-get and dpkg-query print to
 * the files that are gone afterwards. PackageHost replaces the tools with small scripts that print
 * tables written by the test, so no real package is touched. A test sets the tables, lets
 * PackageRemoval::simulate turn them into a PackagePlan, and hands that plan to Cleaner, which
 * runs a helper through a fake elevator. The logs of the elevator and the tools then show what was
 * run, in which order and with which arguments.
 */
#include "core/InstalledApp.h"
#include "platform/AptOutput.h"
#include "support/TestMain.h"
#include "uninstaller/AppRemoval.h"
#include "uninstaller/PackageRemoval.h"
#include "uninstaller/UninstallerFixture.h"

#include <qcoro/qcorotask.h>

using namespace qv;
namespace apt = platform::AptOutput;

namespace {

// What apt-get -s remove prints, as it prints it in the C locale.
QByteArray simulation(const QStringList& removed, const QStringList& essential = {})
{
    // The block about unneeded packages has the same indented form as the block of removals, so a
    // parser that collects every indented name would wrongly take libunrelated1.
    QByteArray out = "Reading package lists...\nBuilding dependency tree...\nReading state information...\n"
                     "The following packages were automatically installed and are no longer required:\n"
                     "  libunrelated1\nUse 'apt autoremove' to remove them.\n"
                     "The following packages will be REMOVED:\n  "
        + removed.join(u' ').toUtf8() + '\n';
    // apt prints this block only when an essential package is affected, so an empty list must
    // leave it out altogether.
    if (!essential.isEmpty())
        out += "WARNING: The following essential packages will be removed.\n"
               "This should NOT be done unless you know exactly what you are doing!\n  "
            + essential.join(u' ').toUtf8() + '\n';
    out += "0 upgraded, 0 newly installed, " + QByteArray::number(removed.size())
        + " to remove and 161 not upgraded.\n";
    // One Remv line per package, in the order given. The tests compare this order with the plan's
    // names.
    for (const QString& p : removed)
        out += "Remv " + p.toUtf8() + " [1.2-1]\n";
    return out;
}

// A Debian machine in miniature: packages with their facts, apt-get and dpkg-query over them, and a removal
// that deletes the package's files as apt would. The simulation reads the current table at each call, so a
// test can change what apt would do between the plan and the run.
struct PackageHost : test::UninstallerHost {
    PackageHost()
    {
        // The tables exist from the start, so a tool called before a test fills them prints
        // nothing instead of failing on a missing file.
        write(tools() / "sim.txt", "");
        write(tools() / "facts.txt", "");
        // With -s the script prints the simulation whatever packages are named. With remove it
        // deletes the files in files.txt, one path per line. Any other first argument, such as
        // purge or autoremove, ends with 100, so an unexpected command shows up as a failure.
        fakeTool("apt-get",
            "if [ \"$1\" = -s ]; then cat '" + toolsText()
                + "/sim.txt'; exit 0; fi\n"
                  "if [ \"$1\" = remove ]; then while read -r f; do rm -f \"$f\"; done < '"
                + toolsText() + "/files.txt'; exit 0; fi\nexit 100");
        // Prints the whole table whatever names are asked for; a package without a row is simply
        // not described, and the tool still succeeds.
        fakeTool("dpkg-query", "cat '" + toolsText() + "/facts.txt'");
        write(tools() / "files.txt", "");
    }
    // The tables lie beside the fake tools, so the folder is taken from a tool's path. The
    // constructor already relies on this before it has written any tool.
    Path tools() const { return Path(toolPath("apt-get").toStdString()).parent_path(); }
    QByteArray toolsText() const { return QByteArray::fromStdString(tools().native()); }

    // Replaces the whole simulation. Calling it again after a plan was made stands for a machine
    // that changed in the meantime.
    void willRemove(const QStringList& removed, const QStringList& essential = {})
    {
        write(tools() / "sim.txt", simulation(removed, essential));
    }
    // name, Essential, Protected, Priority, Installed-Size (KiB), Status: dpkg-query's fields in its format.
    void facts(const QList<QStringList>& rows)
    {
        // A row holds the first five fields; the status is added here, so each package described
        // this way counts as installed.
        QByteArray out;
        for (const QStringList& r : rows)
            out += r.join(u'\t').toUtf8() + "\tinstall ok installed\n";
        write(tools() / "facts.txt", out);
    }
    // A menu entry installed by the package (the removal deletes it).
    InstalledApp packagedApp(const QString& package, const QString& id, const QString& name)
    {
        const Path program = this->program(tree.root() / "usr/bin" / id.toStdString());
        const Path entry = tree.file(tree.root() / "usr-share/applications" / (id.toStdString() + ".desktop"),
            "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=" + program.c_str() + "\n");
        // The package lists both the program and the menu entry, so a look-up by either path leads
        // to the same owner.
        this->package(package, { QString::fromStdString(program.native()), QString::fromStdString(entry.native()) });
        QFile files(QString::fromStdString((tools() / "files.txt").native()));
        // Appending lets several applications share one removal run. Only the menu entry is
        // written down, so the fake removal leaves the program in place.
        files.open(QIODevice::Append);
        files.write(QByteArray(entry.c_str()) + '\n');
        InstalledApp app;
        // The application is known by its menu entry, the file that the removal deletes and whose
        // absence the tests can check.
        app.url = entry;
        app.name = name;
        app.bundleID = id;
        app.executable = program;
        return app;
    }
};

} // namespace

class TestPackageRemoval : public QObject {
    Q_OBJECT

private slots:
    // The real tools' formats: the removed packages in order, the autoremove list not among them, the
    // essential warning and its names; dpkg-query lines with their fields, its complaints skipped.
    void readsTheToolsOutput()
    {
        const apt::Simulation plain = apt::parseSimulation(simulation({ "noteforge-data", "noteforge" }));
        QCOMPARE(plain.removed, QStringList({ "noteforge-data", "noteforge" }));
        QVERIFY(!plain.essentialWarning);
        const apt::Simulation essential = apt::parseSimulation(simulation({ "coreutils" }, { "coreutils" }));
        QVERIFY(essential.essentialWarning);
        QCOMPARE(essential.essentialNamed, QStringList { "coreutils" });
        QCOMPARE(essential.removed, QStringList { "coreutils" });
        // A name apt gives with its cause keeps only the name.
        const apt::Simulation caused
            = apt::parseSimulation(simulation({ "login", "coreutils" }, { "login (due to passwd)", "coreutils" }));
        QCOMPARE(caused.essentialNamed, QStringList({ "login", "coreutils" }));

        const QList<apt::Facts> facts = apt::parseFacts("coreutils\tyes\tno\trequired\t18062\tinstall ok installed\n"
                                                        "vim\tno\tno\toptional\t3650\tinstall ok installed\n"
                                                        "dpkg-query: no packages found matching nonexist\n");
        QCOMPARE(facts.size(), 2);
        // coreutils is both essential and of priority required; the refusal names Essential, so
        // that field is judged before the priority.
        QCOMPARE(facts[0].refusal(), std::optional<QString>("Essential"));
        QCOMPARE(facts[1].installedKiB, std::optional<qint64>(3650));
        QVERIFY(!facts[1].refusal());
        // An architecture suffix and plus signs belong to valid names.
        QVERIFY(apt::isPackageName("libfoo1:i386") && apt::isPackageName("g++-12"));
        // A name that begins with a dash would be read by the tool as an option, so it must never
        // pass as a package.
        QVERIFY(!apt::isPackageName("-y") && !apt::isPackageName("--purge") && !apt::isPackageName("a b"));
        QVERIFY(apt::isSnapName("hello-world") && !apt::isSnapName("--purge"));
    }

    // The simulation lists what goes with its sizes, and refuses what must stay, with the reason.
    void simulationPlansAndRefuses_data()
    {
        // Qt Test runs the slot of the same name once for each row here, and each run builds its
        // own PackageHost.
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("warned");
        // Goes to noteforge-data only. In the row with priority required it is therefore the
        // package pulled in, not the one asked for, that stops the removal.
        QTest::addColumn<QString>("priority");
        QTest::addColumn<QString>("keptPackage");
        QTest::addColumn<QString>("refusal"); // a part of it; empty: it may go
        QTest::newRow("a dependent pulled in")
            << QStringList { "noteforge-data", "noteforge" } << QStringList() << "optional" << QString() << QString();
        // The facts table calls noteforge neither essential nor protected, so the refusal has to
        // come from apt's warning alone.
        QTest::newRow("apt's essential warning")
            << QStringList { "noteforge" } << QStringList { "noteforge" } << "optional" << QString() << "系统必需";
        QTest::newRow("priority required") << QStringList { "noteforge-data", "noteforge" } << QStringList()
                                           << "required" << QString() << "Priority: required";
        // mystery appears in the simulation but has no row in the facts. What cannot be checked is
        // refused, not taken as harmless.
        QTest::newRow("a package dpkg does not describe")
            << QStringList { "noteforge-data", "noteforge", "mystery" } << QStringList() << "optional" << QString()
            << "无法确认将被移除的 mystery";
        QTest::newRow("the desktop session's")
            << QStringList { "noteforge-data", "noteforge" } << QStringList() << "optional"
            << "noteforge-data"
            << "提供当前的桌面会话";
    }
    void simulationPlansAndRefuses()
    {
        QFETCH(QStringList, removed);
        QFETCH(QStringList, warned);
        QFETCH(QString, priority);
        QFETCH(QString, keptPackage);
        QFETCH(QString, refusal);
        PackageHost host;
        host.willRemove(removed, warned);
        host.facts(
            { { "noteforge", "no", "no", "optional", "3650" }, { "noteforge-data", "no", "no", priority, "251" } });
        // The caller supplies the reason with the package, and the refusal has to carry that text
        // on to the user.
        QList<PackageRemoval::Kept> kept;
        if (!keptPackage.isEmpty())
            kept.append({ keptPackage, QStringLiteral("提供当前的桌面会话") });
        const PackagePlan plan = PackageRemoval::simulate({ "noteforge" }, kept);
        // The names are filled in for a refused plan too, in apt's order.
        QCOMPARE(plan.names(), removed);
        // Only the package asked for is passed on, and the "--" ends the options, so what follows
        // can only be read as names.
        QCOMPARE(host.toolLog("apt-get"), QStringList { "-s remove -- noteforge" });
        if (refusal.isEmpty()) {
            QVERIFY(plan.ok());
            // apt's order puts the dependent first. Its 251 KiB become 251 * 1024 = 257024 bytes.
            QCOMPARE(plan.removed.first(), PackagePlan::Package({ "noteforge-data", 251 * 1024 }));
            // The total covers the dependent as well: 3901 KiB, or 3994624 bytes.
            QCOMPARE(plan.totalSize(), (3650 + 251) * 1024);
        } else {
            QVERIFY(!plan.ok());
            QVERIFY2(plan.refusal->contains(refusal), qPrintable(*plan.refusal));
        }
    }

    // The session entry the display manager started names the packages that must stay.
    void keepsTheSessionsPackage()
    {
        PackageHost host;
        // The file's base name, plume, is what the session variable below has to match. Its Exec
        // line leads on to the program, which another package owns.
        const Path session = host.tree.file(host.tree.root() / "usr-share/xsessions/plume.desktop",
            "[Desktop Entry]\nName=Plume\nExec=" + QByteArray(host.tree.root().c_str()) + "/usr/bin/plume-session\n");
        const Path program = host.program(host.tree.root() / "usr/bin/plume-session");
        host.package("plume-session", { QString::fromStdString(session.native()) });
        host.package("plume-core", { QString::fromStdString(program.native()) });
        qputenv("XDG_SESSION_DESKTOP", "plume");
        const QList<PackageRemoval::Kept> kept = PackageRemoval::keptPackages();
        // Unset before the checks: a failing QCOMPARE returns from the function at once and would
        // leave the variable set for later tests.
        qunsetenv("XDG_SESSION_DESKTOP");
        QCOMPARE(kept.size(), 2);
        // The owner of the session entry comes first, then the owner of the program it starts;
        // keeping only the first would let the program be removed.
        QCOMPARE(kept[0].package, QString("plume-session"));
        QCOMPARE(kept[1].package, QString("plume-core"));
    }

    // One authorisation runs apt-get remove -y with every confirmed package as an argument vector, never purge
    // nor autoremove; the user's leftovers then go to the Trash; the outcome names the packages.
    void removesTheConfirmedPackagesAsRoot()
    {
        PackageHost host;
        const InstalledApp app = host.packagedApp("noteforge", "noteforge", "NoteForge");
        // Both packages are in the simulation although only noteforge is asked for below, so the
        // confirmed set is larger than the request.
        host.willRemove({ "noteforge-data", "noteforge" });
        host.facts(
            { { "noteforge", "no", "no", "optional", "3650" }, { "noteforge-data", "no", "no", "optional", "251" } });
        const PackagePlan packages = PackageRemoval::simulate({ "noteforge" }, {});
        QVERIFY(packages.ok());
        const Path config = host.tree.folder(QStringLiteral("~/.config/NoteForge"));
        Cleaner::RemoveOptions options;
        // Settles what kind of removal this is. The simulated package plan is added separately
        // below, and both travel in the options.
        options.plan = AppRemoval::plan(app, QList<InstalledApp> { app });
        QCOMPARE(toString(options.plan->kind), QString("package"));
        options.packages = packages;
        const Cleaner::AppRemovalOutcome outcome = QCoro::waitFor(
            Cleaner::removeApplication(app, { ScanEntry { config, 0, std::nullopt, true } }, std::nullopt, options));
        // One log entry means one authorisation. The helper gets the full confirmed list, the
        // dependent included, with a flag of its own for each package.
        QCOMPARE(host.elevatorLog(),
            QStringList { host.toolPath("remove") + " --apt-remove noteforge-data --apt-remove noteforge --" });
        // The root side simulates the same removal again before it runs it.
        QCOMPARE(host.toolLog("apt-get"),
            QStringList({ "-s remove -- noteforge", "-s remove -- noteforge-data noteforge",
                "remove -y -- noteforge-data noteforge" }));
        QVERIFY(outcome.gone);
        QCOMPARE(outcome.packagesRemoved, QStringList({ "noteforge-data", "noteforge" }));
        // The freed size is the sum of the two packages, 3650 and 251 KiB; the leftover folder
        // adds nothing to it.
        QCOMPARE(outcome.report.freed, (3650 + 251) * 1024);
        // Files that went with the package and leftovers moved to the Trash are reported in the
        // same list; only the latter need a place in the trash map.
        QVERIFY(outcome.report.removed.contains(app.url));
        QVERIFY(outcome.report.removed.contains(config));
        QVERIFY(outcome.report.trashMap.contains(config)); // can be put back
        QVERIFY(!std::filesystem::exists(config));
        QVERIFY(outcome.report.failures.isEmpty());
    }

    // Nothing goes when the elevator refuses, when the confirmation had a refusal, or when apt as root would
    // now remove more than was confirmed; the leftovers stay too.
    void nothingGoesUnlessConfirmedAndAuthorised_data()
    {
        // The script body that stands in for the elevator. It either refuses or, with exec "$@",
        // runs the helper it is given.
        QTest::addColumn<QByteArray>("elevator");
        QTest::addColumn<bool>("essential");
        QTest::addColumn<bool>("changedMeanwhile");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("elevations");
        // 126 is the code pkexec returns when the user dismisses the dialog, and it has to be
        // reported as a cancelled authorisation, not as a failed removal.
        QTest::newRow("elevator refuses") << QByteArray("exit 126") << false << false << "已取消授权，未移除" << 1;
        // No elevation is expected here: the plan is already refused, so the user must not be
        // asked for a password.
        QTest::newRow("essential package") << QByteArray("exec \"$@\"") << true << false << "系统必需" << 0;
        // The user does authorise this one. The helper then simulates again as root, finds a
        // package that was not confirmed and stops before the real run.
        QTest::newRow("apt would now remove more")
            << QByteArray("exec \"$@\"") << false << true << "would also remove noteforge-extra" << 1;
    }
    void nothingGoesUnlessConfirmedAndAuthorised()
    {
        QFETCH(QByteArray, elevator);
        QFETCH(bool, essential);
        QFETCH(bool, changedMeanwhile);
        QFETCH(QString, reason);
        QFETCH(int, elevations);
        PackageHost host;
        host.elevator(elevator);
        const InstalledApp app = host.packagedApp("noteforge", "noteforge", "NoteForge");
        host.willRemove({ "noteforge" }, essential ? QStringList { "noteforge" } : QStringList());
        host.facts({ { "noteforge", "no", "no", "optional", "3650" } });
        const PackagePlan packages = PackageRemoval::simulate({ "noteforge" }, {});
        QCOMPARE(packages.ok(), !essential);
        // Must come after the plan was made, so that the confirmed list holds one package while
        // the helper's own simulation shows two.
        if (changedMeanwhile)
            host.willRemove({ "noteforge", "noteforge-extra" });
        const Path config = host.tree.folder(QStringLiteral("~/.config/NoteForge"));
        Cleaner::RemoveOptions options;
        options.plan = AppRemoval::plan(app, QList<InstalledApp> { app });
        options.packages = packages;
        const Cleaner::AppRemovalOutcome outcome = QCoro::waitFor(
            Cleaner::removeApplication(app, { ScanEntry { config, 0, std::nullopt, true } }, std::nullopt, options));
        QVERIFY(!outcome.gone);
        QCOMPARE(host.elevatorLog().size(), elevations);
        // Simulations may be in the log; only the real run, with -y, must be missing.
        QVERIFY(!host.toolLog("apt-get").contains(QStringLiteral("remove -y -- noteforge")));
        // The leftovers are checked together with the entry, because clearing settings while the
        // application stays would lose the user's data for nothing.
        QVERIFY(std::filesystem::exists(app.url) && std::filesystem::exists(config));
        // The whole attempt gives one failure with one reason, not one for the package and another
        // for each leftover.
        QCOMPARE(outcome.report.failures.size(), 1);
        QVERIFY2(outcome.report.failures[0].reason.contains(reason), qPrintable(outcome.report.failures[0].reason));
        QVERIFY(outcome.packagesRemoved.isEmpty());
    }

    // Several packaged applications and a snap: one authorisation, one apt run.
    void batchIsOneRun()
    {
        PackageHost host;
        const InstalledApp a = host.packagedApp("noteforge", "noteforge", "NoteForge");
        const InstalledApp b = host.packagedApp("pixelmill", "pixelmill", "PixelMill");
        const Path snapFolder
            = host.tree.folder(QString::fromStdString((host.tree.root() / "snap/hello/current").native()));
        // The fake removes the whole snap folder whatever its arguments are, so the log below is
        // what proves the right name was passed.
        host.fakeTool("snap", "rm -rf '" + QByteArray(snapFolder.parent_path().c_str()) + "'");
        InstalledApp snap;
        snap.url = snapFolder.parent_path();
        snap.name = "Hello";
        snap.bundleID = "hello";
        host.willRemove({ "noteforge", "pixelmill" });
        host.facts({ { "noteforge", "no", "no", "optional", "10" }, { "pixelmill", "no", "no", "optional", "20" } });
        const QList<InstalledApp> apps { a, b, snap };
        QList<RemovalPlan> plans;
        // Each application is planned against the full list, as the batch would be by the caller.
        for (const InstalledApp& app : apps)
            plans.append(AppRemoval::plan(app, apps));
        QCOMPARE(toString(plans[2].kind), QString("snap"));
        // One simulation covers both packages, as apt will remove them in one run; the snap gets a
        // plan of its own, since apt knows nothing of it.
        const PackagePlan packages = PackageRemoval::simulate({ "noteforge", "pixelmill" }, {});
        const QList<Cleaner::AppRemovalOutcome> outcomes = QCoro::waitFor(
            Cleaner::removePackageApplications(apps, plans, { packages, PackageRemoval::snapPlan("hello", 0) }));
        // Packages and snap travel in one helper call, so the user authorises once for all three.
        QCOMPARE(host.elevatorLog(),
            QStringList {
                host.toolPath("remove") + " --apt-remove noteforge --apt-remove pixelmill --snap-remove hello --" });
        // The filter drops the simulations, which are logged by the same tool.
        QCOMPARE(host.toolLog("apt-get").filter("remove -y"), QStringList { "remove -y -- noteforge pixelmill" });
        QCOMPARE(host.toolLog("snap"), QStringList { "remove -- hello" });
        QCOMPARE(outcomes.size(), 3);
        for (const Cleaner::AppRemovalOutcome& o : outcomes)
            QVERIFY(o.gone);
        // Outcomes keep the order of the applications, and each counts its own package: pixelmill
        // gets 20 KiB, not the 30 KiB of the whole run.
        QCOMPARE(outcomes[1].report.freed, 20 * 1024);
    }

    // An entry of the user's own belongs to the user whatever program it starts; a packaged application is
    // sized by the package that owns its program, and removed with the entry's package too.
    void ownerAndSize()
    {
        PackageHost host;
        // Gives the program an owner, so a plan that went by the program alone would remove
        // coreutils for the sake of a web shortcut.
        host.package("coreutils", { "/usr/bin/true" });
        const Path webApp = host.desktopEntry(
            QStringLiteral("chrome-webmail"), QStringLiteral("网页邮箱"), QStringLiteral("/usr/bin/true --app=mail"));
        InstalledApp web;
        web.url = webApp;
        web.name = "网页邮箱";
        web.executable = Path("/usr/bin/true");
        const RemovalPlan own = AppRemoval::plan(web, QList<InstalledApp> { web });
        QCOMPARE(toString(own.kind), QString("userEntry"));
        // The target is the user's own entry file; the program it starts is left alone.
        QCOMPARE(own.target, std::optional(webApp));

        const Path vim = host.program(host.tree.root() / "usr/bin/vim.basic");
        const Path entry = host.tree.file(host.tree.root() / "usr-share/applications/vim.desktop",
            "[Desktop Entry]\nType=Application\nName=Vim\nExec=" + QByteArray(vim.c_str()) + "\n");
        // The program and its menu entry belong to different packages, so the plan has to look up
        // both paths.
        host.package("vim", { QString::fromStdString(vim.native()) });
        host.package("vim-common", { QString::fromStdString(entry.native()) });
        test::UninstallerHost::write(
            host.db() / "status", "Package: vim-common\nInstalled-Size: 251\n\nPackage: vim\nInstalled-Size: 3650\n");
        InstalledApp app;
        app.url = entry;
        app.name = "Vim";
        app.executable = vim;
        const RemovalPlan plan = AppRemoval::plan(app, QList<InstalledApp> { app });
        QCOMPARE(toString(plan.kind), QString("package"));
        QCOMPARE(plan.package, std::optional<QString>("vim"));
        // The program's package leads and the entry's follows. Without the second, the menu entry
        // would stay behind after the removal.
        QCOMPARE(plan.packages, QStringList({ "vim", "vim-common" }));
        // Only vim's 3650 KiB count, which is 3737600 bytes; the 251 KiB of vim-common are left
        // out although that package goes too.
        QCOMPARE(AppRemoval::measure(app, plan), 3650 * 1024);
    }
};

QV_TEST_MAIN_CORE(TestPackageRemoval)
#include "test_package_removal.moc"
