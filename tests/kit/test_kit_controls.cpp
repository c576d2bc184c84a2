// Behaviour of the kit's controls: the scan button's shortcut and callbacks, styles per state,
// accessibility of the gauges, reduce motion, and card chrome.
#include "kit/ActionOrb.h"
#include "kit/BentoFeatureTile.h"
#include "kit/CardBackground.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Motion.h"
#include "kit/ScanButton.h"
#include "kit/ScanOrb.h"
#include "kit/ThemedLabel.h"
#include "support/TestMain.h"

#include <QAccessible>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace qv;

// Each slot builds its own controls, drives them through setters or synthetic events and reads the
// result back through accessors. The slots share only the reduce-motion override. Checks that must
// hold at once use QCOMPARE or QVERIFY; the QTRY_ forms keep running the event loop until an
// animation or a key press has finished.
class TestKitControls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { kit::installFonts(); }
    // QtTest runs this after every test function, even one that a failed check ended early, so an
    // override set in one slot can't decide whether the next one animates.
    void cleanup() { kit::setReduceMotionOverride(std::nullopt); }

    void scanButtonStyles()
    {
        ScanButton primary(false, "扫描", true, {}, {});
        QVERIFY(primary.button()->isPrimary());
        QVERIFY(!primary.button()->isCompact());
        QCOMPARE(primary.button()->text(), QStringLiteral("扫描"));
        QCOMPARE(primary.button()->symbolName(), QStringLiteral("arrow.clockwise"));
        QCOMPARE(primary.button()->toolTip(), QStringLiteral("重新扫描（Ctrl+R）"));
        QCOMPARE(primary.button()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
        primary.setScanning(true);
        // Lets the event loop run so that the replaced button's deferred deletion takes place
        // before the children are counted below. button() is asked afresh for every check because
        // setScanning can replace what it returns.
        QTest::qWait(0);
        QVERIFY(!primary.button()->isPrimary());
        QVERIFY(!primary.button()->isCompact()); // a primary scan button stops at full size
        QCOMPARE(primary.button()->text(), QStringLiteral("停止"));
        QCOMPARE(primary.button()->symbolName(), QStringLiteral("stop.fill"));
        QCOMPARE(primary.button()->toolTip(), QStringLiteral("停止扫描，保留已经扫到的结果"));
        // With no shortcut while scanning, Ctrl+R can start a scan but never stop one.
        QVERIFY(primary.button()->shortcut().isEmpty());
        QCOMPARE(primary.findChildren<StyledButton*>().size(), 1); // the retired button is gone

        ScanButton secondary(false, "重新扫描", false, {}, {});
        QVERIFY(!secondary.button()->isPrimary());
        QVERIFY(secondary.button()->isCompact());
        secondary.setScanning(true);
        QVERIFY(secondary.button()->isCompact());
    }

    // Each press calls exactly one callback, and the press that starts a scan can swap the button.
    void scanButtonCallbacks()
    {
        int starts = 0, stops = 0;
        // The callbacks need the very ScanButton they are passed to, so they reach it through a
        // pointer captured by reference, which is set before the first click.
        ScanButton* sb = nullptr;
        ScanButton button(
            false, "扫描", true,
            [&] {
                ++starts;
                sb->setScanning(true);
            },
            [&] {
                ++stops;
                sb->setScanning(false);
            });
        sb = &button;
        button.show();
        QTest::mouseClick(button.button(), Qt::LeftButton);
        QCOMPARE(starts, 1);
        QCOMPARE(stops, 0);
        QVERIFY(button.isScanning());
        QTest::qWait(0);
        QTest::mouseClick(button.button(), Qt::LeftButton);
        QCOMPARE(starts, 1);
        QCOMPARE(stops, 1);
    }

    // Ctrl+R starts a scan only while none runs, and only on the screen that is showing.
    void scanShortcut()
    {
        QWidget window;
        auto* stack = new QStackedWidget(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(stack);
        int startsA = 0, startsB = 0;
        // Both buttons bind Ctrl+R in the same window. They are created without a parent; the
        // layouts and the stack hand them to the window, which deletes them.
        auto* a = new ScanButton(false, "扫描", true, [&] { ++startsA; }, {});
        auto* b = new ScanButton(false, "扫描", true, [&] { ++startsB; }, {});
        auto* pageA = new QWidget;
        (new QVBoxLayout(pageA))->addWidget(a);
        auto* pageB = new QWidget;
        (new QVBoxLayout(pageB))->addWidget(b);
        stack->addWidget(pageA);
        stack->addWidget(pageB);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // A shortcut holds the button down for a short press animation and clicks it on release: count once
        // neither button is down.
        auto press = [&] {
            // The key goes to the window and not to either button, so Qt's shortcut handling
            // decides which one answers.
            QTest::keyClick(window.windowHandle(), Qt::Key_R, Qt::ControlModifier);
            QTRY_VERIFY(!a->button()->isDown() && !b->button()->isDown());
        };
        press();
        QCOMPARE(startsA, 1);
        QCOMPARE(startsB, 0);

        // Page A is hidden from here on, so its button neither counts nor makes Ctrl+R ambiguous
        // with B's.
        stack->setCurrentWidget(pageB);
        press();
        QCOMPARE(startsA, 1);
        QCOMPARE(startsB, 1);

        b->setScanning(true);
        QTest::qWait(0);
        // B is showing but scanning, and A is idle but hidden, so this press finds no taker and
        // both counts stay at 1.
        press();
        QCOMPARE(startsB, 1);
        QCOMPARE(startsA, 1);
    }

    void gaugeAccessibility()
    {
        // The values sit at the edges: 0.999 is 99.9%, which is cut to 99% and not rounded up to
        // 100%, and 1.5 is clamped to 100%.
        RingGauge ring(0.999, 6, Theme::brandGradient(), Theme::neutral(0.08), "处理器");
        MeterBar bar(1.5, Theme::brandGradient(), 8, "磁盘");
        for (QWidget* w : std::initializer_list<QWidget*> { &ring, &bar }) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
            QVERIFY(iface);
            QCOMPARE(iface->childCount(), 0);
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(&ring)->text(QAccessible::Name), QStringLiteral("处理器"));
        QCOMPARE(QAccessible::queryAccessibleInterface(&ring)->text(QAccessible::Value), QStringLiteral("99%"));
        QCOMPARE(QAccessible::queryAccessibleInterface(&bar)->text(QAccessible::Value), QStringLiteral("100%"));
        ring.setProgress(-0.2);
        QCOMPARE(QAccessible::queryAccessibleInterface(&ring)->text(QAccessible::Value), QStringLiteral("0%"));
    }

    // With reduce motion a new value shows at once; without it the arc trails while the target is set.
    void gaugeAnimation()
    {
        kit::setReduceMotionOverride(true);
        RingGauge ring(0.1, 6, Theme::brandGradient(), Theme::neutral(0.08), "x");
        ring.setProgress(0.8);
        QCOMPARE(ring.displayedEnd(), 0.8);
        MeterBar bar(0.1, Theme::brandGradient(), 8, "y");
        bar.setValue(0.9);
        QCOMPARE(bar.displayedValue(), 0.9);

        kit::setReduceMotionOverride(false);
        ring.setProgress(0.2);
        // Falling from 0.8 to 0.2, the drawn end is still above its target straight after the
        // call. This check has to come before anything that runs the event loop, or the animation
        // could already have moved on.
        QVERIFY(ring.displayedEnd() > 0.2);
        QTRY_COMPARE(ring.displayedEnd(), 0.2);
    }

    void orbsWithReducedMotion()
    {
        kit::setReduceMotionOverride(true);
        // The second argument is the busy flag. A busy orb spins when motion is allowed, so here
        // it is the override alone that keeps it still.
        ActionOrb orb("开始体检", true, {});
        orb.show();
        QVERIFY(!orb.isRippleShown());
        QVERIFY(!orb.isPulsing());
        QVERIFY(!orb.isSpinning());
        QCOMPARE(orb.spinAngle(), 0.0);
        // Hover still scales.
        QEnterEvent enter(QPointF(50, 50), QPointF(50, 50), QPointF(50, 50));
        QApplication::sendEvent(&orb, &enter);
        QTRY_COMPARE(orb.currentScale(), 1.05);

        ScanOrb scan(0.2, "", "", 160);
        scan.show();
        QVERIFY(!scan.isSpinning());
        QCOMPARE(scan.cometAngle(), 18.0);
        scan.setProgress(0.7);
        QCOMPARE(scan.displayedArcEnd(), 0.7);
        QCOMPARE(scan.phaseLabel()->text(), QStringLiteral("正在准备…"));
        scan.setPhase("正在扫描");
        QCOMPARE(scan.phaseLabel()->text(), QStringLiteral("正在扫描"));
    }

    void orbsAnimate()
    {
        kit::setReduceMotionOverride(false);
        ActionOrb orb("开始体检", false, {});
        orb.show();
        QVERIFY(orb.isRippleShown());
        QVERIFY(orb.isPulsing());
        QVERIFY(!orb.isSpinning());
        orb.setBusy(true);
        QVERIFY(orb.isSpinning());
        int clicks = 0;
        ActionOrb clickable("x", true, [&] { ++clicks; });
        clickable.show();
        QTest::mouseClick(&clickable, Qt::LeftButton);
        QCOMPARE(clicks, 1); // clickable while busy
    }

    void bentoValueChange()
    {
        kit::setReduceMotionOverride(true);
        BentoFeatureTile tile("A", "12", "C", "trash", Theme::tileGreen(), 100, {});
        tile.setValue("15");
        // 0 means the value text has settled. With motion on, a change lifts it above 0 and it
        // runs back down to 0.
        QCOMPARE(tile.valueTransition(), 0.0);
        QCOMPARE(tile.accessibleName(), QStringLiteral("A，15，C"));
        kit::setReduceMotionOverride(false);
        tile.setValue("18");
        QVERIFY(tile.valueTransition() > 0.0);
        QTRY_COMPARE(tile.valueTransition(), 0.0);
    }

    void cardChrome()
    {
        // The last argument is the highlight. The glow keeps its place as the second shadow either
        // way and is switched off through its alpha, so index 1 is valid for both cards.
        CardBackground plain(14, 14, false);
        QCOMPARE(plain.shadows().size(), 2);
        QCOMPARE(plain.shadows()[1].color.alpha(), 0); // no glow unless highlighted
        QCOMPARE(plain.shadows()[0].radius, 12.0);
        QCOMPARE(plain.surfaceIntensity(), 1.0);
        CardBackground hi(14, 14, true);
        QVERIFY(hi.shadows()[1].color.alpha() > 0);
        QCOMPARE(hi.shadows()[0].offsetY, 10.0);
        QCOMPARE(hi.surfaceIntensity(), 1.45);

        // Padding 0 draws the card tight around its content; the border adds nothing.
        auto* content = new QLabel("x");
        content->setFixedSize(80, 30);
        CardBackground* tight = CardBackground::wrap(content, 0, 8, false);
        tight->adjustSize();
        QCOMPARE(tight->size(), QSize(80, 30));
        CardBackground* padded = CardBackground::wrap(new QLabel("y"), 14, 8, false);
        padded->layout()->itemAt(0)->widget()->setFixedSize(80, 30);
        padded->adjustSize();
        // The padding counts on both sides: 80 + 2 * 14 = 108 wide and 30 + 2 * 14 = 58 high.
        QCOMPARE(padded->size(), QSize(108, 58));
        // Neither card has a parent, so the test deletes them; each takes its wrapped label with
        // it.
        delete tight;
        delete padded;
    }

    void primaryPressLook()
    {
        // look() maps press progress to appearance, with 0 at rest and 1 fully down.
        // pressProgress() below travels between the same two ends.
        const auto rest = PrimaryButtonStyle::look(0);
        const auto down = PrimaryButtonStyle::look(1);
        QCOMPARE(rest.scale, 1.0);
        QCOMPARE(down.scale, 0.97);
        QCOMPARE(down.opacity, 0.82);
        QCOMPARE(down.shadowOpacity, 0.15);
        QCOMPARE(down.shadowRadius, 5.0);
        QCOMPARE(GhostButtonStyle::glassStrengths(true), (std::pair { 0.72, 0.56 }));
        QCOMPARE(GhostButtonStyle::glassStrengths(false), (std::pair { 1.0, 0.68 }));

        StyledButton b("开始", "", PrimaryButtonStyle {});
        b.show();
        QTest::mousePress(&b, Qt::LeftButton);
        // Waits for the full press before releasing, so the way back starts from 1 and not from
        // somewhere in between.
        QTRY_COMPARE(b.pressProgress(), 1.0);
        QTest::mouseRelease(&b, Qt::LeftButton);
        QTRY_COMPARE(b.pressProgress(), 0.0);
    }
};

QV_TEST_MAIN_WIDGETS(TestKitControls)
#include "test_kit_controls.moc"
