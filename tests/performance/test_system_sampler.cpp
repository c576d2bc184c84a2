/*
 * Checks how successive counter readings become a processor load and a network speed, and how
 * process listing text becomes ranked rows. The SystemSampler tests swap one fixture root for
 * another between calls and, where time matters, move a fake clock, so the sampler sees two
 * snapshots a known interval apart. Rules that need exact counters are driven through
 * ProcessorLoad and NetworkThroughput directly, and the listing through ProcessSample::parseList.
 * The current platform profile is shared state that decides which interfaces count, so it is set
 * before each test and reset afterwards.
 */
#include "hardware/NetworkThroughput.h"
#include "hardware/ProcessorLoad.h"
#include "performance/SystemSampler.h"
#include "platform/HostRoot.h"
#include "platform/Profile.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QtTest>

#include <memory>

using namespace qv;
using platform::HostRoot::ScopedTestRoot;

Q_DECLARE_METATYPE(QList<qv::ProcessSample>)

namespace {

// These are the same status trees that the SystemCounters tests read; the figures expected here
// are differences between two of them.
Path fixture(const char* name)
{
    return Path(test::fixturesDir().toStdString()) / "status" / name;
}

// A clock the test moves by hand.
struct FakeClock {
    // In seconds. The closure from clock() shares this value, so advance() also reaches a sampler
    // that already holds its clock, and the closure stays valid without the FakeClock.
    std::shared_ptr<double> now = std::make_shared<double>(100.0);
    SystemSampler::Clock clock() const
    {
        return [n = now] { return *n; };
    }
    void advance(double seconds) { *now += seconds; }
};

// The tolerance is relative for large figures and absolute below 1: about 1.3 for a speed of
// 1333333, but 1e-6 for a load of 0.3.
bool near(double a, double b)
{
    return qAbs(a - b) < 1e-6 * qMax(1.0, qAbs(b));
}

} // namespace

class TestSystemSampler : public QObject {
    Q_OBJECT
private slots:
    void init() { platform::Profile::setCurrent(platform::Profile::linux()); }
    // Runs after a failed test as well, so a profile set inside one test can't reach the next.
    void cleanup() { platform::Profile::resetCurrent(); }

    // The load is the summed busy ticks over the summed total ticks, 270 / 890 = 0.30337.
    // Averaging the two processors' own shares would give 0.30303, which near() rejects.
    void firstCallsPrimeThenDifferences()
    {
        FakeClock t;
        SystemSampler sampler(t.clock());
        {
            // The inner scope ends this root before the next one is set up.
            ScopedTestRoot root(fixture("laptop"));
            // A first call has no earlier reading to compare with, so it answers zero and stores
            // what it read.
            QCOMPARE(sampler.cpuUsage(), 0.0);
            QCOMPARE(sampler.networkSpeed(), NetworkThroughput::Speed {});
        }
        t.advance(1.5);
        ScopedTestRoot root(fixture("laptop-later"));
        // cpu0 moved 150 busy of 450, cpu1 120 of 440.
        QVERIFY(near(sampler.cpuUsage(), 270.0 / 890.0));
        // Only wlan0 counts: eth0 was re-created (lower counters), wwan0 is new, the rest are excluded prefixes.
        const NetworkThroughput::Speed speed = sampler.networkSpeed();
        QVERIFY(near(speed.down, 2000000 / 1.5));
        QVERIFY(near(speed.up, 500000 / 1.5));
    }

    void readingsCloseTogetherUseTheFloor()
    {
        FakeClock t;
        SystemSampler sampler(t.clock());
        {
            ScopedTestRoot root(fixture("laptop"));
            sampler.networkSpeed();
        }
        // The real gap of 0.05 s is raised to 0.2 s before dividing, so the speed is 10000000
        // bytes per second and not 40000000. This keeps two calls in quick succession from showing
        // a false peak.
        t.advance(0.05);
        ScopedTestRoot root(fixture("laptop-later"));
        const NetworkThroughput::Speed speed = sampler.networkSpeed();
        QVERIFY(near(speed.down, 2000000 / 0.2));
        QVERIFY(near(speed.up, 500000 / 0.2));
    }

