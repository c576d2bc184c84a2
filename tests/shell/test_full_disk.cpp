/*
 * Fills a 1 MiB file system mounted over the fixture home and checks that a save which finds no
 * room reports the reason and leaves the old file byte for byte as it was. The tests share one
 * order of steps: mount, save while there is room, snapshot the files, fill, try again, compare.
 * The snapshot has to come after the last good save and before the fill, or the comparison proves
 * nothing. Three tests drive the stores in this process; the last one starts the program named by
 * QV_APP and judges it by its exit code, its standard error and the files it leaves.
 */
#include "cleanup/ActivityExport.h"
#include "cleanup/ActivityModel.h"
#include "core/ExclusionStore.h"
#include "core/HistoryStore.h"
#include "platform/DefaultsStore.h"
#include "shell/SettingsHealth.h"
#include "startup/LoginBackups.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace qv;

namespace {

const QString kNoSpace = QStringLiteral("磁盘空间不足");

// A file that cannot be opened reads as empty, so a snapshot means something only after a save
// that is known to have worked.
QByteArray readAll(const Path& p)
{
    QFile f(QString::fromStdString(p.native()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A fixture home on a file system of its own (1 MiB of memory), filled to the last byte on request. Mounting
// needs root, as the tests have in CI; anywhere else the tests are skipped.
class FullHome {
public:
    // A failure is kept as a reason in m_skip, since QSKIP returns only from the function it
    // stands in and so cannot end the test from here.
    FullHome()
    {
        if (::geteuid() != 0) {
            m_skip = "mounting a small file system needs root";
            return;
        }
        // The mount hides whatever the home folder held before, so the tests create their files
        // after this point.
        if (::mount("tmpfs", tree.home().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700") != 0) {
            m_skip = QByteArray("the small file system could not be mounted: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
        // dailyRunFailsAndSaysSo() hands this folder to its child process as XDG_RUNTIME_DIR.
        std::filesystem::create_directories(tree.root() / "run");
    }
    ~FullHome()
    {
        // This runs before the tree member is destroyed, so the home path is still valid.
        // MNT_DETACH takes the mount away at once even if a file on it is still open; a plain
        // unmount would fail as busy.
        if (m_mounted)
            ::umount2(tree.home().c_str(), MNT_DETACH);
    }
    // A copy would unmount the same home a second time.
    FullHome(const FullHome&) = delete;
    FullHome& operator=(const FullHome&) = delete;

    bool ready() const { return m_mounted; }
    const char* skipReason() const { return m_skip.constData(); }

    // Writes one file until the file system refuses a single byte more.
    bool fill()
    {
        const int fd = ::open((tree.home() / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'f');
        int err = 0;
        // Whole blocks use up the space quickly, at most 256 of them in 1 MiB; single bytes then
        // take any remainder smaller than a block.
        for (qsizetype size : { qsizetype(4096), qsizetype(1) }) {
            for (;;) {
                // A short write counts as progress and the loop goes on; only an error ends the
                // pass.
                if (::write(fd, block.constData(), size_t(size)) < 0) {
                    err = errno;
                    break;
                }
            }
        }
        ::close(fd);
        // The error comes from the one-byte pass, the last to set it. The filler is closed but not
        // deleted, so the space stays taken until the unmount.
        return err == ENOSPC;
    }

    test::TestTree tree;

private:
    bool m_mounted = false;
    QByteArray m_skip;
};

// A macro and not a function, because QSKIP has to return from the test itself. Use it before the
// first access to the home.
#define NEEDS_FULL_HOME(home)                                                                                          \
    if (!(home).ready())                                                                                               \
    QSKIP((home).skipReason())

// The restore map stays unset; a test that needs one adds it.
ActivityRecord makeRecord(const QString& title)
{
    ActivityRecord r;
    r.id = QUuid::createUuid();
    r.date = QDateTime::currentDateTimeUtc();
    r.title = title;
    r.detail = QStringLiteral("清理系统垃圾，失败 0 项");
    r.freed = 10;
    r.itemCount = 1;
    return r;
}

// Every name in the folder, hidden ones too: a save that failed leaves no temporary file.
QStringList entries(const Path& folder)
{
    // Without NoDotAndDotDot an empty folder would still list two names. QDir sorts by name by
    // default, so lists taken before and after can be compared directly.
    return QDir(QString::fromStdString(folder.native()))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestFullDisk : public QObject {
    Q_OBJECT
private slots:
    void historyKeepsItsRecordsAndSaysSo()
    {
        FullHome home;
        NEEDS_FULL_HOME(home);
        test::TestTree& tree = home.tree;
        const Path file = tree.path(".local/share/Quillotaver/history.json");
        HistoryStore history(file, [](const Path& p) { return std::optional(p); });
        // Each record maps one path under Downloads to a file in the trash. The reload further
        // down expects these numbers again: two records, one restore entry in the first.
        for (const char* name : { "a.txt", "b.txt" }) {
            ActivityRecord r = makeRecord(QString::fromLatin1(name));
            r.restoreMap = QMap<Path, Path> { { tree.path(QStringLiteral("Downloads/") + name),
                tree.file(QStringLiteral(".local/share/Trash/files/") + name, 10) } };
            QVERIFY(history.record(r).ok);
        }
        // Made before the fill so that the export at the end fails for lack of space and not for a
        // missing folder.
        tree.folder("Downloads");
        const QByteArray before = readAll(file);
        const QStringList names = entries(file.parent_path());
        QVERIFY(home.fill());

        // A removal run's toast carries the failure; the file keeps both records.
        const QString notice = QCoro::waitFor(history.recordForToast(makeRecord("c.txt")));
        QCOMPARE(notice, QStringLiteral("无法保存活动记录：") + kNoSpace);
        QCOMPARE(HistoryStore::withNotice(QStringLiteral("清理完成"), notice), QStringLiteral("清理完成；") + notice);
        QCOMPARE(readAll(file), before);
        QCOMPARE(entries(file.parent_path()), names);

        // Clearing the history on the activity screen fails the same way, and says so.
        ActivityModel activity(history);
        // A spy records only what is emitted after it is built. Nothing runs the event loop before
        // the count is checked, so the toast has to come during clearAll() itself.
        QSignalSpy toasts(&activity, &ActivityModel::toast);
        activity.clearAll();
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first().first().toString(), QStringLiteral("无法保存活动记录：") + kNoSpace);
        QCOMPARE(readAll(file), before);

        // The next start finds both records with their restore entries; nothing was set aside.
        HistoryStore next(file);
        QCOMPARE(next.records().size(), 2);
        QCOMPARE(next.records().first().restoreMap->size(), 1);
        QVERIFY(!next.setAsidePath());

        // Exporting the history names the reason and leaves nothing behind.
        const ActivityExport::Result exported = ActivityExport::write(next.records(), tree.path("Downloads/h.csv"));
        QVERIFY(!exported.ok);
        // The count of 2 passed here does not show in the text when the export failed.
        QCOMPARE(ActivityExport::toastText(exported, 2), QStringLiteral("导出失败：") + kNoSpace);
        QVERIFY(entries(tree.path("Downloads")).isEmpty());
    }

    void settingsKeepTheExclusions()
    {
        FullHome home;
        NEEDS_FULL_HOME(home);
        test::TestTree& tree = home.tree;
        const QString kept = QString::fromStdString(tree.path("Documents/keep").native());
        platform::DefaultsStore defaults(QStringLiteral("com.quillotaver.app"));
        ExclusionStore exclusions(defaults);
        QVERIFY(exclusions.addPath(kept));
        const QByteArray before = readAll(defaults.filePath());
        QVERIFY(home.fill());

        // The result does not tell whether the path was saved: it is true on the full disk, yet
        // the reload below finds only the first path. set() differs and returns false.
        QVERIFY(exclusions.addPath(QString::fromStdString(tree.path("Music").native())));
        QVERIFY(!defaults.set(QStringLiteral("notificationsEnabled"), false));
        QCOMPARE(readAll(defaults.filePath()), before);
        QVERIFY(defaults.writeFailure());
        QCOMPARE(defaults.writeFailure()->reason, kNoSpace);
        const QList<SettingsNotice> notices = settingsNotices(defaults, exclusions);
        // Two changes were tried on the full disk, but they add up to a single notice.
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().kind, SettingsNotice::Kind::unsaveable);
        QVERIFY2(notices.first().detail.endsWith(kNoSpace), qPrintable(notices.first().detail));

        // The next start, the daily run among them, still has the user's exclusions and may clean.
        platform::DefaultsStore again(QStringLiteral("com.quillotaver.app"));
        // Reads what is on disk, not what `exclusions` holds in memory, so Documents/keep is
        // listed and Music is not.
        ExclusionStore known(again);
        QCOMPARE(known.paths(), QStringList { kept });
        QVERIFY(known.exclusionsKnown());
        QCOMPARE(scheduledCleanBlocker(again, known), std::nullopt);
    }

    void backupIndexKeepsItsEntries()
    {
        FullHome home;
        NEEDS_FULL_HOME(home);
        QList<LoginItemBackup> backups;
        for (const char* label : { "com.example.one", "com.example.two" }) {
            const QUuid id = QUuid::createUuid();
            const Path copy = LoginItems::backupDirectory()
                / (id.toString(QUuid::WithoutBraces).toUpper().toStdString() + "-" + label + ".service");
            // A fixed UTC time in whole seconds, so the comparison with the reloaded list does not
            // depend on how fractions or time zones are stored.
            backups << LoginItemBackup { id, QStringLiteral("/etc/systemd/system/%1.service").arg(label),
                QString::fromStdString(copy.native()), QString::fromLatin1(label),
                QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC) };
        }
        {
            // Each save holds the lock in a block of its own, so it is free again when
            // loadBackups() runs without it at the end.
            std::scoped_lock lock(LoginItems::backupsLock());
            QVERIFY(LoginItems::saveBackups(backups));
        }
        const Path index = LoginItems::backupDirectory() / "index.json";
        const QByteArray before = readAll(index);
        QVERIFY(home.fill());

        {
            std::scoped_lock lock(LoginItems::backupsLock());
            // Overwriting in place could free the old content's space and let the short empty list
            // fit. Expecting false and unchanged bytes demands a save that keeps the old index
            // until the new one is complete.
            QVERIFY(!LoginItems::saveBackups({}));
        }
        QCOMPARE(readAll(index), before);
        QCOMPARE(LoginItems::loadBackups(), backups);
    }

    void dailyRunFailsAndSaysSo()
    {
        FullHome home;
        NEEDS_FULL_HOME(home);
        test::TestTree& tree = home.tree;
        const Path file = tree.path(".local/share/Quillotaver/history.json");
        {
            // The stores go out of scope before the child starts, so this process holds no store
            // on those files during the run.
            HistoryStore history(file);
            QVERIFY(history.record(makeRecord("earlier")).ok);
            platform::DefaultsStore defaults(QStringLiteral("com.quillotaver.app"));
            QVERIFY(defaults.set(QStringLiteral("notificationsEnabled"), false));
        }
        // Has to name the file the store above writes: with a wrong path readAll() would return
        // empty twice and the comparison would still hold.
        const Path settings = tree.path(".config/Quillotaver/com.quillotaver.app.json");
        tree.file(".cache/thumbnails/normal/3f2a.png", 20'000);
        tree.folder(".local/share/Trash/files");
        tree.folder(".local/share/Trash/info");
        const QByteArray historyBefore = readAll(file), settingsBefore = readAll(settings);
        QVERIFY(home.fill());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString((tree.root() / "run").native()));
        // Without these the child finds no display and no preset platform plugin, as in a run
        // outside a desktop session.
        for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
            env.remove(QString::fromLatin1(name));
        QProcess run;
        run.setProcessEnvironment(env);
        // With QV_APP unset the program name is empty, the start fails and waitForFinished()
        // returns false.
        run.start(qEnvironmentVariable("QV_APP"), { QStringLiteral("--scheduled-clean") });
        QVERIFY(run.waitForFinished(120000));
        const QString line = QString::fromUtf8(run.readAllStandardError()).trimmed();
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 1);
        QVERIFY2(line.startsWith(QStringLiteral("Quillotaver 计划清理")), qPrintable(line));
        QVERIFY2(line.endsWith(QStringLiteral("无法保存活动记录：") + kNoSpace), qPrintable(line));
        // trimmed() has removed the final line break, so one found here would mean a second line
        // of output.
        QVERIFY(!line.contains(QLatin1Char('\n')));
        QCOMPARE(readAll(file), historyBefore);
        QCOMPARE(readAll(settings), settingsBefore);
    }
};

// The moc include below is needed because the Q_OBJECT class is declared in a source file.
QV_TEST_MAIN_CORE(TestFullDisk)
#include "test_full_disk.moc"
