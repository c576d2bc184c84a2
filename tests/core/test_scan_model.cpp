/*
 * Checks how scan rules are read from JSON, written back and compared, and what the built-in rule
 * list promises. The decoding tests hand raw bytes to the table decoder and look at whether a
 * table comes back at all, so one bad row must also fail the good row beside it. The round trip
 * then takes a single rule through an object and back, and the last test walks the built-in list
 * and ties each rule's admin flag to the form of its paths.
 */
#include "core/ScanModel.h"
#include "support/TestMain.h"

#include <QJsonDocument>

using namespace qv;

class TestScanModel : public QObject {
    Q_OBJECT
private slots:
    void minimalRowGetsDefaults()
    {
        // Only the keys whose absence fails in the rows below are given, so the values checked
        // here, apart from these three, come from the decoder.
        auto table = ScanRule::decodeTable(R"([{"id":"a","name":"名","paths":["~/x"]}])");
        QVERIFY(table);
        QCOMPARE(table->size(), 1);
        const ScanRule& r = table->first();
        QCOMPARE(r.subtitle, QString());
        QCOMPARE(r.icon, QStringLiteral("trash"));
        QCOMPARE(r.group, QStringLiteral("系统垃圾"));
        QVERIFY(r.risk == Risk::safe);
        QCOMPARE(r.requiresAdmin, false);
        QVERIFY(r.kind == ItemKind::entries);
        QVERIFY(!r.minAgeDays);
        QVERIFY(!r.minSize);
        QCOMPARE(r.defaultSelected, true);
    }

    void badRowEmptiesTable_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        // Placed ahead of a bad row, this valid one shows that bad rows are not just skipped: a
        // decoder that dropped them would still return a table.
        const QByteArray good = R"({"id":"g","name":"n","paths":[]})";
        QTest::newRow("unknown risk") << (R"([)" + good + R"(,{"id":"a","name":"n","paths":[],"risk":"low"}])")
                                      << false;
        QTest::newRow("unknown kind") << QByteArray(R"([{"id":"a","name":"n","paths":[],"kind":"dirs"}])") << false;
        QTest::newRow("no paths") << (R"([)" + good + R"(,{"id":"a","name":"n"}])") << false;
        QTest::newRow("no id") << QByteArray(R"([{"name":"n","paths":[]}])") << false;
        QTest::newRow("no name") << QByteArray(R"([{"id":"a","paths":[]}])") << false;
        // The number 1 is not taken for true.
        QTest::newRow("wrong type bool") << QByteArray(R"([{"id":"a","name":"n","paths":[],"requiresAdmin":1}])")
                                         << false;
        // 1.5 must fail the row; rounding it to a whole number of days would change the rule
        // silently.
        QTest::newRow("fractional age") << QByteArray(R"([{"id":"a","name":"n","paths":[],"minAgeDays":1.5}])")
                                        << false;
        QTest::newRow("path not text") << QByteArray(R"([{"id":"a","name":"n","paths":[3]}])") << false;
        QTest::newRow("not an array") << QByteArray(R"({"id":"a"})") << false;
        QTest::newRow("empty paths valid") << (R"([)" + good + R"(])") << true;
        QTest::newRow("unknown key ignored") << QByteArray(R"([{"id":"a","name":"n","paths":[],"x":1}])") << true;
        QTest::newRow("caution files with limits") << QByteArray(
            R"([{"id":"a","name":"n","paths":["/p"],"risk":"caution","kind":"files","minAgeDays":3,"minSize":4096}])")
                                                   << true;
    }
    void badRowEmptiesTable()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QCOMPARE(bool(ScanRule::decodeTable(json)), decodes);
    }

    void encodeRoundTrip()
    {
        ScanRule r;
        r.id = QStringLiteral("x");
        r.name = QStringLiteral("名");
        r.paths = { QStringLiteral("~/a"), QStringLiteral("/b/*") };
        // The value does not fit in 32 bits, so a narrowing step on the way out or back would
        // break the equality below.
        r.minSize = 5'000'000'000LL;
        QJsonObject o = r.toJson();
        // An unset limit is left out of the object.
        QVERIFY(!o.contains(QStringLiteral("minAgeDays")));
        auto back = ScanRule::fromJson(o);
        QVERIFY(back);
        QCOMPARE(*back, r);
        ScanRule other = r;
        other.defaultSelected = false;
        QVERIFY(!(other == r));
        QCOMPARE(qHash(*back), qHash(r));
    }

    void builtInTableLoads()
    {
        const auto& rules = ScanRule::builtInRules();
        QVERIFY(rules.size() >= 20);
        QSet<QString> ids;
        const QSet<QString> groups { QStringLiteral("系统垃圾"), QStringLiteral("应用缓存"), QStringLiteral("开发垃圾"),
            QStringLiteral("浏览器"), QStringLiteral("废纸篓") };
        for (const ScanRule& r : rules) {
            QVERIFY2(!ids.contains(r.id), qPrintable(r.id));
            ids.insert(r.id);
            QVERIFY2(groups.contains(r.group), qPrintable(r.group));
            QVERIFY(!r.paths.isEmpty());
            // Rows that reach root-owned places say so and are never picked by default.
            bool system
                = std::any_of(r.paths.begin(), r.paths.end(), [](const QString& p) { return p.startsWith('/'); });
            // One path starting with a slash is enough to make this true, while "~/a" does not
            // count. The comparison works both ways: a rule with home paths alone must not ask for
            // admin rights.
            QCOMPARE(r.requiresAdmin, system);
            if (r.requiresAdmin)
                QVERIFY(!r.defaultSelected);
        }
        // Comparing addresses shows that a second call returns the same list, so references taken
        // earlier stay usable.
        QCOMPARE(&ScanRule::builtInRules(), &rules);
    }
};

QV_TEST_MAIN_CORE(TestScanModel)
#include "test_scan_model.moc"
