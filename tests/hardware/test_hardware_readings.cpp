/*
 * Checks how raw drive records, sensor samples and sysfs files become the health levels,
 * temperatures, thermal pressure and purge messages shown to a user. Conversions are tested
 * directly with tables of values, readers against fixture trees set through ScopedTestRoot, and
 * HardwareSnapshot::capture last, as the sum of them. A value that is missing or out of range has
 * to come out as an empty optional, not as 0. The purge through the elevator needs a process
 * without root rights, so probeUnprivileged starts a helper program under another user and parses
 * the line it prints.
 */
#include "HardwareFixtures.h"
#include "hardware/DiskHealthInfo.h"
#include "hardware/HardwareReadings.h"
#include "hardware/HardwareSnapshot.h"
#include "hardware/ThermalPressure.h"
#include "platform/HostRoot.h"
#include "platform/PowerSupplies.h"
#include "platform/ThermalZones.h"
#include "support/TestMain.h"

#include <QProcess>

#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;
using platform::PowerSupply;
using platform::ThermalTrip;
using platform::ThermalZone;
using platform::HostRoot::ScopedTestRoot;

// Registers the types so that they can be used as test data columns. The macro has to stay at
// global scope, outside the namespace below.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(QList<HIDSensorSample>)
Q_DECLARE_METATYPE(std::optional<CPUTemperatureReading>)
Q_DECLARE_METATYPE(QList<ThermalTrip>)

namespace {

Path fixtureRoot(const QString& name)
{
    return Path(hardwareFixture(name).toStdString());
}

// A healthy drive as a starting point, from which a test changes just the fields it is about.
// Zeroing it first leaves counters at 0 and texts terminated.
NVMeSMARTRecord driveRecord()
{
    NVMeSMARTRecord r {};
    r.ok = 1;
    std::strcpy(r.model, "MODEL");
    std::strcpy(r.serial, "SERIAL");
    std::strcpy(r.firmware, "FW");
    r.temperatureC = 40;
    r.availableSpare = 100;
    r.spareThreshold = 10;
    return r;
}

// What the helper process reported, plus the arguments the fake elevator recorded. An empty
// argument list means that nothing was logged.
struct ProbeResult {
    bool success = false;
    QString message;
    // Code of the drive read as the helper printed it; -5 stands for a controller that exists but
    // may not be opened.
    int drive = 0;
    QStringList elevatorArguments;
};

// Runs the probe as uid 65534 over `host`, whose drop_caches and nvme0 only root may open, with a fake
// elevator that exits with `elevatorExit`.
ProbeResult probeUnprivileged(const HostCopy& host, int elevatorExit)
{
    // QTemporaryDir creates a folder for its owner alone. It is opened up because the child must
    // run the script in it and create the log there as another user.
    QTemporaryDir tools;
    ::chmod(tools.path().toLocal8Bit().constData(), 0777);
    const QString elevator = tools.path() + "/elevator";
    const QString log = tools.path() + "/elevator.log";
    {
        // The block closes the file before the script is started: buffered bytes might be missing
        // otherwise, and Linux refuses to execute a file that is open for writing.
        QFile f(elevator);
        f.open(QIODevice::WriteOnly);
        // Writes one argument per line and exits with the wanted code, without running the command
        // it was given. Splitting the log into lines later relies on no argument containing a line
        // break.
        f.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$QV_ELEVATOR_LOG\"\nexit \"$QV_ELEVATOR_EXIT\"\n");
    }
    ::chmod(elevator.toLocal8Bit().constData(), 0755);
    // The child must be able to pass through the folders above the host tree. Stopping here keeps
    // a closed folder from looking like a wrong purge result.
    if (!openToOthers(host.root(), host.root()))
        qFatal("the temporary folder's parents are closed to other users");

    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // ScopedTestRoot acts in this process, so the child learns its root and elevator from the
    // environment. The two QV_ELEVATOR variables are read by the script.
    env.insert("QUILLOTAVER_HOST_ROOT", QString::fromStdString(host.root().native()));
    env.insert("QUILLOTAVER_ELEVATOR", elevator);
    env.insert("QV_ELEVATOR_LOG", log);
    env.insert("QV_ELEVATOR_EXIT", QString::number(elevatorExit));
    // Root's home may be closed to the child, so it gets a folder it can write to.
    env.insert("HOME", tools.path());
    probe.setProcessEnvironment(env);
    // Runs in the child before the helper program is loaded. The group has to change first, since
    // after giving up root the process could no longer change it. _exit avoids running the
    // parent's exit handlers in the copy, and code 100 ends in the qFatal below.
    probe.setChildProcessModifier([] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
    });
    probe.start(QString::fromUtf8(HARDWARE_PROBE), {});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        qFatal("the unprivileged probe failed");
    const QStringList fields = QString::fromUtf8(probe.readAllStandardOutput()).trimmed().split('\t');
    ProbeResult r;
    // value() returns an empty string past the end, so a line that is too short reads as a failure
    // with no message and drive code 0 instead of crashing.
    r.success = fields.value(0) == "1";
    r.message = fields.value(1);
    r.drive = fields.value(2).toInt();
    const QString args = readText(Path(log.toStdString()));
    // Splitting an empty text would give a list with one empty argument, which would look like a
    // call.
    if (!args.isEmpty())
        r.elevatorArguments = args.trimmed().split('\n');
    return r;
}

} // namespace

