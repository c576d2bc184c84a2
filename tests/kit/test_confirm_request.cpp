/*
 * Follows a confirmation from request to outcome. A request carries its texts, an action and an
 * id; assigning it to the slot raises an alert, and the user's choice runs the action or drops it.
 * Either way the slot is emptied, and it is full again afterwards only if the action assigned
 * another request. The tests send real clicks and keys, then compare what the captured actions
 * recorded with the state of the slot.
 */
#include "kit/ConfirmRequest.h"
#include "kit/Fonts.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

using namespace qv;

class TestConfirmRequest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kit::installFonts(); }

    void alertShowsTextsVerbatim_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("confirm");
        QTest::newRow("plain") << "确认清理？"
                               << "将移到废纸篓"
                               << "清理";
        // Braces must reach the labels untouched: the alert does no formatting of its own, so
        // "{0}" stays "{0}" in the title and on the button.
        QTest::newRow("unfilled placeholders") << "删除 {0} 项？"
                                               << "共 {1}"
                                               << "删除 {0}";
        // An empty message still has a label, whose text is empty; the test reads it without a
        // null check.
        QTest::newRow("empty message") << "确认？"
                                       << ""
                                       << "继续";
    }
    void alertShowsTextsVerbatim()
    {
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, confirm);
        CleanConfirmRequest request(title, message, confirm, [] {});
        // The alert is made without a parent here, so the unique_ptr owns it and deletes it at the
        // end of the test.
        std::unique_ptr<ConfirmAlert> alert(CleanConfirmRequest::makeAlert(request));
        QCOMPARE(alert->titleLabel()->text(), title);
        QCOMPARE(alert->messageLabel()->text(), message);
        QCOMPARE(alert->buttons().size(), 2);
        QCOMPARE(alert->buttons().at(0)->text(), confirm);
        QCOMPARE(alert->buttons().at(1)->text(), QStringLiteral("取消"));
        // The recursive search finds buttons at any depth, so a third one outside buttons() would
        // fail here.
        QCOMPARE(alert->findChildren<QAbstractButton*>().size(), 2);
    }

    void everyRequestHasAFreshId()
    {
        CleanConfirmRequest a("t", "m", "c", {});
        // Same texts as the first request, so the id alone can tell the two apart. An empty action
        // is accepted at construction.
        CleanConfirmRequest b("t", "m", "c", {});
        QVERIFY(!a.id.isNull());
        QVERIFY(a.id != b.id);
    }

    void confirmRunsActionOnceAndEmptiesSlot()
    {
        QWidget host;
        host.show();
        PendingConfirm slot(&host);
        int runs = 0;
        // Starts false, so it becomes true only if the action ran and found the slot already
        // empty.
        bool slotEmptyWhileRunning = false;
        slot.assign(CleanConfirmRequest("t", "m", "清理", [&] {
            ++runs;
            slotEmptyWhileRunning = !slot.pending().has_value();
        }));
        QVERIFY(slot.pending().has_value());
        // QPointer turns null when the alert is destroyed, which lets the test watch for deletion
        // without holding a dangling pointer.
        QPointer<ConfirmAlert> alert = slot.alert();
        QVERIFY(alert && alert->isVisible());

        QTest::mouseClick(alert->confirmButton(), Qt::LeftButton);
        QCOMPARE(runs, 1);
        QVERIFY(slotEmptyWhileRunning);
        QVERIFY(!slot.pending().has_value());
        QVERIFY(!slot.alert());
        // The slot lets go of the alert at once, but its deletion may need the event loop, which
        // QTRY_VERIFY keeps running while it waits.
        QTRY_VERIFY(!alert);
    }

    void cancelOrEscapeRunsNothing()
    {
        QWidget host;
        host.show();
        PendingConfirm slot(&host);
        int runs = 0;
        slot.assign(CleanConfirmRequest("t", "m", "清理", [&] { ++runs; }));
        QTest::mouseClick(slot.alert()->cancelButton(), Qt::LeftButton);
        QVERIFY(!slot.pending());

        slot.assign(CleanConfirmRequest("t", "m", "清理", [&] { ++runs; }));
        QTest::keyClick(slot.alert(), Qt::Key_Escape);
        QVERIFY(!slot.pending());

        // The keyboard starts on "取消": Return there cancels.
        slot.assign(CleanConfirmRequest("t", "m", "清理", [&] { ++runs; }));
        // The key goes to the alert itself, not to a button, so the alert has to pass it on to
        // whichever button has the keyboard.
        QTest::keyClick(slot.alert(), Qt::Key_Return);
        QCOMPARE(runs, 0);
        QVERIFY(!slot.pending());

        // Space there cancels too.
        slot.assign(CleanConfirmRequest("t", "m", "清理", [&] { ++runs; }));
        // focusWidget() names the child that holds focus within the alert, so the check does not
        // depend on the window being active.
        QCOMPARE(slot.alert()->focusWidget(), slot.alert()->cancelButton());
        QTest::keyClick(slot.alert()->focusWidget(), Qt::Key_Space);
        QCOMPARE(runs, 0);
        QVERIFY(!slot.pending());
    }

    // Return and Enter press whichever button has the keyboard, as the user sees it focused.
    void returnPressesTheFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        // The number of Tab presses before the key. Focus starts on cancel and there are two
        // stops, so 0 means cancel, 1 confirm and 2 cancel again.
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("runs");
        QTest::newRow("return on 取消") << int(Qt::Key_Return) << 0 << 0;
        QTest::newRow("enter on 取消") << int(Qt::Key_Enter) << 0 << 0;
        QTest::newRow("return on 清理") << int(Qt::Key_Return) << 1 << 1;
        QTest::newRow("enter on 清理") << int(Qt::Key_Enter) << 1 << 1;
        QTest::newRow("round to 取消") << int(Qt::Key_Return) << 2 << 0;
    }
    void returnPressesTheFocusedButton()
    {
        QFETCH(int, key);
        QFETCH(int, tabs);
        QFETCH(int, runs);
        QWidget host;
        host.show();
        PendingConfirm slot(&host);
        int ran = 0;
        slot.assign(CleanConfirmRequest("t", "m", "清理", [&] { ++ran; }));
        QPointer<ConfirmAlert> alert = slot.alert();
        QVERIFY(alert);
        // The focused widget is read anew on each pass because the previous Tab moved it.
        for (int i = 0; i < tabs; ++i)
            QTest::keyClick(alert->focusWidget(), Qt::Key_Tab);
        // The expected run count also tells where focus should be: 1 means the confirm button, 0
        // the cancel button.
        QCOMPARE(alert->focusWidget(), runs ? alert->confirmButton() : alert->cancelButton());
        QTest::keyClick(alert->focusWidget(), Qt::Key(key));
        QCOMPARE(ran, runs);
        QVERIFY(!slot.pending());
        QTRY_VERIFY(!alert);
    }

    void equalTextsArePresentedAgain()
    {
        QWidget host;
        host.show();
        PendingConfirm slot(&host);
        QList<int> ran;
        slot.assign(CleanConfirmRequest("同样", "同样", "清理", [&] { ran.append(1); }));
        // The id is copied now because confirming empties the slot, and pending() would then have
        // nothing to read.
        const QUuid first = slot.pending()->id;
        QTest::mouseClick(slot.alert()->confirmButton(), Qt::LeftButton);

        slot.assign(CleanConfirmRequest("同样", "同样", "清理", [&] { ran.append(2); }));
        QVERIFY(slot.pending()->id != first);
        QVERIFY(slot.alert()->isVisible());
        QTest::mouseClick(slot.alert()->confirmButton(), Qt::LeftButton);
        QCOMPARE(ran, QList<int>({ 1, 2 }));
    }

    void replacingAShownRequestRunsNeitherUntilConfirmed()
    {
        QWidget host;
        host.show();
        PendingConfirm slot(&host);
        QList<int> ran;
        slot.assign(CleanConfirmRequest("a", "", "A", [&] { ran.append(1); }));
        QPointer<ConfirmAlert> old = slot.alert();
        slot.assign(CleanConfirmRequest("b", "", "B", [&] { ran.append(2); }));
        // Assigning over a shown request discards its alert as well; the final list holds only 2,
        // so the replaced action never ran.
        QTRY_VERIFY(!old);
        QCOMPARE(slot.alert()->titleLabel()->text(), QStringLiteral("b"));
        QTest::mouseClick(slot.alert()->confirmButton(), Qt::LeftButton);
        QCOMPARE(ran, QList<int>({ 2 }));
    }

    void actionMayAskAgain()
    {
        QWidget host;
        host.show();
        PendingConfirm slot(&host);
        // The action refills the slot while the first confirmation is still being handled. This
        // works only if the slot is cleared before the action runs; clearing it afterwards would
        // wipe out the second request.
        slot.assign(CleanConfirmRequest(
            "first", "", "OK", [&] { slot.assign(CleanConfirmRequest("second", "", "OK", [] {})); }));
        QTest::mouseClick(slot.alert()->confirmButton(), Qt::LeftButton);
        QVERIFY(slot.pending().has_value());
        QCOMPARE(slot.pending()->title, QStringLiteral("second"));
        QVERIFY(slot.alert()->isVisible());
    }
};

QV_TEST_MAIN_WIDGETS(TestConfirmRequest)
#include "test_confirm_request.moc"
