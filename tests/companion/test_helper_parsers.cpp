/*
 * Feeds captured-looking command output to the parsers and checks which lines become records and
 * which are dropped. Every parser takes plain text and returns values, so no command is run and no
 * state is shared between the tests. Broken lines are mixed in with good ones on purpose: a bad
 * line must be skipped without losing its neighbours. Where nothing usable is found, the list
 * parsers return an empty list and the others an empty optional.
 */
#include "companion/monitor/HelperParsers.h"
#include "support/TestMain.h"

using namespace qv;

class TestHelperParsers : public QObject {
    Q_OBJECT
private slots:
    void processList()
    {
        // The columns are process id, processor share, memory in units of 1024 bytes, and path.
        // The row with three columns, the one with a non-numeric id and the empty line are
        // skipped; tabs separate as well as spaces.
        const QString text = QStringLiteral("  512   3.5  20480 /usr/sbin/cfprefsd\n"
                                            "  77 120.0 1024 /Applications/My App.app/Contents/MacOS/My App Helper\n"
                                            "  9 1.0 100\n"
                                            "abc 1.0 100 /bin/x\n"
                                            "\n"
                                            "13\t0.0\t8\tlaunchd\n");
        const QList<HelperProcess> p = parseProcessList(text);
        QCOMPARE(p.size(), 3);
        // 20480 * 1024 = 20,971,520 bytes, and only the part of the path after the last slash is
        // kept.
        QCOMPARE(p[0], (HelperProcess { 512, "cfprefsd", 3.5, 20'971'520 }));
        // Everything after the third column is one path, spaces included. Splitting the whole line
        // at spaces would leave only the last word of this name.
        QCOMPARE(p[1].name, QStringLiteral("My App Helper"));
        QCOMPARE(p[1].cpu, 120.0);
        QCOMPARE(p[2], (HelperProcess { 13, "launchd", 0.0, 8192 }));
        QVERIFY(parseProcessList(QString()).isEmpty());
    }

    void topPower()
    {
        // Rows count only after the PID and POWER heading, so the 7 8.0 before it is ignored even
        // though it has the right shape.
        const QString text = QStringLiteral("Processes: 412 total\n"
                                            "7 8.0\n"
                                            "PID    POWER\n"
                                            "101    12.5\n"
                                            "102    0.05\n"
                                            "103    0.06\n"
                                            "junk\n"
                                            "x 4.0\n"
                                            "101    3.0\n");
        const QList<std::pair<qint32, double>> rows = parseTopPower(text);
        // 0.05 is dropped and 0.06 kept, so a row must lie above 0.05. A repeated id is neither
        // merged nor replaced: both rows for 101 come back in text order.
        QCOMPARE(rows, (QList<std::pair<qint32, double>> { { 101, 12.5 }, { 103, 0.06 }, { 101, 3.0 } }));
        // A valid row without the heading gives nothing.
        QVERIFY(parseTopPower(QStringLiteral("101 12.5\n")).isEmpty());
    }

    void ipconfigSummary()
    {
        const QString wifi = QStringLiteral("<dictionary> {\n"
                                            "  Hardware : 11:22:33:44:55:66\n"
                                            "  InterfaceType : WiFi\n"
                                            "  LinkStatusActive : true\n"
                                            "  SSID : <redacted>\n"
                                            "  Security : WPA2_PSK\n"
                                            "}\n");
        const std::optional<HelperNetworkDetails> d = parseIPConfigSummary(wifi);
        QVERIFY(d);
        // The system's placeholder for a hidden network name is treated as no name, so it cannot
        // be shown as if it were one.
        QVERIFY(!d->ssid);
        QCOMPARE(d->interfaceType, QStringLiteral("WiFi"));
        QCOMPARE(d->security, QStringLiteral("WPA2_PSK"));
        QVERIFY(d->isConnected);
        // When a key is repeated the later line wins.
        QCOMPARE(
            parseIPConfigSummary(QStringLiteral("SSID : Home\nSSID : Café 5G\n"))->ssid, QStringLiteral("Café 5G"));
        // Connected by security alone; a value keeps every colon after the first.
        const auto bySecurity = parseIPConfigSummary(QStringLiteral("Security : WEP\nRouter : fe80::1\n"));
        QVERIFY(bySecurity->isConnected);
        // An interface type alone does not mean connected; the link must be reported as active or,
        // as above, a security type given.
        QVERIFY(
            !parseIPConfigSummary(QStringLiteral("InterfaceType : Ethernet\nLinkStatusActive : FALSE\n"))->isConnected);
        // Without any key and value pair the whole result is empty, and a line with an empty key
        // does not count as one.
        QVERIFY(!parseIPConfigSummary(QStringLiteral("no colon here\n")));
        QVERIFY(!parseIPConfigSummary(QStringLiteral(" : only a value\n")));
        // A key with nothing after it leaves the name unset rather than set to an empty string.
        QCOMPARE(parseIPConfigSummary(QStringLiteral("SSID :\n"))->ssid, std::nullopt);
    }