class TestHardwareReadings : public QObject {
    Q_OBJECT
private slots:
    // Level 2 is given for a critical warning or a spare below its threshold, level 1 for more
    // than 30 % used, and level 0 otherwise. Level 2 is decided first, so wear does not hide it.
    void levels_data()
    {
        QTest::addColumn<int>("used");
        QTest::addColumn<int>("spare");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<int>("warning");
        QTest::addColumn<int>("level");
        QTest::newRow("30 % used") << 30 << 100 << 10 << 0 << 0;
        QTest::newRow("31 % used") << 31 << 100 << 10 << 0 << 1;
        // Wear alone stops at level 1, even at 120 %.
        QTest::newRow("worn past rated life") << 120 << 100 << 10 << 0 << 1;
        QTest::newRow("critical warning beats the rest") << 0 << 100 << 10 << 1 << 2;
        QTest::newRow("spare under threshold") << 0 << 5 << 10 << 0 << 2;
        // The comparison is strict: 10 is not below 10. For the same reason a threshold of 0
        // cannot be undercut by a spare of 0.
        QTest::newRow("spare at threshold") << 0 << 10 << 10 << 0 << 0;
        QTest::newRow("threshold 0 never triggers") << 0 << 0 << 0 << 0 << 0;
    }
    void levels()
    {
        QFETCH(int, used);
        QFETCH(int, spare);
        QFETCH(int, threshold);
        QFETCH(int, warning);
        QFETCH(int, level);
        DiskHealthInfo info;
        info.percentageUsed = used;
        info.availableSpare = spare;
        info.spareThreshold = threshold;
        info.criticalWarning = warning;
        QCOMPARE(int(info.level()), level);
    }

    void titles()
    {
        QCOMPARE(DiskHealthInfo::levelTitle(0), QString("正常"));
        QCOMPARE(DiskHealthInfo::levelTitle(1), QString("警告"));
        QCOMPARE(DiskHealthInfo::levelTitle(2), QString("严重"));
        // A level beyond the known ones gets the most severe title and not an empty one.
        QCOMPARE(DiskHealthInfo::levelTitle(9), QString("严重"));
        QCOMPARE(title(ThermalPressure::nominal), QString("正常"));
        QCOMPARE(title(ThermalPressure::fair), QString("偏高"));
        QCOMPARE(title(ThermalPressure::serious), QString("严重"));
        QCOMPARE(title(ThermalPressure::critical), QString("危急"));
        // Converting each value to text and back guards against a name that is changed in one
        // direction only.
        for (ThermalPressure p :
            { ThermalPressure::nominal, ThermalPressure::fair, ThermalPressure::serious, ThermalPressure::critical })
            QVERIFY(thermalPressureFromString(toString(p)) == p);
        QCOMPARE(toString(ThermalPressure::serious), QString("serious"));
        // Parsing is case-sensitive, and an unknown text gives no value rather than a default.
        QVERIFY(!thermalPressureFromString("Serious"));
    }

