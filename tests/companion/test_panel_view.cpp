/*
 * Drives the companion panel widget through simulated clicks, keys and window events, and checks
 * what it shows against a fake model whose state the tests set and whose counters record the calls
 * it receives. A test usually builds model and panel together, pushes a changed state through the
 * model, then compares widgets at once for instant effects or polls for animated ones. Model and
 * panel live in shared fixture members, so the panel has to go before the model it points to. Some
 * tests also save PNG pictures of the panel to the artifacts directory, after waiting for the list
 * and health card motions to finish.
 */
#include "PanelFixtures.h"
#include "companion/panel/HelperBatteryDetail.h"
#include "companion/panel/HelperHealthCard.h"
#include "companion/panel/HelperPanelLinks.h"
#include "companion/panel/HelperPanelView.h"
#include "companion/panel/HelperRecommendationCard.h"
#include "companion/panel/HelperSectionHeader.h"
#include "companion/panel/HelperSectionList.h"
#include "companion/panel/HelperStorageDetail.h"
#include "companion/panel/HelperTheme.h"
#include "companion/panel/PanelActionRow.h"
#include "companion/panel/PanelLabel.h"
#include "companion/panel/PanelSymbol.h"
#include "kit/Fonts.h"
#include "kit/Motion.h"
#include "support/TestMain.h"

#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollArea>

using namespace qv;
using namespace qv::test;

// Qt Test runs each private slot except the specially named initTestCase and cleanup as one test.
// The helpers above the slots use QVERIFY themselves; a failure there returns from the helper
// alone, and the calling test carries on with its next line.
class TestPanelView : public QObject {
    Q_OBJECT

    std::unique_ptr<FakePanelModel> m_model;
    // Declared after m_model so that it is destroyed first: the panel is constructed with a raw
    // pointer to the model.
    std::unique_ptr<HelperPanelView> m_panel;

