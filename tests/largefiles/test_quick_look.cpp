/*
 * Shows files through the shared preview coordinator and through a window of its own, then checks
 * which kind of view each file gets and where the window lands. The first two tests use the same
 * coordinator, whose window and current file outlive a test, so the one that expects no window yet
 * has to run first. A view may start in the loading kind; the tests wait for the shown signal
 * before judging images, while text is judged as soon as the call returns. The third test builds a
 * separate window and leaves the coordinator alone.
 */
#include "kit/Fonts.h"
#include "kit/QuickLookCoordinator.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>

using namespace qv;
using Kind = PreviewWindow::Kind;

namespace {

// Fills the image with one colour and repaints every eighth row, so that a saved grab shows
// stripes rather than a flat area.
Path writeImage(test::TestTree& t, const char* name, QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(0x5B4BE8));
    for (int y = 0; y < size.height(); y += 8)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, 0xFFF25CFF);
    const Path p = t.path(name);
    // QImage::save does not create folders, so the parent has to exist first.
    std::filesystem::create_directories(p.parent_path());
    img.save(QString::fromStdString(p.native()));
    return p;
}

// Waits only while the window is still loading. Once the signal has gone out, a new spy would
// never see it and would run into the time limit.
void waitShown(PreviewWindow* w)
{
    if (w->kind() == Kind::loading) {
        QSignalSpy spy(w, &PreviewWindow::shown);
        QVERIFY(spy.wait(qv::test::waitLimitMs));
    }
}

void save(QWidget* w, const char* name)
{
    w->grab().save(test::artifactsDir() + "/" + name);
}

} // namespace

