/*
 * Checks what ThumbCache promises: the first size asked for a file is the one it keeps, a failed
 * load leaves no entry behind, and the total cost stays within the limit given at construction.
 * The tests share one temporary folder but write different file names, so no test meets another's
 * picture. The last one also compares the address of the shared instance as seen from pool
 * threads.
 */
#include "SimilarFixtures.h"
#include "duplicates/ThumbCache.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent>

using namespace qv;

namespace {

Path pathOf(const QString& s)
{
    return Path(QFile::encodeName(s).toStdString());
}

} // namespace

class TestThumbCache : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void firstSizeWinsAtItsCost()
    {
        ThumbCache cache(ThumbCache::costLimit);
        // A long thin picture: the cost follows the requested square, not the thumbnail.
        const Path file = pathOf(dir.filePath("wide.png"));
        QVERIFY(test::save(test::seededPicture(1, 1000, 100), dir.filePath("wide.png")));
        const QImage first = cache.image(file, 240);
        QCOMPARE(first.size(), QSize(240, 24));
        // 240 × 240 × 4 bytes = 230,400, while the 240 by 24 picture itself would need only
        // 23,040.
        QCOMPARE(cache.cache().totalCost(), 230'400);
        // The key is made from the file alone, so a request for 60 finds the entry stored for 240.
        // The equal cacheKey shows the same image data, not a second decode.
        const QImage second = cache.image(file, 60);
        QCOMPARE(second.size(), QSize(240, 24));
        QCOMPARE(second.cacheKey(), first.cacheKey());
        QCOMPARE(cache.cache().find(ThumbCache::key(file))->size(), QSize(240, 24));
    }

    void failuresAreRetried()
    {
        ThumbCache cache(ThumbCache::costLimit);
        const QString name = dir.filePath("later.png");
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("plain text, no image");
        f.close();
        QVERIFY(cache.image(pathOf(name), 240).isNull());
        QCOMPARE(cache.cache().size(), 0);
        // The good picture reuses the name, so a failure remembered under that key would make the
        // next call null again.
        QVERIFY(QFile::remove(name));
        QVERIFY(test::save(test::seededPicture(2, 300, 300), name));
        QCOMPARE(cache.image(pathOf(name), 240).size(), QSize(240, 240));
    }

    void boundedAndShared()
    {
        // Room for two thumbnails of 100: the third pushes one out.
        ThumbCache cache(2 * 100 * 100 * 4);
        for (int i = 0; i < 3; ++i) {
            const QString name = dir.filePath(QStringLiteral("b%1.png").arg(i));
            QVERIFY(test::save(test::seededPicture(quint32(10 + i), 200, 200), name));
            QVERIFY(!cache.image(pathOf(name), 100).isNull());
        }
        QCOMPARE(cache.cache().size(), 2);
        QVERIFY(cache.cache().totalCost() <= cache.cache().maxCost());

        // First use from many threads at once still makes one instance with the shared limit.
        const QList<int> ids { 0, 1, 2, 3, 4, 5, 6, 7 };
        const QList<quintptr> seen
            = QtConcurrent::blockingMapped(ids, [](int) { return quintptr(&ThumbCache::shared()); });
        for (quintptr p : seen)
            QCOMPARE(p, quintptr(&ThumbCache::shared()));
        // 64 × 1024 × 1024 = 67,108,864.
        QCOMPARE(ThumbCache::shared().cache().maxCost(), 67'108'864);
    }
};

QV_TEST_MAIN_CORE(TestThumbCache)
#include "test_thumb_cache.moc"
