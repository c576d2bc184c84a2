/*
 * Runs CleanupModel through scan, selection, confirmation and clean, and checks the rows, texts
 * and history records that come out. The model reaches the outside through a Services bundle of
 * functions. Some tests keep the fixture's services over a temporary tree, so files really move or
 * vanish; others put in canned scans and cleans to fix the numbers or the timing. The order is
 * always the same: scan first, since it fills the results and ticks the defaults, then change the
 * ticks, then confirm or clean. The last test compares the model's running sums with a slow,
 * direct count over random steps.
 */
#include "CleanupFixture.h"

#include "cleanup/CleanupModel.h"
#include "cleanup/RuleListModel.h"
#include "core/Cleaner.h"
#include "core/ExclusionStore.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/TrashService.h"
#include "support/TestMain.h"

#include <QRandomGenerator>
#include <QThread>

#include <filesystem>
#include <set>

using namespace qv;
using namespace qv::test;

namespace {

// Lists every ticked path, including one that lies inside another ticked folder; selectedEntries()
// leaves those out. Sorting makes the comparison independent of the set's own order, and the home
// folder is shortened to a tilde because the tree's real place differs per run.
QStringList selectedPaths(const CleanupModel& m, const TestTree& t)
{
    QStringList out;
    for (const Path& p : m.selected())
        out << tildePath(p, t.home());
    out.sort();
    return out;
}

// Gives -1 for an unknown id. Callers use the value as an index without checking it, so the id
// must be one the scan returns; a rule without findings still has its result.
int resultIndex(const CleanupModel& m, const QString& id)
{
    for (int i = 0; i < m.results().size(); ++i)
        if (m.results()[i].id() == id)
            return i;
    return -1;
}

} // namespace

// Qt Test runs the private slots, and texts runs once for each row that texts_data adds.
// selectionSumsFollowRandomToggles is defined at the very end, after the helpers that do its plain
// reckoning.
class TestCleanupModel : public QObject {
    Q_OBJECT
private slots:
    void scanPreselectsSafeDefaultsAndSendsEachPathOnce();
    void secondScanWhileScanningChangesNothing();
    void selectionOperations();
    void sectionsAndTotalsAfterFakeRemoval();
    void stopKeepsWhatWasFound();
    void cleanThroughDeletionEngine();
    void cleanWithNothingSelectedCallsNothing();
    void trashOnlyCleanRecordsNoRestoreMap();
    void linkedApplicationCacheLeavesTheDocumentsAlone();
    void texts_data();
    void texts();
    void confirmationTrashSentence();
    void selectionSumsFollowRandomToggles();
    void selectAllSafeTicksWhatTheSafeDefaultTicks();
    void confirmationNamesEachRuleAndWhatIsDeletedForGood();
    void rowSaysWhatIsLeftUnlistedAndTheCleanAgrees();
};

void TestCleanupModel::scanPreselectsSafeDefaultsAndSendsEachPathOnce()
{
    TestTree t;
    populate(t);
    HistoryStore history(t.path("history.json"));
    CleanupModel m(fixtureServices(&history));
    QCoro::waitFor(m.scan());

    QVERIFY(m.hasScanned());
    QVERIFY(!m.scanning());
    // The progress value is present only while a scan runs, so an empty one here shows that the
    // end of the scan cleared it.
    QVERIFY(!m.progress());
    QVERIFY(m.expanded().isEmpty());
    QCOMPARE(m.results().size(), 7);
    // Safe and default-selected only: not the logs (not default) nor the build output (caution).
    QCOMPARE(selectedPaths(m, t),
        QStringList({ "~/.cache/junk/a.bin", "~/.cache/junk/b.bin", "~/.cache/junk/big", "~/.cache/junk/big/inner.bin",
            "~/.local/share/Trash/files/gone.txt", "~/.ssh/id.old" }));
    // a.bin under two rules is one item; big/inner.bin goes with its selected folder.
    QStringList sent = pathsOf(m.selectedEntries(), t);
    // The entries come in the order of the results, so they are sorted before being compared with
    // the sorted list.
    sent.sort();
    // Six paths are ticked but five are sent: big/inner.bin stays ticked yet is not sent, because
    // removing big takes it along.
    QCOMPARE(sent,
        QStringList({ "~/.cache/junk/a.bin", "~/.cache/junk/b.bin", "~/.cache/junk/big",
            "~/.local/share/Trash/files/gone.txt", "~/.ssh/id.old" }));
    qint64 sum = 0;
    for (const ScanEntry& e : m.selectedEntries())
        sum += e.size;
    // The size follows the entries sent, not the ticks, so a.bin and the contents of big are
    // counted once.
    QCOMPARE(m.selectedSize(), sum);
    // A rule's selection counts its ticked findings even when nothing is sent on its behalf.
    // Mirror shares a.bin with caches and nested lies inside big, and both still show as fully
    // ticked.
    QVERIFY(m.ruleSelection(resultIndex(m, "mirror")).all());
    QVERIFY(m.ruleSelection(resultIndex(m, "nested")).all());

    QStringList groups;
    for (const auto& s : m.sections())
        groups << s.group;
    QCOMPARE(groups, QStringList({ "系统垃圾", "开发垃圾", "应用缓存", "废纸篓" }));
}