    // Replaces both fixture objects with fresh ones and returns once the window is exposed and its
    // first layout is done. Tests that need showNear() instead of show() repeat these steps by
    // hand.
    void build(const PanelState& state)
    {
        // The old panel goes before its model is replaced, otherwise it would hold a dangling
        // pointer. This matters when a test calls build() twice, as eachSectionOpen() does.
        m_panel.reset();
        m_model = std::make_unique<FakePanelModel>();
        // The state is in place before the panel exists, so the panel can start from it without a
        // set() call.
        m_model->current = state;
        m_panel = std::make_unique<HelperPanelView>(m_model.get());
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        settle();
    }
    void settle()
    {
        // Handling one layout request can post another, for instance from an inner widget to its
        // parent, so several passes are made. No time is waited here; running animations need
        // rest() or a QTRY macro.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Every motion at its end: no detail fading, the factor list all in or all out.
    void rest()
    {
        // The QTRY macros keep the event loop running while they poll, which lets the animations
        // advance, and fail on timeout. An open detail counts as settled when its opacity effect
        // has been removed; with no section open, detail() is null and the second check passes at
        // once.
        QTRY_VERIFY(m_panel->sectionList()->leavingDetails().isEmpty());
        QTRY_VERIFY(!m_panel->sectionList()->detail() || !m_panel->sectionList()->detail()->graphicsEffect());
        QTRY_VERIFY(m_panel->healthCard()->factorReveal() == 0 || m_panel->healthCard()->factorReveal() == 1);
        settle();
    }
    void save(const QString& name)
    {
        // Without this a picture could catch a half-faded detail. The toast is not among the
        // things rest() waits for, so a test showing one has to wait for it first.
        rest();
        QVERIFY(m_panel->grab().save(artifactsDir() + QStringLiteral("/panel-") + name + QStringLiteral(".png")));
    }
    HelperSectionHeader* header(HelperSection s) { return m_panel->sectionList()->header(s); }
    // The screen as a person would see it, at half size: desktop, the bottom bar with its icon, the panel where
    // it was placed.
    void saveScreen(const QRect& screen, const QRect& available, const QRect& icon, const QString& name)
    {
        rest();
        QImage shot(screen.size(), QImage::Format_RGB32);
        shot.fill(QColor(0x3a, 0x4a, 0x5e));
        QPainter p(&shot);
        // QRect::bottom() is the last row inside the rectangle, hence the + 1. With a screen 800
        // high and 760 available, the bar starts at y = 760 and is 40 high. The drawing assumes a
        // bar along the bottom and a screen whose origin is 0, 0.
        p.fillRect(QRect(0, available.bottom() + 1, screen.width(), screen.height() - available.height()),
            QColor(0x18, 0x18, 0x1c));
        p.fillRect(icon, QColor(0x9b, 0x7b, 0xff));
        p.drawPixmap(m_panel->geometry().topLeft(), m_panel->grab());
        // The painter has to let go of the image before it is scaled and saved.
        p.end();
        QVERIFY(shot.scaled(screen.size() / 2, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                    .save(artifactsDir() + QStringLiteral("/panel-") + name + QStringLiteral(".png")));
    }

private slots:
    // Runs once before the tests. Fonts come first because text measurements feed the layout
    // checks, and motion is switched on explicitly since several tests look at half-way animation
    // states.
    void initTestCase()
    {
        kit::installFonts();
        kit::setReduceMotionOverride(false);
    }
    // Runs after each test, also after a failed one, so the next test starts with both pointers
    // null. Panel first, then model, as in build().
    void cleanup()
    {
        m_panel.reset();
        m_model.reset();
    }

    // The model's start and stop counters must follow visibility: each show adds one start, each
    // hide one stop. Escape counts as a hide, so the second round ends with two of each.
    void showingStartsAndHidingStops()
    {
        build(busyState());
        QCOMPARE(m_model->starts, 1);
        m_panel->hide();
        QCOMPARE(m_model->stops, 1);
        m_panel->show();
        QCOMPARE(m_model->starts, 2);
        QTest::keyClick(m_panel.get(), Qt::Key_Escape);
        QVERIFY(!m_panel->isVisible());
        QCOMPARE(m_model->stops, 2);
        QCOMPARE(m_panel->width(), HelperPanelView::panelWidth);
    }

    // Activation changes are sent as plain events, because a test cannot rely on the window system
    // to move the focus to another program. The same deactivation is sent twice: once with a modal
    // child dialog open, where the panel must stay, and once without, where it must hide.
    void hidesWhenAnotherApplicationIsActive()
    {
        build(quietState());
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(m_panel.get(), &activate);
        // Its own alert takes the focus: the panel stays.
        QDialog alert(m_panel.get());
        alert.setModal(true);
        alert.show();
        QEvent deactivate(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(m_panel.get(), &deactivate);
        settle();
        QCOMPARE(QApplication::activeModalWidget(), &alert);
        QVERIFY(m_panel->isVisible());
        alert.close();
        settle();
        // Another application: no window of ours is active any more.
        QCoreApplication::sendEvent(m_panel.get(), &activate);
        QCoreApplication::sendEvent(m_panel.get(), &deactivate);
        settle();
        QVERIFY(!QApplication::activeWindow());
        QVERIFY(!m_panel->isVisible());
        // One stop in total proves that the deactivation caused by the dialog did not stop the
        // model.
        QCOMPARE(m_model->stops, 1);
    }

    // The header's name and slogan start right of the painted icon (14 + 30) with a gap, never under it.
    void headerTextsClearTheIcon()
    {
        build(quietState());
        const QList<PanelLabel*> texts = m_panel->header()->findChildren<PanelLabel*>();
        QCOMPARE(texts.size(), 2);
        // The smallest allowed left edge is 14 + 30 + 8 = 52. The comparison after the loop also
        // requires both lines to share one left edge.
        for (PanelLabel* text : texts)
            QVERIFY2(text->geometry().left() >= 14 + 30 + 8, qPrintable(text->text()));
        QCOMPARE(texts[0]->geometry().left(), texts[1]->geometry().left());
        settle();
        QVERIFY(m_panel->header()->grab().save(artifactsDir() + QStringLiteral("/panel-header.png")));
    }

    // Clicking a closed header opens its section and closes the open one; clicking the open header
    // closes it. The expanded value, the detail widget and both headers are compared right after
    // each click, so these must change at once even while the old detail is still fading.
    void atMostOneSectionOpen()
    {
        build(busyState());
        QVERIFY(!m_panel->expanded());
        QVERIFY(!m_panel->sectionList()->detail());
        QTest::mouseClick(header(HelperSection::storage), Qt::LeftButton);
        QVERIFY(m_panel->expanded() == HelperSection::storage);
        QVERIFY(qobject_cast<HelperStorageDetail*>(m_panel->sectionList()->detail()));
        QVERIFY(header(HelperSection::storage)->isExpanded());
        // Compared without polling: the section chevron turns in one step, unlike the health
        // card's chevron, which healthCard() waits for.
        QCOMPARE(header(HelperSection::storage)->chevronRotation(), 180.0);
        QTest::mouseClick(header(HelperSection::memory), Qt::LeftButton);
        QVERIFY(m_panel->expanded() == HelperSection::memory);
        QVERIFY(!header(HelperSection::storage)->isExpanded());
        QCOMPARE(header(HelperSection::storage)->chevronRotation(), 0.0);
        // The open section survives model updates.
        m_model->set(quietState());
        QVERIFY(m_panel->expanded() == HelperSection::memory);
        QTest::mouseClick(header(HelperSection::memory), Qt::LeftButton);
        QVERIFY(!m_panel->expanded());
        // detail() is the current detail only. One that is still fading out is reported by
        // leavingDetails() instead, so null is expected here immediately.
        QVERIFY(!m_panel->sectionList()->detail());
    }

    // Takes one picture per section and checks the size limits along the way. Each section is
    // closed again before the next opens, so no picture includes a detail left over from the one
    // before.
    void eachSectionOpen()
    {
        build(busyState());
        save(QStringLiteral("collapsed"));
        QTest::mouseClick(m_panel->healthCard()->summaryButton(), Qt::LeftButton);
        QVERIFY(m_panel->healthExpanded());
        save(QStringLiteral("collapsed-factors"));
        QTest::mouseClick(m_panel->healthCard()->summaryButton(), Qt::LeftButton);
        for (HelperSection s : allHelperSections()) {
            QTest::mouseClick(header(s), Qt::LeftButton);
            QVERIFY(m_panel->expanded() == s);
            // Every open detail fits the panel: nothing widens it, the scroll area keeps to its limits.
            QCOMPARE(m_panel->width(), HelperPanelView::panelWidth);
            QVERIFY(m_panel->scrollArea()->height() >= 120 && m_panel->scrollArea()->height() <= 520);
            // Shoot the open card, scrolled into view.
            m_panel->scrollArea()->ensureWidgetVisible(m_panel->sectionList()->detail(), 0, 0);
            // Files are numbered by position in allHelperSections(), counting from one: the first
            // section gives panel-section-1.png. Reordering that list renames the pictures.
            save(QStringLiteral("section-") + QString::number(allHelperSections().indexOf(s) + 1));
            QTest::mouseClick(header(s), Qt::LeftButton);
        }
        // Builds a second panel, which starts with the factor list and all sections closed.
        build(quietState());
        save(QStringLiteral("this-machine"));
        QTest::mouseClick(header(HelperSection::battery), Qt::LeftButton);
        save(QStringLiteral("this-machine-battery"));
        QTest::mouseClick(header(HelperSection::devices), Qt::LeftButton);
        save(QStringLiteral("this-machine-devices"));
    }

    // Uses one panel throughout and edits a local state that is pushed in with set(), so the card
    // pointer stays valid and the updates run through the same path as live data.
    void healthCard()
    {
        PanelState s = busyState();
        build(s);
        auto* card = m_panel->healthCard();
        QCOMPARE(card->ring()->score(), 71);
        QCOMPARE(card->ring()->tint(), HelperTheme::magenta());
        QCOMPARE(card->tierLabel()->text(), QStringLiteral("一般"));
        // isHidden() looks at the widget's own hidden flag, whereas isVisible() would also turn
        // false when a parent is not shown.
        QVERIFY(card->factorList()->isHidden());
        QTest::mouseClick(card->summaryButton(), Qt::LeftButton);
        QVERIFY(!card->factorList()->isHidden());
        QTRY_COMPARE(card->chevron()->rotation(), 180.0);
        QCOMPARE(card->factorRows().size(), 4);
        // The tone is read as a dynamic Qt property. A missing one would convert to an invalid
        // colour and fail the comparison.
        QCOMPARE(card->factorRows()[0]->property("tone").value<QColor>(), HelperTheme::amber());
        QCOMPARE(card->factorRows()[2]->property("tone").value<QColor>(), HelperTheme::green());
        // No factors: the open list shows only its divider, and there is no summary line at all.
        s.health = HelperHealth {};
        m_model->set(s);
        QVERIFY(card->factorRows().isEmpty());
        QVERIFY(card->summaryLabel()->isHidden());
        // A default health value draws the full circle, while an explicit score of 0 below draws
        // no arc at all. The two cases must stay distinct: nothing known is not the same as the
        // worst score.
        QCOMPARE(card->ring()->arcDegrees(), 360.0);
        s.health.score = 0;
        s.health.tier = HelperHealthTier::critical;
        m_model->set(s);
        QCOMPARE(card->ring()->arcDegrees(), 0.0);
        QCOMPARE(card->ring()->tint(), HelperTheme::red());
    }

    // Works through the three recommendations in order: trash, memory, uptime. The link's effect
    // depends on the one shown: for trash it asks for confirmation, for memory it purges directly.
    // Dismissing passes the id to the model, and the card moves on to the next without a rebuild.
    void recommendations()
    {
        PanelState s = busyState();
        build(s);
        auto* card = m_panel->recommendationCard();
        QVERIFY(!card->isHidden());
        QCOMPARE(card->recommendation().id, QStringLiteral("trash"));
        QVERIFY(!card->actionLink()->isHidden());
        QCOMPARE(card->dismissButton()->toolTip(), QStringLiteral("30 天内不再提示"));
        QTest::mouseClick(card->actionLink(), Qt::LeftButton);
        QCOMPARE(m_model->confirms, 1);
        // A press anywhere in the cross's square dismisses; the next recommendation takes the card.
        QTest::mouseClick(card->dismissButton(), Qt::LeftButton, {}, QPoint(1, 16));
        QCOMPARE(m_model->dismissed, QStringList { QStringLiteral("trash") });
        QCOMPARE(card->recommendation().id, QStringLiteral("memory"));
        QTest::mouseClick(card->actionLink(), Qt::LeftButton);
        QCOMPARE(m_model->purges, 1);
        QTest::mouseClick(card->dismissButton(), Qt::LeftButton);
        // Without an action the card has no link.
        QCOMPARE(card->recommendation().id, QStringLiteral("uptime"));
        QVERIFY(card->actionLink()->isHidden());
        const int withCard = m_panel->contentHeight();
        QTest::mouseClick(card->dismissButton(), Qt::LeftButton);
        settle();
        QVERIFY(card->isHidden());
        // No card leaves no gap: the content shrinks by the card and one spacing.
        QCOMPARE(int(m_panel->contentHeight()), withCard - card->height() - 8);
    }

    // Follows a toast through arriving, having its text replaced while shown, and leaving.
    // Recommendations are cleared first, so the panel holds one changing element less.
    void toast()
    {
        PanelState s = busyState();
        s.recommendations.clear();
        build(s);
        QVERIFY(m_panel->toastOverlay()->isHidden());
        s.toastMessage = QStringLiteral("废纸篓已清空，释放 1.8 GB");
        m_model->set(s);
        QVERIFY(!m_panel->toastOverlay()->isHidden());
        QCOMPARE(m_panel->toastOverlay()->text(), *s.toastMessage);
        // It comes to rest 104 above the bottom, centred.
        QTRY_COMPARE(m_panel->toastOverlay()->geometry().bottom() + 1, m_panel->height() - 104);
        const QRect g = m_panel->toastOverlay()->geometry();
        QCOMPARE(g.bottom() + 1, m_panel->height() - 104);
        // One pixel of tolerance covers the integer rounding in QRect::center() and in the halved
        // width.
        QVERIFY(qAbs(g.center().x() - m_panel->width() / 2) <= 1);
        save(QStringLiteral("toast"));
        s.toastMessage = QStringLiteral("Firefox 未能退出，可能需要手动处理");
        m_model->set(s);
        QCOMPARE(m_panel->toastOverlay()->text(), *s.toastMessage);
        QVERIFY(!m_panel->toastOverlay()->isHidden());
        s.toastMessage.reset();
        m_model->set(s);
        // It leaves downwards, then is gone.
        QTRY_VERIFY(m_panel->toastOverlay()->geometry().bottom() + 1 > m_panel->height() - 104);
        QTRY_VERIFY(m_panel->toastOverlay()->isHidden());
    }

    void speedTestSpinner()
    {
        PanelState s = quietState();
        build(s);
        QVERIFY(m_panel->speedSpinner()->isHidden());
        s.speedTesting = true;
        m_model->set(s);
        QVERIFY(!m_panel->speedSpinner()->isHidden());
    }

    // Power data is requested as soon as the battery section opens and then repeatedly on a timer.
    // The recorded flag tells them apart: false for the request at opening, true for the repeated
    // ones.
    void powerRefreshWhileBatteryShown()
    {
        build(busyState());
        // A 40 ms interval keeps the test short. It is set before the section opens, so the timer
        // starts with it.
        m_panel->setPowerRefreshInterval(40);
        QVERIFY(m_model->powerRefreshes.isEmpty());
        QTest::mouseClick(header(HelperSection::battery), Qt::LeftButton);
        QCOMPARE(m_model->powerRefreshes, QList<bool> { false });
        // Three entries mean the opening request and at least two timer ticks, which shows that
        // the timer repeats. After the first entry the list must hold nothing but true.
        QTRY_VERIFY(m_model->powerRefreshes.size() >= 3);
        QCOMPARE(m_model->powerRefreshes.mid(1), QList<bool>(m_model->powerRefreshes.size() - 1, true));
        // Leaving the section ends it.
        QTest::mouseClick(header(HelperSection::cpu), Qt::LeftButton);
        QVERIFY(!m_panel->powerRefreshRunning());
        const int calls = m_model->powerRefreshes.size();
        // Three intervals long, so a timer still running would have added calls.
        QTest::qWait(120);
        QCOMPARE(m_model->powerRefreshes.size(), calls);
        // Closing the panel ends it too; showing it again with the battery open starts it afresh.
        QTest::mouseClick(header(HelperSection::battery), Qt::LeftButton);
        QVERIFY(m_panel->powerRefreshRunning());
        m_panel->hide();
        QVERIFY(!m_panel->powerRefreshRunning());
        m_panel->show();
        QVERIFY(m_panel->powerRefreshRunning());
        QCOMPARE(m_model->powerRefreshes.last(), false);
    }

    // The scroll area's height is the content height held between 120 and 520: 0 gives 120, 300
    // stays 300, 900 gives 520. contentHeight() itself keeps the unlimited value, here 900.
    void scrollHeightFollowsContent()
    {
        build(quietState());
        m_panel->setContentHeight(0);
        QCOMPARE(m_panel->scrollArea()->height(), 120);
        m_panel->setContentHeight(300);
        QCOMPARE(m_panel->scrollArea()->height(), 300);
        m_panel->setContentHeight(900);
        QCOMPARE(m_panel->scrollArea()->height(), 520);
        QCOMPARE(m_panel->contentHeight(), 900.0);
        // The measured content decides once the layout settles.
        QTest::mouseClick(header(HelperSection::protection), Qt::LeftButton);
        settle();
        const int open = m_panel->contentHeight();
        QCOMPARE(m_panel->scrollArea()->height(), std::min(open, 520));
        QTest::mouseClick(header(HelperSection::protection), Qt::LeftButton);
        // A closing detail keeps its slot until its fade is over, so the closed height is read
        // only after the motions end.
        rest();
        const int closed = m_panel->contentHeight();
        QVERIFY(closed > 120 && closed < open);
        QCOMPARE(m_panel->scrollArea()->height(), std::min(closed, 520));
        // The window follows: header, scroll area and footer, nothing more.
        QCOMPARE(m_panel->height(), m_panel->layout()->sizeHint().height());
    }

    // Checks the three rows' icons and texts in order, then follows the hover look of the middle
    // one in both directions.
    void footer()
    {
        build(quietState());
        const auto& rows = m_panel->footer();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0]->icon(), QStringLiteral("macwindow"));
        QCOMPARE(rows[0]->text(), QStringLiteral("打开主界面"));
        QCOMPARE(rows[1]->icon(), QStringLiteral("gearshape"));
        QCOMPARE(rows[1]->text(), QStringLiteral("设置…"));
        QCOMPARE(rows[2]->icon(), QStringLiteral("power"));
        QCOMPARE(rows[2]->text(), QStringLiteral("退出 Quillotaver"));
        QCOMPARE(rows[1]->iconColor(), HelperTheme::textSecondary());
        QCOMPARE(rows[1]->fillColor().alpha(), 0);
        // The hover look eases in: nothing yet at the entering, all of it 0.12 s later.
        QEnterEvent enter(QPointF(10, 5), QPointF(10, 5), QPointF(10, 5));
        QCoreApplication::sendEvent(rows[1], &enter);
        QVERIFY(rows[1]->hovering());
        // sendEvent() returns before the event loop runs again, so the animation has had no time
        // to advance: the hovering flag is already set while the amount is still 0. The leave
        // below mirrors this, with the amount still at 1.
        QCOMPARE(rows[1]->hoverAmount(), 0.0);
        QTRY_COMPARE(rows[1]->hoverAmount(), 1.0);
        QCOMPARE(rows[1]->iconColor(), HelperTheme::textPrimary());
        QCOMPARE(rows[1]->fillColor(), HelperTheme::highlight());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(rows[1], &leave);
        QVERIFY(!rows[1]->hovering());
        QCOMPARE(rows[1]->hoverAmount(), 1.0);
        QTRY_COMPARE(rows[1]->hoverAmount(), 0.0);
        QCOMPARE(rows[1]->iconColor(), HelperTheme::textSecondary());
    }

    // The factor list unrolls and rolls up, a detail fades in and out; each motion ends in the state the panel
    // shows at rest.
    void motionEndsAtRest()
    {
        build(busyState());
        HelperHealthCard* card = m_panel->healthCard();
        QTest::mouseClick(card->summaryButton(), Qt::LeftButton);
        QVERIFY(!card->factorList()->isHidden());
        QVERIFY(card->factorReveal() < 1);
        // The unrolling works by capping the list's maximum height below what it needs. At the end
        // the cap must be lifted to QWIDGETSIZE_MAX, or the list could not grow later with its
        // content.
        QVERIFY(card->factorList()->maximumHeight() < card->factorList()->sizeHint().height());
        QTRY_COMPARE(card->factorReveal(), 1.0);
        QCOMPARE(card->factorList()->maximumHeight(), QWIDGETSIZE_MAX);
        settle();
        QCOMPARE(card->factorList()->height(), card->factorList()->heightForWidth(card->width()));
        QTest::mouseClick(card->summaryButton(), Qt::LeftButton);
        QVERIFY(!card->factorList()->isHidden()); // rolling up
        QTRY_VERIFY(card->factorList()->isHidden());
        QCOMPARE(card->factorReveal(), 0.0);

        HelperSectionList* list = m_panel->sectionList();
        QTest::mouseClick(header(HelperSection::storage), Qt::LeftButton);
        // A QPointer turns null when its widget is deleted, so the test can watch the detail
        // disappear without touching freed memory.
        QPointer<QWidget> storage = list->detail();
        QVERIFY(storage && storage->graphicsEffect());
        QVERIFY(static_cast<QGraphicsOpacityEffect*>(storage->graphicsEffect())->opacity() < 1);
        QTRY_VERIFY(!storage->graphicsEffect());
        // Opening another card: the old detail fades out beside the new one, then is gone with its slot.
        QTest::mouseClick(header(HelperSection::memory), Qt::LeftButton);
        QCOMPARE(list->leavingDetails(), QList<QWidget*> { storage.data() });
        QVERIFY(list->detail() && list->detail() != storage);
        // Fetched while the detail still exists. The slot outlives it and is only hidden, ready
        // for the section to be opened again.
        QWidget* storageSlot = storage->parentWidget();
        QTRY_VERIFY(!storage);
        QVERIFY(storageSlot->isHidden());
        QVERIFY(list->leavingDetails().isEmpty());
        QTRY_VERIFY(!list->detail()->graphicsEffect());
        // Closed and opened again before the fade ends: one detail, fully there.
        QTest::mouseClick(header(HelperSection::memory), Qt::LeftButton);
        QTest::mouseClick(header(HelperSection::memory), Qt::LeftButton);
        QVERIFY(list->leavingDetails().isEmpty());
        QTRY_VERIFY(!list->detail()->graphicsEffect());
        // The slot must hold a single direct child. A second one would mean that the detail from
        // the interrupted fade was left beside the reopened one.
        QCOMPARE(
            list->detail()->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    }

    // Repeats the main motions with reduced motion on and compares without polling: the end state
    // has to be there as soon as the click or event returns.
    void reducedMotionShowsEndStatesAtOnce()
    {
        kit::setReduceMotionOverride(true);
        // A failing check returns from the test early, and cleanup() does not touch this setting.
        // The guard restores it on each way out, so later tests still get their animations.
        const auto restore = qScopeGuard([] { kit::setReduceMotionOverride(false); });
        build(busyState());
        HelperHealthCard* card = m_panel->healthCard();
        QTest::mouseClick(card->summaryButton(), Qt::LeftButton);
        QCOMPARE(card->factorReveal(), 1.0);
        QCOMPARE(card->chevron()->rotation(), 180.0);
        QCOMPARE(card->factorList()->maximumHeight(), QWIDGETSIZE_MAX);
        QTest::mouseClick(card->summaryButton(), Qt::LeftButton);
        QVERIFY(card->factorList()->isHidden());

        HelperSectionList* list = m_panel->sectionList();
        QTest::mouseClick(header(HelperSection::storage), Qt::LeftButton);
        QPointer<QWidget> storage = list->detail();
        QVERIFY(!storage->graphicsEffect());
        QTest::mouseClick(header(HelperSection::memory), Qt::LeftButton);
        // The old detail must already be deleted here, not just hidden or waiting for a fade to
        // end.
        QVERIFY(!storage);
        QVERIFY(list->leavingDetails().isEmpty());
        QVERIFY(!list->detail()->graphicsEffect());

        PanelActionRow* row = m_panel->footer()[0];
        QEnterEvent enter(QPointF(10, 5), QPointF(10, 5), QPointF(10, 5));
        QCoreApplication::sendEvent(row, &enter);
        QCOMPARE(row->hoverAmount(), 1.0);
        QCOMPARE(row->fillColor(), HelperTheme::highlight());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(row, &leave);
        QCOMPARE(row->hoverAmount(), 0.0);
    }

    // Shown from a bottom tray on an 800 px screen, the panel stands on the bar and stays there while it grows:
    // the footer is always on the screen, and what does not fit is the scroll area's.
    void placedAboveABottomTrayWhileGrowing()
    {
        const QRect screen(0, 0, 1280, 800);
        const QRect available(0, 0, 1280, 760);
        const QRect icon(1200, 770, 22, 22);
        m_model = std::make_unique<FakePanelModel>();
        m_model->current = quietState();
        m_panel = std::make_unique<HelperPanelView>(m_model.get());
        m_panel->showNear(icon, screen, available);
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        // Placed after its content was measured: the first frame already has the content's height.
        const auto footerOnScreen = [&] {
            const QWidget* last = m_panel->footer().last();
            const QRect onScreen(last->mapToGlobal(QPoint(0, 0)), last->size());
            return available.contains(m_panel->geometry()) && available.contains(onScreen);
        };
        // The available area ends at 760 and the panel keeps a gap of 4 above the bar, so its
        // lower edge is at 756. The same value is expected after growing and after shrinking.
        QCOMPARE(m_panel->geometry().bottom() + 1, 756);
        QVERIFY(m_panel->scrollArea()->height() > 120);
        QVERIFY(footerOnScreen());
        save(QStringLiteral("bottom-tray-closed"));
        const int closedHeight = m_panel->height();

        // Growing: the factor list and the largest detail open.
        QTest::mouseClick(m_panel->healthCard()->summaryButton(), Qt::LeftButton);
        QTest::mouseClick(header(HelperSection::memory), Qt::LeftButton);
        rest();
        QTRY_VERIFY(m_panel->height() > closedHeight);
        QCOMPARE(m_panel->geometry().bottom() + 1, 756);
        QVERIFY(footerOnScreen());
        // With the factors and the memory detail open, the content exceeds the limit, so the
        // scroll area stops at 520 and the rest is reached by scrolling.
        QCOMPARE(m_panel->scrollArea()->height(), 520);
        save(QStringLiteral("bottom-tray-open"));
        saveScreen(screen, available, icon, QStringLiteral("bottom-tray-screen"));

        // A short screen: the panel fills what there is and the scroll area gives up the rest.
        const QRect shortArea(0, 0, 1280, 440);
        m_panel->showNear(QRect(1200, 450, 22, 22), QRect(0, 0, 1280, 480), shortArea);
        // The right edge is 920 + 352 = 1272, 8 short of the screen's edge; centring on the icon
        // would have run past it. The top margin is 8 and the lower gap 4, which leaves 440 - 4 -
        // 8 = 428 for the height.
        QCOMPARE(m_panel->geometry(), QRect(920, 8, 352, 440 - 4 - 8));
        QVERIFY(m_panel->scrollArea()->height() < 520);
        QVERIFY(available.contains(m_panel->footer().last()->geometry().translated(m_panel->pos())));

        // Shrinking again keeps the bottom edge on the bar.
        m_panel->showNear(icon, screen, available);
        QTest::mouseClick(header(HelperSection::memory), Qt::LeftButton);
        QTest::mouseClick(m_panel->healthCard()->summaryButton(), Qt::LeftButton);
        rest();
        QTRY_COMPARE(m_panel->height(), closedHeight);
        QCOMPARE(m_panel->geometry().bottom() + 1, 756);
    }

    // From a top tray the panel hangs below the bar and grows downwards, its top edge kept.
    void placedBelowATopTrayWhileGrowing()
    {
        m_model = std::make_unique<FakePanelModel>();
        m_model->current = quietState();
        m_panel = std::make_unique<HelperPanelView>(m_model.get());
        m_panel->showNear(QRect(600, 3, 22, 22), QRect(0, 0, 1280, 800), QRect(0, 28, 1280, 772));
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        // The icon's centre is at x = 610 in QRect's integer arithmetic, and half of the width 352
        // is 176, giving 434. The bar ends at 28, and the gap of 4 puts the top at 32.
        QCOMPARE(m_panel->geometry().topLeft(), QPoint(434, 32));
        // A model update that grows the content while open (a recommendation arrives) places it again.
        const int closedHeight = m_panel->height();
        PanelState more = quietState();
        // Only the recommendations are taken from the busy state, so the growth comes from that
        // card alone.
        more.recommendations = busyState().recommendations;
        m_model->set(more);
        QTRY_VERIFY(m_panel->height() > closedHeight);
        QCOMPARE(m_panel->geometry().topLeft(), QPoint(434, 32));
        QTest::mouseClick(header(HelperSection::cpu), Qt::LeftButton);
        rest();
        QCOMPARE(m_panel->scrollArea()->height(), 520);
        QCOMPARE(m_panel->geometry().topLeft(), QPoint(434, 32));
        QVERIFY(m_panel->geometry().bottom() < 800 - 8);
    }

    // Looks at the devices section, whose fixture data holds an overlong name. text() is the full
    // string and shownText() the one displayed, so a shortened label differs between the two.
    void longNamesElide()
    {
        build(busyState());
        QTest::mouseClick(header(HelperSection::devices), Qt::LeftButton);
        settle();
        QCOMPARE(m_panel->width(), HelperPanelView::panelWidth);
        const QList<PanelLabel*> labels = m_panel->sectionList()->detail()->findChildren<PanelLabel*>();
        bool elided = false;
        for (PanelLabel* l : labels) {
            // Labels hidden inside the panel are skipped, as their geometry may not have been laid
            // out.
            if (!l->isVisibleTo(m_panel.get()))
                continue;
            // Maps the label's right edge into panel coordinates, so nested margins are counted as
            // well.
            QVERIFY2(l->mapTo(m_panel.get(), QPoint(l->width(), 0)).x() <= HelperPanelView::panelWidth,
                qPrintable(l->text()));
            if (l->text().startsWith(QStringLiteral("一个名字")))
                elided = l->shownText().endsWith(QStringLiteral("…"));
        }
        QVERIFY(elided);
        // A long summary is cut in the middle, keeping both ends.
        const QString summary = header(HelperSection::devices)->shownSummary();
        QVERIFY(summary.startsWith(QStringLiteral("Backup")));
        // The full summary is accepted too, since with narrower glyphs it may fit without being
        // cut.
        QVERIFY(summary.contains(QStringLiteral("…")) || summary == header(HelperSection::devices)->inputs().summary);
    }
};

// The moc include below is needed because a Q_OBJECT class is defined in a source file, and it
// must come after the class.
QV_TEST_MAIN_WIDGETS(TestPanelView)
#include "test_panel_view.moc"
