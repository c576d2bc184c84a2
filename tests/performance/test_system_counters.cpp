/*
 * Checks the readers of processor, memory, swap, network and power figures, first against whole
 * fixture trees and then against literal text. The fixture tests put a ScopedTestRoot over one
 * folder, call the SystemCounters functions and compare the results with figures worked out from
 * that folder's contents, so the root has to stay alive while the readers run. The later tests
 * hand text straight to pressureLevel, swapUsedOf and parseProcessorTicks and need no root. An
 * unreadable source shows as nullopt in some readings and as 0 in others, and the tests pin down
 * which.
 */
#include "platform/HostRoot.h"
#include "platform/SystemCounters.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QtTest>

using namespace qv;
using namespace qv::platform;
using HostRoot::ScopedTestRoot;
namespace SC = SystemCounters;

// Lets QTest hold the optional in a data column, so that a pressureRules row can tell an absent
// source (nullopt) from one with unusable text.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

Path fixture(const char* name)
{
    return Path(test::fixturesDir().toStdString()) / "status" / name;
}

// The view borrows the bytes, so the optional passed in must outlive it; pressureRules keeps both
// in locals until the call is done. An absent value stays nullopt and does not turn into an empty
// text.
std::optional<std::string_view> view(const std::optional<QByteArray>& bytes)
{
    return bytes ? std::optional<std::string_view>(std::string_view(bytes->constData(), size_t(bytes->size())))
                 : std::nullopt;
}

} // namespace

// QtTest runs the private slots as tests. A slot whose name ends in _data is not a test itself but
// supplies the rows for its namesake.
class TestSystemCounters : public QObject {
    Q_OBJECT
private slots:
    void laptop()
    {
        ScopedTestRoot root(fixture("laptop"));
        // busy = user + nice + system + irq + softirq + steal; guest (200 on cpu0) is inside user already.
        const auto ticks = SC::processorTicks();
        QVERIFY(ticks);
        // Each pair is busy ticks, then total ticks. Adding guest time a second time would give
        // 1700 busy ticks for cpu0 instead of 1500.
        QCOMPARE(*ticks, (QList<SC::ProcessorTicks> { { 1500, 9600 }, { 2525, 9825 } }));

        QCOMPARE(SC::physicalMemory(), 16000000LL * 1024);
        // Used is total less available: 10000000 kB, or 10240000000 bytes. The LL suffix matters,
        // as the product does not fit in 32 bits.
        QCOMPARE(SC::usedMemory(), std::optional<qint64>((16000000LL - 6000000) * 1024));
        // zram's mem_used_total plus the zswap pool.
        QCOMPARE(SC::compressedMemory(), 230686720LL + 20000 * 1024);
        // The zram device is compressed memory already; the file (its name with an escaped space) counts.
        QCOMPARE(SC::swapUsed(), 1048576LL * 1024);
        QCOMPARE(SC::memoryPressureLevel(), 2);
        QCOMPARE(SC::loadAverage(), (std::array<double, 3> { 1.5, 2.0, 0.25 }));
        QCOMPARE(SC::uptime(), std::optional<double>(90061.37));

        const auto net = SC::interfaceBytes();
        QVERIFY(net);
        // The reader returns virtual interfaces too; excluded prefixes are dropped later, by
        // NetworkThroughput::counted.
        QCOMPARE(net->size(), 6);
        // Received bytes come first, sent bytes second.
        QCOMPARE(net->value("wlan0"), (SC::InterfaceBytes { 5000000, 1000000 }));

        // BAT0 (capacity 76, on battery: the AC supply is offline); the mouse's Device-scope battery is not it.
        QCOMPARE(SC::powerSource(), std::optional<SC::PowerSource>({ 0.76, false, false }));
        const auto health = SC::batteryHealth();
        QVERIFY(health);
        QCOMPARE(health->cycles, 312);
        // Health is a fraction of the design capacity, not a percentage.
        QVERIFY(qAbs(health->health - 0.875) < 1e-6);
    }

