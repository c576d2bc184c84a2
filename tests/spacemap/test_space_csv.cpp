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
        QLocale::setDefault(QLocale::c());
    }

    void headerOnlyAndZeroTotal()
    {
        QCOMPARE(SpaceCsv::text({}, 0), SpaceCsv::header());
        QCOMPARE(SpaceCsv::header(), QString("name,path,size_bytes,percent,category,is_directory"));
        // Entries of size 0 in a folder of total 0: the denominator is 1 and every share 0.00.
        const QString csv
            = SpaceCsv::text({ entry("/z/a", 0, SpaceCategory::other), entry("/z/b", 0, SpaceCategory::other) }, 0);
        QCOMPARE(csv.split('\n').mid(1), QStringList({ "a,/z/a,0,0.00,其他,false", "b,/z/b,0,0.00,其他,false" }));
    }

    void suggestedNames()
    {
        QCOMPARE(SpaceCsv::suggestedName(Path("/Users/x/Movies")), QString("Movies.csv"));
        QCOMPARE(SpaceCsv::suggestedName(Path("/")), QString("DiskAnalysis.csv"));
    }
};

QV_TEST_MAIN_CORE(TestSpaceCsv)
#include "test_space_csv.moc"
