/*
 * Checks the current module and the toast lifetimes of AppState. The toast tests hand the state a
 * FakeClock in place of real timers, so they step to the exact millisecond without waiting. Each
 * of them declares the clock before the state, because the state holds a function that points back
 * into the clock.
 */
#include "FakeClock.h"
#include "shell/AppState.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QSignalSpy>

using namespace qv;
using namespace std::chrono_literals;

class TestAppState : public QObject {
    Q_OBJECT
private slots:
    void startsOnTheDashboardWithoutToast()
    {
        test::TestTree tree;
        AppState state;
        QVERIFY(state.module() == Module::dashboard);
        QVERIFY(!state.toast());
        QVERIFY(state.disk().total > 0);
        QVERIFY(state.disk().free <= state.disk().total);
    }

    void setModuleAnnouncesOnlyChanges()
    {
        AppState state;
        QSignalSpy spy(&state, &AppState::moduleChanged);
        // A new state starts on the dashboard, so the first call is a real change and the second
        // repeats it; one signal in all is expected.
        state.setModule(Module::uninstaller);
        state.setModule(Module::uninstaller);
        QCOMPARE(spy.count(), 1);
        QVERIFY(state.module() == Module::uninstaller);
    }

    void toastLives_data()
    {
        QTest::addColumn<bool>("emptyTrash");
        QTest::addColumn<int>("lifeMs");
        QTest::newRow("plain") << false << 3000;
        QTest::newRow("empty-trash action") << true << 8000;
    }
    void toastLives()
    {
        QFETCH(bool, emptyTrash);
        QFETCH(int, lifeMs);
        test::FakeClock clock;
        AppState state(nullptr, clock.singleShot());
        state.showToast(QStringLiteral("已完成"), emptyTrash);
        QVERIFY(state.toast());
        QCOMPARE(state.toast()->text, QStringLiteral("已完成"));
        QCOMPARE(state.toast()->actionTitle.has_value(), emptyTrash);
        QCOMPARE(bool(state.toast()->action), emptyTrash);
        if (emptyTrash)
            QCOMPARE(*state.toast()->actionTitle, QStringLiteral("清空废纸篓"));
        // Tests both sides of the limit: for the plain toast it is still there at 2999 ms and gone
        // at 3000 ms.
        clock.advance(std::chrono::milliseconds(lifeMs - 1));
        QVERIFY(state.toast());
        clock.advance(1ms);
        QVERIFY(!state.toast());
    }

    void newerToastOutlivesTheOlderTimer()
    {
        test::FakeClock clock;
        AppState state(nullptr, clock.singleShot());
        state.showToast(QStringLiteral("一"));
        const QUuid first = state.toast()->id;
        clock.advance(2000ms);
        // Shown at 2000 ms, so this toast is due at 5000 ms. The older timer fires at 3000 ms and
        // must leave it alone, which takes a way to tell the two toasts apart; they differ in id.
        state.showToast(QStringLiteral("二"));
        QVERIFY(state.toast()->id != first);
        clock.advance(1000ms); // the first toast's timer fires here
        QVERIFY(state.toast());
        QCOMPARE(state.toast()->text, QStringLiteral("二"));
        // Reaches 4999 ms, one short of the second toast's end.
        clock.advance(1999ms);
        QVERIFY(state.toast());
        clock.advance(1ms);
        QVERIFY(!state.toast());
    }

    void timerAfterTheStateIsGoneDoesNothing()
    {
        test::FakeClock clock;
        {
            AppState state(nullptr, clock.singleShot());
            state.showToast(QStringLiteral("x"));
        }
        // The clock holds its context in a QPointer, which turns null with the destroyed object.
        // The due entry is then taken off the list without being called, hence no pending timers
        // afterwards.
        clock.advance(10s); // would crash if the timer touched the destroyed state
        QCOMPARE(clock.pending(), 0);
    }
};

QV_TEST_MAIN_CORE(TestAppState)
#include "test_app_state.moc"
