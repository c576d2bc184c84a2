/*
 * Checks the C-style hardware calls for NVMe health, hwmon temperatures and memory purging against
 * fake host trees. Apart from the text-trimming cases, a test points the code at a fixture or
 * temporary tree through ScopedTestRoot, adds a fake drive or clock where needed, makes the call
 * and compares the returned code and the filled record. The sensor tests go through readAll, which
 * turns the C array into name and value pairs. The sensor list is cached between calls, so in the
 * cache tests each read changes the state that the next step depends on, and their order matters.
 */
#include "HardwareFixtures.h"
#include "platform/HardwareBridge.h"
#include "platform/HostRoot.h"
#include "support/TestMain.h"

#include <array>
#include <cerrno>
#include <vector>

using namespace qv;
using namespace qv::test;
using platform::HostRoot::ScopedTestRoot;

namespace {

// Returns the readings in the order the call delivers them; `result`, when given, receives the raw
// return code so that a test can check it apart from the list.
std::vector<std::pair<std::string, double>> readAll(int32_t capacity, int32_t* result = nullptr)
{
    // Capacity 0 still allocates one record. An empty vector may hand out a null pointer, and a
    // null array selects the counting mode, whose result would send the loop below past the end.
    std::vector<QVRHIDSensor> records(size_t(std::max(capacity, 1)));
    std::memset(records.data(), 0, records.size() * sizeof(QVRHIDSensor));
    const int32_t n = readHIDTemperatures(records.data(), capacity);
    if (result)
        *result = n;
    std::vector<std::pair<std::string, double>> out;
    // The returned number bounds the loop, so with a real array it must not exceed the room given.
    // A negative code gives an empty list.
    for (int32_t i = 0; i < n; ++i)
        out.emplace_back(records[size_t(i)].name, records[size_t(i)].value);
    return out;
}

// Drops the values but keeps the order, for tests that only ask which sensors are listed. Like
// readAll, it makes a real call and so can refresh the cache.
std::vector<std::string> names(int32_t capacity = 256)
{
    std::vector<std::string> out;
    for (auto& [name, value] : readAll(capacity))
        out.push_back(name);
    return out;
}

// Adds one input to a fake chip. The reading is passed as text so that a test can also store
// something that is not a number. No label is written, so the sensor's name falls back to its
// index: chip "a" with index 1 and "40000" reads as "a temp1" at 40.0.
void sensor(const HostCopy& host, int chip, const std::string& chipName, int index, const std::string& millidegrees)
{
    const std::string folder = "sys/class/hwmon/hwmon" + std::to_string(chip) + "/";
    host.write(folder + "name", QByteArray::fromStdString(chipName + "\n"));
    host.write(folder + "temp" + std::to_string(index) + "_input", QByteArray::fromStdString(millidegrees + "\n"));
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with a `_data` partner once per row. There
// is no shared setup, so a slot creates its own root and fakes as locals.
class TestHardwareBridge : public QObject {
    Q_OBJECT
private slots:
    // Leading spaces go, and so do trailing spaces and NULs. A NUL at the front ends the leading
    // trim, so whatever follows it is kept, including a space.
    void trimIdentify_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<int>("capacity");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("blank fill") << QByteArray("  ABC  ") << 32 << QByteArray("ABC");
        // The explicit length is needed in the rows with NULs: without it QByteArray would stop at
        // the first one.
        QTest::newRow("only spaces and NULs") << QByteArray(" \0 \0 ", 5) << 32 << QByteArray();
        QTest::newRow("trailing NULs") << QByteArray("XY\0\0\0", 5) << 32 << QByteArray("XY");
        QTest::newRow("leading NUL kept") << QByteArray("\0 AB ", 5) << 32 << QByteArray("\0 AB", 4);
        QTest::newRow("inner space kept") << QByteArray("A B  ") << 32 << QByteArray("A B");
        // One byte of the capacity is reserved for the terminator, so 5 leaves four characters.
        QTest::newRow("cut to capacity - 1") << QByteArray("ABCDEFGHIJ") << 5 << QByteArray("ABCD");
        QTest::newRow("capacity 1") << QByteArray("ABC") << 1 << QByteArray();
    }
    void trimIdentify()
    {
        QFETCH(QByteArray, field);
        QFETCH(int, capacity);
        QFETCH(QByteArray, expected);
        std::array<char, 64> out;
        // The filler makes the terminator check below meaningful: a NUL found there must have been
        // written by the call.
        out.fill('#');
        trimIdentifyString(
            out.data(), size_t(capacity), reinterpret_cast<const uint8_t*>(field.constData()), size_t(field.size()));
        // Compares by length and not as a C string, because an expected text may itself start with
        // a NUL. The next check then pins the end: for "\0 AB" the terminator must stand at index
        // 4.
        QCOMPARE(QByteArray(out.data(), expected.size()), expected);
        QCOMPARE(out[size_t(expected.size())], '\0');
    }

    void smartFromLogAndIdentify()
    {
        ScopedTestRoot root(Path(hardwareFixture("amd-laptop").toStdString()));
        FakeNVMe nvme;
        LogPage log;
        log.kelvin = 300;
        log.criticalWarning = 0x04;
        log.availableSpare = 97;
        log.spareThreshold = 5;
        // Wear may pass 100 %, and the value has to arrive unclamped.
        log.percentageUsed = 120;
        // A data unit is 1000 blocks of 512 bytes, so 3 units read must come out as 1536000 bytes.
        log.unitsRead = 3;
        log.unitsWritten = 1;
        log.powerCycles = 1540;
        log.powerOnHours = 8123;
        log.unsafeShutdowns = 61;
        log.mediaErrors = 2;
        // The blanks around the serial number must be trimmed. The model differs from the
        // fixture's sysfs text, so finding it in the record proves that the identify answer takes
        // precedence.
        nvme.set("nvme0", { log.bytes(), identifyPage("  S5P2NG0R  ", "Identify Model", "FW01") });

        NVMeSMARTRecord r;
        // Filling the record with garbage first shows that the call writes the checked fields
        // itself, including the empty error text.
        std::memset(&r, 0x5A, sizeof r);
        QCOMPARE(readNVMeSMART(&r), 0);
        QCOMPARE(r.ok, 1);
        QCOMPARE(QByteArray(r.error), QByteArray());
        QCOMPARE(QByteArray(r.model), QByteArray("Identify Model"));
        QCOMPARE(QByteArray(r.serial), QByteArray("S5P2NG0R"));
        QCOMPARE(QByteArray(r.firmware), QByteArray("FW01"));
        QCOMPARE(r.criticalWarning, uint8_t(4));
        // 300 K minus 273.15 is 26.85, compared with a tolerance because the subtraction is not
        // exact in binary.
        QVERIFY(qAbs(r.temperatureC - 26.85) < 1e-9);
        QCOMPARE(r.availableSpare, uint8_t(97));
        QCOMPARE(r.spareThreshold, uint8_t(5));
        QCOMPARE(r.percentageUsed, uint8_t(120));
        QCOMPARE(r.bytesWritten, uint64_t(512000));
        QCOMPARE(r.bytesRead, uint64_t(3 * 512000));
        QCOMPARE(r.powerCycles, uint64_t(1540));
        QCOMPARE(r.powerOnHours, uint64_t(8123));
        QCOMPARE(r.unsafeShutdowns, uint64_t(61));
        QCOMPARE(r.mediaErrors, uint64_t(2));

        // The two admin commands as the controller expects them.
        QCOMPARE(nvme.seen().size(), size_t(2));
        // The health log is asked for first and the identify page second; the indexes rely on that
        // order.
        const auto& get = nvme.seen()[0].command;
        QCOMPARE(get.opcode, platform::nvmeGetLogPage);
        QCOMPARE(get.nsid, 0xFFFFFFFFu);
        // The low byte selects log page 2, SMART and health. The upper half holds the length in
        // 4-byte words less one: 0x7F is 127, so 128 words or 512 bytes, which must agree with
        // dataLength.
        QCOMPARE(get.cdw10, 0x007F0002u);
        QCOMPARE(get.dataLength, 512u);
        const auto& id = nvme.seen()[1].command;
        QCOMPARE(id.opcode, platform::nvmeIdentify);
        QCOMPARE(id.nsid, 0u);
        // Value 1 selects the controller's own identify page, which is not tied to a namespace,
        // hence nsid 0.
        QCOMPARE(id.cdw10, 1u);
        QCOMPARE(id.dataLength, 4096u);
    }

    void smartEdges_data()
    {
        QTest::addColumn<int>("kelvin");
        QTest::addColumn<quint64>("unitsWritten");
        QTest::addColumn<double>("celsius");
        QTest::addColumn<quint64>("bytes");
        // Zero kelvin is passed on as 0.0 and not as -273.15; diskHealthFrom later treats 0 as no
        // reading.
        QTest::newRow("0 K is 0.0") << 0 << quint64(0) << 0.0 << quint64(0);
        // No plausibility check happens at this level: 65261.85 degrees goes through, and dropping
        // it is left to diskHealthFrom.
        QTest::newRow("absurd 0xFFFF K") << 0xFFFF << quint64(2) << 65535 - 273.15 << quint64(1024000);
        // The product wraps in 64 bits; the reader above clamps what no longer fits a signed count.
        QTest::newRow("just below freezing") << 273 << quint64(1) << 0 - 0.15 << quint64(512000);
        // 512000 is even, so 2^63 times 512000 is a whole multiple of 2^64 and the low 64 bits are
        // 0.
        QTest::newRow("huge units wrap") << 310 << (quint64(1) << 63) << 310 - 273.15 << quint64(0);
    }
    void smartEdges()
    {
        QFETCH(int, kelvin);
        QFETCH(quint64, unitsWritten);
        QFETCH(double, celsius);
        QFETCH(quint64, bytes);
        ScopedTestRoot root(Path(hardwareFixture("amd-laptop").toStdString()));
        FakeNVMe nvme;
        LogPage log;
        log.kelvin = quint16(kelvin);
        log.unitsWritten = unitsWritten;
        // The missing identify answer makes the second command fail, which must not spoil the
        // result: the log alone is enough for a return value of 0.
        nvme.set("nvme0", { log.bytes(), std::nullopt });
        NVMeSMARTRecord r {};
        QCOMPARE(readNVMeSMART(&r), 0);
        QVERIFY(qAbs(r.temperatureC - celsius) < 1e-9);
        QCOMPARE(r.bytesWritten, bytes);
    }

    // A failed identify keeps the controller's own texts from sysfs.
    void identifyFailingKeepsSysfsTexts()
    {
        ScopedTestRoot root(Path(hardwareFixture("amd-laptop").toStdString()));
        FakeNVMe nvme;
        nvme.set("nvme0", { LogPage().bytes(), std::nullopt });
        NVMeSMARTRecord r {};
        QCOMPARE(readNVMeSMART(&r), 0);
        // These three texts come from the fixture tree and have to change together with its drive
        // files.
        QCOMPARE(QByteArray(r.model), QByteArray("FIXTURE NVME 1TB"));
        QCOMPARE(QByteArray(r.serial), QByteArray("FX2209A1B2C3"));
        QCOMPARE(QByteArray(r.firmware), QByteArray("3B2QGXA7"));
    }

    // An identify command that succeeds with a blank page differs from one that fails: its empty
    // texts replace those from sysfs.
    void identifyOfNulsGivesEmptyTexts()
    {
        ScopedTestRoot root(Path(hardwareFixture("amd-laptop").toStdString()));
        FakeNVMe nvme;
        nvme.set("nvme0", { LogPage().bytes(), QByteArray(4096, '\0') });
        NVMeSMARTRecord r {};
        QCOMPARE(readNVMeSMART(&r), 0);
        QCOMPARE(r.ok, 1);
        QCOMPARE(QByteArray(r.model), QByteArray());
        QCOMPARE(QByteArray(r.serial), QByteArray());
    }

    // Controllers in numeric order; one whose log fails is passed over; later ones are not asked.
    void firstDeliveringController()
    {
        HostCopy host("desktop");
        host.write("dev/nvme10", "");
        host.write("dev/nvme2", "");
        ScopedTestRoot root(host.root());
        FakeNVMe nvme;
        LogPage second;
        second.kelvin = 320;
        // nvme0 is given no answer, so its log read fails and the search moves on. nvme1 is the
        // first with a log, and its failing identify leaves the sysfs model to be checked.
        nvme.set("nvme1", { second.bytes(), std::nullopt });
        nvme.set("nvme2", { LogPage().bytes(), std::nullopt });
        NVMeSMARTRecord r {};
        QCOMPARE(readNVMeSMART(&r), 0);
        QCOMPARE(QByteArray(r.model), QByteArray("FIXTURE NVME 500GB"));
        std::vector<std::string> asked;
        for (const auto& s : nvme.seen())
            asked.push_back(s.device);
        // nvme0 appears once because a failed log ends its turn before identify. nvme1 appears
        // twice, for log and identify. nvme2 could answer but is not reached.
        QCOMPARE(asked, (std::vector<std::string> { "nvme0", "nvme1", "nvme1" }));
    }

    void noController()
    {
        QTemporaryDir empty;
        ScopedTestRoot root(Path(empty.path().toStdString()));
        FakeNVMe nvme;
        NVMeSMARTRecord r;
        // With garbage in the record beforehand, the checks below show that a failing call still
        // clears it and sets the error text.
        std::memset(&r, 0x5A, sizeof r);
        QCOMPARE(readNVMeSMART(&r), -4);
        QCOMPARE(r.ok, 0);
        QCOMPARE(QByteArray(r.error), QByteArray("no NVMe SMART capable disk"));
        QCOMPARE(QByteArray(r.model), QByteArray());
        QCOMPARE(r.mediaErrors, uint64_t(0));
        // A null record is reported as -1 even here, where the lack of a drive would give -4.
        QCOMPARE(readNVMeSMART(nullptr), -1);
    }

    // Names are "<chip> <label>", "tempN" without a label; unreadable inputs are left out.
    void sensorsOfFixtures_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("amd") << "amd-laptop"
                             << QStringList { "acpitz temp1=45", "k10temp Tctl=61.25", "k10temp Tccd1=58",
                                    "nvme Composite=38.85", "nvme Sensor 1=38.85", "amdgpu edge=50" };
        QTest::newRow("intel") << "intel-laptop"
                               << QStringList { "coretemp Package id 0=88", "coretemp Core 0=86", "coretemp Core 1=90",
                                      "pch_cannonlake temp1=48" };
        QTest::newRow("desktop") << "desktop"
                                 << QStringList { "nct6798 SYSTIN=33", "nct6798 CPUTIN=41.5",
                                        "nct6798 PECI Agent 0 Calibration=40", "k10temp Tctl=48", "k10temp Tccd1=44",
                                        "k10temp Tccd2=46", "nvme Composite=35.85" };
        QTest::newRow("no hwmon") << "mouse-battery" << QStringList();
    }
    void sensorsOfFixtures()
    {
        QFETCH(QString, fixture);
        QFETCH(QStringList, expected);
        FakeSensorClock clock;
        ScopedTestRoot root(Path(hardwareFixture(fixture).toStdString()));
        QStringList got;
        // QString::number prints up to six significant digits and no trailing zeros, so 45.0
        // becomes "45" and 61.25 stays as it is. The list comparison also checks the order.
        for (auto& [name, value] : readAll(256))
            got << QString::fromStdString(name) + "=" + QString::number(value);
        QCOMPARE(got, expected);
        // A null array asks for the number of sensors; the capacity of 0 does not limit it.
        QCOMPARE(readHIDTemperatures(nullptr, 0), int32_t(expected.size()));
    }

