// What the system-junk screen claims after the disk changed under its scan: totals count each path once, places
// touched by a clean or a put-back are marked stale, a confirmation after such a change measures afresh, a stopped
// scan says it is partial, and a clean where everything failed is not called complete.
#include "CleanupFixture.h"

#include "cleanup/CleanupModel.h"
#include "cleanup/DashboardModel.h"
#include "cleanup/RuleListModel.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "platform/Trash.h"
#include "support/TestMain.h"

using namespace qv;
using namespace qv::test;

namespace {

QCoro::Task<QList<RuleResult>> ready(QList<RuleResult> results)
{
    co_return results;
}

ScanEntry measured(const Path& p)
{
    const ItemInfo i = itemInfo(p);
    return { p, i.size, i.modified, i.isDirectory };
}

int resultIndex(const CleanupModel& m, const QString& id)
{
    for (int i = 0; i < m.results().size(); ++i)
        if (m.results()[i].id() == id)
            return i;
    return -1;
}

} // namespace

class TestCleanupFreshness : public QObject {
    Q_OBJECT
private slots:
    void init() { ExclusionStore::shared().reload(); }

    // "扫描发现" and "可清理" over overlapping rules, and the dashboard's estimate over the same results.
    void headlineTotalCountsEachPathOnce_data()
    {
        QTest::addColumn<QList<RuleResult>>("results");
        QTest::addColumn<qint64>("total");
        const ScanEntry cache { "/h/.cache", 1000, {}, true }, pip { "/h/.cache/pip", 300, {}, true },
            thumbs { "/h/.cache/thumbnails", 200, {}, true }, other { "/h/Downloads/x", 50 };
        QTest::newRow("disjoint rules add up")
            << QList<RuleResult> { makeResult("a", "g", { pip }, 300), makeResult("b", "g", { other }, 50) }
            << qint64(350);
        QTest::newRow("one path under two rules") << QList<RuleResult> { makeResult("a", "g", { pip }, 300),
            makeResult("b", "g", { pip }, 300) } << qint64(300);
        QTest::newRow("findings inside another rule's finding")
            << QList<RuleResult> { makeResult("pip", "g", { pip }, 300), makeResult("thumbs", "g", { thumbs }, 200),
                   makeResult("all", "g", { cache }, 1000) }
            << qint64(1000);
        QTest::newRow("what a rule counted beyond its list still counts")
            << QList<RuleResult> { makeResult("a", "g", { pip }, 800), makeResult("b", "g", { pip }, 300) }
            << qint64(800);
    }
    void headlineTotalCountsEachPathOnce()
    {
        QFETCH(QList<RuleResult>, results);
        QFETCH(qint64, total);
        TestTree t;
        HistoryStore history(t.path("history.json"));
        CleanupModel::Services s;
        s.rules = [] { return QList<ScanRule> {}; };
        s.scan = [results](auto...) { return ready(results); };
        s.history = &history;
        CleanupModel m(s);
        QCoro::waitFor(m.scan());
        QCOMPARE(m.totalSize(), total);
        QCOMPARE(DashboardModel::totalSize(results), total);
    }

