/*
 * Exercises the maintenance task model: which rows a platform profile yields, how one command runs
 * through the shell or an elevator, and what state, signals and history record a run leaves
 * behind. Tests build tasks with small helpers, run them through a fixture that blocks on the
 * model's coroutine, then compare the task's state with the record written to a temporary history
 * file. Environment variables and the current profile are process-wide, so scope objects change
 * them before the model is used and put them back afterwards. Outcome and detail rules are also
 * checked directly, without starting a process.
 */
#include "core/HistoryStore.h"
#include "core/Shell.h"
#include "performance/OptimizeModel.h"
#include "platform/Profile.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <qcoro/qcorotask.h>

#include <csignal>
#include <unistd.h>

using namespace qv;
using namespace qv::test;
using Kind = MaintenanceTask::State::Kind;

namespace qv {
// Readable failures: the state's case and text.
char* toString(const MaintenanceTask::State& s)
{
    // Indexed by the enum's integer value, so the order must follow Kind's and a new kind needs a
    // name here too.
    static const char* names[] = { "idle", "running", "done", "failed" };
    return QTest::toString(QStringLiteral("%1(%2)").arg(QLatin1String(names[int(s.kind)]), s.text));
}
// Lets a comparison of the kind alone print a name. It borrows the State overload with empty text,
// so a finished task shows as "done()".
char* toString(MaintenanceTask::State::Kind k)
{
    return toString(MaintenanceTask::State { k, {} });
}
} // namespace qv

