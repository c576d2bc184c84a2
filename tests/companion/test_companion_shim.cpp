/*
 * Runs the program named by QV_SYS_TOOL as a child process and checks its answers to network, VPN
 * and Bluetooth queries. The child sees a temporary host root with files under /sys/class/net and
 * a private bus whose NetworkManager and BlueZ objects are tables in this class. A test edits the
 * tables, calls shim() and reads the printed text back through the companion's parsers. The tables
 * live as long as the test object, so what one test leaves in them is there for the next.
 */
#include "FakeSystemBus.h"
#include "companion/monitor/HelperParsers.h"
#include "support/TestMain.h"

#include <QDBusObjectPath>
#include <QDir>
#include <QTemporaryDir>

using namespace qv;

namespace {

const QString nmPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString apInterface = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString activeInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");

void writeFile(const QString& path, const QByteArray& data)
{
    // QFile does not create missing folders, so the parent path is made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

class TestCompanionShim : public QObject {
    Q_OBJECT

    FakeSystemBus m_bus;
    FakeBusService m_nm;
    FakeBusService m_bluez;
    QTemporaryDir m_root;

    struct Run {
        int status = -1;
        QString output;
    };
    // The shim under the fixture host root, talking to the fake services (or to `bus` when given).
    Run shim(const QStringList& arguments, const QString& bus = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.isEmpty() ? m_bus.address() : bus);
        env.insert(QStringLiteral("QUILLOTAVER_HOST_ROOT"), m_root.path());
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("QV_SYS_TOOL"), arguments);
        // The fake services answer from this thread's event loop while the shim runs.
        if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000))
            qFatal("the shim did not end");
        // A crash has no meaningful exit code and is reported as -1, so it cannot pass for an
        // expected status.
        return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()) };
    }

    // Replaces the whole property table, so no flag from an earlier case survives. The SSID is
    // passed as bytes because a network name need not be valid text.
    void setAccessPoint(const QByteArray& ssid, uint flags, uint wpa, uint rsn)
    {
        m_nm.objects[QStringLiteral("/org/freedesktop/NetworkManager/AccessPoint/7")][apInterface]
            = { { "Ssid", ssid }, { "Flags", flags }, { "WpaFlags", wpa }, { "RsnFlags", rsn } };
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariableIsEmpty("QV_SYS_TOOL"));
        QVERIFY(m_bus.start());
        const QString root = m_root.path();
        writeFile(root + "/sys/class/net/wlan0/operstate", "up\n");
        // This folder is what sets wlan0 apart from eth0 on disk; the link must count as Wi-Fi
        // even when the bus cannot be reached.
        QDir().mkpath(root + "/sys/class/net/wlan0/wireless");
        writeFile(root + "/sys/class/net/eth0/operstate", "up\n");
        writeFile(root + "/sys/class/net/wg0/uevent", "DEVTYPE=wireguard\nINTERFACE=wg0\n");
        // The lowest bit marks an interface that is up: 0x1091 has it, while 0x1090 for tun0 does
        // not. vpnConnections() expects wg0 and not tun0 because of it.
        writeFile(root + "/sys/class/net/wg0/flags", "0x1091\n");
        writeFile(root + "/sys/class/net/tun0/tun_flags", "0x1001\n");
        writeFile(root + "/sys/class/net/tun0/flags", "0x1090\n"); // down

        // The lookup takes three steps: wlan0 gives this device, its ActiveAccessPoint gives
        // access point 7, and that object holds the name and flags set by setAccessPoint().
        const QString device = QStringLiteral("/org/freedesktop/NetworkManager/Devices/3");
        m_nm.devicesByInterface.insert(QStringLiteral("wlan0"), device);
        m_nm.objects[device][QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless")]
            = { { "ActiveAccessPoint",
                QVariant::fromValue(QDBusObjectPath("/org/freedesktop/NetworkManager/AccessPoint/7")) } };
        setAccessPoint("Home", 0x1, 0, 0x188);
        // The service is passed by pointer and its tables are read at each call, so later edits
        // take effect without publishing again.
        QVERIFY(m_bus.publish(QStringLiteral("org.freedesktop.NetworkManager"), &m_nm));
        QVERIFY(m_bus.publish(QStringLiteral("org.bluez"), &m_bluez));
    }

    void wifiSecurity_data()
    {
        QTest::addColumn<uint>("flags");
        QTest::addColumn<uint>("wpa");
        QTest::addColumn<uint>("rsn");
        QTest::addColumn<QString>("security");
        // 0x588 is 0x188 plus 0x400, so that extra bit has to win over the WPA2 bits still
        // present. The enterprise case has 0x200 where WPA2 has 0x100. With both masks at zero,
        // the first flag alone decides between WEP and an open network.
        QTest::newRow("wpa3") << 1u << 0u << 0x588u << "WPA3_SAE";
        QTest::newRow("wpa2") << 1u << 0u << 0x188u << "WPA2_PSK";
        QTest::newRow("enterprise") << 1u << 0u << 0x288u << "WPA2_Enterprise";
        QTest::newRow("wpa") << 1u << 0x144u << 0u << "WPA_PSK";
        QTest::newRow("wep") << 1u << 0u << 0u << "WEP";
        QTest::newRow("open") << 0u << 0u << 0u << "";
    }
    void wifiSecurity()
    {
        QFETCH(uint, flags);
        QFETCH(uint, wpa);
        QFETCH(uint, rsn);
        QFETCH(QString, security);
        setAccessPoint("Home", flags, wpa, rsn);
        const Run r = shim({ "ipconfig", "getsummary", "wlan0" });
        QCOMPARE(r.status, 0);
        const std::optional<HelperNetworkDetails> d = parseIPConfigSummary(r.output);
        QVERIFY(d);
        QCOMPARE(d->interfaceType, QStringLiteral("WiFi"));
        QCOMPARE(d->ssid, QStringLiteral("Home"));
        QCOMPARE(d->security, security);
        QVERIFY(d->isConnected);
    }

    void forgedAndBrokenNetworkNames()
    {
        // Printed as it stands, this name would start a second line that reads like a security
        // entry. Each control character has to become a question mark, so the name stays on one
        // line and the security stays empty, as the zero flags say.
        setAccessPoint("Evil\nSecurity : WEP\r", 0, 0, 0);
        Run r = shim({ "ipconfig", "getsummary", "wlan0" });
        std::optional<HelperNetworkDetails> d = parseIPConfigSummary(r.output);
        QCOMPARE(d->ssid, QStringLiteral("Evil?Security : WEP?"));
        QCOMPARE(d->security, QString());

        setAccessPoint("Caf\xe9", 0, 0, 0x188); // Latin-1, not UTF-8
        r = shim({ "ipconfig", "getsummary", "wlan0" });
        // The one invalid byte turns into one replacement character, and the rest of the name is
        // kept.
        QCOMPARE(parseIPConfigSummary(r.output)->ssid, QStringLiteral("Caf\uFFFD"));
        setAccessPoint("Home", 1, 0, 0x188);
    }

    void ethernetAndMissingInterfaces()
    {
        Run r = shim({ "ipconfig", "getsummary", "eth0" });
        QCOMPARE(r.status, 0);
        std::optional<HelperNetworkDetails> d = parseIPConfigSummary(r.output);
        QCOMPARE(d->interfaceType, QStringLiteral("Ethernet"));
        QVERIFY(d->isConnected);
        QVERIFY(!d->ssid);
        // An interface that cannot be found and a name that is really a path both end with 1,
        // while a subcommand that is not supported ends with 64.
        QCOMPARE(shim({ "ipconfig", "getsummary", "nope0" }).status, 1);
        QCOMPARE(shim({ "ipconfig", "getsummary", "../../etc" }).status, 1);
        QCOMPARE(shim({ "ipconfig", "getifaddr", "eth0" }).status, 64);
        // Without NetworkManager the Wi-Fi link still has its kind and state, but no name or security.
        r = shim({ "ipconfig", "getsummary", "wlan0" }, QStringLiteral("unix:path=/nonexistent/bus"));
        QCOMPARE(r.status, 0);
        d = parseIPConfigSummary(r.output);
        QCOMPARE(d->interfaceType, QStringLiteral("WiFi"));
        QVERIFY(!d->ssid);
        QVERIFY(d->security.isEmpty());
    }

    void vpnConnections()
    {
        const QString a = QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/1");
        const QString b = QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/2");
        const QString c = QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/3");
        // Only the third connection may be listed: the first has state 2 but is wired, and the
        // second is a WireGuard link still in state 1.
        m_nm.objects[a][activeInterface]
            = { { "Type", "802-3-ethernet" }, { "Id", "Wired" }, { "State", 2u }, { "Uuid", "u-1" } };
        m_nm.objects[b][activeInterface]
            = { { "Type", "wireguard" }, { "Id", "Coming" }, { "State", 1u }, { "Uuid", "u-2" } };
        m_nm.objects[c][activeInterface]
            = { { "Type", "vpn" }, { "Id", "Office \"HQ\"\n* (Connected) \"x\"" }, { "State", 2u }, { "Uuid", "u-3" } };
        m_nm.objects[nmPath][QStringLiteral("org.freedesktop.NetworkManager")] = { { "ActiveConnections",
            QVariant::fromValue(
                QList<QDBusObjectPath> { QDBusObjectPath(a), QDBusObjectPath(b), QDBusObjectPath(c) }) } };
        Run r = shim({ "scutil", "--nc", "list" });
        QCOMPARE(r.status, 0);
        // A line break let through from the third connection's name would make this 3. The double
        // quotes in the name become single ones, because the name itself is printed between double
        // quotes.
        QCOMPARE(r.output.count(QLatin1Char('\n')), 2); // the heading and one service
        QCOMPARE(parseConnectedVPN(r.output), QStringLiteral("Office 'HQ'?* (Connected) 'x'"));

        // No connection of NetworkManager's: the interfaces that are up stand in.
        m_nm.objects[nmPath][QStringLiteral("org.freedesktop.NetworkManager")]
            = { { "ActiveConnections", QVariant::fromValue(QList<QDBusObjectPath> {}) } };
        // The three connection objects are still in the table, but the empty active list no longer
        // points to them, so the result comes from the interface files.
        r = shim({ "scutil", "--nc", "list" });
        QCOMPARE(parseConnectedVPN(r.output), QStringLiteral("wg0"));
        QVERIFY(!r.output.contains(QLatin1String("tun0")));
    }

    void bluetoothDevices()
    {
        const QString dev = QStringLiteral("org.bluez.Device1");
        // The adapter has no Device1 interface, so it must not turn up among the devices.
        m_bluez.objects[QStringLiteral("/org/bluez/hci0")][QStringLiteral("org.bluez.Adapter1")]
            = { { "Address", "00:11:22:33:44:55" } };
        m_bluez.objects[QStringLiteral("/org/bluez/hci0/dev_A")][dev]
            = { { "Alias", "Buds" }, { "Address", "AA" }, { "Paired", true }, { "Connected", true } };
        // A second interface on the same object path. The percentage is a uchar because it has to
        // go over the bus as a byte, not as an integer.
        m_bluez.objects[QStringLiteral("/org/bluez/hci0/dev_A")][QStringLiteral("org.bluez.Battery1")]
            = { { "Percentage", QVariant::fromValue(uchar(85)) } };
        m_bluez.objects[QStringLiteral("/org/bluez/hci0/dev_B")][dev]
            = { { "Alias", "Mouse" }, { "Address", "BB" }, { "Paired", true }, { "Connected", false } };
        m_bluez.objects[QStringLiteral("/org/bluez/hci0/dev_B")][QStringLiteral("org.bluez.Battery1")]
            = { { "Percentage", QVariant::fromValue(uchar(15)) } };
        m_bluez.objects[QStringLiteral("/org/bluez/hci0/dev_C")][dev]
            = { { "Alias", "Stranger" }, { "Address", "CC" }, { "Paired", false }, { "Connected", false } };
        // The alias imitates an indented battery line. It must come out as one name, without the
        // leading spaces and with a question mark for the line break, and must not give the device
        // a battery.
        m_bluez.objects[QStringLiteral("/org/bluez/hci0/dev_D")][dev]
            = { { "Alias", "   Evil\n              Battery Level: 5%" }, { "Address", "DD" }, { "Paired", true },
                  { "Connected", true } };
        const Run r = shim({ "system_profiler", "SPBluetoothDataType" });
        QCOMPARE(r.status, 0);
        const QList<HelperBluetoothDevice> devices = parseBluetoothDevices(r.output);
        // Four devices go in and three come out, as the one neither paired nor connected is
        // dropped. Connected devices come first, so dev_D stands before dev_B despite its path;
        // the paired mouse still reports its 15%.
        QCOMPARE(devices.size(), 3);
        QCOMPARE(devices[0].id, QStringLiteral("connected-Buds"));
        QCOMPARE(devices[0].batteries, (QMap<QString, int> { { "电量", 85 } }));
        QCOMPARE(devices[1].name, QStringLiteral("Evil?              Battery Level: 5%"));
        QVERIFY(devices[1].batteries.isEmpty());
        QCOMPARE(devices[2].id, QStringLiteral("paired-Mouse"));
        QCOMPARE(devices[2].batteries, (QMap<QString, int> { { "电量", 15 } }));
        QVERIFY(!r.output.contains(QLatin1String("Stranger")));
    }
};

// The test class is defined in a .cpp file, so its generated meta-object code has to be included
// after it.
QV_TEST_MAIN_CORE(TestCompanionShim)
#include "test_companion_shim.moc"
