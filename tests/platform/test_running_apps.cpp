/*
 * Tests the listing of running processes and the questions asked of it: by name, by folder, by
 * group and by systemd unit. Most tests write an imitation of /proc into a temporary folder, point
 * HostRoot at it and compare the pids that come back. The last two read the real /proc, with this
 * test and a forked child as the processes to find. fillDesktop builds a set of processes shared
 * by several tests, so a change there changes the expected lists in each of them. The root has to
 * be set before a listing is asked for.
 */
#include "platform/HostRoot.h"
#include "platform/RunningApps.h"
#include "support/TestMain.h"

#include <QFileInfo>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <csignal>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using namespace qv::platform;
using RunningApps::Owner;
using RunningApps::RunningProcess;
using RunningApps::ScopeUnit;

namespace {

// The flags of an ordinary process and of a kernel thread, as the kernel writes them.
constexpr unsigned long userFlags = 0x400100;
constexpr unsigned long kernelFlags = 0x208040;

const uid_t self = ::getuid();
// No such user needs to exist: the number is only written into a status file and has to differ
// from self.
const uid_t stranger = self + 4242;

// The defaults describe an ordinary sleeping process of the current user, so a test names only
// what matters to it. Designated initializers must follow the order of the fields, so moving a
// field here breaks the calls below.
struct Proc {
    pid_t pid = 0;
    pid_t parent = 1;
    QByteArray comm;
    quint64 start = 0;
    uid_t uid = self;
    QByteArray exe; // empty: no exe link
    QList<QByteArray> args;
    // A login session is not an application's unit, so a process left with this default has no
    // scope.
    QByteArray cgroup = "0::/user.slice/user-1000.slice/session-2.scope\n";
    // The _qba literal keeps the zero bytes that separate the variables; built from a plain C
    // string, the array would end after HOME.
    QByteArray environ = "HOME=/home/u\0LANG=C.UTF-8\0"_qba;
    char state = 'S';
    unsigned long flags = userFlags;
};

// A proc folder as the kernel lays it out, written by the test: each field a number of its own, so reading the
// wrong field of stat gives a wrong value rather than a plausible one.
class ProcTree {
public:
    Path root() const { return Path(m_dir.path().toStdString()); }
    Path folder(pid_t pid) const { return root() / "proc" / std::to_string(pid); }

    // Writes a whole process folder. An earlier folder of the same pid is removed first, so adding
    // a pid twice plays the part of a pid that the kernel has given to a new process.
    void add(const Proc& p)
    {
        const Path f = folder(p.pid);
        std::filesystem::remove_all(f);
        std::filesystem::create_directories(f);
        QByteArray stat
            = QByteArray::number(p.pid) + " (" + p.comm + ") " + p.state + ' ' + QByteArray::number(p.parent);
        // Fields 1 to 4 are already written. Of the rest only 9 (flags) and 22 (start time) carry
        // real values; the others hold 1000 plus their number, so reading field 21 as the start
        // time would give 1021.
        for (int field = 5; field <= 30; ++field) {
            const quint64 value = field == 9 ? p.flags : field == 22 ? p.start : 1000 + field;
            stat += ' ' + QByteArray::number(value);
        }
        write(f / "stat", stat + '\n');
        // The Uid line holds the real, effective, saved and file system ids. The second is made
        // one higher on purpose, so a reader that takes the effective id reports the wrong owner.
        write(f / "status",
            "Name:\t" + p.comm + "\nState:\t" + p.state + "\nUid:\t" + QByteArray::number(p.uid) + '\t'
                + QByteArray::number(p.uid + 1) + '\t' + QByteArray::number(p.uid) + '\t' + QByteArray::number(p.uid)
                + "\n");
        write(f / "comm", p.comm + '\n');
        // Each argument ends with a zero byte, which keeps an argument with a space in it, such as
        // the browser's address, in one piece.
        QByteArray cmdline;
        for (const QByteArray& a : p.args)
            cmdline += a + '\0';
        write(f / "cmdline", cmdline);
        write(f / "cgroup", p.cgroup);
        write(f / "environ", p.environ);
        // The target need not exist, since a symbolic link may dangle; the reader can only learn
        // the path from the link itself.
        if (!p.exe.isEmpty())
            std::filesystem::create_symlink(p.exe.toStdString(), f / "exe");
    }

