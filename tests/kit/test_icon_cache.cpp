/*
 * Tests how a path becomes an icon: reading the icon name from a desktop entry, looking it up in
 * the icon theme, caching the result, and drawing a placeholder when there is none. The lookup
 * tests use a throwaway theme with a different solid colour for each icon, so one pixel tells
 * which icon was found. The cache tests count calls to a provider of their own. Tests that go
 * through the shared cache replace its provider and put desktopIcon back at the end, because that
 * cache is common to all widgets.
 */
#include "kit/AppIcon.h"
#include "kit/Fonts.h"
#include "kit/IconCache.h"
#include "kit/Symbol.h"
#include "kit/Theme.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

using namespace qv;

namespace {

// A small icon theme with one solid-colour image per icon name.
void writeTheme(test::TestTree& tree, const QHash<QString, QColor>& icons)
{
    // Qt finds a theme by its folder name inside a search path, so the folder is called qvtest and
    // the search path set below is its parent.
    const QString root = QString::fromStdString(tree.folder("icons/qvtest").native());
    QFile index(root + "/index.theme");
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=qvtest\nDirectories=32x32/apps,32x32/mimetypes,32x32/places\n"
                "[32x32/apps]\nSize=32\n[32x32/mimetypes]\nSize=32\n[32x32/places]\nSize=32\n");
    // Closing writes the buffered text to disk, which must happen before Qt reads the index.
    index.close();
    for (auto it = icons.cbegin(); it != icons.cend(); ++it) {
        // Sorts the images into the folders the index declares: "text-plain" goes to mimetypes,
        // "folder" to places and "qv-test-app" to apps. An image in a folder that the index
        // doesn't list would not be found.
        const QString dir = it.key().startsWith("text") ? "mimetypes" : it.key() == "folder" ? "places" : "apps";
        QDir().mkpath(root + "/32x32/" + dir);
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(it.value());
        QVERIFY(image.save(root + "/32x32/" + dir + "/" + it.key() + ".png"));
    }
    QIcon::setThemeSearchPaths({ QString::fromStdString(tree.path("icons").native()) });
    QIcon::setThemeName("qvtest");
}

// Asks for 32 by 32 at a ratio of 1, so that (16, 16) is the middle whatever the screen's scale.
// One pixel is enough, as the images are of one colour.
QColor centre(const QIcon& icon)
{
    return icon.pixmap(QSize(32, 32), 1.0).toImage().pixelColor(16, 16);
}

} // namespace