class TestQuickLook : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { kit::installFonts(); }

    void oneWindowShowsTheLastFile()
    {
        test::TestTree t;
        QuickLookCoordinator& q = QuickLookCoordinator::shared();
        // Nothing has been previewed in this process yet: no items, an empty item for index 0 and
        // no window.
        QCOMPARE(q.numberOfPreviewItems(), 0);
        QVERIFY(!q.previewItem(0));
        QVERIFY(!q.window());

        const Path image = writeImage(t, "Pictures/sunset.png", QSize(1600, 1000));
        const Path text = t.file("Docs/notes.txt", QByteArray("第一行\nsecond line\n"));
        q.preview(image);
        PreviewWindow* window = q.window();
        QVERIFY(window && window->isVisible());
        waitShown(window);
        QVERIFY(window->kind() == Kind::image);
        // Scaled down to the window, never up.
        QVERIFY(window->image().width() <= window->width() * window->devicePixelRatioF());
        save(window, "quicklook_image.png");

        q.preview(text);
        // The second file replaces the first in the same window. The count stays at one, and index
        // 7 answers with the same file as index 0.
        QCOMPARE(q.window(), window);
        QCOMPARE(q.numberOfPreviewItems(), 1);
        QCOMPARE(*q.previewItem(0), text);
        QCOMPARE(*q.previewItem(7), text);
        QVERIFY(window->kind() == Kind::text);
        // The first line is not ASCII, so a wrong decoding of the bytes fails here.
        QVERIFY(window->text().startsWith("第一行"));
        save(window, "quicklook_text.png");

        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(!window->isVisible());
        QCOMPARE(q.numberOfPreviewItems(), 1); // closing keeps the file
    }

    // The window opens centred over the application's window, never at the screen's corner, and carries the
    // file's icon; once open it stays where it is for the next file.
    void opensOverTheApplicationWindowWithTheFilesIcon()
    {
        test::TestTree t;
        const Path text = t.file("Docs/readme.txt", QByteArray("hello\n"));
        const Path film = t.file("Videos/clip.mp4", QByteArray(100, 'x'));
        // Sizes that fit the smallest test screen (800 x 600), away from its corner.
        QWidget main;
        main.setGeometry(250, 150, 500, 400);
        main.show();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QuickLookCoordinator& q = QuickLookCoordinator::shared();
        q.preview(text);
        PreviewWindow* window = q.window();
        // The position is chosen when the window opens, and the shared window may still have
        // another size. Hiding it, giving it 400 x 300 and previewing again forces a fresh opening
        // with a known size that fits inside the main window.
        window->hide();
        window->resize(400, 300);
        q.preview(text);
        QVERIFY(window->isVisible());
        QVERIFY(window->pos() != QPoint(0, 0));
        // Both centres include the window frames. Horizontal and vertical differences together may
        // reach four pixels.
        const QPoint offset = window->frameGeometry().center() - main.frameGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 4, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
        // An icon can exist and still draw nothing, so the test counts pixels that are more than
        // half opaque instead of asking whether the icon is null.
        const QImage icon = window->windowIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
        int opaque = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                opaque += qAlpha(icon.pixel(x, y)) > 128 ? 1 : 0;
        QVERIFY2(opaque > 50, qPrintable(QString::number(opaque)));

        window->move(40, 40);
        q.preview(film);
        QCOMPARE(window->pos(), QPoint(40, 40));
        QVERIFY(window->windowIcon().cacheKey() != 0);
        window->hide();

        // Placement is checked on plain rectangles, independent of the real screen. Centring gives
        // 300 + (1000 - 760) / 2 = 420 and 180 + (700 - 560) / 2 = 250.
        const QRect screen(0, 0, 1600, 1000);
        QCOMPARE(QuickLookCoordinator::placement({ 760, 560 }, QRect(300, 180, 1000, 700), screen),
            QRect(420, 250, 760, 560));
        // Centring would give 1020, 570, which runs off the screen; the limits are 1600 - 760 =
        // 840 and 1000 - 560 = 440.
        QCOMPARE(QuickLookCoordinator::placement({ 760, 560 }, QRect(1200, 700, 400, 300), screen),
            QRect(840, 440, 760, 560));
        // Centring would give -480, -330, so both coordinates are held at the screen's edge.
        QCOMPARE(
            QuickLookCoordinator::placement({ 760, 560 }, QRect(-300, -200, 400, 300), screen), QRect(0, 0, 760, 560));
        // A window larger than the screen keeps its size and starts at the top left corner, where
        // centring would give -200, -100.
        QCOMPARE(
            QuickLookCoordinator::placement({ 2000, 1200 }, QRect(0, 0, 1600, 1000), screen), QRect(0, 0, 2000, 1200));
    }

    void factsForEverythingElse()
    {
        test::TestTree t;
        PreviewWindow w;
        w.resize(640, 480);
        QByteArray pdf("%PDF-1.4\n% not much of a document\n");
        pdf.append(QByteArray(50000, ' '));
        const Path doc = t.file("Docs/Quarterly report.pdf", pdf);
        w.showFile(doc);
        QVERIFY(w.kind() == Kind::facts);
        QCOMPARE(w.factsTitle()->text(), QString("Quarterly report.pdf"));
        QVERIFY(w.factsDetail()->text().contains("~/Docs"));
        QVERIFY(w.openButton()->isEnabled());
        w.show();
        save(&w, "quicklook_pdf.png");

        // Vanished and corrupt files show their facts too.
        w.showFile(t.path("Docs/gone.png"));
        waitShown(&w);
        QVERIFY(w.kind() == Kind::facts);
        // A file that is not there still gets a title and details, but it cannot be opened.
        QVERIFY(!w.openButton()->isEnabled());
        // The first bytes are those of a JPEG and the name agrees, so only decoding can show that
        // it is no image.
        const Path corrupt = t.file("Pictures/broken.jpg", QByteArray("\xff\xd8\xff\xe0 this is not a jpeg"));
        w.showFile(corrupt);
        waitShown(&w);
        QVERIFY(w.kind() == Kind::facts);

        // Text is read up to its limit only.
        const Path big = t.file("Docs/huge.log", QByteArray(PreviewWindow::textLimit + 5000, 'x'));
        // The file is 5000 bytes over the limit and plain ASCII, so the cut text has exactly as
        // many characters as the limit has bytes.
        QCOMPARE(PreviewWindow::readText(big)->size(), PreviewWindow::textLimit);
    }
};

QV_TEST_MAIN_WIDGETS(TestQuickLook)
#include "test_quick_look.moc"
