/*
 * Drives the activity screen the way a user does, over real files in a fixture home's Trash, with
 * a fake host that collects the toasts. Card contents are read through the roles of the list's
 * model, and clicks go to positions the list itself reports. Refreshing counts, putting back and
 * loading in the background finish through the event loop, so the tests wait for them before they
 * read a card. Host and store are declared before the view that uses them. For screenshots, only
 * the saving is checked.
 */
#include "ActivityFixtures.h"
#include "cleanup/ui/ActivityListView.h"
#include "cleanup/ui/ActivityView.h"
#include "core/Format.h"
#include "kit/Banner.h"
#include "kit/ButtonStyles.h"
#include "kit/ConfirmRequest.h"
#include "kit/EmptyHint.h"
#include "kit/Fonts.h"
#include "kit/ThemedLabel.h"
#include "platform/Trash.h"
#include "support/FakeScreenHost.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>

#include <filesystem>

using namespace qv;
using namespace qv::test;
using Kind = ActivityRecord::Kind;

namespace {

// Does not follow links, so it answers for the entry itself and not for what it points to.
bool present(const Path& p)
{
    return std::filesystem::exists(std::filesystem::symlink_status(p));
}

// The record's row in the list, or -1.
int rowFor(const ActivityView& view, const QUuid& id)
{
    return view.list()->listModel()->rowOf(id);
}

// An unlisted id becomes row -1, for which a Qt list model has no valid index, and the result is
// an empty QVariant. Expecting empty text or false therefore says something only while the record
// is listed.
QVariant cardData(const ActivityView& view, const QUuid& id, int role)
{
    return view.list()->listModel()->index(rowFor(view, id)).data(role);
}

// Four records of four kinds: one restorable with two Trash copies, one whose copy is gone, one put back
// earlier, one without anything in the Trash.
struct Fixture {
    // Members are initialised in this order: the tree comes first because the trashed files and
    // the store need its paths, and the records further down take their maps from those pairs.
    // Destruction runs the other way, so the tree goes after the store.
    TestTree tree;
    std::pair<Path, Path> a = trashed(tree, "Downloads/a.zip", 40960);
    std::pair<Path, Path> b = trashed(tree, "Downloads/b.zip", 8192);
    std::pair<Path, Path> gone = trashed(tree, "Documents/gone.txt");
    HistoryStore store { tree.path("state/history.json"), permissiveValidator() };
    // The freed 49152 bytes are the sizes of the two files, 40960 + 8192. The item count of 2
    // comes from the map.
    ActivityRecord restorable = activityRecord(
        Kind::cleanup, "系统垃圾清理", 49152, QMap<Path, Path> { { a.first, a.second }, { b.first, b.second } });
    ActivityRecord lost
        = activityRecord(Kind::largeFiles, "大文件清理", 4096, QMap<Path, Path> { { gone.first, gone.second } });
    // Has no restore map; the constructor gives it a restored count instead, as if its entries had
    // been put back earlier.
    ActivityRecord earlier = activityRecord(Kind::uninstall, "卸载 Foo", 0);
    ActivityRecord plain = activityRecord(Kind::optimize, "系统维护", 0);
    FakeScreenHost host;
    // Drops the action of each toast and keeps the text, so that tests can compare plain lists.
    QStringList toasts() const
    {
        QStringList texts;
        for (const auto& [text, action] : host.toasts)
            texts << text;
        return texts;
    }

    Fixture()
    {
        // The former folder is removed as well, so putting a file back has to create it again.
        std::filesystem::remove_all(tree.path("Downloads"));
        // The record still names this copy, which is what makes it lost and not merely empty.
        std::filesystem::remove(gone.second);
        restorable.detail = "清理 2 项，移入废纸篓";
        lost.detail = "移除 1 个大文件";
        earlier.restoredCount = 3;
        earlier.detail = "应用本体，残留 2 项";
        plain.detail = "重建启动服务数据库";
        // The store receives copies, so the fields must be filled in before this call.
        store.setRecords({ restorable, lost, earlier, plain });
    }
};

} // namespace

