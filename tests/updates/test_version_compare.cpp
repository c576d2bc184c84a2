/*
 * Checks version comparison, and the parsing beneath it, with tables of texts. A version is split
 * into a head of dot-separated numbers and a suffix: heads compare by value, with missing
 * components read as zero, and equal heads fall back on the suffixes, which compare token by
 * token. Having no suffix counts as newer than having one. The parse and token tests fix these
 * steps on their own, which helps to tell where a failing comparison goes wrong.
 */
#include "support/TestMain.h"
#include "updates/VersionCompare.h"

using namespace qv;
using namespace qv::UpdateChecker;

class TestVersionCompare : public QObject {
    Q_OBJECT
private slots:
    void compare_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        // Result 1 means that the first text is the newer one, -1 the older one and 0 that they
        // rank the same.
        auto row
            = [](const char* name, const QString& a, const QString& b, int r) { QTest::newRow(name) << a << b << r; };
        row("patch 10 after 9", "1.2.10", "1.2.9", 1);
        row("10 after 9", "10", "9", 1);
        row("trailing zero", "1.0", "1", 0);
        row("many zeros", "1.0.0.0", "1", 0);
        row("leading zero", "1.02", "1.2", 0);
        row("extra component", "1.0.1", "1.0", 1);
        row("release after beta", "2.0", "2.0b3", 1);
        row("beta before release", "2.0b3", "2.0", -1);
        row("suffix case", "2.0b3", "2.0B3", 0);
        row("beta digits by value", "2.0b10", "2.0b9", 1);
        row("rc after b", "2.0rc1", "2.0b1", 1);
        row("beta after alpha", "2.0 beta", "2.0 alpha", 1);
        row("fewer tokens older", "1.0b", "1.0b1", -1);
        row("build in parentheses older", "1.2 (345)", "1.2", -1);
        // Both heads are 1.2, so the suffixes decide: " (" is equal, then 345 is less than 346.
        row("build numbers", "1.2 (345)", "1.2 (346)", -1);
        row("white space ignored", " 1.4\n", "1.4", 0);
        // A leading letter leaves the head empty. Its missing first component reads as 0, which is
        // less than 1, so the 2 after the letter never counts.
        row("letter first", "V2.0", "1.0", -1);
        row("dash against version", "\u2014", "1.0", -1);
        row("dash against empty", "\u2014", "", -1);
        row("empty against empty", "", "", 0);
        // A component that does not fit in 64 bits reads as 0, so this is 1.0; the next row holds
        // the largest value that still fits.
        row("component too large", "1.99999999999999999999", "1.0", 0);
        row("largest component", "9223372036854775807", "9223372036854775806", 1);
        // Empty pieces between dots are dropped, not read as zero: "1..2" is 1 and 2, not 1, 0 and
        // 2.
        row("dots collapse", "1..2", "1.2", 0);
        row("leading dot", ".5", "5", 0);
        // Numerals outside the basic plane are numeric, so they stay in the head (and read as 0).
        row("double-struck two in head", QString::fromUcs4(U"1.\U0001D7DA"), "1", 0);
        row("double-struck two vs one", QString::fromUcs4(U"1.\U0001D7DA"), "1.1", -1);
        row("roman numeral in head", QString::fromUcs4(U"2.\u216B"), "2.0", 0);
        // The superscript stays in the head, but makes its whole piece unreadable as a number, so
        // the piece is 0 and not 3.
        row("superscript makes its piece 0", QString::fromUcs4(U"3\u00B2"), "3", -1);
        row("superscript piece reads 0", QString::fromUcs4(U"3\u00B2.1"), "0.1", 0);
        // In a suffix, a non-ASCII numeral run is compared as text.
        row("suffix numeral as text", QString::fromUcs4(U"1.0b\U0001D7DA"), QString::fromUcs4(U"1.0b\U0001D7D9"), 1);
        row("composed equals decomposed", QString::fromUcs4(U"1.0-\u00E9"), QString::fromUcs4(U"1.0-e\u0301"), 0);
        // UTF-16 units would order these the other way, since the surrogate 0xD800 is below
        // 0xFF21. Compared by code point, 0x10000 is the larger.
        row("scalar order above surrogates", QString::fromUcs4(U"1.0-\U00010000"), QString::fromUcs4(U"1.0-\uFF21"), 1);
        row("marks in either order", QString::fromUcs4(U"1.0-e\u0316\u0301"), QString::fromUcs4(U"1.0-e\u0301\u0316"),
            0);
        // A run of marks too long to reorder as one: compared by what follows it, and fast.
        QString marks;
        // Alternates two marks of different combining classes, so canonical ordering would have to
        // move marks across the whole run.
        for (int i = 0; i < 100000; ++i)
            marks += QChar(i % 2 ? u'\u0301' : u'\u0316');
        row("long run of marks, then b or c", "1.0a" + marks + "b", "1.0a" + marks + "c", -1);
        row("long run of marks, same", "1.0a" + marks + "b", "1.0a" + marks + "b", 0);
        row("long run of marks, one fewer", "1.0a" + marks.left(marks.size() - 1), "1.0a" + marks, -1);
        row("surrogate pairs among the marks", "1.0a" + marks + QString::fromUcs4(U"\U0001D167b"),
            "1.0a" + marks + QString::fromUcs4(U"\U0001D167c"), -1);
    }
    void compare()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(compareVersions(a, b), expected);
        // The swapped call must give the opposite sign, so each row also covers its mirror image.
        QCOMPARE(compareVersions(b, a), -expected);
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qint64>>("components");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("plain") << "1.2.10" << QList<qint64> { 1, 2, 10 } << "";
        QTest::newRow("space keeps") << "2.0 beta" << QList<qint64> { 2, 0 } << " beta";
        QTest::newRow("dash") << "2.0-rc1" << QList<qint64> { 2, 0 } << "-rc1";
        QTest::newRow("letter first") << "V2.0" << QList<qint64> {} << "V2.0";
        QTest::newRow("trailing dot") << "5." << QList<qint64> { 5 } << "";
        // Once the suffix has begun, dots no longer separate components: "b.2" stays whole and the
        // 2 does not become a number of the head.
        QTest::newRow("suffix keeps dots") << "1b.2" << QList<qint64> { 1 } << "b.2";
        QTest::newRow("non-BMP numeral") << QString::fromUcs4(U"4.\U0001D7DAx") << QList<qint64> { 4, 0 } << "x";
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QList<qint64>, components);
        QFETCH(QString, suffix);
        const ParsedVersion v = parseVersion(text);
        QCOMPARE(v.components, components);
        QCOMPARE(v.suffix, suffix);
    }

    void tokens()
    {
        // Tokens are the longest runs of numerals or of anything else, and joined together they
        // give back the input.
        QCOMPARE(tokenize(QStringLiteral("beta12rc")), (QStringList { "beta", "12", "rc" }));
        QCOMPARE(tokenize(QStringLiteral(" (1234)")), (QStringList { " (", "1234", ")" }));
        // Numerals outside ASCII form runs of their own too, and each surrogate pair stays in one
        // piece.
        QCOMPARE(tokenize(QString::fromUcs4(U"b\U0001D7DA\U0001D7DAc")),
            (QStringList { "b", QString::fromUcs4(U"\U0001D7DA\U0001D7DA"), "c" }));
        QCOMPARE(tokenize(QString()), QStringList {});
        QCOMPARE(compareTokens(QStringLiteral("b+1"), QStringLiteral("b-1")), -1); // "+" sorts before "-"
    }
};

QV_TEST_MAIN_CORE(TestVersionCompare)
#include "test_version_compare.moc"