    void laptopLater()
    {
        ScopedTestRoot root(fixture("laptop-later"));
        // No capacity: energy_now / energy_full; a USB-C source online counts as external power.
        QCOMPARE(SC::powerSource(), std::optional<SC::PowerSource>({ 0.8, true, true }));
        // No energy_full_design: the charge pair (1 / 2) stands in.
        QCOMPARE(SC::batteryHealth(), std::optional<SC::BatteryHealth>({ 0.5, 313 }));
        QCOMPARE(SC::memoryPressureLevel(), 4);
    }

    void desktop()
    {
        ScopedTestRoot root(fixture("desktop"));
        // The processorCountChange test of the sampler also needs four processors here, against
        // three in desktop-cpus.
        QCOMPARE(SC::processorTicks()->size(), 4);
        // A mouse's battery only: no machine battery.
        QCOMPARE(SC::powerSource(), std::nullopt);
        QCOMPARE(SC::batteryHealth(), std::nullopt);
        // With nothing compressed or swapped these answer a plain 0, while a missing battery is
        // nullopt.
        QCOMPARE(SC::compressedMemory(), 0);
        QCOMPARE(SC::swapUsed(), 0);
        // No PSI: MemAvailable is 12.5 % of MemTotal.
        QCOMPARE(SC::memoryPressureLevel(), 2);
    }

    // Damage to one field must not spread to readings that don't use it: total memory survives a
    // bad MemAvailable, while used memory needs both figures and is lost.
    void brokenFieldsFallBackOneByOne()
    {
        ScopedTestRoot root(fixture("broken"));
        QCOMPARE(SC::processorTicks(), std::nullopt); // one cut-off processor line spoils the reading
        QCOMPARE(SC::physicalMemory(), 8000000LL * 1024); // MemTotal still reads
        QCOMPARE(SC::usedMemory(), std::nullopt); // MemAvailable does not
        QCOMPARE(SC::compressedMemory(), 0);
        QCOMPARE(SC::swapUsed(), 0);
        // 0 means that no level could be found, which is different from 1, the calm level.
        QCOMPARE(SC::memoryPressureLevel(), 0);
        QCOMPARE(SC::loadAverage(), (std::array<double, 3> {}));
        QCOMPARE(SC::uptime(), std::nullopt);
        const auto net = SC::interfaceBytes();
        QVERIFY(net);
        QCOMPARE(net->keys(), QList<QString> { "eth0" }); // eth1's "1e5" is not a counter
        QCOMPARE(SC::powerSource(), std::nullopt); // "N/A" capacity, zero energy_full
        QCOMPARE(SC::batteryHealth(), std::nullopt);
    }

    void nothingReadable()
    {
        // Declared before the root and so destroyed after it, which keeps the folder in place for
        // as long as the readers point at it.
        test::TestTree tree;
        ScopedTestRoot root(tree.root());
        QCOMPARE(SC::processorTicks(), std::nullopt);
        QCOMPARE(SC::interfaceBytes(), std::nullopt);
        QCOMPARE(SC::physicalMemory(), 0);
        QCOMPARE(SC::memoryPressureLevel(), 0);
        QCOMPARE(SC::powerSource(), std::nullopt);
    }