class TestActivityView : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the first test, so the fonts are in place before a view is
    // built.
    void initTestCase() { kit::installFonts(); }

    void emptyHistory()
    {
        TestTree tree;
        HistoryStore store(tree.path("state/history.json"), permissiveValidator());
        FakeScreenHost host;
        ActivityView view(host, store);
        QVERIFY(view.showsEmptyHint());
        QCOMPARE(view.emptyHint()->titleLabel()->text(), QStringLiteral("还没有记录"));
        // With no records at all there is nothing to export or clear. An empty filter result is a
        // different case and shows the same hint.
        QVERIFY(!view.exportButton()->isEnabled());
        QVERIFY(!view.clearButton()->isEnabled());
        QCOMPARE(view.summaryLabel()->text(), "累计释放 " + formatBytes(0) + " · 0 条记录");
    }

    void cardsAndFilters()
    {
        using Role = ActivityListModel::Role;
        Fixture f;
        ActivityView view(f.host, f.store);
        view.resize(980, 620);
        view.show();
        QCOMPARE(view.list()->listModel()->rowCount(), 4);
        // The rows stand at once, but until the refresh has looked into the Trash, only the stored
        // counts are known and the lost record cannot be told from a restorable one.
        QTRY_VERIFY(!view.model().isRefreshing());
        const QUuid restorable = f.restorable.id;
        QCOMPARE(cardData(view, restorable, Role::PutBackTextRole).toString(), QStringLiteral("放回原处（2）"));
        QCOMPARE(cardData(view, restorable, Role::FreedTextRole).toString(), "+" + formatBytes(49152));
        QVERIFY(!cardData(view, restorable, Role::UnrestorableRole).toBool());
        QCOMPARE(view.list()->toolTipAt(view.list()->putBackCenter(rowFor(view, restorable))),
            QStringLiteral("把移入废纸篓的条目放回原位置"));
        const QUuid lost = f.lost.id;
        QVERIFY(cardData(view, lost, Role::PutBackTextRole).toString().isEmpty());
        QVERIFY(cardData(view, lost, Role::UnrestorableRole).toBool());
        // No put-back text is shown here, yet the position is still valid: the notice stands there
        // and carries its own tooltip.
        QCOMPARE(view.list()->toolTipAt(view.list()->putBackCenter(rowFor(view, lost))),
            QStringLiteral("相关文件已不在废纸篓中"));
        const QUuid earlier = f.earlier.id;
        QCOMPARE(cardData(view, earlier, Role::RestoredTextRole).toString(), QStringLiteral("已还原 3 项"));
        // Zero freed bytes give an empty text, not "+" followed by a zero size.
        QVERIFY(cardData(view, earlier, Role::FreedTextRole).toString().isEmpty());
        QVERIFY(cardData(view, earlier, Role::PutBackTextRole).toString().isEmpty());
        QVERIFY(!cardData(view, earlier, Role::UnrestorableRole).toBool());
        // This point means the card has nothing at that place, neither a button nor a notice.
        QCOMPARE(view.list()->putBackCenter(rowFor(view, earlier)), QPoint(-1, -1));
        QVERIFY(cardData(view, f.plain.id, Role::RestoredTextRole).toString().isEmpty());

        // Chip buttons follow the order of ActivityModel::chips(), so 8 is uninstall and 3 is
        // privacy.
        view.chipButtons()[8]->click(); // 应用卸载
        QCOMPARE(view.list()->listModel()->rowCount(), 1);
        QCOMPARE(view.list()->listModel()->record(0).id, f.earlier.id);
        QVERIFY(view.chipButtons()[8]->isChecked());
        // Choosing a chip releases the one before it.
        QVERIFY(!view.chipButtons()[0]->isChecked());
        view.chipButtons()[3]->click(); // 隐私清理: nothing
        QVERIFY(view.showsEmptyHint());
        // The summary speaks for the whole history, even while the filter leaves no card.
        QVERIFY(view.summaryLabel()->text().endsWith("· 4 条记录"));
        view.chipButtons()[0]->click();
        QVERIFY(!view.showsEmptyHint());
        QCOMPARE(view.list()->listModel()->rowCount(), 4);
    }

    void putBackFromCard()
    {
        using Role = ActivityListModel::Role;
        Fixture f;
        ActivityView view(f.host, f.store);
        view.resize(980, 620);
        view.show();
        QTRY_VERIFY(!view.model().isRefreshing());
        ActivityListView* list = view.list();
        // A click beside the button does nothing.
        const QPoint button = list->putBackCenter(rowFor(view, f.restorable.id));
        // Same height as the button and so the same card, but near the left edge.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(60, button.y()));
        QVERIFY(f.host.toasts.isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button);
        QTRY_COMPARE(f.toasts(), QStringList { "已还原 2 项" });
        QVERIFY(present(f.a.first) && present(f.b.first));
        QVERIFY(!present(f.a.second));
        QTRY_VERIFY(!view.model().isRefreshing());
        QVERIFY(cardData(view, f.restorable.id, Role::PutBackTextRole).toString().isEmpty());
        // The entries are gone from the Trash because they were restored, so the card must not
        // claim that they are lost.
        QVERIFY(!cardData(view, f.restorable.id, Role::UnrestorableRole).toBool());
        QCOMPARE(cardData(view, f.restorable.id, Role::RestoredTextRole).toString(), QStringLiteral("已还原 2 项"));
    }

    void onlyRowsInViewArePainted()
    {
        TestTree tree;
        HistoryStore store(tree.path("state/history.json"), permissiveValidator());
        QList<ActivityRecord> many;
        for (int i = 0; i < 300; ++i)
            many << activityRecord(Kind::cleanup, QString("r%1").arg(i), 1000);
        store.setRecords(many);
        FakeScreenHost host;
        ActivityView view(host, store);
        view.resize(980, 620);
        view.show();
        // Painting needs an exposed window; without the wait, the count could stay at 0.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Drops what was painted while the window came up. The repaint after it is immediate, so
        // the counter can be read straight away.
        view.list()->resetPaintedRows();
        view.list()->viewport()->repaint();
        QVERIFY(view.list()->paintedRows() > 0);
        // A loose bound, meant to tell the rows in view from all 300, not to pin the height of a
        // card.
        QVERIFY(view.list()->paintedRows() < 20);
    }

    void clearAfterConfirmation()
    {
        Fixture f;
        ActivityView view(f.host, f.store);
        view.show();
        view.clearButton()->click();
        ConfirmAlert* alert = view.pendingConfirm()->alert();
        // The click has only asked so far; the records go when the alert is confirmed.
        QVERIFY(alert);
        QCOMPARE(alert->titleLabel()->text(), QStringLiteral("清除全部活动记录？"));
        QCOMPARE(alert->confirmButton()->text(), QStringLiteral("清除"));
        alert->cancelButton()->click();
        // The alert closes through the event loop, and it has to be gone before the next click can
        // bring up a new one.
        QTRY_VERIFY(!view.pendingConfirm()->alert());
        QCOMPARE(f.store.records().size(), 4);

        view.clearButton()->click();
        view.pendingConfirm()->alert()->confirm();
        QTRY_VERIFY(f.store.records().isEmpty());
        QVERIFY(view.showsEmptyHint());
        QVERIFY(present(f.a.second)); // the Trash is left alone
        QVERIFY(!view.clearButton()->isEnabled());
    }

    void exportThroughChooser()
    {
        Fixture f;
        ActivityView view(f.host, f.store);
        const Path target = f.tree.path("out.csv");
        bool asked = false;
        view.setSaveChooser([&](QWidget*) -> std::optional<Path> {
            // Proves that the chooser was reached. Without it, the missing toast and file could
            // also mean that the button did nothing.
            asked = true;
            // No path means the user cancelled, which must end without a toast and without a file.
            return std::nullopt;
        });
        view.exportButton()->click();
        QVERIFY(asked);
        QVERIFY(f.host.toasts.isEmpty());
        QVERIFY(!present(target));

        view.model().setFilter(Kind::optimize); // the export ignores the filter
        view.setSaveChooser([&](QWidget*) -> std::optional<Path> { return target; });
        view.exportButton()->click();
        QCOMPARE(f.toasts(), QStringList { "已导出 4 条记录" });
        QFile written(QString::fromStdString(target.native()));
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The header and four records make five lines, and with no line feed at the end that is
        // four. This relies on the fixture's texts having no line breaks.
        QCOMPARE(written.readAll().count('\n'), 4);
    }

    // The file says what the cards say: a copy emptied from the Trash, or a Trash name taken by a later item
    // from another folder, counts 0 in both.
    void exportCountsWhatTheCardsOffer()
    {
        using Role = ActivityListModel::Role;
        Fixture f;
        QVERIFY(platform::Trash::eraseForGood(f.a.second).ok);
        const auto stranger = trashed(f.tree, "Documents/a.zip");
        // Makes sure the later file really took the freed Trash name; otherwise the case would be
        // the same as an emptied copy.
        QCOMPARE(stranger.second, f.a.second);
        ActivityView view(f.host, f.store);
        view.show();
        QTRY_VERIFY(!view.model().isRefreshing());
        // The record stores two entries, but the first copy now belongs to another file, so one is
        // left to offer.
        QCOMPARE(cardData(view, f.restorable.id, Role::PutBackTextRole).toString(), QStringLiteral("放回原处（1）"));
        QVERIFY(cardData(view, f.lost.id, Role::UnrestorableRole).toBool());

        const Path target = f.tree.path("out.csv");
        view.setSaveChooser([&](QWidget*) -> std::optional<Path> { return target; });
        view.exportButton()->click();
        const QStringList lines = readText(target).split('\n');
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines.at(1).endsWith(",2,1")); // the restorable record: two stored entries, one still its own
        QVERIFY(lines.at(2).endsWith(",1,0")); // the lost one

        // Passes the store's current record, not the fixture's copy of it.
        view.putBack(f.store.records().first());
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        QTRY_COMPARE(f.toasts(), (QStringList { "已导出 4 条记录", "已还原 1 项" }));
        QVERIFY(present(f.b.first));
        QVERIFY(!present(f.a.first)); // the stranger stays in the Trash
        QVERIFY(present(stranger.second));
    }

    // A history that could not be read is told on the screen once, until the user closes the notice.
    void setAsideHistoryIsTold()
    {
        TestTree tree;
        // This is valid JSON, but the record in it cannot be read, so the store sets the file
        // aside under another name.
        const Path file = tree.file(Path("state/history.json"), "[{\"id\": 1}]");
        HistoryStore store(file, permissiveValidator(), HistoryStore::LoadMode::background);
        FakeScreenHost host;
        ActivityView view(host, store);
        view.resize(980, 620);
        view.show();
        QVERIFY(view.showsEmptyHint()); // nothing to list while the file is read
        // The event loop has not turned since the store was created, so the outcome of the load
        // cannot have been told yet.
        QVERIFY(!view.setAsideBanner());
        QTRY_VERIFY(view.setAsideBanner());
        QCOMPARE(view.setAsideBanner()->titleLabel()->text(),
            "活动记录无法读取，已另存为 " + tildePath(*store.setAsidePath()));
        // Lets pending layout and paint events run, so the picture shows the finished screen.
        QApplication::processEvents();
        QVERIFY(view.grab().save(artifactsDir() + "/activity-set-aside.png"));
        view.setAsideBanner()->closeButton()->click();
        QTRY_VERIFY(!view.setAsideBanner());
        // A new view on the same store must stay quiet, so the closing has to be remembered
        // outside the view.
        ActivityView again(host, store);
        QVERIFY(!again.setAsideBanner());
    }

    // Records loaded on the pool reach a screen that was built before the load finished.
    void screenFollowsTheLoad()
    {
        using Role = ActivityListModel::Role;
        TestTree tree;
        const auto copy = trashed(tree, "Downloads/a.zip");
        const ActivityRecord r
            = activityRecord(Kind::cleanup, "系统垃圾清理", 4096, QMap<Path, Path> { { copy.first, copy.second } });
        // Written with the store's own encoder, so the test does not depend on the details of the
        // format.
        const Path file = tree.file(Path("state/history.json"), HistoryStore::encode({ r }));
        HistoryStore store(file, permissiveValidator(), HistoryStore::LoadMode::background);
        FakeScreenHost host;
        ActivityView view(host, store);
        view.show();
        QVERIFY(view.showsEmptyHint());
        QTRY_VERIFY(store.isLoaded());
        // Not awaited: once the store reports itself loaded, the screen must already have its
        // rows. The counts still need the refresh further down.
        QVERIFY(!view.showsEmptyHint());
        QVERIFY(view.exportButton()->isEnabled());
        QTRY_VERIFY(!view.model().isRefreshing());
        QCOMPARE(cardData(view, r.id, Role::PutBackTextRole).toString(), QStringLiteral("放回原处（1）"));
    }

    // A run past a record's bound and a removal of saved networks, through the history file and a restart: the
    // first puts back what it kept and keeps saying how many it cannot, the second says it cannot put back.
    void recordsThatCannotPutEverythingBack()
    {
        using Role = ActivityListModel::Role;
        TestTree tree;
        const Path file = tree.path("state/history.json");
        QList<std::pair<Path, Path>> items;
        {
            // This store lives only in the inner scope; the one created after it reads the file
            // afresh, as after a restart.
            HistoryStore first(file, permissiveValidator());
            // Lowers the bound to two entries per record so that three files exceed it; the second
            // bound keeps its normal value.
            first.setBounds({ 2, HistoryStore::maxStoredRestoreEntries });
            QMap<Path, Path> map;
            for (const char* name : { "Downloads/a.log", "Downloads/b.log", "Downloads/c.log" }) {
                items.append(trashed(tree, name));
                map.insert(items.last().first, items.last().second);
            }
            ActivityRecord wifi = activityRecord(Kind::privacy, "移除 Wi-Fi 网络");
            wifi.detail = "移除 2 个网络：Home、Office";
            // Saved networks have no copies in the Trash, so the record carries a count and no
            // restore map.
            wifi.unrestorableCount = 2;
            QVERIFY(first.record(wifi).ok);
            // Three entries against a bound of two leave 3 - 2 = 1 that cannot be put back.
            QCOMPARE(first.record(activityRecord(Kind::cleanup, "系统垃圾清理", 12288, map)).unrestorable, 1);
        }
        HistoryStore store(file, permissiveValidator());
        QCOMPARE(store.records().size(), 2);
        // The newest record stands first, so the cleanup recorded last is at 0 and the network
        // removal at 1.
        const QUuid run = store.records().at(0).id;
        const QUuid wifi = store.records().at(1).id;
        FakeScreenHost host;
        ActivityView view(host, store);
        view.resize(980, 620);
        view.show();
        QTRY_VERIFY(!view.model().isRefreshing());

        QCOMPARE(cardData(view, run, Role::PutBackTextRole).toString(), QStringLiteral("放回原处（2）"));
        // This text goes with a card that still has something to offer; a card with nothing to put
        // back from the start shows the short note instead.
        QCOMPARE(cardData(view, run, Role::UnrestorableTextRole).toString(), QStringLiteral("另有 1 项无法放回"));
        QVERIFY(cardData(view, run, Role::NoteRole).toString().isEmpty());
        QVERIFY(cardData(view, wifi, Role::PutBackTextRole).toString().isEmpty());
        QCOMPARE(cardData(view, wifi, Role::NoteRole).toString(), QStringLiteral("无法放回"));
        QVERIFY(cardData(view, wifi, Role::UnrestorableTextRole).toString().isEmpty());
        // This role marks copies that were stored and have since vanished, while this record never
        // had one.
        QVERIFY(!cardData(view, wifi, Role::UnrestorableRole).toBool());
        ActivityListView* list = view.list();
        QCOMPARE(list->toolTipAt(list->putBackCenter(rowFor(view, wifi))),
            QStringLiteral("这次移除的条目没有可以放回的副本"));
        QApplication::processEvents();
        QVERIFY(view.grab().save(artifactsDir() + "/activity-unrestorable.png"));

        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->putBackCenter(rowFor(view, run)));
        QTRY_COMPARE(host.toasts.size(), 1);
        QCOMPARE(host.toasts.first().first, QStringLiteral("已还原 2 项"));
        // The bound kept the first two entries in path order, a.log and b.log.
        QVERIFY(present(items.at(0).first) && present(items.at(1).first));
        QVERIFY(!present(items.at(2).first) && present(items.at(2).second)); // still in the Trash
        QTRY_VERIFY(!view.model().isRefreshing());
        QVERIFY(cardData(view, run, Role::PutBackTextRole).toString().isEmpty());
        QCOMPARE(cardData(view, run, Role::RestoredTextRole).toString(), QStringLiteral("已还原 2 项"));
        // The rest stays told after the put back, since restoring two entries does not bring back
        // the third.
        QCOMPARE(cardData(view, run, Role::UnrestorableTextRole).toString(), QStringLiteral("另有 1 项无法放回"));
        QVERIFY(cardData(view, run, Role::NoteRole).toString().isEmpty());
        // Yet another store reads the file, which proves that the count was saved along with the
        // put back.
        QCOMPARE(HistoryStore(file, permissiveValidator()).records().first().unrestorableCount, 1);
    }

    void screenshotFourKinds()
    {
        Fixture f;
        ActivityView view(f.host, f.store);
        view.resize(980, 620);
        view.show();
        // Without this wait the picture could show the lost record before its notice has appeared.
        QTRY_VERIFY(!view.model().isRefreshing());
        QApplication::processEvents();
        QVERIFY(view.grab().save(artifactsDir() + "/activity.png"));
    }
};

QV_TEST_MAIN_WIDGETS(TestActivityView)
#include "test_activity_view.moc"
