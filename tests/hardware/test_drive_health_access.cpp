// How an ordinary user reaches the drive's health: ATA drives through a fake disk service on a private bus,
// NVMe controllers through one run of the root-side reader, whose text form crosses back to the program.
#include "HardwareFixtures.h"
#include "hardware/DiskHealthInfo.h"
#include "platform/HardwareBridge.h"
#include "platform/HostRoot.h"
#include "platform/tools/Subcommands.h"
#include "support/TestMain.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QtConcurrent>

#include <sys/stat.h>

using namespace qv;
using namespace qv::test;
using platform::AtaSmartAttribute;
using platform::AtaSmartDrive;
using platform::HostRoot::ScopedTestRoot;

namespace {

// One row of SmartGetAttributes' reply, as the disk service marshals it: (ysqiiixia{sv}).
struct WireAttribute {
    // The fields stand in wire order, and the two stream operators below repeat that order. The
    // C++ types pick the D-Bus types: uchar gives y, ushort q, int i and qlonglong x, so changing
    // one alters the signature the client sees. The rows of ssdTable() also fill them by position.
    uchar id = 0;
    QString name;
    ushort flags = 0;
    int value = -1;
    int worst = -1;
    int threshold = -1;
    qlonglong pretty = 0;
    int unit = 0;
    // The tests leave this empty, but it still has to be sent, because the signature ends in
    // a{sv}.
    QVariantMap expansion;
};

} // namespace

// The macro specialises a Qt template and so has to stand at global scope, which is why the
// unnamed namespace is closed here and opened again further down. The second type is needed for
// the QList column of ataConversion_data().
Q_DECLARE_METATYPE(WireAttribute)
Q_DECLARE_METATYPE(qv::platform::AtaSmartAttribute)

using Interfaces = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, Interfaces>;
// The aliases are needed because a comma inside QMap<QString, QVariantMap> would split the macro's
// argument in two.
Q_DECLARE_METATYPE(Interfaces)
Q_DECLARE_METATYPE(ManagedObjects)

QDBusArgument& operator<<(QDBusArgument& arg, const WireAttribute& a)
{
    // The structure brackets make the nine values one D-Bus struct. Without them an array of rows
    // would not have the struct as its element type.
    arg.beginStructure();
    arg << a.id << a.name << a.flags << a.value << a.worst << a.threshold << a.pretty << a.unit << a.expansion;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, WireAttribute& a)
{
    // The tests only send this type, but qDBusRegisterMetaType needs both operators to compile.
    // Reading must follow the order used in writing.
    arg.beginStructure();
    arg >> a.id >> a.name >> a.flags >> a.value >> a.worst >> a.threshold >> a.pretty >> a.unit >> a.expansion;
    arg.endStructure();
    return arg;
}

namespace {

// This name is claimed on the private bus in publish(). The two interface names below serve as
// keys in the drives' property maps, and ataInterface also filters the incoming attribute calls.
const QString udisks = QStringLiteral("org.freedesktop.UDisks2");
const QString ataInterface = QStringLiteral("org.freedesktop.UDisks2.Drive.Ata");
const QString driveInterface = QStringLiteral("org.freedesktop.UDisks2.Drive");

// The disk service's object manager and the drives' attribute tables, answered on the test's thread.
class FakeUDisks : public QDBusVirtualObject {
    Q_OBJECT
public:
    // Maps object path to interface name to properties. Keys are plain strings here and become
    // QDBusObjectPath only in the reply, since the wire type of the outer key is an object path.
    QMap<QString, Interfaces> objects;
    QMap<QString, QList<WireAttribute>> attributes; // drive path → table
    QStringList asked; // drives whose table was asked for

