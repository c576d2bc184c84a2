/*
 * Checks the names of the sections, the texts made from numbers and the sort order of Bluetooth
 * devices. The formatters are given values on both sides of each unit change, and also negative,
 * infinite or undefined ones, which must end as a plain zero text. No test depends on another.
 */
#include "companion/monitor/HelperSection.h"
#include "companion/monitor/HelperSnapshots.h"
#include "support/TestMain.h"

#include <cmath>
#include <limits>

using namespace qv;

class TestHelperRecords : public QObject {
    Q_OBJECT
private slots:
    void sections()
    {
        QStringList raw;
        for (HelperSection s : allHelperSections())
            raw << toString(s);
        QCOMPARE(raw, QStringList({ "protection", "storage", "memory", "battery", "cpu", "network", "devices" }));
        // Each name must lead back to its own section, so a name changed in only one direction
        // fails here. Matching respects case.
        for (const QString& r : raw)
            QCOMPARE(toString(*helperSectionFromString(r)), r);
        QVERIFY(!helperSectionFromString(QStringLiteral("Storage")));
        QVERIFY(!helperSectionFromString(QString()));
    }

    void percent_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.004") << 0.004 << "0%";
        // 0.125 is exact in binary, so 12.5 is a true tie and shows that halves go up; rounding to
        // even would give 12%.
        QTest::newRow("half up") << 0.125 << "13%";
        QTest::newRow("0.999") << 0.999 << "100%";
        // Results are held between 0% and 100%, and NaN becomes 0%.
        QTest::newRow("over one") << 1.7 << "100%";
        QTest::newRow("negative") << -0.2 << "0%";
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "0%";
    }
    void percent()
    {
        QFETCH(double, fraction);
        QFETCH(QString, text);
        QCOMPARE(formatPercent(fraction), text);
    }

    void byteRate_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("text");
        // The step is 1024, not 1000. Bytes have no decimals, KB and MB one, GB two.
        QTest::newRow("1023") << 1023.0 << "1023 B/s";
        QTest::newRow("1024") << 1024.0 << "1.0 KB/s";
        QTest::newRow("MB") << 1024.0 * 1024 << "1.0 MB/s";
        QTest::newRow("GB") << 1024.0 * 1024 * 1024 << "1.00 GB/s";
        // GB is the largest unit, so 5 * 1024 GB is written out as 5120.00.
        QTest::newRow("no unit above GB") << 5.0 * 1024 * 1024 * 1024 * 1024 << "5120.00 GB/s";
        QTest::newRow("negative") << -5.0 << "0 B/s";
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "0 B/s";
    }
    void byteRate()
    {
        QFETCH(double, rate);
        QFETCH(QString, text);
        QCOMPARE(formatByteRate(rate), text);
    }

    void minutesAndUptime()
    {
        QCOMPARE(formatMinutes(59), QStringLiteral("59 分钟"));
        QCOMPARE(formatMinutes(60), QStringLiteral("1 小时 0 分"));
        QCOMPARE(formatMinutes(125), QStringLiteral("2 小时 5 分"));
        // Two units at most are shown: 90061 seconds are a day, an hour and 61 seconds, and the
        // rest is dropped. Fractions are cut off, not rounded. Infinity needs its own handling
        // because converting it to an integer is undefined in C++.
        const QList<std::pair<double, QString>> uptimes { { 59, "0 分钟" }, { 3599, "59 分钟" },
            { 3600, "1 小时 0 分" }, { 86399, "23 小时 59 分" }, { 86400, "1 天 0 小时" }, { 90061, "1 天 1 小时" },
            { -30, "0 分钟" }, { 3600.9, "1 小时 0 分" }, { std::numeric_limits<double>::infinity(), "0 分钟" } };
        for (const auto& [seconds, text] : uptimes)
            QCOMPARE(formatUptime(seconds), text);
    }

    void batteryText()
    {
        const auto device = [](QMap<QString, int> b) {
            HelperBluetoothDevice d;
            d.batteries = std::move(b);
            return d;
        };
        QCOMPARE(device({}).batteryText(), QString());
        // A single level is shown without its label.
        QCOMPARE(device({ { "左耳", 40 } }).batteryText(), QStringLiteral("40%"));
        QCOMPARE(device({ { "左耳", 40 }, { "右耳", 50 } }).batteryText(), QStringLiteral("左耳 40% · 右耳 50%"));
        // Next to a level for a part, the plain level is left out. The label stays although only
        // one value is printed.
        QCOMPARE(device({ { "电量", 70 }, { "充电盒", 30 } }).batteryText(), QStringLiteral("充电盒 30%"));
        // The map sorts its keys by character code, which would put the case first and the left
        // ear last, so the text has to follow an order of its own.
        QCOMPARE(device({ { "充电盒", 30 }, { "右耳", 50 }, { "左耳", 40 } }).batteryText(),
            QStringLiteral("左耳 40% · 右耳 50% · 充电盒 30%"));
    }

    void deviceOrder()
    {
        const auto device = [](QString name, bool connected, QMap<QString, int> b) {
            // The id is left empty because the order does not depend on it.
            return HelperBluetoothDevice { QString(), std::move(name), connected, std::move(b) };
        };
        const auto lowAway = device("Z", false, { { "电量", 15 } });
        const auto connectedFull = device("A", true, { { "电量", 80 } });
        // A low battery outranks both connection and name: Z at 15% and away comes before the
        // connected A at 80%. Both directions are checked because a sort needs a strict order.
        QVERIFY(HelperBluetoothDevice::sortsBefore(lowAway, connectedFull));
        QVERIFY(!HelperBluetoothDevice::sortsBefore(connectedFull, lowAway));
        const auto connectedBare = device("Z", true, {});
        const auto pairedBare = device("A", false, {});
        // With no levels to compare, the connected device comes first, even against the alphabet.
        QVERIFY(HelperBluetoothDevice::sortsBefore(connectedBare, pairedBare));
        QVERIFY(!HelperBluetoothDevice::sortsBefore(pairedBare, connectedBare));
        // Alike in both respects: by name, ignoring case.
        QVERIFY(HelperBluetoothDevice::sortsBefore(device("apple", true, {}), device("Banana", true, {})));
        QVERIFY(!HelperBluetoothDevice::sortsBefore(device("Banana", true, {}), device("apple", true, {})));
        // Exactly 20 is not low.
        QVERIFY(HelperBluetoothDevice::sortsBefore(
            device("A", true, { { "电量", 20 } }), device("B", false, { { "电量", 20 } })));
    }
};

QV_TEST_MAIN_CORE(TestHelperRecords)
#include "test_helper_records.moc"