    void vpn()
    {
        // The first entry has a quoted name but is not connected, and the second is connected but
        // has no quoted name. Both must be passed over to reach the third.
        const QString text = QStringLiteral("Available network connection services in the current set (*=enabled):\n"
                                            "* (Disconnected)   A1 PPP --> 1.2.3.4 \"Office\" [PPP:L2TP]\n"
                                            "* (Connected)      B2 VPN (x) \n"
                                            "* (Connected)      C3 VPN (com.wireguard) \"Home WG\" [VPN:wg]\n");
        QCOMPARE(parseConnectedVPN(text), QStringLiteral("Home WG"));
        QVERIFY(!parseConnectedVPN(QStringLiteral("* (Disconnected) \"Office\"\n")));
        QVERIFY(!parseConnectedVPN(QString()));
    }

    void bluetooth()
    {
        // Indentation carries the structure: section headings have six spaces, device names ten,
        // and their properties fourteen. The address of the controller also has ten spaces but
        // comes before the Connected section, so it starts no device.
        const QString text = QStringLiteral("          Early: 50%\n"
                                            "Bluetooth:\n"
                                            "\n"
                                            "      Bluetooth Controller:\n"
                                            "          Address: 00:11:22:33:44:55\n"
                                            "      Connected:\n"
                                            "          Buds Pro:\n"
                                            "              Address: AA:BB\n"
                                            "              Left Battery Level: 100%\n"
                                            "              Right Battery Level: 40 %\n"
                                            "              Case Battery Level: 150%\n"
                                            "           Not A Device:\n"
                                            "              Battery Level: 7%\n"
                                            "          Keyboard:\n"
                                            "              Minor Type: Keyboard\n"
                                            "      Not Connected:\n"
                                            "          Old Speaker:\n"
                                            "              Address: CC:DD\n"
                                            "          Mouse:\n"
                                            "              BatteryPercent = 42\n");
        const QList<HelperBluetoothDevice> d = parseBluetoothDevices(text);
        // Four devices are named but three are returned: the unconnected speaker has no battery
        // level and is dropped, while the connected keyboard is kept without one.
        QCOMPARE(d.size(), 3);
        // The id is built from the section and the name, so the same device gets another id once
        // it is no longer connected.
        QCOMPARE(d[0].id, QStringLiteral("connected-Buds Pro"));
        QVERIFY(d[0].connected);
        // An eleven-space line is not a device: its battery joins the device before (as the plain level).
        QCOMPARE(d[0].batteries, (QMap<QString, int> { { "左耳", 100 }, { "右耳", 40 }, { "电量", 7 } }));
        QCOMPARE(d[1].id, QStringLiteral("connected-Keyboard"));
        QVERIFY(d[1].batteries.isEmpty());
        QCOMPARE(d[2].id, QStringLiteral("paired-Mouse"));
        QVERIFY(!d[2].connected);
        QCOMPARE(d[2].batteries, (QMap<QString, int> { { "电量", 42 } }));
        QVERIFY(parseBluetoothDevices(QString()).isEmpty());
    }

    void batteryLevel_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("level"); // -1: none
        // A line needs the word battery, in either case, and a number from 0 to 100. Zero is a
        // real level and must not be confused with none.
        QTest::newRow("spaced percent") << "Battery Level: 85 %" << 85;
        QTest::newRow("assignment") << "BatteryPercent = 42" << 42;
        QTest::newRow("words") << "Battery: full" << -1;
        QTest::newRow("no battery word") << "Level: 85%" << -1;
        QTest::newRow("above 100") << "Battery Level: 150%" << -1;
        QTest::newRow("zero") << "battery level: 0%" << 0;
    }
    void batteryLevel()
    {
        QFETCH(QString, line);
        QFETCH(int, level);
        const std::optional<int> got = parseBatteryLevel(line);
        // -1 can stand for no level because it lies outside the range the parser accepts.
        QCOMPARE(got.value_or(-1), level);
    }

    void speedTest()
    {
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        // Throughput is divided by one million: 250,000,000 becomes 250.0. The time is passed in
        // so that the whole result can be compared.
        const auto r = parseSpeedTestResult(R"({"dl_throughput": 250000000, "ul_throughput": 20000000})", now);
        QCOMPARE(r, (HelperSpeedTestResult { 250.0, 20.0, now }));
        // A value that is not a number counts as 0, and the result stands as long as the other
        // direction has a figure. With both at 0 there is none.
        QCOMPARE(parseSpeedTestResult(R"({"ul_throughput": 5000000, "dl_throughput": "fast"})", now),
            (HelperSpeedTestResult { 0.0, 5.0, now }));
        QVERIFY(!parseSpeedTestResult(R"({"dl_throughput": 0, "ul_throughput": 0})"));
        // Valid JSON that is not an object is refused in the same way as text that is not JSON at
        // all.
        QVERIFY(!parseSpeedTestResult("[1, 2]"));
        QVERIFY(!parseSpeedTestResult("<html>"));
        QVERIFY(!parseSpeedTestResult(QByteArray()));
    }
};

QV_TEST_MAIN_CORE(TestHelperParsers)
#include "test_helper_parsers.moc"