    QString introspect(const QString&) const override { return {}; }
    // Every call gets exactly one reply, sent by hand: the object list, an attribute table, or an
    // error. An unknown call is therefore refused at once instead of leaving the caller to wait
    // for its timeout.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QDBusMessage reply;
        if (message.member() == QLatin1String("GetManagedObjects")
            && message.path() == QLatin1String("/org/freedesktop/UDisks2")) {
            ManagedObjects all;
            for (auto it = objects.cbegin(); it != objects.cend(); ++it)
                all.insert(QDBusObjectPath(it.key()), it.value());
            reply = message.createReply(QVariant::fromValue(all));
        } else if (message.member() == QLatin1String("SmartGetAttributes") && message.interface() == ataInterface) {
            // The path is noted before the lookup, so a drive without a table is recorded too. For
            // such a drive value() yields an empty list, which goes out as a valid empty reply.
            asked << message.path();
            reply = message.createReply(QVariant::fromValue(attributes.value(message.path())));
        } else {
            // This also catches a known member called on the wrong path or interface, such as
            // GetManagedObjects anywhere but on the manager's path.
            reply = message.createErrorReply(QDBusError::UnknownMethod, message.member());
        }
        connection.send(reply);
        // True tells QtDBus that the message has been dealt with. It holds for the error branch as
        // well; returning false there would make QtDBus answer a second time.
        return true;
    }
};

// A private bus daemon that stands for the system bus, named by QUILLOTAVER_SYSTEM_BUS_ADDRESS while it lives.
class PrivateBus {
public:
    PrivateBus()
    {
        // QtDBus can marshal the nested reply types only once they are registered, so this happens
        // before any service can be published on the bus.
        qDBusRegisterMetaType<WireAttribute>();
        qDBusRegisterMetaType<QList<WireAttribute>>();
        qDBusRegisterMetaType<Interfaces>();
        qDBusRegisterMetaType<ManagedObjects>();
        // With --nofork the daemon stays the direct child, so terminate() in the destructor
        // reaches it. The session configuration lets an ordinary user own the disk service's name,
        // and --print-address=1 writes the address to standard output.
        m_daemon.start(QStringLiteral("dbus-daemon"), { "--session", "--nofork", "--print-address=1" });
        // The daemon prints its address only once it is listening, so a complete line also means
        // it can be connected to. The wait polls in steps of up to 100 ms for about 10 seconds.
        if (!m_daemon.waitForStarted()
            || !QTest::qWaitFor([&] { return m_daemon.canReadLine() || m_daemon.waitForReadyRead(100); }, 10000))
            qFatal("no dbus-daemon");
        // The line break has to go, as it would otherwise become part of the address.
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        qputenv("QUILLOTAVER_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
    }
    ~PrivateBus()
    {
        // The variable goes first, so that no later reader is pointed at a dying bus. The named
        // connection is dropped because connectToBus() hands back an existing connection of the
        // same name, which would tie the next PrivateBus to this daemon.
        qunsetenv("QUILLOTAVER_SYSTEM_BUS_ADDRESS");
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-udisks"));
        m_daemon.terminate();
        m_daemon.waitForFinished(3000);
    }
    // Puts the service on the bus without taking ownership of it. The object is registered before
    // the name is claimed, so a client that can see the name also finds the object behind it.
    // SubPath lets the one object at "/" answer for the manager and for every drive path below it.
    bool publish(FakeUDisks* service)
    {
        QDBusConnection c = QDBusConnection::connectToBus(m_address, QStringLiteral("fake-udisks"));
        return c.isConnected() && c.registerVirtualObject(QStringLiteral("/"), service, QDBusConnection::SubPath)
            && c.registerService(udisks);
    }

private:
    QProcess m_daemon;
    QString m_address;
};

// Runs a blocking reader on a worker while this thread answers for the fake service.
template <typename F> auto offThread(F f)
{
    // The reader blocks until its D-Bus reply arrives, and that reply is produced by
    // handleMessage() on this thread. Calling f() directly would leave nobody to answer, so it
    // runs on a worker while qWaitFor() keeps this thread's event loop turning.
    QFuture<decltype(f())> running = QtConcurrent::run(std::move(f));
    // A running worker cannot be cancelled, so after 20 seconds the whole process is aborted
    // rather than going on with a reader still active.
    if (!QTest::qWaitFor([&] { return running.isFinished(); }, 20000))
        qFatal("the reader did not finish");
    return running.result();
}

// Both interfaces are present on every drive built here, even an unsupported one, so the reader
// has to decide by the property values. The serial is derived from the model: "USB DISK" gets "USB
// DISK-SN".
Interfaces driveObject(const QString& model, bool removable, bool supported, bool enabled, quint64 updated)
{
    Interfaces i;
    i[driveInterface] = { { "Model", model }, { "Serial", model + "-SN" }, { "Revision", QStringLiteral("FW1") },
        { "Removable", removable } };
    // The casts fix the D-Bus type inside each variant; a bare 3 would travel as a 32-bit integer.
    // The power-on time is 3600 * 8123 = 29242800 seconds, or 8123 hours.
    i[ataInterface] = { { "SmartSupported", supported }, { "SmartEnabled", enabled }, { "SmartUpdated", updated },
        { "SmartFailing", false }, { "SmartTemperature", 310.15 }, { "SmartPowerOnSeconds", quint64(3600 * 8123) },
        { "SmartNumAttributesFailing", 0 }, { "SmartNumBadSectors", qlonglong(3) } };
    return i;
}

// A solid-state drive's table: wear, spare, power cycles, unexpected power losses.
QList<WireAttribute> ssdTable()
{
    // The order matters to ataDrivesFromTheDiskService(), which expects id 231 at index 2. The
    // trailing braces are the empty expansion map.
    return { { 12, "power-cycle-count", 0x32, 99, 99, 0, 1540, 1, {} },
        { 174, "unexpected-power-loss", 0x32, 100, 100, 0, 61, 1, {} },
        { 231, "ssd-life-left", 0x13, 88, 88, 10, 88, 1, {} },
        { 232, "available-reserved-space", 0x33, 97, 97, 10, 0, 1, {} } };
}

// Takes its arguments in the opposite order to nvmeReadingText() and returns a QString, so that
// the tests can edit the text.
QString reading(const NVMeSMARTRecord& record, int32_t result)
{
    return QString::fromStdString(platform::nvmeReadingText(result, record));
}

// A fake elevator that runs what it is given, or exits with QV_ELEVATOR_EXIT when that is set.
QString writeElevator(const QString& folder)
{
    const QString path = folder + "/elevator";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write the elevator");
    // The -n test treats an empty variable like an unset one, which lets the test set it for every
    // row. With 126 the script ends before running anything; otherwise exec replaces the shell, so
    // the reader's output and exit status are passed on unchanged.
    f.write("#!/bin/sh\n[ -n \"$QV_ELEVATOR_EXIT\" ] && exit \"$QV_ELEVATOR_EXIT\"\nexec \"$@\"\n");
    // Closing writes out the buffered text, and Linux refuses to execute a file that is still open
    // for writing.
    f.close();
    ::chmod(path.toLocal8Bit().constData(), 0755);
    return path;
}

} // namespace