class TestIconCache : public QObject {
    Q_OBJECT

private slots:
    void desktopEntryIcon_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("icon");
        QTest::newRow("plain") << QByteArray("[Desktop Entry]\nName=A\nIcon=org.a.App\n") << "org.a.App";
        // Spaces around the equals sign and after the value are dropped, and so is the carriage
        // return.
        QTest::newRow("spaces and CRLF") << QByteArray("[Desktop Entry]\r\nIcon = app \r\n") << "app";
        // The key has to match as a whole: neither a key with a language in brackets nor one that
        // merely begins with Icon counts.
        QTest::newRow("localised key ignored")
            << QByteArray("[Desktop Entry]\nIcon[zh_CN]=zh\nIconTheme=x\nIcon=base\n") << "base";
        // Only the main group counts, even when an action group comes first and is the only one
        // with an icon.
        QTest::newRow("other group ignored")
            << QByteArray("[Desktop Action new]\nIcon=action\n[Desktop Entry]\nName=A\n") << "";
        QTest::newRow("absolute") << QByteArray("[Desktop Entry]\nIcon=/opt/a/icon.png\n") << "/opt/a/icon.png";
        QTest::newRow("none") << QByteArray("garbage") << "";
    }
    void desktopEntryIcon()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, icon);
        QCOMPARE(IconCache::desktopEntryIcon(text), icon);
    }

    void desktopIconFollowsTheDesktop()
    {
        test::TestTree tree;
        writeTheme(tree, { { "qv-test-app", Qt::red }, { "text-plain", Qt::green }, { "folder", Qt::blue } });
        tree.file(tree.path("~/.local/share/applications/a.desktop"),
            QByteArray("[Desktop Entry]\nType=Application\nName=A\nIcon=qv-test-app\n"));
        tree.file(tree.path("~/Documents/notes.txt"), QByteArray("hello\n"));
        // An image of its own outside the theme, in a colour the theme doesn't use, so that yellow
        // can only come from the absolute path in b.desktop.
        QImage own(32, 32, QImage::Format_ARGB32);
        own.fill(Qt::yellow);
        const Path ownPng = tree.path("~/own.png");
        QVERIFY(own.save(QString::fromStdString(ownPng.native())));
        tree.file(
            tree.path("~/b.desktop"), "[Desktop Entry]\nIcon=" + QByteArray::fromStdString(ownPng.native()) + "\n");

        // The entry's icon is a bare name here and goes through the theme; in the next line it is
        // an absolute path and the file is loaded directly.
        QCOMPARE(centre(IconCache::desktopIcon(tree.path("~/.local/share/applications/a.desktop"))), QColor(Qt::red));
        QCOMPARE(centre(IconCache::desktopIcon(tree.path("~/b.desktop"))), QColor(Qt::yellow));
        QCOMPARE(centre(IconCache::desktopIcon(tree.path("~/Documents/notes.txt"))), QColor(Qt::green));
        QCOMPARE(centre(IconCache::desktopIcon(tree.path("~/Documents"))), QColor(Qt::blue));
        // A path that does not exist still gets the icon of its type by name.
        QCOMPARE(centre(IconCache::desktopIcon(tree.path("~/nowhere/todo.txt"))), QColor(Qt::green));
        // Nothing in the theme for an image: no icon.
        QVERIFY(IconCache::desktopIcon(tree.path("~/nowhere/photo.jpg")).isNull());
    }

    void asksOncePerPathText()
    {
        QList<Path> asked;
        // The provider records each question, so the list shows both how often and in what order
        // the cache had to ask.
        IconCache cache([&](const Path& p) {
            asked.append(p);
            return p.extension() == ".none" ? QIcon() : QIcon(QPixmap(8, 8));
        });
        const QIcon first = cache.icon(Path("/Applications/A.app"));
        // The path is put together differently but has the same text, and an equal cacheKey proves
        // that the stored icon came back and not a new one.
        QCOMPARE(cache.icon(Path("/Applications") / "A.app").cacheKey(), first.cacheKey());
        QVERIFY(cache.icon(Path("/x/missing.none")).isNull());
        QVERIFY(cache.icon(Path("/x/missing.none")).isNull()); // a null result is remembered too
        QCOMPARE(asked, QList<Path>({ Path("/Applications/A.app"), Path("/x/missing.none") }));
        // The null result takes up an entry just as a real icon does.
        QCOMPARE(cache.count(), 2);
    }

    void boundedLeastRecentlyUsedFirst()
    {
        int asks = 0;
        IconCache cache(
            [&](const Path&) {
                ++asks;
                return QIcon();
            },
            3);
        // With a limit of 3 the order, oldest first, is a, b, c. Asking for /a again makes it b,
        // c, a, and /d then pushes out /b, leaving c, a, d after four questions.
        for (const char* p : { "/a", "/b", "/c" })
            cache.icon(Path(p));
        cache.icon(Path("/a")); // /b is now the oldest
        cache.icon(Path("/d"));
        QCOMPARE(cache.count(), 3);
        QCOMPARE(asks, 4);
        // Both are still stored, so the count stays at 4. /b is gone and costs the fifth question.
        cache.icon(Path("/a"));
        cache.icon(Path("/c"));
        QCOMPARE(asks, 4);
        cache.icon(Path("/b"));
        QCOMPARE(asks, 5);
    }

    void viewsShareTheCachedImageAtAnySize()
    {
        int asks = 0;
        QPixmap red(64, 64);
        red.fill(Qt::red);
        IconCache::shared().setProvider([&](const Path&) {
            ++asks;
            return QIcon(red);
        });
        AppIcon big(Path("/opt/app.AppImage"), 40);
        AppIcon small(Path("/opt/app.AppImage"), 16);
        const QImage a = big.grab().toImage();
        const QImage b = small.grab().toImage();
        // Two widgets of different sizes lead to one question, so the size is no part of the key
        // and each widget scales the same icon.
        QCOMPARE(asks, 1);
        QCOMPARE(a.size(), QSize(40, 40));
        QCOMPARE(b.size(), QSize(16, 16));
        QCOMPARE(a.pixelColor(20, 20), QColor(Qt::red));
        QCOMPARE(b.pixelColor(8, 8), QColor(Qt::red));
        // The replaced provider refers to the local counter and pixmap, so it must not stay in the
        // shared cache after this test.
        IconCache::shared().setProvider(&IconCache::desktopIcon);
    }

    void placeholderWhenNoIcon()
    {
        IconCache::shared().setProvider([](const Path&) { return QIcon(); });
        // QCOMPARE allows doubles a tiny relative error, so 9.6 needn't be hit to the last bit.
        QCOMPARE(AppIcon::placeholderRadius(40), 9.6);
        AppIcon icon(Path("/nothing"), 40);
        Theme::setAppearance(&icon, Appearance::dark);
        icon.setAttribute(Qt::WA_TranslucentBackground);
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, so the image holds just what the
        // icon paints over full transparency and its alpha can be measured.
        icon.render(&image, {}, {}, QWidget::DrawChildren);
        // Faint white (dark appearance, alpha 0.08) inside; the rounded corner stays clear.
        const QColor inside = image.pixelColor(20, 4);
        // 0.08 times 255 is 20.4, which rounds to 20. The sample at (20, 4) lies near the top
        // edge, clear of the symbol in the middle.
        QCOMPARE(inside.alpha(), qRound(0.08 * 255));
        QCOMPARE(inside.red(), 255);
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(image.pixelColor(20, 0).alpha(), inside.alpha()); // the straight edge is filled
        IconCache::shared().setProvider(&IconCache::desktopIcon);
    }

    // With no icon from the desktop, the square carries the symbol of the file's kind, so no row shows an
    // empty grey square; kinds are told by the name alone.
    void placeholderShowsTheKind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("symbol");
        // The ending is in capitals, so this row also shows that case doesn't matter.
        QTest::newRow("film") << "holiday.MP4"
                              << "film";
        QTest::newRow("picture") << "scan.jpeg"
                                 << "photo";
        QTest::newRow("music") << "song.flac"
                               << "music.note";
        // With two endings the name still counts as an archive.
        QTest::newRow("archive") << "backup.tar.gz"
                                 << "archivebox";
        QTest::newRow("zip") << "photos.zip"
                             << "archivebox";
        QTest::newRow("disc image") << "debian.iso"
                                    << "archivebox";
        // The dot inside the version number must not be taken for the start of the ending.
        QTest::newRow("package") << "tool_1.0_amd64.deb"
                                 << "shippingbox.fill";
        QTest::newRow("application") << "Krita.AppImage"
                                     << "macwindow";
        QTest::newRow("pdf") << "report.pdf"
                             << "doc.text";
        QTest::newRow("text") << "notes.txt"
                              << "doc.text";
        // Unknown endings and names without one both fall back to the plain document.
        QTest::newRow("unknown") << "blob.qvzz"
                                 << "doc";
        QTest::newRow("no extension") << "core"
                                      << "doc";
    }
    void placeholderShowsTheKind()
    {
        QFETCH(QString, name);
        QFETCH(QString, symbol);
        const Path path = Path("/nowhere") / name.toStdString();
        QCOMPARE(AppIcon::typeSymbol(path), symbol);
        // This class has no initTestCase, so the fonts are installed here, before the symbol is
        // looked up and drawn.
        kit::installFonts();
        QVERIFY(Symbol(symbol).isKnown());

        IconCache::shared().setProvider([](const Path&) { return QIcon(); });
        // Never shown; it only tells paint which appearance to use.
        QWidget colors;
        Theme::setAppearance(&colors, Appearance::light);
        QImage drawn(40, 40, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::white);
        QPainter p(&drawn);
        // paint returns false when it had no icon and drew the placeholder.
        QVERIFY(!AppIcon::paint(p, QRectF(0, 0, 40, 40), path, &colors));
        p.end();
        IconCache::shared().setProvider(&IconCache::desktopIcon);
        int dark = 0; // the symbol's pixels; the bare square is a faint grey everywhere
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                dark += qGray(drawn.pixel(x, y)) < 160 ? 1 : 0;
        // More than 40 of the 1600 pixels must be dark, which the faint square on white can't
        // reach without a symbol on it.
        QVERIFY2(dark > 40, qPrintable(QString::number(dark)));
        // The file is named after the symbol, so rows with the same one, such as the three
        // archivebox rows, write to the same image.
        drawn.save(test::artifactsDir() + QStringLiteral("/icon-kind-") + symbol + QStringLiteral(".png"));
    }

    // Outside a desktop that names its theme, an installed full theme still gives a file its type's icon.
    void installedThemeGivesFileTypes()
    {
        QIcon::setThemeSearchPaths({ QStringLiteral("/usr/share/icons") });
        QIcon::setThemeName(QStringLiteral("hicolor"));
        // Without this theme the icons asked for below need not exist on the machine, so the test
        // is skipped instead of failing.
        if (!QFileInfo::exists(QStringLiteral("/usr/share/icons/Adwaita/index.theme")))
            QSKIP("no full icon theme installed");
        // Neither path exists, so the type can come only from the ending of the name.
        QVERIFY(!IconCache::desktopIcon(Path("/nowhere/holiday.mp4")).isNull());
        QVERIFY(!IconCache::desktopIcon(Path("/nowhere/notes.txt")).isNull());
    }
};

QV_TEST_MAIN_WIDGETS(TestIconCache)
#include "test_icon_cache.moc"