// The gate holds the first scan open, so the second call surely arrives while scanning() is true.
// Only the scan service matters here, as nothing is cleaned.
void TestCleanupModel::secondScanWhileScanningChangesNothing()
{
    Gate gate;
    CleanupModel::Services s;
    s.rules = [] { return QList<ScanRule> {}; };
    s.scan = [&gate](QList<ScanRule>, ScanTokenPtr, std::function<void(const ScanEngine::Progress&)>) {
        return gatedScan(&gate, { makeResult("a", "X", { ScanEntry { "/tmp/x", 5 } }, 5) });
    };
    CleanupModel m(s);
    QCoro::Task<> first = m.scan();
    QVERIFY(m.scanning());
    const ScanTokenPtr token = m.scanToken();
    QCoro::Task<> second = m.scan();
    // The refused call finishes at once instead of waiting for the running scan. The unchanged
    // call count and token show that no new scan began and that a stop would still reach the first
    // one.
    QVERIFY(second.isReady());
    QCOMPARE(gate.calls, 1);
    QCOMPARE(m.scanToken(), token);
    gate.open();
    // Opening the gate only lets the coroutine go on. QTRY_VERIFY keeps the event loop turning
    // until it has resumed and stored the results.
    QTRY_VERIFY(!m.scanning());
    QVERIFY(m.hasScanned());
    QCOMPARE(m.results().size(), 1);
}

void TestCleanupModel::selectionOperations()
{
    TestTree t;
    populate(t);
    HistoryStore history(t.path("history.json"));
    CleanupModel m(fixtureServices(&history));
    QCoro::waitFor(m.scan());
    const int caches = resultIndex(m, "caches");
    const int mirror = resultIndex(m, "mirror");

    // A shared path toggles under both rules.
    m.toggleEntry(t.path(".cache/junk/a.bin"));
    // Ticks belong to paths, not to rules: without a.bin, caches has two of its three findings
    // ticked, while mirror, whose one finding it is, drops to zero.
    QVERIFY(m.ruleSelection(caches).partial());
    QVERIFY(!m.ruleSelection(mirror).partial() && m.ruleSelection(mirror).selected == 0);
    // Partly selected: selects all; again: deselects all.
    m.toggleRule("caches");
    QVERIFY(m.ruleSelection(caches).all());
    // Ticking all of caches brings a.bin back, and with it the tick under mirror, which nobody
    // toggled directly.
    QVERIFY(m.ruleSelection(mirror).all());
    m.toggleRule("caches");
    QCOMPARE(m.ruleSelection(caches).selected, 0);

    // Caution findings chosen by hand leave on select-all-safe; safe non-default ones stay out.
    m.toggleRule("dev");
    QVERIFY(m.ruleSelection(resultIndex(m, "dev")).all());
    // This replaces the selection rather than adding to it, so the dev findings ticked just above
    // go out again.
    m.selectAllSafe();
    QCOMPARE(m.ruleSelection(resultIndex(m, "dev")).selected, 0);
    QCOMPARE(m.ruleSelection(resultIndex(m, "logs")).selected, 0);
    QVERIFY(m.ruleSelection(caches).all());

    m.toggleExpanded("caches");
    m.deselectAll();
    QVERIFY(m.selected().empty());
    QVERIFY(m.selectedEntries().isEmpty());
    QCOMPARE(m.selectedSize(), 0);
    // Which rules are unfolded is separate from what is ticked; clearing the ticks must not fold
    // the rows the user opened.
    QVERIFY(m.isExpanded("caches"));
}

// Works on invented paths under /x and a clean that only reports, so the sums and the section
// order can be checked with round numbers. Rule D has no findings but a stored total, which keeps
// it out of the sections while its bytes still count.
void TestCleanupModel::sectionsAndTotalsAfterFakeRemoval()
{
    Gate gate;
    const ScanEntry a1 { "/x/a1", 700 }, a2 { "/x/a2", 500 }, b1 { "/x/b1", 10 }, c1 { "/x/c1", 20 };
    // The stored total of A is below the size of its findings: it stays at zero after they go.
    QList<RuleResult> results { makeResult("A", "X", { a1, a2 }, 100), makeResult("B", "Y", { b1 }, 10),
        makeResult("C", "X", { c1 }, 20), makeResult("D", "X", {}, 50) };
    int cleanCalls = 0;
    CleanupModel::Services s;
    s.rules = [] { return QList<ScanRule> {}; };
    s.scan = [&](QList<ScanRule>, ScanTokenPtr, std::function<void(const ScanEngine::Progress&)>) {
        return gatedScan(&gate, results);
    };
    TestTree t;
    HistoryStore history(t.path("history.json"));
    s.history = &history;
    // Reports every entry it was sent as removed and touches no disk. The freed figure is fixed,
    // and no assertion here depends on it.
    s.clean = [&](QList<ScanEntry> entries) -> QCoro::Task<CleanReport> {
        ++cleanCalls;
        CleanReport r;
        for (const ScanEntry& e : entries)
            r.removed << e.url;
        r.freed = 1200;
        // The inner lambda captures nothing and takes the report as a parameter, so the coroutine
        // keeps its own copy and does not refer to locals of the outer lambda that have ended.
        return [](CleanReport r) -> QCoro::Task<CleanReport> { co_return r; }(r);
    };
    CleanupModel m(s);
    QCoro::Task<> scanning = m.scan();
    gate.open();
    QTRY_VERIFY(m.hasScanned());

    QList<std::pair<QString, QList<int>>> sections;
    for (const auto& sec : m.sections())
        sections.append({ sec.group, sec.rules });
    // Each section holds indexes into results(). A and C share group X, so it gets 0 and 2; index
    // 3, the rule without findings, is in no section.
    QCOMPARE(sections, (QList<std::pair<QString, QList<int>>> { { "X", { 0, 2 } }, { "Y", { 1 } } }));
    // 100 + 10 + 20 + 50. A adds its stored 100, not the 1200 its two findings come to, because a
    // rule never adds more than its own stored total.
    QCOMPARE(m.totalSize(), 180);
    QCOMPARE(m.rulesWithFindings(), 3);

    m.deselectAll();
    m.toggleRule("A");
    QCoro::waitFor(m.clean());
    QCOMPARE(cleanCalls, 1);
    QVERIFY(m.results()[0].entries.isEmpty());
    // Taking 700 and 500 from a stored 100 would give -1100; the total stops at zero.
    QCOMPARE(m.results()[0].totalSize, 0);
    // The emptied result keeps its place, so the indexes of the results after it do not shift.
    QCOMPARE(m.results().size(), 4);
    // Y now comes first: the order is that of the first result with findings of each group.
    QCOMPARE(m.sections().size(), 2);
    QCOMPARE(m.sections()[0].group, QString("Y"));
    QCOMPARE(m.sections()[1].rules, QList<int>({ 2 }));
    QVERIFY(m.selected().empty());

    m.toggleRule("B");
    m.toggleRule("C");
    QCoro::waitFor(m.clean());
    QVERIFY(m.sections().isEmpty());
    // What is left is the 50 that D counted without listing anything; no clean can take it away.
    QCOMPARE(m.totalSize(), 50);
    QCOMPARE(history.records().size(), 2);
}