// The slots steer the code under test through environment variables and a replaced host root. Both
// are process-wide, so each slot sets up its own and takes them down again, and the slots cannot
// run side by side.
class TestDriveHealthAccess : public QObject {
    Q_OBJECT

    // The reader's text of a drive read through the replaceable submit function.
    static NVMeSMARTRecord fixtureRecord(int32_t* result)
    {
        // The fake is installed only until this function returns, so the caller keeps just the
        // record. The caller has to select a host root with an nvme0 controller beforehand.
        FakeNVMe nvme;
        LogPage log;
        log.kelvin = 311;
        log.percentageUsed = 7;
        log.availableSpare = 98;
        log.unitsWritten = 40000000;
        log.powerOnHours = 8123;
        log.mediaErrors = 1;
        nvme.set("nvme0", { log.bytes(), identifyPage("FX2209A1B2C3", "FIXTURE NVME 1TB", "3B2QGXA7") });
        NVMeSMARTRecord record {};
        *result = readNVMeSMART(&record);
        return record;
    }

private slots:
    // The root side's subcommand prints the record it read; the program's parser gives back the same record,
    // also with a library's warning around it.
    void readerTextCarriesTheRecord()
    {
        // The host root has to be in place before the subcommand runs, because the controllers are
        // looked up below it. Their pages then come from the fake.
        ScopedTestRoot root(Path(hardwareFixture("amd-laptop").toStdString()));
        FakeNVMe nvme;
        LogPage log;
        log.kelvin = 311;
        log.criticalWarning = 0x04;
        log.percentageUsed = 7;
        log.unitsWritten = 40000000;
        log.powerOnHours = 8123;
        nvme.set("nvme0", { log.bytes(), identifyPage("FX2209A1B2C3", "FIXTURE NVME 1TB", "3B2QGXA7") });
        QString printed;
        QString errors;
        QTextStream out(&printed);
        QTextStream err(&errors);
        QCOMPARE(tools::drivehealth({}, out, err), 0);
        // QTextStream buffers, so the string may lack the text until this flush.
        out.flush();
        QVERIFY(errors.isEmpty());
        QCOMPARE(tools::drivehealth({ "--all" }, out, err), tools::usageStatus);

        // A second read through the same fake gives the record to compare the parsed text with.
        NVMeSMARTRecord direct {};
        QCOMPARE(readNVMeSMART(&direct), 0);
        // Stray lines stand on both sides of the block, so the parser has to find its beginning
        // and its end by itself.
        const std::optional<platform::NVMeSMARTReading> parsed
            = platform::nvmeReadingFromText(("QStandardPaths: warning\n" + printed + "trailing\n").toStdString());
        QVERIFY(parsed);
        QCOMPARE(parsed->result, 0);
        QCOMPARE(diskHealthFrom(parsed->record), diskHealthFrom(direct));
        QCOMPARE(diskHealthFrom(parsed->record)->model, QString("FIXTURE NVME 1TB"));
        // Fixed figures back up the comparison above, which a mistake common to both conversions
        // would pass. One data unit is 512000 bytes, so 40000000 units make 20480000000000 bytes;
        // the cast keeps the product from overflowing an int.
        QCOMPARE(diskHealthFrom(parsed->record)->bytesWritten, qint64(40000000) * 512000);

        // Texts keep bytes that are not UTF-8; the failure text of a reading without a drive crosses too.
        NVMeSMARTRecord odd {};
        // The byte C4 opens a two-byte UTF-8 sequence that E3 cannot continue, so passing the
        // model through a Unicode string would damage it.
        odd.ok = 1;
        std::strcpy(odd.model, "\xC4\xE3 drive");
        odd.temperatureC = 26.85;
        // The largest 64-bit value, 18446744073709551615, shows up any detour through a signed
        // integer or a double.
        odd.bytesWritten = std::numeric_limits<uint64_t>::max();
        const auto back = platform::nvmeReadingFromText(platform::nvmeReadingText(0, odd));
        QVERIFY(back);
        QCOMPARE(QByteArray(back->record.model), QByteArray("\xC4\xE3 drive"));
        QCOMPARE(back->record.temperatureC, 26.85);
        QCOMPARE(back->record.bytesWritten, std::numeric_limits<uint64_t>::max());
        // A failed reading is still a valid text: the parser returns a value carrying -4 and the
        // message. An empty optional is kept for text that cannot be parsed.
        NVMeSMARTRecord none {};
        std::strcpy(none.error, "no NVMe SMART capable disk");
        const auto empty = platform::nvmeReadingFromText(platform::nvmeReadingText(-4, none));
        QVERIFY(empty);
        QCOMPARE(empty->result, -4);
        QCOMPARE(QByteArray(empty->record.error), QByteArray("no NVMe SMART capable disk"));
    }

