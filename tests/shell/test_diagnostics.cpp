/*
 * Checks the diagnostic log in three ways: its exact text, its export into the Downloads folder,
 * and the facts gathered from the running system. The text and export tests feed the fixed values
 * of sampleFacts() to diagnosticLogText() and exportDiagnosticLog(), so their expected strings can
 * be literal. The disk and version tests use live facts and compare them with statvfs and with
 * records added to the shared history. initTestCase() has to come first: it sets up the tool
 * folder and the unreadable history file before HistoryStore::shared() is touched, and the last
 * test depends on that state.
 */
#include "core/DiskInfo.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "platform/Profile.h"
#include "shell/AppInfo.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/statvfs.h>

using namespace qv;

namespace {

// Holds no records, so a test that needs activity lines adds its own. The fixed time also decides
// the name of an exported file.
DiagnosticFacts sampleFacts()
{
    DiagnosticFacts f;
    f.now = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7));
    f.shortVersion = QStringLiteral("0.1");
    f.buildVersion = QStringLiteral("1");
    f.bundleIdentifier = QStringLiteral("com.quillotaver.app");
    f.installPath = QStringLiteral("/opt/quillotaver/bin/quillotaver");
    f.systemName = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    f.kernel = QStringLiteral("linux 6.1.0");
    f.architecture = QStringLiteral("x86_64");
    // Total first, then available, both in bytes. The log shows decimal units: 123'450'000'000 /
    // 10^9 gives the expected 123.45 GB.
    f.disk = std::make_pair(qint64(500'000'000'000), qint64(123'450'000'000));
    f.confirmBeforeClean = true;
    f.scheduledEnabled = true;
    f.scheduleTimeText = QStringLiteral("07:05");
    f.schedulerStatus = QStringLiteral("已安装");
    f.fullDiskAccess = QStringLiteral("已授权");
    return f;
}

} // namespace

class TestDiagnostics : public QObject {
    Q_OBJECT
    QTemporaryDir m_tools;
    // Held by pointer so that the home can be created in the middle of initTestCase() and removed
    // in cleanupTestCase(). The tests that make a TestTree of their own do so while this one still
    // exists.
    std::unique_ptr<test::TestTree> m_home;

private slots:
    void initTestCase()
    {
        // The schedule agent's status comes from a service tool that always fails here, never the host's.
        QFile fake(m_tools.filePath(QStringLiteral("systemctl")));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write("#!/bin/sh\nexit 1\n");
        fake.close();
        // Without the execute permission the script could not be started as a program at all, and
        // its exit code 1 would never be seen.
        fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("QUILLOTAVER_TOOLS_DIR", m_tools.path().toUtf8());

        // The shared history is opened once per process, here: on a file that cannot be read, which is set
        // aside at the load and named in the report.
        m_home = std::make_unique<test::TestTree>();
        const platform::Profile& profile = platform::Profile::current();
        // The path is taken after m_home exists, so that the broken file lands in the temporary
        // home, where the shared store looks for it.
        const Path file = profile.expand(profile.supportFolder) / "history.json";
        std::filesystem::create_directories(file.parent_path());
        QFile bad(QString::fromStdString(file.native()));
        QVERIFY(bad.open(QIODevice::WriteOnly) && bad.write("{ not a history") > 0);
        // Closing flushes QFile's buffer. The store must find the broken text on disk, not an
        // empty file.
        bad.close();
        // This first use of shared() opens the store. The load may end later, so the macro keeps
        // running the event loop until it has, and only then is the set-aside path looked at.
        QTRY_VERIFY(HistoryStore::shared().isLoaded());
        QVERIFY(HistoryStore::shared().setAsidePath());
    }
    void cleanupTestCase() { m_home.reset(); }