    // A drive temperature counts when it is above 0 and below 200, both limits excluded.
    void driveTemperatureWindow_data()
    {
        QTest::addColumn<double>("celsius");
        QTest::addColumn<std::optional<double>>("expected");
        QTest::newRow("0 is unreported") << 0.0 << std::optional<double>();
        QTest::newRow("below freezing") << -0.15 << std::optional<double>();
        QTest::newRow("199.9 kept") << 199.9 << std::optional<double>(199.9);
        QTest::newRow("200 dropped") << 200.0 << std::optional<double>();
        QTest::newRow("250 dropped") << 250.0 << std::optional<double>();
        // 65535 K comes to 65261.85 degrees, which the bridge passes on unfiltered, so it has to
        // be caught here.
        QTest::newRow("0xFFFF K dropped") << 65535 - 273.15 << std::optional<double>();
        QTest::newRow("26.85 kept") << 26.85 << std::optional<double>(26.85);
    }
    void driveTemperatureWindow()
    {
        QFETCH(double, celsius);
        QFETCH(std::optional<double>, expected);
        NVMeSMARTRecord r = driveRecord();
        r.temperatureC = celsius;
        std::optional<DiskHealthInfo> info = diskHealthFrom(r);
        // QVERIFY leaves the test on failure, so the optional is not dereferenced when empty.
        QVERIFY(info);
        QCOMPARE(info->temperatureC, expected);
        QCOMPARE(info->model, QString("MODEL")); // the rest stays
    }

    void recordConversion()
    {
        NVMeSMARTRecord r = driveRecord();
        // Without the ok flag the whole record is refused, however good its other fields are.
        r.ok = 0;
        QCOMPARE(diskHealthFrom(r), std::nullopt);

        r = driveRecord();
        // 2^63 is one more than a qint64 can hold. This count and the larger one below must be
        // clamped to the maximum, since a plain cast would make them negative. The media error
        // count equals the maximum and passes unchanged.
        r.bytesWritten = uint64_t(1) << 63;
        r.bytesRead = std::numeric_limits<uint64_t>::max();
        r.mediaErrors = uint64_t(std::numeric_limits<qint64>::max());
        r.powerOnHours = 8123;
        r.percentageUsed = 255;
        r.criticalWarning = 0x10;
        // A field without a NUL is read whole; bytes that are not UTF-8 give the empty text.
        std::memset(r.firmware, 'F', sizeof r.firmware);
        // 0xC3 announces a two-byte character, but 0x28 cannot continue one. The whole text is
        // dropped, including its readable part.
        std::strcpy(r.serial, "\xC3\x28 bad");
        std::optional<DiskHealthInfo> info = diskHealthFrom(r);
        QVERIFY(info);
        QCOMPARE(info->bytesWritten, std::numeric_limits<qint64>::max());
        QCOMPARE(info->bytesRead, std::numeric_limits<qint64>::max());
        QCOMPARE(info->mediaErrors, std::numeric_limits<qint64>::max());
        QCOMPARE(info->powerOnHours, qint64(8123));
        QCOMPARE(info->percentageUsed, 255);
        QCOMPARE(info->criticalWarning, 16);
        // The reader has to stop at the field's 16 bytes by itself, as there is no terminator to
        // find.
        QCOMPARE(info->firmware, QString(16, 'F'));
        QCOMPARE(info->serial, QString());
        QCOMPARE(info->model, QString("MODEL"));
    }