    // The whole text has to be a number, though blanks around it are allowed, so "12abc" is
    // dropped and "  41000  " gives 41.0. Negative readings are valid. The survivors keep their
    // file index: temp3 and temp5, not 1 and 2.
    void badInputs()
    {
        HostCopy host;
        sensor(host, 0, "chip", 1, "N/A");
        sensor(host, 0, "chip", 2, "");
        sensor(host, 0, "chip", 3, "-5000");
        sensor(host, 0, "chip", 4, "12abc");
        sensor(host, 0, "chip", 5, "  41000  ");
        FakeSensorClock clock;
        ScopedTestRoot root(host.root());
        auto all = readAll(16);
        QCOMPARE(all.size(), size_t(2));
        QCOMPARE(all[0], (std::pair<std::string, double>("chip temp3", -5.0)));
        QCOMPARE(all[1], (std::pair<std::string, double>("chip temp5", 41.0)));
    }

    // A name over 127 bytes is cut before a character that would not fit whole.
    void longNamesCutAtCharacters_data()
    {
        QTest::addColumn<int>("asciiBefore");
        QTest::addColumn<int>("expectedBytes");
        // "chip " + label: label = a's then "温度" (3 bytes each) repeated.
        QTest::newRow("cut falls inside a character") << 120 << 125; // 5 + 120 + 3 = 128 > 127: keep 125
        QTest::newRow("cut on a boundary") << 119 << 127; // 5 + 119 + 3 = 127 exactly
        // Here the limit falls among single-byte letters, so the full 127 bytes are used.
        QTest::newRow("plain text cut at 127") << 200 << 127;
    }
    void longNamesCutAtCharacters()
    {
        QFETCH(int, asciiBefore);
        QFETCH(int, expectedBytes);
        HostCopy host;
        sensor(host, 0, "chip", 1, "40000");
        host.write("sys/class/hwmon/hwmon0/temp1_label", QByteArray(asciiBefore, 'a') + "温度温度\n");
        FakeSensorClock clock;
        ScopedTestRoot root(host.root());
        const std::vector<std::string> got = names();
        QCOMPARE(got.size(), size_t(1));
        QCOMPARE(int(got[0].size()), expectedBytes);
        // Half a character would decode to a replacement character and encode back to other bytes,
        // so the round trip fails on a bad cut.
        QVERIFY(QString::fromUtf8(got[0].data(), qsizetype(got[0].size())).toUtf8()
            == QByteArray::fromStdString(got[0])); // still valid UTF-8
    }