    // A clean on another screen and a put-back from the history: the places they touched are marked stale
    // (the finding itself, one inside it, one around it), the others are not, and the confirmation measures.
    void changesAfterTheScanMarkFindingsStale_data()
    {
        QTest::addColumn<bool>("putBack");
        QTest::newRow("clean elsewhere") << false;
        QTest::newRow("put-back from the history") << true;
    }
    void changesAfterTheScanMarkFindingsStale()
    {
        QFETCH(bool, putBack);
        TestTree t;
        populate(t);
        HistoryStore history(t.path("history.json"));
        const Path big = t.path(".cache/junk/big");
        const Path inner = big / "inner.bin";
        const Path back = big / "back.bin";
        std::optional<ActivityRecord> earlier;
        if (putBack) { // a removal from before the scan, to be put back after it
            const Path trashed = *platform::Trash::moveToTrash(t.file(".cache/junk/big/back.bin", 40000)).trashedPath;
            CleanReport r;
            r.removed = { back };
            r.trashMap.insert(back, trashed);
            r.freed = r.trashedBytes = 40000;
            earlier = ActivityRecord::fromReport(ActivityRecord::Kind::largeFiles, "t", "d", r);
            history.record(*earlier);
        }
        CleanupModel m(fixtureServices(&history));
        RuleListModel rows(&m);
        QCoro::waitFor(m.scan());
        const int caches = resultIndex(m, "caches");
        QVERIFY(!m.outdated());
        QVERIFY(!m.isStale(big));
        QVERIFY(!rows.data(rows.index(rows.ruleRow("caches")), RuleListModel::StaleRole).toBool());
        const qint64 scannedBig = measured(big).size;

        if (putBack) {
            QCOMPARE(history.restore(history.records().first()).restored, 1);
        } else { // another screen moved the inner file away and recorded it
            const Path trashed = *platform::Trash::moveToTrash(inner).trashedPath;
            CleanReport r;
            r.removed = { inner };
            r.trashMap.insert(inner, trashed);
            history.record(ActivityRecord::fromReport(ActivityRecord::Kind::largeFiles, "t", "d", r));
        }

        QVERIFY(m.outdated());
        QVERIFY(m.isStale(big)); // around the changed place
        QVERIFY(m.isStale(putBack ? back : inner)); // the place itself
        QVERIFY(m.isStale(big / (putBack ? "back.bin/x" : "inner.bin/x"))); // inside it
        QVERIFY(!m.isStale(t.path(".cache/junk/a.bin")));
        QVERIFY(m.hasStaleEntries(caches));
        QVERIFY(!m.hasStaleEntries(resultIndex(m, "keys")));
        const QModelIndex ruleRow = rows.index(rows.ruleRow("caches"));
        QVERIFY(rows.data(ruleRow, RuleListModel::StaleRole).toBool());
        QVERIFY(rows.data(ruleRow, RuleListModel::SkippedRole).toString().contains("有条目在扫描后已变化"));

        // The confirmation tells today's size of the stale folder, not the scan's.
        const QList<ScanEntry> confirmed = QCoro::waitFor(m.confirmationEntries());
        const auto it
            = std::find_if(confirmed.cbegin(), confirmed.cend(), [&big](const ScanEntry& e) { return e.url == big; });
        QVERIFY(it != confirmed.cend());
        QCOMPARE(it->size, measured(big).size);
        QVERIFY(it->size != scannedBig);

        // The next scan starts clean.
        QCoro::waitFor(m.scan());
        QVERIFY(!m.outdated());
        QVERIFY(!m.isStale(big));
    }

    // The screen's own clean marks what it removed, so findings around it are stale too.
    void ownCleanMarksWhatItRemoved()
    {
        TestTree t;
        populate(t);
        HistoryStore history(t.path("history.json"));
        CleanupModel m(fixtureServices(&history));
        QCoro::waitFor(m.scan());
        m.deselectAll();
        m.toggleEntry(t.path(".cache/junk/big/inner.bin")); // listed by the nested rule only
        QCoro::waitFor(m.clean());
        QVERIFY(m.outdated());
        QVERIFY(m.isStale(t.path(".cache/junk/big")));
        QVERIFY(m.hasStaleEntries(resultIndex(m, "caches")));
        QVERIFY(!m.isStale(t.path(".cache/junk/a.bin")));
    }

    void stoppedScanSaysItIsPartial()
    {
        TestTree t;
        HistoryStore history(t.path("history.json"));
        Gate gate;
        CleanupModel::Services s;
        s.rules = [] { return QList<ScanRule> {}; };
        s.scan = [&gate](auto...) { return gatedScan(&gate, { makeResult("a", "g", { { "/x/a", 10 } }, 10) }); };
        s.history = &history;
        CleanupModel m(s);
        QCoro::Task<> running = m.scan();
        m.stopScan();
        gate.open();
        QTRY_VERIFY(m.hasScanned());
        QVERIFY(m.scanStopped());
        QCOMPARE(m.scanNote(), QStringLiteral("扫描已停止，结果不完整"));
        QCOMPARE(m.results().first().entries.size(), 1); // kept

        QCoro::Task<> second = m.scan();
        gate.open();
        QTRY_VERIFY(m.hasScanned());
        QVERIFY(!m.scanStopped());
        QVERIFY(m.scanNote().isEmpty());
    }

    void completionToast_data()
    {
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("failed");
        QTest::addColumn<bool>("toast");
        QTest::newRow("all removed") << 2 << 0 << true;
        QTest::newRow("some failed") << 1 << 1 << true;
        QTest::newRow("every item failed") << 0 << 16 << false;
    }
    void completionToast()
    {
        QFETCH(int, removed);
        QFETCH(int, failed);
        QFETCH(bool, toast);
        CleanReport r;
        for (int i = 0; i < removed; ++i)
            r.removed << Path("/x/r" + std::to_string(i));
        for (int i = 0; i < failed; ++i)
            r.failures << CleanFailure { Path("/x/f" + std::to_string(i)), QStringLiteral("没有访问权限") };
        r.freed = 4096 * removed;
        const std::optional<QString> text = CleanupModel::completionToast(r);
        QCOMPARE(text.has_value(), toast);
        if (toast)
            QCOMPARE(*text, fill("清理完成，已释放 {0}", { formatBytes(r.freed) }));
    }
};

QV_TEST_MAIN_CORE(TestCleanupFreshness)
#include "test_cleanup_freshness.moc"