namespace {

// The elapsed seconds vary from run to run, so the detail is matched by pattern; the anchors
// reject anything before or after the sentence.
const QString successDetail = QStringLiteral("^系统维护任务执行成功（耗时 \\d+ 秒）$");

QString fakeElevator(const QString& name)
{
    return fixturesDir() + QStringLiteral("/guard/") + name;
}

QString text(const Path& p)
{
    return QString::fromStdString(p.native());
}

// Defaults to a plain, safe row. The name is built from the id, so id "slow" gives the title that
// the history checks expect.
MaintenanceTask task(const QString& id, const QString& command, bool admin = false, Risk risk = Risk::safe)
{
    MaintenanceTask t;
    t.id = id;
    t.name = QStringLiteral("任务 ") + id;
    t.detail = QStringLiteral("说明");
    t.icon = QStringLiteral("network");
    t.command = command;
    t.requiresAdmin = admin;
    t.risk = risk;
    return t;
}

QStringList ids(const QList<MaintenanceTask>& tasks)
{
    QStringList out;
    for (const MaintenanceTask& t : tasks)
        out << t.id;
    return out;
}

// An executable script at `relative` below the tree.
Path script(TestTree& tree, const QString& relative, const QByteArray& body = "#!/bin/sh\nexit 0\n")
{
    const Path p = tree.file(Path(relative.toStdString()), body);
    tree.setMode(p, 0755);
    return p;
}

// The environment variable for one scope, restored after.
class Env {
public:
    // The initializers read the old value before the body changes it. A null value unsets the
    // variable, while an empty but non-null one sets it to an empty string.
    Env(const char* name, const QByteArray& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~Env()
    {
        // The flag tells a variable that was unset from one that was set to nothing, which the
        // saved bytes alone may not show.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// A process that exists and has not ended (a zombie has ended).
bool alive(qint64 pid)
{
    // The line reads "pid (name) state ...", and the name may itself hold spaces or brackets, so
    // the last closing bracket is the reliable mark. In "42 (sh) S 1" it sits at 6 and the state
    // letter at 8. With no bracket at all, close is -1 and the process counts as ended.
    const QString stat = readText(Path(QStringLiteral("/proc/%1/stat").arg(pid).toStdString()));
    const qsizetype close = stat.lastIndexOf(QLatin1Char(')'));
    return close > 0 && close + 2 < stat.size() && stat.at(close + 2) != QLatin1Char('Z');
}

// The destructor resets the profile instead of restoring the one before it, so these scopes are
// not meant to be nested.
class ProfileScope {
public:
    explicit ProfileScope(const platform::Profile& p) { platform::Profile::setCurrent(p); }
    ~ProfileScope() { platform::Profile::resetCurrent(); }
};

// A model over the given tasks with a history file of its own.
struct Fixture {
    // Member order matters: the history path comes from the tree and the model keeps a pointer to
    // the history. Destruction runs in reverse, so the model goes first and the folder last.
    TestTree tree;
    HistoryStore history { tree.path("support/history.json") };
    OptimizeModel model;

    explicit Fixture(QList<MaintenanceTask> tasks)
        : model(std::move(tasks), &history)
    { }

    // Blocks until the coroutine finishes. The returned string is the notice for the user, empty
    // when the record was saved.
    QString run(const MaintenanceTask& t) { return QCoro::waitFor(model.run(t)); }
    // The lookup result is dereferenced unchecked, so the id must belong to a task given to the
    // constructor.
    MaintenanceTask::State state(const QString& id) const { return model.task(id)->state; }
};

} // namespace

// Qt Test runs the private slots as tests; a slot with the _data suffix fills the rows for its
// namesake, which then runs once per row.
class TestOptimizeModel : public QObject {
    Q_OBJECT
private slots:
    void linuxTableInOrder()
    {
        // Each row is flattened to one string of id, icon, rights, risk, command and requirements,
        // so a single comparison covers both the fields and the row order.
        const platform::Profile p = platform::Profile::linux();
        QStringList rows;
        for (const auto& r : p.maintenanceTasks)
            rows << QStringLiteral("%1|%2|%3|%4|%5|%6")
                        .arg(r.id, r.icon, r.requiresAdmin ? "admin" : "plain", r.risk, r.command,
                            r.requirements.join(','));
        QCOMPARE(rows,
            QStringList({
                "dns|network|admin|safe|resolvectl flush-caches|resolvectl",
                "launchservices|square.stack.3d.up|plain|safe|mkdir -p ~/.local/share/applications "
                "~/.local/share/mime/packages && update-desktop-database ~/.local/share/applications && "
                "update-mime-database ~/.local/share/mime|update-desktop-database,update-mime-database",
                "fontcache|textformat|plain|safe|fc-cache -f|fc-cache",
                "spotlight|magnifyingglass.circle|admin|caution|updatedb|updatedb",
                "journal|doc.text|admin|caution|journalctl --vacuum-time=2weeks|journalctl",
                "periodic|calendar.badge.clock|admin|safe|run-parts /etc/cron.daily|run-parts,/etc/cron.daily",
                "trim|internaldrive|admin|safe|fstrim --listed-in /etc/fstab:/proc/self/mountinfo --verbose "
                "--quiet-unsupported|fstrim",
            }));
        QCOMPARE(p.maintenanceToolFolders, QStringList({ "/usr/sbin", "/usr/bin", "/sbin", "/bin" }));
    }

    // Bare names are found only as executables in the profile's folders or the test tools folder; absolute
    // paths as executables or folders. A row is listed when all it needs is there.
    void listingByRequirements()
    {
        TestTree tree;
        // These four are usable. The dns row drops out because resolvectl exists only on PATH,
        // launchservices because one of its two tools is not executable, and spotlight because
        // updatedb is never created.
        for (const char* name : { "fc-cache", "journalctl", "run-parts", "update-desktop-database" })
            script(tree, QStringLiteral("sbin/") + QLatin1String(name));
        tree.file(QStringLiteral("sbin/update-mime-database"), 10); // not executable
        tree.file(QStringLiteral("sbin/fstrim"), 10);
        // The same name also exists as a non-executable file in sbin, so the search must not stop
        // at that first hit.
        script(tree, QStringLiteral("tools/fstrim"));
        script(tree, QStringLiteral("elsewhere/resolvectl")); // only on PATH: never looked for there
        tree.folder(QStringLiteral("cron.daily"));

        platform::Profile p = platform::Profile::linux();
        // The first folder does not exist, which checks that the search carries on to the next
        // one.
        p.maintenanceToolFolders = { text(tree.path("missing")), text(tree.path("sbin")) };
        // The absolute requirement is pointed into the tree, so the result does not depend on
        // whether this machine has that folder.
        for (auto& row : p.maintenanceTasks)
            row.requirements.replaceInStrings(QStringLiteral("/etc/cron.daily"), text(tree.path("cron.daily")));
        ProfileScope scope(p);
        Env path("PATH", text(tree.path("elsewhere")).toUtf8() + ":/usr/bin:/bin");
        {
            Env tools("QUILLOTAVER_TOOLS_DIR", text(tree.path("tools")).toUtf8());
            const QList<MaintenanceTask> listed = OptimizeModel::defaultTasks();
            QCOMPARE(ids(listed), QStringList({ "fontcache", "journal", "periodic", "trim" }));
            for (const MaintenanceTask& t : listed)
                QCOMPARE(t.state, MaintenanceTask::State::idle());
            QCOMPARE(listed[1].name, QStringLiteral("清理系统日志"));
            QVERIFY(listed[1].risk == Risk::caution);
            QVERIFY(listed[1].requiresAdmin);
            QVERIFY(!listed[0].requiresAdmin);
        }
        {
            // A null value unsets the tools folder. Only the plain fstrim file in sbin remains, so
            // the trim row disappears.
            Env tools("QUILLOTAVER_TOOLS_DIR", QByteArray());
            QCOMPARE(ids(OptimizeModel::defaultTasks()), QStringList({ "fontcache", "journal", "periodic" }));
        }
        // run-parts is still there, yet the periodic row goes: one unmet requirement is enough.
        // The new result also shows that requirements are looked up again on each call.
        std::filesystem::remove(tree.path("cron.daily"));
        QCOMPARE(ids(OptimizeModel::defaultTasks()), QStringList({ "fontcache", "journal" }));
    }

    void macosPeriodicSitsFifthWhenItsRunnerExists_data()
    {
        QTest::addColumn<QString>("runner"); // "exec", "plain" (not executable), "none"
        QTest::addColumn<QStringList>("expected");
        const QStringList five { "dns", "launchservices", "snapshot", "spotlight", "verify" };
        QTest::newRow("executable") << "exec"
                                    << QStringList { "dns", "launchservices", "snapshot", "spotlight", "periodic",
                                           "verify" };
        QTest::newRow("not executable") << "plain" << five;
        QTest::newRow("missing") << "none" << five;
    }
    void macosPeriodicSitsFifthWhenItsRunnerExists()
    {
        QFETCH(QString, runner);
        QFETCH(QStringList, expected);
        TestTree tree;
        // Only the path is computed here; the "none" row creates nothing, so the requirement then
        // names a missing file.
        const Path file = tree.path("usr/sbin/periodic");
        if (runner == "exec")
            script(tree, QStringLiteral("usr/sbin/periodic"));
        else if (runner == "plain")
            tree.file(QStringLiteral("usr/sbin/periodic"), 10);
        platform::Profile p = platform::Profile::macos();
        for (auto& row : p.maintenanceTasks)
            row.requirements.replaceInStrings(QStringLiteral("/usr/sbin/periodic"), text(file));
        ProfileScope scope(p);
        const QList<MaintenanceTask> listed = OptimizeModel::defaultTasks();
        QCOMPARE(ids(listed), expected);
        // The periodic row needs admin rights and is not marked caution, so both lists come out
        // the same whether or not it is listed.
        QStringList adminless, caution;
        for (const MaintenanceTask& t : listed) {
            if (!t.requiresAdmin)
                adminless << t.id;
            if (t.risk == Risk::caution)
                caution << t.id;
        }
        QCOMPARE(adminless, QStringList { "launchservices" });
        QCOMPARE(caution, QStringList({ "snapshot", "spotlight" }));
    }

    void runOutcomes_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("elevator"); // empty: a plain row
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("result"); // a regular expression over the whole result text
        const int done = int(Kind::done), failed = int(Kind::failed);
        QTest::newRow("silent exit 0") << "true"
                                       << "" << done << "^已完成$";
        QTest::newRow("silent exit 3") << "exit 3"
                                       << "" << failed << "^执行失败（退出码 3）$";
        // Output takes the place of the exit code sentence, even on failure, and text from both
        // streams is kept.
        QTest::newRow("output with exit 2, both streams") << "echo out; echo err >&2; exit 2"
                                                          << "" << failed << "^out\nerr$";
        // Trimming works on the text as a whole: the spaces before "hello" go with the blank
        // lines, but the space that starts the second line stays.
        QTest::newRow("blank lines trimmed") << "printf '\\n\\n  hello\\n world \\n\\n'"
                                             << "" << done << "^hello\n world$";
        // The command prints 600 a's and then 400 b's, so a tail of 400 holds b's only; a cut one
        // character too early would let an a in.
        QTest::newRow("1,000 characters keep the last 400")
            << "awk 'BEGIN { for (i = 0; i < 600; i++) printf \"a\"; for (i = 0; i < 400; i++) printf \"b\" }'"
            << "" << done << "^b{400}$";
        QTest::newRow("word error with exit 0 is a success") << "echo 'error: none'"
                                                             << "" << done << "^error: none$";
        // Not anchored, because the shell puts its own prefix before the path and the wording
        // around it can differ.
        QTest::newRow("program gone after listing") << "/nonexistent/fc-cache -f"
                                                    << "" << failed << "/nonexistent/fc-cache.*not found";
        // Octal 377 is the byte 0xFF, which is never valid in UTF-8, so it decodes to the
        // replacement character while the text around it survives.
        QTest::newRow("not UTF-8") << "printf 'ok \\377 end'"
                                   << "" << done << "^ok \uFFFD end$";
        // The shell kills itself with signal 9, reported in the shell convention as 128 + 9 = 137.
        QTest::newRow("killed by a signal") << "kill -KILL $$"
                                            << "" << failed << "^执行失败（退出码 137）$";
        QTest::newRow("admin accepted") << "echo elevated"
                                        << "elevator-accept" << done << "^elevated$";
        // Dismissing and being refused must both read as a cancelled authorization, not as a
        // failure with an exit code.
        QTest::newRow("admin dismissed") << "true"
                                         << "elevator-dismiss" << failed << "^已取消授权$";
        QTest::newRow("admin refused") << "true"
                                       << "elevator-refuse" << failed << "^已取消授权$";
        QTest::newRow("admin exit 5") << "exit 5"
                                      << "elevator-accept" << failed << "^执行失败（退出码 5）$";
    }
    void runOutcomes()
    {
        QFETCH(QString, command);
        QFETCH(QString, elevator);
        QFETCH(int, kind);
        QFETCH(QString, result);
        // A plain row passes null, which unsets the variable, so an elevator set outside the test
        // cannot leak in.
        Env elevate("QUILLOTAVER_ELEVATOR", elevator.isEmpty() ? QByteArray() : fakeElevator(elevator).toUtf8());
        const MaintenanceTask t = task(QStringLiteral("t"), command, !elevator.isEmpty());
        // The task under test sits at position 1, behind another one, so a signal that always
        // reported 0 would be caught.
        Fixture f({ task(QStringLiteral("other"), QStringLiteral("true")), t });
        QSignalSpy changed(&f.model, &OptimizeModel::taskChanged);

        QCOMPARE(f.run(t), QString());
        const MaintenanceTask::State s = f.state(QStringLiteral("t"));
        QCOMPARE(int(s.kind), kind);
        QVERIFY2(QRegularExpression(result).match(s.text).hasMatch(), qPrintable(s.text));
        // running, then the outcome, both for the task's position only
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed[0][0].toInt(), 1);
        QCOMPARE(f.state(QStringLiteral("other")), MaintenanceTask::State::idle());

        QCOMPARE(f.history.records().size(), 1);
        const ActivityRecord& r = f.history.records().first();
        QVERIFY(r.kind == ActivityRecord::Kind::optimize);
        QCOMPARE(r.title, t.name);
        // These values hold for failed rows too: a maintenance run counts as one item and claims
        // no freed space.
        QCOMPARE(r.freed, 0);
        QCOMPARE(r.itemCount, 1);
        QVERIFY(!r.restoreMap && !r.restoredCount);
        QVERIFY(!r.id.isNull());
        QVERIFY(qAbs(r.date.secsTo(QDateTime::currentDateTimeUtc())) < 60);
        // On success the detail gives the duration and not the output; on failure it is a fixed
        // prefix followed by the same text the card shows.
        if (s.kind == Kind::done)
            QVERIFY2(QRegularExpression(successDetail).match(r.detail).hasMatch(), qPrintable(r.detail));
        else
            QCOMPARE(r.detail, QStringLiteral("系统维护任务执行失败：") + s.text);
        // the record reached the file
        HistoryStore reread(f.history.fileURL());
        QCOMPARE(reread.records().size(), 1);
    }

