/*
 * Checks how an application is removed: first which plan AppRemoval::plan picks for the different
 * ways of installing one, then what Cleaner::removeApplication does with real files and real child
 * processes. A test sets up an UninstallerHost, describes the application by hand through
 * desktopApp, runs the coroutine to its end with QCoro::waitFor and compares the report with the
 * file tree and the logs of the fake tools. The host has to exist before anything is planned,
 * because it sets the profile and the environment of the whole process. Children that a test
 * starts are killed and collected by that test. Where only the choice of processes matters, a
 * made-up /proc takes the place of running programs.
 */
#include "core/InstalledApp.h"
#include "platform/HostRoot.h"
#include "platform/RunningApps.h"
#include "support/TestMain.h"
#include "uninstaller/AppRemoval.h"
#include "uninstaller/UninstallerFixture.h"

#include <qcoro/qcorotask.h>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using Kind = RemovalPlan::Kind;

namespace {

// Nothing is read from the entry, so a test can describe an application whose files do not exist.
// The program is left empty for Flatpak, Snap and other applications that are known by their
// folder or image alone.
InstalledApp desktopApp(const Path& entry, const QString& name, const QString& id, std::optional<Path> program)
{
    InstalledApp app;
    app.url = entry;
    app.name = name;
    app.bundleID = id;
    app.executable = program;
    return app;
}

// A child that runs the program and ignores SIGTERM when asked (the ignored signal survives exec).
pid_t spawn(const Path& program, bool ignoreTerm)
{
    // The programs are copies of sleep, so the argument 60 bounds the child's life even when a
    // test stops before killing it. A failed exec ends in _exit, which skips the exit handlers and
    // buffers inherited from the test.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (ignoreTerm)
            ::signal(SIGTERM, SIG_IGN);
        ::execl(program.c_str(), program.filename().c_str(), "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Until exec has happened the child still runs our own program.
    for (int i = 0; i < 200; ++i) {
        // Looks up to 200 times, 10 ms apart, so about two seconds. An unreadable link gives an
        // empty path, which does not match. The pid is returned even when the time runs out, so
        // the caller has to check the child itself.
        std::error_code ec;
        if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == program)
            break;
        ::usleep(10'000);
    }
    return pid;
}

// Works for children of this process: waitpid gives 0 while the child runs. If it has ended, this
// call collects it, its status is lost, and a later waitpid for the same pid fails.
bool alive(pid_t pid)
{
    return ::waitpid(pid, nullptr, WNOHANG) == 0;
}

// Whether the program runs the file (until exec it still runs this test).
bool runs(pid_t pid, const Path& program)
{
    // A pid that has gone gives an empty path and so false. The same holds for a program whose
    // file was deleted, because the kernel then adds " (deleted)" to the link's text.
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == program;
}

// Whether the process's environment, as /proc shows it, names the menu entry it was started from.
bool showsEntry(pid_t pid)
{
    // The "=" belongs to the search text: without it the variable ending in _PID would match as
    // well.
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    return file.open(QIODevice::ReadOnly) && file.readAll().contains("GIO_LAUNCHED_DESKTOP_FILE=");
}

// What a menu launch leaves: a process started from the entry (both variables, the pid its own) that has
// started another program, which inherited the same environment.
struct Launch {
    pid_t launched = 0;
    // Not a child of the test but of the launched process. It is 0 when no pid came back through
    // the pipe.
    pid_t descendant = 0;
};
// Forks twice: the first child becomes the launched program, its own child the descendant. The
// descendant's pid is known just to the first child, so it travels back through a pipe before that
// child turns into the program.
Launch launchFromEntry(const Path& entry, const Path& program, const Path& other)
{
    std::string file = "GIO_LAUNCHED_DESKTOP_FILE=" + entry.native();
    // Filled in by the child with its own pid; nothing is allocated after the fork.
    std::string launcher = "GIO_LAUNCHED_DESKTOP_FILE_PID=" + std::string(20, '\0');
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        char digits[20];
        int n = 0;
        // The digits come out last first and are then written back in reverse: pid 4711 is
        // collected as 1, 1, 7, 4 and stored as "4711". The zero bytes left of the 20 end the
        // string, so no terminator has to be written.
        for (pid_t v = ::getpid(); v > 0; v /= 10)
            digits[n++] = char('0' + v % 10);
        char* at = launcher.data() + launcher.find('=') + 1;
        while (n > 0)
            *at++ = digits[--n];
        char* environment[] = { file.data(), launcher.data(), nullptr };
        // Forked once the launcher's pid is in the environment, so both programs carry the same
        // two variables. In the descendant the pid named there is therefore not its own, which is
        // the difference the matching has to notice.
        const pid_t child = ::fork();
        if (child == 0) {
            ::execle(other.c_str(), "editor", "60", static_cast<char*>(nullptr), environment);
            ::_exit(127);
        }
        (void)!::write(channel[1], &child, sizeof child);
        ::close(channel[1]);
        ::execle(program.c_str(), "demo", "60", static_cast<char*>(nullptr), environment);
        ::_exit(127);
    }
    ::close(channel[1]);
    Launch out { pid, 0 };
    // A short or failed read is turned into 0, so the caller needs a single check on the
    // descendant.
    if (::read(channel[0], &out.descendant, sizeof out.descendant) != sizeof out.descendant)
        out.descendant = 0;
    ::close(channel[0]);
    // The kernel names the new program before it lays out the new environment: both must show.
    for (int i = 0; i < 200
         && !(runs(out.launched, program) && runs(out.descendant, other) && showsEntry(out.launched)
             && showsEntry(out.descendant));
         ++i)
        ::usleep(10'000);
    return out;
}

// One process folder of a fixture /proc, laid out as the kernel writes it.
void fixtureProcess(const Path& root, pid_t pid, const QByteArray& exe, const QByteArray& cgroup,
    const QByteArray& environ = QByteArray("HOME=/h\0", 7))
{
    // Fields 1 to 4 of stat are written by hand, and the loop adds 5 to 30. Field 22, the start
    // time, is 5000 plus the pid, so pid 4242 gets 9242 and no two fixture processes share a start
    // time. The other fields are fillers such as 1005 for field 5, apart from the flags in field
    // 9.
    const Path f = root / "proc" / std::to_string(pid);
    std::filesystem::create_directories(f);
    QByteArray stat = QByteArray::number(pid) + " (demo) S 1";
    for (int field = 5; field <= 30; ++field)
        stat += ' ' + QByteArray::number(field == 9 ? 0x400100 : field == 22 ? 5000 + pid : 1000 + field);
    test::UninstallerHost::write(f / "stat", stat + '\n');
    // The real, effective, saved and file system ids are the same, namely those of the user
    // running the test, so the made-up process belongs to that user.
    const QByteArray uid = QByteArray::number(::getuid());
    test::UninstallerHost::write(
        f / "status", "Name:\tdemo\nState:\tS\nUid:\t" + uid + '\t' + uid + '\t' + uid + '\t' + uid + "\n");
    test::UninstallerHost::write(f / "comm", "demo\n");
    // The kernel ends each argument with a zero byte, so the program's path gets one too.
    test::UninstallerHost::write(f / "cmdline", exe + '\0');
    test::UninstallerHost::write(f / "cgroup", cgroup);
    test::UninstallerHost::write(f / "environ", environ);
    // The target need not exist: a link may dangle, and its text is enough to say which program
    // the process runs.
    std::filesystem::create_symlink(exe.toStdString(), f / "exe");
}

} // namespace

// Slots that touch files build a host of their own on the stack. A failing QVERIFY or QCOMPARE
// returns from the slot, so the host's destructor still puts profile, environment and folders back
// before the next slot starts.
class TestAppRemoval : public QObject {
    Q_OBJECT

private slots:
    // Plans only and removes nothing, so one host can hold an application of each kind side by
    // side. Each plan is computed from the files on disk together with the list of installed
    // applications.
    void plansByKind()
    {
        test::UninstallerHost host;
        const Path appImage = host.program(host.tree.path("~/Applications/Demo.AppImage"));
        // The field code after the path is there on purpose: the entry still has to be recognised
        // as belonging to the image, and it turns up in the plan's extras below.
        const Path integration = host.desktopEntry(QStringLiteral("appimagekit-demo"), QStringLiteral("Demo"),
            QString::fromStdString(appImage.native()) + QStringLiteral(" %U"));

        const Path a = host.program(host.opt() / "vendor/a/bin/a");
        const Path b = host.program(host.opt() / "vendor/b/bin/b");
        const Path entryA
            = host.desktopEntry(QStringLiteral("vendor-a"), QStringLiteral("A"), QString::fromStdString(a.native()));
        const Path entryB
            = host.desktopEntry(QStringLiteral("vendor-b"), QStringLiteral("B"), QString::fromStdString(b.native()));
        // Both programs sit directly in one bin folder, so no folder exists that holds one without
        // the other.
        const Path shared1 = host.program(host.opt() / "bin/one");
        const Path shared2 = host.program(host.opt() / "bin/two");

        // A package's entry is the package's; the user's own entry for the same program is the user's.
        const Path owned = host.program(host.opt() / "pkg/bin/tool");
        const Path ownedEntry = host.tree.file(Path("usr-share/applications/tool.desktop"),
            "[Desktop Entry]\nType=Application\nName=Tool\nExec=" + QByteArray::fromStdString(owned.native()) + "\n");
        // The list names the program and the packaged entry but not the user's launcher. That
        // alone separates the two plans further down, which share the same program.
        host.package(QStringLiteral("vendor-tool"),
            { QString::fromStdString(owned.native()), QString::fromStdString(ownedEntry.native()) });
        const Path userLauncher = host.desktopEntry(
            QStringLiteral("tool-launcher"), QStringLiteral("Tool"), QString::fromStdString(owned.native()));

        // Lies in the user's own Flatpak installation; the exports folder made next stands beside
        // app, as in a real one.
        const Path flatpak = host.tree.folder(QStringLiteral("~/.local/share/flatpak/app/org.demo.App"));
        host.tree.folder(QStringLiteral("~/.local/share/flatpak/exports/share"));
        const Path snap = host.tree.folder(QString::fromStdString((host.tree.root() / "snap/hello/current").native()));
        const Path elsewhere
            = host.desktopEntry(QStringLiteral("sh"), QStringLiteral("Shell"), QStringLiteral("/bin/sh"));

        // The list gives the planner the neighbours to respect: a and b share the vendor folder,
        // one and two share bin. The entries below /x do not exist.
        const QList<InstalledApp> installed {
            desktopApp(entryA, "A", "vendor-a", a),
            desktopApp(entryB, "B", "vendor-b", b),
            desktopApp(Path("/x/one.desktop"), "One", "one", shared1),
            desktopApp(Path("/x/two.desktop"), "Two", "two", shared2),
        };

        const RemovalPlan image
            = AppRemoval::plan(desktopApp(appImage, "Demo", "appimagekit-demo", appImage), installed);
        QCOMPARE(toString(image.kind), toString(Kind::appImage));
        // The image is the target and its menu entry goes along as an extra. Both lie in the home
        // folder, so no administrator is needed.
        QCOMPARE(image.target, std::optional(appImage));
        QCOMPARE(image.extras, QList<Path>({ integration }));
        QVERIFY(!image.viaAdmin);

        // Two applications in one vendor folder: each removes only its own folder, through the administrator.
        const RemovalPlan folder = AppRemoval::plan(installed[0], installed);
        // The target is the highest folder that holds no other listed program: vendor also
        // contains b, so the plan stops at vendor/a.
        QCOMPARE(toString(folder.kind), toString(Kind::appFolder));
        QCOMPARE(folder.target, std::optional(host.opt() / "vendor/a"));
        QCOMPARE(folder.extras, QList<Path>({ entryA }));
        QVERIFY(folder.viaAdmin);
        // Alone in it, the whole vendor folder is its own.
        QCOMPARE(AppRemoval::plan(installed[0], QList<InstalledApp> { installed[0] }).target,
            std::optional(host.opt() / "vendor"));
        // Programs that share one folder have none of their own.
        QCOMPARE(toString(AppRemoval::plan(installed[2], installed).kind), toString(Kind::other));

        // readOnly() is false for a package while readOnlyReason() still has a text. A removal
        // without options refuses such an application with that same text, as
        // readOnlyApplicationIsNeverTouched shows.
        const RemovalPlan package = AppRemoval::plan(desktopApp(ownedEntry, "Tool", "tool", owned), installed);
        QCOMPARE(toString(package.kind), toString(Kind::package));
        QVERIFY(!package.readOnly());
        QCOMPARE(package.packages, QStringList { "vendor-tool" });
        QCOMPARE(
            package.readOnlyReason(), QStringLiteral("此应用由软件包 vendor-tool 管理，请用系统的软件包管理器卸载"));
        // Same program as above, but the entry at the application's url is in no package's list.
        // The plan takes the entry alone and names no package.
        const RemovalPlan launcher
            = AppRemoval::plan(desktopApp(userLauncher, "Tool", "tool-launcher", owned), installed);
        QCOMPARE(toString(launcher.kind), toString(Kind::userEntry));
        QCOMPARE(launcher.target, std::optional(userLauncher));
        QVERIFY(launcher.packages.isEmpty());

        // No program is given, so the deployment folder has to be enough to recognise a Flatpak.
        // It lies in the user's installation, hence not a system one;
        // systemFlatpakUninstallsAsRoot covers the opposite case.
        const RemovalPlan fp = AppRemoval::plan(desktopApp(flatpak, "Demo", "org.demo.App", std::nullopt), installed);
        QCOMPARE(toString(fp.kind), toString(Kind::flatpak));
        QCOMPARE(fp.flatpakId, QStringLiteral("org.demo.App"));
        QVERIFY(!fp.flatpakSystem);

        // The url is the folder above "current", that is snap/hello in the profile's snap folder,
        // and the reason names the snap to remove by hand.
        const RemovalPlan sn
            = AppRemoval::plan(desktopApp(snap.parent_path(), "Hello", "hello", std::nullopt), installed);
        QCOMPARE(toString(sn.kind), toString(Kind::snap));
        QCOMPARE(sn.readOnlyReason(), QStringLiteral("此应用是 Snap 软件包，请用 snap remove hello 卸载"));

        // An entry of the user's own that runs a program of the machine is the user's entry alone.
        const RemovalPlan own = AppRemoval::plan(desktopApp(elsewhere, "Shell", "sh", Path("/bin/sh")), installed);
        QCOMPARE(toString(own.kind), toString(Kind::userEntry));
        QCOMPARE(own.target, std::optional(elsewhere));
        // The program is the same /bin/sh, but this entry lies outside the user's applications
        // folder. That leaves nothing the plan may take, and it ends as the kind that gives a
        // reason instead of a target.
        const Path systemEntry = host.tree.file(
            Path("usr-share/applications/sh.desktop"), "[Desktop Entry]\nType=Application\nName=Sh\nExec=/bin/sh\n");
        const RemovalPlan other = AppRemoval::plan(desktopApp(systemEntry, "Sh", "sh", Path("/bin/sh")), installed);
        QCOMPARE(toString(other.kind), toString(Kind::other));
        QCOMPARE(other.readOnlyReason(), QStringLiteral("无法确定此应用的安装位置，未移除"));
    }

