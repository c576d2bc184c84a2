/*
 * Exercises what the monitor model does on the user's request: emptying the Trash, freeing memory,
 * checking that an application has quit and testing the network speed. The model gets harmless
 * readers, while the files, processes and HTTPS server it meets are real ones made for the test.
 * Actions run in the background, so a test starts one, checks the busy flag at once and then lets
 * the event loop run until the flag clears or a toast appears. Two tests call the Trash removal
 * directly, one of them in a forked child without root's rights.
 */
#include "companion/monitor/HelperMonitorModel.h"
#include "companion/monitor/HelperParsers.h"
#include "companion/monitor/TrashRemoval.h"
#include "core/Format.h"
#include "platform/TreeRemoval.h"
#include "support/DeepTree.h"
#include "support/LoopbackHttps.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;

namespace {

// Replaces the readers whose real versions would touch the machine's Trash or memory. The counter
// is held by pointer and must outlive the readers; null means no counting.
HelperMonitorModel::Readers quietReaders(std::atomic<int>* purges = nullptr)
{
    HelperMonitorModel::Readers r;
    // Count, bytes and whether the Trash could be read: always empty and accessible, whatever the
    // test's folder holds.
    r.trash = [] { return HelperSystemSampler::TrashReading { 0, 0, true }; };
    r.purge = [purges] {
        if (purges)
            ++*purges;
        // Keeps the purge in flight long enough for a second request to meet it.
        QThread::msleep(100);
        return MemoryPurgeOutcome { true, QStringLiteral("已请求系统释放可回收内存") };
    };
    // The program's own speed test: the tool map's networkQuality, parsed.
    r.speedTest = HelperMonitorModel::Readers::system(std::make_shared<HelperSystemSampler>()).speedTest;
    return r;
}

// Removes the entries as an unprivileged user, in a forked child.
TrashRemoval::Outcome removeAsNobody(const Path& folder, const QList<std::string>& entries)
{
    // After the fork the child's memory is its own, so the outcome travels back through a pipe.
    int fds[2];
    if (::pipe(fds) != 0)
        qFatal("pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // The group goes first: once the user ID is given up, the process may no longer change its
        // group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        const TrashRemoval::Outcome o = TrashRemoval::remove(folder, entries);
        // Widened to one type so that the three figures go through the pipe as a single block of
        // 24 bytes, small enough to be written whole.
        const qint64 values[3] = { o.removed, o.failed, o.freedBytes };
        if (::write(fds[1], values, sizeof values) != sizeof values)
            ::_exit(101);
        ::_exit(0);
    }
    ::close(fds[1]);
    qint64 values[3] = { -1, -1, -1 };
    // The parent has closed its own writing end by now. With it open, a child that died without
    // writing would leave this read waiting forever instead of meeting the end of the stream.
    const bool read = ::read(fds[0], values, sizeof values) == sizeof values;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Checked only after waitpid, so that the child is collected in either case.
    if (!read)
        qFatal("the unprivileged remover failed");
    return { int(values[0]), int(values[1]), values[2] };
}

} // namespace

class TestMonitorActions : public QObject {
    Q_OBJECT

