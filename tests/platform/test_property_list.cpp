/*
 * Checks a property-list reader against XML, binary and old-style strings input, and against the
 * limits it puts on size, nesting and kind of file. One XML sample feeds much of it: it is parsed
 * as it stands, turned into binary with libplist, cut short to make a damaged file and written to
 * disk for the file cases. Each _data slot fills a table of byte strings, and Qt Test runs the
 * slot of the same name once per row. Refused input is expected back as an empty optional.
 */
#include "platform/PropertyList.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <plist/plist.h>
#include <sys/stat.h>

using namespace qv;
namespace PL = qv::platform::PropertyList;

namespace {

const QByteArray sampleXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>ab.cd.app</string>
  <key>Name</key><string>清理 &amp; 维护</string>
  <key>Count</key><integer>-42</integer>
  <key>Ratio</key><real>1.5</real>
  <key>On</key><true/>
  <key>When</key><date>2024-03-01T08:30:00Z</date>
  <key>Blob</key><data>AAEC</data>
  <key>Groups</key><array><string>g1</string><string>g2</string></array>
  <key>Nested</key><dict><key>k</key><string>v</string></dict>
</dict>
</plist>
)";

// The binary form is made from the same XML, so both rows of the decoding test can share one set
// of expected values. The buffer belongs to libplist: it is copied into the result first and then
// given back through plist_to_bin_free.
QByteArray toBinary(const QByteArray& xml)
{
    plist_t node = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &node);
    char* bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(node, &bin, &len);
    QByteArray out(bin, qsizetype(len));
    plist_to_bin_free(bin);
    plist_free(node);
    return out;
}

// Puts depth arrays one inside the other. nested(1) is a single empty array, which also serves as
// a valid list whose top level is not a dictionary.
QByteArray nested(int depth)
{
    QByteArray b = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < depth; ++i)
        b += "<array>";
    for (int i = 0; i < depth; ++i)
        b += "</array>";
    return b + "</plist>";
}

} // namespace

