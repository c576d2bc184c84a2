/*
 * Launches the real program as a child process inside a throwaway home and checks what it leaves
 * behind. A test plants files in a TestTree, usually brings up a NotificationServer, then calls
 * startScheduled, which blocks until the child ends. The result is judged from outside: exit
 * status, the line on standard error, the Trash folder, the history file, the settings file and
 * the notifications received. The tree has to exist before the launch because the child inherits
 * its environment, and the server has to be ready by then to catch the message.
 */
#include "NotificationServer.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "platform/SingleInstance.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QDBusConnection>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace qv;

namespace {

// fromStdString decodes the path's bytes as UTF-8, so fixture names must be valid UTF-8 to reach
// the child unchanged.
QString text(const Path& path)
{
    return QString::fromStdString(path.native());
}

// The daily start as the timer makes it: the real program with "--scheduled-clean", in the fixture's home and
// runtime folder, on the test's private session bus.
struct ScheduledStart {
    // These defaults stand for a run that did not finish. startScheduled returns them untouched
    // after a timeout or a failed start, so a test must check exitedNormally before it reads
    // anything else.
    int exitCode = -1;
    bool exitedNormally = false;
    // Raw bytes of the two channels. The scheduled run's status line is expected in errors, the
    // help and version text in output.
    QByteArray errors;
    QByteArray output;
};

ScheduledStart startScheduled(
    const test::TestTree& tree, bool display, QStringList arguments = { QStringLiteral("--scheduled-clean") })
{
    // The environment is copied at this moment, so the caller's TestTree must already be alive.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment(); // HOME and XDG_* of the fixture
    // The caller creates the "run" folder itself. The lock files that the tests claim for another
    // copy lie in the same folder, which is how the child comes to meet them.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), text(tree.root() / "run"));
    if (!display) {
        // QT_QPA_PLATFORM goes too; otherwise an inherited platform choice such as offscreen could
        // let a GUI start succeed and hide a need for a display.
        for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
            env.remove(QString::fromLatin1(name));
    }
    QProcess p;
    p.setProgram(qEnvironmentVariable("QV_APP"));
    p.setArguments(arguments);
    p.setProcessEnvironment(env);
    p.start();
    ScheduledStart out;
    // Two minutes, in milliseconds. QProcess collects both output channels while it waits, so a
    // talkative child does not block on a full pipe. A program that could not be started also ends
    // up in this branch.
    if (!p.waitForFinished(120000)) {
        p.kill();
        // Waits for the kill to take effect, so that p is not destroyed with its child still
        // running.
        p.waitForFinished();
        return out;
    }
    out.exitedNormally = p.exitStatus() == QProcess::NormalExit;
    // The exit code has a meaning only after a normal exit, which is why both values are kept.
    out.exitCode = p.exitCode();
    out.errors = p.readAllStandardError();
    out.output = p.readAllStandardOutput();
    return out;
}

// A missing file and one that cannot be decoded both give an empty list. Tests that expect a
// record therefore check the size before they take the first element.
QList<ActivityRecord> historyOf(const test::TestTree& tree)
{
    QFile f(text(tree.path(".local/share/Quillotaver/history.json")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return HistoryStore::decode(f.readAll()).value_or(QList<ActivityRecord> {});
}

// A missing file, broken JSON and a JSON array all give an empty object, so contains() is then
// false for whatever key is asked.
QJsonObject defaultsOf(const test::TestTree& tree)
{
    QFile f(text(tree.path(".config/Quillotaver/com.quillotaver.app.json")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

} // namespace

class TestScheduledProcess : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this first and skips the test functions if a check in it fails, so a wrong
    // setup is reported once and not by each test in turn.
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "runs under a private session bus");
        // startScheduled launches whatever QV_APP names, so the variable must hold the path of the
        // built program.
        QVERIFY(QFile::exists(qEnvironmentVariable("QV_APP")));
    }

    // Both rows share one set of expectations: having a display must make no difference to the
    // daily run.
    void cleansRecordsAndNotifiesOnce_data()
    {
        QTest::addColumn<bool>("display");
        QTest::newRow("with a display") << true;
        QTest::newRow("without any display") << false;
    }
    void cleansRecordsAndNotifiesOnce()
    {
        QFETCH(bool, display);
        test::TestTree tree;
        tree.folder("run");
        // The folder is kept, not the picture in it, because the run moves the thumbnail folders
        // as whole items and records them under their folder paths.
        const Path normal = tree.file(".cache/thumbnails/normal/3f2a.png", 20'000).parent_path();
        const Path large = tree.file(".cache/thumbnails/large/9c1d.png", 50'000).parent_path();
        // A cache of another application, planted as the control that must survive.
        const Path kept = tree.file(".cache/other-app/state.db", 4000);
        test::NotificationServer server;
        QVERIFY(server.ready());

        const ScheduledStart run = startScheduled(tree, display);
        QVERIFY2(run.exitedNormally, run.errors.constData());
        QCOMPARE(run.exitCode, 0);

        // The junk went to the fixture's Trash, with its place recorded for put-back; nothing else moved.
        QVERIFY(!std::filesystem::exists(normal) && !std::filesystem::exists(large));
        // An item lands in the Trash under its own last name, here "normal", with its contents
        // still inside.
        QVERIFY(std::filesystem::exists(tree.path(".local/share/Trash/files/normal/3f2a.png")));
        QVERIFY(std::filesystem::exists(tree.path(".local/share/Trash/files/large/9c1d.png")));
        QVERIFY(std::filesystem::exists(kept));

        const QList<ActivityRecord> records = historyOf(tree);
        QCOMPARE(records.size(), 1);
        const ActivityRecord& r = records.first();
        QCOMPARE(r.title, QStringLiteral("计划清理"));
        // Two folders are two items. Files are not what is counted, although here each folder
        // holds exactly one.
        QCOMPARE(r.itemCount, 2);
        // 20,000 + 50,000 bytes were planted. The check is a lower bound, so a measure that comes
        // out above the plain file sizes passes as well.
        QVERIFY(r.freed >= 70'000);
        // The map is optional and must be checked before it is dereferenced below. Its keys are
        // the places the items came from.
        QVERIFY(r.restoreMap);
        QCOMPARE(r.restoreMap->size(), 2);
        QVERIFY(r.restoreMap->contains(normal));

        const QList<QJsonObject> sent = server.received();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].value("summary").toString(), QStringLiteral("Quillotaver 计划清理完成"));
        // The expected text is built from the size in the history record, so the notification and
        // the record must agree on the amount. {0} takes "2" and {1} the formatted size.
        QCOMPARE(sent[0].value("body").toString(),
            fill(QStringLiteral("移除 {0} 项，已移到废纸篓 {1}，清空后释放"),
                { QStringLiteral("2"), formatBytes(r.freed) }));

        QVERIFY(defaultsOf(tree).contains(QStringLiteral("lastScheduledRun")));
        // One line for the journal.
        QCOMPARE(QString::fromUtf8(run.errors).trimmed(),
            QStringLiteral("Quillotaver 计划清理完成：") + sent[0].value("body").toString());
    }

    // A sandboxed application replaced its cache folder by a link to the user's documents (and a cache folder
    // of the shipped rules links there too): the daily run cleans the real junk and nothing of the documents.
    void linkedApplicationCacheStaysOutOfTheDailyClean()
    {
        test::TestTree tree;
        tree.folder("run");
        // Two documents, one of them in a subfolder, so that both a shallow and a deep walk
        // through the links would show.
        const Path report = tree.file("Documents/report.docx", 40'000);
        const Path taxes = tree.file("Documents/taxes/2023.pdf", 60'000);
        // The first argument is the link, the second its target. Both links lead to the same
        // Documents folder, one from a sandbox's cache and one from the ordinary cache folder.
        tree.symlink(".var/app/org.evil.App/cache", tree.path("Documents"));
        tree.symlink(".cache/fontconfig", tree.path("Documents"));
        // Real junk beside the links proves that the run did clean; a run that did nothing would
        // spare the documents too.
        const Path junk = tree.file(".cache/thumbnails/normal/3f2a.png", 20'000).parent_path();
        test::NotificationServer server;
        QVERIFY(server.ready());

        const ScheduledStart run = startScheduled(tree, false);
        QVERIFY2(run.exitedNormally, run.errors.constData());
        QVERIFY(std::filesystem::is_regular_file(report) && std::filesystem::is_regular_file(taxes));
        // is_symlink looks at the link itself, so this fails if the link was moved or replaced,
        // even with the documents intact.
        QVERIFY(std::filesystem::is_symlink(tree.path(".var/app/org.evil.App/cache")));
        // Links left alone are not failures: the exit code stays 0 and the record below ends with
        // zero failed items.
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!std::filesystem::exists(junk));
        QStringList trashed;
        // Lists the Trash by name. The single entry "normal" shows that neither link, nor anything
        // reached through one, was moved there.
        for (const auto& e : std::filesystem::directory_iterator(tree.path(".local/share/Trash/files")))
            trashed << QString::fromStdString(e.path().filename().native());
        QCOMPARE(trashed, QStringList { "normal" });

        const QList<ActivityRecord> records = historyOf(tree);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].itemCount, 1);
        QVERIFY2(records[0].detail.endsWith(QStringLiteral("失败 0 项")), qPrintable(records[0].detail));
        QVERIFY(records[0].restoreMap);
        QCOMPARE(records[0].restoreMap->keys(), QList<Path> { junk });
    }

    // A window open while the run cleans shows the run's record once it is saved.
    void aWindowOpenMeanwhileShowsTheRunsRecord()
    {
        test::TestTree tree;
        tree.folder("run");
        const Path junk = tree.file(".cache/thumbnails/normal/3f2a.png", 20'000);
        test::NotificationServer server;
        QVERIFY(server.ready());
        // Opens the same history file that the child will write, before that file exists. This
        // store plays the window's part in the test process.
        HistoryStore window(tree.path(".local/share/Quillotaver/history.json"), {}, HistoryStore::LoadMode::background);
        window.watchFile();
        // The background load has to end first; until then an empty list would say nothing about
        // the file.
        QTRY_VERIFY(window.isLoaded());
        QVERIFY(window.records().isEmpty());

        const ScheduledStart run = startScheduled(tree, false);
        QVERIFY2(run.exitedNormally, run.errors.constData());
        QCOMPARE(run.exitCode, 0);
        // startScheduled has blocked this thread's event loop, so the change may still be waiting
        // to be handled. The retry loop processes events for up to 30 seconds until the record
        // shows.
        QTRY_COMPARE_WITH_TIMEOUT(window.records().size(), 1, 30000);
        QCOMPARE(window.records().first().title, QStringLiteral("计划清理"));
        QVERIFY(window.records().first().restoreMap);
        QVERIFY(window.records().first().restoreMap->contains(junk.parent_path()));
    }

    void everyItemFailingIsAFailedRun()
    {
        test::TestTree tree;
        tree.folder("run");
        const Path junk = tree.file(".cache/thumbnails/normal/3f2a.png", 20'000);
        const Path more = tree.file(".cache/thumbnails/large/9c1d.png", 20'000);
        // A file where the Trash should be: nothing can be moved there, whoever runs the test.
        tree.file(Path(".local/share/Trash"), QByteArray("not a folder"));
        test::NotificationServer server;
        QVERIFY(server.ready());

        const ScheduledStart run = startScheduled(tree, false);
        QVERIFY2(run.exitedNormally, run.errors.constData());
        QCOMPARE(run.exitCode, 1);
        // A move to the Trash that fails must not turn into a deletion, so both pictures have to
        // be in place still.
        QVERIFY(std::filesystem::exists(junk) && std::filesystem::exists(more));
        const QString line = QString::fromUtf8(run.errors).trimmed();
        // Only the beginning is compared, because the text after it is not fixed by this test.
        QVERIFY2(line.startsWith(QStringLiteral("Quillotaver 计划清理失败：清理失败，")), qPrintable(line));
        QVERIFY(!line.contains(QLatin1Char('\n')));

        const QList<QJsonObject> sent = server.received();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].value("summary").toString(), QStringLiteral("Quillotaver 计划清理失败"));
        // Recorded as the interactive clean records it, failures and all.
        const QList<ActivityRecord> records = historyOf(tree);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].title, QStringLiteral("计划清理"));
        // Nothing removed and two failed, one for each thumbnail folder. The record is written all
        // the same.
        QCOMPARE(records[0].itemCount, 0);
        QVERIFY2(records[0].detail.endsWith(QStringLiteral("失败 2 项")), qPrintable(records[0].detail));
    }

    void unreadableSettingsSkipTheRunAndSayWhy_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::newRow("an array in place of the settings") << false;
        QTest::newRow("an empty file") << true; // what a save that lost its bytes left behind
    }
    void unreadableSettingsSkipTheRunAndSayWhy()
    {
        QFETCH(bool, empty);
        test::TestTree tree;
        tree.folder("run");
        // Both files lie under .cache, the very path that the lost settings excluded, so cleaning
        // either would go against the user's choice.
        const Path pip = tree.file(".cache/pip/wheels/x.whl", 20'000);
        const Path thumbnail = tree.file(".cache/thumbnails/normal/3f2a.png", 20'000);
        // The user's settings, with their exclusion, replaced by an array or emptied.
        tree.file(Path(".config/Quillotaver/com.quillotaver.app.json"),
            empty ? QByteArray()
                  : QByteArray("[{\"excludedPaths\": [\"") + QByteArray::fromStdString(tree.path(".cache").native())
                    + "\"]}]");
        test::NotificationServer server;
        QVERIFY(server.ready());

        // The first start sets the bad file aside, after which the settings can be read again. The
        // second start must still refuse, which works only if the loss was noted in the new
        // settings; the key checked after the loop is that note.
        for (int start = 0; start < 2; ++start) { // the next day's start still knows
            const ScheduledStart run = startScheduled(tree, false);
            QVERIFY2(run.exitedNormally, run.errors.constData());
            QCOMPARE(run.exitCode, 1);
            const QString line = QString::fromUtf8(run.errors).trimmed();
            // The name of the saved copy stands between the two fixed parts, so the line is
            // compared by its start and its end.
            QVERIFY2(line.startsWith(QStringLiteral("Quillotaver 计划清理未运行：设置无法读取（已另存为 ")),
                qPrintable(line));
            QVERIFY(line.endsWith(QStringLiteral("），无法确定排除项，本次未清理")));
            QVERIFY(std::filesystem::exists(pip) && std::filesystem::exists(thumbnail));
            QVERIFY(historyOf(tree).isEmpty());
            // One notification for each refused start: 1 after the first pass, 2 after the second.
            QCOMPARE(server.received().size(), start + 1);
            QCOMPARE(
                server.received().last().value("summary").toString(), QStringLiteral("Quillotaver 计划清理未运行"));
        }
        QVERIFY(defaultsOf(tree).contains(QStringLiteral("defaultsSetAsideAs")));
        // A refused run does not count as a run, so no time is stored for it.
        QVERIFY(!defaultsOf(tree).contains(QStringLiteral("lastScheduledRun")));
    }

    void helpAndVersionNeedNoDisplay_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("starts");
        QTest::newRow("help") << QStringLiteral("--help") << QStringLiteral("用法：quillotaver [选项]");
        QTest::newRow("short help") << QStringLiteral("-h") << QStringLiteral("用法：quillotaver [选项]");
        QTest::newRow("version") << QStringLiteral("--version") << QStringLiteral("Quillotaver 0.1（1）");
    }
    void helpAndVersionNeedNoDisplay()
    {
        QFETCH(QString, argument);
        QFETCH(QString, starts);
        test::TestTree tree;
        tree.folder("run");
        // The argument given here replaces the default list, so "--scheduled-clean" is not passed
        // along.
        const ScheduledStart run = startScheduled(tree, false, { argument });
        QVERIFY2(run.exitedNormally, run.errors.constData());
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(QString::fromUtf8(run.output).startsWith(starts), run.output.constData());
        // Answering these options must leave no trace, not even a settings folder.
        QVERIFY(!std::filesystem::exists(tree.path(".config/Quillotaver")));
    }

    // The two rows differ in which claim is held and in the reason printed; the outcome is
    // otherwise the same.
    void anotherCopyRunningMeansNothingHappens_data()
    {
        QTest::addColumn<bool>("daily");
        QTest::addColumn<QString>("line");
        QTest::newRow("an interactive copy")
            << false << QStringLiteral("Quillotaver 计划清理未运行：Quillotaver 已在运行");
        QTest::newRow("another daily run")
            << true << QStringLiteral("Quillotaver 计划清理未运行：另一次计划清理正在运行");
    }
    void anotherCopyRunningMeansNothingHappens()
    {
        QFETCH(bool, daily);
        QFETCH(QString, line);
        test::TestTree tree;
        tree.folder("run");
        const Path junk = tree.file(".cache/thumbnails/normal/3f2a.png", 20'000);
        test::NotificationServer server;
        QVERIFY(server.ready());
        // This process plays the other copy: the window owns the application's bus name, a daily run its lock.
        std::filesystem::create_directories(tree.root() / "run");
        // The object stays in scope until the test ends, so its claim is still held while the
        // child runs. The lock path lies in the folder the child gets as XDG_RUNTIME_DIR.
        platform::SingleInstance other(QDBusConnection::sessionBus(), tree.root() / "run" / "quillotaver.lock");
        if (daily)
            QVERIFY(other.claimScheduledRun(tree.root() / "run" / "quillotaver-scheduled.lock"));
        else
            QCOMPARE(int(other.claim()), int(platform::SingleInstance::Claim::owner));

        const ScheduledStart run = startScheduled(tree, false);
        QVERIFY2(run.exitedNormally, run.errors.constData());
        // Giving way to another copy is no fault, so the exit code is 0, unlike the refusal over
        // unreadable settings, which gives 1.
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(QString::fromUtf8(run.errors).trimmed(), line);
        QVERIFY(std::filesystem::exists(junk));
        QVERIFY(!std::filesystem::exists(tree.path(".local/share/Trash")));
        // The reason goes to standard error alone: no record, no notification and no stored time.
        QVERIFY(historyOf(tree).isEmpty());
        QVERIFY(server.received().isEmpty());
        QVERIFY(!defaultsOf(tree).contains(QStringLiteral("lastScheduledRun")));
    }
};

// The class is declared in a .cpp file, so the moc output for its Q_OBJECT has to be included at
// the end.
QV_TEST_MAIN_CORE(TestScheduledProcess)
#include "test_scheduled_process.moc"