    void flatpakIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");
        QTest::newRow("three parts") << "org.demo.App" << true;
        QTest::newRow("dash and underscore") << "io.git_hub.my-app" << true;
        QTest::newRow("two parts") << "demo.App" << false;
        QTest::newRow("empty part") << "org..App" << false;
        // Valid, since the rule looks at the parts and their characters and not at leading dashes.
        // For that reason the uninstall command puts "--" before the id, which the tool logs below
        // confirm.
        QTest::newRow("option") << "--system.a.b" << true;
        QTest::newRow("space") << "org.demo.App x" << false;
        QTest::newRow("slash") << "org/demo.App.x" << false;
        QTest::newRow("quote") << "org.de'mo.App" << false;
    }
    void flatpakIds()
    {
        QFETCH(QString, id);
        QFETCH(bool, valid);
        QCOMPARE(AppRemoval::isValidFlatpakId(id), valid);
    }

    void secondCopyMarksEverythingShared()
    {
        test::UninstallerHost host;
        // The two images differ in path, name and id, and only by their version, yet they have to
        // count as copies of one application. The paths need not exist, as names and ids decide
        // here.
        const InstalledApp old = desktopApp(Path("/a/Demo-1.0.AppImage"), "Demo 1.0", "Demo-1.0", std::nullopt);
        const InstalledApp live = desktopApp(Path("/b/Demo-2.0.AppImage"), "Demo 2.0", "Demo-2.0", std::nullopt);
        const InstalledApp unrelated = desktopApp(Path("/c/Other.AppImage"), "Other", "Other", std::nullopt);
        const QList<ScanEntry> found { { host.tree.path("~/.config/Demo"), 10, std::nullopt, true } };
        QVERIFY(AppRemoval::hasSecondCopy(old, { old, live }));
        // The list contains the application itself, which must not be taken for its own second
        // copy.
        QVERIFY(!AppRemoval::hasSecondCopy(old, { old, unrelated }));
        // With another copy installed the leftovers may be in use by it, so the one found entry is
        // reported as shared. Without one the result is empty.
        QCOMPARE(AppRemoval::sharedLeftoverPaths(old, found, { old, live }).size(), size_t(1));
        QVERIFY(AppRemoval::sharedLeftoverPaths(old, found, { old, unrelated }).empty());
        // Name and path differ and the id differs only in case, "demo-1.0" against "Demo-1.0",
        // which is still a match.
        const InstalledApp sameId = desktopApp(Path("/d/x.desktop"), "Else", "demo-1.0", std::nullopt);
        QVERIFY(AppRemoval::hasSecondCopy(old, { old, sameId }));
    }