    // A process that ended while its folder was being read: only the named files were read in time.
    void vanish(pid_t pid, std::initializer_list<const char*> kept)
    {
        // The folder stays even when nothing is kept, so the pid still turns up when /proc is
        // listed and the reader has to cope with the missing files.
        for (const auto& entry : std::filesystem::directory_iterator(folder(pid))) {
            const std::string name = entry.path().filename().native();
            if (std::find(kept.begin(), kept.end(), name) == kept.end())
                std::filesystem::remove(entry.path());
        }
    }

    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file when this returns. Binary mode and an explicit size keep zero bytes intact.
    static void write(const Path& file, const QByteArray& bytes)
    {
        std::ofstream(file, std::ios::binary).write(bytes.constData(), bytes.size());
    }

private:
    // The folder is deleted with this object. Tests declare the tree before their ScopedTestRoot,
    // so the root is put back before the folder disappears.
    QTemporaryDir m_dir;
};

// Keeps the order of the list, so comparing the result checks the order of the processes as well
// as which ones are there.
QList<pid_t> pidsOf(const QList<RunningProcess>& processes)
{
    QList<pid_t> pids;
    for (const RunningProcess& p : processes)
        pids.append(p.pid);
    return pids;
}

// The result points into the given list, so it is valid only while that list lives unchanged. It
// is null when the pid is not there.
const RunningProcess* find(const QList<RunningProcess>& processes, pid_t pid)
{
    for (const RunningProcess& p : processes)
        if (p.pid == pid)
            return &p;
    return nullptr;
}

// A desktop session in miniature: a browser with helpers, a scoped terminal, a Flatpak, an AppImage, and the
// processes that must never be listed.
void fillDesktop(ProcTree& tree)
{
    tree.add({ .pid = 1,
        .parent = 0,
        .comm = "systemd",
        .start = 40,
        .uid = 0,
        .exe = "/usr/lib/systemd/systemd",
        .args = { "/sbin/init" } });
    // The kernel threads are given the user's own uid, so their flags, and not their owner, have
    // to keep them out of the list.
    tree.add({ .pid = 2, .parent = 0, .comm = "kthreadd", .start = 41, .uid = self, .flags = kernelFlags });
    tree.add({ .pid = 9, .parent = 2, .comm = "kworker/0:1-events", .start = 42, .uid = self, .flags = kernelFlags });
    tree.add({ .pid = 900,
        .parent = 1,
        .comm = "gnome-shell",
        .start = 500,
        .exe = "/usr/bin/gnome-shell",
        .args = { "/usr/bin/gnome-shell" } });
    // The unit name writes a dash inside the application id as \x2d, so this one must read as
    // launcher "gnome" and id "firefox-esr", with 4100 as the trailing random part.
    const QByteArray scope = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                             "app-gnome-firefox\\x2desr-4100.scope\n";
    tree.add({ .pid = 4100,
        .parent = 900,
        .comm = "firefox-esr",
        .start = 7000,
        .exe = "/usr/lib/firefox-esr/firefox-esr",
        .args = { "/usr/lib/firefox-esr/firefox-esr", "--new-window", "https://example.org/a b" },
        .cgroup = scope });
    // The helpers run the browser's own program and have it as parent, so grouping must fold them
    // into 4100 although their comm differs.
    for (pid_t helper : { 4150, 4151, 4152 })
        tree.add({ .pid = helper,
            .parent = 4100,
            .comm = "Web Content",
            .start = quint64(7100 + helper),
            .exe = "/usr/lib/firefox-esr/firefox-esr",
            .args = { "/usr/lib/firefox-esr/firefox-esr", "-contentproc" },
            .cgroup = scope });
    tree.add({ .pid = 4160,
        .parent = 4100,
        .comm = "crashhelper",
        .start = 7300,
        .exe = "/usr/lib/firefox-esr/crashhelper",
        .args = { "/usr/lib/firefox-esr/crashhelper" },
        .cgroup = scope });
    // A name the kernel keeps with spaces and parentheses: only the last ")" closes it.
    tree.add({ .pid = 4170,
        .parent = 4151,
        .comm = "Isolated (x) )y",
        .start = 7400,
        .exe = "/usr/lib/firefox-esr/firefox-esr",
        .args = { "/usr/lib/firefox-esr/firefox-esr" },
        .cgroup = scope });
    tree.add({ .pid = 5000,
        .parent = 900,
        .comm = "thunderbird",
        .start = 8000,
        .exe = "/usr/lib/thunderbird/thunderbird",
        .args = { "/usr/lib/thunderbird/thunderbird" },
        .cgroup = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                  "app-flatpak-org.mozilla.Thunderbird-5000.scope\n" });
    // The program runs from a temporary mount, and only the APPIMAGE variable tells which file the
    // user started. Its comm and the base name of its executable differ, so a search by name can
    // be tried with either.
    tree.add({ .pid = 6000,
        .parent = 900,
        .comm = "AppRun",
        .start = 9000,
        .exe = "/tmp/.mount_NotesAbC/usr/bin/notes",
        .args = { "/tmp/.mount_NotesAbC/usr/bin/notes" },
        .environ = "HOME=/home/u\0APPIMAGE=/home/u/Applications/Notes-1.2.AppImage\0OWD=/home/u\0"_qba });
    // The files are written by the test and readable to it, so no refused access hides this
    // environment: the reader has to leave it alone because of the uid.
    tree.add({ .pid = 6100,
        .parent = 1,
        .comm = "notes",
        .start = 9100,
        .uid = stranger,
        .exe = "/tmp/.mount_NotesXyZ/usr/bin/notes",
        .args = { "notes" },
        .environ = "APPIMAGE=/home/v/Applications/Notes-1.2.AppImage\0"_qba });
    // The kernel adds " (deleted)" to the link once the program file is gone. The reader is
    // expected to cut it off and report it as a flag.
    tree.add({ .pid = 7000,
        .parent = 900,
        .comm = "editor",
        .start = 9500,
        .exe = "/opt/editor/bin/editor (deleted)",
        .args = { "/opt/editor/bin/editor" } });
    // It has an executable link like the others, so the state letter has to keep it out.
    tree.add({ .pid = 7100, .parent = 900, .comm = "defunct", .start = 9600, .exe = "/usr/bin/defunct", .state = 'Z' });
    // Here stat and status can still be read but the rest is gone, while 7300 below has lost every
    // file; neither may be listed.
    tree.add(
        { .pid = 7200, .parent = 900, .comm = "ending", .start = 9700, .exe = "/usr/bin/ending", .args = { "x" } });
    tree.vanish(7200, { "stat", "status" });
    tree.add({ .pid = 7300, .parent = 900, .comm = "ended", .start = 9800, .exe = "/usr/bin/ended", .args = { "y" } });
    tree.vanish(7300, {});
    // Entries of /proc that are not processes.
    ProcTree::write(tree.root() / "proc" / "stat", "cpu 1 2 3\n");
    std::filesystem::create_directories(tree.root() / "proc" / "sys");
    // This link leads to a complete process folder, so a reader that accepted names other than
    // numbers would list 4100 twice.
    std::filesystem::create_symlink("4100", tree.root() / "proc" / "self");
}

} // namespace

