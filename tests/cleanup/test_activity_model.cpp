/*
 * Tests the activity model over a history store in a fixture home, with real files moved to that
 * home's Trash. Putting back and refreshing the counts finish later through the event loop, so the
 * tests wait for a toast or for the end of the refresh before they read a result. The model works
 * on the store it is given, so the store is declared first and outlives it. What the model changes
 * is checked in three places: the store's records, the files on disk and the toast text.
 */
#include "ActivityFixtures.h"
#include "cleanup/ActivityModel.h"
#include "core/Format.h"
#include "support/TestMain.h"

#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <filesystem>

using namespace qv;
using namespace qv::test;
using Kind = ActivityRecord::Kind;

namespace {

// Keeps the order of the records, so a comparison checks order as well as content.
QStringList titles(const QList<ActivityRecord>& records)
{
    QStringList out;
    for (const ActivityRecord& r : records)
        out << r.title;
    return out;
}

// Looks at the entry itself without following links, so a link with a missing target still counts
// as present.
bool present(const Path& p)
{
    return std::filesystem::exists(std::filesystem::symlink_status(p));
}

} // namespace

class TestActivityModel : public QObject {
    Q_OBJECT
private slots:
    void filtersByKindInStoreOrder_data()
    {
        // The number is an index into ActivityModel::chips(), where 0 is the chip without a
        // filter. The expected titles keep the store's order: chip 1 leaves c2 before c1.
        QTest::addColumn<int>("chip");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("全部") << 0 << QStringList { "c2", "u", "c1", "p" };
        QTest::newRow("系统垃圾") << 1 << QStringList { "c2", "c1" };
        QTest::newRow("应用卸载") << 8 << QStringList { "u" };
        QTest::newRow("登录项 (none)") << 11 << QStringList {};
    }
    void filtersByKindInStoreOrder()
    {
        QFETCH(int, chip);
        QFETCH(QStringList, expected);
        TestTree tree;
        HistoryStore store(tree.path("state/history.json"), permissiveValidator());
        store.setRecords({ activityRecord(Kind::cleanup, "c2"), activityRecord(Kind::uninstall, "u"),
            activityRecord(Kind::cleanup, "c1"), activityRecord(Kind::privacy, "p") });
        ActivityModel model(store);
        model.setFilter(ActivityModel::chips().at(chip).filter);
        QCOMPARE(titles(model.filteredRecords()), expected);
        // Freed bytes default to 0 in activityRecord, and the count stays 4 even where the filter
        // leaves one record or none.
        QCOMPARE(model.summary(), "累计释放 " + formatBytes(0) + " · 4 条记录"); // whatever the filter
    }

    void chipsStandInTheirOwnOrder()
    {
        const QList<ActivityModel::Chip>& chips = ActivityModel::chips();
        QCOMPARE(chips.size(), 12);
        QVERIFY(!chips.first().filter);
        QStringList order;
        // The first chip is skipped because its filter is empty and must not be dereferenced.
        for (const ActivityModel::Chip& c : chips.mid(1))
            order << toString(*c.filter);
        QCOMPARE(order,
            QStringList({ "cleanup", "careScan", "privacy", "duplicates", "similarImages", "largeFiles", "mail",
                "uninstall", "updater", "optimize", "loginItem" }));
        QVERIFY(ActivityModel::usesCautionBadge(Kind::uninstall));
        QVERIFY(ActivityModel::usesCautionBadge(Kind::loginItem));
        QVERIFY(!ActivityModel::usesCautionBadge(Kind::cleanup));
    }

    void restoreCountsFollowTheTrash()
    {
        TestTree tree;
        auto [a, aCopy] = trashed(tree, "docs/a.txt");
        auto [b, bCopy] = trashed(tree, "docs/b.txt");
        HistoryStore store(tree.path("state/history.json"), permissiveValidator());
        const ActivityRecord record
            = activityRecord(Kind::cleanup, "two", 8192, QMap<Path, Path> { { a, aCopy }, { b, bCopy } });
        const ActivityRecord plain = activityRecord(Kind::optimize, "none");
        store.setRecords({ record, plain });
        ActivityModel model(store);
        QCOMPARE(model.putBackNumber(record), 2); // stored count before any refresh
        // The copy vanishes behind the model's back, so the number can drop from 2 to 1 only
        // through the refresh that follows.
        std::filesystem::remove(bCopy);
        model.refreshRestoreCounts();
        QTRY_VERIFY(!model.isRefreshing());
        QCOMPARE(model.putBackNumber(record), 1);
        // A record without a restore map gets no entry at all, and asking for its number still
        // gives 0.
        QVERIFY(!model.restoreCounts().contains(plain.id));
        QCOMPARE(model.putBackNumber(plain), 0);
    }

