/*
 * Checks three things about the kit: how its controls show keyboard focus, whether the theme's
 * colour pairs are legible, and when a press on a window turns into a window move. The focus test
 * puts one control at a time on a Stage and compares a grab of the resting window with one after
 * Tab and one after a click. The contrast rows come from the theme's own pair list and the primary
 * button's gradient, with the backdrop measured by painting it. initTestCase runs first, because
 * both the grabs and the comparisons depend on what it sets.
 */
#include "kit/ActionOrb.h"
#include "kit/Banner.h"
#include "kit/BentoFeatureTile.h"
#include "kit/ButtonStyles.h"
#include "kit/FocusRing.h"
#include "kit/Fonts.h"
#include "kit/Motion.h"
#include "kit/ScanButton.h"
#include "kit/Theme.h"
#include "kit/WindowChrome.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QtTest>

#include <functional>

using namespace qv;

namespace {

using Maker = std::function<QWidget*(QWidget* parent)>;

// The control alone on a window of the given appearance, with a plain button before it to Tab from.
struct Stage {
    // Owns both controls through Qt's parent link, so the raw pointers below stay valid for as
    // long as the Stage lives.
    QWidget window;
    QWidget* before;
    QWidget* control;

    Stage(const Maker& make, Appearance appearance)
    {
        Theme::setAppearance(&window, appearance);
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(40, 40, 40, 40);
        before = new StyledButton(QStringLiteral("前"), QString(), GhostButtonStyle { true }, &window);
        row->addWidget(before);
        control = make(&window);
        row->addWidget(control);
        // Auto-fill paints with the palette's Window role, so the resolved theme colour has to go
        // into that role; otherwise the ground would be the platform style's colour and not the
        // one of the tested appearance.
        window.setAutoFillBackground(true);
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, Theme::windowBackground().resolve(appearance));
        window.setPalette(pal);
    }
    // Grabs the whole window rather than the control, so a ring drawn outside the control's own
    // rectangle is counted too.
    QImage picture() { return window.grab().toImage(); }
};

// Counts the pixels that differ, or gives -1 when the sizes differ. The -1 fails both kinds of
// check made on it, the "more than 20" one and the "exactly 0" one, so a window that changed size
// can't pass by accident.
int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// The brightest pixel of the main window's backdrop at a few window sizes.
QColor brightestBackdrop(Appearance appearance)
{
    QColor best;
    // Lies below the lowest possible ratio, which is 1, so the first sample is taken even if it is
    // black.
    double bestLuminance = -1;
    for (QSize size : { QSize(1020, 660), QSize(1200, 760), QSize(1600, 1000) }) {
        QImage image(size, QImage::Format_RGB32);
        QPainter p(&image);
        kit::paintWindowBackdrop(p, QRectF(QPointF(0, 0), size), appearance);
        p.end();
        // Looks at every fourth pixel in both directions, one in sixteen: at 1020 by 660 that is
        // 255 times 165, or 42075 samples.
        for (int y = 0; y < size.height(); y += 4) {
            for (int x = 0; x < size.width(); x += 4) {
                const QColor c = image.pixelColor(x, y);
                // The contrast with black is (L + 0.05) / 0.05, which grows with the luminance L,
                // so it ranks the colours by brightness just as L itself would.
                const double l = Theme::contrastRatio(Qt::black, c);
                if (l > bestLuminance) {
                    bestLuminance = l;
                    best = c;
                }
            }
        }
    }
    return best;
}

} // namespace

// Lets a Maker travel through the QVariant-based data table, from addColumn in the _data slot to
// QFETCH in the test. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Maker)