    // A success that printed a tool's warning is done with warnings: the card says so over the tool's lines.
    void successWithWarnings_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("warnings");
        const int done = int(Kind::done), failed = int(Kind::failed);
        QTest::newRow("plain report") << 0 << "Vacuuming done, freed 0B of archived journals" << done << false;
        // The warning is on the second line, so each line's start has to be examined, not just the
        // start of the output.
        QTest::newRow("apt warning") << 0 << "Reading package lists...\nW: Unable to read /etc/apt/x" << done << true;
        QTest::newRow("tool: warning:") << 0 << "fc-cache: warning: no fonts in /opt/f" << done << true;
        QTest::newRow("Warning first") << 0 << "WARNING: cache is old" << done << true;
        QTest::newRow("Chinese warning") << 0 << "警告：部分目录被跳过" << done << true;
        QTest::newRow("a word inside is no warning") << 0 << "no warnings found" << done << false;
        // A failing status decides alone: the warnings flag stays false even though the text
        // begins like a warning.
        QTest::newRow("failed with a warning") << 1 << "warning: x" << failed << false;
    }
    void successWithWarnings()
    {
        QFETCH(int, status);
        QFETCH(QString, output);
        QFETCH(int, kind);
        QFETCH(bool, warnings);
        // Calls the classification directly on a built result, so no process runs and the status
        // and output are exactly those of the row.
        const MaintenanceTask::State s = OptimizeModel::outcome(Shell::Result { status, output, {} });
        QCOMPARE(int(s.kind), kind);
        QCOMPARE(s.warnings, warnings);
        QCOMPARE(s.text, output); // the tool's own lines, as written
        // The warning must also reach the history record's detail, not only the state.
        if (warnings)
            QVERIFY(OptimizeModel::activityFor(task(QStringLiteral("t"), QStringLiteral("true")), s, 1000)
                        .detail.contains(QStringLiteral("有警告")));
    }

