#include "support/FakeTools.h"
#include "support/TestMain.h"

#include <QtTest>

namespace {

// A fake nmcli: answers device and connection listings from files, records every call (one line each,
// arguments separated by 0x1e), and fails like a stopped NetworkManager when the file "down" exists.
const QByteArray fakeNmcli = R"sh(#!/bin/sh
d="$(dirname "$0")"
printf '%s\036' "$@" >> "$d/calls.log"; printf '\n' >> "$d/calls.log"
[ -e "$d/down" ] && { echo "Error: NetworkManager is not running." >&2; exit 8; }
case "$*" in
"-t -e yes -f DEVICE,TYPE device status") cat "$d/devices.txt" ;;
"-t -e yes -f UUID,TYPE,NAME connection show") cat "$d/connections.txt" ;;
"connection delete "*) [ -e "$d/delete-fails" ] && { echo "Error: cannot delete." >&2; exit 1; }; exit 0 ;;
*) exit 2 ;;
esac
)sh";

const char* uuidA = "0b9c3a50-8e4b-4a5c-9d35-5f2f3e7a1c01";
const char* uuidB = "0b9c3a50-8e4b-4a5c-9d35-5f2f3e7a1c02";
const char* uuidC = "0b9c3a50-8e4b-4a5c-9d35-5f2f3e7a1c03";
const char* uuidD = "0b9c3a50-8e4b-4a5c-9d35-5f2f3e7a1c04";
const char* uuidE = "0b9c3a50-8e4b-4a5c-9d35-5f2f3e7a1c05";

using Run = qv::test::ToolRun;

class Shim : public qv::test::FakeTools {
public:
    Shim()
    {
        install("nmcli", fakeNmcli);
        write("devices.txt", "lo:loopback\nwlp2s0:wifi\np2p-dev-wlp2s0:wifi-p2p\nenp3s0:ethernet\nwl\\:odd:wifi\n");
        write("connections.txt",
            QByteArray(uuidA) + ":802-11-wireless:Café\\: Free\n" + uuidB + ":802-3-ethernet:Wired connection 1\n"
                + uuidC + ":802-11-wireless:Home\n" + uuidD + ":802-11-wireless:Home\n" + uuidE
                + ":802-11-wireless:two\nlines\n" + QByteArray(uuidA).replace("01", "09")
                + ":802-11-wireless:back\\\\slash\n");
    }
};

} // namespace

class TestSysNetworksetup : public QObject {
    Q_OBJECT

private slots:
    void unknownToolOrOption()
    {
        Shim shim;
        const Run none = shim.run({});
        QCOMPARE(none.status, 64);
        QVERIFY(none.err.startsWith(QStringLiteral("usage: quillotaver-sys")));
        QCOMPARE(shim.run({ QStringLiteral("nosuchtool") }).status, 64);
        QCOMPARE(shim.run({ QStringLiteral("networksetup"), QStringLiteral("-bogus") }).status, 64);
        QCOMPARE(shim.run({ QStringLiteral("networksetup"), QStringLiteral("-removepreferredwirelessnetwork"),
                              QStringLiteral("wlp2s0") })
                     .status,
            64);
    }

    // Wi-Fi and Ethernet ports only; a Wi-Fi Direct device is never a Wi-Fi port; escaped colons read back.
    void hardwarePorts()
    {
        Shim shim;
        const Run r = shim.run({ QStringLiteral("networksetup"), QStringLiteral("-listallhardwareports") });
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out,
            QStringLiteral("\nHardware Port: Wi-Fi\nDevice: wlp2s0\n\nHardware Port: Ethernet\nDevice: enp3s0\n"
                           "\nHardware Port: Wi-Fi\nDevice: wl:odd\n\n"));
        shim.write("down", "");
        const Run down = shim.run({ QStringLiteral("networksetup"), QStringLiteral("-listallhardwareports") });
        QVERIFY(down.status != 0);
        QVERIFY(down.err.contains(QStringLiteral("NetworkManager is not running")));
    }

    // A host without NetworkManager at all has no ports to list, which is no failure.
    void noNetworkManagerInstalled()
    {
        qv::test::FakeTools bare;
        bare.setEnvironment(QStringLiteral("PATH"), bare.path(QStringLiteral("bin")));
        const Run r = bare.run({ QStringLiteral("networksetup"), QStringLiteral("-listallhardwareports") });
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QStringLiteral("\n"));
        QVERIFY(r.err.isEmpty());
    }

    // Each Wi-Fi profile's name once, unescaped; a name that spans lines is left out.
    void preferredNetworks()
    {
        Shim shim;
        const Run r = shim.run({ QStringLiteral("networksetup"), QStringLiteral("-listpreferredwirelessnetworks"),
            QStringLiteral("wlp2s0") });
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QStringLiteral("Preferred networks on wlp2s0:\n\tCafé: Free\n\tHome\n\tback\\slash\n"));
        shim.write("down", "");
        const Run down = shim.run({ QStringLiteral("networksetup"), QStringLiteral("-listpreferredwirelessnetworks"),
            QStringLiteral("wlp2s0") });
        QVERIFY(down.status != 0);
        QVERIFY(down.out.isEmpty());
    }

    // Every profile of a name goes by its UUID; one line per name; success only when every name went.
    void removal()
    {
        Shim shim;
        const Run r = shim.run({ QStringLiteral("networksetup"), QStringLiteral("-removepreferredwirelessnetwork"),
            QStringLiteral("wlp2s0"), QStringLiteral("Home"), QStringLiteral("Café: Free") });
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out,
            QStringLiteral("Removed Home from the preferred networks list\n"
                           "Removed Café: Free from the preferred networks list\n"));
        const QList<QStringList> calls = shim.calls();
        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls[1],
            (QStringList {
                "connection", "delete", "uuid", QString::fromLatin1(uuidC), "uuid", QString::fromLatin1(uuidD) }));
        QCOMPARE(calls[2], (QStringList { "connection", "delete", "uuid", QString::fromLatin1(uuidA) }));

        // A leading "-" is a name like any other; a name with no profile fails alone.
        const Run partial
            = shim.run({ QStringLiteral("networksetup"), QStringLiteral("-removepreferredwirelessnetwork"),
                QStringLiteral("wlp2s0"), QStringLiteral("-Home"), QStringLiteral("Home") });
        QCOMPARE(partial.status, 1);
        QCOMPARE(partial.out,
            QStringLiteral("Error: not in the preferred networks list: -Home\n"
                           "Removed Home from the preferred networks list\n"));

        shim.write("delete-fails", "");
        const Run failed = shim.run({ QStringLiteral("networksetup"), QStringLiteral("-removepreferredwirelessnetwork"),
            QStringLiteral("wlp2s0"), QStringLiteral("Home") });
        QCOMPARE(failed.status, 1);
        QCOMPARE(failed.out, QStringLiteral("Error: Error: cannot delete.: Home\n"));
    }
};

QV_TEST_MAIN_CORE(TestSysNetworksetup)
#include "test_sys_networksetup.moc"