    void removesRunningAppImageWithItsEntryAndLeftovers()
    {
        test::UninstallerHost host;
        const Path appImage = host.program(host.tree.path("~/Applications/Demo.AppImage"));
        const Path entry = host.desktopEntry(
            QStringLiteral("appimagekit-demo"), QStringLiteral("Demo"), QString::fromStdString(appImage.native()));
        // The leftover handed to the removal is the folder, not the file in it; the file gives it
        // 4096 real bytes.
        const Path config = host.tree.file(QStringLiteral("~/.config/Demo/settings.ini"), 4096).parent_path();
        // The same program elsewhere is another copy and keeps running.
        const Path copy = host.program(host.tree.root() / "elsewhere/Demo.AppImage");

        // Ignores SIGTERM, so a polite request is not enough and the removal has to go on to
        // SIGKILL.
        const pid_t stubborn = spawn(appImage, true);
        const pid_t other = spawn(copy, false);
        QVERIFY(alive(stubborn));

        InstalledApp app = desktopApp(appImage, "Demo", "appimagekit-demo", appImage);
        Cleaner::RemoveOptions options;
        options.matchByPathOnly = true;
        // The leftovers are passed in as if a scan had found them. waitFor keeps the event loop
        // turning until the coroutine is done, so the outcome is complete when it returns.
        const Cleaner::AppRemovalOutcome outcome = QCoro::waitFor(
            Cleaner::removeApplication(app, { ScanEntry { config, 4096, std::nullopt, true } }, std::nullopt, options));

        int status = 0;
        // Waits without a limit of its own, but the program sleeps for 60 seconds at most. If
        // nobody had ended it, it would exit normally and the WIFSIGNALED check would fail.
        QCOMPARE(::waitpid(stubborn, &status, 0), stubborn);
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGKILL);
        QVERIFY(alive(other));
        ::kill(other, SIGKILL);
        ::waitpid(other, nullptr, 0);