    // A reading is whole or none.
    void brokenReaderText_data()
    {
        // Each row makes one edit to the text of an empty record: the first occurrence of "from"
        // is replaced by "to", and the result has to be refused.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("no end") << "\nend\n"
                                << "\n";
        QTest::newRow("no beginning") << "drivehealth 1\n"
                                      << "";
        QTest::newRow("field missing") << "\nmediaErrors=0"
                                       << "";
        QTest::newRow("field twice") << "\nmediaErrors=0"
                                     << "\nmediaErrors=0\nmediaErrors=0";
        QTest::newRow("unknown field") << "\nmediaErrors=0"
                                       << "\nmediaErrors=0\nextra=1";
        QTest::newRow("line without a value") << "\nmediaErrors=0"
                                              << "\nmediaErrors=0\nnothing";
        // 256 is one more than eight bits can hold; a silent cut would turn it into 0, a drive
        // without wear.
        QTest::newRow("too large for its field") << "percentageUsed=0"
                                                 << "percentageUsed=256";
        QTest::newRow("negative counter") << "powerCycles=0"
                                          << "powerCycles=-1";
        // The model of an empty record is empty, so what follows "model=" here becomes its entire
        // value. A single digit is only half a byte.
        QTest::newRow("odd hex") << "model="
                                 << "model=4";
        QTest::newRow("foreign hex") << "model="
                                     << "model=zz";
        QTest::newRow("upper-case hex") << "model="
                                        << "model=4A";
        // The digits stand for "A" followed by a zero byte, which would end the C string early and
        // hide whatever came after it.
        QTest::newRow("a NUL in a text") << "model="
                                         << "model=4100";
        // Thirty-two digits decode to sixteen bytes, too many for the firmware field.
        QTest::newRow("text longer than its field") << "firmware="
                                                    << "firmware=" + QString(32, '4');
        QTest::newRow("temperature not a number") << "temperatureC=0"
                                                  << "temperatureC=nan";
        QTest::newRow("result not a number") << "result=0"
                                             << "result=zero";
    }
    void brokenReaderText()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QString text = reading(NVMeSMARTRecord {}, 0);
        // The untouched text must parse first; otherwise the refusal below would prove nothing
        // about the edit.
        QVERIFY(platform::nvmeReadingFromText(text.toStdString()));
        // Guards against a row whose "from" no longer occurs in the text, for which indexOf()
        // would return -1.
        QVERIFY2(text.contains(from), qPrintable(text));
        text.replace(text.indexOf(from), from.size(), to);
        QVERIFY(!platform::nvmeReadingFromText(text.toStdString()));
    }

    // The shim itself on a fixture machine, whose controller is a plain file: no drive, exit status 1.
    void shimReaderOnAFixtureMachine()
    {
        HostCopy host("amd-laptop");
        QProcess shim;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The shim is a separate process, so it learns the host root from its environment.
        env.insert("QUILLOTAVER_HOST_ROOT", QString::fromStdString(host.root().native()));
        shim.setProcessEnvironment(env);
        // QV_SYS_TOOL has to name the shim's executable; the test run supplies it.
        shim.start(qEnvironmentVariable("QV_SYS_TOOL"), { "drivehealth" });
        QVERIFY(shim.waitForFinished(30000));
        // Exit status 1 does not mean empty output: the reading with -4 is still printed, and it
        // is parsed next.
        QCOMPARE(shim.exitCode(), 1);
        const auto parsed = platform::nvmeReadingFromText(shim.readAllStandardOutput().toStdString());
        QVERIFY(parsed);
        QCOMPARE(parsed->result, -4);
        QCOMPARE(parsed->record.ok, 0);
    }

    // The disk service's ATA drives: only those with SMART data read, fixed drives first.
    void ataDrivesFromTheDiskService()
    {
        PrivateBus bus;
        FakeUDisks service;
        const QString base = "/org/freedesktop/UDisks2/drives/";
        // Object paths sort by name, so the removable drive comes first in the map and must still
        // come second in the result. C, D and E each miss one condition: SMART switched off, never
        // updated, or not supported. The block device has no drive interface at all.
        service.objects[base + "A_USB"] = driveObject("USB DISK", true, true, true, 1700000000);
        service.objects[base + "B_SSD"] = driveObject("FIXTURE SATA SSD", false, true, true, 1700000000);
        service.objects[base + "C_OFF"] = driveObject("SMART OFF", false, true, false, 1700000000);
        service.objects[base + "D_NEW"] = driveObject("NOT YET READ", false, true, true, 0);
        service.objects[base + "E_NONE"] = driveObject("NO SMART", false, false, false, 0);
        service.objects["/org/freedesktop/UDisks2/block_devices/sda"] = { { "org.freedesktop.UDisks2.Block", {} } };
        // Only the solid-state drive gets a table, so the USB drive answers with an empty one and
        // must still be listed.
        service.attributes[base + "B_SSD"] = ssdTable();
        QVERIFY(bus.publish(&service));

        const QList<AtaSmartDrive> drives = offThread([] { return platform::readUDisksAtaSmart(); });
        QCOMPARE(drives.size(), 2);
        QCOMPARE(drives[0].model, QString("FIXTURE SATA SSD"));
        QCOMPARE(drives[0].object, base + "B_SSD");
        QCOMPARE(drives[0].serial, QString("FIXTURE SATA SSD-SN"));
        QCOMPARE(drives[0].revision, QString("FW1"));
        QCOMPARE(drives[0].temperatureKelvin, 310.15);
        QCOMPARE(drives[0].powerOnSeconds, quint64(3600 * 8123));
        QCOMPARE(drives[0].badSectors, qint64(3));
        QCOMPARE(drives[0].attributes.size(), 4);
        // Seven of the nine wire fields arrive; the flags and the expansion map are dropped.
        QCOMPARE(drives[0].attributes[2], (AtaSmartAttribute { 231, "ssd-life-left", 88, 88, 10, 88, 1 }));
        QCOMPARE(drives[1].model, QString("USB DISK"));
        QVERIFY(drives[1].removable);
        QVERIFY(drives[1].attributes.isEmpty());
        // Drives that are left out are never asked for their table. The calls follow path order,
        // unlike the sorted result.
        QCOMPARE(service.asked, (QStringList { base + "A_USB", base + "B_SSD" }));

        // What an ordinary user reads on a machine without NVMe controllers: the fixed ATA drive.
        HostCopy host;
        // The copy is empty, so there is no NVMe controller below this root and the ATA drive is
        // the one to be chosen.
        ScopedTestRoot root(host.root());
        const DiskHealthReading r = offThread([] { return readDiskHealthUnprivileged(); });
        QVERIFY(r.drive);
        QCOMPARE(r.drive->model, QString("FIXTURE SATA SSD"));
        QCOMPARE(r.drive->source, DiskHealthInfo::Source::ataSmart);
        QVERIFY(!r.needsAdministrator);
    }

    // No disk service on the bus, or no bus at all: no drive, and nothing waits long.
    void withoutTheDiskService()
    {
        HostCopy host;
        ScopedTestRoot root(host.root());
        {
            // The bus runs but publish() is not called, so nobody owns the disk service's name.
            PrivateBus bus;
            QVERIFY(offThread([] { return platform::readUDisksAtaSmart(); }).isEmpty());
        }
        qputenv("QUILLOTAVER_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        QVERIFY(offThread([] { return platform::readUDisksAtaSmart(); }).isEmpty());
        qunsetenv("QUILLOTAVER_SYSTEM_BUS_ADDRESS");
        // Below a fixture root the real system bus is never asked.
        QVERIFY(offThread([] { return platform::readUDisksAtaSmart(); }).isEmpty());
        // Equality with a default reading covers every compared field, not just the missing drive.
        QCOMPARE(offThread([] { return readDiskHealthUnprivileged(); }), (DiskHealthReading {}));
    }

    // Life used is 100 minus the normalised wear value: 88 gives 12, and 25 gives 75. The last
    // column is the numeric health level; in these rows 75 percent used gives 1, while a spare
    // below its threshold or a failing verdict gives 2.
    void ataConversion_data()
    {
        QTest::addColumn<QList<AtaSmartAttribute>>("table");
        QTest::addColumn<bool>("failing");
        QTest::addColumn<int>("attributesFailing");
        QTest::addColumn<bool>("reportsLife");
        QTest::addColumn<int>("used");
        QTest::addColumn<bool>("reportsSpare");
        QTest::addColumn<int>("level");
        const AtaSmartAttribute wear { 231, "ssd-life-left", 88, 88, 10, 88, 1 };
        const AtaSmartAttribute spare { 232, "available-reserved-space", 97, 97, 10, 0, 1 };
        QTest::newRow("solid-state drive")
            << QList<AtaSmartAttribute> { wear, spare } << false << 0 << true << 12 << true << 0;
        QTest::newRow("spinning disk") << QList<AtaSmartAttribute> { { 9, "power-on-hours", 90, 90, 0, 1, 2 } } << false
                                       << 0 << false << 0 << false << 0;
        QTest::newRow("worn out") << QList<AtaSmartAttribute> { { 233, "media-wearout-indicator", 25, 25, 0, 0, 1 } }
                                  << false << 0 << true << 75 << false << 1;
        // Position in the table does not decide. The first entry would give 100 - 40 = 60, but
        // ssd-life-left takes precedence and gives 12.
        QTest::newRow("first wear attribute in order")
            << QList<AtaSmartAttribute> { { 177, "wear-leveling-count", 40, 40, 0, 0, 1 }, wear } << false << 0 << true
            << 12 << false << 0;
        // A value of 253 would give -153 percent used, so the drive counts as not reporting its
        // life.
        QTest::newRow("wear value out of range")
            << QList<AtaSmartAttribute> { { 231, "ssd-life-left", 253, 253, 0, 0, 1 } } << false << 0 << false << 0
            << false << 0;
        QTest::newRow("spare below its threshold")
            << QList<AtaSmartAttribute> { { 232, "available-reserved-space", 5, 5, 10, 0, 1 } } << false << 0 << false
            << 0 << true << 2;
        QTest::newRow("failing verdict") << QList<AtaSmartAttribute> {} << true << 0 << false << 0 << false << 2;
        QTest::newRow("attribute failing now") << QList<AtaSmartAttribute> {} << false << 1 << false << 0 << false << 2;
    }
    void ataConversion()
    {
        QFETCH(QList<AtaSmartAttribute>, table);
        QFETCH(bool, failing);
        QFETCH(int, attributesFailing);
        QFETCH(bool, reportsLife);
        QFETCH(int, used);
        QFETCH(bool, reportsSpare);
        QFETCH(int, level);
        AtaSmartDrive d;
        d.model = "SATA";
        d.failing = failing;
        d.attributesFailing = attributesFailing;
        // Zero kelvin stands for an unknown temperature and must come out as no value, not as
        // -273.15 degrees.
        d.temperatureKelvin = 0;
        // This is 37799 seconds, one short of ten and a half hours, and it must come out as 10
        // whole hours.
        d.powerOnSeconds = 3600 * 10 + 1799;
        // A negative count must show as 0 media errors.
        d.badSectors = -1;
        d.attributes = table;
        const DiskHealthInfo info = diskHealthFrom(d);
        QCOMPARE(info.reportsLife, reportsLife);
        QCOMPARE(info.percentageUsed, used);
        QCOMPARE(info.reportsSpare, reportsSpare);
        QCOMPARE(int(info.level()), level);
        QCOMPARE(info.temperatureC, std::nullopt);
        QCOMPARE(info.powerOnHours, qint64(10));
        QCOMPARE(info.mediaErrors, qint64(0));
        QCOMPARE(info.bytesWritten, qint64(0));
    }

    // The authorised reading runs the reader once through the elevator and reads its text.
    void readingAsAdministrator_data()
    {
        QTest::addColumn<QString>("elevatorExit");
        QTest::addColumn<int>("readerResult");
        QTest::addColumn<bool>("garbled");
        QTest::addColumn<bool>("drive");
        QTest::addColumn<QString>("message");
        QTest::newRow("read") << "" << 0 << false << true << "";
        // Exit codes 126 and 127 lead to the same message, so the user is not told whether the
        // prompt was closed or the authorisation refused.
        QTest::newRow("dismissed") << "126" << 0 << false << false << "已取消授权";
        QTest::newRow("not authorised") << "127" << 0 << false << false << "已取消授权";
        QTest::newRow("no drive as root either") << "" << -4 << false << false << "未找到提供健康数据的硬盘";
        QTest::newRow("garbled output") << "" << 0 << true << false << "读取失败";
    }
    void readingAsAdministrator()
    {
        QFETCH(QString, elevatorExit);
        QFETCH(int, readerResult);
        QFETCH(bool, garbled);
        QFETCH(bool, drive);
        QFETCH(QString, message);
        ScopedTestRoot root(Path(hardwareFixture("amd-laptop").toStdString()));
        int32_t result = 0;
        // The record is taken before the elevator is involved, and serves both as the fake
        // reader's output and as the expected drive.
        const NVMeSMARTRecord record = fixtureRecord(&result);
        QCOMPARE(result, 0);
        QTemporaryDir tools;
        QString text = readerResult == 0 ? reading(record, 0) : reading(NVMeSMARTRecord {}, readerResult);
        // Four characters are the length of "end" with its line break, so the text stops short
        // like output that was cut off.
        if (garbled)
            text.chop(4);
        {
            // The files live in a block of their own so that both are written out and closed
            // before the script is started.
            QFile captured(tools.filePath("reading.txt"));
            QVERIFY(captured.open(QIODevice::WriteOnly));
            captured.write(text.toUtf8());
            QFile fake(tools.filePath("drivehealth"));
            QVERIFY(fake.open(QIODevice::WriteOnly));
            // The script records its own path and arguments in "called", prints the prepared text,
            // and lets its last test set the exit status: 0 if QV_READER_STATUS is 0, otherwise 1.
            // It finds its files through $0, so the working directory does not matter.
            fake.write(
                "#!/bin/sh\necho \"$0 $*\" > \"$(dirname \"$0\")/called\"\ncat \"$(dirname \"$0\")/reading.txt\"\n"
                "[ \"$QV_READER_STATUS\" = 0 ]\n");
        }
        ::chmod(tools.filePath("drivehealth").toLocal8Bit().constData(), 0755);
        qputenv("QUILLOTAVER_TOOLS_DIR", tools.path().toUtf8());
        qputenv("QUILLOTAVER_ELEVATOR", writeElevator(tools.path()).toUtf8());
        qputenv("QV_ELEVATOR_EXIT", elevatorExit.toUtf8());
        // Mirrors the real shim, which exits with 1 when it found no drive.
        qputenv("QV_READER_STATUS", readerResult == 0 ? "0" : "1");

        const DiskHealthAuthorization got = readDiskHealthAsAdministrator();
        // The variables are removed before the first check, because a failing QCOMPARE leaves the
        // function at once and would pass them on to the next row.
        qunsetenv("QUILLOTAVER_TOOLS_DIR");
        qunsetenv("QUILLOTAVER_ELEVATOR");
        qunsetenv("QV_ELEVATOR_EXIT");
        qunsetenv("QV_READER_STATUS");
        QCOMPARE(got.message, message);
        QCOMPARE(got.drive.has_value(), drive);
        if (drive)
            QCOMPARE(got.drive, diskHealthFrom(record));
        // The reader is called with no arguments, and not at all when the elevator refused.
        QCOMPARE(QFile::exists(tools.filePath("called")), elevatorExit.isEmpty());
        // Without arguments the recorded line is the path followed by a blank, which trimmed()
        // removes; an argument would remain and fail the comparison.
        if (elevatorExit.isEmpty())
            QCOMPARE(readText(Path(tools.filePath("called").toStdString())).trimmed(), tools.filePath("drivehealth"));
    }
};

// The generated include below holds the meta-object code of both Q_OBJECT classes defined here, so
// it has to follow their definitions.
QV_TEST_MAIN_CORE(TestDriveHealthAccess)
#include "test_drive_health_access.moc"