class TestFocusRing : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kit::installFonts();
        // The ring test compares grabs pixel by pixel, so something that moved by itself between
        // two grabs would count as a difference.
        kit::setReduceMotionOverride(true);
    }

    // Every focusable kit control: Tab gives it a ring, a click gives it focus without one; in both looks.
    void ringShowsForKeyboardFocusOnly_data()
    {
        QTest::addColumn<Maker>("make");
        QTest::addColumn<Appearance>("appearance");
        const QList<std::pair<const char*, Maker>> makers {
            { "primaryButton",
                [](QWidget* p) {
                    return new StyledButton(QStringLiteral("开始清理"), QStringLiteral("sparkles"),
                        PrimaryButtonStyle { Theme::brandGradient(), false }, p);
                } },
            { "ghostButton",
                [](QWidget* p) {
                    return new StyledButton(QStringLiteral("取消"), QString(), GhostButtonStyle { true }, p);
                } },
            { "actionOrb", [](QWidget* p) { return new ActionOrb(QStringLiteral("扫描"), false, {}, p); } },
            { "featureTile",
                [](QWidget* p) {
                    auto* t = new BentoFeatureTile(QStringLiteral("系统垃圾"), QStringLiteral("1.2 GB"),
                        QStringLiteral("可清理"), QStringLiteral("trash"), Theme::emeraldPalette(), 90, {}, p);
                    t->setFixedSize(260, 160);
                    return t;
                } },
            { "bannerClose",
                [](QWidget* p) {
                    auto* b = new Banner(
                        QStringLiteral("info.circle"), QStringLiteral("提示"), std::nullopt, Banner::Tone::info,
                        std::nullopt, {}, [] {}, p);
                    b->setFixedWidth(320);
                    return b;
                } },
            { "windowClose", [](QWidget* p) { return new kit::WindowCloseButton(p); } },
            { "scanButton",
                [](QWidget* p) { return new ScanButton(false, QStringLiteral("重新扫描"), true, {}, {}, p); } },
            { "scanButtonStop",
                [](QWidget* p) { return new ScanButton(true, QStringLiteral("重新扫描"), true, {}, {}, p); } },
            { "scanButtonGhost",
                [](QWidget* p) { return new ScanButton(false, QStringLiteral("扫描"), false, {}, {}, p); } },
        };
        // Gives each maker a light and a dark row, such as ghostButton-light and ghostButton-dark.
        // newRow copies its tag, so the temporary string behind qPrintable may go at the end of
        // the statement. The tag also ends up in a file name later, so it must stay usable as one.
        for (const auto& [name, make] : makers) {
            for (Appearance a : { Appearance::light, Appearance::dark })
                QTest::newRow(qPrintable(QString::fromLatin1(name) + (a == Appearance::dark ? "-dark" : "-light")))
                    << make << a;
        }
    }

    void ringShowsForKeyboardFocusOnly()
    {
        QFETCH(Maker, make);
        QFETCH(Appearance, appearance);
        Stage stage(make, appearance);
        stage.window.show();
        QApplication::setActiveWindow(&stage.window);
        // Keyboard focus exists only in the active window; before that QApplication::focusWidget()
        // would be null and the key click below would have no target.
        QVERIFY(QTest::qWaitForWindowActive(&stage.window));
        // The control (or the control inside it) that Tab reaches after the first button.
        stage.before->setFocus(Qt::MouseFocusReason);
        // The baseline has the focus on the plain button, given with a mouse reason. The last
        // comparison of the test expects exactly this picture again, although the focus is on the
        // other control by then.
        const QImage rest = stage.picture();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        // A composite control may hand the focus to a widget inside it, so a descendant is
        // accepted as well as the control itself.
        QVERIFY(focused && (focused == stage.control || stage.control->isAncestorOf(focused)));
        QVERIFY(kit::showsFocusRing(focused));
        const QImage ringed = stage.picture();
        // Asks for more than 20 changed pixels, so one or two stray ones don't pass for a ring.
        QVERIFY2(differingPixels(rest, ringed) > 20, "the focused control looks the same");
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        QVERIFY(stage.window.grab().save(test::artifactsDir() + QStringLiteral("/focus-") + name + ".png"));

        // A click elsewhere ends the keyboard mode; the ring goes even though the control keeps the focus.
        QTest::mouseClick(&stage.window, Qt::LeftButton, {}, QPoint(5, 5));
        // The click at (5, 5) fell in the 40-pixel margin, so it hit the bare window. A plain
        // QWidget takes no focus from a click, so the control still has it and only the mode has
        // changed.
        QVERIFY(!kit::keyboardFocusMode());
        QVERIFY(!kit::showsFocusRing(focused));
        QCOMPARE(differingPixels(rest, stage.picture()), 0);
    }

    // The Theme's text colours keep 4.5:1 (the focus ring 3:1) on every ground, the backdrop at its brightest.
    void contrastPairsMeetTheirMinimum_data()
    {
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<double>("minimum");
        for (Appearance a : { Appearance::light, Appearance::dark }) {
            // Measured once per appearance, outside the pair loop, because it paints and samples
            // three full-size images.
            const QColor backdrop = brightestBackdrop(a);
            for (const Theme::ContrastPair& pair : Theme::contrastPairs()) {
                const QColor window = Theme::windowBackground().resolve(a);
                // A contrast ratio needs an opaque ground, so a background that may be translucent
                // is first blended over the window colour. The backdrop sample is a finished
                // colour already and is used as it is.
                const QColor ground = pair.ground == Theme::Ground::backdrop
                    ? backdrop
                    : Theme::composite(pair.background.resolve(a), window);
                QTest::newRow(qPrintable(pair.name + (a == Appearance::dark ? " (dark)" : " (light)")))
                    << pair.foreground.resolve(a) << ground << pair.minimum;
            }
            // A primary button's label over each stop of its fill, under the gloss where the label's top lies.
            const QColor label = Theme::textOn(Theme::brandGradient(), a);
            // The label has one colour for the whole gradient, so it must reach 4.5 at each stop
            // by itself; an average over the fill could hide a bad end.
            for (const QColor& stop : Theme::brandGradient().resolve(a)) {
                // White gloss lightens the stop and so lowers the contrast of a white label.
                // Testing the bare stop would be too lenient.
                const QColor glossed = Theme::composite(whiteAlpha(PrimaryButtonStyle::glossAlpha(0.3)), stop);
                QTest::newRow(qPrintable(QStringLiteral("primary label on %1 (%2)")
                                             .arg(stop.name(), a == Appearance::dark ? "dark" : "light")))
                    << label << glossed << 4.5;
            }
        }
    }

    void contrastPairsMeetTheirMinimum()
    {
        QFETCH(QColor, foreground);
        QFETCH(QColor, background);
        QFETCH(double, minimum);
        const double ratio = Theme::contrastRatio(foreground, background);
        // On failure the message gives both colours and the ratio reached; the foreground is
        // printed with its alpha.
        QVERIFY2(ratio >= minimum,
            qPrintable(
                QStringLiteral("%1 on %2: %3").arg(foreground.name(QColor::HexArgb), background.name()).arg(ratio)));
    }

    // White stays on fills where it reads; the dark brand gradient's light stop takes the deep ink instead.
    void textOnAFillPicksTheLegibleInk()
    {
        QCOMPARE(Theme::textOn(Theme::brandGradient(), Appearance::light), QColor(Qt::white));
        QCOMPARE(Theme::textOn(Theme::brandGradient(), Appearance::dark), Theme::deepInk());
        // This is the premise of the deepInk result above. If the gradient's first stop is ever
        // darkened so far that white reaches 3:1 on it, the next line fails and shows that the
        // expectation needs another look.
        const QColor lightStop = Theme::brandGradient().colors[0].resolve(Appearance::dark);
        QVERIFY(Theme::contrastRatio(Qt::white, lightStop) < 3); // the pair that cannot stay white
        QCOMPARE(Theme::textOn(Theme::cobaltPalette(), Appearance::dark), QColor(Qt::white));
        // Status colours become their text variants, keeping their alpha; other colours stay as they are.
        QCOMPARE(Theme::asText(Theme::warning()), Theme::warningText());
        QCOMPARE(Theme::asText(Theme::successDeep()), Theme::successText());
        // Compares whole percents, since QColor stores alpha as an integer and 0.5 doesn't come
        // back exactly.
        QCOMPARE(qRound(Theme::asText(Theme::danger().opacity(0.5)).light.alphaF() * 100), 50);
        QCOMPARE(Theme::asText(Theme::textSecondary()), Theme::textSecondary());
    }

    void contrastRatioIsTheStandardOne()
    {
        // Scaled by 100 and rounded so that whole numbers are compared: (1 + 0.05) / (0 + 0.05) is
        // 21, hence 2100, and a colour on itself gives 1, hence 100.
        QCOMPARE(qRound(Theme::contrastRatio(Qt::black, Qt::white) * 100), 2100);
        QCOMPARE(qRound(Theme::contrastRatio(Qt::white, Qt::white) * 100), 100);
        // Translucent white over black is the blend of the two.
        QCOMPARE(Theme::composite(QColor::fromRgbF(1, 1, 1, 0.5), Qt::black).red(), 128);
    }

    // A press and a short wobble never move the window; a drag past the threshold does, once.
    void windowMovesOnlyAfterTheThreshold()
    {
        int started = 0;
        // The starter is shared by all WindowDrag objects. This one only counts, so no real window
        // move is begun, and reports success.
        kit::WindowDrag::setStarter([&started](QWidget*) {
            ++started;
            return true;
        });
        QWidget window;
        window.setWindowFlag(Qt::FramelessWindowHint);
        window.resize(200, 100);
        kit::WindowDrag drag;
        // Feeds one made-up mouse event straight to the drag, past Qt's event delivery. As in real
        // events, a move names no button of its own and only tells in buttons what is held down.
        auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent e(type, at, window.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                buttons, Qt::NoModifier);
            if (type == QEvent::MouseButtonPress)
                return drag.press(&window, &e);
            if (type == QEvent::MouseMove)
                return drag.move(&window, &e);
            return drag.release(&e);
        };
        QVERIFY(send(QEvent::MouseButtonPress, { 50, 50 }, Qt::LeftButton));
        // Two pixels right and one down is the wobble that must stay under the threshold.
        send(QEvent::MouseMove, { 52, 51 }, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, { 52, 51 }, Qt::NoButton);
        QCOMPARE(started, 0);
        // A move without the button held (its release went elsewhere) disarms the drag.
        send(QEvent::MouseButtonPress, { 50, 50 }, Qt::LeftButton);
        // The pointer is 30 pixels away but no button is held, which ends the press. The next move
        // is 40 pixels away with the button held and must still start nothing, because no new
        // press came before it.
        send(QEvent::MouseMove, { 80, 50 }, Qt::NoButton);
        send(QEvent::MouseMove, { 90, 50 }, Qt::LeftButton);
        QCOMPARE(started, 0);
        send(QEvent::MouseButtonPress, { 50, 50 }, Qt::LeftButton);
        // Moves by exactly the threshold, which is already enough. The move to 70 after it belongs
        // to the same press and must not start a second one.
        send(QEvent::MouseMove, { 50 + kit::WindowDrag::threshold, 50 }, Qt::LeftButton);
        send(QEvent::MouseMove, { 70, 50 }, Qt::LeftButton);
        QCOMPARE(started, 1);
        // Removes the starter, which refers to the local counter, before that counter goes out of
        // scope.
        kit::WindowDrag::setStarter({});
        QVERIFY(!kit::WindowDrag::shouldStart({ 0, 0 }, { 10, 10 }, Qt::NoButton));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included below,
// where the class is complete.
QV_TEST_MAIN_WIDGETS(TestFocusRing)
#include "test_focus_ring.moc"