    void tailCountsUserPerceivedCharacters()
    {
        // 700 CJK characters, then 300 thumbs with a skin tone (two code points, four UTF-16 units each).
        const QString thumb = QStringLiteral("👍🏽");
        QString long_;
        for (int i = 0; i < 700; ++i)
            long_ += QStringLiteral("中");
        for (int i = 0; i < 300; ++i)
            long_ += thumb;
        // The text has 1,000 visible characters. The last 400 are all 300 thumbs plus 100 CJK
        // characters, which is 100 + 1,200 = 1,300 UTF-16 units, so counting units would cut far
        // too much.
        const QString expected = QString(QStringLiteral("中")).repeated(100) + thumb.repeated(300);
        QCOMPARE(OptimizeModel::lastCharacters(long_, 400), expected);
        // Exactly at the limit, and below it on the next line, the text comes back whole.
        QCOMPARE(OptimizeModel::lastCharacters(thumb.repeated(400), 400), thumb.repeated(400));
        QCOMPARE(OptimizeModel::lastCharacters(QStringLiteral("短"), 400), QStringLiteral("短"));

        // And through a real run, from the command's UTF-8 output.
        TestTree tree;
        // The added newline must be trimmed before the tail is counted, or it would use up one of
        // the 400 characters.
        const Path out = tree.file(Path("out.txt"), (long_ + QStringLiteral("\n")).toUtf8());
        const MaintenanceTask t = task(QStringLiteral("t"), QStringLiteral("cat ") + Shell::quote(text(out)));
        Fixture f({ t });
        f.run(t);
        QCOMPARE(f.state(QStringLiteral("t")), MaintenanceTask::State::done(expected));
    }