    struct TrashFixture {
        // A Trash with three top-level entries: a file of 20,000 bytes, a folder with 30,000 bytes
        // two levels down, and a link. Each has its .trashinfo file in the sibling info folder.
        test::TestTree tree;
        Path files;
        Path info;
        // A folder outside the Trash that the link points to. Should a removal follow the link,
        // precious.txt would be gone.
        Path outside;
        TrashFixture()
        {
            files = tree.folder("~/.local/share/Trash/files");
            info = tree.folder("~/.local/share/Trash/info");
            outside = tree.folder("~/Documents/keep");
            tree.file("~/Documents/keep/precious.txt", 100);
            tree.file("~/.local/share/Trash/files/a.bin", 20'000);
            tree.file("~/.local/share/Trash/files/dir/inner/b.bin", 30'000);
            tree.symlink("~/.local/share/Trash/files/link-to-docs", outside);
            // The info file is named after the entry, with the suffix added to the full name:
            // "a.bin" has "a.bin.trashinfo".
            for (const char* name : { "a.bin", "dir", "link-to-docs" })
                tree.file(QStringLiteral("~/.local/share/Trash/info/%1.trashinfo").arg(name), 60);
        }
    };

    // Returns at once if a toast is already showing. On a timeout it returns an empty string,
    // which then fails the caller's comparison.
    static QString waitToast(HelperMonitorModel& m)
    {
        if (!QTest::qWaitFor([&] { return m.toastMessage().has_value(); }, 10000))
            return {};
        return m.toastMessage().value_or(QString());
    }

private slots:
    void emptiesExactlyWhatWasConfirmed()
    {
        TrashFixture t;
        HelperMonitorModel m(quietReaders());
        m.setTrashFolder(t.files);
        QList<HelperAlert> asked;
        // The confirmer is called inside confirmEmptyTrash and its return value is the button: 0
        // confirms, 1 cancels.
        m.setConfirmer([&](const HelperAlert& a) {
            asked << a;
            // Trashed while the question is open: not part of what the user confirmed.
            t.tree.file("~/.local/share/Trash/files/late.bin", 10);
            return 0;
        });
        m.confirmEmptyTrash();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].message, QStringLiteral("清空废纸篓？"));
        // Only top-level entries count: a.bin, dir and link-to-docs make 3. The number comes from
        // the folder itself, since the fake reading says 0; the size shown is not measured from
        // the files, which hold 50,000 bytes.
        QCOMPARE(asked[0].informativeText, QStringLiteral("将永久删除废纸篓中的 3 项（约 0 字节），清空后无法恢复。"));
        QVERIFY(asked[0].style == HelperAlert::Style::warning);
        QTRY_VERIFY(!m.emptyingTrash());
        const QString toast = waitToast(m);
        QVERIFY2(toast.startsWith(QStringLiteral("废纸篓已清空，释放 ")), qPrintable(toast));
        // The question said 0 bytes, but the toast must give what the removal really freed. The
        // leading space matters: without it a figure such as "50 字节" would match too.
        QVERIFY(!toast.endsWith(QStringLiteral(" 0 字节")));
        // Hidden and system entries are listed as well, so dot files and broken links cannot be
        // left behind unnoticed.
        QCOMPARE(QDir(QString::fromStdString(t.files.native()))
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            QStringList({ "late.bin" }));
        // late.bin was given no info file, so once the three confirmed entries are gone nothing
        // may remain here.
        QVERIFY(QDir(QString::fromStdString(t.info.native())).isEmpty());
        // The link went as a link: what it pointed at is whole.
        QVERIFY(QFileInfo::exists(QString::fromStdString((t.outside / "precious.txt").native())));
        QCOMPARE(m.disk().trashCount, 0); // the reading after the removal (the fake's)
    }

