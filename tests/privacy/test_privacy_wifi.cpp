/*
 * Checks the Wi-Fi part of PrivacyScanner at two levels. The parsers and removalOutcome get text
 * directly, while listing and removal run real child processes: shell scripts in place of
 * networksetup and the elevator. Tools writes the scripts to a temporary folder, points the
 * scanner at them through the environment and reads their logs back. A test steers the scripts
 * with FAKE_ variables, which must be set before the call because a child process takes its
 * environment when it starts.
 */
#include "PrivacyFixture.h"

#include "privacy/PrivacyScanner.h"
#include "support/TestMain.h"

#include <QtTest>

using namespace qv;
using namespace qv::test;

namespace {

// A fake networksetup that records every call's arguments (NUL-separated, one call per record) and answers from
// the environment: FAKE_PORTS (the hardware-port listing), FAKE_NETWORKS, FAKE_REMOVE (how the removal ends).
const QByteArray fakeNetworkSetup = R"(log="$FAKE_DIR/networksetup.log"
printf '%s\036' "$@" >> "$log"; printf '\n' >> "$log"
case "$1" in
-listallhardwareports) [ -n "$FAKE_PORTS_FAIL" ] && { echo "Error: cannot list the network devices" >&2; exit 1; }
  printf '%b' "$FAKE_PORTS"; exit 0 ;;
-listpreferredwirelessnetworks) [ -n "$FAKE_LIST_FAIL" ] && { echo "Error: NetworkManager is not running." >&2; exit 1; }
  printf 'Preferred networks on %s:\n%b' "$2" "$FAKE_NETWORKS"; exit 0 ;;
-removepreferredwirelessnetwork) shift 2
  case "$FAKE_REMOVE" in
  partial) printf 'Removed %s from the preferred networks list\n' "$1"; shift
    for n in "$@"; do printf 'Error: not in the preferred networks list: %s\n' "$n"; done; exit 1 ;;
  *) for n in "$@"; do printf 'Removed %s from the preferred networks list\n' "$n"; done; exit 0 ;;
  esac ;;
esac
exit 64
)";

// The elevator: counts its runs, then runs what it was given, or refuses as a dismissed dialog does.
const QByteArray fakeElevator = R"(echo run >> "$FAKE_DIR/elevator.log"
[ -n "$FAKE_DISMISS" ] && exit 126
exec "$@"
)";

// Must exist before a test calls the scanner, as the paths to the fake tools are in the
// environment only from then on. The environment belongs to the whole process, so two of these
// should not be alive at once.
struct Tools {
    QTemporaryDir dir;
    Path root { dir.path().toStdString() };
    // Member initialisers run before the constructor body, so these hold the values from before
    // the body overwrites them.
    QByteArray savedTools = qgetenv("QUILLOTAVER_TOOLS_DIR");
    QByteArray savedElevator = qgetenv("QUILLOTAVER_ELEVATOR");

    Tools()
    {
        writeScript(root / "tools", "networksetup", fakeNetworkSetup);
        writeScript(root, "elevator", fakeElevator);
        qputenv("QUILLOTAVER_TOOLS_DIR", QByteArray::fromStdString((root / "tools").native()));
        qputenv("QUILLOTAVER_ELEVATOR", QByteArray::fromStdString((root / "elevator").native()));
        qputenv("FAKE_DIR", QByteArray::fromStdString(root.native()));
        // The doubled backslashes reach the script as \n and are expanded there by printf '%b'.
        // Ethernet comes first on purpose: taking the first device would give eth0 instead of
        // wlp2s0.
        qputenv(
            "FAKE_PORTS", "\\nHardware Port: Ethernet\\nDevice: eth0\\n\\nHardware Port: Wi-Fi\\nDevice: wlp2s0\\n");
        qputenv("FAKE_NETWORKS", "\\tHome\\n\\tBob's Network\\n");
        // The destructor restores the two tool paths but not these switches, so each new Tools
        // clears what the previous test left set.
        qunsetenv("FAKE_REMOVE");
        qunsetenv("FAKE_DISMISS");
        qunsetenv("FAKE_LIST_FAIL");
        qunsetenv("FAKE_PORTS_FAIL");
    }
    ~Tools()
    {
        qputenv("QUILLOTAVER_TOOLS_DIR", savedTools);
        qputenv("QUILLOTAVER_ELEVATOR", savedElevator);
    }
    // Every call's arguments, in order.
    QList<QStringList> calls() const
    {
        QList<QStringList> out;
        // The script ends each argument with byte 0x1e and each call with a newline. An argument
        // containing a newline would therefore split its record in two.
        for (const QByteArray& line : readBytes(root / "networksetup.log").split('\n')) {
            if (line.isEmpty())
                continue;
            QStringList args = QString::fromUtf8(line).split(QChar(0x1e));
            // A separator follows the last argument too, so splitting leaves an empty piece at the
            // end: two arguments give three pieces.
            args.removeLast();
            out << args;
        }
        return out;
    }
    // The elevator logs its run before it checks for a dismissal, so a refused request counts as
    // well. If it never ran there is no log, and the count is 0.
    int elevations() const { return int(readBytes(root / "elevator.log").count("run")); }
};

} // namespace