    void megabytesOfOutputKeepOnlyTheTail()
    {
        // printf repeats its format for each argument, giving three lines after the four million
        // x's. Each is a newline plus nine characters, 30 in total, so the kept tail begins with
        // 370 x's.
        const MaintenanceTask t = task(QStringLiteral("t"),
            QStringLiteral("head -c 4000000 /dev/zero | tr '\\0' 'x'; printf '\\nthe end %s' $(seq 1 3)"));
        Fixture f({ t });
        f.run(t);
        const MaintenanceTask::State s = f.state(QStringLiteral("t"));
        QCOMPARE(s.kind, Kind::done);
        QCOMPARE(s.text.size(), 400);
        QVERIFY(s.text.endsWith(QStringLiteral("xx\nthe end 1\nthe end 2\nthe end 3")));
    }

    void launchFailureOfTheShell()
    {
        platform::Profile p = platform::Profile::linux();
        // The profile's shell entry now names a program that does not exist, so the command's
        // shell cannot be started at all.
        p.tools.insert(QStringLiteral("zsh"), QStringLiteral("/nonexistent/sh"));
        ProfileScope scope(p);
        const MaintenanceTask t = task(QStringLiteral("t"), QStringLiteral("true"));
        Fixture f({ t });
        f.run(t);
        const MaintenanceTask::State s = f.state(QStringLiteral("t"));
        QCOMPARE(s.kind, Kind::failed);
        QVERIFY(!s.text.isEmpty());
        // A shell that never started has no exit code, so the text must give another reason than
        // the exit code sentence.
        QVERIFY(!s.text.startsWith(QStringLiteral("执行失败")));
        QCOMPARE(f.history.records().first().detail, QStringLiteral("系统维护任务执行失败：") + s.text);
    }