class TestRunningApps : public QObject {
    Q_OBJECT

private slots:
    // Cleared before each test as well as after it, because the variable may already be set in the
    // environment the test was started from.
    void init() { qunsetenv(HostRoot::environmentVariable); }
    void cleanup() { qunsetenv(HostRoot::environmentVariable); }

    void hostRoot()
    {
        QCOMPARE(HostRoot::root(), Path("/"));
        QCOMPARE(HostRoot::path("/proc/stat"), Path("/proc/stat"));
        QCOMPARE(HostRoot::sys(), Path("/sys"));

        qputenv(HostRoot::environmentVariable, "/snap/shot");
        QCOMPARE(HostRoot::path("proc/1/stat"), Path("/snap/shot/proc/1/stat"));
        // In std::filesystem an absolute right-hand path replaces the left one when joined, so the
        // leading slashes must go first or the result would leave /snap/shot.
        QCOMPARE(HostRoot::path("//dev/nvme0"), Path("/snap/shot/dev/nvme0"));
        QCOMPARE(HostRoot::dev(), Path("/snap/shot/dev"));
        {
            // A test root takes precedence over the variable, which is still set here. Leaving a
            // scope brings back the root before it: /test/b, then /test/a, then the variable's
            // /snap/shot.
            HostRoot::ScopedTestRoot outer(Path("/test/a"));
            {
                HostRoot::ScopedTestRoot inner(Path("/test/b"));
                QCOMPARE(HostRoot::proc(), Path("/test/b/proc"));
            }
            QCOMPARE(HostRoot::proc(), Path("/test/a/proc"));
        }
        QCOMPARE(HostRoot::root(), Path("/snap/shot"));

        // A relative folder is taken from where the program was started; an empty one means the real machine.
        qputenv(HostRoot::environmentVariable, "fixtures/laptop");
        QCOMPARE(HostRoot::root(), std::filesystem::current_path() / "fixtures/laptop");
        qputenv(HostRoot::environmentVariable, "");
        QCOMPARE(HostRoot::root(), Path("/"));
    }