    void excludedPrefixesComeFromTheProfile()
    {
        // The other platform's list leaves docker0, veth… and tun0 in.
        platform::Profile::setCurrent(platform::Profile::macos());
        FakeClock t;
        SystemSampler sampler(t.clock());
        {
            ScopedTestRoot root(fixture("laptop"));
            sampler.networkSpeed();
        }
        t.advance(1.0);
        ScopedTestRoot root(fixture("laptop-later"));
        const NetworkThroughput::Speed speed = sampler.networkSpeed();
        // One second has passed, so the speed equals the bytes moved: 18665000 in all. The last
        // three terms are the interfaces that the Linux profile would leave out.
        QVERIFY(near(speed.down, 2000000 + (7777777 - 777) + (5555555 - 555) + (3333333 - 333)));
    }

    void linuxPrefixes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("counted");
        for (const char* name : { "lo", "veth9a", "docker0", "br-1f2e", "virbr0", "vnet3", "tun0", "tap1", "wg0",
                 "ifb0", "dummy0", "sit0", "gre0", "ip6tnl0" })
            QTest::newRow(name) << QString(name) << false;
        // Lo0 is counted because prefixes are matched with case; otherwise it would fall under the
        // same rule as lo.
        for (const char* name : { "eth0", "enp3s0", "wlan0", "wlp2s0", "wwan0", "bond0", "usb0", "Lo0" })
            QTest::newRow(name) << QString(name) << true;
    }
    void linuxPrefixes()
    {
        QFETCH(QString, name);
        QFETCH(bool, counted);
        // A single interface goes in, so the size of the result says directly whether it was kept.
        const NetworkThroughput::Counters one { { name, { 1, 1 } } };
        QCOMPARE(NetworkThroughput::counted(one, platform::Profile::linux().networkExcludedPrefixes).size(),
            counted ? 1 : 0);
    }

    void unreadableCountersKeepTheState()
    {
        FakeClock t;
        SystemSampler sampler(t.clock());
        {
            ScopedTestRoot root(fixture("laptop"));
            sampler.cpuUsage();
            sampler.networkSpeed();
        }
        {
            // Nothing readable: zeros, and the stored readings stay those of the first snapshot.
            test::TestTree empty;
            ScopedTestRoot root(empty.root());
            t.advance(0.7);
            QCOMPARE(sampler.cpuUsage(), 0.0);
            QCOMPARE(sampler.networkSpeed(), NetworkThroughput::Speed {});
        }
        // 0.7 + 0.8 makes 1.5 s since the first snapshot. Had the failed reading moved the stored
        // time, the speed below would come out as 2000000 / 0.8.
        t.advance(0.8);
        ScopedTestRoot root(fixture("laptop-later"));
        QVERIFY(near(sampler.cpuUsage(), 270.0 / 890.0));
        QVERIFY(near(sampler.networkSpeed().down, 2000000 / 1.5));
    }

    void processorCountChange()
    {
        // No fake clock is needed, as only the processor load is read and that is a ratio of
        // ticks.
        SystemSampler sampler;
        {
            ScopedTestRoot root(fixture("desktop"));
            sampler.cpuUsage();
        }
        {
            ScopedTestRoot root(fixture("desktop-cpus"));
            QCOMPARE(sampler.cpuUsage(), 0.0); // four processors before, three now
            // The three are kept: the next reading compares like with like.
        }
        ProcessorLoad load;
        // The first update only sets the base. In the second, the processors move 100 of 100, 50
        // of 100 and 0 of 0 ticks, which makes 150 / 200; the idle counters of the third add
        // nothing.
        load.update({ { 200, 2000 }, { 200, 2000 }, { 200, 2000 } });
        QVERIFY(near(load.update({ { 300, 2100 }, { 250, 2100 }, { 200, 2000 } }), 150.0 / 200.0));
    }

    void processorGoingBackwardsIsLeftOut()
    {
        ProcessorLoad load;
        // Sets the base that the next update is compared with.
        load.update({ { 500, 1000 }, { 500, 1000 } });
        // cpu1 came back from offline with smaller counters: only cpu0 counts.
        QVERIFY(near(load.update({ { 550, 1100 }, { 10, 20 } }), 0.5));
        // Nothing moved at all: 0, not NaN.
        QCOMPARE(load.update({ { 550, 1100 }, { 10, 20 } }), 0.0);
    }

    void counterReset()
    {
        NetworkThroughput net(0);
        net.update({ { "eth0", { 1000, 1000 } }, { "wlan0", { 50, 50 } } }, 0);
        // eth0 re-created: nothing for it this interval (no wrapped 2^64 figure); wlan0 moved 100 each way.
        const NetworkThroughput::Speed speed = net.update({ { "eth0", { 10, 2000 } }, { "wlan0", { 150, 150 } } }, 1);
        QCOMPARE(speed.down, 100.0);
        // Each direction is judged by itself. The sent count of eth0 rose from 1000 to 2000 and
        // still counts, which with the 100 of wlan0 makes 1100; only its received count fell and
        // is left out.
        QCOMPARE(speed.up, 1100.0);
        // The new low counter is the base of the next interval.
        QCOMPARE(net.update({ { "eth0", { 110, 2000 } }, { "wlan0", { 150, 150 } } }, 2).down, 100.0);
    }

    void parseList_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QList<ProcessSample>>("rows");
        // The columns are pid, processor share, resident size in kB and command. The size becomes
        // bytes (40960 * 1024 = 41943040) and the name is what follows the last slash, spaces
        // included.
        QTest::newRow("leading spaces, a space in the name")
            << "  812  12.5  40960 /Applications/Some App.app/Contents/MacOS/Some App\n"
            << QList<ProcessSample> { { 812, 12.5, 41943040, "Some App" } };
        QTest::newRow("equal shares: more memory first, then list order")
            << "1 5.0 100 /a\n2 5.0 300 /b\n3 9.0 1 c\n4 5.0 300 /d\n"
            << QList<ProcessSample> { { 3, 9.0, 1024, "c" }, { 2, 5.0, 307200, "b" }, { 4, 5.0, 307200, "d" },
                   { 1, 5.0, 102400, "a" } };
        // The bad lines fail in turn on an empty row, the pid, the share, the size, a missing name
        // and a pid beyond 32 bits. The last line is valid: tabs separate fields too, a plus sign
        // is accepted and the tab after the name is trimmed.
        QTest::newRow("bad lines are skipped")
            << "\n   \nx 1.0 1 a\n1 y 1 a\n1 1.0 z a\n1 1.0 1\n99999999999 1.0 1 a\n\t7\t1.5\t+2\tok\t\n"
            << QList<ProcessSample> { { 7, 1.5, 2048, "ok" } };
        // Neither value is clamped: -4 kB becomes -4096 bytes and 250 stays as it is. A trailing
        // slash is ignored when the name is taken, so the second row is x and not empty.
        QTest::newRow("signed resident size, shares above one processor")
            << "5 250.0 -4 /usr/bin/make\n6 0.0 8 /usr/lib/x/\n"
            << QList<ProcessSample> { { 5, 250.0, -4096, "make" }, { 6, 0.0, 8192, "x" } };
    }
    void parseList()
    {
        QFETCH(QString, output);
        QFETCH(QList<ProcessSample>, rows);
        // The limit of 10 is above the row count of each table, so it cuts nothing here.
        QCOMPARE(ProcessSample::parseList(output, 10), rows);
    }

    void parseListLimit()
    {
        QString output;
        // Shares rise with the pid, so the busiest rows come last in the text. Cutting to five
        // before sorting would keep 1 to 5 instead of 9 to 5.
        for (int i = 1; i <= 9; ++i)
            output += QString("%1 %2 10 p%1\n").arg(i).arg(i);
        const QList<ProcessSample> rows = ProcessSample::parseList(output, 5);
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows.first().pid, 9);
        QCOMPARE(rows.last().pid, 5);
    }
};

QV_TEST_MAIN_CORE(TestSystemSampler)
#include "test_system_sampler.moc"