class TestPropertyList : public QObject {
    Q_OBJECT
private slots:
    void decodesEveryTypeInBothFormats_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("xml") << sampleXml;
        QTest::newRow("binary") << toBinary(sampleXml);
    }
    void decodesEveryTypeInBothFormats()
    {
        QFETCH(QByteArray, bytes);
        auto v = PL::parse(bytes);
        QVERIFY(v);
        QCOMPARE(v->typeId(), QMetaType::QVariantMap);
        const QVariantMap m = v->toMap();
        QCOMPARE(PL::text(m, "CFBundleIdentifier"), QStringLiteral("ab.cd.app"));
        QCOMPARE(PL::text(m, "Name"), QStringLiteral("清理 & 维护"));
        // The stored type is checked before the value, because toLongLong would also turn a string
        // "-42" into -42.
        QCOMPARE(m.value("Count").typeId(), QMetaType::LongLong);
        QCOMPARE(m.value("Count").toLongLong(), -42);
        QCOMPARE(m.value("Ratio").toDouble(), 1.5);
        QCOMPARE(m.value("On").typeId(), QMetaType::Bool);
        QVERIFY(m.value("On").toBool());
        QCOMPARE(m.value("When").toDateTime(), QDateTime(QDate(2024, 3, 1), QTime(8, 30), Qt::UTC));
        // The length is given because the data starts with a zero byte: AAEC decodes to 00 01 02,
        // and without the 3 the expected array would be empty.
        QCOMPARE(m.value("Blob").toByteArray(), QByteArray("\x00\x01\x02", 3));
        QCOMPARE(PL::textList(m, "Groups"), QStringList({ "g1", "g2" }));
        QCOMPARE(m.value("Nested").toMap().value("k").toString(), QStringLiteral("v"));
        // Accessors insist on the type.
        QCOMPARE(PL::text(m, "Count"), std::nullopt);
        QCOMPARE(PL::textList(m, "Nested"), std::nullopt);
        QCOMPARE(PL::text(m, "Missing"), std::nullopt);
    }

    void decodesStringsTables_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // One text covers a block comment, a line comment, quoted and bare words, and escapes. The
        // doubled backslashes leave \n and \U00e9 in the input itself, so the parser has to turn
        // them into a line break and é.
        const QString text = QStringLiteral("/* Localized */\n\"CFBundleDisplayName\" = \"清理\\\"大师\\\"\";\n"
                                            "// line comment\nCFBundleName = Cleaner;\n\"Esc\" = \"a\\nb\\U00e9\";\n");
        QTest::newRow("utf8") << text.toUtf8();
        // Starts with the little-endian byte order mark, then writes the low byte of each unit
        // before the high one: 清 is U+6E05 and becomes 05 6E.
        QByteArray utf16("\xFF\xFE", 2);
        for (QChar c : text) {
            utf16.append(char(c.unicode() & 0xff));
            utf16.append(char(c.unicode() >> 8));
        }
        QTest::newRow("utf16le-bom") << utf16;
        // The outer braces are optional in this format, so this row must give the same entries as
        // the bare text.
        QTest::newRow("braced") << ("{" + text.toUtf8() + "}");
    }
    void decodesStringsTables()
    {
        QFETCH(QByteArray, bytes);
        auto v = PL::parse(bytes);
        QVERIFY(v);
        const QVariantMap m = v->toMap();
        QCOMPARE(m.value("CFBundleDisplayName").toString(), QStringLiteral("清理\"大师\""));
        QCOMPARE(m.value("CFBundleName").toString(), QStringLiteral("Cleaner"));
        QCOMPARE(m.value("Esc").toString(), QStringLiteral("a\nb\u00e9"));
    }

    void malformedGivesNone_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("unclosed xml") << QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key>");
        // Forty bytes keep the header but lose the trailer, which a binary list has at its end and
        // which is needed to find its objects.
        QTest::newRow("truncated binary") << toBinary(sampleXml).left(40);
        QTest::newRow("binary header only") << QByteArray("bplist00");
        QTest::newRow("too deep") << nested(PL::maxDepth + 5);
        QTest::newRow("strings unterminated quote") << QByteArray("\"a\" = \"b;\n");
        QTest::newRow("strings unterminated comment") << QByteArray("/* \"a\" = \"b\";");
        // The second entry is well formed, so this also shows that one bad entry refuses the whole
        // table.
        QTest::newRow("strings missing semicolon") << QByteArray("\"a\" = \"b\"\n\"c\" = \"d\";");
        QTest::newRow("strings bad utf8") << QByteArray("\"a\" = \"\xff\xfe\xfd\";");
        QTest::newRow("strings bad escape") << QByteArray("\"a\" = \"\\Uzz\";");
        QTest::newRow("over the cap") << QByteArray(PL::maxBytes + 1, ' ');
    }
    void malformedGivesNone()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(PL::parse(bytes), std::nullopt);
    }

    // Inputs the fuzzer once crashed on (bench/fuzz): each must now read as none.
    void formerCrashersAreRefused()
    {
        const QDir dir(test::fixturesDir() + QStringLiteral("/apps/crashers/property_list"));
        const QStringList files = dir.entryList(QDir::Files);
        // Without this check an empty or missing folder would let the loop pass with nothing
        // tested.
        QVERIFY(!files.isEmpty());
        for (const QString& f : files) {
            QFile file(dir.filePath(f));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!PL::parse(file.readAll()), qPrintable(f));
        }
    }

    // The counterpart of the "too deep" row: exactly maxDepth arrays must still parse, so the
    // limit is inclusive.
    void depthUpToTheLimitIsAccepted() { QVERIFY(PL::parse(nested(PL::maxDepth))); }

    void readRefusesWhatIsNotASmallRegularFile()
    {
        test::TestTree tree;
        const Path ok = tree.file(Path("ok.plist"), sampleXml);
        QVERIFY(PL::readDictionary(ok));
        // A valid list padded past the cap is not read at all.
        QByteArray big = sampleXml;
        // Line breaks after the closing tag leave the XML valid, so size is the only ground for
        // refusal. The padding alone is maxBytes long, which puts the total over the cap by the
        // length of the sample.
        big.append(QByteArray(PL::maxBytes, '\n'));
        QCOMPARE(PL::read(tree.file(Path("big.plist"), big)), std::nullopt);
        QCOMPARE(PL::read(tree.path("missing.plist")), std::nullopt);
        QCOMPARE(PL::read(tree.folder("dir.plist")), std::nullopt);
        // A named pipe with no writer must neither hang nor count as a file.
        const Path fifo = tree.path("pipe.plist");
        // Opening a pipe for reading normally blocks until a writer appears, so a plain open in
        // the reader would stall the test here.
        QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
        QCOMPARE(PL::read(fifo), std::nullopt);
        // A top level that is not a dictionary is refused by readDictionary only.
        const Path arr = tree.file(Path("arr.plist"), nested(1));
        QVERIFY(PL::read(arr));
        QCOMPARE(PL::readDictionary(arr), std::nullopt);
    }
};

QV_TEST_MAIN_CORE(TestPropertyList)
#include "test_property_list.moc"