class TestPrivacyWiFi : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls device() once per row. An empty expected device stands for "no Wi-Fi port
    // found".
    void device_data()
    {
        QTest::addColumn<QString>("listing");
        QTest::addColumn<QString>("device");
        QTest::newRow("Wi-Fi") << "\nHardware Port: Ethernet\nDevice: en1\n\nHardware Port: Wi-Fi\nDevice: en0\n"
                               << "en0";
        // The port name is matched whatever its case, and blanks or tabs around names and devices
        // are ignored.
        QTest::newRow("airport any case") << "Hardware Port:   AirPort \n\t Device:\ten2 \n"
                                          << "en2";
        // The match may be part of a longer port name, here "USB WLAN".
        QTest::newRow("wlan") << "Hardware Port: USB WLAN\nDevice: wlan1\n"
                              << "wlan1";
        QTest::newRow("none") << "Hardware Port: Ethernet\nDevice: en1\n" << QString();
        // A device belongs to the port heading above it; one that precedes every heading is not
        // picked up by a later Wi-Fi port.
        QTest::newRow("device before any port") << "Device: en0\nHardware Port: Wi-Fi\n" << QString();
    }
    void device()
    {
        QFETCH(QString, listing);
        QFETCH(QString, device);
        QCOMPARE(PrivacyScanner::parseWiFiDevice(listing).value_or(QString()), device);
    }

    void networks_data()
    {
        QTest::addColumn<QString>("listing");
        QTest::addColumn<QStringList>("names");
        // Whitespace around a name is trimmed, whitespace inside it is kept, since it is part of
        // the network's name.
        QTest::newRow("header dropped, inner spaces kept") << "Preferred networks on en0:\n\tHome Net\n\t  Café 5G \n"
                                                           << QStringList { "Home Net", "Café 5G" };
        // Lines that start like the header are skipped wherever they stand, so a network with such
        // a name is not listed; the blank line is dropped too.
        QTest::newRow("name that looks like the header")
            << "Preferred networks on en0:\n\tPreferred networks guest\n\tA\n\n"
            << QStringList { "A" };
        QTest::newRow("duplicates kept") << "Preferred networks on en0:\n\tA\n\tA\n" << QStringList { "A", "A" };
        QTest::newRow("header only") << "Preferred networks on en0:" << QStringList {};
    }
    void networks()
    {
        QFETCH(QString, listing);
        QFETCH(QStringList, names);
        QCOMPARE(PrivacyScanner::parseSavedNetworks(listing), names);
    }

    void listsThroughTheTool()
    {
        Tools tools;
        using Listing = PrivacyScanner::WiFiListing;
        QCOMPARE(QCoro::waitFor(PrivacyScanner::savedWiFiNetworks()),
            (Listing { { QStringLiteral("Home"), QStringLiteral("Bob's Network") }, std::nullopt }));
        // Listing takes two calls: the hardware ports first, then the networks of the device found
        // there. The last one shows that wlp2s0 was chosen over eth0.
        QCOMPARE(tools.calls().last(), (QStringList { "-listpreferredwirelessnetworks", "wlp2s0" }));
        // A listing that fails is an error with the tool's words, not an empty list.
        qputenv("FAKE_LIST_FAIL", "1");
        QCOMPARE(QCoro::waitFor(PrivacyScanner::savedWiFiNetworks()),
            (Listing { {}, QStringLiteral("Error: NetworkManager is not running.") }));
        // Both failures are now switched on. The port lookup comes first, so its error is the one
        // reported.
        qputenv("FAKE_PORTS_FAIL", "1");
        QCOMPARE(QCoro::waitFor(PrivacyScanner::savedWiFiNetworks()),
            (Listing { {}, QStringLiteral("Error: cannot list the network devices") }));
        // FAKE_LIST_FAIL stays set, so the error-free result below also shows that without a Wi-Fi
        // port the networks are not asked for.
        qunsetenv("FAKE_PORTS_FAIL");
        // No Wi-Fi port: nothing saved, and nothing wrong.
        qputenv("FAKE_PORTS", "Hardware Port: Ethernet\\nDevice: eth0\\n");
        QCOMPARE(QCoro::waitFor(PrivacyScanner::savedWiFiNetworks()), Listing {});
        const PrivacyScanner::WiFiRemoval none = QCoro::waitFor(PrivacyScanner::removeWiFiNetworks({ "Home" }));
        QCOMPARE(none, (PrivacyScanner::WiFiRemoval { false, QStringLiteral("未找到 Wi-Fi 网卡"), 0 }));
        // The missing adapter is noticed before elevation, so the user is not asked for
        // authorisation in vain.
        QCOMPARE(tools.elevations(), 0);
    }

    // Names reach the tool as they stand, each its own argument, in one elevated run: no shell reads them.
    void removesInOneRunWithoutAShell()
    {
        Tools tools;
        // A quote, a command substitution, and a leading dash with a semicolon: a shell would act
        // on these, while the tool must receive them unchanged.
        const QStringList names { QStringLiteral("Bob's Network"), QStringLiteral("$(touch pwned)"),
            QStringLiteral("-rf; touch pwned2") };
        const PrivacyScanner::WiFiRemoval r = QCoro::waitFor(PrivacyScanner::removeWiFiNetworks(names));
        QCOMPARE(r, (PrivacyScanner::WiFiRemoval { true, std::nullopt, 3 }));
        QCOMPARE(tools.elevations(), 1);
        QCOMPARE(tools.calls().last(), QStringList({ "-removepreferredwirelessnetwork", "wlp2s0" }) + names);
        // If a shell had expanded a name, touch would have left a file in the working directory.
        QVERIFY(!std::filesystem::exists("pwned") && !std::filesystem::exists(tools.root / "pwned"));
        QVERIFY(!std::filesystem::exists("pwned2"));
    }

    void partialFailureAndCancel()
    {
        Tools tools;
        qputenv("FAKE_REMOVE", "partial");
        const PrivacyScanner::WiFiRemoval partial
            = QCoro::waitFor(PrivacyScanner::removeWiFiNetworks({ "A", "B", "C" }));
        // The script removes A, reports B and C as errors and exits with 1. The result is not ok,
        // yet it still counts the one removal and joins the two error lines into the message.
        QVERIFY(!partial.ok);
        QCOMPARE(partial.removed, 1);
        QCOMPARE(partial.message.value_or(QString()),
            QStringLiteral(
                "Error: not in the preferred networks list: B\nError: not in the preferred networks list: C"));

        // The elevator now exits with 126 before it starts the tool, so the partial mode above no
        // longer matters and the result reads as a cancelled authorisation.
        qputenv("FAKE_DISMISS", "1");
        const PrivacyScanner::WiFiRemoval cancelled = QCoro::waitFor(PrivacyScanner::removeWiFiNetworks({ "A" }));
        QCOMPARE(cancelled, (PrivacyScanner::WiFiRemoval { false, QStringLiteral("已取消授权"), 0 }));
        // The elevator still refuses, so success here means that an empty list of names never gets
        // that far.
        QVERIFY(QCoro::waitFor(PrivacyScanner::removeWiFiNetworks({})).ok);
    }

    void outcomeWithoutErrorLines()
    {
        // Without an "Error:" line the trimmed output becomes the message; if only whitespace is
        // left, a general failure text takes its place.
        QCOMPARE(PrivacyScanner::removalOutcome({ 1, QStringLiteral("  \n"), {} }, 2).message.value_or(QString()),
            QStringLiteral("移除失败"));
        QCOMPARE(PrivacyScanner::removalOutcome({ 2, QStringLiteral("boom\n"), {} }, 2).message.value_or(QString()),
            QStringLiteral("boom"));
    }
};

QV_TEST_MAIN_CORE(TestPrivacyWiFi)
#include "test_privacy_wifi.moc"