    void unknownIdChangesNothing()
    {
        Fixture f({ task(QStringLiteral("a"), QStringLiteral("true")) });
        QSignalSpy changed(&f.model, &OptimizeModel::taskChanged);
        // The notice is empty here as well, so an empty return does not prove that a task ran.
        QCOMPARE(f.run(task(QStringLiteral("b"), QStringLiteral("touch should-not-run"))), QString());
        QCOMPARE(changed.size(), 0);
        QCOMPARE(f.state(QStringLiteral("a")), MaintenanceTask::State::idle());
        QVERIFY(f.history.records().isEmpty());
        QVERIFY(!std::filesystem::exists(f.tree.home() / "should-not-run"));
    }

    // The listed task runs, whatever the passed value says besides its id.
    void runsTheListedCommand()
    {
        // Both tasks share the id but print different words, so the state's text shows which
        // command was used.
        Fixture f({ task(QStringLiteral("a"), QStringLiteral("echo listed")) });
        f.run(task(QStringLiteral("a"), QStringLiteral("echo passed")));
        QCOMPARE(f.state(QStringLiteral("a")), MaintenanceTask::State::done(QStringLiteral("listed")));
    }

    void timeoutStopsAGrandchildHoldingThePipe()
    {
        TestTree tree;
        const QString pidFile = Shell::quote(text(tree.path("grandchild.pid")));
        // The grandchild ignores SIGTERM and keeps the pipe open; the runner stops the whole group.
        const QString inner = QStringLiteral("trap '' TERM; echo $$ > %1; while :; do sleep 0.05; done").arg(pidFile);
        // The inner script is quoted a second time as one argument, so its $$ is expanded by the
        // inner sh and gives the grandchild's pid. The wait keeps the outer shell running until
        // the limit strikes.
        const MaintenanceTask t = task(QStringLiteral("t"), QStringLiteral("sh -c %1 & wait").arg(Shell::quote(inner)));
        Fixture f({ t });
        // Must be set before the run starts, and still leave the grandchild time to write its pid
        // file.
        f.model.setTimeLimit(0.4);
        f.run(t);
        const MaintenanceTask::State s = f.state(QStringLiteral("t"));
        QCOMPARE(s.kind, Kind::failed);
        QCOMPARE(s.text, QStringLiteral("操作超时，已终止"));
        QCOMPARE(f.history.records().size(), 1);
        const qint64 pid = readText(tree.path("grandchild.pid")).trimmed().toLongLong();
        // An empty file would parse as 0, and the check below would then pass without any
        // grandchild having started.
        QVERIFY(pid > 0);
        // Polls because the process may take a moment to vanish after the run has returned.
        QTRY_VERIFY_WITH_TIMEOUT(!alive(pid), qv::test::waitLimitMs);
    }

