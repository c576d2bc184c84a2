#include "SimilarFixtures.h"
#include "platform/FeaturePrint.h"
#include "platform/ImageReader.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>

using namespace qv;
using namespace qv::platform;
using test::Variant;

namespace {

Path pathOf(const QString& s)
{
    return Path(QFile::encodeName(s).toStdString());
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class TestImageReader : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString at(const QString& name) const { return dir.filePath(name); }

private slots:
    void headerSizeWithoutDecoding()
    {
        const QImage big = test::seededPicture(1, 1200, 900);
        QVERIFY(test::save(big, at("big.png")));
        QCOMPARE(ImageReader::pixelSize(pathOf(at("big.png"))), QSize(1200, 900));

        QVERIFY(test::save(big, at("big.jpg")));
        QFile jpg(at("big.jpg"));
        QVERIFY(jpg.open(QIODevice::ReadOnly));
        const QByteArray full = jpg.readAll();
        // Cut inside the header, and cut in the middle of the data: the first has no size, neither crashes.
        writeBytes(at("header-cut.jpg"), full.left(20));
        QCOMPARE(ImageReader::pixelSize(pathOf(at("header-cut.jpg"))), QSize(0, 0));
        QVERIFY(ImageReader::scaledToFit(pathOf(at("header-cut.jpg")), 256).isNull());
        writeBytes(at("data-cut.jpg"), full.left(full.size() / 2));
        const QImage partial = ImageReader::scaledToFit(pathOf(at("data-cut.jpg")), 256);
        QVERIFY(partial.isNull() || std::max(partial.width(), partial.height()) <= 256);

        writeBytes(at("text.png"), "not an image at all");
        QCOMPARE(ImageReader::pixelSize(pathOf(at("text.png"))), QSize(0, 0));
        QCOMPARE(ImageReader::pixelSize(pathOf(at("missing.png"))), QSize(0, 0));
    }

    // Headers that claim nothing or far too much are refused before any allocation.
    void absurdHeaders_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("0 x 0") << QByteArray("P5\n0 0\n255\n");
        QTest::newRow("100000 x 100000") << QByteArray("P5\n100000 100000\n255\n") + QByteArray(64, '\x7f');
    }
    void absurdHeaders()
    {
        QFETCH(QByteArray, bytes);
        writeBytes(at("absurd.pgm"), bytes);
        QCOMPARE(ImageReader::pixelSize(pathOf(at("absurd.pgm"))), QSize(0, 0));
        QVERIFY(ImageReader::scaledToFit(pathOf(at("absurd.pgm")), 256).isNull());
        QVERIFY(ImageReader::scaledToCover(pathOf(at("absurd.pgm")), QSize(256, 256)).isNull());
    }

    void scaledDecodes()
    {
        QVERIFY(test::save(test::seededPicture(2, 2000, 1500), at("photo.jpg")));
        const Path photo = pathOf(at("photo.jpg"));
        QCOMPARE(ImageReader::scaledToFit(photo, 256).size(), QSize(256, 192));
        QCOMPARE(ImageReader::scaledToCover(photo, QSize(256, 256)).size(), QSize(342, 256));
        // Never enlarged.
        QCOMPARE(ImageReader::scaledToFit(photo, 4000).size(), QSize(2000, 1500));
        QVERIFY(ImageReader::scaledToFit(photo, 0).isNull());
    }

    void copiesMatchAndOthersDoNot()
    {
        constexpr float threshold = 0.32f;
        float worstCopy = 0, closestOther = 10;
        for (quint32 seed = 10; seed < 22; ++seed) {
            const QImage original = test::seededPicture(seed);
            const auto print = makeFeaturePrint(original.scaled(256, 192, Qt::KeepAspectRatio));
            QVERIFY(print);
            for (Variant v : { Variant::half, Variant::quarter, Variant::jpeg40, Variant::crop90, Variant::grey }) {
                const QImage copy = test::variant(original, v);
                const auto other = makeFeaturePrint(copy.scaled(256, 256, Qt::KeepAspectRatio));
                QVERIFY(other);
                const float d = print->distance(*other);
                worstCopy = std::max(worstCopy, d);
                QVERIFY2(d < threshold,
                    qPrintable(QStringLiteral("seed %1 %2: %3").arg(seed).arg(test::variantName(v)).arg(d)));
            }
            for (quint32 unrelated = seed + 1; unrelated < 22; ++unrelated) {
                const auto other = makeFeaturePrint(test::seededPicture(unrelated).scaled(256, 192));
                const float d = print->distance(*other);
                closestOther = std::min(closestOther, d);
                QVERIFY2(d > threshold, qPrintable(QStringLiteral("seeds %1 %2: %3").arg(seed).arg(unrelated).arg(d)));
            }
        }
        qInfo("farthest copy %.3f, closest unrelated %.3f", double(worstCopy), double(closestOther));
        QVERIFY(!makeFeaturePrint(QImage()));
        // The distance is symmetric and zero to itself.
        const auto a = makeFeaturePrint(test::seededPicture(5));
        const auto b = makeFeaturePrint(test::seededPicture(6));
        QCOMPARE(a->distance(*a), 0.0f);
        QCOMPARE(a->distance(*b), b->distance(*a));
    }
};

QV_TEST_MAIN_CORE(TestImageReader)
#include "test_image_reader.moc"
