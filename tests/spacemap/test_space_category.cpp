/*
 * Checks the space categories: how a file name is sorted into one, which text and colour each
 * carries, and how a Composition of bytes per category ranks its entries. QtTest runs the private
 * slots as tests, and classifies_data() fills the table that classifies() then reads one row at a
 * time. The tests share no state, so their order does not matter. The fixed strings and colours
 * must change together with the code they pin down.
 */
#include "spacemap/SpaceCategory.h"
#include "support/TestMain.h"

using namespace qv;

class TestSpaceCategory : public QObject {
    Q_OBJECT
private slots:
    void classifies_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("category");
        // The last suffix decides, whatever its case: Clip.MP4 is a video, backup.tar.gz an
        // archive, and movie.mp4.part is other because of its last part. A leading dot starts no
        // suffix, so .mp4 is other as well.
        const std::pair<const char*, const char*> rows[] = {
            { "Clip.MP4", "video" },
            { "photo.HEIC", "image" },
            { "notes.Md", "document" },
            { "Installer.dmg", "archive" },
            { "Tool.app", "app" },
            { "README", "other" },
            { ".bashrc", "other" },
            { "ends.with.", "other" },
            { "a.b.xyz", "other" },
            { "main.go", "document" },
            { "config.yaml", "document" },
            { "movie.mp4.part", "other" },
            { "backup.tar.gz", "archive" },
            { "song.FLAC", "audio" },
            { "x.webm", "video" },
            { "x.nef", "image" },
            { "x.html", "document" },
            { "x.h", "document" },
            { ".mp4", "other" },
            { "long.mp4mp4mp4", "other" },
        };
        for (const auto& [name, cat] : rows)
            QTest::newRow(name) << QString::fromUtf8(name) << QString::fromUtf8(cat);
    }
    void classifies()
    {
        QFETCH(QString, name);
        QFETCH(QString, category);
        QCOMPARE(toString(SpaceCategories::classify(name.toStdString())), category);
    }

    void rawValuesAreExact()
    {
        // The match is exact and case-sensitive, and a miss gives nullopt rather than other.
        QVERIFY(spaceCategoryFromString(u"app") == SpaceCategory::app);
        QVERIFY(spaceCategoryFromString(u"Video") == std::nullopt);
        QVERIFY(spaceCategoryFromString(u"apps") == std::nullopt);
        QVERIFY(spaceCategoryFromString(u"") == std::nullopt);
        // A category added to the list must work in both directions, to text and back.
        for (SpaceCategory c : allSpaceCategories)
            QVERIFY(spaceCategoryFromString(toString(c)) == c);
    }

    void titlesAndColours()
    {
        QCOMPARE(SpaceCategories::title(SpaceCategory::video), QStringLiteral("视频"));
        QCOMPARE(SpaceCategories::title(SpaceCategory::archive), QStringLiteral("压缩包"));
        QCOMPARE(SpaceCategories::title(SpaceCategory::other), QStringLiteral("其他"));
        QVERIFY(!SpaceCategories::title(SpaceCategory::audio).isEmpty());
        QCOMPARE(SpaceCategories::color(SpaceCategory::video), QColor(0x5B, 0x8C, 0xFF));
        QCOMPARE(SpaceCategories::color(SpaceCategory::image), QColor(0xE9, 0x71, 0x9F));
        QCOMPARE(SpaceCategories::color(SpaceCategory::audio), QColor(0xE8, 0xB4, 0x4C));
        QCOMPARE(SpaceCategories::color(SpaceCategory::document), QColor(0x35, 0xC9, 0xA8));
        QCOMPARE(SpaceCategories::color(SpaceCategory::archive), QColor(0xA9, 0x7B, 0xEA));
        QCOMPARE(SpaceCategories::color(SpaceCategory::app), QColor(0xEF, 0x8A, 0x5B));
        QCOMPARE(SpaceCategories::color(SpaceCategory::other), QColor(0x8A, 0x92, 0x9E));
    }

    void entriesOrderedBySizeThenCategory()
    {
        Composition c;
        c[SpaceCategory::other] = 50;
        c[SpaceCategory::image] = 50;
        c[SpaceCategory::app] = 70;
        // Zero and negative counts are left out of the entries. Of the five set here three remain:
        // app with 70, then image and other with 50 each, the earlier category first.
        c[SpaceCategory::video] = 0;
        c[SpaceCategory::audio] = -3;
        const auto e = c.orderedEntries();
        QCOMPARE(e.size(), 3);
        QVERIFY(e[0].first == SpaceCategory::app);
        QVERIFY(e[1].first == SpaceCategory::image);
        QVERIFY(e[2].first == SpaceCategory::other);
        QVERIFY(c.dominant() == SpaceCategory::app);
        c[SpaceCategory::document] = 70; // a tie goes to the earlier category
        QVERIFY(c.dominant() == SpaceCategory::document);
        // With no bytes at all the answer is still a category, not an empty value.
        QVERIFY(Composition {}.dominant() == SpaceCategory::other);
    }
};

QV_TEST_MAIN_CORE(TestSpaceCategory)
#include "test_space_category.moc"
