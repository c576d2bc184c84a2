/*
 * Checks the CSV text made from a list of entries and a folder's total: a header line, then one
 * row per entry with its name, path, bytes, share, category and folder flag. goldenFile() compares
 * a whole export with a stored fixture, while the other tests pin down single cells, the zero
 * total and the suggested file name. The entries are built by hand, so no scan is needed.
 */
#include "spacemap/SpaceCsv.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QFile>
#include <QLocale>

using namespace qv;

namespace {

DirNode entry(const std::string& path, qint64 size, SpaceCategory c, bool dir = false)
{
    DirNode n;
    n.url = Path(path);
    n.size = size;
    n.category = c;
    n.isDirectory = dir;
    return n;
}

QString golden(const char* name)
{
    QFile f(test::fixturesDir() + "/spacemap/" + name);
    // A fixture that cannot be read gives a text that no export equals, so the comparison fails
    // and shows the reason.
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return QString::fromUtf8(f.readAll());
}

} // namespace

class TestSpaceCsv : public QObject {
    Q_OBJECT
private slots:
    void goldenFile()
    {
        // German grouping and decimal comma must not leak into the figures.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // A comma, quotes, a line feed, a carriage return and a byte that is not UTF-8 each test
        // the cell writer. The sizes add up to 2450, less than the 3000 passed as the total.
        const QList<DirNode> nodes {
            entry("/data/Movies", 600, SpaceCategory::video, true),
            entry("/data/a,b.txt", 200, SpaceCategory::document),
            entry("/data/say \"hi\".mp3", 200, SpaceCategory::audio),
            entry("/data/line\nfeed.zip", 1200, SpaceCategory::archive),
            entry("/data/cr\rname.png", 100, SpaceCategory::image),
            entry("/data/plain.bin", 100, SpaceCategory::other),
            entry("/data/bad\xff.bin", 50, SpaceCategory::other),
        };
        const QString csv = SpaceCsv::text(nodes, 3000);
        QCOMPARE(csv, golden("export.csv"));
        QVERIFY(!csv.endsWith('\n'));
        // The default locale belongs to the whole process, so later tests would otherwise run with
        // the German one.
        QLocale::setDefault(QLocale::c());
    }

    void headerOnlyAndZeroTotal()
    {
        QCOMPARE(SpaceCsv::text({}, 0), SpaceCsv::header());
        QCOMPARE(SpaceCsv::header(), QString("name,path,size_bytes,percent,category,is_directory"));
        // Entries of size 0 in a folder of total 0: the denominator is 1 and every share 0.00.
        const QString csv
            = SpaceCsv::text({ entry("/z/a", 0, SpaceCategory::other), entry("/z/b", 0, SpaceCategory::other) }, 0);
        // mid(1) drops the header line.
        QCOMPARE(csv.split('\n').mid(1), QStringList({ "a,/z/a,0,0.00,其他,false", "b,/z/b,0,0.00,其他,false" }));
    }

    // A name a spreadsheet would run as a formula is shown as text; one that is not UTF-8 is written as the
    // screens show it, so the cell still names the file.
    void textCells_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("cells");
        QTest::newRow("equals") << QByteArray("/d/=SUM(A1).txt") << "'=SUM(A1).txt,/d/=SUM(A1).txt,";
        QTest::newRow("plus") << QByteArray("/d/+1") << "'+1,/d/+1,";
        QTest::newRow("minus") << QByteArray("/d/-rf") << "'-rf,/d/-rf,";
        QTest::newRow("at") << QByteArray("/d/@home") << "'@home,/d/@home,";
        QTest::newRow("tab") << QByteArray("/d/\tx") << "\\tx,/d/\\tx,"; // shown escaped, so no formula
        // The apostrophe goes inside the quotes. The path begins with a slash, so its comma calls
        // for quotes but it gets no apostrophe.
        QTest::newRow("formula with a comma") << QByteArray("/d/=A1,B1") << "\"'=A1,B1\",\"/d/=A1,B1\",";
        QTest::newRow("dash inside") << QByteArray("/d/a-b") << "a-b,/d/a-b,";
        QTest::newRow("GBK name") << QByteArray("/d/\xC4\xE3.png") << "\\xC4\\xE3.png,/d/\\xC4\\xE3.png,";
        QTest::newRow("GBK folder") << QByteArray("/\xB0/\xC4") << "\\xC4,/\\xB0/\\xC4,";
    }
    void textCells()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, cells);
        const QString csv = SpaceCsv::text({ entry(path.toStdString(), 10, SpaceCategory::other) }, 10);
        // Everything after the first line break is the single data row.
        const QString row = csv.section('\n', 1);
        QVERIFY2(row.startsWith(cells), qPrintable(row));
        // Plain UTF-8 decoding would turn C4 into U+FFFD and lose the byte.
        QVERIFY(!row.contains(QChar::ReplacementCharacter));
        QVERIFY(row.endsWith(",10,100.00,其他,false"));
    }

    void suggestedNames()
    {
        QCOMPARE(SpaceCsv::suggestedName(Path("/Users/x/Movies")), QString("Movies.csv"));
        // The root has no name to build on, so a fixed one is used.
        QCOMPARE(SpaceCsv::suggestedName(Path("/")), QString("DiskAnalysis.csv"));
    }
};

QV_TEST_MAIN_CORE(TestSpaceCsv)
#include "test_space_csv.moc"
