/*
 * Checks how pictures are read and compared: size from the header, scaled decoding, HEIC, damaged
 * or absurd input, unchanged access times, and the distance between feature prints. The cases
 * generate their pictures from seeds, write them to one temporary folder and read them back
 * through ImageReader. The last case works mostly in memory and holds edited copies and unrelated
 * pictures against one threshold. That folder is shared by all cases, so each uses file names of
 * its own.
 */
#include "AccessTimes.h"
#include "SimilarFixtures.h"
#include "platform/FeaturePrint.h"
#include "platform/ImageReader.h"
#include "platform/ReadOpen.h"
#include "support/TestMain.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <libheif/heif.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using namespace qv::platform;
using test::Variant;

namespace {

// Uses Qt's file name encoding, so the path has the same bytes as the one QFile opens.
Path pathOf(const QString& s)
{
    return Path(QFile::encodeName(s).toStdString());
}

// The QVERIFY returns from this helper only, so a case carries on after a failed open. The file is
// flushed and closed when f goes out of scope.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Encodes the picture as HEIC with libheif's own encoder; false when none is installed.
bool writeHeic(const QImage& picture, const QString& path)
{
    // Three bytes per pixel without alpha, the layout of the interleaved RGB plane that is filled
    // below.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    // The chain stops at the first failure, so encoder or image may still be null afterwards; the
    // releases at the end test for that.
    bool ok = heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok
        && heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code
            == heif_error_Ok
        && heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8).code == heif_error_Ok;
    if (ok) {
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        // Copied row by row because the two sides pad their rows differently: QImage rounds up to
        // 4 bytes (a width of 801 gives 2403 bytes of pixels in a 2404-byte row), while libheif
        // reports its own stride.
        for (int y = 0; y < rgb.height(); ++y)
            memcpy(plane + y * stride, rgb.constScanLine(y), size_t(rgb.width() * 3));
        heif_encoder_set_lossy_quality(encoder, 80);
        ok = heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok
            && heif_context_write_to_file(context, QFile::encodeName(path).constData()).code == heif_error_Ok;
    }
    if (image)
        heif_image_release(image);
    if (encoder)
        heif_encoder_release(encoder);
    // Reached on success and failure alike, after the image and the encoder have been released.
    heif_context_free(context);
    return ok;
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
        // Half the data may decode to a partial picture or to none. Both are accepted, as long as
        // the result respects the limit.
        QVERIFY(partial.isNull() || std::max(partial.width(), partial.height()) <= 256);