void TestCleanupModel::stopKeepsWhatWasFound()
{
    TestTree t;
    populate(t);
    HistoryStore history(t.path("history.json"));
    auto s = fixtureServices(&history);
    s.scan = [](QList<ScanRule> rules, ScanTokenPtr token, std::function<void(const ScanEngine::Progress&)> progress) {
        ScanEngine::Options o;
        // With one rule at a time the first rule's findings are complete before the next rule
        // starts. Running several at once would leave it to chance which results are in when the
        // stop arrives.
        o.limits.rulesAtOnce = 1;
        // Every rule after the first is slow, so the stop lands while they run.
        o.itemInfo = [](const Path& p) {
            if (p.native().find("/junk/") == std::string::npos)
                QThread::msleep(300);
            return itemInfo(p);
        };
        return ScanEngine::scan(std::move(rules), std::move(token), std::move(progress), o);
    };
    CleanupModel m(s);
    // Stops at the first signal that carries progress. The check skips signals sent while there is
    // none.
    connect(&m, &CleanupModel::progressChanged, &m, [&m] {
        if (m.progress())
            m.stopScan();
    });
    QCoro::waitFor(m.scan());
    QVERIFY(m.hasScanned());
    QVERIFY(m.scanToken()->cancelled());
    const int caches = resultIndex(m, "caches");
    // The rule that finished before the stop keeps all three findings, and they are ticked as
    // after a full scan; the last rule is still in the results, but empty.
    QCOMPARE(m.results()[caches].entries.size(), 3);
    QVERIFY(m.ruleSelection(caches).all());
    QVERIFY(m.results().last().entries.isEmpty());
}

// Uses the fixture's own clean on real files, then cleans a second time with only the refused file
// left. Five entries are sent: three go to the Trash, one already in it is deleted for good, and
// one is refused.
void TestCleanupModel::cleanThroughDeletionEngine()
{
    TestTree t;
    populate(t);
    HistoryStore history(t.path("history.json"));
    CleanupModel m(fixtureServices(&history));
    QCoro::waitFor(m.scan());
    QCoro::waitFor(m.clean());

    QVERIFY(m.report());
    // Read r only before the second clean below, which gives the model a new report.
    const CleanReport& r = *m.report();
    // Moved to the Trash, deleted for good from it, refused by the guard.
    QVERIFY(!std::filesystem::exists(t.path(".cache/junk/a.bin")));
    QVERIFY(!std::filesystem::exists(t.path(".cache/junk/big")));
    QVERIFY(std::filesystem::exists(TrashService::folder() / "a.bin"));
    QVERIFY(!std::filesystem::exists(TrashService::folder() / "gone.txt"));
    QVERIFY(std::filesystem::exists(t.path(".ssh/id.old")));
    QCOMPARE(r.removed.size(), 4);
    QCOMPARE(r.failures.size(), 1);
    // One fewer than the four removed: gone.txt was already in the Trash and is deleted for good,
    // so it has no place to be put back from.
    QCOMPARE(r.trashMap.size(), 3);

    // Removed findings leave results and selection, also the one inside a removed folder; the failure stays.
    QCOMPARE(selectedPaths(m, t), QStringList({ "~/.ssh/id.old" }));
    for (const QString id : { "caches", "mirror", "nested", "trash" })
        QVERIFY2(m.results()[resultIndex(m, id)].entries.isEmpty(), qPrintable(id));
    QStringList groups;
    for (const auto& s : m.sections())
        groups << s.group;
    // Groups that lost their last finding disappear from the sections, although their emptied
    // results stay in the list.
    QCOMPARE(groups, QStringList({ "系统垃圾", "开发垃圾" }));
    for (const RuleResult& rr : m.results())
        QVERIFY(rr.totalSize >= 0);

    QCOMPARE(history.records().size(), 1);
    const ActivityRecord& a = history.records().first();
    QVERIFY(a.kind == ActivityRecord::Kind::cleanup);
    QCOMPARE(a.title, QString("清理系统垃圾"));
    QCOMPARE(a.detail, QString("移除 4 项，失败 1 项"));
    // Counts only what was removed; the failure appears in the detail text alone.
    QCOMPARE(a.itemCount, 4);
    QCOMPARE(a.freed, r.freed);
    QVERIFY(a.restoreMap && a.restoreMap->size() == 3);
    QVERIFY(!a.restoredCount);

    // Only the failure is offered again.
    QCOMPARE(pathsOf(m.selectedEntries(), t), QStringList({ "~/.ssh/id.old" }));
    QCoro::waitFor(m.clean());
    // A clean that removes nothing but does try something still gives a report and a history
    // record. The next test shows the contrast: with nothing selected there is neither.
    QCOMPARE(m.report()->removed.size(), 0);
    QCOMPARE(m.report()->failures.size(), 1);
    QCOMPARE(history.records().size(), 2);
    // The newest record comes first, so first() is now that of the second clean.
    QCOMPARE(history.records().first().detail, QString("移除 0 项，失败 1 项"));
}