    // A reading holds the average, the highest value and the number of samples used. Name families
    // are tried in a fixed order, and the first one with a sample above 0 and below 110 supplies
    // the whole reading; the order of the samples does not matter.
    void cpuFamilies_data()
    {
        QTest::addColumn<QList<HIDSensorSample>>("samples");
        QTest::addColumn<std::optional<CPUTemperatureReading>>("expected");
        using R = CPUTemperatureReading;
        // The SOC sample comes first in the list and is hotter, yet the tdie family ranks higher
        // and its single 40 makes up the reading.
        QTest::newRow("first family wins, any case") << QList<HIDSensorSample> { { "SOC MTR Temp Sensor0", 50 },
            { "PMU TDIE1", 40 } } << std::optional<R>(R { 40, 40, 1 });
        // Both name patterns belong to one family, so 60 and 50 average to 55 with a peak of 60.
        QTest::newRow("pACC and eACC together") << QList<HIDSensorSample> { { "pACC MTR Temp Sensor2", 60 },
            { "eACC MTR Temp Sensor0", 50 } } << std::optional<R>(R { 55, 60, 2 });
        QTest::newRow("110 and 0 ignored") << QList<HIDSensorSample> { { "PMU tdie1", 110 }, { "PMU tdie2", 0 },
            { "PMU tdie3", 45 } } << std::optional<R>(R { 45, 45, 1 });
        // A family whose samples are all out of range counts as absent, so the next one is used.
        QTest::newRow("only out-of-range members fall to the next family")
            << QList<HIDSensorSample> { { "PMU tdie1", 110 }, { "soc mtr temp", 30 } }
            << std::optional<R>(R { 30, 30, 1 });
        // The two packages give (72 + 68) / 2 = 70 with a peak of 72. The core is left out, since
        // it would count the same chip again.
        QTest::newRow("coretemp package before cores") << QList<HIDSensorSample> { { "coretemp Core 0", 70 },
            { "coretemp Package id 0", 72 }, { "coretemp Package id 1", 68 } }
                                                       << std::optional<R>(R { 70, 72, 2 });
        QTest::newRow("k10temp Tctl before CCDs") << QList<HIDSensorSample> { { "k10temp Tccd1", 58 },
            { "k10temp Tctl", 61.25 } } << std::optional<R>(R { 61.25, 61.25, 1 });
        // Without a package or Tctl value, cores and CCDs are averaged together; the drive's 38
        // stays out.
        QTest::newRow("coretemp cores and CCDs")
            << QList<HIDSensorSample> { { "coretemp Core 0", 50 }, { "k10temp Tccd1", 60 }, { "nvme Composite", 38 } }
            << std::optional<R>(R { 55, 60, 2 });
        // The gpu zone would raise the average, but only 44 and 46 count, giving 45.
        QTest::newRow("Arm thermal zones") << QList<HIDSensorSample> { { "cpu_thermal temp1", 44 },
            { "soc_thermal temp1", 46 }, { "gpu_thermal temp1", 80 } }
                                           << std::optional<R>(R { 45, 46, 2 });
        // Tdie wins although Tctl is hotter and listed first; the two are not averaged.
        QTest::newRow("k10temp's Tdie is the first family") << QList<HIDSensorSample> { { "k10temp Tctl", 70 },
            { "k10temp Tdie", 60 } } << std::optional<R>(R { 60, 60, 1 });
        QTest::newRow("only other names")
            << QList<HIDSensorSample> { { "nvme Composite", 38 }, { "acpitz temp1", 45 } } << std::optional<R>();
        QTest::newRow("none") << QList<HIDSensorSample>() << std::optional<R>();
    }
    void cpuFamilies()
    {
        QFETCH(QList<HIDSensorSample>, samples);
        QFETCH(std::optional<CPUTemperatureReading>, expected);
        QCOMPARE(readCPUTemperature(samples), expected);
    }

    // The attribute is in tenths of a degree, so "312" is 31.2. Values above 0 and up to 120 are
    // kept, with the upper limit included, unlike the CPU and drive windows.
    void batteryTemperature_data()
    {
        QTest::addColumn<QString>("temp");
        QTest::addColumn<std::optional<double>>("expected");
        QTest::newRow("tenths") << "312" << std::optional<double>(31.2);
        // Guards against guessing the unit from the size of the number: 95 is still in tenths.
        QTest::newRow("9.5 degrees is not 95") << "95" << std::optional<double>(9.5);
        QTest::newRow("120 kept") << "1200" << std::optional<double>(120.0);
        QTest::newRow("above 120") << "1201" << std::optional<double>();
        QTest::newRow("zero") << "0" << std::optional<double>();
        QTest::newRow("-40 degrees") << "-400" << std::optional<double>();
        QTest::newRow("N/A") << "N/A" << std::optional<double>();
        QTest::newRow("empty") << "" << std::optional<double>();
    }
    void batteryTemperature()
    {
        QFETCH(QString, temp);
        QFETCH(std::optional<double>, expected);
        PowerSupply battery;
        battery.attributes = { { "type", "Battery" }, { "temp", temp } };
        QCOMPARE(batteryTemperatureOf(battery), expected);
    }

    // The name is matched in any case. The first match reads 125, which is out of range, so the
    // search continues to the next match at 31 instead of giving up.
    void gasGauge()
    {
        QCOMPARE(
            gasGaugeTemperature({ { "coretemp Core 0", 50 }, { "Gas Gauge Battery", 125 }, { "gas gauge 2", 31 } }),
            std::optional<double>(31));
        QCOMPARE(gasGaugeTemperature({ { "coretemp Core 0", 30 } }), std::nullopt);
    }