    void pressureRules_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("psi");
        QTest::addColumn<std::optional<QByteArray>>("meminfo");
        // 0 is no reading, 1 calm, 2 raised and 4 the highest level used here. The rows sit on
        // both sides of each limit: a pressure of exactly 10 already raises the level, while
        // exactly 5 % or 15 % available already belongs to the milder one.
        QTest::addColumn<int>("level");
        // The longer averages stay at 0, so only avg10 can decide the level.
        const auto psi = [](const char* some, const char* full) {
            return std::optional<QByteArray>(QByteArray("some avg10=") + some
                + " avg60=0 avg300=0 total=1\nfull avg10=" + full + " avg60=0 avg300=0 total=1\n");
        };
        // MemFree is kept at 1 kB so that using it in place of MemAvailable would show: 1500 of
        // 10000 available must give 1, but 1 of 10000 would give 4.
        const auto mem = [](int total, int available) {
            return std::optional<QByteArray>("MemTotal: " + QByteArray::number(total)
                + " kB\nMemFree: 1 kB\nMemAvailable: " + QByteArray::number(available) + " kB\n");
        };
        const std::optional<QByteArray> none;
        QTest::newRow("psi calm") << psi("9.99", "9.99") << none << 1;
        QTest::newRow("psi some at 10") << psi("10.00", "0.00") << none << 2;
        QTest::newRow("psi full at 10") << psi("0.00", "10.00") << none << 4;
        QTest::newRow("psi full wins over some") << psi("50.00", "12.00") << none << 4;
        // The memory figures alone (0.1 % available) would give 4, as they do in the next row,
        // where the pressure text can't be parsed.
        QTest::newRow("psi wins over meminfo") << psi("0.00", "0.00") << mem(1000, 1) << 1;
        QTest::newRow("psi unreadable, meminfo decides")
            << std::optional<QByteArray>("some avg10=x\n") << mem(1000, 1) << 4;
        QTest::newRow("available 4.99 %") << none << mem(10000, 499) << 4;
        QTest::newRow("available 5 %") << none << mem(10000, 500) << 2;
        QTest::newRow("available 14.99 %") << none << mem(10000, 1499) << 2;
        QTest::newRow("available 15 %") << none << mem(10000, 1500) << 1;
        QTest::newRow("no MemAvailable") << none << std::optional<QByteArray>("MemTotal: 100 kB\n") << 0;
        QTest::newRow("nothing") << none << none << 0;
    }
    void pressureRules()
    {
        QFETCH(std::optional<QByteArray>, psi);
        QFETCH(std::optional<QByteArray>, meminfo);
        QFETCH(int, level);
        QCOMPARE(SC::pressureLevel(view(psi), view(meminfo)), level);
    }

    void swapRules_data()
    {
        QTest::addColumn<QByteArray>("swaps");
        QTest::addColumn<qint64>("used");
        const QByteArray head = "Filename\tType\tSize\tUsed\tPriority\n";
        QTest::newRow("header only") << head << 0LL;
        QTest::newRow("zram only") << head + "/dev/zram0 partition 4194300 524288 100\n" << 0LL;
        // The table counts in kB and the result is in bytes: 10 + 20 = 30 kB, or 30720 bytes.
        QTest::newRow("partition and file") << head + "/dev/sda2 partition 100 10 -2\n/swapfile file 100 20 -3\n"
                                            << 30LL * 1024;
        QTest::newRow("zram beside a partition") << head + "/dev/zram1 partition 9 9 5\n/dev/sda2 partition 100 7 -2\n"
                                                 << 7LL * 1024;
        // A row that ends before its Used column adds nothing.
        QTest::newRow("truncated row") << head + "/dev/sda2 partition 100\n" << 0LL;
    }
    void swapRules()
    {
        QFETCH(QByteArray, swaps);
        QFETCH(qint64, used);
        QCOMPARE(SC::swapUsedOf(std::string_view(swaps.constData(), size_t(swaps.size()))), used);
    }

    void processorLinesWithoutSteal()
    {
        // Old kernels and odd containers give fewer than eight fields: not a reading, never a guess.
        QCOMPARE(SC::parseProcessorTicks("cpu 1 2 3 4\ncpu0 1 2 3 4\n"), std::nullopt);
        QCOMPARE(SC::parseProcessorTicks("cpu 1 2 3 4 5 6 7 8\n"), std::nullopt); // the sum line is not a processor
        // The first field is 2^64 - 1 and still fits in 64 bits; adding the 1 after it would wrap
        // the sum to 0.
        QCOMPARE(SC::parseProcessorTicks("cpu0 18446744073709551615 1 0 0 0 0 0 0\n"), std::nullopt); // overflow
    }
};

QV_TEST_MAIN_CORE(TestSystemCounters)
#include "test_system_counters.moc"