    void linesInOrder()
    {
        DiagnosticFacts f = sampleFacts();
        // The fields are date, kind, title and detail, and come out as "- date [kind]
        // title：detail".
        f.records = { { QDateTime(QDate(2025, 1, 31), QTime(8, 30, 0)), QStringLiteral("careScan"), QStringLiteral("T"),
            QStringLiteral("D") } };
        const QString expected = QStringLiteral("Quillotaver 诊断日志\n"
                                                "生成时间：2025-03-04 05:06:07\n"
                                                "应用：Quillotaver 0.1（1）\n"
                                                "Bundle ID：com.quillotaver.app\n"
                                                "安装位置：/opt/quillotaver/bin/quillotaver\n"
                                                "\n"
                                                "系统：Debian GNU/Linux 12 (bookworm)（内核 linux 6.1.0）\n"
                                                "架构：x86_64\n"
                                                "磁盘：总计 500 GB，可用 123.45 GB\n"
                                                "\n"
                                                "清理前确认：开启\n"
                                                "计划清理：开启，每天 07:05\n"
                                                "计划任务状态：已安装\n"
                                                "完全磁盘访问：已授权\n"
                                                "\n"
                                                "最近活动记录（最多 10 条）：\n"
                                                "- 2025-01-31 08:30:00 [careScan] T：D\n"
                                                "\n"
                                                "说明：本文件仅包含上面的运行状态，不含任何文件内容或个人数据。\n");
        // Comparing the whole text also pins the blank lines between the blocks and the final line
        // break, which searches for single lines would miss.
        QCOMPARE(diagnosticLogText(f), expected);
    }

    void variants()
    {
        DiagnosticFacts f = sampleFacts();
        f.scheduledEnabled = false;
        f.confirmBeforeClean = false;
        // With no disk figures the whole disk line has to go, not just its numbers.
        f.disk.reset();
        const QString text = diagnosticLogText(f);
        QVERIFY(text.contains(QStringLiteral("\n计划清理：关闭\n")));
        QVERIFY(text.contains(QStringLiteral("\n清理前确认：关闭\n")));
        QVERIFY(!text.contains(QStringLiteral("磁盘：")));
        QVERIFY(text.contains(QStringLiteral("最近活动记录（最多 10 条）：\n（暂无）\n\n")));

        for (int i = 0; i < 25; ++i) {
            // Each record is one minute older than the one before: r0 is at 00:00 on 1 January
            // 2025, r1 at 23:59 the day before. The list is thus newest first, as the log prints
            // it.
            f.records << DiagnosticRecord { QDateTime(QDate(2025, 1, 1), QTime(0, 0)).addSecs(-i * 60),
                QStringLiteral("cleanup"), QStringLiteral("r%1").arg(i), QStringLiteral("d") };
        }
        const QStringList lines = diagnosticLogText(f).split(QLatin1Char('\n'));
        QStringList recordLines;
        for (const QString& l : lines) {
            // In these facts no line but an activity record starts with a dash and a space, so the
            // prefix is enough to count them.
            if (l.startsWith(QStringLiteral("- ")))
                recordLines << l;
        }
        // Of 25 records r0 to r24 the log keeps the ten newest, r0 to r9.
        QCOMPARE(recordLines.size(), 10);
        QVERIFY(recordLines.first().endsWith(QStringLiteral("[cleanup] r0：d")));
        QVERIFY(recordLines.last().endsWith(QStringLiteral("[cleanup] r9：d")));
    }

    void exportWritesIntoDownloads()
    {
        test::TestTree tree;
        // The folder must exist beforehand: exportWithoutDownloadsFails() shows that the export
        // does not create it.
        const Path downloads = tree.folder(QStringLiteral("Downloads"));
        DiagnosticFacts f = sampleFacts();
        std::optional<Path> written = exportDiagnosticLog(f);
        QVERIFY(written);
        QCOMPARE(written->parent_path(), downloads);
        // The stamp comes from f.now, not from the clock: 2025-03-04 05:06:07 becomes
        // 20250304-050607.
        QCOMPARE(QString::fromStdString(written->filename().native()),
            QStringLiteral("Quillotaver-诊断日志-20250304-050607.txt"));
        QFile file(QString::fromStdString(written->native()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), diagnosticLogText(f));
        file.close();

        // The same second gives the same name: the second export replaces the first, leaving one file.
        f.fullDiskAccess = QStringLiteral("未授权");
        // Both sides are optionals. As written is known to hold a path, a failed second export
        // would compare unequal here.
        QCOMPARE(exportDiagnosticLog(f), written);
        // The same QFile is opened anew, which works because it was closed above, and reads the
        // replaced content from the start.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(file.readAll()).contains(QStringLiteral("完全磁盘访问：未授权")));
        int files = 0;
        // Counts whatever lies in the folder, so a temporary file left behind by the export would
        // fail the test too.
        for (auto& e : std::filesystem::directory_iterator(downloads)) {
            (void)e;
            ++files;
        }
        QCOMPARE(files, 1);
    }