    void oneRecordPerRun()
    {
        TestTree tree;
        const QString gate = Shell::quote(text(tree.path("gate")));
        // Loops until the gate file appears, so the test decides when this task ends instead of
        // relying on timing.
        const MaintenanceTask slow = task(
            QStringLiteral("slow"), QStringLiteral("while [ ! -e %1 ]; do sleep 0.02; done; echo slow").arg(gate));
        const MaintenanceTask quick = task(QStringLiteral("quick"), QStringLiteral("exit 1"));
        Fixture f({ slow, quick });
        // Two different tasks at once: each writes only its own state and its own record.
        QCoro::Task<QString> first = f.model.run(slow);
        // The state is already running when the call returns, before anything has waited on the
        // coroutine.
        QCOMPARE(f.state(QStringLiteral("slow")).kind, Kind::running);
        // Waiting here also spins the event loop for the slow task, which must stay in running
        // while the gate is closed.
        f.run(quick);
        QCOMPARE(f.state(QStringLiteral("slow")).kind, Kind::running);
        QCOMPARE(f.state(QStringLiteral("quick")).kind, Kind::failed);
        tree.file(QStringLiteral("gate"));
        QCoro::waitFor(std::move(first));
        QCOMPARE(f.state(QStringLiteral("slow")), MaintenanceTask::State::done(QStringLiteral("slow")));
        // A later run of the same task goes back through running and writes its own record.
        f.run(quick);
        QStringList titles;
        for (const ActivityRecord& r : f.history.records())
            titles << r.title;
        // Records are listed newest first: the second quick run, then slow, then the first quick
        // run, which ended while slow was still waiting.
        QCOMPARE(titles, QStringList({ "任务 quick", "任务 slow", "任务 quick" }));
    }