    // 10 sensors, room for 4: the first four in order; without an array the count of all ten.
    void capacity()
    {
        HostCopy host;
        // Sensor i reads 30 + i degrees, so the fourth must read 34.0. Ten inputs also expose
        // sorting by text, which would bring temp10 in among the first four.
        for (int i = 1; i <= 10; ++i)
            sensor(host, 0, "chip", i, std::to_string(30000 + i * 1000));
        FakeSensorClock clock;
        ScopedTestRoot root(host.root());
        int32_t result = 0;
        auto four = readAll(4, &result);
        QCOMPARE(result, 4);
        QCOMPARE(four.front().first, std::string("chip temp1"));
        QCOMPARE(four.back().first, std::string("chip temp4"));
        QCOMPARE(four.back().second, 34.0);
        // Without an array the capacity is ignored, while a real array with room for 0 gets
        // nothing.
        QCOMPARE(readHIDTemperatures(nullptr, 4), 10);
        QCOMPARE(readAll(0).size(), size_t(0));
    }

    // Runs one timeline in which every step builds on the cache left by the one before. Counted
    // from the first listing, the sensors are listed anew at 60 s and at 65 s, and the last check
    // falls at 76 s.
    void cacheRefreshes()
    {
        HostCopy host;
        sensor(host, 0, "a", 1, "40000");
        FakeSensorClock clock;
        ScopedTestRoot root(host.root());
        QCOMPARE(names(), (std::vector<std::string> { "a temp1" }));

        // A new chip stays unseen for 60 s; values of listed sensors are read afresh every time.
        sensor(host, 1, "b", 1, "50000");
        host.write("sys/class/hwmon/hwmon0/temp1_input", "42000\n");
        clock.advance(59);
        QCOMPARE(readAll(8), (std::vector<std::pair<std::string, double>> { { "a temp1", 42.0 } }));
        // Reaches exactly 60 s, so the limit itself already triggers the new listing.
        clock.advance(1);
        QCOMPARE(names(), (std::vector<std::string> { "a temp1", "b temp1" }));

        // A sensor that fails to read shortens the next refresh to 5 s.
        host.write("sys/class/hwmon/hwmon1/temp1_input", "N/A\n");
        // The failed read at 60 s hides "b" at once, without a new listing.
        QCOMPARE(names(), (std::vector<std::string> { "a temp1" }));
        sensor(host, 2, "c", 1, "60000");
        clock.advance(4);
        QCOMPARE(names(), (std::vector<std::string> { "a temp1" }));
        clock.advance(1);
        QCOMPARE(names(), (std::vector<std::string> { "a temp1", "c temp1" }));

        // A pass without misses brings the 60 s interval back.
        host.write("sys/class/hwmon/hwmon1/temp1_input", "51000\n");
        // At 66 s the last listing is one second old, so "b" coming back shows that it stayed
        // listed while it could not be read.
        clock.advance(1);
        QCOMPARE(names(), (std::vector<std::string> { "a temp1", "b temp1", "c temp1" }));
        sensor(host, 3, "d", 1, "61000");
        // At 76 s the short interval would have run out and shown "d"; its absence proves that 60
        // s applies again.
        clock.advance(10);
        QCOMPARE(names(), (std::vector<std::string> { "a temp1", "b temp1", "c temp1" }));
    }