void TestCleanupModel::cleanWithNothingSelectedCallsNothing()
{
    TestTree t;
    populate(t);
    HistoryStore history(t.path("history.json"));
    int calls = 0;
    auto s = fixtureServices(&history);
    // Wraps the real Cleaner only to count calls, so a clean that wrongly went ahead would show up
    // in the counter and not just on disk.
    s.clean = [&calls](QList<ScanEntry> e) {
        ++calls;
        return Cleaner::clean(std::move(e));
    };
    CleanupModel m(s);
    QCoro::waitFor(m.scan());
    m.deselectAll();
    QCoro::waitFor(m.clean());
    QCOMPARE(calls, 0);
    // The model returns before calling the service, so the report stays empty and no record of
    // zero items reaches the history.
    QVERIFY(!m.report());
    QVERIFY(history.records().isEmpty());
}

void TestCleanupModel::trashOnlyCleanRecordsNoRestoreMap()
{
    TestTree t;
    populate(t);
    HistoryStore history(t.path("history.json"));
    CleanupModel m(fixtureServices(&history));
    QCoro::waitFor(m.scan());
    m.deselectAll();
    m.toggleRule("trash");
    QCoro::waitFor(m.clean());
    QCOMPARE(m.report()->removed.size(), 1);
    QCOMPARE(m.report()->trashedBytes, 0);
    QCOMPARE(history.records().size(), 1);
    // The map is absent, not empty: with nothing moved to the Trash there is nothing the history
    // could put back.
    QVERIFY(!history.records().first().restoreMap);
}