    void listsTheUsersRunningProcesses()
    {
        ProcTree tree;
        fillDesktop(tree);
        HostRoot::ScopedTestRoot root(tree.root());

        // Left out: kernel threads (2, 9), the zombie (7100), the vanished (7200, 7300); another user's unless
        // asked for.
        const QList<pid_t> own { 900, 4100, 4150, 4151, 4152, 4160, 4170, 5000, 6000, 7000 };
        // Compared with own, this adds only 1, which belongs to root, and 6100, which belongs to
        // the stranger.
        QList<pid_t> everyone { 1, 900, 4100, 4150, 4151, 4152, 4160, 4170, 5000, 6000, 6100, 7000 };
        if (self == 0) // the root user owns init too
            QCOMPARE(pidsOf(RunningApps::listNow()), QList<pid_t>({ 1 }) + own);
        else
            QCOMPARE(pidsOf(RunningApps::listNow()), own);
        const QList<RunningProcess> all = RunningApps::listNow(Owner::anyone);
        QCOMPARE(pidsOf(all), everyone);

        const RunningProcess* browser = find(all, 4100);
        QCOMPARE(browser->parentPid, 900);
        QCOMPARE(browser->startTime, quint64(7000));
        QCOMPARE(browser->uid, self);
        QCOMPARE(browser->executable, Path("/usr/lib/firefox-esr/firefox-esr"));
        QVERIFY(!browser->executableDeleted);
        QCOMPARE(browser->comm, QByteArray("firefox-esr"));
        QCOMPARE(browser->arguments,
            QList<QByteArray>({ "/usr/lib/firefox-esr/firefox-esr", "--new-window", "https://example.org/a b" }));
        // The escaped dash has been decoded and the trailing number dropped.
        QCOMPARE(browser->scope, std::optional(ScopeUnit { "gnome", "firefox-esr" }));
        QCOMPARE(browser->appImage, std::nullopt);

        const RunningProcess* isolated = find(all, 4170);
        // Cutting the name at its first ")" would give "Isolated (x" and shift the fields after
        // it, so the parent and start time below are checked too.
        QCOMPARE(isolated->comm, QByteArray("Isolated (x) )y"));
        QCOMPARE(isolated->parentPid, 4151);
        QCOMPARE(isolated->startTime, quint64(7400));

        QCOMPARE(find(all, 5000)->scope, std::optional(ScopeUnit { "flatpak", "org.mozilla.Thunderbird" }));
        QCOMPARE(find(all, 900)->scope, std::nullopt);

        const RunningProcess* notes = find(all, 6000);
        QCOMPARE(notes->appImage, std::optional(Path("/home/u/Applications/Notes-1.2.AppImage")));
        // program() prefers the AppImage, where one is known, to the executable inside its
        // temporary mount; 6100 below falls back to the executable.
        QCOMPARE(notes->program(), Path("/home/u/Applications/Notes-1.2.AppImage"));
        // Another user's environment is not read.
        QCOMPARE(find(all, 6100)->appImage, std::nullopt);
        QCOMPARE(find(all, 6100)->program(), Path("/tmp/.mount_NotesXyZ/usr/bin/notes"));

        const RunningProcess* editor = find(all, 7000);
        QCOMPARE(editor->executable, Path("/opt/editor/bin/editor"));
        QVERIFY(editor->executableDeleted);

        QCOMPARE(RunningApps::processNow(4170)->comm, QByteArray("Isolated (x) )y"));
        QCOMPARE(RunningApps::processNow(6100), std::nullopt);
        QVERIFY(RunningApps::processNow(6100, Owner::anyone));
        // The first five were written but must be refused even for anyone. 31337 was never
        // written, and 0 and -1 cannot name a process folder.
        for (pid_t left : { 2, 9, 7100, 7200, 7300, 31337, 0, -1 })
            QVERIFY2(!RunningApps::processNow(left, Owner::anyone), qPrintable(QString::number(left)));
    }

