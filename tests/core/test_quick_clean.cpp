/*
 * Follows a quick clean from choosing rules to undoing the result. QuickClean::run scans the
 * selected rules or answers from SafeScanCache, and cleanAndRecord removes the found entries and
 * adds a record to HistoryStore, from which they can be restored. The cache, the history and the
 * cancellation flag are shared objects that outlive a single test, so the cache is cleared before
 * each one and history is measured against a count taken beforehand.
 */
#include "core/HistoryStore.h"
#include "core/QuickClean.h"
#include "core/SafeScanCache.h"
#include "core/ScanToken.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QCoroTask>

#include <memory>

using namespace qv;
using qv::test::TestTree;

namespace {

// The defaults give a rule that quick clean selects; a test rule drops out by a higher risk or by
// not being selected by default.
ScanRule rule(const QString& id, const QString& glob, Risk risk = Risk::safe, bool selected = true)
{
    ScanRule r;
    r.id = id;
    r.name = id;
    r.paths = { glob };
    r.risk = risk;
    r.defaultSelected = selected;
    return r;
}

} // namespace

// One HOME for the whole run: the shared history keeps the file it was created over.
class TestQuickClean : public QObject {
    Q_OBJECT
    std::unique_ptr<TestTree> m_tree;
    // The order matters: noSafeSelectionScansNothing picks its rules by index.
    QList<ScanRule> m_table;

private slots:
    void initTestCase()
    {
        m_tree = std::make_unique<TestTree>();
        // "careful" is left out for its risk and "optional" for its default. "guarded" passes the
        // selection on purpose, so that its file is found by the scan and refused only during
        // cleaning.
        m_table = { rule("junk", "~/.cache/qv-junk/*"), rule("careful", "~/.cache/qv-careful/*", Risk::caution),
            rule("optional", "~/.cache/qv-optional/*", Risk::safe, false), rule("guarded", "~/.ssh/*") };
        HistoryStore::shared().setRecords({});
    }
    void cleanupTestCase() { m_tree.reset(); }
    // Qt Test calls this before each test function; without it, results stored by an earlier test
    // could stand in for a scan.
    void init() { SafeScanCache::shared().clear(); }

    void scansTheSafeSelectionOnceAndCleansIt()
    {
        const Path a = m_tree->file(".cache/qv-junk/a.tmp", 4000);
        const Path b = m_tree->file(".cache/qv-junk/b.tmp", 8000);
        const Path careful = m_tree->file(".cache/qv-careful/c.tmp", 100);
        const Path optional = m_tree->file(".cache/qv-optional/d.tmp", 100);
        const Path key = m_tree->file(".ssh/id_demo", 100);
        QCOMPARE(QuickClean::selection(m_table).size(), 2);

        ScanCancellation::shared().raise(); // a stale flag must not cut the scan short
        const QuickClean::Found found = QCoro::waitFor(QuickClean::run([](const ScanEngine::Progress&) {}, m_table));
        // a.tmp, b.tmp and the key file. Their contents add up to 4000 + 8000 + 100 = 12100 bytes,
        // the lower bound checked next.
        QCOMPARE(found.entries.size(), 3);
        QVERIFY(found.scanned >= 12100);
        // Deleting b behind the cache's back tells the two cases apart: a new scan would find only
        // two entries.
        std::filesystem::remove(b);
        const QuickClean::Found again = QCoro::waitFor(QuickClean::run([](const ScanEngine::Progress&) {}, m_table));
        QCOMPARE(again.entries, found.entries); // from the cache: b is still listed
        // Put back so that both junk entries can be removed and restored below.
        m_tree->file(".cache/qv-junk/b.tmp", 8000);

        const int before = int(HistoryStore::shared().records().size());
        const QuickClean::Outcome out
            = QCoro::waitFor(QuickClean::cleanAndRecord(found.entries, found.scanned, QStringLiteral("计划清理")));
        QCOMPARE(out.scanned, found.scanned);
        QCOMPARE(out.report.removed.size(), 2);
        QCOMPARE(out.report.failures.size(), 1); // the guard keeps ~/.ssh
        QVERIFY(out.historyError.isEmpty());
        QVERIFY(!std::filesystem::exists(a) && std::filesystem::exists(key));
        QVERIFY(std::filesystem::exists(careful) && std::filesystem::exists(optional));
        // Cleaning makes the stored scan outdated, so it must no longer be offered as fresh.
        QVERIFY(!SafeScanCache::shared().freshResults());

        QCOMPARE(HistoryStore::shared().records().size(), before + 1);
        // The newest record comes first.
        const ActivityRecord r = HistoryStore::shared().records().first();
        QVERIFY(r.kind == ActivityRecord::Kind::cleanup);
        QCOMPARE(r.title, QStringLiteral("计划清理"));
        QCOMPARE(r.detail, QStringLiteral("清理系统垃圾与开发缓存，失败 1 项"));
        QCOMPARE(r.itemCount, 2);
        QCOMPARE(r.freed, out.report.freed);
        // The record carries the same map from original to Trash location as the report, which is
        // what restore needs. restoredCount stays unset until something is restored.
        QCOMPARE(r.restoreMap, std::optional(out.report.trashMap));
        QVERIFY(!r.restoredCount);
        QCOMPARE(HistoryStore::shared().restore(r).restored, 2); // and it can be put back
        QVERIFY(std::filesystem::exists(a));
    }

    void onlyACleanThatRanIsRecorded()
    {
        const int before = int(HistoryStore::shared().records().size());
        // With no entries the scanned figure is passed through, but no record is made. The count
        // below, taken after both calls, rises by one for the refused clean alone.
        const QuickClean::Outcome none = QCoro::waitFor(QuickClean::cleanAndRecord({}, 7, QStringLiteral("计划清理")));
        QCOMPARE(none.scanned, 7);
        QVERIFY(none.report.removed.isEmpty() && none.report.failures.isEmpty());

        const Path key = m_tree->file(".ssh/id_other", 10);
        // The entry is built by hand, so the refusal comes from the cleaning step and doesn't
        // depend on a rule or scan.
        const QuickClean::Outcome refused = QCoro::waitFor(
            QuickClean::cleanAndRecord({ ScanEntry { key, 10, {}, false } }, 10, QStringLiteral("计划清理")));
        QCOMPARE(refused.report.failures.size(), 1);
        // A clean in which every item failed is recorded, as the interactive clean records it.
        QCOMPARE(HistoryStore::shared().records().size(), before + 1);
        const ActivityRecord r = HistoryStore::shared().records().first();
        // itemCount covers removed items only; the failure appears in the detail text.
        QCOMPARE(r.itemCount, 0);
        QCOMPARE(r.detail, QStringLiteral("清理系统垃圾与开发缓存，失败 1 项"));
        QVERIFY(std::filesystem::exists(key));
    }

    void noSafeSelectionScansNothing()
    {
        // Index 1 is "careful" and index 2 "optional", so the selection is empty although the
        // table is not.
        const QuickClean::Found found = QCoro::waitFor(
            QuickClean::run([](const ScanEngine::Progress&) {}, QList<ScanRule> { m_table.at(1), m_table.at(2) }));
        QVERIFY(found.entries.isEmpty());
        QCOMPARE(found.scanned, 0);
        QVERIFY(!SafeScanCache::shared().storedAt()); // no scan, nothing stored
    }
};

QV_TEST_MAIN_CORE(TestQuickClean)
#include "test_quick_clean.moc"
