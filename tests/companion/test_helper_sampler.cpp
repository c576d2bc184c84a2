/*
 * Checks the sampler's readings against a made-up host: each test writes small /proc, /sys and
 * /dev files under one temporary folder, which init() makes the host root, and then compares what
 * the sampler parses from them. The folder lives as long as the test object, so files written by
 * one test or data row are still there for the next, and tests that depend on something being
 * absent delete it first. Trash, process and volume-size checks use the real system as well. The
 * root, profile and interface source are process-wide settings, so cleanup() puts them back after
 * each test.
 */
#include "companion/monitor/HIDCacheReset.h"
#include "companion/monitor/HelperSystemSampler.h"
#include "platform/HardwareBridge.h"
#include "platform/HostRoot.h"
#include "platform/Profile.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QDir>
#include <QTemporaryDir>

#include <csignal>
#include <net/if.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using S = HelperSystemSampler;

namespace {

void writeFile(const QString& path, const QByteArray& data)
{
    // QFile creates the file but not its parent folders, so deep paths such as those under /sys
    // need this first.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // A QVERIFY here would only return from this helper and let the test run on with a missing
    // file; qFatal stops the whole program.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(data);
}

void writeScript(const QString& path, const QByteArray& body)
{
    writeFile(path, "#!/bin/sh\n" + body);
    // The sampler starts these files as programs, so the owner's execute bit is needed besides the
    // shebang line.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The Trash reading of an unprivileged user, from a forked child.
S::TrashReading trashAsNobody(const Path& folder)
{
    // The pipe carries the child's reading back, since after fork() nothing the child stores is
    // seen by the parent.
    int fds[2];
    if (::pipe(fds) != 0)
        qFatal("pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // The group goes first: once the user id has been dropped, the process no longer has the
        // right to change its group. Every way out of the child is _exit(), so it doesn't run the
        // exit handlers and destructors it inherited, which would remove the parent's temporary
        // folders.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        const S::TrashReading r = S::trashSnapshot(folder);
        // Plain ints keep the message at a fixed 12 bytes, small enough to pass through the pipe
        // in one piece.
        const int values[3] = { r.count, int(r.size), r.accessible ? 1 : 0 };
        if (::write(fds[1], values, sizeof values) != sizeof values)
            ::_exit(101);
        ::_exit(0);
    }
    ::close(fds[1]);
    int values[3] = { -1, -1, -1 };
    // The parent has closed its own write end, so a child that exits without writing gives end of
    // file here instead of blocking the read for ever.
    const bool read = ::read(fds[0], values, sizeof values) == sizeof values;
    ::close(fds[0]);
    // The wait reaps the child; whether the reading succeeded is judged by the full message having
    // arrived.
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!read)
        qFatal("the unprivileged reader failed");
    return { values[0], values[1], values[2] == 1 };
}

} // namespace

class TestHelperSampler : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString root() const { return m_root.path(); }