    // The menu entry counts only for the process the launcher started: its children inherit both variables.
    void launchedDesktopFileOnlyForTheLaunchedProcess_data()
    {
        QTest::addColumn<QByteArray>("environ");
        QTest::addColumn<bool>("launched");
        // Holds no closing zero byte, so the rows add it: either at the front of the variable that
        // follows or on its own.
        const QByteArray entry = "GIO_LAUNCHED_DESKTOP_FILE=/home/u/.local/share/applications/org.demo.App.desktop";
        QTest::newRow("started from the entry") << entry + "\0GIO_LAUNCHED_DESKTOP_FILE_PID=4242\0"_qba << true;
        QTest::newRow("pid named first") << "GIO_LAUNCHED_DESKTOP_FILE_PID=4242\0"_qba + entry + '\0' << true;
        QTest::newRow("inherited from its parent") << entry + "\0GIO_LAUNCHED_DESKTOP_FILE_PID=4241\0"_qba << false;
        // 42420 begins with the right digits, so this row fails a check that compares only the
        // start of the value; the next row does the same with a trailing letter.
        QTest::newRow("pid longer") << entry + "\0GIO_LAUNCHED_DESKTOP_FILE_PID=42420\0"_qba << false;
        QTest::newRow("pid not a number") << entry + "\0GIO_LAUNCHED_DESKTOP_FILE_PID=4242x\0"_qba << false;
        QTest::newRow("pid empty") << entry + "\0GIO_LAUNCHED_DESKTOP_FILE_PID=\0"_qba << false;
        QTest::newRow("no pid") << entry + '\0' << false;
        QTest::newRow("pid without an entry") << "GIO_LAUNCHED_DESKTOP_FILE_PID=4242\0"_qba << false;
    }
    void launchedDesktopFileOnlyForTheLaunchedProcess()
    {
        QFETCH(QByteArray, environ);
        QFETCH(bool, launched);
        ProcTree tree;
        // The pid must stay 4242, the number that the rows marked true name in their environment.
        tree.add({ .pid = 4242, .comm = "demo", .start = 900, .exe = "/usr/bin/demo", .environ = environ });
        HostRoot::ScopedTestRoot root(tree.root());
        const std::optional<RunningProcess> p = RunningApps::processNow(4242);
        QVERIFY(p);
        QCOMPARE(p->launchedDesktopFile,
            launched ? std::optional(Path("/home/u/.local/share/applications/org.demo.App.desktop")) : std::nullopt);
    }

