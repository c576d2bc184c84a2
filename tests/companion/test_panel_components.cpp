/*
 * Builds the panel's small widgets one at a time from hand-picked values and checks the geometry,
 * colours, text and callbacks they report. Qt Test runs each private slot as its own case;
 * widgets, counters and recorded lists are local to a case, so the installed fonts are the set-up
 * they share. The two list cases show a real window and send it mouse and key events, since they
 * follow a press through to the quit callback. Their order of steps matters: the list is refilled
 * between press and release, or between clicks, to see which application the callback receives.
 */
#include "companion/panel/HelperAppUsageList.h"
#include "companion/panel/HelperPillButton.h"
#include "companion/panel/HelperProgressBar.h"
#include "companion/panel/HelperSparkline.h"
#include "companion/panel/HelperTheme.h"
#include "companion/panel/PanelLabel.h"
#include "kit/Fonts.h"
#include "support/TestMain.h"

#include <QVBoxLayout>

#include <limits>

using namespace qv;

class TestPanelComponents : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other slots, so every size hint and elision below is measured with the
    // same fonts.
    void initTestCase() { kit::installFonts(); }

    void progressBarKeepsADot()
    {
        // Nothing, less than nothing and NaN all give a fill as wide as the bar is high: 6 by 6, a
        // dot. NaN needs its own case because it fails every ordinary comparison.
        for (double v : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN() }) {
            HelperProgressBar bar(v, HelperTheme::magenta(), 6);
            bar.resize(200, 6);
            QCOMPARE(bar.fillRect(), QRectF(0, 0, 6, 6));
        }
        // A value above 1 is capped: 1.3 fills 200 of 200 px, not 260.
        HelperProgressBar full(1.3, HelperTheme::amber(), 6);
        full.resize(200, 6);
        QCOMPARE(full.fillRect().width(), 200.0);
        const QImage img = full.grab().toImage();
        // The trailing end of a full bar is the tint itself, the leading end the tint at 85 % over the track.
        const QColor end = img.pixelColor(197, 3);
        const QColor tint = HelperTheme::amber();
        // The sample lies 3 px from the right edge at half height, clear of the rounded corners.
        // The tolerance is the sum over three channels, which leaves room for the gradient and
        // rounding.
        QVERIFY(qAbs(end.red() - tint.red()) + qAbs(end.green() - tint.green()) + qAbs(end.blue() - tint.blue()) < 8);
    }

    void sparklinePlaceholder()
    {
        // A line needs two samples and at least one that is not zero: one sample fails the first
        // condition, three zeros the second, and 0 followed by 1 meets both.
        HelperSparkline one({ 0.4 }, HelperTheme::blue(), 30);
        QVERIFY(one.showsPlaceholder());
        HelperSparkline zeros({ 0, 0, 0 }, HelperTheme::blue(), 30);
        QVERIFY(zeros.showsPlaceholder());
        HelperSparkline two({ 0, 1 }, HelperTheme::blue(), 30);
        QVERIFY(!two.showsPlaceholder());
    }

    void pillButton()
    {
        int calls = 0;
        HelperPillButton off(
            QStringLiteral("释放中…"), QStringLiteral("memorychip"), HelperTheme::magenta(), true, [&] { ++calls; });
        off.resize(off.sizeHint());
        QTest::mouseClick(&off, Qt::LeftButton);
        // The programmatic click has to be ignored just like the mouse click.
        off.click();
        QCOMPARE(calls, 0);
        QCOMPARE(off.foreground(), HelperTheme::textTertiary());
        QCOMPARE(off.fillOpacity(), 0.06);
        QCOMPARE(off.borderOpacity(), 0.1);
        HelperPillButton on(
            QStringLiteral("释放内存"), QStringLiteral("memorychip"), HelperTheme::magenta(), false, [&] { ++calls; });
        on.resize(on.sizeHint());
        QTest::mouseClick(&on, Qt::LeftButton);
        QCOMPARE(calls, 1);
        QCOMPARE(on.foreground(), HelperTheme::magenta());
        // Without a symbol the title alone keeps the same padding: narrower by the symbol and its gap only.
        HelperPillButton bare(QStringLiteral("释放内存"), std::nullopt, HelperTheme::magenta(), false, {});
        QVERIFY(bare.sizeHint().width() < on.sizeHint().width());
        QCOMPARE(bare.sizeHint().height(), on.sizeHint().height());
    }

    void appList()
    {
        QList<HelperAppUsage> quit;
        HelperAppUsageList empty(QStringLiteral("CPU 占用 Top 应用"), {}, HelperAppUsageList::Metric::cpu, 0,
            [&](const HelperAppUsage& a) { quit << a; });
        // isHidden() is asked rather than isVisible(): this list is never shown, and a child of an
        // unshown parent is not visible whatever its own state.
        QVERIFY(!empty.emptyLabel()->isHidden());
        QCOMPARE(empty.emptyLabel()->text(), QStringLiteral("暂无数据"));
        QVERIFY(empty.rows().isEmpty());

        const QString longName = QStringLiteral("一个名字非常非常长的应用程序，它的名字长到一行放不下也不应撑宽面板");
        QWidget host;
        host.setFixedWidth(328);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout hands the list to the host, which deletes it.
        auto* list = new HelperAppUsageList(QStringLiteral("CPU 占用 Top 应用"),
            { { 11, longName, 20.1, 0, 0 }, { 12, QStringLiteral("Editor"), 20.0, 0, 0 } },
            HelperAppUsageList::Metric::cpu, 0, [&](const HelperAppUsage& a) { quit << a; });
        layout->addWidget(list);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(host.width(), 328);
        QVERIFY(list->emptyLabel()->isHidden());
        QCOMPARE(list->rows().size(), 2);
        // The warning colour starts above 20: 20.1 is amber, 20.0 exactly is not.
        QCOMPARE(list->rows()[0].value->color(), HelperTheme::amber());
        QCOMPARE(list->rows()[1].value->color(), HelperTheme::magenta());
        QVERIFY(list->rows()[0].name->shownText().endsWith(QStringLiteral("…")));
        QVERIFY(list->rows()[0].quit->geometry().right() <= list->width());
        QTest::mouseClick(list->rows()[1].quit, Qt::LeftButton);
        QCOMPARE(quit.size(), 1);
        QCOMPARE(quit.front().pid, 12);

        // A new list refills the kept rows; the button of the row now holds the new application.
        QPointer<HelperQuitButton> kept = list->rows()[0].quit;
        list->setApps({ { 21, QStringLiteral("Player"), 1.0, 0, 0 } }, 0);
        QCOMPARE(list->rows().size(), 1);
        // A QPointer turns null when its object is destroyed, so this fails if setApps rebuilt the
        // first row instead of refilling it.
        QVERIFY(kept);
        QTest::mouseClick(kept, Qt::LeftButton);
        QCOMPARE(quit.last().pid, 21);
    }

    // The list re-sorts between press and release (every 4 s): the release quits the application pressed, or
    // nothing when its row now shows another one.
    void quitIsForTheApplicationPressed()
    {
        QList<HelperAppUsage> quit;
        // The last figure is the start time, which together with the pid tells one process from
        // another.
        const HelperAppUsage editor { 30, QStringLiteral("Editor"), 40.0, 0, 0, 1000 };
        const HelperAppUsage browser { 31, QStringLiteral("Browser"), 30.0, 0, 0, 2000 };
        HelperAppUsageList list(QStringLiteral("CPU 占用 Top 应用"), { editor, browser },
            HelperAppUsageList::Metric::cpu, 0, [&](const HelperAppUsage& a) { quit << a; });
        list.resize(328, list.sizeHint().height());
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        HelperQuitButton* top = list.rows()[0].quit;

        QTest::mousePress(top, Qt::LeftButton);
        // Row 0 held Editor at the press and holds Browser at the release.
        list.setApps({ browser, editor }, 0);
        QTest::mouseRelease(top, Qt::LeftButton);
        QVERIFY(quit.isEmpty());

        // The same pid started anew (another process) is another application too.
        QTest::mousePress(top, Qt::LeftButton);
        list.setApps({ { 31, QStringLiteral("Browser"), 30.0, 0, 0, 2500 }, editor }, 0);
        QTest::mouseRelease(top, Qt::LeftButton);
        QVERIFY(quit.isEmpty());

        // New figures for the same process keep the row its own.
        QTest::mousePress(top, Qt::LeftButton);
        // Pid 31 and start time 2500 stay the same while the load goes from 30 to 55, so this
        // release counts.
        list.setApps({ { 31, QStringLiteral("Browser"), 55.0, 0, 0, 2500 }, editor }, 0);
        QTest::mouseRelease(top, Qt::LeftButton);
        QCOMPARE(quit.size(), 1);
        QCOMPARE(quit.front().pid, 31);
        QCOMPARE(quit.front().startTime, 2500u);

        // The keyboard's press and release take the same path.
        list.rows()[1].quit->setFocus();
        QTest::keyPress(list.rows()[1].quit, Qt::Key_Space);
        list.setApps({ editor, browser }, 0);
        QTest::keyRelease(list.rows()[1].quit, Qt::Key_Space);
        // Row 1 changed from Editor to Browser while Space was down, so the count stays at 1.
        QCOMPARE(quit.size(), 1);
    }
};

QV_TEST_MAIN_WIDGETS(TestPanelComponents)
#include "test_panel_components.moc"