    void batteryOfFixtures_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<std::optional<double>>("expected");
        QTest::newRow("amd laptop") << "amd-laptop" << std::optional<double>(31.2);
        // A battery is present here but has no temperature file, and the processor's sensors must
        // not stand in for it.
        QTest::newRow("battery without temp") << "intel-laptop" << std::optional<double>();
        QTest::newRow("a mouse is not the machine") << "mouse-battery" << std::optional<double>();
        QTest::newRow("desktop") << "desktop" << std::optional<double>();
    }
    void batteryOfFixtures()
    {
        QFETCH(QString, fixture);
        QFETCH(std::optional<double>, expected);
        FakeSensorClock clock;
        ScopedTestRoot root(fixtureRoot(fixture));
        QCOMPARE(readBatteryTemperature(), expected);
    }

    void powerSupplies()
    {
        {
            ScopedTestRoot root(fixtureRoot("intel-laptop"));
            const QList<PowerSupply> all = platform::PowerSupplies::read();
            QStringList names;
            for (const PowerSupply& s : all)
                names << s.name;
            // Supplies are listed by name whatever their type, so the mains adapter and the mouse
            // appear too; picking the machine's battery is a separate step.
            QCOMPARE(names, (QStringList { "AC", "BAT0", "hidpp_battery_0" }));
            std::optional<PowerSupply> battery = platform::PowerSupplies::machineBattery(all);
            QVERIFY(battery);
            QCOMPARE(battery->name, QString("BAT0"));
            QCOMPARE(battery->number("capacity"), std::optional<qint64>(54));
            QCOMPARE(battery->number("charge_full_design"), std::optional<qint64>(5200000));
            QCOMPARE(battery->text("status"), QString("Charging"));
            // number() gives nothing both for an attribute that is text, as here, and for one that
            // does not exist, as in the next check.
            QCOMPARE(battery->number("status"), std::nullopt);
            QCOMPARE(battery->number("energy_now"), std::nullopt);
            QCOMPARE(all[2].scope(), QString("Device"));
            QCOMPARE(all[2].text("model_name"), QString("Wireless Mouse"));
        }
        {
            ScopedTestRoot root(fixtureRoot("mouse-battery"));
            QCOMPARE(platform::PowerSupplies::read().size(), 2);
            QCOMPARE(platform::PowerSupplies::machineBattery(), std::nullopt);
        }
        {
            HostCopy host;
            // BAT2 is marked as belonging to a device and is passed over, which leaves BAT3 before
            // BAT10 in numeric order. Sorting by text would put BAT10 first and fail both checks
            // below.
            host.write("sys/class/power_supply/BAT10/type", "Battery\n");
            host.write("sys/class/power_supply/BAT2/type", "Battery\n");
            host.write("sys/class/power_supply/BAT2/scope", "Device\n");
            host.write("sys/class/power_supply/BAT3/type", "Battery\n");
            host.write("sys/class/power_supply/BAT3/scope", "System\n");
            ScopedTestRoot root(host.root());
            QCOMPARE(platform::PowerSupplies::machineBattery()->name, QString("BAT3"));
            QCOMPARE(platform::PowerSupplies::read().last().name, QString("BAT10"));
        }
        {
            QTemporaryDir empty;
            ScopedTestRoot root(Path(empty.path().toStdString()));
            QVERIFY(platform::PowerSupplies::read().isEmpty());
        }
    }

    void zoneLevels_data()
    {
        QTest::addColumn<double>("celsius");
        QTest::addColumn<QList<ThermalTrip>>("trips");
        QTest::addColumn<int>("level");
        // With these trips, level 1 starts at 95 - 10 = 85, level 2 at 95 and level 3 at 105 - 5 =
        // 100.
        const QList<ThermalTrip> laptop { { "passive", 95 }, { "critical", 105 } };
        QTest::newRow("cool") << 40.0 << laptop << 0;
        QTest::newRow("just under fair") << 84.9 << laptop << 0;
        QTest::newRow("10 under passive") << 85.0 << laptop << 1;
        QTest::newRow("at passive") << 95.0 << laptop << 2;
        QTest::newRow("just under the critical margin") << 99.9 << laptop << 2;
        QTest::newRow("5 under critical") << 100.0 << laptop << 3;
        // Reaching the hot trip is enough for level 3, although the margin of the critical trip
        // would only begin at 115.
        QTest::newRow("at a hot trip") << 90.0 << QList<ThermalTrip> { { "hot", 90 }, { "critical", 120 } } << 3;
        // The lower trip sets the start at 80 - 10 = 70, so 71 is already fair; going by the 90
        // trip it would still be level 0.
        QTest::newRow("lowest passive decides fair")
            << 71.0 << QList<ThermalTrip> { { "passive", 90 }, { "passive", 80 } } << 1;
        QTest::newRow("active trips do not count") << 70.0 << QList<ThermalTrip> { { "active", 60 } } << 0;
        // Levels depend on the zone's own trips alone, so without them even 120 degrees is level
        // 0.
        QTest::newRow("no trips") << 120.0 << QList<ThermalTrip>() << 0;
    }
    void zoneLevels()
    {
        QFETCH(double, celsius);
        QFETCH(QList<ThermalTrip>, trips);
        QFETCH(int, level);
        ThermalZone zone;
        zone.celsius = celsius;
        zone.trips = trips;
        QCOMPARE(platform::ThermalZones::level(zone), level);
    }

    // The folders hold several kinds of zones, and an entry that cannot be used is left out
    // instead of failing the reading or raising the pressure.
    void pressureOfFixtures_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<ThermalPressure>("expected");
        QTest::newRow("nominal") << "zones/nominal" << ThermalPressure::nominal;
        QTest::newRow("fair") << "zones/fair" << ThermalPressure::fair;
        QTest::newRow("serious, unreadable zone left out") << "zones/serious" << ThermalPressure::serious;
        QTest::newRow("critical, bogus trip left out") << "zones/critical" << ThermalPressure::critical;
        QTest::newRow("intel laptop") << "intel-laptop" << ThermalPressure::fair;
        QTest::newRow("no zones") << "desktop" << ThermalPressure::nominal;
    }
    void pressureOfFixtures()
    {
        QFETCH(QString, fixture);
        QFETCH(ThermalPressure, expected);
        ScopedTestRoot root(fixtureRoot(fixture));
        // Comparing the texts makes a failed check print the two names.
        QCOMPARE(toString(readThermalPressure()), toString(expected));
    }

    // States outside 0 to 3 fall back to nominal, so an unknown number does not raise an alarm.
    void pressureFromState()
    {
        const QList<std::pair<int, ThermalPressure>> table { { 0, ThermalPressure::nominal },
            { 1, ThermalPressure::fair }, { 2, ThermalPressure::serious }, { 3, ThermalPressure::critical },
            { 4, ThermalPressure::nominal }, { -1, ThermalPressure::nominal } };
        for (auto [state, pressure] : table)
            QCOMPARE(toString(thermalPressureFromState(state)), toString(pressure));
    }

    void zonesAreParsed()
    {
        ScopedTestRoot root(fixtureRoot("zones/critical"));
        const QList<ThermalZone> zones = platform::ThermalZones::read();
        QCOMPARE(zones.size(), 2);
        QCOMPARE(zones[1].type, QString("x86_pkg_temp"));
        QCOMPARE(zones[1].celsius, 101.0);
        // The unusable trip is missing from the list. With critical at 106 the top level starts at
        // 101, exactly this zone's temperature, so the fixture sits right on the limit.
        QCOMPARE(zones[1].trips, (QList<ThermalTrip> { { "passive", 95 }, { "critical", 106 } }));
    }

    // Captures all readings at once from two machines, the second lacking a drive and a battery
    // temperature, to show that a missing source leaves the others intact.
    void snapshotOfFixtures()
    {
        {
            ScopedTestRoot root(fixtureRoot("amd-laptop"));
            FakeSensorClock clock;
            FakeNVMe nvme;
            LogPage log;
            log.kelvin = 311;
            log.percentageUsed = 3;
            // These units make 20480000000000 bytes. The check below casts before multiplying
            // because the product would overflow a 32-bit int.
            log.unitsWritten = 40000000;
            nvme.set("nvme0", { log.bytes(), std::nullopt });
            const HardwareSnapshot s = HardwareSnapshot::capture();
            QVERIFY(s.diskHealth);
            QCOMPARE(s.diskHealth->model, QString("FIXTURE NVME 1TB"));
            QVERIFY(qAbs(*s.diskHealth->temperatureC - 37.85) < 1e-9);
            QCOMPARE(s.diskHealth->bytesWritten, qint64(40000000) * 512000);
            // Tctl alone supplies the reading; the fixture's Tccd1 at 58 is not averaged in.
            QCOMPARE(s.cpuTemperature, std::optional<CPUTemperatureReading>(CPUTemperatureReading { 61.25, 61.25, 1 }));
            QCOMPARE(s.batteryTemperature, std::optional<double>(31.2));
            QCOMPARE(toString(s.thermalPressure), QString("nominal"));
        }
        {
            ScopedTestRoot root(fixtureRoot("intel-laptop"));
            FakeSensorClock clock;
            const HardwareSnapshot s = HardwareSnapshot::capture();
            QCOMPARE(s.diskHealth, std::nullopt);
            // The package value of 88 is used even though one core reads 90.
            QCOMPARE(s.cpuTemperature, std::optional<CPUTemperatureReading>(CPUTemperatureReading { 88, 88, 1 }));
            QCOMPARE(s.batteryTemperature, std::nullopt);
            QCOMPARE(toString(s.thermalPressure), QString("fair"));
        }
    }

    void purgeDirect()
    {
        HostCopy host;
        host.write("proc/sys/vm/drop_caches", "");
        ScopedTestRoot root(host.root());
        QCOMPARE(runMemoryPurge(), (MemoryPurgeOutcome { true, "已请求系统释放可回收内存" }));
        QCOMPARE(readText(host.path("proc/sys/vm/drop_caches")), QString("1"));
        host.remove("proc/sys/vm/drop_caches");
        // The number in the message is the errno of the failed write: 2 is ENOENT, for the removed
        // file.
        QCOMPARE(runMemoryPurge(), (MemoryPurgeOutcome { false, "释放失败（错误码 2）" }));
    }

    // Refused the direct write, the purge asks the elevator; its answer decides the outcome.
    void purgeThroughElevator_data()
    {
        QTest::addColumn<int>("elevatorExit");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::newRow("granted") << 0 << true << "已请求系统释放可回收内存";
        // Codes 126 and 127 both mean that permission was not given, so they share one message.
        // Another non-zero code comes from the command itself and is shown as a number.
        QTest::newRow("dismissed") << 126 << false << "已取消授权";
        QTest::newRow("not authorised") << 127 << false << "已取消授权";
        QTest::newRow("command failed") << 1 << false << "释放失败（错误码 1）";
    }
    void purgeThroughElevator()
    {
        // Only root can switch the child to another user, and the files must belong to someone
        // else for the child to be refused.
        if (::geteuid() != 0)
            QSKIP("needs root to start an unprivileged child");
        QFETCH(int, elevatorExit);
        QFETCH(bool, success);
        QFETCH(QString, message);
        HostCopy host("amd-laptop");
        // Together with mode 0600 below, this makes the direct write fail for the child. With a
        // writable file the purge would succeed by itself and the elevator would not be asked.
        host.write("proc/sys/vm/drop_caches", "0");
        ::chmod(host.path("proc/sys/vm/drop_caches").c_str(), 0600);
        ::chmod(host.path("dev/nvme0").c_str(), 0600);
        const ProbeResult r = probeUnprivileged(host, elevatorExit);
        QCOMPARE(r.success, success);
        QCOMPARE(r.message, message);
        const QString control = QString::fromStdString(host.path("proc/sys/vm/drop_caches").native());
        // The redirection is part of the quoted command, so the elevated shell opens the control
        // file and not the caller. sync comes first because dropping caches frees only pages
        // already written to disk.
        QCOMPARE(r.elevatorArguments, (QStringList { "/bin/sh", "-c", "sync; echo 1 > '" + control + "'" }));
        QCOMPARE(readText(host.path("proc/sys/vm/drop_caches")), QString("0")); // the fake wrote nothing
        // A controller only root may open is a drive an administrator could read.
        QCOMPARE(r.drive, -5);
    }
};

QV_TEST_MAIN_CORE(TestHardwareReadings)
#include "test_hardware_readings.moc"
