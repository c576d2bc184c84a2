/*
 * Checks keyboard control of two lists, first as plain functions and then through real widgets.
 * The first two tests pass keys and row facts to the ListKeys functions and compare the action or
 * target row that comes back. The other two put a view in a shown window, send key events to it
 * and read the outcome from the models, the current index, the row ring and the fake host. Within
 * each widget test a step starts from the state the previous keys left, so steps cannot be moved
 * or dropped on their own.
 */
#include "ActivityFixtures.h"
#include "CleanupFixture.h"

#include "cleanup/ListKeys.h"
#include "cleanup/ui/ActivityListView.h"
#include "cleanup/ui/ActivityView.h"
#include "cleanup/ui/RuleListView.h"
#include "kit/ButtonStyles.h"
#include "kit/FocusRing.h"
#include "kit/Fonts.h"
#include "kit/Motion.h"
#include "support/FakeScreenHost.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QHBoxLayout>

#include <filesystem>

using namespace qv;
using namespace qv::test;
using Action = ListKeys::Action;
using Kind = RuleListModel::Kind;

// Lets both enums travel as test data: addColumn, the row values and QFETCH handle them by
// meta-type. The macro specialises a Qt template, so it stays at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Kind)

namespace {

// A list alone in a window after a plain button, so Tab reaches it the way it does on the screen.
struct Stage {
    // Becomes the parent of the list, so the list must be on the heap: the window deletes it. The
    // tests declare their Stage after the models and stores, so the widgets are destroyed first,
    // while what they read still exists.
    QWidget window;
    StyledButton* before;