    void cancelEmptyAndUnreadable()
    {
        TrashFixture t;
        HelperMonitorModel m(quietReaders());
        m.setTrashFolder(t.files);
        // Answers with the second button, which cancels.
        m.setConfirmer([](const HelperAlert&) { return 1; });
        m.confirmEmptyTrash();
        // There is no event to wait for when nothing should happen; the pause gives a removal
        // started by mistake time to show.
        QTest::qWait(200);
        QVERIFY(!m.toastMessage());
        QVERIFY(QFileInfo::exists(QString::fromStdString((t.files / "a.bin").native())));

        // An empty Trash: only the toast, no question.
        const Path empty = t.tree.folder("~/EmptyTrash/files");
        m.setTrashFolder(empty);
        int questions = 0;
        // Counts the question and would confirm it, so a question asked by mistake does not pass
        // for a cancelled one.
        m.setConfirmer([&](const HelperAlert&) { return ++questions, 0; });
        m.confirmEmptyTrash();
        // The toast is set before confirmEmptyTrash returns, so no waiting is needed.
        QCOMPARE(m.toastMessage(), QStringLiteral("废纸篓已经是空的"));
        QCOMPARE(questions, 0);

        // A Trash that cannot be listed: the permission question; its action is the program's.
        const Path notAFolder = t.tree.file("~/NotAFolder", 1);
        m.setTrashFolder(notAFolder);
        int opened = 0;
        m.setOpenTrashAccess([&] { ++opened; });
        QList<HelperAlert> asked;
        // The alert is appended before the size is looked at: the first question is answered with
        // 1, the second with 0.
        m.setConfirmer([&](const HelperAlert& a) { return asked << a, asked.size() == 1 ? 1 : 0; });
        m.confirmEmptyTrash();
        QCOMPARE(asked.last().message, localized("需要完全磁盘访问权限"));
        QVERIFY(asked.last().style == HelperAlert::Style::informational);
        // Answer 1 leaves the access action alone; only the second round, answered with 0, runs
        // it.
        QCOMPARE(opened, 0);
        m.confirmEmptyTrash();
        QCOMPARE(opened, 1);
    }

    void secondRequestWhileEmptyingIsIgnored()
    {
        TrashFixture t;
        HelperMonitorModel::Readers r = quietReaders();
        // The reading the model takes after a removal needs 300 ms here instead of answering at
        // once.
        r.trash = [] {
            QThread::msleep(300);
            return HelperSystemSampler::TrashReading { 0, 0, true };
        };
        HelperMonitorModel m(r);
        m.setTrashFolder(t.files);
        const QList<std::string> entries { "a.bin", "dir", "link-to-docs" };
        m.emptyTrash(entries, 0);
        // The flag is up before emptyTrash returns. Both calls come from this thread with no event
        // loop between them, so a flag set later would let the second one in.
        QVERIFY(m.emptyingTrash());
        m.emptyTrash(entries, 0); // would report the first one's entries as failures
        QTRY_VERIFY(!m.emptyingTrash());
        QVERIFY(waitToast(m).startsWith(QStringLiteral("废纸篓已清空")));
    }

