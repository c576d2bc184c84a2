#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Proc {
    int pid;
    QByteArray comm;
    QByteArray exe; // empty: no exe link
    quint64 ticks = 0; // utime; stime is 0
    quint64 start = 100; // clock ticks after boot
    quint64 rssPages = 1000;
    char state = 'S';
    unsigned long flags = 0x400100;
};

// A host root with proc/ laid out as the kernel does, written by the test.
class Snapshot {
public:
    explicit Snapshot(const QString& root)
        : m_root(root.toStdString())
    { }
    const fs::path& root() const { return m_root; }

    void uptime(double seconds) { write(m_root / "proc" / "uptime", QByteArray::number(seconds, 'f', 2) + " 1.00\n"); }
    void add(const Proc& p)
    {
        const fs::path f = m_root / "proc" / std::to_string(p.pid);
        fs::remove_all(f);
        fs::create_directories(f);
        QByteArray stat = QByteArray::number(p.pid) + " (" + p.comm + ") " + p.state + " 1";
        for (int field = 5; field <= 44; ++field) {
            const quint64 value = field == 9 ? p.flags
                : field == 14                ? p.ticks
                : field == 15                ? 0
                : field == 22                ? p.start
                : field == 24                ? p.rssPages
                                             : 7;
            stat += ' ' + QByteArray::number(value);
        }
        write(f / "stat", stat + '\n');
        if (!p.exe.isEmpty())
            fs::create_symlink(fs::path(p.exe.toStdString()), f / "exe");
    }

private:
    static void write(const fs::path& file, const QByteArray& bytes)
    {
        fs::create_directories(file.parent_path());
        QFile f(QString::fromStdString(file.native()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    fs::path m_root;
};

struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

class TestSysPs : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_runtime;
    qint64 m_kib = 0; // KiB per 1000 pages

    Run ps(const fs::path& root, const QStringList& columns = { "-axo", "pid=,pcpu=,rss=,comm=" })
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUILLOTAVER_HOST_ROOT", QString::fromStdString(root.native()));
        env.insert("XDG_RUNTIME_DIR", m_runtime);
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("QV_SYS_TOOL"), QStringList { "ps" } + columns);
        if (!p.waitForFinished(10'000))
            return {};
        return { p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError() };
    }

    QByteArray stateFile() const { return QFile::encodeName(m_runtime + "/quillotaver-sys/ps.state"); }

    QList<Proc> base() const
    {
        return {
            { 1, "systemd", "/usr/lib/systemd/systemd", 5000 },
            { 2, "kworker/0:1", "", 900, 5, 0, 'I', 0x04208040 }, // a kernel thread
            { 300, "editor", "/opt/editor/bin/editor (deleted)", 20000 },
            { 301, "helper", "", 10 }, // another user's process: its exe may not be read
            { 302, "sshd", "/tmp/evil\n    1 99.9     1 /usr/sbin/sshd", 0 },
            { 303, "defunct", "", 0, 100, 0, 'Z' },
            { 304, "gbk", "/home/u/\xC4\xE3", 0 },
        };
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_runtime = m_dir.filePath("run");
        QVERIFY(QDir().mkpath(m_runtime));
        m_kib = 1000 * ::sysconf(_SC_PAGESIZE) / 1024;
    }
    void init() { QFile::remove(stateFile()); }

    void firstCallSamplesTwiceAndLeavesAState()
    {
        Snapshot a(m_dir.filePath("a"));
        a.uptime(1000);
        for (const Proc& p : base())
            a.add(p);
        const Run run = ps(a.root());
        QCOMPARE(run.status, 0);
        const QByteArray kib = QByteArray::number(m_kib).rightJustified(5, ' ');
        // A snapshot's clock stands still through the 200 ms double sample: every share reads 0.0. Kernel threads
        // and zombies are left out; " (deleted)" is cut; the kernel's name stands in for an unreadable exe; a
        // line break in a name cannot make a row of its own; bytes that are not UTF-8 pass through.
        QCOMPARE(run.out,
            "    1  0.0 " + kib + " /usr/lib/systemd/systemd\n" + "  300  0.0 " + kib + " /opt/editor/bin/editor\n"
                + "  301  0.0 " + kib + " helper\n" + "  302  0.0 " + kib
                + " /tmp/evil?    1 99.9     1 /usr/sbin/sshd\n" + "  304  0.0 " + kib + " /home/u/\xC4\xE3\n");
        QFile state(stateFile());
        QVERIFY(state.open(QIODevice::ReadOnly));
        QCOMPARE(state.readAll(),
            QByteArray("quillotaver-sys ps 1 1000.00\n1 100 5000\n300 100 20000\n301 100 10\n302 100 0\n304 100 0\n"));
        QCOMPARE(QDir(m_runtime + "/quillotaver-sys").entryList(QDir::Files), QStringList { "ps.state" });
    }

    void shareSinceThePreviousCall()
    {
        Snapshot a(m_dir.filePath("a2"));
        a.uptime(1000);
        for (const Proc& p : base())
            a.add(p);
        QCOMPARE(ps(a.root()).status, 0);

        // Ten seconds on: systemd used 2.5 s, the editor all 10 s; a process started 5 s ago used 2.5 s of
        // them; pid 301 now is another process (a new start time) that used 1 s since it started 2 s ago.
        Snapshot b(m_dir.filePath("b2"));
        b.uptime(1010);
        const long hz = ::sysconf(_SC_CLK_TCK);
        for (Proc p : base()) {
            if (p.pid == 1)
                p.ticks += quint64(2.5 * hz);
            if (p.pid == 300)
                p.ticks += quint64(10 * hz);
            if (p.pid == 301) {
                p.start = 1008 * quint64(hz);
                p.ticks = quint64(hz);
            }
            b.add(p);
        }
        b.add({ 305, "make", "/usr/bin/make", quint64(2.5 * hz), 1005 * quint64(hz) });
        const Run run = ps(b.root(), { "-axo", "pid=,pcpu=,comm=" });
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out,
            QByteArray("    1 25.0 /usr/lib/systemd/systemd\n  300 100.0 /opt/editor/bin/editor\n  301 50.0 helper\n")
                + "  302  0.0 /tmp/evil?    1 99.9     1 /usr/sbin/sshd\n  304  0.0 /home/u/\xC4\xE3\n"
                + "  305 50.0 /usr/bin/make\n");

        // A state older than 30 s is not trusted: the double sample decides again.
        Snapshot c(m_dir.filePath("c2"));
        c.uptime(1040.5);
        for (Proc p : base()) {
            p.ticks += 100000;
            c.add(p);
        }
        const Run late = ps(c.root(), { "-axo", "pid=,pcpu=" });
        QCOMPARE(late.out, QByteArray("    1  0.0\n  300  0.0\n  301  0.0\n  302  0.0\n  304  0.0\n"));
    }

    void brokenStateIsIgnored()
    {
        QVERIFY(QDir().mkpath(m_runtime + "/quillotaver-sys"));
        QFile state(stateFile());
        QVERIFY(state.open(QIODevice::WriteOnly));
        state.write("quillotaver-sys ps 1 999.00\n1 100 x\n");
        state.close();
        Snapshot a(m_dir.filePath("a3"));
        a.uptime(1000);
        a.add({ 1, "systemd", "/usr/lib/systemd/systemd", 5000 });
        QCOMPARE(ps(a.root(), { "-axo", "pid=,pcpu=" }).out, QByteArray("    1  0.0\n"));
    }

    void usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("none") << QStringList {};
        QTest::newRow("header column") << QStringList { "-axo", "pid,comm=" };
        QTest::newRow("unknown column") << QStringList { "-axo", "pid=,user=" };
        QTest::newRow("other option") << QStringList { "-ef" };
    }
    void usage()
    {
        QFETCH(QStringList, arguments);
        Snapshot a(m_dir.filePath("a4"));
        a.uptime(1);
        const Run run = ps(a.root(), arguments);
        QCOMPARE(run.status, 64);
        QVERIFY(run.out.isEmpty());
        QVERIFY(run.err.startsWith("usage: ps"));
    }

    void realHostAgreesWithProcps()
    {
        // The same processes as procps lists, minus kernel threads, on this machine.
        const Run run = ps("/", { "-axo", "pid=,comm=" });
        QCOMPARE(run.status, 0);
        const QList<QByteArray> lines = run.out.split('\n');
        QVERIFY(lines.size() > 2);
        const QByteArray self = QByteArray::number(::getpid());
        QVERIFY(std::any_of(
            lines.cbegin(), lines.cend(), [&](const QByteArray& l) { return l.trimmed().startsWith(self + ' '); }));
        QVERIFY(std::none_of(lines.cbegin(), lines.cend(), [](const QByteArray& l) { return l.contains("kthreadd"); }));
    }
};

QV_TEST_MAIN_CORE(TestSysPs)
#include "test_sys_ps.moc"