    explicit Stage(QWidget* list)
    {
        auto* row = new QHBoxLayout(&window);
        before = new StyledButton(QStringLiteral("前"), QString(), GhostButtonStyle { true }, &window);
        row->addWidget(before);
        // Tab order follows the order in which widgets join the window, not the layout. The button
        // was created inside it and the list joins only here, so Tab goes from the button to the
        // list.
        list->setParent(&window);
        row->addWidget(list, 1);
        window.resize(900, 640);
        window.show();
        QApplication::setActiveWindow(&window);
    }
    // Tabs from the button to the list.
    bool tabIn(QWidget* list)
    {
        // focusWidget() gives nothing while no window of the application is active, so the focus
        // check at the end needs this wait.
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        before->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        return QApplication::focusWidget() == list;
    }
};

// Counts over the area both images share, so a difference in size alone adds nothing. Each
// comparison adds 0 or 1: two 2x2 images that differ in one corner give 1.
int differingPixels(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

} // namespace

class TestListKeys : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kit::installFonts();
        kit::setReduceMotionOverride(true);
    }

    // One row per case for ruleListKeys(). The flags open and hasEntries describe the rule; the
    // rows for findings set both to true. Column names here must match the QFETCH names there.
    void ruleListKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("hasEntries");
        QTest::addColumn<Action>("expected");
        QTest::newRow("down") << int(Qt::Key_Down) << Kind::rule << false << true << Action::next;
        QTest::newRow("up on a finding") << int(Qt::Key_Up) << Kind::entry << true << true << Action::previous;
        QTest::newRow("home") << int(Qt::Key_Home) << Kind::entry << true << true << Action::first;
        QTest::newRow("end") << int(Qt::Key_End) << Kind::rule << false << false << Action::last;
        QTest::newRow("space on a rule") << int(Qt::Key_Space) << Kind::rule << false << true << Action::toggleCheck;
        QTest::newRow("space on an empty rule")
            << int(Qt::Key_Space) << Kind::rule << false << false << Action::toggleCheck;
        QTest::newRow("space on a finding") << int(Qt::Key_Space) << Kind::entry << true << true << Action::toggleCheck;
        // Return depends on the kind of row. A rule with findings toggles whether it is open or
        // closed, a rule without findings gives none, and a finding is revealed.
        QTest::newRow("return opens or closes")
            << int(Qt::Key_Return) << Kind::rule << true << true << Action::toggleOpen;
        QTest::newRow("enter too") << int(Qt::Key_Enter) << Kind::rule << false << true << Action::toggleOpen;
        QTest::newRow("return on an empty rule") << int(Qt::Key_Return) << Kind::rule << false << false << Action::none;
        // Right goes one level deeper per press: a closed rule opens, and an open one gives next,
        // which moves to the finding right below it. A finding or an empty rule has nothing deeper
        // and gives none.
        QTest::newRow("right opens") << int(Qt::Key_Right) << Kind::rule << false << true << Action::open;
        QTest::newRow("right on an open rule enters it")
            << int(Qt::Key_Right) << Kind::rule << true << true << Action::next;
        QTest::newRow("right on an empty rule") << int(Qt::Key_Right) << Kind::rule << false << false << Action::none;
        // Left undoes that path: from a finding it goes to the rule, from an open rule it closes,
        // and on a closed rule it gives none.
        QTest::newRow("left closes") << int(Qt::Key_Left) << Kind::rule << true << true << Action::close;
        QTest::newRow("left on a closed rule") << int(Qt::Key_Left) << Kind::rule << false << true << Action::none;
        QTest::newRow("left on a finding") << int(Qt::Key_Left) << Kind::entry << true << true << Action::toRule;
        QTest::newRow("return on a finding") << int(Qt::Key_Return) << Kind::entry << true << true << Action::reveal;
        QTest::newRow("right on a finding") << int(Qt::Key_Right) << Kind::entry << true << true << Action::none;
        QTest::newRow("space on a group") << int(Qt::Key_Space) << Kind::group << false << false << Action::none;
        QTest::newRow("a letter") << int(Qt::Key_A) << Kind::rule << false << true << Action::none;
    }

    void ruleListKeys()
    {
        QFETCH(int, key);
        QFETCH(Kind, kind);
        QFETCH(bool, open);
        QFETCH(bool, hasEntries);
        QFETCH(Action, expected);
        QCOMPARE(ListKeys::ruleListAction(key, kind, open, hasEntries), expected);
    }

    void activityKeysAndMoves()
    {
        QCOMPARE(ListKeys::activityAction(Qt::Key_Return, true), Action::putBack);
        QCOMPARE(ListKeys::activityAction(Qt::Key_Space, true), Action::putBack);
        QCOMPARE(ListKeys::activityAction(Qt::Key_Return, false), Action::none);
        QCOMPARE(ListKeys::activityAction(Qt::Key_Down, false), Action::next);
        QCOMPARE(ListKeys::activityAction(Qt::Key_Left, true), Action::none);

        // Rows 0 and 3 (group headers) never become current.
        const auto takes = [](int row) { return row != 0 && row != 3; };
        // Arguments are the action, the current row (-1 for no current row), the row count and the
        // test for rows that can be current. From -1, next refuses row 0 and takes 1; previous
        // also starts at the top and gives 1, not the last row. From 2, next passes over 3 and
        // lands on 4. When no row qualifies, the current row comes back, so -1 stays -1.
        QCOMPARE(ListKeys::moveTo(Action::next, -1, 6, takes), 1);
        QCOMPARE(ListKeys::moveTo(Action::previous, -1, 6, takes), 1);
        QCOMPARE(ListKeys::moveTo(Action::next, 2, 6, takes), 4);
        QCOMPARE(ListKeys::moveTo(Action::previous, 4, 6, takes), 2);
        QCOMPARE(ListKeys::moveTo(Action::previous, 1, 6, takes), 1); // nothing above: stays
        QCOMPARE(ListKeys::moveTo(Action::next, 5, 6, takes), 5);
        QCOMPARE(ListKeys::moveTo(Action::first, 5, 6, takes), 1);
        QCOMPARE(ListKeys::moveTo(Action::last, 1, 6, takes), 5);
        QCOMPARE(ListKeys::moveTo(Action::toggleCheck, 2, 6, takes), 2);
        QCOMPARE(ListKeys::moveTo(Action::next, 0, 6, takes), 1); // from a row that cannot be current
        QCOMPARE(ListKeys::moveTo(Action::next, -1, 0, takes), -1);
        QCOMPARE(ListKeys::moveTo(Action::first, -1, 1, [](int) { return false; }), -1);
    }

    // The rule list by keyboard alone over a real scan: rows, check boxes, opening, findings, reveal, the ring.
    void ruleListByKeyboard()
    {
        TestTree tree;
        populate(tree);
        HistoryStore history(tree.path("history.json"));
        CleanupModel model(fixtureServices(&history));
        RuleListModel rows(&model);
        auto* list = new RuleListView(&rows);
        Stage stage(list);
        model.scan();
        // Keeps the event loop running until the scan reports its end; the row numbers below are
        // read only after that.
        QTRY_VERIFY(model.hasScanned());
        QVERIFY(rows.rowCount() > 4);
        QVERIFY(stage.tabIn(list));

        // Tab lands on the first rule, never on the group header above it.
        QCOMPARE(rows.kind(0), Kind::group);
        QCOMPARE(list->currentIndex().row(), 1);
        QVERIFY(list->showsRowRing(list->currentIndex()));
        // Kept by id because row numbers shift when a rule opens or closes; ruleRow(first) turns
        // the id back into the present row.
        const QString first = model.results()[rows.resultIndex(1)].id();

        // Down walks the rules and skips every group header; End and Home reach the ends.
        QList<int> visited { 1 };
        // The walk ends when Down leaves the current row unchanged, which is how the last row
        // behaves. The row count bounds the loop should that never happen.
        for (int i = 0; i < rows.rowCount(); ++i) {
            QTest::keyClick(list, Qt::Key_Down);
            if (list->currentIndex().row() == visited.last())
                break;
            visited << list->currentIndex().row();
        }
        for (int r : visited)
            QVERIFY2(rows.kind(r) != Kind::group, qPrintable(QString::number(r)));
        // One stop per result proves that no rule was skipped. The counts match only while the
        // rules are closed, since findings of an open rule would be stops too.
        QCOMPARE(visited.size(), int(model.results().size()));
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(list->currentIndex().row(), 1);
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(list->currentIndex().row(), visited.last());
        QTest::keyClick(list, Qt::Key_Home);

        // Space toggles the rule's check box: all, then none.
        const bool wasAll = model.ruleSelection(rows.resultIndex(1)).all();
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(model.ruleSelection(rows.resultIndex(1)).all(), !wasAll);
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(model.ruleSelection(rows.resultIndex(1)).all(), wasAll);

        // Return opens the rule; it stays current through the rebuild. Right then enters its findings.
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(model.isExpanded(first));
        QCOMPARE(list->currentIndex().row(), rows.ruleRow(first));
        QTest::keyClick(list, Qt::Key_Right);
        QCOMPARE(rows.kind(list->currentIndex().row()), Kind::entry);
        const RuleResult& opened = model.results()[rows.resultIndex(list->currentIndex().row())];
        const Path finding = opened.entries[rows.entryIndex(list->currentIndex().row())].url;

        // Space on a finding checks it alone; the rule becomes partial (tri-state).
        const bool findingWas = model.isSelected(finding);
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(model.isSelected(finding), !findingWas);
        const QModelIndex ruleIndex = rows.index(rows.ruleRow(first));
        // Partial needs a checked finding left over: with 3 of 3 checked, unchecking one leaves 2,
        // but a rule with a single finding would go straight to unchecked.
        if (opened.entries.size() > 1 && wasAll)
            QCOMPARE(ruleIndex.data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
        QVERIFY(list->grab().save(artifactsDir() + QStringLiteral("/rule-list-focus-finding.png")));

        // Return reveals the finding.
        QSignalSpy reveals(list, &RuleListView::revealRequested);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(reveals.size(), 1);
        QCOMPARE(reveals.at(0).at(0).value<Path>(), finding);

        // Left goes back to the rule, Left again closes it.
        QTest::keyClick(list, Qt::Key_Left);
        QCOMPARE(list->currentIndex().row(), rows.ruleRow(first));
        QVERIFY(list->grab().save(artifactsDir() + QStringLiteral("/rule-list-focus-rule.png")));
        QTest::keyClick(list, Qt::Key_Left);
        QVERIFY(!model.isExpanded(first));
        QCOMPARE(list->currentIndex().row(), rows.ruleRow(first));

        // The ring shows while the keyboard leads, and goes with a click.
        const QImage ringed = list->grab().toImage();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(!list->showsRowRing(list->currentIndex()));
        QVERIFY2(differingPixels(ringed, list->grab().toImage()) > 20, "the current rule looks the same");
    }

    // The activity cards by keyboard: Up and Down move the current card, Return presses its put-back button.
    void activityListByKeyboard()
    {
        using ActivityKind = ActivityRecord::Kind;
        TestTree tree;
        const auto a = trashed(tree, "Downloads/a.zip", 40960);
        // With the folder gone as well, the file can exist again at the end only if the put-back
        // also makes its folder.
        std::filesystem::remove_all(tree.path("Downloads"));
        HistoryStore store(tree.path("state/history.json"), permissiveValidator());
        const ActivityRecord plain = activityRecord(ActivityKind::optimize, "系统维护", 0);
        ActivityRecord restorable
            = activityRecord(ActivityKind::cleanup, "系统垃圾清理", 40960, QMap<Path, Path> { { a.first, a.second } });
        restorable.date = plain.date.addDays(1); // newest first
        store.setRecords({ restorable, plain });
        FakeScreenHost host;
        auto* view = new ActivityView(host, store);
        Stage stage(view);
        QTRY_VERIFY(!view->model().isRefreshing());
        ActivityListView* list = view->list();
        const int restorableRow = list->listModel()->rowOf(restorable.id);
        const int plainRow = list->listModel()->rowOf(plain.id);
        QCOMPARE(restorableRow, 0);

        QVERIFY(QTest::qWaitForWindowActive(&stage.window));
        // Focus is set directly here, so the Tab reason has to be passed by hand; the list is
        // expected to make row 0 current and show the ring, as after a Tab press.
        list->setFocus(Qt::TabFocusReason);
        QCOMPARE(list->currentIndex().row(), 0);
        QVERIFY(list->showsRowRing(list->currentIndex()));
        QVERIFY(list->grab().save(artifactsDir() + QStringLiteral("/activity-list-focus.png")));
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), plainRow);
        QTest::keyClick(list, Qt::Key_Return); // no put-back on this card
        QVERIFY(host.toasts.isEmpty());
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(list->currentIndex().row(), restorableRow);
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_COMPARE(host.toasts.size(), 1); // the put-back runs on the I/O pool
        QCOMPARE(host.toasts.at(0).first, QStringLiteral("已还原 1 项"));
        QVERIFY(std::filesystem::exists(a.first));
        // The card stays current through the reload the put-back caused.
        QTRY_VERIFY(!view->model().isRefreshing());
        // Looked up by id again, because the reload may have given the card another row.
        QCOMPARE(list->currentIndex().row(), list->listModel()->rowOf(restorable.id));
    }
};

QV_TEST_MAIN_WIDGETS(TestListKeys)
#include "test_list_keys.moc"