    void anotherUsersHiddenExecutableStillListed()
    {
        if (::getuid() != 0)
            QSKIP("needs root, to read as another user a process it may not inspect");
        // A child that drops to nobody reads this root-owned test: the exe link is refused, the process is listed.
        const pid_t reader = ::fork();
        // The child runs as a copy of this test and reports through its exit code: 0 as expected,
        // 1 not found, 2 found with other values, 9 could not change user. It leaves with _exit so
        // that the parent's exit handlers and buffered output are not run a second time.
        QVERIFY(reader >= 0);
        if (reader == 0) {
            if (::setuid(65534) != 0)
                ::_exit(9);
            // The parent is this test, running as root. Its stat, status and cmdline are open to
            // everyone, while exe and environ need the right to inspect the process.
            const std::optional<RunningProcess> p = RunningApps::processNow(::getppid(), Owner::anyone);
            if (!p)
                ::_exit(1);
            ::_exit(p->executable.empty() && !p->arguments.isEmpty() && p->uid == 0 && !p->appImage ? 0 : 2);
        }
        int status = 0;
        QCOMPARE(::waitpid(reader, &status, 0), reader);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void reusedPidIsAnotherProcess()
    {
        ProcTree tree;
        tree.add({ .pid = 300, .parent = 1, .comm = "evolution", .start = 12345, .exe = "/usr/bin/evolution" });
        HostRoot::ScopedTestRoot root(tree.root());
        // An id pairs the pid with the start time, which is what tells two users of one pid apart.
        const RunningApps::ProcessId before = RunningApps::processNow(300)->id();
        QCOMPARE(before, (RunningApps::ProcessId { 300, 12345 }));

        tree.add({ .pid = 300, .parent = 1, .comm = "bash", .start = 98765, .exe = "/usr/bin/bash" });
        const std::optional<RunningProcess> after = RunningApps::processNow(300);
        QCOMPARE(after->id(), (RunningApps::ProcessId { 300, 98765 }));
        QVERIFY(after->id() != before);
        QCOMPARE(after->executable, Path("/usr/bin/bash"));
        // Pid 300 is in the listing again, but under another start time, so looking up the old id
        // must fail.
        QSet<RunningApps::ProcessId> running;
        for (const RunningProcess& p : RunningApps::listNow())
            running.insert(p.id());
        QVERIFY(!running.contains(before));
    }

    void scopeUnits_data()
    {
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<QString>("launcher");
        QTest::addColumn<QString>("id"); // empty: not an application's unit

        QTest::newRow("launcher") << "app-gnome-org.gnome.Terminal-4242.scope"_qba
                                  << "gnome"
                                  << "org.gnome.Terminal";
        QTest::newRow("flatpak") << "app-flatpak-org.mozilla.firefox-123456.scope"_qba
                                 << "flatpak"
                                 << "org.mozilla.firefox";
        // The name has to be split at its dashes before \x2d is decoded. Decoded first, it would
        // read app-gnome-firefox-esr-77, and the dash inside the id could no longer be told from a
        // separator.
        QTest::newRow("escaped dash") << "app-gnome-firefox\\x2desr-77.scope"_qba
                                      << "gnome"
                                      << "firefox-esr";
        // In a scope the last part is the random one, which leaves a single part here: the id,
        // with no launcher.
        QTest::newRow("no launcher") << "app-org.kde.konsole-9d1c3a8f0e.scope"_qba
                                     << ""
                                     << "org.kde.konsole";
        // A service has no random part after a dash; whatever follows "@" is its instance and is
        // dropped.
        QTest::newRow("service") << "app-gnome-org.gnome.Nautilus@12.service"_qba
                                 << "gnome"
                                 << "org.gnome.Nautilus";
        // The only plain dash is the one after "app", so the whole rest is the id. Decoding too
        // early would make "xdg" the launcher.
        QTest::newRow("autostart service") << "app-xdg\\x2duser\\x2ddirs@autostart.service"_qba
                                           << ""
                                           << "xdg-user-dirs";
        QTest::newRow("service without instance") << "app-org.gnome.Evolution.service"_qba
                                                  << ""
                                                  << "org.gnome.Evolution";
        // A scope must end in a random part. Here "firefox" is the only part after the prefix, so
        // nothing remains to be an id and the unit is refused.
        QTest::newRow("scope without random") << "app-firefox.scope"_qba
                                              << ""
                                              << "";
        // The part between the two dashes is empty, and an empty id does not count as an
        // application.
        QTest::newRow("only random") << "app--12.scope"_qba
                                     << ""
                                     << "";
        QTest::newRow("session") << "session-2.scope"_qba
                                 << ""
                                 << "";
        QTest::newRow("slice") << "app-gnome\\x2dsession\\x2dmanager.slice"_qba
                               << ""
                               << "";
        QTest::newRow("app slice") << "app.slice"_qba
                                   << ""
                                   << "";
        // ZZ are not hexadecimal digits, so the sequence stays in the id as written instead of
        // spoiling the whole unit.
        QTest::newRow("bad escape kept") << "app-gnome-a\\xZZb-1.scope"_qba
                                         << "gnome"
                                         << "a\\xZZb";
    }

    void scopeUnits()
    {
        QFETCH(QByteArray, unit);
        QFETCH(QString, launcher);
        QFETCH(QString, id);
        const std::optional<ScopeUnit> scope = RunningApps::parseScopeUnit(unit);
        // An empty id in the table stands for no result at all, not for a unit with an empty id.
        if (id.isEmpty())
            QCOMPARE(scope, std::nullopt);
        else
            QCOMPARE(scope, std::optional(ScopeUnit { launcher, id }));
    }

    void cgroupFiles_data()
    {
        QTest::addColumn<QByteArray>("cgroup");
        QTest::addColumn<QString>("id");

        QTest::newRow("unified") << "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                                    "app-gnome-org.gnome.Terminal-5.scope\n"_qba
                                 << "org.gnome.Terminal";
        // A terminal's shell sits in a scope of its own below the terminal's slice: the innermost app unit wins.
        QTest::newRow("innermost") << "0::/user.slice/user@1000.service/app.slice/app-flatpak-org.a.B-1.scope/"
                                      "app-gnome-org.c.D-2.scope/sub\n"_qba
                                   << "org.c.D";
        // With several hierarchies each has a line of its own. Only the systemd one names the unit
        // here, so the reader must look past the first line and not be misled by the bare "0::/"
        // at the end.
        QTest::newRow("legacy") << "12:pids:/user.slice\n1:name=systemd:/user.slice/user@1000.service/"
                                   "app-flatpak-org.gimp.GIMP-9.scope\n0::/\n"_qba
                                << "org.gimp.GIMP";
        QTest::newRow("login session") << "0::/user.slice/user-1000.slice/session-2.scope\n"_qba
                                       << "";
        QTest::newRow("empty") << QByteArray() << "";
    }

    void cgroupFiles()
    {
        QFETCH(QByteArray, cgroup);
        QFETCH(QString, id);
        const std::optional<ScopeUnit> scope = RunningApps::scopeOfCgroup(cgroup);
        // A missing scope is turned into an empty string to match the table, which marks such rows
        // with an empty id.
        QCOMPARE(scope ? scope->applicationId : QString(), id);
    }

    void sharedQueries()
    {
        ProcTree tree;
        fillDesktop(tree);
        // The comm has exactly 15 bytes and the executable is called "main", so "gnome-calculator"
        // can only match through the shortened name.
        tree.add({ .pid = 8000,
            .parent = 900,
            .comm = "gnome-calculato",
            .start = 9900,
            .exe = "/usr/libexec/calc/main",
            .args = { "calc" } });
        tree.add({ .pid = 8100, .parent = 900, .comm = "editorial", .start = 9901, .exe = "/opt/editorial/run" });
        // A second browser window started on its own (its parent is the shell): a second group.
        tree.add({ .pid = 8200,
            .parent = 900,
            .comm = "firefox-esr",
            .start = 9902,
            .exe = "/usr/lib/firefox-esr/firefox-esr" });
        HostRoot::ScopedTestRoot root(tree.root());
        const QList<RunningProcess> all = RunningApps::listNow(Owner::anyone);

        // By executable base name (the helpers' comm is "Web Content"), by comm, by a name the kernel cut at 15
        // bytes; never by a part of a name.
        QCOMPARE(
            pidsOf(RunningApps::named(all, { "firefox-esr" })), QList<pid_t>({ 4100, 4150, 4151, 4152, 4170, 8200 }));
        // 6000 matches "AppRun" by comm and "notes" by executable, yet must appear once.
        QCOMPARE(pidsOf(RunningApps::named(all, { "AppRun", "notes" })), QList<pid_t>({ 6000, 6100 }));
        QCOMPARE(pidsOf(RunningApps::named(all, { "gnome-calculator" })), QList<pid_t>({ 8000 }));
        // The empty name must match nothing, although it is the beginning of every string.
        QCOMPARE(pidsOf(RunningApps::named(all, { "firefox", "thunder", "" })), QList<pid_t>());

        // Below a folder by whole components ("/opt/editor" is not a parent of "/opt/editorial"); an AppImage's
        // processes lie where the AppImage lies.
        QCOMPARE(pidsOf(RunningApps::below(all, "/opt/editor")), QList<pid_t>({ 7000 }));
        QCOMPARE(pidsOf(RunningApps::below(all, "/opt/editor/")), QList<pid_t>({ 7000 }));
        // A path is not below itself, so naming the program file instead of its folder finds
        // nothing.
        QCOMPARE(pidsOf(RunningApps::below(all, "/usr/lib/firefox-esr/firefox-esr")), QList<pid_t>());
        // The executable of 6000 lies under /tmp; it is found here through its AppImage path.
        QCOMPARE(pidsOf(RunningApps::below(all, "/home/u/Applications")), QList<pid_t>({ 6000 }));
        // The ".." has to be resolved before comparing. The seven are 4100, its three helpers,
        // 4160, 4170 and the second window 8200.
        QCOMPARE(pidsOf(RunningApps::below(all, "/usr/lib/thunderbird/../firefox-esr")).size(), 7);

        // One browser with helpers counts once; the crash helper (another program) and the window started on its
        // own are groups of their own; a process whose parent is not listed tops its group.
        const QList<RunningProcess> browsers = RunningApps::named(all, { "firefox-esr" });
        // 4170 is a grandchild: its parent 4151 is a helper of 4100 and runs the same program, so
        // it too falls under 4100.
        QCOMPARE(pidsOf(RunningApps::groupTops(browsers)), QList<pid_t>({ 4100, 8200 }));
        QCOMPARE(pidsOf(RunningApps::groupTops(all)),
            QList<pid_t>({ 1, 900, 4100, 4160, 5000, 6000, 6100, 7000, 8000, 8100, 8200 }));
        // Positions 3 and 4 are 4150 and 4151. Their parent 4100 is not in this slice, so each
        // stands at the top of its own group.
        QCOMPARE(pidsOf(RunningApps::groupTops(all.mid(3, 2))), QList<pid_t>({ 4150, 4151 }));
    }

    void environmentVariableNamesTheRoot()
    {
        ProcTree tree;
        fillDesktop(tree);
        // No test root is set here, so the listing can only find the tree through the variable.
        qputenv(HostRoot::environmentVariable, QByteArray::fromStdString(tree.root().native()));
        QCOMPARE(pidsOf(RunningApps::named(RunningApps::listNow(), { "thunderbird" })), QList<pid_t>({ 5000 }));
    }

    void listsOnThePoolWithTheRootOfTheCall()
    {
        ProcTree tree;
        fillDesktop(tree);
        // The pool's one thread is held until the root has changed: the listing must still read the root that was
        // current when it was asked for.
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        QSemaphore hold;
        pool.start([&hold] { hold.acquire(); });
        HostRoot::setTestRoot(tree.root());
        // The call has to note the root before it hands the work over. If the pool thread looked
        // it up itself, it would find /nonexistent and not these processes.
        QCoro::Task<QList<RunningProcess>> task = RunningApps::list(&pool, Owner::anyone);
        HostRoot::setTestRoot(Path("/nonexistent"));
        hold.release();
        const QList<RunningProcess> listed = QCoro::waitFor(std::move(task));
        // Reset before the comparison, because a failing QCOMPARE leaves the function at once and
        // would leave the root set for later tests.
        HostRoot::setTestRoot(std::nullopt);
        QCOMPARE(pidsOf(listed), QList<pid_t>({ 1, 900, 4100, 4150, 4151, 4152, 4160, 4170, 5000, 6000, 6100, 7000 }));
    }

    void realProcFindsThisTest()
    {
        const QList<RunningProcess> mine = RunningApps::listNow();
        const RunningProcess* me = find(mine, ::getpid());
        QVERIFY(me);
        QCOMPARE(me->parentPid, ::getppid());
        QCOMPARE(me->uid, ::getuid());
        // The exe link names the file with symbolic links resolved, so the application's own path
        // is resolved as well before comparing.
        QCOMPARE(QString::fromStdString(me->executable.native()),
            QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
        QStringList arguments;
        for (const QByteArray& a : me->arguments)
            arguments.append(QString::fromLocal8Bit(a));
        QCOMPARE(arguments, QCoreApplication::arguments());
        QVERIFY(me->startTime > 0);

        // Kernel threads are not processes of anyone's, even for root.
        QFile kthreadd(QStringLiteral("/proc/2/stat"));
        // In a container pid 2 may be an ordinary process or missing, so the check runs only where
        // it really is kthreadd.
        if (kthreadd.open(QIODevice::ReadOnly) && kthreadd.readAll().startsWith("2 (kthreadd)"))
            QCOMPARE(RunningApps::processNow(2, Owner::anyone), std::nullopt);

        QThreadPool pool;
        const QList<RunningProcess> listed = QCoro::waitFor(RunningApps::list(&pool));
        const RunningProcess* again = find(listed, ::getpid());
        QVERIFY(again);
        // The start time does not change while a process lives, so two listings must give the same
        // id.
        QCOMPARE(again->id(), me->id());
    }

    void realChildListedUntilItEnds()
    {
        // The child only sleeps until it is killed. It makes no Qt calls, since a forked copy has
        // just the one thread and may hold locks that other threads had taken.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::pause();
            ::_exit(0);
        }
        const std::optional<RunningProcess> running = RunningApps::processNow(child);
        const std::optional<RunningProcess> me = RunningApps::processNow(::getpid());
        // Kept in a flag and checked after the child has been killed and collected, because a
        // failing QVERIFY here would return and leave it running.
        bool listed = running && me;
        if (listed) {
            QCOMPARE(running->parentPid, ::getpid());
            // Start times are counted in clock ticks, so two processes started close together can
            // share one; hence "not earlier" rather than "later".
            QVERIFY(running->startTime >= me->startTime);
            // A forked copy runs the same program as its parent: a helper of this test's group.
            QCOMPARE(pidsOf(RunningApps::groupTops({ *me, *running })), QList<pid_t>({ ::getpid() }));
        }
        ::kill(child, SIGKILL);
        // Ended but not yet collected (a zombie): no longer running.
        const bool endedWhileUnreaped
            = QTest::qWaitFor([&] { return !RunningApps::processNow(child); }, qv::test::waitLimitMs);
        // Until it is collected, the dead child keeps its /proc folder, so the wait above depends
        // on its state being noticed. After waitpid the folder is gone too, and the last check
        // covers that case.
        int status = 0;
        ::waitpid(child, &status, 0);
        QVERIFY(listed);
        QVERIFY(endedWhileUnreaped);
        QCOMPARE(RunningApps::processNow(child), std::nullopt);
    }
};

QV_TEST_MAIN_CORE(TestRunningApps)
#include "test_running_apps.moc"