        writeBytes(at("text.png"), "not an image at all");
        QCOMPARE(ImageReader::pixelSize(pathOf(at("text.png"))), QSize(0, 0));
        // A missing file gives the same answer as an unreadable one: 0 × 0, not the invalid
        // QSize() of -1 × -1.
        QCOMPARE(ImageReader::pixelSize(pathOf(at("missing.png"))), QSize(0, 0));
    }

    // Headers that claim nothing or far too much are refused before any allocation.
    void absurdHeaders_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("0 x 0") << QByteArray("P5\n0 0\n255\n");
        // At one byte per pixel this header asks for 10,000,000,000 bytes, with only 64 behind it.
        QTest::newRow("100000 x 100000") << QByteArray("P5\n100000 100000\n255\n") + QByteArray(64, '\x7f');
    }
    void absurdHeaders()
    {
        QFETCH(QByteArray, bytes);
        // Each data row overwrites the same file.
        writeBytes(at("absurd.pgm"), bytes);
        QCOMPARE(ImageReader::pixelSize(pathOf(at("absurd.pgm"))), QSize(0, 0));
        QVERIFY(ImageReader::scaledToFit(pathOf(at("absurd.pgm")), 256).isNull());
        QVERIFY(ImageReader::scaledToCover(pathOf(at("absurd.pgm")), QSize(256, 256)).isNull());
    }

    void scaledDecodes()
    {
        QVERIFY(test::save(test::seededPicture(2, 2000, 1500), at("photo.jpg")));
        const Path photo = pathOf(at("photo.jpg"));
        // The longer side becomes 256: the factor is 256 / 2000 = 0.128, and 1500 × 0.128 = 192.
        QCOMPARE(ImageReader::scaledToFit(photo, 256).size(), QSize(256, 192));
        // To cover the box the shorter side becomes 256, and the width 2000 × 256 / 1500 = 341.3
        // is rounded up to 342, so it never falls short.
        QCOMPARE(ImageReader::scaledToCover(photo, QSize(256, 256)).size(), QSize(342, 256));
        // Never enlarged.
        QCOMPARE(ImageReader::scaledToFit(photo, 4000).size(), QSize(2000, 1500));
        QVERIFY(ImageReader::scaledToFit(photo, 0).isNull());
        // The tighter side decides: 100 / 1500 is smaller than 500 / 2000, and 2000 × 100 / 1500 =
        // 133.3 gives 133, inside the box.
        QCOMPARE(ImageReader::scaledWithin(photo, QSize(500, 100)).size(), QSize(133, 100));

        // A FIFO named like an image is never opened for decoding (it would block).
        QVERIFY(::mkfifo(QFile::encodeName(at("pipe.jpg")).constData(), 0600) == 0);
        QCOMPARE(ImageReader::pixelSize(pathOf(at("pipe.jpg"))), QSize(0, 0));
        QVERIFY(ImageReader::scaledToFit(pathOf(at("pipe.jpg")), 256).isNull());
    }

    void heic()
    {
        const QImage picture = test::seededPicture(8, 800, 600);
        // Here an HEVC encoder is required; without one the case fails, whereas
        // readingKeepsAccessTimes only leaves HEIC out.
        QVERIFY(writeHeic(picture, at("photo.heic")));
        // Recognised by content, whatever the name says.
        QVERIFY(QFile::copy(at("photo.heic"), at("renamed.jpg")));
        for (const char* name : { "photo.heic", "renamed.jpg" }) {
            const Path file = pathOf(at(QString::fromLatin1(name)));
            QCOMPARE(ImageReader::pixelSize(file), QSize(800, 600));
            const QImage small = ImageReader::scaledToFit(file, 256);
            QCOMPARE(small.size(), QSize(256, 192));
            // 300 / 600 halves both sides exactly, so no rounding is involved.
            QCOMPARE(ImageReader::scaledToCover(file, QSize(300, 300)).size(), QSize(400, 300));
            // The decoded pixels are the picture's: its print matches the original's.
            const auto original = makeFeaturePrint(picture.scaled(256, 192));
            // HEIC at quality 80 is lossy, so the pixels cannot be compared one by one. The limit
            // of 0.1 is much tighter than the 0.32 that separates copies from other pictures
            // below.
            QVERIFY(original->distance(*makeFeaturePrint(small)) < 0.1f);
        }
        QFile heic(at("photo.heic"));
        QVERIFY(heic.open(QIODevice::ReadOnly));
        writeBytes(at("cut.heic"), heic.read(heic.size() / 3));
        // Unlike the halved JPEG, a HEIC cut to a third must give no picture at all.
        QVERIFY(ImageReader::scaledToFit(pathOf(at("cut.heic")), 256).isNull());
    }

    // Reading a picture, HEIC included, leaves its access time where it was.
    void readingKeepsAccessTimes()
    {
        const QImage picture = test::seededPicture(9, 640, 480);
        QVERIFY(test::save(picture, at("keep.jpg")));
        QVERIFY(test::save(picture, at("keep.png")));
        QList<Path> files { pathOf(at("keep.jpg")), pathOf(at("keep.png")) };
        if (writeHeic(picture, at("keep.heic")))
            files << pathOf(at("keep.heic"));
        // Taken before the first read, so the size query and the three scaled decodes below are
        // all covered.
        const QHash<QString, qint64> before = test::accessedLongAgo(files);
        for (const Path& f : files) {
            QCOMPARE(ImageReader::pixelSize(f), QSize(640, 480));
            QVERIFY(!ImageReader::scaledToFit(f, 256).isNull());
            QVERIFY(!ImageReader::scaledToCover(f, QSize(100, 100)).isNull());
            QVERIFY(!ImageReader::scaledWithin(f, QSize(300, 200)).isNull());
        }
        QCOMPARE(test::accessedSince(before), QStringList());
    }

    // Another user's file cannot be opened with O_NOATIME (EPERM): it is still read, without the flag.
    void readsWhatItDoesNotOwn()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to read as another user");
        QVERIFY(test::save(test::seededPicture(2, 64, 48), at("theirs.png")));
        // QTemporaryDir creates its folder for the owner alone. Other users need the execute bit
        // on it to reach the file inside.
        QVERIFY(QFile::setPermissions(dir.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                | QFile::ReadOther | QFile::ExeOther));
        const Path file = pathOf(at("theirs.png"));
        // The change of user cannot be undone, so it happens in a child. Its exit code tells the
        // parent what went wrong: 1 for the open, 2 for the size, 3 for the change of user.
        const pid_t child = ::fork();
        if (child == 0) {
            // The group goes first, since after setuid() the process no longer has the right to
            // change it. _exit() skips the destructors and exit handlers inherited from the
            // parent, which could otherwise remove the shared folder.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            const int fd = openForReading(file);
            if (fd < 0)
                ::_exit(1);
            ::close(fd);
            ::_exit(ImageReader::pixelSize(file) == QSize(64, 48) ? 0 : 2);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // The exit status means something only if the child ended by itself; a crash by signal
        // fails here.
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void copiesMatchAndOthersDoNot()
    {
        constexpr float threshold = 0.32f;
        // Start values for a running maximum and minimum, which serve only the summary line logged
        // after the loops.
        float worstCopy = 0, closestOther = 10;
        for (quint32 seed = 10; seed < 22; ++seed) {
            const QImage original = test::seededPicture(seed);
            // The prints are made from reduced pictures, about the size a scaled decode would
            // give, not from the full ones.
            const auto print = makeFeaturePrint(original.scaled(256, 192, Qt::KeepAspectRatio));
            QVERIFY(print);
            for (Variant v : { Variant::half, Variant::quarter, Variant::jpeg40, Variant::crop90, Variant::grey }) {
                const QImage copy = test::variant(original, v);
                // A square box that keeps the aspect ratio, so a variant of another shape is not
                // distorted.
                const auto other = makeFeaturePrint(copy.scaled(256, 256, Qt::KeepAspectRatio));
                QVERIFY(other);
                const float d = print->distance(*other);
                worstCopy = std::max(worstCopy, d);
                QVERIFY2(d < threshold,
                    qPrintable(QStringLiteral("seed %1 %2: %3").arg(seed).arg(test::variantName(v)).arg(d)));
            }
            // Starting at seed + 1 compares each pair once: 12 seeds give 66 pairs. The symmetry
            // check at the end covers the other direction.
            for (quint32 unrelated = seed + 1; unrelated < 22; ++unrelated) {
                const auto other = makeFeaturePrint(test::seededPicture(unrelated).scaled(256, 192));
                const float d = print->distance(*other);
                closestOther = std::min(closestOther, d);
                QVERIFY2(d > threshold, qPrintable(QStringLiteral("seeds %1 %2: %3").arg(seed).arg(unrelated).arg(d)));
            }
        }
        qInfo("farthest copy %.3f, closest unrelated %.3f", double(worstCopy), double(closestOther));
        // No picture, no print: the result is null, so callers have to test it before using it.
        QVERIFY(!makeFeaturePrint(QImage()));
        // Flat images match only flat images of about the same brightness; transparent shapes are told apart.
        QImage black(64, 64, QImage::Format_RGB32), white(64, 64, QImage::Format_RGB32);
        black.fill(Qt::black);
        white.fill(Qt::white);
        QVERIFY(makeFeaturePrint(black)->distance(*makeFeaturePrint(white)) > threshold);
        QVERIFY(makeFeaturePrint(black)->distance(*makeFeaturePrint(test::seededPicture(4))) > threshold);
        QImage ring(96, 96, QImage::Format_ARGB32), bar(96, 96, QImage::Format_ARGB32);
        // Qt::transparent is black with zero alpha, and both shapes are drawn in black. A print
        // that ignored alpha would see two equal black squares.
        ring.fill(Qt::transparent);
        bar.fill(Qt::transparent);
        {
            // The inner scope ends both painters before the images are read.
            QPainter p(&ring);
            p.setPen(QPen(Qt::black, 12));
            p.drawEllipse(16, 16, 64, 64);
            QPainter b(&bar);
            b.fillRect(40, 0, 16, 96, Qt::black);
        }
        QVERIFY(makeFeaturePrint(ring)->distance(*makeFeaturePrint(bar)) > threshold);
        // Smooth gradients share their structure: their colour and contrast tell them apart, while a greyscale
        // or halved copy of each still matches it.
        const auto gradient = [](QColor top, QColor bottom) {
            QImage image(320, 200, QImage::Format_RGB32);
            QPainter p(&image);
            QLinearGradient g(0, 0, 0, 200);
            g.setColorAt(0, top);
            g.setColorAt(1, bottom);
            p.fillRect(image.rect(), g);
            return image;
        };
        const QList<QImage> gradients { gradient(QColor(60, 90, 160), QColor(5, 10, 30)),
            gradient(QColor(250, 200, 120), QColor(240, 90, 60)), gradient(QColor(255, 255, 255), QColor(0, 0, 0)) };
        for (qsizetype i = 0; i < gradients.size(); ++i) {
            const auto print = makeFeaturePrint(gradients[i]);
            QVERIFY(print->distance(*makeFeaturePrint(test::variant(gradients[i], Variant::grey))) < threshold);
            QVERIFY(print->distance(*makeFeaturePrint(test::variant(gradients[i], Variant::half))) < threshold);
            // All three gradients run from a lighter top to a darker bottom, so each pair must be
            // separated by colour or contrast.
            for (qsizetype j = i + 1; j < gradients.size(); ++j)
                QVERIFY2(print->distance(*makeFeaturePrint(gradients[j])) > threshold,
                    qPrintable(QStringLiteral("gradients %1 %2").arg(i).arg(j)));
        }
        // The distance is symmetric and zero to itself.
        const auto a = makeFeaturePrint(test::seededPicture(5));
        const auto b = makeFeaturePrint(test::seededPicture(6));
        // QCOMPARE allows floats a relative tolerance, which is nil against 0, so the distance has
        // to be exactly zero.
        QCOMPARE(a->distance(*a), 0.0f);
        QCOMPARE(a->distance(*b), b->distance(*a));
    }
};

QV_TEST_MAIN_CORE(TestImageReader)
#include "test_image_reader.moc"