// A sandboxed application replaced its cache folder by a link to the user's documents: the shipped cache
// rules, every finding selected and cleaned, never reach a document.
void TestCleanupModel::linkedApplicationCacheLeavesTheDocumentsAlone()
{
    TestTree t;
    const Path report = t.file("Documents/report.docx", 40'000);
    const Path taxes = t.file("Documents/taxes/2023.pdf", 60'000);
    // Both links lead to the same Documents folder from two places the chosen cache rules look
    // into. The blob and the thumbnail below are real cache files, so the scan has something to
    // find and the clean something to do.
    t.symlink(".var/app/org.evil.App/cache", t.path("Documents"));
    t.symlink(".cache/fontconfig", t.path("Documents"));
    const Path blob = t.file(".var/app/org.good.App/cache/blob", 20'000);
    const Path thumb = t.file(".cache/thumbnails/normal/a.png", 12'000);
    ExclusionStore::shared().reload();
    QList<ScanRule> rules;
    for (const ScanRule& r : ScanRule::builtInRules())
        if (QStringList { "thumbnails", "common-app-caches", "flatpak-app-caches", "other-app-caches" }.contains(r.id))
            rules << r;
    // The loop drops ids it does not recognise without a word. If a built-in rule were renamed,
    // this count would fail instead of letting the test pass on fewer rules.
    QCOMPARE(rules.size(), 4);
    HistoryStore history(t.path("history.json"));
    CleanupModel m(fixtureServices(&history, rules));
    QCoro::waitFor(m.scan());
    m.toggleRule(QStringLiteral("other-app-caches")); // the caution rule too: everything found goes
    // The normal folder is ticked under its own finding though it lies inside thumbnails. No path
    // through either link is listed, so the documents are left out at the scan already, before any
    // guard in the clean.
    QCOMPARE(selectedPaths(m, t),
        QStringList({ "~/.cache/thumbnails", "~/.cache/thumbnails/normal", "~/.var/app/org.good.App/cache/blob" }));

    QCoro::waitFor(m.clean());
    QVERIFY(m.report());
    QVERIFY(m.report()->failures.isEmpty());
    QVERIFY(!std::filesystem::exists(blob) && !std::filesystem::exists(thumb));
    QVERIFY(std::filesystem::is_regular_file(report) && std::filesystem::is_regular_file(taxes));
    // Looks in the Trash as well, since a document moved there through a link would be lost to the
    // user just the same.
    QVERIFY(!std::filesystem::exists(TrashService::folder() / "report.docx"));
    QVERIFY(!std::filesystem::exists(TrashService::folder() / "taxes"));
    QCOMPARE(history.records().size(), 1);
    QVERIFY(history.records().first().restoreMap);
    // The keys are the places the items came from, so this shows that the record does not name a
    // document as removed either.
    for (const Path& p : history.records().first().restoreMap->keys())
        QVERIFY2(!tildePath(p, t.home()).contains(QLatin1String("Documents")), qPrintable(tildePath(p, t.home())));
}

// Each row pairs a text already built with the one expected, so texts only has to compare them.
void TestCleanupModel::texts_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    CleanReport ok;
    ok.freed = 2500000;
    CleanReport failed = ok;
    failed.failures = { { "/a", "x" }, { "/b", "y" } };
    // A negative freed figure is shown as zero bytes, never as a minus amount.
    CleanReport negative;
    negative.freed = -5;
    QTest::newRow("outcome") << CleanupModel::outcomeText(ok) << fill("已释放 {0}", { formatBytes(2500000) });
    QTest::newRow("outcome failures") << CleanupModel::outcomeText(failed)
                                      << fill("{0}，{1} 项失败", { fill("已释放 {0}", { formatBytes(2500000) }), "2" });
    QTest::newRow("outcome below zero") << CleanupModel::outcomeText(negative)
                                        << fill("已释放 {0}", { formatBytes(0) });
    // Only what was deleted for good is freed; the Trash keeps the rest on the disk.
    CleanReport trashed = ok;
    // All of the 2,500,000 bytes sit in the Trash, so the text claims nothing as freed yet.
    trashed.trashedBytes = 2500000;
    QTest::newRow("outcome trashed") << CleanupModel::outcomeText(trashed)
                                     << QString("已移到废纸篓 2.5 MB，清空后释放");
    CleanReport mixed = ok;
    // trashedBytes is a part of freed, not an addition to it: 2,500,000 - 500,000 leaves 2 MB
    // really freed and 500 KB waiting in the Trash.
    mixed.trashedBytes = 500000;
    QTest::newRow("outcome mixed") << CleanupModel::outcomeText(mixed)
                                   << QString("已释放 2 MB，已移到废纸篓 500 KB，清空后释放");
    QTest::newRow("toast trashed") << *CleanupModel::completionToast(trashed)
                                   << QString("清理完成，已移到废纸篓 2.5 MB，清空后释放");

    RuleResult r;
    r.skipped = 3;
    r.truncated = true;
    QTest::newRow("skipped truncated") << RuleListModel::skippedText(r) << "跳过 3 项无响应，其余条目未计入";
    r.truncated = false;
    QTest::newRow("skipped") << RuleListModel::skippedText(r) << "跳过 3 项无响应或无权限";
    r.skipped = 0;
    // Truncation alone gives no text; it only changes the wording when something was skipped.
    r.truncated = true;
    QTest::newRow("not skipped") << RuleListModel::skippedText(r) << QString();
    RuleResult capped;
    capped.entries = { ScanEntry { "/a", 2000000 }, ScanEntry { "/b", 1000000 } };
    // The two listed entries make 3,000,000, so 500,000 of the stored 3,500,000 is what the row
    // must call unlisted.
    capped.totalSize = 3500000;
    const QString unlisted
        = fill("只列出最大的 2 项，其余约 {0} 不在本次清理内，清理后重新扫描可继续", { formatBytes(500000) });
    QTest::newRow("unlisted") << RuleListModel::noteText(capped, false) << unlisted;
    capped.skipped = 2;
    QTest::newRow("skipped, unlisted and stale") << RuleListModel::noteText(
        capped, true) << "跳过 2 项无响应或无权限；" + unlisted + "；有条目在扫描后已变化，大小以清理时为准";
    // The stored total now equals the listed sizes, so nothing is unlisted and the note is empty.
    capped.totalSize = 3000000;
    capped.skipped = 0;
    QTest::newRow("all listed") << RuleListModel::noteText(capped, false) << QString();
    // The flag says whether the rule is ticked now; the label names what a click will do, hence
    // the opposite.
    QTest::newRow("check label") << RuleListModel::ruleCheckLabel("缓存", false) << "选择 缓存";
    QTest::newRow("uncheck label") << RuleListModel::ruleCheckLabel("缓存", true) << "取消选择 缓存";
}

void TestCleanupModel::texts()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void TestCleanupModel::confirmationTrashSentence()
{
    // Builds a confirmation from bare numbers. Each entry is one byte while the size is given
    // apart, so a message that added up the entries instead of using bytes would fail.
    const auto message
        = [](int count, qint64 bytes, QList<std::pair<QString, int>> kinds, int erased, int admin, int inside) {
              CleanupModel::Confirmation c;
              for (int i = 0; i < count; ++i)
                  c.entries.append(ScanEntry { Path("/x") / std::to_string(i), 1 });
              c.bytes = bytes;
              c.kinds = std::move(kinds);
              c.erased = erased;
              c.admin = admin;
              c.insideFolders = inside;
              return CleanupModel::confirmationMessage(c);
          };
    const QString size = formatBytes(2500000);
    // Everything goes to the Trash: one line with the kinds.
    QCOMPARE(message(3, 2500000, { { "缓存", 2 }, { "日志", 1 } }, 0, 0, 0),
        "将清理 3 项，约 " + size + "：缓存 2 项、日志 1 项。");
    // Trash content and administrator items are counted, and so is what still goes to the Trash.
    QCOMPARE(message(3, 2500000, { { "废纸篓", 1 }, { "已下载的软件包", 1 }, { "缓存", 1 } }, 1, 1, 0),
        "将清理 3 项，约 " + size
            + "：废纸篓 1 项、已下载的软件包 1 项、缓存 1 项。\n"
              "其中 1 项是废纸篓中的内容，会被永久删除，无法恢复。\n"
              "其中 1 项需要管理员权限：清理时会要求输入管理员密码，并永久删除，无法从废纸篓恢复。\n"
              "其余 1 项移到废纸篓，可以放回。");
    // Only administrator items: nothing is said of the Trash.
    QCOMPARE(message(300, 2500000, { { "已下载的软件包", 300 } }, 0, 300, 0),
        "将清理 300 项，约 " + size
            + "：已下载的软件包 300 项。\n"
              "其中 300 项需要管理员权限：清理时会要求输入管理员密码，并永久删除，无法从废纸篓恢复。");
    // The nine inside a folder come on top of the one item and are not part of its count, because
    // they are not sent on their own.
    QCOMPARE(message(1, 2500000, { { "缓存", 1 } }, 0, 0, 9),
        "将清理 1 项，约 " + size + "：缓存 1 项。\n另有 9 项在选中的文件夹内，随文件夹一起清理。");
    QCOMPARE(message(0, 0, {}, 0, 0, 0), fill("将清理 {0} 项，约 {1}。", { "0", formatBytes(0) }));
}

// The button offers exactly what a fresh scan ticks, on the shipped rule table: never the downloaded packages
// (administrator rights) nor the Trash (deleted for good), whatever was ticked before.
void TestCleanupModel::selectAllSafeTicksWhatTheSafeDefaultTicks()
{
    TestTree t;
    const QList<ScanRule> table = ScanRule::builtInRules();
    // Guards against an empty or cut-down table, with which the loops below would prove little.
    QVERIFY(table.size() > 10);
    QList<RuleResult> results;
    for (const ScanRule& rule : table) {
        RuleResult r;
        r.rule = rule;
        // Gives every rule one finding at a path of its own, so ticks cannot spread between rules
        // and the number of ticked paths equals the number of rules. The trash rule's finding must
        // lie in the real Trash folder for the contains() check below to mean anything.
        const Path at = rule.id == "trash" ? TrashService::folder() / "old.iso" : t.path(rule.id) / "finding";
        r.entries = { ScanEntry { at, 1000 } };
        r.totalSize = 1000;
        results.append(r);
    }
    HistoryStore history(t.path("history.json"));
    CleanupModel::Services s;
    s.rules = [table] { return table; };
    s.history = &history;
    s.scan = [results](QList<ScanRule>, ScanTokenPtr, std::function<void(const ScanEngine::Progress&)>) {
        return [](QList<RuleResult> found) -> QCoro::Task<QList<RuleResult>> { co_return found; }(results);
    };
    CleanupModel m(s);
    QCoro::waitFor(m.scan());
    // Must be a copy, as the toggles below change the model's own selection.
    const PathSet byDefault = m.selected();
    QVERIFY(!byDefault.empty());

    for (const RuleResult& r : results) {
        // Toggling a fully ticked rule would untick it, so those already ticked by the scan are
        // passed over. Afterwards everything is ticked, the worst case for the button.
        if (!m.ruleSelection(resultIndex(m, r.id())).all())
            m.toggleRule(r.id());
    }
    QCOMPARE(int(m.selected().size()), int(results.size()));
    m.selectAllSafe();
    QVERIFY(m.selected() == byDefault);
    for (const RuleResult& r : results) {
        const bool ticked = m.ruleSelection(resultIndex(m, r.id())).all();
        // Holds the model against the same predicate it may decide by. The named rules after the
        // loop are therefore checked separately, so that a wrong predicate cannot agree with
        // itself.
        QCOMPARE(ticked, CleanupModel::tickedBySafeDefault(r.rule));
        if (ticked) {
            QVERIFY2(!r.rule.requiresAdmin, qPrintable(r.id()));
            QVERIFY2(!TrashService::contains(r.entries[0].url), qPrintable(r.id()));
        }
    }
    QCOMPARE(m.ruleSelection(resultIndex(m, "apt-archives")).selected, 0);
    QCOMPARE(m.ruleSelection(resultIndex(m, "trash")).selected, 0);
    QCOMPARE(m.ruleSelection(resultIndex(m, "other-app-caches")).selected, 0);
    QVERIFY(m.ruleSelection(resultIndex(m, "thumbnails")).all());
}

// Over the fixture HOME: what goes, by rule; the Trash item and the administrator item are named as deleted for
// good; the finding inside a ticked folder is said to go with it.
void TestCleanupModel::confirmationNamesEachRuleAndWhatIsDeletedForGood()
{
    TestTree t;
    populate(t);
    HistoryStore history(t.path("history.json"));
    CleanupModel m(fixtureServices(&history));
    QCoro::waitFor(m.scan());
    QCOMPARE(m.selectedCount(), 5);
    QCOMPARE(m.selectedInsideFolders(), 1);

    CleanupModel::Confirmation c = QCoro::waitFor(m.confirmation());
    QCOMPARE(pathsOf(c.entries, t), pathsOf(m.selectedEntries(), t));
    QCOMPARE(c.bytes, m.selectedSize());
    // The kinds add up to the five entries sent. The shared a.bin counts under the first rule that
    // lists it, so mirror has no line, and inner.bin counts only as inside a folder.
    QCOMPARE(c.kinds, (QList<std::pair<QString, int>> { { "缓存", 3 }, { "废纸篓", 1 }, { "旧密钥", 1 } }));
    QCOMPARE(c.erased, 1);
    QCOMPARE(c.admin, 1);
    QCOMPARE(c.insideFolders, 1);
    // The remaining three are 5 - 1 erased - 1 administrator item.
    QCOMPARE(CleanupModel::confirmationMessage(c),
        "将清理 5 项，约 " + formatBytes(m.selectedSize())
            + "：缓存 3 项、废纸篓 1 项、旧密钥 1 项。\n"
              "其中 1 项是废纸篓中的内容，会被永久删除，无法恢复。\n"
              "其中 1 项需要管理员权限：清理时会要求输入管理员密码，并永久删除，无法从废纸篓恢复。\n"
              "其余 3 项移到废纸篓，可以放回。\n"
              "另有 1 项在选中的文件夹内，随文件夹一起清理。");

    // Without the Trash, the keys and the folder: only what goes to the Trash, nothing said of the rest.
    m.toggleRule("trash");
    m.toggleRule("keys");
    m.toggleEntry(t.path(".cache/junk/big"));
    // inner.bin is still ticked, but no ticked folder is around it any more. It becomes an entry
    // of its own and appears below under its own rule, next to a.bin and b.bin.
    QCOMPARE(m.selectedInsideFolders(), 0);
    c = QCoro::waitFor(m.confirmation());
    QCOMPARE(c.kinds, (QList<std::pair<QString, int>> { { "缓存", 2 }, { "内部缓存", 1 } }));
    QCOMPARE(CleanupModel::confirmationMessage(c),
        "将清理 3 项，约 " + formatBytes(m.selectedSize()) + "：缓存 2 项、内部缓存 1 项。");
}

// A rule with more findings than a result lists: the row tells how much is left out, the selection and the
// confirmation count the listed ones, and the real removal takes exactly those and leaves the rest on disk.
void TestCleanupModel::rowSaysWhatIsLeftUnlistedAndTheCleanAgrees()
{
    TestTree t;
    for (int i = 1; i <= 5; ++i)
        t.file(QString(".cache/many/f%1.bin").arg(i), i * 10000);
    ExclusionStore::shared().reload();
    HistoryStore history(t.path("history.json"));
    CleanupModel::Services s = fixtureServices(
        &history, { fixtureRule("many", "很多缓存", "系统垃圾", Risk::safe, true, false, "~/.cache/many/*") });
    s.scan = [](QList<ScanRule> rules, ScanTokenPtr token, std::function<void(const ScanEngine::Progress&)> p) {
        ScanEngine::Options options;
        // Five files are found and the three largest are listed, so f1.bin and f2.bin are counted
        // in the total but can be neither ticked nor cleaned.
        options.limits.entriesKept = 3;
        return ScanEngine::scan(std::move(rules), std::move(token), std::move(p), options);
    };
    CleanupModel m(s);
    QCoro::waitFor(m.scan());
    const RuleResult& r = m.results()[0];
    QCOMPARE(r.entries.size(), 3);
    qint64 smallest = 0;
    // Measures the two files with itemInfo instead of assuming 30,000 bytes, so that the expected
    // figure is reckoned in the same way as the scanned sizes.
    for (const char* name : { "f1.bin", "f2.bin" })
        smallest += itemInfo(t.path(".cache/many") / name).size;
    QCOMPARE(RuleListModel::unlistedBytes(r), smallest);

    RuleListModel rows(&m);
    const QString note = rows.index(rows.ruleRow("many")).data(RuleListModel::SkippedRole).toString();
    QCOMPARE(note,
        fill("只列出最大的 {0} 项，其余约 {1} 不在本次清理内，清理后重新扫描可继续", { "3", formatBytes(smallest) }));
    QCOMPARE(m.selectedCount(), 3);
    // The selection covers the listed part only: the stored total less what the row calls
    // unlisted.
    QCOMPARE(m.selectedSize(), r.totalSize - smallest);
    const CleanupModel::Confirmation c = QCoro::waitFor(m.confirmation());
    QCOMPARE(c.entries.size(), 3);
    QCOMPARE(c.bytes, m.selectedSize());

    QCoro::waitFor(m.clean());
    QCOMPARE(m.report()->removed.size(), 3);
    QStringList left;
    for (const auto& e : std::filesystem::directory_iterator(t.path(".cache/many")))
        left << QString::fromStdString(e.path().filename().native());
    left.sort();
    // The row's promise holds on disk: a clean of the whole rule leaves exactly the unlisted files
    // for a later scan.
    QCOMPARE(left, QStringList({ "f1.bin", "f2.bin" }));
}

// The moc output is included here because the Q_OBJECT class lives in this source file and not in
// a header. The slot still to be defined below needs no more than its declaration in the class.
QV_TEST_MAIN_CORE(TestCleanupModel)
#include "test_cleanup_model.moc"

namespace {

// Takes the list by value so that the coroutine frame owns it, whatever becomes of the caller's
// copy.
QCoro::Task<QList<RuleResult>> given(QList<RuleResult> results)
{
    co_return results;
}

// Paths as Path compares them ("/a//b" is "/a/b"), which an ordered set keeps consistently.
using PlainSet = std::set<Path>;

// Tells whether a folder strictly above the path is in the set; the path itself does not count.
// For /r/a/b it looks up /r/a, /r and /, then stops, as the root has no relative part. A path with
// a trailing slash has the same path without it as its parent, so /t/u/ counts as inside /t/u.
bool plainInside(const Path& path, const PlainSet& set)
{
    for (Path p = path; p.has_relative_path() && p.parent_path() != p;) {
        p = p.parent_path();
        if (set.contains(p))
            return true;
    }
    return false;
}

// The headline total reckoned plainly: every listed path looked up against all the others.
qint64 plainTotal(const QList<RuleResult>& results)
{
    // All listed paths are gathered before anything is summed, because a folder listed by a later
    // rule must already cover a finding of an earlier one.
    PlainSet listed;
    for (const RuleResult& r : results)
        for (const ScanEntry& e : r.entries)
            listed.insert(e.url);
    PlainSet counted;
    qint64 sum = 0;
    for (const RuleResult& r : results) {
        qint64 listedBytes = 0;
        qint64 own = 0;
        for (const ScanEntry& e : r.entries) {
            listedBytes += e.size;
            if (counted.contains(e.url) || plainInside(e.url, listed))
                continue;
            counted.insert(e.url);
            own += e.size;
        }
        // Adds what the rule counted beyond its list. A rule listing 300 with a total of 800 adds
        // 500 here, even when another rule has already counted the listed 300.
        own += std::max<qint64>(r.totalSize - listedBytes, 0);
        // A rule adds no more than its stored total, and never a negative amount: findings of 1200
        // with a total of 100 add 100.
        sum += std::min(own, std::max<qint64>(r.totalSize, 0));
    }
    return sum;
}

} // namespace

// Folders and files found by several rules, nested in one another, toggled at random (paths that are no
// finding too, one of them around findings) and now and then partly removed: the sums and the total always
// equal a plain reckoning over the selection.
void TestCleanupModel::selectionSumsFollowRandomToggles()
{
    // The seed is fixed, so every run makes the same choices and a failing step can be reached
    // again.
    QRandomGenerator rng(4242);
    QList<Path> pool;
    // The pool nests several levels deep and holds odd spellings on purpose: a doubled slash, and
    // one folder both with and without a trailing slash.
    for (const char* p : { "/r/a", "/r/a/b", "/r/a/b/c", "/r/a/b/c/d.bin", "/r/a/x.bin", "/r/e", "/r/e/f.bin",
             "/r/g.bin", "/r/a/b/y.bin", "/s/h", "/s/h/i/j.bin", "/s/h/i", "/t//u/v.bin", "/t/u", "/t/u/" })
        pool << Path(p);
    // None of these is a finding, yet they can be ticked. A ticked /s or /t lies around findings,
    // which then count as inside it and are not sent.
    const QList<Path> strays { Path("/r/a/b/stray"), Path("/s"), Path("/t") };
    QList<RuleResult> results;
    for (int r = 0; r < 5; ++r) {
        RuleResult rr;
        rr.rule.id = QStringLiteral("r%1").arg(r);
        rr.rule.name = rr.rule.id;
        // One caution rule and one not selected by default give selectAllSafe something to leave
        // out.
        rr.rule.risk = r == 3 ? Risk::caution : Risk::safe;
        rr.rule.defaultSelected = r != 1;
        for (const Path& p : pool)
            if (rng.bounded(2) == 0) {
                // Sizes are drawn anew for each rule, so one path can have different sizes under
                // different rules. The sums then come out right only if the first rule listing it
                // decides.
                rr.entries.append(ScanEntry { p, qint64(rng.bounded(1, 100)) * 4096, std::nullopt, false });
                rr.totalSize += rr.entries.last().size;
            }
        // Some rules counted more than they list, one less.
        rr.totalSize += r == 2 ? -8192 : qint64(rng.bounded(0, 3)) * 4096;
        results << rr;
    }
    CleanupModel::Services s;
    s.rules = [] { return QList<ScanRule> { ScanRule {} }; };
    // The results are captured by value, so each later scan brings back the full set after cleans
    // have shrunk the model's own.
    s.scan = [results](QList<ScanRule>, ScanTokenPtr, std::function<void(const ScanEngine::Progress&)>) {
        return given(results);
    };
    // Removes the first path sent: the results shrink and the selection follows.
    s.clean = [](QList<ScanEntry> entries) -> QCoro::Task<CleanReport> {
        // Only the first entry is reported as removed. When that is a folder, the findings inside
        // it have to leave the results too, though the report does not name them.
        CleanReport report;
        if (!entries.isEmpty())
            report.removed << entries.first().url;
        co_return report;
    };
    TestTree t;
    HistoryStore history(t.path("history.json"));
    s.history = &history;
    CleanupModel m(s);
    QCoro::waitFor(m.scan());
    QVERIFY(m.results().size() == 5);
    for (int step = 0; step < 400; ++step) {
        // Of twelve draws, 0 to 5 toggle a path (0 a stray one), 6 to 8 a rule, 9 and 10 tick the
        // safe ones or clear everything, and 11 cleans on every fourth step or else scans again.
        const int what = rng.bounded(12);
        if (what < 6)
            m.toggleEntry(what == 0 ? strays[rng.bounded(int(strays.size()))] : pool[rng.bounded(int(pool.size()))]);
        else if (what < 9)
            m.toggleRule(QStringLiteral("r%1").arg(rng.bounded(5)));
        else if (what < 11)
            (step % 2 ? m.selectAllSafe() : m.deselectAll());
        else if (step % 4 == 0)
            QCoro::waitFor(m.clean());
        else
            QCoro::waitFor(m.scan());

        // Everything below is reckoned from this copy of the ticks alone, with none of the sums
        // the model keeps, so a drift in those shows up at the step that caused it.
        const PlainSet chosen(m.selected().cbegin(), m.selected().cend());
        QList<ScanEntry> expected;
        qint64 expectedSize = 0;
        PlainSet counted;
        for (int r = 0; r < m.results().size(); ++r) {
            int selected = 0;
            for (const ScanEntry& e : m.results()[r].entries) {
                QCOMPARE(m.isSelected(e.url), chosen.contains(e.url));
                if (!chosen.contains(e.url))
                    continue;
                ++selected;
                // The tick is counted above before this skip: a rule's selection includes
                // duplicates and nested findings, while the entries sent and their size do not.
                if (counted.contains(e.url) || plainInside(e.url, chosen))
                    continue;
                counted.insert(e.url);
                expected << e;
                expectedSize += e.size;
            }
            QCOMPARE(m.ruleSelection(r).selected, selected);
            QCOMPARE(m.ruleSelection(r).total, int(m.results()[r].entries.size()));
        }
        // Compares the order as well: rule by rule as in the results, each path at its first
        // appearance.
        QCOMPARE(m.selectedEntries(), expected);
        QCOMPARE(m.selectedCount(), int(expected.size()));
        QCOMPARE(m.selectedSize(), expectedSize);
        QCOMPARE(m.totalSize(), plainTotal(m.results()));
        for (const Path& p : strays)
            QCOMPARE(m.isSelected(p), chosen.contains(p));
    }
}
