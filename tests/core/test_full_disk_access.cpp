/*
 * Checks how a list of probe folders becomes granted, denied or unknown. Each row of outcomes
 * builds readable folders, refusing folders and plain files under probe/, then asks about five
 * fixed names, so some are missing. As root the question is put by a forked child without
 * privileges, which is why the fixture is first opened to other users. The other tests cover the
 * folders each platform profile probes, its settings link and the titles.
 */
#include "core/FullDiskAccess.h"
#include "platform/Profile.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using FullDiskAccess::Status;

// Lets a Status travel in a QVariant, which the test table's column and QFETCH need.
Q_DECLARE_METATYPE(Status)

namespace {

// Root reads every folder whatever its mode, so a refusal is only seen by an unprivileged prober: as root the
// probe runs in a child that has given up its rights, and hands back its answer as the exit code.
Status probeUnprivileged(const QList<Path>& probes)
{
    if (::geteuid() != 0)
        return FullDiskAccess::status(probes);
    // The child leaves through _exit, so no destructors or exit handlers run in it and the fixture
    // stays in place for the parent.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group has to go first: once the uid is given up, the process may no longer change
        // its group. Code 100 lies outside the Status values and so marks a failure.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        ::_exit(int(FullDiskAccess::status(probes)));
    }
    int wstatus = 0;
    ::waitpid(child, &wstatus, 0);
    // A child killed by a signal has no exit code and is treated like one that could not drop its
    // rights.
    const int code = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 100;
    // This relies on unknown being the highest Status value. A value added after it would be taken
    // for a failed child.
    if (code > int(Status::unknown))
        qFatal("the unprivileged prober failed");
    return Status(code);
}

// The fixture's folders reachable by the unprivileged prober, except where a test takes the rights away.
void openUp(const test::TestTree& t)
{
    // Must run before a test closes any folder, since it sets modes on the fixture's folders
    // itself.
    if (!t.openToOthers(t.home()))
        qFatal("the temporary folder's parents are closed to other users");
}

} // namespace

class TestFullDiskAccess : public QObject {
    Q_OBJECT
private slots:
    void outcomes_data()
    {
        QTest::addColumn<QStringList>("readable");
        QTest::addColumn<QStringList>("refusing");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<Status>("expected");
        QTest::newRow("all readable") << QStringList { "a", "b", "c" } << QStringList() << QStringList()
                                      << Status::granted;
        // One refusal outweighs any number of readable folders.
        QTest::newRow("one refuses, others readable")
            << QStringList { "a", "c" } << QStringList { "b" } << QStringList() << Status::denied;
        QTest::newRow("only refusals") << QStringList() << QStringList { "a" } << QStringList() << Status::denied;
        QTest::newRow("nothing exists") << QStringList() << QStringList() << QStringList() << Status::unknown;
        // A listing that fails with another code neither grants nor denies.
        QTest::newRow("a file alone") << QStringList() << QStringList() << QStringList { "a" } << Status::unknown;
        // The file is passed over, and the readable folder alone decides.
        QTest::newRow("a file and a folder")
            << QStringList { "b" } << QStringList() << QStringList { "a" } << Status::granted;
    }
    void outcomes()
    {
        QFETCH(QStringList, readable);
        QFETCH(QStringList, refusing);
        QFETCH(QStringList, files);
        QFETCH(Status, expected);
        test::TestTree t;
        openUp(t);
        for (const QString& name : readable)
            t.file(QStringLiteral("probe/") + name + QStringLiteral("/item"));
        for (const QString& name : refusing) {
            // The item goes in before the mode is set to 0, because afterwards an unprivileged
            // process could not create it.
            t.file(QStringLiteral("probe/") + name + QStringLiteral("/item"));
            t.setMode(t.path(QStringLiteral("probe/") + name), 0);
        }
        for (const QString& name : files)
            t.file(QStringLiteral("probe/") + name, 10);
        // The probe folder was made after openUp, so its mode is set here. If it were closed, the
        // child would be stopped there and not at the folder under test.
        t.setMode(t.path("probe"), 0755);
        QList<Path> probes;
        // All five names are probed in every row. Those a row does not create must not affect the
        // answer: "all readable" is granted although d and e are missing.
        for (const char* name : { "a", "b", "c", "d", "e" })
            probes.append(t.path(QStringLiteral("probe/") + QLatin1String(name)));
        QCOMPARE(probeUnprivileged(probes), expected);
    }

    void profilesProbeTheirOwnFolders()
    {
        test::TestTree t;
        // The current profile is state outside this test, so it is reset at the end.
        platform::Profile::setCurrent(platform::Profile::macos());
        // Without arguments status() takes its folders from the current profile. None exist in the
        // new fixture yet, so nothing can be concluded.
        QCOMPARE(FullDiskAccess::status(), Status::unknown);
        t.folder(QStringLiteral("Library/Safari"));
        t.file(QStringLiteral("Library/Mail/V10/x"));
        QCOMPARE(FullDiskAccess::status(), Status::granted);
        QCOMPARE(FullDiskAccess::settingsURL().toString(),
            QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"));

        platform::Profile::setCurrent(platform::Profile::linux());
        // The Safari and Mail folders made above are still there, so unknown also shows that this
        // profile does not look at them.
        QCOMPARE(FullDiskAccess::status(), Status::unknown);
        t.folder(QStringLiteral(".local/share/Trash/files"));
        // The asynchronous form must agree with the plain one, and waitFor blocks until it has
        // finished.
        QCOMPARE(QCoro::waitFor(FullDiskAccess::statusAsync()), Status::granted);
        // An empty address means there is no settings page to open.
        QVERIFY(FullDiskAccess::settingsURL().isEmpty());
        platform::Profile::resetCurrent();
    }

    void titles()
    {
        QCOMPARE(FullDiskAccess::title(Status::granted), QStringLiteral("已授权"));
        QCOMPARE(FullDiskAccess::title(Status::denied), QStringLiteral("未授权"));
        QCOMPARE(FullDiskAccess::title(Status::unknown), QStringLiteral("无法判断"));
    }
};

QV_TEST_MAIN_CORE(TestFullDiskAccess)
#include "test_full_disk_access.moc"