    // An empty list resets the cache: the very next call lists again.
    void emptyListResets()
    {
        HostCopy host;
        FakeSensorClock clock;
        ScopedTestRoot root(host.root());
        QCOMPARE(readHIDTemperatures(nullptr, 0), 0);
        sensor(host, 0, "late", 1, "45000");
        // One second is less than even the short interval, so only the reset explains why the new
        // sensor appears.
        clock.advance(1);
        QCOMPARE(names(), (std::vector<std::string> { "late temp1" }));

        // The wake reset, taken under the lock from outside, makes the next call list again too.
        sensor(host, 1, "after-wake", 1, "46000");
        {
            // The reset is called with the sensor mutex held, and the block releases it before
            // names() reads again. The clock stays still, so the new chip can only come from the
            // reset.
            std::scoped_lock lock(platform::sensorMutex());
            resetHIDTemperatureCache();
        }
        QCOMPARE(names(), (std::vector<std::string> { "late temp1", "after-wake temp1" }));
    }

    // Older drivers keep their attributes in the chip's device folder.
    void deviceFolderChips()
    {
        // Nothing is written to hwmon0 itself, so both the chip name and the input have to be
        // found under `device`.
        HostCopy host;
        host.write("sys/class/hwmon/hwmon0/device/name", "it8728\n");
        host.write("sys/class/hwmon/hwmon0/device/temp2_input", "37000\n");
        FakeSensorClock clock;
        ScopedTestRoot root(host.root());
        QCOMPARE(names(), (std::vector<std::string> { "it8728 temp2" }));
    }

    void purgeWritesTheControlFile()
    {
        HostCopy host;
        host.write("proc/sys/vm/drop_caches", "0");
        ScopedTestRoot root(host.root());
        // Success is 0 and a failure is the plain positive errno, unlike the negative codes of the
        // NVMe call. A missing control file must be reported and not created.
        QCOMPARE(purgeMemory(), 0);
        QCOMPARE(readText(host.path("proc/sys/vm/drop_caches")), QString("1"));
        host.remove("proc/sys/vm/drop_caches");
        QCOMPARE(purgeMemory(), int32_t(ENOENT));
    }
};

QV_TEST_MAIN_CORE(TestHardwareBridge)
#include "test_hardware_bridge.moc"