    void failedHistorySaveIsTheNoticeAndKeepsTheState()
    {
        TestTree tree;
        // The history path runs through a regular file, so its folder cannot be created, not even
        // by root, as it could be if only permissions stood in the way.
        tree.file(QStringLiteral("blocker"), 10);
        HistoryStore history(tree.path("blocker/history.json"));
        const MaintenanceTask t = task(QStringLiteral("t"), QStringLiteral("echo fine"));
        OptimizeModel model({ t }, &history);
        const QString notice = QCoro::waitFor(model.run(t));
        QVERIFY2(notice.startsWith(QStringLiteral("无法保存活动记录：")), qPrintable(notice));
        QCOMPARE(model.task(QStringLiteral("t"))->state, MaintenanceTask::State::done(QStringLiteral("fine")));
        // The record stays in the store's memory although writing it to disk failed.
        QCOMPARE(history.records().size(), 1);
    }

    void recordOutlivesTheModel()
    {
        TestTree tree;
        HistoryStore history(tree.path("support/history.json"));
        const MaintenanceTask t = task(QStringLiteral("t"), QStringLiteral("sleep 0.2; echo late"));
        // Allocated on the heap so that it can be deleted while its command is still sleeping.
        auto* model = new OptimizeModel({ t }, &history);
        QCoro::Task<QString> running = model->run(t);
        delete model;
        // The coroutine has to finish without its model. It still writes to the history, which
        // therefore must live until the run is over.
        QCoro::waitFor(std::move(running));
        QCOMPARE(history.records().size(), 1);
        QVERIFY(QRegularExpression(successDetail).match(history.records().first().detail).hasMatch());
    }

    void rootWithoutElevatorRunsDirectly()
    {
        if (::geteuid() != 0)
            QSKIP("needs root");
        Env elevate("QUILLOTAVER_ELEVATOR", QByteArray());
        // An elevator would clear the environment; the shell started directly keeps it.
        Env mark("QV_DIRECT_MARK", "direct");
        const Shell::Result r = Shell::runAdminBlocking(
            QStringLiteral("echo \"$(id -u) $QV_DIRECT_MARK\"; exit 4"), QStringLiteral("提示"));
        // The exit code passes through unchanged, and the output keeps its final newline; trimming
        // happens later, when the model forms the state's text.
        QCOMPARE(r.status, 4);
        QCOMPARE(r.output, QStringLiteral("0 direct\n"));
        QCOMPARE(r.prompt, QStringLiteral("提示"));

        const MaintenanceTask t = task(QStringLiteral("t"), QStringLiteral("echo \"$QV_DIRECT_MARK\""), true);
        Fixture f({ t });
        f.run(t);
        QCOMPARE(f.state(QStringLiteral("t")), MaintenanceTask::State::done(QStringLiteral("direct")));

        // A named elevator is still used as root.
        Env named("QUILLOTAVER_ELEVATOR", fakeElevator(QStringLiteral("elevator-dismiss")).toUtf8());
        QCOMPARE(Shell::runAdminBlocking(QStringLiteral("true"), QString()).status, Shell::cancelledStatus);
    }

    void elapsedSecondsInTheDetail_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("detail");
        QTest::newRow("instant") << qint64(120) << "系统维护任务执行成功（耗时 0 秒）";
        // Rounds to the nearest second: 2,600 ms gives 3 and 120 ms gives 0. Longer times stay in
        // seconds, so 125,000 ms reads 125 rather than minutes.
        QTest::newRow("rounded") << qint64(2600) << "系统维护任务执行成功（耗时 3 秒）";
        QTest::newRow("minutes") << qint64(125000) << "系统维护任务执行成功（耗时 125 秒）";
    }
    void elapsedSecondsInTheDetail()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, detail);
        const MaintenanceTask t = task(QStringLiteral("t"), QStringLiteral("true"));
        // The elapsed time is passed in, so the wording can be checked exactly without a timed
        // run.
        QCOMPARE(OptimizeModel::activityFor(t, MaintenanceTask::State::done(QStringLiteral("x")), ms).detail, detail);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in a source file,
// not a header.
QV_TEST_MAIN_CORE(TestOptimizeModel)
#include "test_optimize_model.moc"