    void exportWithoutDownloadsFails()
    {
        test::TestTree tree;
        QVERIFY(!exportDiagnosticLog(sampleFacts()));
        // A failed export must not leave a new Downloads folder behind as a side effect.
        QVERIFY(!std::filesystem::exists(tree.path("Downloads")));
    }

    void diskFiguresAreDfsEverywhere()
    {
        test::TestTree tree;
        struct statvfs s { };
        QCOMPARE(::statvfs(tree.home().c_str(), &s), 0);
        const qint64 total = qint64(s.f_blocks) * qint64(s.f_frsize);
        // f_bavail leaves out the blocks reserved for the superuser, while f_bfree includes them.
        // Available space is therefore measured with the first and used space, below, with the
        // second, and the two need not add up to the total.
        const qint64 available = qint64(s.f_bavail) * qint64(s.f_frsize);
        // Another writer may change the free blocks between two reads; a block or two of slack.
        const qint64 slack = 64 * qint64(s.f_frsize) + 1'000'000;
        const DiskInfo window = DiskInfo::readHome();
        QCOMPARE(window.total, total);
        QVERIFY2(std::abs(window.free - available) <= slack, qPrintable(QString::number(window.free - available)));
        const qint64 used = qint64(s.f_blocks - s.f_bfree) * qint64(s.f_frsize);
        QVERIFY2(std::abs(window.used - used) <= slack, qPrintable(QString::number(window.used - used)));
        const DiagnosticFacts facts = currentDiagnosticFacts();
        QVERIFY(facts.disk);
        QCOMPARE(facts.disk->first, window.total);
        QVERIFY2(std::abs(facts.disk->second - window.free) <= slack,
            qPrintable(QString::number(facts.disk->second - window.free)));
        // The text is checked up to the total only, since the available figure after it may change
        // between two reads.
        QVERIFY(diagnosticLogText().contains(fill(QStringLiteral("磁盘：总计 {0}，可用 "), { formatBytes(total) })));
    }

    void versionsAndRealFacts()
    {
        test::TestTree tree;
        QVERIFY(HistoryStore::shared().setAsidePath()); // see initTestCase
        // The activity lines are the shared history's newest records.
        for (int i = 0; i < 12; ++i) {
            ActivityRecord r;
            r.id = QUuid::createUuid();
            // Record i is at 00:30 UTC plus i minutes, so T11 is at 00:41 UTC. The expected 08:41
            // holds in a time zone eight hours ahead of UTC.
            r.date = QDateTime(QDate(2025, 1, 31), QTime(0, 30), Qt::UTC).addSecs(i * 60);
            // The last record, the newest, gets another kind, so the kind shown in the first line
            // must come from that very record.
            r.kind = i == 11 ? ActivityRecord::Kind::careScan : ActivityRecord::Kind::cleanup;
            r.title = QStringLiteral("T%1").arg(i);
            r.detail = QStringLiteral("D");
            QVERIFY(HistoryStore::shared().record(r).ok);
        }
        QCOMPARE(appShortVersion(), QStringLiteral("0.1"));
        QCOMPARE(appBuildVersion(), QStringLiteral("1"));
        QVERIFY(appIconImage().width() > 0);
        const QString text = diagnosticLogText();
        QVERIFY(text.contains(QStringLiteral("\n架构：") + QSysInfo::buildCpuArchitecture() + QLatin1Char('\n')));
        QVERIFY(text.contains(QStringLiteral("\n磁盘：总计 ")));
        // The first section() takes what follows the heading, the second cuts at the next blank
        // line, leaving just the activity block.
        const QString activity
            = text.section(QStringLiteral("最近活动记录（最多 10 条）：\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
        QStringList lines = activity.split(QLatin1Char('\n'));
        // takeFirst() also removes the notice about the set-aside file, so the lines left are
        // records only. The notice does not use up one of the ten places.
        QCOMPARE(lines.takeFirst(), "活动记录无法读取，已另存为 " + tildePath(*HistoryStore::shared().setAsidePath()));
        QCOMPARE(lines.size(), 10);
        QCOMPARE(lines.first(), QStringLiteral("- 2025-01-31 08:41:00 [careScan] T11：D")); // local time, newest first
        // Twelve records with ten places leave T11 down to T2. T0 and T1 drop out.
        QCOMPARE(lines.last(), QStringLiteral("- 2025-01-31 08:32:00 [cleanup] T2：D"));
        QVERIFY(text.endsWith(QLatin1Char('\n')));
    }
};

QV_TEST_MAIN_CORE(TestDiagnostics)
#include "test_diagnostics.moc"