    void putBackOutcomes_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("stillRestorable");
        QTest::newRow("all back") << "ok"
                                  << "已还原 2 项" << 0;
        // Entries whose copies have vanished leave the record, so nothing remains to offer.
        // Entries that failed, as in the next row, stay stored and can be tried again.
        QTest::newRow("all gone") << "gone"
                                  << "这些条目已不在废纸篓中（可能已被清空）" << 0;
        // Both failures are counted, but the toast gives the reason of the first one only.
        QTest::newRow("two failures") << "fail"
                                      << "已还原 0 项，失败 2 项：安全校验未通过：受保护路径" << 2;
    }
    void putBackOutcomes()
    {
        QFETCH(QString, setup);
        QFETCH(QString, toast);
        QFETCH(int, stillRestorable);
        TestTree tree;
        QMap<Path, Path> map;
        if (setup == "fail") {
            // Sorted by former path: the refused one comes first, the occupied one second.
            auto [p, pCopy] = trashed(tree, "a/protected.txt");
            auto [o, oCopy] = trashed(tree, "b/occupied.txt");
            // A new file takes the former place after the old one went to the Trash, so putting
            // back finds it occupied.
            tree.file("b/occupied.txt", 10);
            map = { { p, pCopy }, { o, oCopy } };
        } else {
            auto [a, aCopy] = trashed(tree, "docs/a.txt");
            auto [b, bCopy] = trashed(tree, "docs/deeper/b.txt");
            // The former folders are gone too, so docs and docs/deeper have to be created again
            // before the files can return.
            std::filesystem::remove_all(tree.path("docs"));
            map = { { a, aCopy }, { b, bCopy } };
            if (setup == "gone") {
                std::filesystem::remove(aCopy);
                std::filesystem::remove(bCopy);
            }
        }
        HistoryStore store(tree.path("state/history.json"), permissiveValidator());
        const ActivityRecord record = activityRecord(Kind::cleanup, "r", 8192, map);
        store.setRecords({ record });
        ActivityModel model(store);
        // Connected before the call, so that no toast can be missed.
        QSignalSpy toasts(&model, &ActivityModel::toast);
        model.putBack(record);
        QTRY_COMPARE(toasts.count(), 1);
        QCOMPARE(toasts.first().first().toString(), toast);
        // The local record is a copy from before the put back; the store's own record shows what
        // changed.
        const ActivityRecord& after = store.records().first();
        QCOMPARE(after.restoreMap ? int(after.restoreMap->size()) : 0, stillRestorable);
        if (setup == "ok") {
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                QVERIFY(present(it.key()));
                QVERIFY(!present(it.value()));
            }
            QCOMPARE(after.restoredCount, 2);
        }
        QTRY_VERIFY(!model.isRefreshing());
        QCOMPARE(model.putBackNumber(after), stillRestorable);
    }

    void clearAllEmptiesHistoryButNotTrash()
    {
        TestTree tree;
        auto [a, aCopy] = trashed(tree, "docs/a.txt");
        const Path file = tree.path("state/history.json");
        {
            // The inner scope ends the store and the model before the file is read again, so the
            // later check sees what reached the disk.
            HistoryStore store(file, permissiveValidator());
            store.setRecords({ activityRecord(Kind::cleanup, "r", 1, QMap<Path, Path> { { a, aCopy } }) });
            // Puts one record into the file first. Without it, the empty reload at the end would
            // prove nothing about clearing.
            QVERIFY(store.save().ok);
            ActivityModel model(store);
            // Left unawaited on purpose: clearAll has to cope with a refresh whose result arrives
            // after the records are gone.
            model.refreshRestoreCounts();
            QSignalSpy toasts(&model, &ActivityModel::toast);
            model.clearAll();
            QVERIFY(store.records().isEmpty());
            QVERIFY(model.restoreCounts().isEmpty());
            QTRY_VERIFY(!model.isRefreshing());
            QVERIFY(model.restoreCounts().isEmpty()); // the refresh that was running does not come back
            // Clearing tells nothing when it succeeds; a failed save does raise a toast.
            QCOMPARE(toasts.count(), 0);
        }
        QVERIFY(present(aCopy));
        HistoryStore reloaded(file, permissiveValidator());
        QVERIFY(reloaded.records().isEmpty());
    }

    // The judging runs on the I/O pool: while the guard is still looking at a place (outside home, the slow
    // first look builds the package index), the GUI thread's events keep coming, and a second request for the
    // same record starts nothing.
    void putBackJudgesOffTheGuiThread()
    {
        TestTree tree;
        auto [a, aCopy] = trashed(tree, "docs/a.txt");
        std::filesystem::remove_all(tree.path("docs"));
        // The validator releases entered once it is reached and then blocks on release, which
        // holds the put back midway. Both are captured by reference and so stand before the store.
        QSemaphore entered, release;
        std::atomic<int> judged { 0 };
        const Qt::HANDLE gui = QThread::currentThreadId();
        std::atomic<bool> onGui { false };
        HistoryStore store(tree.path("state/history.json"), [&](const Path& place) -> std::optional<Path> {
            // Once true it stays true, so a single call on the GUI thread is enough to fail the
            // check at the end.
            onGui = onGui || QThread::currentThreadId() == gui;
            ++judged;
            entered.release();
            release.tryAcquire(1, 60'000); // bounded only so that a broken build cannot hang the suite
            return place;
        });
        const ActivityRecord record = activityRecord(Kind::cleanup, "r", 1, QMap<Path, Path> { { a, aCopy } });
        store.setRecords({ record });
        ActivityModel model(store);
        QSignalSpy toasts(&model, &ActivityModel::toast);
        model.putBack(record);
        QVERIFY(model.isPuttingBack());
        model.putBack(record); // already under way
        // Waits without turning the event loop, so the judging must have been started by putBack
        // itself and not by a later GUI event.
        QVERIFY(entered.tryAcquire(1, 60'000));
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start(1);
        QTRY_VERIFY(ticks >= 3); // the event loop turns while the guard has not answered
        QCOMPARE(toasts.count(), 0);
        QVERIFY(present(aCopy) && !present(a));
        release.release();
        QTRY_COMPARE(toasts.count(), 1);
        QCOMPARE(toasts.first().first().toString(), QStringLiteral("已还原 1 项"));
        QVERIFY(present(a) && !present(aCopy));
        // Checked without waiting: the busy state has ended by the time the toast is seen.
        QVERIFY(!model.isPuttingBack());
        // One stored entry means one judgement; a second run for the same record would have raised
        // the number.
        QCOMPARE(judged.load(), 1);
        QVERIFY(!onGui);
        // With its last entry back in place, the record drops its map altogether and does not keep
        // an empty one.
        QVERIFY(!store.records().first().restoreMap);
    }

    // The history file cannot be written (its folder is a file): the failure is told, not swallowed.
    void failedSaveIsToasted()
    {
        TestTree tree;
        // The history path lies below a plain file, so saving fails whatever the permissions are.
        tree.file("blocker", 1);
        auto [a, aCopy] = trashed(tree, "docs/a.txt");
        std::filesystem::remove_all(tree.path("docs"));
        HistoryStore store(tree.path("blocker/history.json"), permissiveValidator());
        const ActivityRecord record = activityRecord(Kind::cleanup, "r", 1, QMap<Path, Path> { { a, aCopy } });
        store.setRecords({ record });
        ActivityModel model(store);
        QSignalSpy toasts(&model, &ActivityModel::toast);
        model.putBack(record);
        QTRY_COMPARE(toasts.count(), 1);
        // Taking the toast out empties the spy, so the count of 1 further down belongs to clearAll
        // alone.
        const QString afterPutBack = toasts.takeFirst().first().toString();
        // The files did return although the save failed, so one toast tells both. The error text
        // after the colon is left open.
        QVERIFY2(afterPutBack.startsWith("已还原 1 项；无法保存活动记录："), qPrintable(afterPutBack));
        model.clearAll();
        QCOMPARE(toasts.count(), 1);
        QVERIFY(toasts.first().first().toString().startsWith("无法保存活动记录："));
        // The records in memory are cleared even though the file could not be written.
        QVERIFY(store.records().isEmpty());
    }
};

QV_TEST_MAIN_CORE(TestActivityModel)
#include "test_activity_model.moc"
