#include "SimilarFixtures.h"
#include "duplicates/SimilarImageScanner.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <sys/stat.h>

using namespace qv;
using namespace qv::SimilarImageScanner;
using test::TestTree;
using test::Variant;

namespace {

SimilarFile member(const char* path, double sharpness, qint64 width, qint64 height = 1, qint64 size = 100)
{
    return SimilarFile { Path(path), size, std::nullopt, width, height, sharpness };
}

QStringList names(const QList<SimilarFile>& files)
{
    QStringList out;
    for (const SimilarFile& f : files)
        out << QString::fromStdString(f.url.filename().string());
    return out;
}

QString q(const Path& p)
{
    return QFile::decodeName(QByteArray::fromStdString(p.native()));
}

qint64 allocated(const Path& p)
{
    struct stat st { };
    ::stat(p.c_str(), &st);
    return qint64(st.st_blocks) * 512;
}

} // namespace

class TestSimilarScanner : public QObject {
    Q_OBJECT

private slots:
    void sharpness()
    {
        QImage flat(300, 200, QImage::Format_RGB32);
        flat.fill(QColor(90, 120, 200));
        QCOMPARE(sharpnessScore(flat), 0.0);
        QCOMPARE(sharpnessScore(QImage()), 0.0);
        const QImage sharp = test::seededPicture(7, 256, 256);
        const QImage blurred = sharp.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                   .scaled(256, 256, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QVERIFY(sharpnessScore(blurred) >= 0);
        QVERIFY2(sharpnessScore(sharp) > 2 * sharpnessScore(blurred),
            qPrintable(QStringLiteral("%1 vs %2").arg(sharpnessScore(sharp)).arg(sharpnessScore(blurred))));
    }

    void bestFirst_data()
    {
        QTest::addColumn<QList<SimilarFile>>("files");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("sharper wins over pixels")
            << QList { member("/a", 1.0, 100), member("/b", 1.5, 10) } << QStringList { "b", "a" };
        QTest::newRow("within 0.01, more pixels")
            << QList { member("/a", 1.005, 100), member("/b", 1.0, 200) } << QStringList { "b", "a" };
        QTest::newRow("equal pixels, larger file")
            << QList { member("/a", 1.0, 100, 1, 10), member("/b", 1.0, 100, 1, 20) } << QStringList { "b", "a" };
        QTest::newRow("equal keeps order") << QList { member("/a", 1.0, 100), member("/b", 1.0, 100),
            member("/c", 1.0, 100) } << QStringList { "a", "b", "c" };
        // A before B, B before C, C before A: any order of the three is a valid answer, but it must be one.
        QTest::newRow("cycle") << QList { member("/a", 0.000, 300), member("/b", 0.008, 200), member("/c", 0.016, 100) }
                               << QStringList();
    }
    void bestFirst()
    {
        QFETCH(QList<SimilarFile>, files);
        QFETCH(QStringList, expected);
        const SimilarGroup g = SimilarGroup::make(files);
        QCOMPARE(g.files.size(), files.size());
        if (expected.isEmpty()) {
            QStringList sorted = names(g.files);
            sorted.sort();
            QCOMPARE(sorted, names(files));
        } else {
            QCOMPARE(names(g.files), expected);
        }
    }

    void groupIds()
    {
        const SimilarGroup ab = SimilarGroup::make({ member("/p/a.jpg", 1, 1), member("/p/b.jpg", 2, 1) });
        const SimilarGroup ba = SimilarGroup::make({ member("/p/b.jpg", 2, 1), member("/p/a.jpg", 1, 1) });
        const SimilarGroup abc
            = SimilarGroup::make({ member("/p/a.jpg", 1, 1), member("/p/b.jpg", 2, 1), member("/p/c.jpg", 2, 1) });
        QVERIFY(QRegularExpression(QStringLiteral("^similar-[0-9a-f]{16}$")).match(ab.id).hasMatch());
        QCOMPARE(ab.id, ba.id);
        QVERIFY(ab.id != abc.id);
    }

    // Pairs given by a table of distances, so the joining is exact.
    void joining()
    {
        const QList<SimilarFile> files { member("/a", 1, 1), member("/b", 1, 1), member("/c", 1, 1), member("/d", 1, 1),
            member("/e", 1, 1) };
        // a-b and b-c close, a-c far: one group of three; d-e exactly at the threshold: not joined.
        const auto distance = [](int i, int j) -> std::optional<float> {
            if ((i == 0 && j == 1) || (i == 1 && j == 2))
                return 0.1f;
            if (i == 3 && j == 4)
                return 0.32f;
            if (i == 0 && j == 4)
                return std::nullopt; // a failed distance joins nothing
            return 0.9f;
        };
        const QList<SimilarGroup> groups = groupSimilar(files, distance, 0.32f, nullptr);
        QCOMPARE(groups.size(), 1);
        QCOMPARE(names(groups[0].files), (QStringList { "a", "b", "c" }));

        // A stop during the comparison keeps what was joined before it.
        const ScanTokenPtr token = makeScanToken();
        int calls = 0;
        const auto stopping = [&](int i, int j) -> std::optional<float> {
            if (++calls == 2)
                token->cancel();
            return distance(i, j);
        };
        const QList<SimilarGroup> partial = groupSimilar(files, stopping, 0.32f, token);
        QCOMPARE(partial.size(), 1);
        QCOMPARE(names(partial[0].files), (QStringList { "a", "b" }));
    }

    void groupOrder()
    {
        const qint64 MiB = 1 << 20;
        const SimilarFile big { Path("/big"), 10 * MiB, std::nullopt, 10, 10, 9 };
        const SimilarFile two1 { Path("/two1"), 2 * MiB, std::nullopt, 10, 10, 1 };
        const SimilarFile two2 { Path("/two2"), 2 * MiB, std::nullopt, 10, 10, 0 };
        const SimilarFile one { Path("/one"), 1 * MiB, std::nullopt, 10, 10, 9 };
        const SimilarFile three { Path("/three"), 3 * MiB, std::nullopt, 10, 10, 0 };
        const SimilarGroup first = SimilarGroup::make({ big, two1, two2 });
        const SimilarGroup second = SimilarGroup::make({ one, three });
        QCOMPARE(first.reclaimable(), 4 * MiB);
        QCOMPARE(second.reclaimable(), 3 * MiB);
        QVERIFY(SimilarGroup::sortsBefore(first, second));
        QVERIFY(!SimilarGroup::sortsBefore(second, first));
        const SimilarGroup more = SimilarGroup::make({ one, two1, two2, SimilarFile { Path("/x"), 0, {}, 1, 1, 0 } });
        const SimilarGroup fewer = SimilarGroup::make({ one, three, SimilarFile { Path("/y"), MiB, {}, 1, 1, 0 } });
        QCOMPARE(more.reclaimable(), fewer.reclaimable());
        QVERIFY(SimilarGroup::sortsBefore(more, fewer));
    }

    void collection()
    {
        TestTree t;
        const QImage picture = test::seededPicture(3, 120, 90);
        const Path a = t.path("Pictures/a.png");
        t.folder("Pictures/sub");
        QVERIFY(test::save(picture, q(a)));
        QVERIFY(test::save(picture, q(t.path("Pictures/sub/UPPER.JPG"))));
        QVERIFY(test::save(picture, q(t.path("Pictures/sub/Mixed.Tiff"))));
        t.file(QStringLiteral("Pictures/broken.png"), 5000); // no readable pixel size
        t.file(QStringLiteral("Pictures/notes.txt"), 5000);
        t.symlink(QStringLiteral("Pictures/link.jpg"), a);
        t.folder("Elsewhere");
        QVERIFY(test::save(picture, q(t.path("Elsewhere/other.png"))));
        t.symlink(QStringLiteral("Pictures/folder-link"), t.path("Elsewhere"));

        const QList<Path> roots { t.path("Pictures"), t.path("Pictures/sub") };
        QList<SimilarFile> found = collectImages(roots, 600, 0, nullptr);
        QStringList got = names(found);
        got.sort();
        QCOMPARE(got, (QStringList { "Mixed.Tiff", "UPPER.JPG", "a.png" }));
        for (const SimilarFile& f : found) {
            QCOMPARE(f.width, 120);
            QCOMPARE(f.height, 90);
            QCOMPARE(f.size, allocated(f.url));
            // Stamped with the file's identity as it stands, for the removal's check.
            QCOMPARE(FileStamp::read(f.url), std::optional(f.stamp));
            QVERIFY(f.stamp.matches(f.url));
        }

        // The size floor is inclusive.
        const qint64 exact = allocated(a);
        QVERIFY(names(collectImages({ t.path("Pictures") }, 600, exact, nullptr)).contains("a.png"));
        QVERIFY(!names(collectImages({ t.path("Pictures") }, 600, exact + 1, nullptr)).contains("a.png"));

        // The cap ends the collection: the second root is never visited.
        const QList<SimilarFile> capped = collectImages({ t.path("Pictures"), t.path("Elsewhere") }, 2, 0, nullptr);
        QCOMPARE(capped.size(), 2);
        QVERIFY(!names(capped).contains("other.png"));

        // A stop during collection gives nothing to scan.
        const ScanTokenPtr token = makeScanToken();
        token->cancel();
        QVERIFY(collectImages(roots, 600, 0, token).isEmpty());
        QVERIFY(runScan(roots, Options { 600, 0, 0.32f }, token).isEmpty());
    }

    void scansCopiesTogether()
    {
        TestTree t;
        t.folder("Pictures");
        for (quint32 seed : { 41u, 42u, 43u }) {
            const QImage original = test::seededPicture(seed);
            QVERIFY(test::save(original, q(t.path(QStringLiteral("Pictures/%1.png").arg(seed)))));
            QVERIFY(test::save(
                test::variant(original, Variant::half), q(t.path(QStringLiteral("Pictures/%1-half.jpg").arg(seed)))));
            QVERIFY(test::save(
                test::variant(original, Variant::grey), q(t.path(QStringLiteral("Pictures/%1-grey.png").arg(seed)))));
        }
        QVERIFY(test::save(test::seededPicture(99), q(t.path("Pictures/alone.png"))));
        QList<Progress> reports;
        std::mutex lock;
        const QList<SimilarGroup> groups
            = runScan({ t.path("Pictures") }, Options { 600, 0, 0.32f }, nullptr, [&](Progress p) {
                  std::scoped_lock guard(lock);
                  reports << p;
              });
        QCOMPARE(groups.size(), 3);
        for (const SimilarGroup& g : groups) {
            QCOMPARE(g.files.size(), 3);
            const QString seed = names(g.files).first().left(2);
            for (const QString& name : names(g.files))
                QVERIFY2(name.startsWith(seed), qPrintable(name));
            for (qsizetype i = 1; i < g.files.size(); ++i)
                QVERIFY(!SimilarFile::sortsBefore(g.files[i], g.files[i - 1]));
            QVERIFY(g.files.first().sharpness > 0);
        }
        QVERIFY(!reports.isEmpty());
        QCOMPARE(reports.first().ratio, 0.02);
        QCOMPARE(reports.last().ratio, 1.0);
        QCOMPARE(reports.last().phase, QStringLiteral("整理结果…"));

        // The application's call: the same groups, every report on this thread before the result.
        QList<Progress> posted;
        const QList<SimilarGroup> awaited
            = QCoro::waitFor(scan({ t.path("Pictures") }, Options { 600, 0, 0.32f }, nullptr, [&](Progress p) {
                  QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
                  posted << p;
              }));
        QCOMPARE(awaited.size(), 3);
        QCOMPARE(posted.last().ratio, 1.0);
        // Only the profile's folders that exist, in order.
        t.folder("Downloads");
        QCOMPARE(defaultRoots(), (QList<Path> { t.path("Pictures"), t.path("Downloads") }));

        // One usable image: nothing, and no final report.
        TestTree lone;
        lone.folder("Pictures");
        QVERIFY(test::save(test::seededPicture(5), q(lone.path("Pictures/only.png"))));
        lone.file(QStringLiteral("Pictures/fake.jpg"), 100);
        reports.clear();
        QVERIFY(runScan({ lone.path("Pictures") }, Options { 600, 0, 0.32f }, nullptr, [&](Progress p) {
            reports << p;
        }).isEmpty());
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.last().ratio, 0.02);
    }
};

QV_TEST_MAIN_CORE(TestSimilarScanner)
#include "test_similar_scanner.moc"