private slots:
    void init() { platform::HostRoot::setTestRoot(Path(m_root.path().toStdString())); }
    void cleanup()
    {
        // Passing nullopt and an empty source ends the overrides. Without this, a profile or
        // interface list from one test would decide the results of the next.
        platform::HostRoot::setTestRoot(std::nullopt);
        platform::Profile::resetCurrent();
        S::setInterfaceSource({});
    }

    void runner()
    {
        S::RunResult r = S::runBlocking("/bin/sh", { "-c", "echo out; echo err >&2; exit 3" }, 10);
        // The status is the script's own exit code, 3, and the output holds standard output alone:
        // "err" went to standard error and isn't in it.
        QCOMPARE(r, (S::RunResult { 3, "out\n" }));
        // A program that can't be started is reported by a status of its own, with empty output.
        r = S::runBlocking("/nonexistent/tool", {}, 10);
        QCOMPARE(r, (S::RunResult { S::launchFailed, {} }));
        // A bare name is never looked up on PATH.
        QCOMPARE(S::runBlocking("sh", { "-c", "echo x" }, 10).status, S::launchFailed);
        r = S::runBlocking("/bin/sh", { "-c", "printf '\\377\\000raw'" }, 10);
        // The explicit length of 5 is needed because the literal has a NUL as its second byte; it
        // shows that output is kept as raw bytes, neither decoded nor cut at the NUL.
        QCOMPARE(r.output, QByteArray("\xff\0raw", 5));
    }

    void runnerStopsAtTheLimit()
    {
        // A grandchild keeps the pipe open; the run still ends at its limit and the whole group goes.
        QTemporaryDir dir;
        const QString pidFile = dir.filePath("grandchild");
        // The background sleep inherits standard output, so the pipe would stay open for 300
        // seconds even if only the shell were killed. The shell records the sleep's pid with $!
        // and then blocks in wait.
        const QString script = QStringLiteral("sleep 300 & echo $! > %1; echo early; wait").arg(pidFile);
        S::RunResult r = S::runBlocking("/bin/sh", { "-c", script }, 0.5);
        QCOMPARE(r.status, S::timedOut);
        // What was written before the limit is kept, even though the run is reported as timed out.
        QCOMPARE(r.output, QByteArray("early\n"));
        bool ok = false;
        const pid_t grandchild
            = QString::fromUtf8(test::readText(Path(pidFile.toStdString())).toUtf8()).trimmed().toInt(&ok);
        QVERIFY(ok);
        // Signal 0 only asks whether the process exists. It is polled because a killed process
        // still counts as existing until its new parent has reaped it.
        QVERIFY(QTest::qWaitFor([&] { return ::kill(grandchild, 0) != 0; }, qv::test::waitLimitMs));

        // One that ignores the polite request is killed.
        r = S::runBlocking("/bin/sh", { "-c", "trap '' TERM; echo stubborn; while :; do sleep 1; done" }, 0.3);
        // An ignored signal stays ignored across exec, so the sleep commands in the loop don't
        // react to TERM either.
        QCOMPARE(r.status, S::timedOut);
        QCOMPARE(r.output, QByteArray("stubborn\n"));
    }

    void memory()
    {
        // The expected figures follow from these lines: used is MemTotal less MemAvailable,
        // 16000000 - 6000000 = 10000000 kB. The system part is Unevictable + KernelStack +
        // PageTables + SUnreclaim, 10000 + 20000 + 30000 + 140000 = 200000 kB, and apps get the
        // rest, 9800000 kB.
        writeFile(root() + "/proc/meminfo",
            "MemTotal:       16000000 kB\nMemFree:         1000000 kB\nMemAvailable:    6000000 kB\n"
            "Unevictable:       10000 kB\nKernelStack:       20000 kB\nPageTables:        30000 kB\n"
            "SUnreclaim:       140000 kB\nSwapTotal:       2000000 kB\nSwapFree:        2000000 kB\n");
        writeFile(root() + "/proc/swaps", "Filename\tType\tSize\tUsed\tPriority\n/swapfile file 2000000 4096 -2\n");
        writeFile(root() + "/proc/pressure/memory",
            "some avg10=12.00 avg60=1.00 avg300=0.00 total=1\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
        const HelperMemorySnapshot m = S::memorySnapshot();
        QCOMPARE(m.total, 16'000'000LL * 1024);
        QCOMPARE(m.used, 10'000'000LL * 1024);
        QCOMPARE(m.systemBytes, 200'000LL * 1024);
        QCOMPARE(m.appBytes, 9'800'000LL * 1024);
        QCOMPARE(m.availableBytes, 6'000'000LL * 1024);
        // This comes from the Used column of /proc/swaps; SwapTotal less SwapFree in meminfo would
        // give 0.
        QCOMPARE(m.swapUsed, 4096LL * 1024);
        QVERIFY(m.pressure == HelperMemoryPressure::warning);

        // The kernel's own figures may exceed what is used: apps never go below zero.
        writeFile(root() + "/proc/meminfo", "MemTotal: 1000 kB\nMemAvailable: 900 kB\nUnevictable: 500 kB\n");
        QFile::remove(root() + "/proc/pressure/memory");
        const HelperMemorySnapshot tight = S::memorySnapshot();
        // Used is 1000 - 900 = 100 kB and the system part 500 kB, so the difference of -400 kB
        // becomes 0 while the system figure is left as it is.
        QCOMPARE(tight.appBytes, 0);
        QCOMPARE(tight.systemBytes, 500 * 1024);

        writeFile(root() + "/proc/meminfo", "MemTotal: 1000 kB\n");
        const HelperMemorySnapshot broken = S::memorySnapshot();
        QCOMPARE(broken.total, 1000 * 1024);
        // Without MemAvailable there is nothing to subtract, and used is given as 0, not as the
        // whole total.
        QCOMPARE(broken.used, 0);
        // The pressure file was removed above and is still gone.
        QVERIFY(broken.pressure == HelperMemoryPressure::unknown);
    }

    void battery_data()
    {
        QTest::addColumn<QByteArrayList>("attributes"); // "name=value"
        QTest::addColumn<bool>("online");
        QTest::addColumn<int>("remaining"); // -1: none
        QTest::addColumn<int>("toFull");
        QTest::addColumn<bool>("full");
        // The average wins over the momentary value: 3600 seconds are 60 minutes, where
        // time_to_empty_now would have given 1.
        QTest::newRow("average first") << QByteArrayList { "status=Discharging", "time_to_empty_avg=3600",
            "time_to_empty_now=60" } << false
                                       << 60 << -1 << false;
        // With no time given, it is worked out: 30000000 / 15000000 = 2 hours, or 120 minutes.
        QTest::newRow("energy over power")
            << QByteArrayList { "status=Discharging", "energy_now=30000000", "power_now=15000000" } << false << 120
            << -1 << false;
        // The sign of the current is dropped: 2000000 / 4000000 is half an hour, so 30 minutes and
        // not -30.
        QTest::newRow("charge over current")
            << QByteArrayList { "status=Discharging", "charge_now=2000000", "current_now=-4000000" } << false << 30
            << -1 << false;
        // 3932100 seconds are 65535 minutes, about 45 days, and such a time is reported as none.
        QTest::newRow("implausible") << QByteArrayList { "status=Discharging", "time_to_empty_now=3932100" } << false
                                     << -1 << -1 << false;
        QTest::newRow("charging") << QByteArrayList { "status=Charging", "time_to_full_now=1800",
            "time_to_empty_now=7200" }
                                  << true << -1 << 30 << false;
        // Time to full counts the missing energy only: (50000000 - 30000000) / 20000000 = 1 hour.
        QTest::newRow("charging by energy")
            << QByteArrayList { "status=Charging", "energy_now=30000000", "energy_full=50000000", "power_now=20000000" }
            << true << -1 << 60 << false;
        QTest::newRow("mains, not charging")
            << QByteArrayList { "status=Not charging", "time_to_empty_now=7200" } << true << -1 << -1 << false;
        // battery() writes a capacity of 76 for this row too, so fullyCharged comes from the
        // status and not from the level.
        QTest::newRow("full") << QByteArrayList { "status=Full" } << true << -1 << -1 << true;
    }
    void battery()
    {
        QFETCH(QByteArrayList, attributes);
        QFETCH(bool, online);
        QFETCH(int, remaining);
        QFETCH(int, toFull);
        QFETCH(bool, full);
        // Rows share the root, so an attribute such as time_to_empty_avg left from an earlier row
        // would change this one's result.
        QDir(root() + "/sys").removeRecursively();
        const QString bat = root() + "/sys/class/power_supply/BAT0/";
        writeFile(bat + "type", "Battery\n");
        writeFile(bat + "capacity", "76\n");
        writeFile(bat + "cycle_count", "312\n");
        writeFile(bat + "energy_full_design", "57142857\n");
        // Every row ends up with the same energy_full, so the expected health is the same for all:
        // 50000000 / 57142857, or 0.875 within the tolerance used below.
        if (!attributes.contains("energy_full=50000000"))
            writeFile(bat + "energy_full", "50000000\n");
        for (const QByteArray& a : attributes)
            writeFile(bat + QString::fromLatin1(a.split('=')[0]), a.split('=')[1] + "\n");
        writeFile(root() + "/sys/class/power_supply/AC/type", "Mains\n");
        writeFile(root() + "/sys/class/power_supply/AC/online", online ? "1\n" : "0\n");

        const HelperBatterySnapshot b = S::powerSource();
        QVERIFY(b.present);
        QCOMPARE(b.level, 0.76);
        // An absent time becomes the -1 that the data table uses for none.
        QCOMPARE(b.timeRemainingMinutes.value_or(-1), remaining);
        QCOMPARE(b.timeToFullMinutes.value_or(-1), toFull);
        QCOMPARE(b.fullyCharged, full);
        QCOMPARE(b.cycles, 312);
        QVERIFY(std::abs(*b.health - 0.875) < 1e-6);
        QVERIFY(!b.temperatureC);
    }

    void noBattery()
    {
        // Removes the BAT0 folder that battery() leaves behind, so that mains power is the only
        // supply found.
        QDir(root() + "/sys").removeRecursively();
        writeFile(root() + "/sys/class/power_supply/AC/type", "Mains\n");
        writeFile(root() + "/sys/class/power_supply/AC/online", "1\n");
        QCOMPARE(S::powerSource(), HelperBatterySnapshot {});
    }

    void trash()
    {
        test::TestTree t;
        const Path folder = t.path("Trash/files");
        QCOMPARE(S::trashSnapshot(folder), (S::TrashReading { 0, 0, true }));
        t.file("Trash/files/a.bin", 40'000);
        t.file("Trash/files/.hidden", 10);
        t.file("Trash/files/folder/inner.bin", 8192);
        t.symlink("Trash/files/link", Path("/usr"));
        const S::TrashReading r = S::trashSnapshot(folder);
        // Only the top level is counted: a.bin, .hidden, folder and link. inner.bin adds its space
        // through its folder but isn't an entry of its own.
        QCOMPARE(r.count, 4);
        // The link is missing from the sum on purpose: it adds no size and isn't followed into
        // /usr.
        QCOMPARE(r.size,
            S::allocatedSize(folder / "a.bin") + S::allocatedSize(folder / ".hidden")
                + S::allocatedSize(folder / "folder"));
        QVERIFY(r.size >= 48'000);
        QVERIFY(r.accessible);

        // Root ignores folder permissions, and only root can switch to another user, so the
        // refusal below can't be produced any other way.
        if (::geteuid() != 0)
            QSKIP("needs root to drop to another user");
        if (!t.openToOthers(t.root()))
            QSKIP("the temporary folder's parents are closed to other users");
        ::chmod(t.path("Trash").c_str(), 0755);
        ::chmod(folder.c_str(), 0700);
        // Trash itself is open and only the folder inside is closed, so the refusal comes from the
        // folder being read. A refused folder gives accessible = false, while the missing one
        // below counts as an empty, accessible Trash.
        QCOMPARE(trashAsNobody(folder), (S::TrashReading { 0, 0, false }));
        ::chmod(folder.c_str(), 0755);
        QCOMPARE(trashAsNobody(t.path("Trash/none")), (S::TrashReading { 0, 0, true }));
    }

    void protectionVersion()
    {
        QTemporaryDir dir;
        platform::Profile p = platform::Profile::macos();
        const QString first = dir.filePath("one/XProtect.meta.plist");
        const QString second = dir.filePath("two/XProtect.meta.plist");
        // The sampler takes its candidate files from the current profile, so the test can point it
        // at files that don't exist yet.
        p.protectionVersionFiles = { first, second };
        platform::Profile::setCurrent(p);
        const auto plist = [](const QByteArray& value) {
            return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Version</key>" + value + "</dict></plist>";
        };
        QVERIFY(!S::xprotectVersion());
        writeFile(second, plist("<integer>5274</integer>"));
        QCOMPARE(S::xprotectVersion(), QStringLiteral("5274"));
        writeFile(first, plist("<string>5280</string>"));
        // Here the first file also has the higher number, so this check alone doesn't tell order
        // from value. The database check further down does: 27094 is returned although its file is
        // listed second.
        QCOMPARE(S::xprotectVersion(), QStringLiteral("5280"));
        writeFile(first, plist("<string> 9999</string>")); // not a whole decimal: skipped
        QCOMPARE(S::xprotectVersion(), QStringLiteral("5274"));
        // Well-formed, but with an array where the dictionary should be; it is passed over like an
        // unusable number.
        writeFile(first, "<plist><array/></plist>");
        QCOMPARE(S::xprotectVersion(), QStringLiteral("5274"));

        // The virus scanner's databases: the header's version field.
        const QString daily = dir.filePath("clamav/daily.cvd");
        const QString cld = dir.filePath("clamav/daily.cld");
        p.protectionVersionFiles = { daily, cld };
        platform::Profile::setCurrent(p);
        // The version is the third field between colons, 27093. The time in the header is written
        // 07-37, so it adds no colon that would shift the fields. The spaces stand for padding
        // after the text.
        writeFile(daily,
            "ClamAV-VDB:14 Nov 2023 07-37 -0500:27093:2046413:90:b3c5:sig:builder:1699965444" + QByteArray(400, ' '));
        writeFile(cld, "ClamAV-VDB:15 Nov 2023 08-00 -0500:27094:2046500:90:X:X:raynman:1699999999");
        QCOMPARE(S::xprotectVersion(), QStringLiteral("27094"));
        writeFile(cld, "garbage");
        QCOMPARE(S::xprotectVersion(), QStringLiteral("27093"));
        QCOMPARE(virusDatabaseVersion("ClamAV-VDB:x"), std::nullopt);
        // The third field is there but isn't a number, so there is no version, just as when the
        // field is missing.
        QCOMPARE(virusDatabaseVersion("ClamAV-VDB:d:abc:1"), std::nullopt);
    }

    void primaryInterface()
    {
        const unsigned live = IFF_UP | IFF_RUNNING;
        // Each entry tests a rule: lo is loopback, en1 is usable but must yield to en0, the first
        // en0 entry has its second value false, and en2 is up but not running.
        QList<S::InterfaceAddress> list { { "lo", true, live | IFF_LOOPBACK }, { "en1", true, live },
            { "en0", false, live }, { "en0", true, live }, { "en2", true, IFF_UP } };
        // The list is captured by reference, so assigning to it below changes what the next call
        // sees without setting the source again.
        S::setInterfaceSource([&] { return list; });
        QCOMPARE(S::primaryInterfaceName(), QStringLiteral("en0"));
        list = { { "utun2", true, live }, { "en1", true, live } };
        // utun2 is just as live and listed first, but is passed over for en1; docker0 below is
        // passed over in the same way.
        QCOMPARE(S::primaryInterfaceName(), QStringLiteral("en1"));
        list = { { "docker0", true, live }, { "eth0", true, live }, { "wlp2s0", true, live } };
        QCOMPARE(S::primaryInterfaceName(), QStringLiteral("eth0"));
        // The default route's interface comes first.
        writeFile(root() + "/proc/net/route",
            "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
            "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
            "wlp2s0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n");
        // Its line has destination and mask 00000000, which marks the default route; eth0's line
        // covers one subnet only. Without the route file the same list gave eth0.
        QCOMPARE(S::primaryInterfaceName(), QStringLiteral("wlp2s0"));
        list = { { "lo", true, live | IFF_LOOPBACK } };
        // The route file still names wlp2s0, but that interface is no longer in the list, so the
        // route alone isn't enough.
        QVERIFY(!S::primaryInterfaceName());
    }

    void networkDetails()
    {
        QTemporaryDir tools;
        writeScript(tools.filePath("scutil"), "echo '* (Connected) X VPN (wg) \"Work\" [VPN/wg]'\n");
        // The stub exits with 9 unless it is called exactly as "getsummary en0", so the details
        // below also prove that the interface name was passed on.
        writeScript(tools.filePath("ipconfig"),
            "[ \"$1 $2\" = 'getsummary en0' ] || exit 9\necho 'InterfaceType : Ethernet'\necho 'Security : "
            "WPA2_PSK'\n");
        qputenv("QUILLOTAVER_TOOLS_DIR", tools.path().toUtf8());
        S::setInterfaceSource([] { return QList<S::InterfaceAddress> { { "en0", true, IFF_UP | IFF_RUNNING } }; });
        S::NetworkDetailSample d = S::networkDetails();
        QCOMPARE(d, (S::NetworkDetailSample { "en0", "Ethernet", std::nullopt, "WPA2_PSK", true, "Work", true }));

        S::setInterfaceSource([] { return QList<S::InterfaceAddress> {}; });
        d = S::networkDetails();
        // The VPN name is found without any interface, while everything tied to the interface is
        // empty or false.
        QCOMPARE(d, (S::NetworkDetailSample { "", "", std::nullopt, "", false, "Work", false }));
        qunsetenv("QUILLOTAVER_TOOLS_DIR");
    }

    void volumes()
    {
        QTemporaryDir media;
        QDir().mkpath(media.filePath("usb"));
        QDir().mkpath(media.filePath("card"));
        QDir().mkpath(media.filePath("internal"));
        const QString usb = media.filePath("usb");
        const QString card = media.filePath("card");
        const QString internal = media.filePath("internal");
        const QString sys = root() + "/sys";
        QDir(sys).removeRecursively();
        // sdb1: a partition of a disk on a USB bus; mmcblk0: a removable card; nvme0n1p2: neither.
        const auto device = [&](const QString& name, const QString& devicePath, const QByteArray& dev) {
            // The dev file holds major:minor, the same pair that mountinfo gives for each mount,
            // and this is how a mount is matched to its device.
            writeFile(sys + "/devices/" + devicePath + "/dev", dev + "\n");
            QDir().mkpath(sys + "/class/block");
            QFile::link("../../devices/" + devicePath, sys + "/class/block/" + name);
        };
        device("sdb1", "pci0000:00/0000:00:14.0/usb2/2-1/host6/block/sdb/sdb1", "8:17");
        writeFile(sys + "/devices/pci0000:00/0000:00:14.0/usb2/2-1/host6/block/sdb/sdb1/partition", "1\n");
        // The removable flag belongs to the whole disk, one folder above the partition. It is 0
        // here, so sdb1 can count as external only through the USB bus in its path.
        writeFile(sys + "/devices/pci0000:00/0000:00:14.0/usb2/2-1/host6/block/sdb/removable", "0\n");
        device("mmcblk0", "platform/mmc0/block/mmcblk0", "179:0");
        writeFile(sys + "/devices/platform/mmc0/block/mmcblk0/removable", "1\n");
        device("nvme0n1p2", "pci0000:00/nvme/nvme0/nvme0n1/nvme0n1p2", "259:2");
        writeFile(sys + "/devices/pci0000:00/nvme/nvme0/nvme0n1/nvme0n1p2/partition", "2\n");
        writeFile(sys + "/devices/pci0000:00/nvme/nvme0/nvme0n1/removable", "0\n");
        QDir().mkpath(root() + "/dev/disk/by-label");
        QFile::remove(root() + "/dev/disk/by-label/MY\\x20USB");
        // The label is stored with its space written as \x20 and must come back as "MY USB". The
        // link leads to dev/sdb1 under the test root, which need not exist.
        QFile::link("../../sdb1", root() + "/dev/disk/by-label/MY\\x20USB");

        // Seven mounts, of which two should be reported. The internal folder is mounted twice,
        // first from the USB partition and then from the fixed disk; the later mount hides the
        // earlier one, so that folder isn't external.
        const QByteArray m = "22 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n"
                             "23 22 7:0 / /snap/core rw - squashfs /dev/loop0 ro\n"
                             "24 22 0:30 / /run rw - tmpfs tmpfs rw\n"
                             "25 22 8:17 / "
            + usb.toUtf8() + " rw - vfat /dev/sdb1 rw\n26 22 179:0 / " + card.toUtf8()
            + " rw - exfat /dev/mmcblk0 rw\n27 22 8:17 / " + internal.toUtf8()
            + " rw - vfat /dev/sdb1 rw\n28 22 259:2 / " + internal.toUtf8() + " rw - ext4 /dev/nvme0n1p2 rw\n";
        writeFile(root() + "/proc/self/mountinfo", m);

        const QList<HelperVolume> v = S::externalVolumes();
        QCOMPARE(v.size(), 2);
        QCOMPARE(v[0].id, usb);
        QCOMPARE(v[0].name, QStringLiteral("MY USB"));
        // The mount points are real temporary folders, so the size is that of the file system they
        // lie on.
        QVERIFY(v[0].total > 0);
        QCOMPARE(v[1].id, card);
        // The card has no label link, so the last part of its mount point serves as the name.
        QCOMPARE(v[1].name, QStringLiteral("card"));
    }

    void wakeResetFindsSensorsAfresh()
    {
        QDir(root() + "/sys").removeRecursively();
        writeFile(root() + "/sys/class/hwmon/hwmon0/name", "coretemp\n");
        writeFile(root() + "/sys/class/hwmon/hwmon0/temp1_input", "45000\n");
        platform::setSensorClock([] { return 1000.0; }); // no refresh by age during the test
        resetHIDTemperatureCacheLocked(); // with nothing cached: only the time and the flag
        // With no buffer and room for no values, the call still returns how many sensors there
        // are.
        QCOMPARE(readHIDTemperatures(nullptr, 0), 1);
        writeFile(root() + "/sys/class/hwmon/hwmon1/name", "nvme\n");
        writeFile(root() + "/sys/class/hwmon/hwmon1/temp1_input", "38000\n");
        QCOMPARE(readHIDTemperatures(nullptr, 0), 1); // the cached list
        resetHIDTemperatureCacheLocked();
        QCOMPARE(readHIDTemperatures(nullptr, 0), 2);
        // The list now cached describes the temporary root, so it is dropped together with the
        // fixed clock.
        platform::setSensorClock({});
        resetHIDTemperatureCacheLocked();
    }

    void homeVolume()
    {
        test::TestTree t;
        // No block device under the test root has the home's device number yet, so the name is the
        // fixed fallback.
        QCOMPARE(S::rootVolume().name, QStringLiteral("本地磁盘"));
        QVERIFY(S::rootVolume().total > 0);
        // df's used and available, like the main program's figures.
        struct statvfs vfs { };
        QCOMPARE(::statvfs(t.home().c_str(), &vfs), 0);
        // Other programs may write between the two readings, so they may differ a little: with
        // 4096-byte blocks, by 64 * 4096 + 1000000 = 1262144 bytes.
        const qint64 slack = 64 * qint64(vfs.f_frsize) + 1'000'000;
        // Used counts from f_bfree and available from f_bavail, which leaves out blocks reserved
        // for root, so the two need not add up to the total.
        QVERIFY(std::abs(S::rootVolume().used - qint64(vfs.f_blocks - vfs.f_bfree) * qint64(vfs.f_frsize)) <= slack);
        QVERIFY(std::abs(S::rootVolume().available - qint64(vfs.f_bavail) * qint64(vfs.f_frsize)) <= slack);
        struct stat st;
        QCOMPARE(::stat(t.home().c_str(), &st), 0);
        const QString sys = root() + "/sys/class/block/sda9";
        // Gives the made-up sda9 the real device number of the home folder, so the sampler takes
        // sda9 for the home's device and finds the label link to it.
        writeFile(sys + "/dev", QByteArray::number(::major(st.st_dev)) + ":" + QByteArray::number(::minor(st.st_dev)));
        QDir().mkpath(root() + "/dev/disk/by-label");
        QFile::remove(root() + "/dev/disk/by-label/Data");
        QFile::link("../../sda9", root() + "/dev/disk/by-label/Data");
        QCOMPARE(S::rootVolume().name, QStringLiteral("Data"));
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
QV_TEST_MAIN_CORE(TestHelperSampler)
#include "test_helper_sampler.moc"