        const CleanReport& r = outcome.report;
        // The message guards first(), which must not be called on an empty list.
        QVERIFY2(r.failures.isEmpty(), qPrintable(r.failures.isEmpty() ? QString() : r.failures.first().reason));
        QVERIFY(outcome.gone);
        // The order is part of the check: leftovers first, then the application, and its menu
        // entry last.
        QCOMPARE(r.removed, QList<Path>({ config, appImage, entry }));
        QCOMPARE(r.trashMap.size(), 3);
        QVERIFY(!std::filesystem::exists(appImage) && !std::filesystem::exists(entry));
        QVERIFY(std::filesystem::exists(r.trashMap.value(appImage)));
        QVERIFY(r.trashedBytes > 4096); // the program was measured, not taken as 0
        // Everything went to the Trash here, so the two sums agree. A Flatpak removal frees space
        // with nothing trashed.
        QCOMPARE(r.freed, r.trashedBytes);
    }

    void processesByScopeAndPath()
    {
        test::UninstallerHost host;
        QTemporaryDir proc;
        const Path root(proc.path().toStdString());
        const QByteArray other = "0::/user.slice/session-2.scope\n";
        // Its program lies elsewhere; only the scope in its cgroup, which contains the
        // application's id, ties it to the application.
        fixtureProcess(root, 4242, "/opt/elsewhere/bin/demo",
            "0::/user.slice/user-0.slice/user@0.service/app.slice/app-gnome-org.demo.App-4242.scope\n");
        fixtureProcess(root, 4300, "/h/Applications/Demo/bin/demo", other);
        // A mounted AppImage runs from a folder below /tmp, so its program path says nothing. The
        // APPIMAGE variable names the file it was started from.
        fixtureProcess(root, 4400, "/tmp/.mount_Demo/AppRun", other, QByteArray("APPIMAGE=/h/Applications/Demo\0", 31));
        // "Demo-old" begins with the same letters as "Demo" but is another folder. Paths therefore
        // have to be compared by component and not as plain text.
        fixtureProcess(root, 4500, "/h/Applications/Demo-old/bin/demo", other);
        // Started from the application's menu entry, and a program that process started in turn.
        const QByteArray entry = "GIO_LAUNCHED_DESKTOP_FILE=/h/.local/share/applications/org.demo.App.desktop\0"_qba;
        // The pid in the variable is the process's own, so it was started from the entry itself
        // and counts.
        fixtureProcess(root, 4600, "/usr/bin/env", other, entry + "GIO_LAUNCHED_DESKTOP_FILE_PID=4600\0"_qba);
        // Carries the same variables, but they name 4600 and not 4700: it inherited them from the
        // launched process and has to be left out.
        fixtureProcess(root, 4700, "/usr/bin/editor", other, entry + "GIO_LAUNCHED_DESKTOP_FILE_PID=4600\0"_qba);
        // The test's own pid is placed inside the application's folder, where the path would
        // match. It must be missing from both results all the same.
        fixtureProcess(root, ::getpid(), "/h/Applications/Demo/bin/tests", other);
        // Process lookups read the fixture's proc folder while this object lives; the real one is
        // back at the end of the slot.
        platform::HostRoot::ScopedTestRoot scoped(root);
        InstalledApp app = desktopApp(Path("/h/Applications/Demo"), "Demo", "org.demo.App", std::nullopt);
        // 4242 is found by its scope, 4300 by its path, 4400 by its image and 4600 by its entry.
        QCOMPARE(Cleaner::runningProcesses(app, app.url, false), QSet<qint32>({ 4242, 4300, 4400, 4600 }));
        // With a second copy installed only the path counts.
        QCOMPARE(Cleaner::runningProcesses(app, app.url, true), QSet<qint32>({ 4300, 4400 }));
    }

    // The application started from its menu entry is ended; the editor it opened inherited the entry's variables
    // and keeps running.
    void processStartedFromTheApplicationSurvives()
    {
        test::UninstallerHost host;
        // Looks at the test process itself: children start in the same cgroup, so a scope found
        // here would also be theirs.
        const std::optional<platform::RunningApps::RunningProcess> me = platform::RunningApps::processNow(::getpid());
        QVERIFY(me);
        if (me->scope)
            QSKIP("this test runs inside an application's scope, which names every process before the entry");
        // Orphans come back to this test, so the descendant can be collected once its parent ended.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        const Path appImage = host.program(host.tree.path("~/Applications/Demo.AppImage"));
        // The entry's file name without its ending is the id given to the application below, which
        // is how the variable in the process leads back to it.
        const Path entry = host.desktopEntry(
            QStringLiteral("org.demo.App"), QStringLiteral("Demo"), QString::fromStdString(appImage.native()));
        // Neither program lies below the application: only the entry ties them to it.
        const Path wrapper = host.program(host.tree.root() / "runtime/demo");
        const Path editor = host.program(host.tree.root() / "elsewhere/editor");
        const Launch launch = launchFromEntry(entry, wrapper, editor);
        QVERIFY(launch.descendant > 0);
        QVERIFY(runs(launch.launched, wrapper) && runs(launch.descendant, editor));
        // Makes sure the family is as intended before anything is removed. If the editor were not
        // a child of the launched process, its survival would prove nothing.
        QCOMPARE(platform::RunningApps::processNow(launch.descendant)->parentPid, launch.launched);

        const InstalledApp app = desktopApp(appImage, "Demo", "org.demo.App", appImage);
        // Asks for the selection first, without signals, so a failure here points at the matching
        // and not at the removal.
        QCOMPARE(Cleaner::runningProcesses(app, appImage, false), QSet<qint32>({ launch.launched }));
        const Cleaner::AppRemovalOutcome outcome
            = QCoro::waitFor(Cleaner::removeApplication(app, {}, std::nullopt, {}));

        int status = 0;
        // Polls with WNOHANG and keeps the status of the call that collects the child, which the
        // signal check below needs. alive() would not do, as it throws the status away.
        const bool launchedEnded = QTest::qWaitFor(
            [&] { return ::waitpid(launch.launched, &status, WNOHANG) == launch.launched; }, qv::test::waitLimitMs);
        // Taken before the cleanup, which kills the editor as well.
        const bool editorRuns = platform::RunningApps::processNow(launch.descendant) && runs(launch.descendant, editor);
        // The editor can be waited for although it is a grandchild: once its parent had ended it
        // was handed to this test, which made itself the subreaper.
        for (pid_t p : { launch.launched, launch.descendant }) {
            ::kill(p, SIGKILL);
            ::waitpid(p, nullptr, 0);
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        // These checks come after the cleanup, because a failing one leaves the slot at once and
        // would otherwise leave the editor running and the subreaper setting on.
        QVERIFY(launchedEnded);
        QVERIFY(WIFSIGNALED(status));
        QVERIFY(editorRuns);
        QVERIFY2(outcome.report.failures.isEmpty(),
            qPrintable(outcome.report.failures.isEmpty() ? QString() : outcome.report.failures.first().reason));
        QVERIFY(outcome.gone);
        QVERIFY(!std::filesystem::exists(appImage) && !std::filesystem::exists(entry));
    }

    void neverSignalsItself()
    {
        test::UninstallerHost host;
        // The program this test really runs, so the folder used as the application holds a live
        // process that matches by path: the test itself. Only the selection is asked for and
        // nothing is removed.
        const Path self = std::filesystem::read_symlink("/proc/self/exe");
        InstalledApp app = desktopApp(self.parent_path(), "Tests", "tests", std::nullopt);
        QVERIFY(!Cleaner::runningProcesses(app, self.parent_path(), true).contains(::getpid()));
    }

    void refusedTargetKeepsTheApplicationRunning()
    {
        test::UninstallerHost host;
        const Path program = host.program(host.opt() / "vendor/app/bin/app");
        const Path entry = host.desktopEntry(
            QStringLiteral("vendor-app"), QStringLiteral("App"), QString::fromStdString(program.native()));
        const InstalledApp app = desktopApp(entry, "App", "vendor-app", program);
        // Planned while no package knows the folder, so the plan is an ordinary folder removal.
        // The package list is written afterwards, which makes the plan out of date by the time it
        // is used.
        const RemovalPlan plan = AppRemoval::plan(app, QList<InstalledApp> { app });
        QCOMPARE(toString(plan.kind), toString(Kind::appFolder));
        // A package owns a file inside the folder the plan would remove.
        host.package(QStringLiteral("vendor-doc"),
            { QString::fromStdString((host.opt() / "vendor/app/share/doc/README").native()) });
        const pid_t running = spawn(program, false);

        Cleaner::RemoveOptions options;
        // Hands over the old plan, so the new owner has to be noticed by the check made at removal
        // time and not by the planning.
        options.plan = plan;
        const Cleaner::AppRemovalOutcome outcome
            = QCoro::waitFor(Cleaner::removeApplication(app, {}, std::nullopt, options));
        // The refusal has to come before any signal: ending a program that then stays installed
        // would cost the user its state for nothing.
        QVERIFY(alive(running));
        ::kill(running, SIGKILL);
        ::waitpid(running, nullptr, 0);
        QVERIFY(!outcome.gone);
        QCOMPARE(outcome.report.failures.size(), 1);
        QCOMPARE(outcome.report.failures.first().reason, QStringLiteral("安全校验未通过：属于软件包 vendor-doc"));
        QVERIFY(std::filesystem::exists(program) && std::filesystem::exists(entry));
        // The target was refused before the administrator was asked, so no prompt appears for a
        // removal that cannot happen.
        QVERIFY(host.elevatorLog().isEmpty());
    }

    void readOnlyApplicationIsNeverTouched()
    {
        test::UninstallerHost host;
        const Path program = host.program(host.opt() / "pkg/bin/tool");
        const Path entry = host.tree.file(Path("usr-share/applications/tool.desktop"),
            "[Desktop Entry]\nType=Application\nName=Tool\nExec=" + QByteArray::fromStdString(program.native()) + "\n");
        host.package(QStringLiteral("vendor-tool"),
            { QString::fromStdString(program.native()), QString::fromStdString(entry.native()) });
        // Passed in as a leftover below, to show that the refusal covers the application's data
        // too and not just its program.
        const Path config = host.tree.folder(QStringLiteral("~/.config/tool"));
        const pid_t running = spawn(program, false);
        const Cleaner::AppRemovalOutcome outcome = QCoro::waitFor(Cleaner::removeApplication(
            desktopApp(entry, "Tool", "tool", program), { ScanEntry { config, 0, std::nullopt, true } }, std::nullopt));
        QVERIFY(alive(running));
        ::kill(running, SIGKILL);
        ::waitpid(running, nullptr, 0);
        // The failure is booked on the application's url, here the entry, with the text the plan
        // gives as its reason.
        QCOMPARE(outcome.report.failures,
            QList<CleanFailure>(
                { { entry, QStringLiteral("此应用由软件包 vendor-tool 管理，请用系统的软件包管理器卸载") } }));
        QVERIFY(outcome.report.removed.isEmpty());
        QVERIFY(std::filesystem::exists(config) && std::filesystem::exists(entry));
    }

    // The folder outside home goes in one authorised run of the privileged remover, as an argument, never shell
    // text; a dismissed prompt removes nothing of it.
    void appFolderOutsideHomeGoesThroughTheAdministrator_data()
    {
        // The elevator column is the shell body of the fake elevator. exec "$@" stands for a
        // granted prompt and runs the remover as the current user.
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QByteArray>("elevator");
        QTest::addColumn<bool>("gone");
        QTest::newRow("accepted") << "vendor" << QByteArray("exec \"$@\"") << true;
        // The path has a quote and a blank in it. Pasted into a shell command it would fall apart,
        // while as a single argument it arrives whole.
        QTest::newRow("quote in the path") << "it's vendor" << QByteArray("exec \"$@\"") << true;
        // 126 is the status pkexec gives when its dialog is dismissed.
        QTest::newRow("dismissed") << "vendor" << QByteArray("exit 126") << false;
    }
    void appFolderOutsideHomeGoesThroughTheAdministrator()
    {
        QFETCH(QString, folder);
        QFETCH(QByteArray, elevator);
        QFETCH(bool, gone);
        test::UninstallerHost host;
        host.elevator(elevator);
        const Path program = host.program(host.opt() / folder.toStdString() / "bin/app");
        // The program is quoted in the Exec line because one row has a blank in its folder, which
        // would otherwise end the path early.
        const Path entry = host.desktopEntry(QStringLiteral("vendor-app"), QStringLiteral("App"),
            QLatin1Char('"') + QString::fromStdString(program.native()) + QLatin1Char('"'));
        // A unit of the user's that starts the program. It is handed in as a leftover and lies in
        // the home folder, so it needs no administrator.
        const Path unit = host.tree.file(Path(".config/systemd/user/vendor-app.service"),
            "[Service]\nExecStart=" + QByteArray::fromStdString(program.native()) + "\n");
        const InstalledApp app = desktopApp(entry, "App", "vendor-app", program);

        const Cleaner::AppRemovalOutcome outcome = QCoro::waitFor(
            Cleaner::removeApplication(app, { ScanEntry { unit, 10, std::nullopt, false } }, std::nullopt));
        const Path target = host.opt() / folder.toStdString();
        QCOMPARE(outcome.plan.target, std::optional(target));
        QCOMPARE(outcome.gone, gone);
        // The same single line is expected when the prompt is dismissed, because the fake elevator
        // logs its arguments before it runs its body. The target follows "--", so it cannot be
        // read as an option.
        QCOMPARE(host.elevatorLog(),
            QStringList { host.toolPath("remove") + " -- " + QString::fromStdString(target.native()) });
        // The user's unit was stopped by its name before it went.
        QVERIFY(host.toolLog("systemctl").contains(QStringLiteral("--user stop -- vendor-app.service")));
        // Holds in every row: the user's own leftovers go before the prompt is answered, so a
        // dismissal does not bring them back.
        QVERIFY(!std::filesystem::exists(unit));
        if (gone) {
            QVERIFY(!std::filesystem::exists(target));
            QVERIFY(!std::filesystem::exists(entry)); // the entry follows once the folder is gone
            QCOMPARE(outcome.report.removed, QList<Path>({ unit, target, entry }));
            QVERIFY(outcome.report.failures.isEmpty());
        } else {
            QVERIFY(std::filesystem::exists(program));
            QVERIFY(std::filesystem::exists(entry));
            QCOMPARE(outcome.report.removed, QList<Path>({ unit })); // what went to the Trash stays gone
            QCOMPARE(
                outcome.report.failures, QList<CleanFailure>({ { target, QStringLiteral("已取消授权，未移除") } }));
        }
    }

    // While the dialog stands open, the folder above the target is swapped for a link to another folder holding
    // a folder of the same name. The root side opens the path itself, meets the link and removes nothing; the
    // report says so, and the menu entry stays with the application.
    void swappedParentDuringTheDialogRemovesNothing()
    {
        test::UninstallerHost host;
        // The plan's target will be opt/vendor, and the folder above it, opt, is what gets
        // swapped.
        const Path program = host.program(host.opt() / "vendor/bin/app");
        const Path precious = host.outside() / "precious";
        test::UninstallerHost::write(precious / "vendor/keep.txt", "keep");
        const Path moved = host.outside() / "opt-moved";
        // The body renames opt to opt-moved, puts a link named opt to precious in its place and
        // then runs the remover with its arguments unchanged. From then on opt/vendor resolves to
        // precious/vendor, and following the link would delete keep.txt.
        host.elevator("mv '" + QByteArray::fromStdString(host.opt().native()) + "' '"
            + QByteArray::fromStdString(moved.native()) + "' && ln -s '" + QByteArray::fromStdString(precious.native())
            + "' '" + QByteArray::fromStdString(host.opt().native()) + "'\nexec \"$@\"");
        const Path entry = host.desktopEntry(
            QStringLiteral("vendor-app"), QStringLiteral("App"), QString::fromStdString(program.native()));
        const Cleaner::AppRemovalOutcome outcome = QCoro::waitFor(
            Cleaner::removeApplication(desktopApp(entry, "App", "vendor-app", program), {}, std::nullopt));
        QVERIFY(std::filesystem::is_symlink(host.opt())); // the swap did happen
        QCOMPARE(host.elevatorLog().size(), 1);
        QVERIFY(!outcome.gone);
        QVERIFY(outcome.report.removed.isEmpty());
        QCOMPARE(outcome.report.failures,
            QList<CleanFailure>({ { host.opt() / "vendor", QStringLiteral("安全校验未通过：路径中有符号链接") } }));
        QCOMPARE(test::readText(precious / "vendor/keep.txt"), QStringLiteral("keep"));
        // The real application moved away with its folder and is whole, so keeping its menu entry
        // is right.
        QVERIFY(std::filesystem::exists(moved / "vendor/bin/app"));
        QVERIFY(std::filesystem::exists(entry));
    }

    void declinedGateIsTheCancel()
    {
        test::UninstallerHost host;
        const Path program = host.program(host.opt() / "vendor/bin/app");
        const Path entry = host.desktopEntry(
            QStringLiteral("vendor-app"), QStringLiteral("App"), QString::fromStdString(program.native()));
        QString asked;
        // The gate is asked before the elevator is started. The captured reference lives in the
        // lambda and not in the coroutine's frame, so the gate has to stay set until waitFor has
        // returned.
        AppRemoval::setAdminGate([&asked](QString prompt) -> QCoro::Task<bool> {
            asked = prompt;
            co_return false;
        });
        const Cleaner::AppRemovalOutcome outcome = QCoro::waitFor(
            Cleaner::removeApplication(desktopApp(entry, "App", "vendor-app", program), {}, std::nullopt));
        // The gate outlives the slot, so it is cleared before the checks; a failing check would
        // otherwise leave it declining for the slots that follow.
        AppRemoval::setAdminGate({});
        QVERIFY(asked.startsWith(QStringLiteral("Quillotaver 需要管理员权限")));
        QVERIFY(host.elevatorLog().isEmpty());
        QVERIFY(!outcome.gone);
        // The same text as for a dismissed dialog, so both ways of saying no look alike in the
        // report.
        QCOMPARE(outcome.report.failures.first().reason, QStringLiteral("已取消授权，未移除"));
    }

    void flatpakThroughItsTool_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("tool");
        QTest::addColumn<QString>("failure");
        // $6 is the application's id: the arguments are uninstall, --noninteractive, -y, --user,
        // -- and then the id. HOME is the fixture's, so the fake deletes only the deployment made
        // below.
        QTest::newRow("removed") << "org.demo.App" << QByteArray("rm -rf \"$HOME/.local/share/flatpak/app/$6\"")
                                 << QString();
        // The exit status alone is not believed: the deployment is still there, so the removal
        // counts as failed and the tool's output becomes the reason.
        QTest::newRow("exit 0, still deployed") << "org.demo.App" << QByteArray("echo nothing done") << "nothing done";
        QTest::newRow("bad id") << "org..App" << QByteArray() << "无效的 Flatpak 应用标识";
    }
    void flatpakThroughItsTool()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, tool);
        QFETCH(QString, failure);
        test::UninstallerHost host;
        host.fakeTool("flatpak", tool);
        // The file ends in current/x, so going up twice gives the folder named after the id, which
        // is the deployment.
        const Path deployment = host.tree.file(QStringLiteral("~/.local/share/flatpak/app/") + id + "/current/x", 8192)
                                    .parent_path()
                                    .parent_path();
        host.tree.folder(QStringLiteral("~/.local/share/flatpak/exports/share"));
        InstalledApp app = desktopApp(deployment, "Demo", id, std::nullopt);

        const Cleaner::AppRemovalOutcome outcome = QCoro::waitFor(Cleaner::removeApplication(app, {}, std::nullopt));
        QCOMPARE(toString(outcome.plan.kind), toString(Kind::flatpak));
        if (failure.isEmpty()) {
            QCOMPARE(host.toolLog("flatpak"), QStringList({ "uninstall --noninteractive -y --user -- " + id }));
            QVERIFY(outcome.gone);
            QCOMPARE(outcome.report.removed, QList<Path>({ deployment }));
            QCOMPARE(outcome.report.trashedBytes, 0); // never to the Trash
            QVERIFY(outcome.report.freed >= 8192);
        } else {
            QVERIFY(!outcome.gone);
            QCOMPARE(outcome.report.failures.size(), 1);
            QCOMPARE(outcome.report.failures.first().reason, failure);
            QVERIFY(std::filesystem::exists(deployment));
            // A malformed id has to be refused before the tool runs, so its log stays empty. In
            // the other failing row the tool did run.
            if (!AppRemoval::isValidFlatpakId(id))
                QVERIFY(host.toolLog("flatpak").isEmpty());
        }
    }

    // A system installation's uninstall is a step of the root run: it runs once authorised, never before.
    void systemFlatpakUninstallsAsRoot_data()
    {
        QTest::addColumn<QByteArray>("elevator");
        QTest::addColumn<QString>("failure");
        // Both rows use the same installation and differ only in the answer to the prompt.
        QTest::newRow("accepted") << QByteArray("exec \"$@\"") << QString();
        QTest::newRow("dismissed") << QByteArray("exit 126") << QStringLiteral("已取消授权，未移除");
    }
    void systemFlatpakUninstallsAsRoot()
    {
        QFETCH(QByteArray, elevator);
        QFETCH(QString, failure);
        test::UninstallerHost host;
        host.elevator(elevator);
        // Lies outside the home folder, which makes it a system installation; exports is created
        // beside app as in the user's one.
        const Path installation = host.outside() / "flatpak";
        const Path deployment = installation / "app/org.demo.App";
        test::UninstallerHost::write(deployment / "current/x", QByteArray(8192, 'x'));
        std::filesystem::create_directories(installation / "exports");
        // --system takes the place of --user in the argument list, so the id is the sixth argument
        // here too.
        host.fakeTool("flatpak", "rm -rf \"" + QByteArray::fromStdString((installation / "app").native()) + "/$6\"");
        const Cleaner::AppRemovalOutcome outcome = QCoro::waitFor(
            Cleaner::removeApplication(desktopApp(deployment, "Demo", "org.demo.App", std::nullopt), {}, std::nullopt));
        QVERIFY(outcome.plan.flatpakSystem);
        // The uninstall travels as an option of the remover, and no path follows "--" because
        // Flatpak deletes the deployment itself.
        QCOMPARE(host.elevatorLog(),
            QStringList { host.toolPath("remove") + " --flatpak-uninstall-system org.demo.App --" });
        if (failure.isEmpty()) {
            QCOMPARE(host.toolLog("flatpak"), QStringList { "uninstall --noninteractive -y --system -- org.demo.App" });
            QVERIFY2(outcome.gone, qPrintable(outcome.report.failures.value(0).reason));
            QCOMPARE(outcome.report.removed, QList<Path>({ deployment }));
            QCOMPARE(outcome.report.trashedBytes, 0);
        } else {
            // With the prompt dismissed the tool must not have run at all, not even without the
            // administrator's rights.
            QVERIFY(host.toolLog("flatpak").isEmpty());
            QVERIFY(!outcome.gone);
            QCOMPARE(outcome.report.failures, QList<CleanFailure>({ { deployment, failure } }));
            QVERIFY(std::filesystem::exists(deployment));
        }
    }

    void rootServiceSteps()
    {
        test::UninstallerHost host;
        const Path units = host.systemUnits();
        using Step = Shell::RootStep;
        // Five paths give three steps: the unit named twice is disabled once, the application
        // folder is no unit, and own.service lies in the user's unit folder, which the profile
        // does not mark as the machine's. One reload closes the list.
        QCOMPARE(Cleaner::rootServiceSteps({ units / "it's.service", units / "it's.service", units / "x.timer",
                     host.opt() / "a", host.tree.path(".config/systemd/user/own.service") }),
            (QList<Step> { { Step::Kind::disableNow, "it's.service" }, { Step::Kind::disableNow, "x.timer" },
                { Step::Kind::daemonReload, {} } }));
        // Without a unit of the machine there is nothing to reload either, so the list is empty
        // and not a lone reload.
        QVERIFY(Cleaner::rootServiceSteps({ host.opt() / "a" }).isEmpty());
        platform::Profile::setCurrent(platform::Profile::macos());
        // The macOS profile gets no such steps even for a launch daemon. The host's destructor
        // resets the profile, so the change ends with this slot.
        QVERIFY(Cleaner::rootServiceSteps({ Path("/Library/LaunchDaemons/com.v.helper.plist") }).isEmpty());
    }
};

// A core application is enough, as no window is shown. The moc file has to be included after the
// class, because it is defined in this source file and not in a header.
QV_TEST_MAIN_CORE(TestAppRemoval)
#include "test_app_removal.moc"
