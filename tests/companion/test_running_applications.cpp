/*
 * Starts real sleep and shell processes and checks which application, if any, RA::application
 * reports for their pids. The answers come from desktop entries written into a tree that init()
 * makes afresh for each test, under a profile whose only application folder is $XDG_DATA_HOME. The
 * application index outlives a single lookup, so init() resets it once the tree and profile stand,
 * and a test writes its entries before its first lookup or resets the index again.
 */
#include "platform/Profile.h"
#include "platform/RunningApps.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QProcess>

using namespace qv;
namespace RA = platform::RunningApps;

class TestRunningApplications : public QObject {
    Q_OBJECT

    test::TestTree* m_tree = nullptr;
    // Filled by run(); cleanup() kills and deletes what is in here, so start processes through
    // run() and not directly.
    QList<QProcess*> m_processes;

    // Waits for the start because processId() is 0 until then. A failed start ends the whole test
    // program through qFatal instead of failing one test.
    QProcess* run(const QString& program, const QStringList& arguments)
    {
        auto* p = new QProcess(this);
        p->start(program, arguments);
        if (!p->waitForStarted())
            qFatal("cannot start %s", qPrintable(program));
        m_processes << p;
        return p;
    }

    // The tree resolves the file name, so "~/" means the test's home. The body follows the group
    // header directly and has to bring its own line ends.
    void entry(const QString& file, const QByteArray& body)
    {
        m_tree->file(m_tree->path(file), "[Desktop Entry]\nType=Application\n" + body);
    }

    // The children of a process, by its pid (from the process list).
    QList<pid_t> childrenOf(pid_t parent)
    {
        // This is a snapshot: a child that has not been forked yet is missing from it. Callers
        // therefore poll with QTRY_VERIFY until the list is not empty before they take first().
        QList<pid_t> out;
        for (const RA::RunningProcess& p : RA::listNow())
            if (p.parentPid == parent)
                out << p.pid;
        return out;
    }

private slots:
    void init()
    {
        m_tree = new test::TestTree;
        platform::Profile p = platform::Profile::linux();
        // Only the tree's data folder is searched, so an application installed on the machine
        // cannot claim /bin/sleep or the shell.
        p.applicationDataFolders = { QStringLiteral("$XDG_DATA_HOME") };
        platform::Profile::setCurrent(p);
        qputenv("XDG_CONFIG_DIRS", QByteArray(m_tree->path("etc-xdg").c_str()));
        // Makes the Name[zh_CN] key the one that byExecutable() expects to win over the plain
        // Name.
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        RA::resetApplicationIndex();
    }
    void cleanup()
    {
        for (QProcess* p : m_processes) {
            p->kill();
            p->waitForFinished();
        }
        qDeleteAll(m_processes);
        // The same test object runs every test, so pointers left here would be killed and deleted
        // a second time by the next cleanup().
        m_processes.clear();
        platform::Profile::resetCurrent();
        delete m_tree;
        RA::resetApplicationIndex();
    }

    void byExecutable()
    {
        // The entry has the field code %u while the process runs with 300: the match is on the
        // executable, not on the arguments.
        entry("~/.local/share/applications/org.example.Sleeper.desktop",
            "Name=Sleeper\nName[zh_CN]=睡眠者\nExec=/bin/sleep %u\n");
        entry("~/.local/share/applications/hidden-shell.desktop", "Name=Shell\nExec=sh\nNoDisplay=true\n");
        QProcess* sleeper = run("/bin/sleep", { "300" });
        const auto app = RA::application(pid_t(sleeper->processId()));
        QVERIFY(app);
        QCOMPARE(app->identifier, QStringLiteral("org.example.Sleeper"));
        QCOMPARE(app->name, QStringLiteral("睡眠者"));
        QVERIFY(app->regular);
        QCOMPARE(app->pid, pid_t(sleeper->processId()));
        QVERIFY(app->startTime > 0);

        // NoDisplay: an accessory.
        QProcess* shell = run("/bin/sh", { "-c", "sleep 300; :" });
        const auto accessory = RA::application(pid_t(shell->processId()));
        QVERIFY(accessory);
        QVERIFY(!accessory->regular);
        // Its sleep child is the Sleeper (another application): its own process.
        QTRY_VERIFY(!childrenOf(pid_t(shell->processId())).isEmpty());
        const auto child = RA::application(childrenOf(pid_t(shell->processId())).first());
        QVERIFY(child);
        QCOMPARE(child->identifier, QStringLiteral("org.example.Sleeper"));

        // A process of no application.
        QVERIFY(!RA::application(::getpid()));
    }

    void helperOfTheSameApplication()
    {
        entry("~/.local/share/applications/shells.desktop", "Name=Shells\nExec=/bin/sh\n");
        // The ":" after each command keeps the shell from replacing itself with its last command,
        // so outer shell, inner shell and sleep stay three processes.
        QProcess* outer = run("/bin/sh", { "-c", "/bin/sh -c 'sleep 300; :'; :" });
        QTRY_VERIFY(!childrenOf(pid_t(outer->processId())).isEmpty());
        const pid_t inner = childrenOf(pid_t(outer->processId())).first();
        const auto app = RA::application(pid_t(outer->processId()));
        QVERIFY(app);
        QCOMPARE(app->identifier, QStringLiteral("shells"));
        // The inner shell's parent is the same application: it is a helper, not the application.
        QVERIFY(!RA::application(inner));
    }

    void autostartOnlyAndOwnPrograms()
    {
        // An entry found only in the autostart folder still gives an application, but as an
        // accessory: regular is false.
        m_tree->file(m_tree->path("~/.config/autostart/sleeper.desktop"),
            "[Desktop Entry]\nType=Application\nName=Tray\nExec=/bin/sleep\n");
        QProcess* sleeper = run("/bin/sleep", { "300" });
        const auto tray = RA::application(pid_t(sleeper->processId()));
        QVERIFY(tray);
        QVERIFY(!tray->regular);

        // Our programs by their executables, whatever the entries say.
        const Path copy = m_tree->folder("bin") / "quillotaver-menu";
        // A copy of sleep gives a long-running process whose executable has our program's name. No
        // entry mentions it, so the identifier below can come only from the executable.
        QVERIFY(QFile::copy("/bin/sleep", QString::fromStdString(copy.native())));
        QProcess* ours = run(QString::fromStdString(copy.native()), { "300" });
        const auto own = RA::application(pid_t(ours->processId()));
        QVERIFY(own);
        QCOMPARE(own->identifier, QStringLiteral("com.quillotaver.menu"));
    }

    void indexIsNotRebuiltPerCall()
    {
        QProcess* sleeper = run("/bin/sleep", { "300" });
        // This lookup also builds the index while no entry exists, which is what makes the next
        // lookup miss late.desktop.
        QVERIFY(!RA::application(pid_t(sleeper->processId())));
        entry("~/.local/share/applications/late.desktop", "Name=Late\nExec=/bin/sleep\n");
        // Within the recheck interval the folders are not looked at again.
        QVERIFY(!RA::application(pid_t(sleeper->processId())));
        RA::resetApplicationIndex();
        const auto late = RA::application(pid_t(sleeper->processId()));
        QVERIFY(late);
        // The identifier is the entry's file name without its suffix: late.desktop gives "late".
        QCOMPARE(late->identifier, QStringLiteral("late"));
    }
};

QV_TEST_MAIN_CORE(TestRunningApplications)
#include "test_running_applications.moc"