    void removalStaysInsideAndCountsFailures()
    {
        // Both chown and the switch to another user in the child need root.
        if (::geteuid() != 0)
            QSKIP("needs root to drop to another user");
        TrashFixture t;
        const Path locked = t.tree.folder("~/.local/share/Trash/files/locked");
        t.tree.file("~/.local/share/Trash/files/locked/x", 10);
        // The child has to pass through every folder above the tree to reach it.
        if (!t.tree.openToOthers(t.tree.root()))
            QSKIP("the temporary folder's parents are closed to other users");
        // Everything is the unprivileged user's except the locked folder.
        QProcess::execute("chown", { "-R", "65534:65534", QString::fromStdString(t.files.parent_path().native()) });
        // Must follow the recursive chown, which would otherwise hand the locked folder to the
        // unprivileged user along with the rest.
        QProcess::execute("chown", { "-R", "0:0", QString::fromStdString(locked.native()) });
        // Six names, each counted exactly once: 4 removed and 2 failed. The name with \"..\" has
        // to be refused, not taken for an entry that is already gone as \"missing\" is.
        const TrashRemoval::Outcome o
            = removeAsNobody(t.files, { "a.bin", "locked", "dir", "link-to-docs", "../../../Documents", "missing" });
        QCOMPARE(o.removed, 4); // a.bin, dir, the link, and one that was already gone
        QCOMPARE(o.failed, 2); // the locked folder and a name that leaves the Trash
        // a.bin has 20,000 bytes and dir/inner/b.bin 30,000. The check is a lower bound and leaves
        // room for a figure that counts more than the file contents.
        QVERIFY(o.freedBytes >= 50'000);
        QVERIFY(QFileInfo::exists(QString::fromStdString((locked / "x").native())));
        QVERIFY(QFileInfo::exists(QString::fromStdString((t.outside / "precious.txt").native())));
        QVERIFY(!QFileInfo::exists(QString::fromStdString((t.info / "a.bin.trashinfo").native())));
    }

    // A 30,000-level entry goes whole with so few descriptors that holding one per level would run out.
    void removesADeepEntryWithFewDescriptors()
    {
        TrashFixture t;
        QVERIFY(test::buildDeepTree(t.files / "deep", 30'000));
        TrashRemoval::Outcome o;
        {
            // The limit covers the removal alone: the block ends it before the checks and any
            // cleaning up below, which need descriptors of their own.
            test::DescriptorLimit limit(64);
            QVERIFY(limit.active());
            o = TrashRemoval::remove(t.files, { "deep", "a.bin" });
        }
        // The result is noted first, because a tree left over is then removed another way. That
        // happens before the comparisons, since a failing one leaves the function at once.
        const bool gone = !QFileInfo::exists(QString::fromStdString((t.files / "deep").native()));
        if (!gone)
            platform::TreeRemoval::removePath(t.files / "deep");
        QCOMPARE(o.removed, 2);
        QCOMPARE(o.failed, 0);
        QVERIFY(gone);
        QVERIFY(QFileInfo::exists(QString::fromStdString((t.outside / "precious.txt").native())));
    }

    void purgeAndToasts()
    {
        // Atomic because the purge runs on another thread while this one watches the busy flag.
        std::atomic<int> purges { 0 };
        HelperMonitorModel m(quietReaders(&purges));
        m.freeMemory();
        QVERIFY(m.purging());
        m.freeMemory();
        QTRY_VERIFY(!m.purging());
        // The request made during the purge was dropped, not queued.
        QCOMPARE(int(purges), 1);
        QCOMPARE(m.toastMessage(), QStringLiteral("已请求系统释放可回收内存"));

        // B comes well into A's time: A's end must not take B with it, B keeps its own full time. (The pause is
        // the subject here; load only lengthens it, and B's time is measured from before B was shown.)
        m.showToast("A");
        // Puts B two seconds into A's time, so that A's timer, were it still running, would end B
        // early.
        QTest::qWait(2000);
        QElapsedTimer sinceB;
        sinceB.start();
        m.showToast("B");
        // Set up after B is shown, so the one change it counts is B's disappearance. A second
        // signal would mean that A's timer had fired as well.
        QSignalSpy changes(&m, &HelperMonitorModel::toastMessageChanged);
        QTRY_VERIFY_WITH_TIMEOUT(!m.toastMessage(), qv::test::waitLimitMs);
        QCOMPARE(changes.size(), 1);
        // A coarse timer may fire a twentieth early.
        QVERIFY2(sinceB.elapsed() >= HelperMonitorModel::toastDuration.count() * 19 / 20,
            qPrintable(QString::number(sinceB.elapsed())));
    }

    void quitCheck()
    {
        HelperMonitorModel m(quietReaders());
        QProcess stubborn;
        // Stands for an application that does not quit: nothing asks it to end until later.
        stubborn.start("/bin/sleep", { "30" });
        QVERIFY(stubborn.waitForStarted());
        const auto process = platform::RunningApps::processNow(pid_t(stubborn.processId()));
        QVERIFY(process);
        auto handle = platform::RunningApps::ProcessHandle::open(process->id());
        QVERIFY(handle);
        // The start time goes along with the pid, since the system may give a pid to another
        // process once the first has ended.
        HelperAppUsage usage { qint32(process->pid), "Sleeper", 0, 0, 0, process->startTime };
        // Not awaited: the check goes on while waitToast runs the event loop, and it ends in a
        // toast because the process is still alive.
        m.checkQuit(handle, usage);
        QCOMPARE(waitToast(m), QStringLiteral("Sleeper 未能退出，可能需要手动处理"));
        // The first toast has to be gone, or the absence checked at the end would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!m.toastMessage(), qv::test::waitLimitMs);

        QVERIFY(handle->signal(SIGTERM));
        // Also collects the child, so that it does not linger as a zombie.
        QVERIFY(stubborn.waitForFinished(3000));
        QTRY_VERIFY(handle->ended());
        // Awaited this time: the check has run to its end, so no toast can still be on its way.
        QCoro::waitFor(m.checkQuit(handle, usage));
        QVERIFY(!m.toastMessage());
        // A handle for a start time that is not the process's is refused.
        QVERIFY(!platform::RunningApps::ProcessHandle::open({ ::getpid(), 1 }));
    }

    void speedTestServerFromSettings()
    {
        test::LoopbackHttps server;
        server.setRoute("/__down", test::LoopbackHttps::Route { 200, QByteArray(100'000, 'x'), {}, {}, {} });
        server.setRoute("/__up", 200, "ok");
        QTemporaryDir config;
        QDir().mkpath(config.filePath("Quillotaver"));
        // The tool finds this file through XDG_CONFIG_HOME, which is set to the temporary folder
        // below.
        QFile settings(config.filePath("Quillotaver/com.quillotaver.app.json"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("{\"speedTestServer\": \"" + server.baseUrl().toUtf8() + "\"}");
        settings.close();
        QProcess shim;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With the variable gone, the address of the server has to come from the settings file.
        env.remove("QUILLOTAVER_SPEEDTEST_URL");
        env.insert("XDG_CONFIG_HOME", config.path());
        // Lets the tool accept the certificate of the local server.
        env.insert("QUILLOTAVER_CA_CERTS", server.caFile());
        shim.setProcessEnvironment(env);
        shim.start(qEnvironmentVariable("QV_SYS_TOOL"), { "networkQuality", "-c", "-M", "10" });
        // This wait does not run the thread's event loop, so the server has to answer without it.
        QVERIFY(shim.waitForFinished(30000));
        QVERIFY2(shim.exitCode() == 0, shim.readAllStandardError().constData());
        const std::optional<HelperSpeedTestResult> r = parseSpeedTestResult(shim.readAllStandardOutput());
        QVERIFY(r && r->downloadMbps > 0);
        // A plausible result is not enough: the requests show that this very server was the one
        // measured.
        QVERIFY(!server.requests().isEmpty());
    }

    // The first column picks the server's behaviour in speedTest, the second says whether a result
    // may come of it. \"endless\" has no branch of its own name there and is served by the last
    // one.
    void speedTest_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("data") << "data" << true;
        QTest::newRow("404") << "404" << false;
        QTest::newRow("html") << "html" << false;
        QTest::newRow("redirect to another scheme") << "redirect" << false;
        QTest::newRow("longer than asked") << "endless" << false;
        QTest::newRow("nothing in time") << "silent" << false;
    }
    void speedTest()
    {
        QFETCH(QString, answer);
        QFETCH(bool, succeeds);
        test::LoopbackHttps server;
        QVERIFY(server.isListening());
        const QByteArray chunk(500'000, 'x'); // never more than the smallest request asks for
        using Route = test::LoopbackHttps::Route;
        if (answer == "data") {
            server.setRoute(
                "/__down", Route { 200, chunk, {}, { { "Content-Type", "application/octet-stream" } }, {} });
            server.setRoute("/__up", Route { 200, "ok", {}, { { "Content-Type", "text/plain" } }, {} });
        } else if (answer == "404") {
            server.setRoute("/__down", 404, "no");
            server.setRoute("/__up", 404, "no");
        } else if (answer == "html") {
            // A login page answers with status 200 too, so the status alone must not make a
            // measurement.
            for (const char* path : { "/__down", "/__up" })
                server.setRoute(path,
                    Route { 200, "<html><body>portal</body></html>", {},
                        { { "Content-Type", "text/html; charset=utf-8" } }, {} });
        } else if (answer == "redirect") {
            for (const char* path : { "/__down", "/__up" })
                server.setRoute(path, Route { 302, {}, {}, { { "Location", "http://127.0.0.1:9/x" } }, {} });
        } else if (answer == "silent") {
            // The answers are correct but come after 8 s, so it is the time limit that has to end
            // this test.
            server.setDelayForAll(std::chrono::milliseconds(8000));
            server.setRoute("/__down", 200, chunk);
            server.setRoute("/__up", 200, "ok");
        } else {
            QTemporaryDir dir;
            const QString big = dir.filePath("big");
            QFile f(big);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.resize(30'000'000);
            f.close();
            server.setRoute("/__down", Route { 200, {}, {}, {}, big });
            server.setRoute("/__up", 500, "no");
        }

        // The model starts the speed test tool by its name from the tools folder. This script
        // stands there and passes everything on to the program's tool, with the name as its first
        // argument; exec leaves no shell in between.
        QTemporaryDir tools;
        const QString wrapper = tools.filePath("networkQuality");
        QFile w(wrapper);
        QVERIFY(w.open(QIODevice::WriteOnly));
        w.write(QStringLiteral("#!/bin/sh\nexec '%1' networkQuality \"$@\"\n")
                    .arg(qEnvironmentVariable("QV_SYS_TOOL"))
                    .toUtf8());
        // Closed before use: the text has to be written out, and Linux refuses to execute a file
        // that is open for writing.
        w.close();
        w.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // Set in this process, since the model starts the tool from here and the child inherits
        // the environment. All three are unset at the end so that later tests do not see them.
        qputenv("QUILLOTAVER_TOOLS_DIR", tools.path().toUtf8());
        qputenv("QUILLOTAVER_SPEEDTEST_URL", server.baseUrl().toUtf8());
        qputenv("QUILLOTAVER_CA_CERTS", server.caFile().toUtf8());

        // The first test of the model succeeds on a stand-in; the one against this server comes second.
        const HelperSpeedTestResult earlier { 1.0, 2.0, QDateTime::currentDateTimeUtc() };
        HelperMonitorModel::Readers readers = quietReaders();
        // Shared, because the reader may be copied and every copy has to go on with the same
        // count.
        auto calls = std::make_shared<int>(0);
        // The original reader is captured before the assignment replaces it, so real() does not
        // call this lambda again.
        readers.speedTest = [real = readers.speedTest, earlier, calls] {
            return (*calls)++ == 0 ? std::optional<HelperSpeedTestResult>(earlier) : real();
        };
        HelperMonitorModel m(readers);
        // Awaited, which puts the earlier result in place before the server is involved.
        QCoro::waitFor(m.runSpeedTest());
        QCOMPARE(m.network().speedTest, earlier);
        // Not awaited: the flag must be up as soon as the call returns.
        m.runSpeedTest();
        QVERIFY(m.speedTesting());
        QVERIFY(!m.speedTestError());
        m.runSpeedTest(); // ignored while one runs
        QTRY_VERIFY_WITH_TIMEOUT(!m.speedTesting(), 40000);
        if (succeeds) {
            QVERIFY(!m.speedTestError());
            QVERIFY(m.network().speedTest);
            // Measured figures, whatever the machine's load: how fast is the benchmark's question.
            QVERIFY(m.network().speedTest->downloadMbps > 0);
            QVERIFY(m.network().speedTest->uploadMbps > 0);
            QVERIFY(m.network().speedTest != earlier);
        } else {
            QCOMPARE(m.speedTestError(), QStringLiteral("测速失败，请检查网络连接"));
            QCOMPARE(m.network().speedTest, earlier); // the last result stays
        }
        qunsetenv("QUILLOTAVER_TOOLS_DIR");
        qunsetenv("QUILLOTAVER_SPEEDTEST_URL");
        qunsetenv("QUILLOTAVER_CA_CERTS");
    }
};

QV_TEST_MAIN_CORE(TestMonitorActions)
#include "test_monitor_actions.moc"
