/*
 * Drives the care-scan model through scans, stops, selections and cleans, and checks its items,
 * totals, progress, messages and history records. Most tests fill a Fixture, whose fake services
 * hand those fields to the model, then run the coroutine to its end and compare the model's state
 * with what the fakes recorded. The fakes read the fields at call time, so a test sets them after
 * building the fixture and before scan(). Cache age is steered by the fixture's two clocks instead
 * of by waiting. The tests on a TestTree leave some or all service functions unset, so that the
 * model's own scanners and cleaning work on real files.
 */
#include "privacy/PrivacyFixture.h"

#include "carescan/CareScanModel.h"
#include "core/ExclusionStore.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/SafeScanCache.h"
#include "core/TrashService.h"
#include "support/TestMain.h"

#include <QtTest>

using namespace qv;
using namespace qv::test;

namespace {

constexpr qint64 MB = 1024 * 1024;

ScanEntry entry(const Path& url, qint64 size, bool directory = false)
{
    return ScanEntry { url, size, std::nullopt, directory };
}

// Sums the entries unless a total is given. A total above the sum stands for a rule that found
// more than it lists: the fixture's default junk lists 4000 + 6000 but claims 12000.
RuleResult result(const QString& id, QList<ScanEntry> entries, std::optional<qint64> total = std::nullopt)
{
    RuleResult r;
    r.rule.id = id;
    r.entries = std::move(entries);
    qint64 sum = 0;
    for (const ScanEntry& e : r.entries)
        sum += e.size;
    r.totalSize = total.value_or(sum);
    return r;
}

ScanRule rule(const char* id, Risk risk, bool defaultSelected)
{
    ScanRule r;
    r.id = QString::fromUtf8(id);
    r.risk = risk;
    r.defaultSelected = defaultSelected;
    return r;
}

LargeFile largeFile(const char* name, qint64 size)
{
    LargeFile f;
    f.url = Path("/data") / name;
    f.size = size;
    return f;
}

// Each file has the same size, as members of a duplicate group must. Zero files is allowed and
// gives a group with a size but nothing in it.
DuplicateGroup group(int files, qint64 size)
{
    DuplicateGroup g;
    g.size = size;
    for (int i = 0; i < files; ++i)
        g.files.append(DuplicateFile { Path("/data/d") / std::to_string(i), size, std::nullopt });
    return g;
}

// Every stage is a fake the test fills in; `stopIn` names the stage during which the model is asked to stop.
struct Fixture {
    // Declared before the history because members are initialized in declaration order and the
    // history's path is built from this folder.
    QTemporaryDir dir;
    HistoryStore history { Path(dir.path().toStdString()) / "history.json" };
    QDateTime now = QDateTime::currentDateTimeUtc();
    // Milliseconds, next to the wall clock in `now`. A test that ages the cache moves both by the
    // same amount, for example 30 s and 30'000.
    qint64 monotonic = 1'000'000;
    // The clock lambdas hold the fixture's address, as do the services, so a Fixture must stay
    // where it was built and not be copied or moved.
    SafeScanCache cache { SafeScanCache::Clock { [this] { return now; }, [this] { return monotonic; } } };
    // Only "caches" and "trash" are both safe and selected by default; "logs" fails the second
    // condition and "dev" the first, so a scan has something to leave out for each reason.
    QList<ScanRule> rules { rule("caches", Risk::safe, true), rule("logs", Risk::safe, false),
        rule("dev", Risk::caution, true), rule("trash", Risk::safe, true) };
    QList<RuleResult> junk { result("caches", { entry("/j/a", 4000), entry("/j/b", 6000) }, 12000) };
    PrivacyScanResult traces;
    QList<LargeFile> large;
    QList<DuplicateGroup> duplicates;
    QString stopIn;
    // Not owned. When set, the privacy stage waits for it to open, which holds a scan half way;
    // null lets the stage run through.
    Gate* privacyGate = nullptr;
    QSet<QString> failing; // file names the fake clean refuses
    bool trashed = true;

    int engineCalls = 0;
    QList<QStringList> engineRules;
    QList<QList<ScanEntry>> cleans;
    QList<double> progressSeen;
    // Declared last so that it is destroyed first, while the history and the cache it was given
    // pointers to still exist.
    std::unique_ptr<CareScanModel> model;

    Fixture()
    {
        CareScanModel::Services s;
        s.rules = [this] { return rules; };
        s.cache = &cache;
        s.history = &history;
        // Notes the rules it was handed, reports every one of them as done, and only then allows
        // the stop. A scan stopped here has therefore already reached the junk stage's last mark,
        // and the results are returned all the same.
        s.scanRules = [this](QList<ScanRule> kept, ScanTokenPtr,
                          std::function<void(const ScanEngine::Progress&)> p) -> QCoro::Task<QList<RuleResult>> {
            ++engineCalls;
            QStringList ids;
            for (const ScanRule& r : kept)
                ids << r.id;
            engineRules << ids;
            for (int i = 1; i <= kept.size(); ++i)
                p(ScanEngine::Progress { i, int(kept.size()), {} });
            maybeStop("junk");
            co_return junk;
        };
        s.scanPrivacy = [this](ScanTokenPtr) -> QCoro::Task<PrivacyScanResult> {
            if (privacyGate) {
                // Counted before the wait, so that a test can poll `calls` to learn that the scan
                // has arrived at the gate.
                ++privacyGate->calls;
                co_await qCoro(privacyGate, &Gate::opened);
            }
            maybeStop("privacy");
            co_return traces;
        };
        s.scanLarge = [this](ScanTokenPtr, CareScanModel::FractionScan p) -> QCoro::Task<QList<LargeFile>> {
            p(0.5);
            maybeStop("large");
            co_return large;
        };
        s.scanDuplicates = [this](ScanTokenPtr, CareScanModel::FractionScan p) -> QCoro::Task<QList<DuplicateGroup>> {
            // A fraction that is not a number comes before the good one. The tests still expect
            // 0.5 to bring the progress to 0.82 + 0.085, so the NaN must leave no trace in it.
            p(std::nan(""));
            p(0.5);
            maybeStop("duplicates");
            co_return duplicates;
        };
        // Works through the entries in the order sent and keeps that order in the report. A
        // refused entry adds to the failures and nothing else: no freed bytes and no place in the
        // trash map.
        s.clean = [this](QList<ScanEntry> entries) -> QCoro::Task<CleanReport> {
            cleans << entries;
            CleanReport report;
            for (const ScanEntry& e : entries) {
                // Matched by file name alone, not by path, so entries that should fare differently
                // in one test need different names.
                if (failing.contains(QString::fromStdString(e.url.filename().native()))) {
                    report.failures.append({ e.url, QStringLiteral("refused") });
                    continue;
                }
                report.removed.append(e.url);
                report.freed += e.size;
                if (trashed) {
                    const Path copy = Path(dir.path().toStdString()) / e.url.filename();
                    FakeProc::write(copy, "x");
                    report.trashMap.insert(e.url, copy);
                    report.trashedBytes += e.size;
                }
            }
            co_return report;
        };
        model = std::make_unique<CareScanModel>(s);
        // The model may signal a change without moving its progress, so repeats are dropped and
        // the list holds the successive distinct values.
        QObject::connect(model.get(), &CareScanModel::changed, [this] {
            if (progressSeen.isEmpty() || progressSeen.last() != model->progress())
                progressSeen << model->progress();
        });
    }

    // Called from inside a running stage. The model is touched only when the stage matches, which
    // lets a coroutine finish after the model is gone as long as `stopIn` is empty.
    void maybeStop(const char* stage)
    {
        if (stopIn == QLatin1String(stage))
            model->stop();
    }

    void scan() { QCoro::waitFor(model->scan()); }
    QStringList ids() const
    {
        QStringList out;
        for (const CareScanItem& i : model->items())
            out << i.id;
        return out;
    }
    // The values of a set come in no fixed order; sorting makes the list comparable with a literal
    // one.
    QStringList selected() const
    {
        QStringList out = model->selected().values();
        out.sort();
        return out;
    }
};

// A browser trace. With `bookmarks` set it stands for a file that also holds the user's bookmarks,
// which the model must leave out of the check-up.
PrivacyItem trace(const char* path, qint64 size, const char* label, bool bookmarks = false)
{
    return makeItem(Path(path), size, QString::fromUtf8(label), PrivacyItem::Category::browser, bookmarks);
}

} // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data fills the
// table for its namesake, which then runs once for each row.
class TestCareScanModel : public QObject {
    Q_OBJECT

private slots:
    void completeScanBuildsFourItems();
    void freshCacheSkipsEngine();
    void noSafeDefaultRules();
    void privacyFilter_data();
    void privacyFilter();
    void largeAndDuplicateSums();
    void stopInEachStage_data();
    void stopInEachStage();
    void secondScanWhileRunningDoesNothing();
    void releaseCancelsToken();
    void selectionTotals();
    void cleanEverything();
    void cleanWithFailures();
    void cleanWithEmptyTrashMap();
    void sharedPathThroughRealEngine();
    void resetAfterClean();
    void realScannersOverHome();
    void confirmationNamesEachKindThatGoes();
    void linkedApplicationFoldersLeaveTheDocumentsAlone();
};

void TestCareScanModel::completeScanBuildsFourItems()
{
    Fixture f;
    f.traces.items = { trace("/p/h", 300, "Chrome 历史") };
    f.large = { largeFile("a", 200 * MB) };
    f.duplicates = { group(2, 4 * MB) };
    f.scan();
    QCOMPARE(f.ids(), QStringList({ "junk", "privacy", "large", "duplicates" }));
    // Large files and duplicates were found too, but they are never preselected: what goes by
    // default is only the junk and the traces.
    QCOMPARE(f.selected(), QStringList({ "junk", "privacy" }));
    QCOMPARE(f.model->progress(), 1.0);
    QCOMPARE(f.model->phase(), QString("扫描完成"));
    QVERIFY(!f.model->scanning());
    QVERIFY(f.model->hasScanned());
    QVERIFY(!f.model->activeTileID());
    // The engine got the safe default rules in table order and its run was cached.
    QCOMPARE(f.engineRules, QList<QStringList>({ { "caches", "trash" } }));
    QVERIFY(f.cache.freshResults());
    const CareScanItem& junk = f.model->items()[0];
    QCOMPARE(junk.size, 12000); // the results' totals, beyond their listed entries
    QCOMPARE(junk.entries.size(), 2);
    QCOMPARE(junk.module, QString("cleanup"));
    // Progress rises through the stages' marks and never exceeds 1.
    QVERIFY(f.progressSeen.contains(0.45));
    QVERIFY(f.progressSeen.contains(0.5));
    // The large-file stage starts at 0.62, and the fake's fraction of 0.5 takes it to 0.71; the
    // duplicate stage does the same from 0.82.
    QVERIFY(f.progressSeen.contains(0.62));
    QVERIFY(f.progressSeen.contains(0.71));
    QVERIFY(f.progressSeen.contains(0.82));
    // Written as the sum the model computes, since contains() compares doubles exactly and a
    // literal 0.905 might differ in the last bit.
    QVERIFY(f.progressSeen.contains(0.82 + 0.085));
    QVERIFY(std::is_sorted(f.progressSeen.cbegin(), f.progressSeen.cend()));
}

void TestCareScanModel::freshCacheSkipsEngine()
{
    Fixture f;
    const QList<RuleResult> cached { result("caches", { entry("/c/x", 777) }) };
    f.cache.store(cached);
    const auto storedAt = f.cache.storedAt();
    // Both clocks move 30 s, which leaves the stored run fresh.
    f.now = f.now.addSecs(30);
    f.monotonic += 30'000;
    f.scan();
    QCOMPARE(f.engineCalls, 0);
    // Without an engine run there are no steps within the junk stage: the progress jumps from 0
    // straight to the stage's end at 0.45, then to the start of the privacy stage.
    QCOMPARE(f.progressSeen.mid(0, 3), QList<double>({ 0, 0.45, 0.5 }));
    // The same time as before shows that reused results are not stored again, which would keep
    // extending their life. The size of 777 below comes from the cache; the fixture's own junk
    // would give 12000.
    QCOMPARE(f.cache.storedAt(), storedAt);
    QCOMPARE(f.model->items()[0].size, 777);
}

void TestCareScanModel::noSafeDefaultRules()
{
    Fixture f;
    f.rules = { rule("logs", Risk::safe, false), rule("dev", Risk::caution, true) };
    f.junk = {};
    f.scan();
    // One engine call with an empty rule list: having no rule to run does not skip the stage, and
    // its item still appears, empty and not selectable.
    QCOMPARE(f.engineRules, QList<QStringList>({ {} }));
    const CareScanItem& junk = f.model->items()[0];
    QCOMPARE(junk.size, 0);
    QVERIFY(junk.entries.isEmpty());
    QCOMPARE(junk.detail, QString("缓存、日志、废纸篓与开发残留"));
    QVERIFY(!f.model->selected().contains("junk"));
    QVERIFY(!f.model->isSelectable("junk"));
}

void TestCareScanModel::privacyFilter_data()
{
    QTest::addColumn<QList<PrivacyItem>>("traces");
    QTest::addColumn<QStringList>("running");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("selected");
    const QString normal = "浏览历史、缓存与最近使用记录";
    const QString skipped = "浏览历史、缓存与最近记录（已跳过运行中的浏览器）";
    const PrivacyItem safariCookie = trace("/p/safari-cookies", 100, "Safari Cookie");
    const PrivacyItem safariHistory = trace("/p/safari-history", 200, "Safari 历史");
    const PrivacyItem chrome = trace("/p/chrome-history", 300, "Chrome 历史");
    const PrivacyItem bookmarks = trace("/p/places.sqlite", 400, "Firefox 历史", true);
    // The kept trace stands between two that are dropped, so the filter has to pass over entries
    // on both sides and keep going.
    QTest::newRow("running browser left out")
        << QList { safariCookie, chrome, safariHistory } << QStringList { "Safari" }
        << QStringList { "/p/chrome-history" } << skipped << true;
    QTest::newRow("only the running browser's traces")
        << QList { safariCookie, safariHistory } << QStringList { "Safari" } << QStringList {} << skipped << false;
    // A running browser alone does not bring up the wording about skipped browsers; something must
    // actually have been left out because of it.
    QTest::newRow("nothing found, browsers running")
        << QList<PrivacyItem> {} << QStringList { "Safari" } << QStringList {} << QString("没有发现浏览记录或最近项目")
        << false;
    // The bookmark file is left out without claiming a running browser.
    QTest::newRow("bookmark holder left out")
        << QList { chrome, bookmarks } << QStringList {} << QStringList { "/p/chrome-history" } << normal << true;
    // Firefox runs but no trace belongs to it, so nothing is dropped and the plain wording stays.
    QTest::newRow("everything kept") << QList { chrome } << QStringList { "Firefox" }
                                     << QStringList { "/p/chrome-history" } << normal << true;
}

void TestCareScanModel::privacyFilter()
{
    QFETCH(QList<PrivacyItem>, traces);
    QFETCH(QStringList, running);
    QFETCH(QStringList, paths);
    QFETCH(QString, detail);
    QFETCH(bool, selected);
    Fixture f;
    f.traces.items = traces;
    f.traces.runningBrowsers = running;
    f.scan();
    const CareScanItem* privacy = f.model->item("privacy");
    QVERIFY(privacy);
    QStringList got;
    qint64 sum = 0;
    for (const ScanEntry& e : privacy->entries) {
        got << QString::fromStdString(e.url.native());
        sum += e.size;
    }
    QCOMPARE(got, paths);
    // The size has to cover the kept traces only. In the first row that is 300, not the 600 of all
    // three.
    QCOMPARE(privacy->size, sum);
    QCOMPARE(privacy->detail, detail);
    QCOMPARE(f.model->selected().contains("privacy"), selected);
}

void TestCareScanModel::largeAndDuplicateSums()
{
    Fixture f;
    f.large = { largeFile("a", 200 * MB), largeFile("b", 150 * MB), largeFile("c", 120 * MB) };
    // The sizes count what could go, one file of each group being kept: 2 x 10 MB for three files,
    // 1 x 4 MB for two. The group without files still counts among the three in the text but adds
    // 0, where a plain "files minus one" would subtract 99 MB.
    f.duplicates = { group(3, 10 * MB), group(2, 4 * MB), group(0, 99 * MB) };
    f.scan();
    const CareScanItem* large = f.model->item("large");
    QCOMPARE(large->detail, QString("3 个超过 100 MB 的文件，建议逐一确认"));
    QCOMPARE(large->size, 470 * MB);
    QVERIFY(large->entries.isEmpty());
    QVERIFY(!large->safe);
    const CareScanItem* dups = f.model->item("duplicates");
    QCOMPARE(dups->detail, QString("3 组重复文件，每组保留一份原文件"));
    QCOMPARE(dups->size, 2 * 10 * MB + 4 * MB);
    // Neither item carries entries, so there is nothing to send to a clean and toggling them must
    // leave the selection as it was. Privacy is missing as well because no trace was found.
    f.model->toggle("large");
    f.model->toggle("duplicates");
    QCOMPARE(f.selected(), QStringList({ "junk" }));

    Fixture empty;
    empty.scan();
    QCOMPARE(empty.model->item("large")->detail, QString("没有超过 100 MB 的文件"));
    QCOMPARE(empty.model->item("duplicates")->detail, QString("没有发现内容完全相同的文件"));
    QCOMPARE(empty.model->item("privacy")->detail, QString("没有发现浏览记录或最近项目"));
}

void TestCareScanModel::stopInEachStage_data()
{
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<double>("progress");
    // Each row names the stage that stops, the items expected afterwards and the progress left
    // standing. The stopped stage still delivers its item and the later ones do not appear.
    // Privacy stays at 0.5, its starting mark, as it reports no fractions.
    QTest::newRow("junk") << "junk" << QStringList { "junk" } << 0.45;
    QTest::newRow("privacy") << "privacy" << QStringList { "junk", "privacy" } << 0.5;
    QTest::newRow("large") << "large" << QStringList { "junk", "privacy", "large" } << 0.71;
    QTest::newRow("duplicates") << "duplicates" << QStringList { "junk", "privacy", "large", "duplicates" }
                                << 0.82 + 0.085;
}

void TestCareScanModel::stopInEachStage()
{
    QFETCH(QString, stage);
    QFETCH(QStringList, ids);
    QFETCH(double, progress);
    Fixture f;
    const QList<RuleResult> previous { result("old", { entry("/old", 1) }) };
    f.cache.store(previous);
    f.monotonic += 200'000; // stale: the engine runs
    f.now = f.now.addSecs(200);
    // Read before the scan. The clocks have moved on by 200 s since the store, so a new store
    // during the scan is bound to show a different time.
    const auto storedAt = f.cache.storedAt();
    f.stopIn = stage;
    f.traces.items = { trace("/p/h", 300, "Chrome 历史") };
    f.large = { largeFile("a", 200 * MB) };
    f.scan();
    QCOMPARE(f.ids(), ids);
    QCOMPARE(f.model->phase(), QString("已停止扫描，结果可能不完整"));
    QCOMPARE(f.model->progress(), progress);
    QVERIFY(!f.model->scanning());
    QVERIFY(f.model->hasScanned());
    QVERIFY(!f.model->activeTileID());
    QStringList expectedSelection { "junk" };
    if (ids.contains("privacy"))
        expectedSelection << "privacy";
    QCOMPARE(f.selected(), expectedSelection);
    if (stage == "junk") {
        QCOMPARE(f.cache.storedAt(), storedAt); // a stopped engine run is not cached
        QCOMPARE(f.model->items()[0].size, 12000); // built from what the engine returned
    } else {
        // The engine had finished before the stop came in a later stage, so its complete run
        // replaces the stale one.
        QVERIFY(f.cache.storedAt() != storedAt);
    }
}

void TestCareScanModel::secondScanWhileRunningDoesNothing()
{
    Fixture f;
    Gate gate;
    f.privacyGate = &gate;
    QCoro::Task<> first = f.model->scan();
    // Spins the event loop until the first scan waits at the gate, so that the second call really
    // meets a scan in progress.
    QTRY_COMPARE(gate.calls, 1);
    QVERIFY(f.model->scanning());
    // The junk stage is over by now, yet its item is not shown while the scan runs.
    QVERIFY(f.model->items().isEmpty());
    QCOMPARE(f.model->activeTileID(), QString("privacy"));
    // The gate is still shut, so a second call that waited for the first scan would hang here. The
    // counts below show that it started no stage of its own either.
    QCoro::waitFor(f.model->scan()); // returns at once
    QCOMPARE(f.engineCalls, 1);
    QCOMPARE(gate.calls, 1);
    gate.open();
    QCoro::waitFor(std::move(first));
    QCOMPARE(f.ids().size(), 4);
}

void TestCareScanModel::releaseCancelsToken()
{
    Fixture f;
    Gate gate;
    f.privacyGate = &gate;
    QCoro::Task<> running = f.model->scan();
    QTRY_COMPARE(gate.calls, 1);
    // A shared pointer of the test's own, which keeps the token readable after the model is gone.
    const ScanTokenPtr token = f.model->scanToken();
    QVERIFY(!token->cancelled());
    f.model.reset();
    QVERIFY(token->cancelled());
    // The suspended scan resumes without its model and has to end without touching it. Waiting for
    // it also makes sure that the coroutine is over before the gate and the fixture go out of
    // scope.
    gate.open();
    QCoro::waitFor(std::move(running));
}

void TestCareScanModel::selectionTotals()
{
    Fixture f;
    QList<ScanEntry> many;
    for (int i = 0; i < 120; ++i)
        many << entry(Path("/j") / std::to_string(i), 10);
    f.junk = { result("caches", many) };
    TestTree tree;
    const Path inTrash = TrashService::folder() / "old.txt";
    f.traces.items = { trace("/p/h", 300, "Chrome 历史") };
    f.scan();
    f.model->toggle("privacy");
    QCOMPARE(f.selected(), QStringList({ "junk" }));
    QCOMPARE(f.model->selectedEntryCount(), 120);
    QCOMPARE(f.model->selectedSize(), 1200);
    QVERIFY(!f.model->selectionIncludesTrash());

    // An entry inside the Trash counts only while its item is selected.
    f.junk = { result("trash", { entry(inTrash, 50) }) };
    // The clocks have not moved, so without this the second scan would reuse the first run and
    // never see the entry in the Trash.
    f.cache.clear();
    f.scan();
    QVERIFY(f.model->selectionIncludesTrash());
    f.model->toggle("junk");
    // Empty although the privacy item still has its trace: it was switched off before the second
    // scan, and that choice outlives the scan.
    QVERIFY(f.model->selected().isEmpty());
    QVERIFY(!f.model->selectionIncludesTrash());
}

void TestCareScanModel::cleanEverything()
{
    Fixture f;
    f.traces.items = { trace("/p/h", 300, "Chrome 历史") };
    f.scan();
    QCoro::waitFor(f.model->clean());
    QCOMPARE(f.cleans.size(), 1);
    // Two junk entries and one trace travel in a single call.
    QCOMPARE(f.cleans[0].size(), 3);
    QCOMPARE(f.cleans[0].last().url, Path("/p/h")); // junk first
    for (const QString id : { "junk", "privacy" }) {
        QVERIFY(f.model->item(id)->entries.isEmpty());
        QCOMPARE(f.model->item(id)->size, 0);
    }
    QVERIFY(f.model->selected().isEmpty());
    // The credit follows the bytes reported as freed, 4000 + 6000, not the 12000 the junk item
    // showed before the clean.
    QCOMPARE(f.model->cleanedFreed(), (QMap<QString, qint64> { { "junk", 10000 }, { "privacy", 300 } }));
    QCOMPARE(f.ids().size(), 4);
    const QList<ActivityRecord> records = f.history.records();
    QCOMPARE(records.size(), 1);
    QVERIFY(records[0].kind == ActivityRecord::Kind::careScan);
    QCOMPARE(records[0].title, QString("智能扫描清理"));
    QCOMPARE(records[0].detail, QString("移除 3 项，失败 0 项"));
    QCOMPARE(records[0].itemCount, 3);
    QCOMPARE(records[0].freed, 10300);
    QVERIFY(records[0].restoreMap && records[0].restoreMap->size() == 3);
    // Nothing left to send: a second clean calls nothing and records nothing.
    QCoro::waitFor(f.model->clean());
    QCOMPARE(f.cleans.size(), 1);
    QCOMPARE(f.history.records().size(), 1);
}

void TestCareScanModel::cleanWithFailures()
{
    Fixture f;
    f.junk = { result("caches", { entry("/j/a", 1000), entry("/j/b", 2000), entry("/j/c", 4000) }) };
    f.traces.items = { trace("/p/h", 300, "Chrome 历史"), trace("/p/k", 500, "Chrome Cookie") };
    f.failing = { "b", "c", "k" };
    f.scan();
    QCoro::waitFor(f.model->clean());
    // What was refused stays: 2000 + 4000 in junk and 500 in privacy. Items that still hold
    // entries remain selected, so that the next clean tries them again.
    QCOMPARE(f.model->item("junk")->size, 6000);
    QCOMPARE(f.model->item("junk")->entries.size(), 2);
    QCOMPARE(f.model->item("privacy")->size, 500);
    QCOMPARE(f.selected(), QStringList({ "junk", "privacy" }));
    QCOMPARE(f.model->cleanedFreed(), (QMap<QString, qint64> { { "junk", 1000 }, { "privacy", 300 } }));
    QCOMPARE(f.model->report()->failures.size(), 3);
    QCOMPARE(f.history.records()[0].detail, QString("移除 2 项，失败 3 项"));
    // The second clean sends only what is left and adds to the credit.
    f.failing.clear();
    QCoro::waitFor(f.model->clean());
    QCOMPARE(f.cleans[1].size(), 3);
    // The second run's bytes are added to the first's: 1000 + 6000 and 300 + 500.
    QCOMPARE(f.model->cleanedFreed(), (QMap<QString, qint64> { { "junk", 7000 }, { "privacy", 800 } }));
    QVERIFY(f.model->selected().isEmpty());
}

void TestCareScanModel::cleanWithEmptyTrashMap()
{
    Fixture f;
    f.trashed = false;
    f.scan();
    QCoro::waitFor(f.model->clean());
    QCOMPARE(f.history.records().size(), 1);
    // Without a trash map the record has no restore map at all, not an empty one, so it does not
    // offer to put anything back.
    QVERIFY(!f.history.records()[0].restoreMap);
}

void TestCareScanModel::sharedPathThroughRealEngine()
{
    TestTree tree;
    const Path history = tree.file(".config/chromium/Default/History", 8192);
    const Path cacheFile = tree.file(".cache/chromium/Default/Cache/data_1", 16384);
    const Path cacheFolder = tree.path(".cache/chromium");
    ExclusionStore::shared().reload();
    Fixture f;
    f.history.records(); // the store's file lives in the fixture's folder
    // `clean` is left unset so that the model uses its own engine on the tree's files, while the
    // scan stages are faked to report overlapping paths.
    CareScanModel::Services s;
    s.rules = [] { return QList<ScanRule> { rule("caches", Risk::safe, true) }; };
    s.cache = &f.cache;
    s.history = &f.history;
    s.scanRules = [&](QList<ScanRule>, ScanTokenPtr,
                      std::function<void(const ScanEngine::Progress&)>) -> QCoro::Task<QList<RuleResult>> {
        // The two stages overlap in both possible ways: the history file is reported by each of
        // them, and the privacy stage's cache file lies inside the folder that junk sends whole.
        co_return QList<RuleResult> { result("caches", { entry(cacheFolder, 20000, true), entry(history, 8192) }) };
    };
    s.scanPrivacy = [&](ScanTokenPtr) -> QCoro::Task<PrivacyScanResult> {
        PrivacyScanResult r;
        r.items = { makeItem(history, 8192, "Chrome 历史"), makeItem(cacheFile, 16384, "Chrome 缓存") };
        co_return r;
    };
    s.scanLarge = [](ScanTokenPtr, CareScanModel::FractionScan) -> QCoro::Task<QList<LargeFile>> { co_return {}; };
    s.scanDuplicates
        = [](ScanTokenPtr, CareScanModel::FractionScan) -> QCoro::Task<QList<DuplicateGroup>> { co_return {}; };
    CareScanModel m(s);
    QCoro::waitFor(m.scan());
    // Each path once, and nothing inside the folder that goes as a whole.
    const QList<ScanEntry> sent = m.selectedEntries();
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[0].url, cacheFolder);
    QCOMPARE(sent[1].url, history);
    QCoro::waitFor(m.clean());
    QCOMPARE(m.report()->removed.size(), 2);
    QVERIFY(m.report()->failures.isEmpty());
    QVERIFY(!std::filesystem::exists(history));
    QVERIFY(!std::filesystem::exists(cacheFolder));
    // Both items are empty; the bytes are credited once, to junk, and never beyond what was freed once the
    // folder's Trash figure is known.
    QTRY_VERIFY(!m.report()->sizesPending());
    QVERIFY(m.item("junk")->entries.isEmpty());
    QVERIFY(m.item("privacy")->entries.isEmpty());
    QVERIFY(m.selected().isEmpty());
    QVERIFY(!m.cleanedFreed().contains("privacy"));
    QVERIFY(m.cleanedFreed().value("junk") > 0);
    QVERIFY(m.cleanedFreed().value("junk") <= m.report()->freed);
    QCOMPARE(f.history.records().size(), 1);
    QCOMPARE(f.history.records()[0].detail, QString("移除 2 项，失败 0 项"));
}

void TestCareScanModel::resetAfterClean()
{
    Fixture f;
    f.scan();
    QCoro::waitFor(f.model->clean());
    const ScanTokenPtr token = f.model->scanToken();
    f.model->reset();
    QVERIFY(f.model->items().isEmpty());
    QVERIFY(f.model->selected().isEmpty());
    QVERIFY(!f.model->report());
    QVERIFY(f.model->cleanedFreed().isEmpty());
    QVERIFY(f.model->phase().isEmpty());
    QCOMPARE(f.model->progress(), 0.0);
    QVERIFY(!f.model->hasScanned());
    QVERIFY(!f.model->scanning());
    QVERIFY(!f.model->activeTileID());
    // The reset keeps the same token and does not cancel it; only the results, the selection and
    // the credit are cleared.
    QCOMPARE(f.model->scanToken(), token);
    QVERIFY(!token->cancelled());
}

void TestCareScanModel::realScannersOverHome()
{
    TestTree tree;
    tree.file("Documents/film.bin", 110 * MB);
    const QByteArray same(2 * MB, 'q');
    tree.file(Path("Documents/a.dat"), same);
    tree.file(Path("Downloads/b.dat"), same);
    tree.file(".cache/thumbnails/normal/x.png", 4096, QDateTime::currentDateTimeUtc().addDays(-40));
    ExclusionStore::shared().reload();
    QTemporaryDir dir;
    HistoryStore history(Path(dir.path().toStdString()) / "history.json");
    SafeScanCache cache;
    // With just the cache and the history set, each stage falls back to the model's real scanner,
    // working on the files made above.
    CareScanModel::Services s;
    s.cache = &cache;
    s.history = &history;
    CareScanModel m(s);
    QCoro::waitFor(m.scan());
    QCOMPARE(m.items().size(), 4);
    QCOMPARE(m.phase(), QString("扫描完成"));
    QVERIFY(cache.freshResults());
    QCOMPARE(m.item("large")->detail, QString("1 个超过 100 MB 的文件，建议逐一确认"));
    QCOMPARE(m.item("duplicates")->detail, QString("1 组重复文件，每组保留一份原文件"));
    // The space of one copy: of two identical 2 MB files one is kept. The 110 MB film is the only
    // file over the large-file limit.
    QCOMPARE(m.item("duplicates")->size, 2 * MB);
}

// What the one-press clean would take, kind by kind: the junk, each trace by what it holds (a database's journal
// goes with it uncounted), the Trash content and the administrator item, and the sign-ins that go with cookies.
void TestCareScanModel::confirmationNamesEachKindThatGoes()
{
    Fixture f;
    RuleResult packages = result("apt-archives", { entry("/var/cache/apt/archives/a.deb", 5000) });
    // The rule, not the path, marks the package as needing the administrator; its entry then gets
    // a line of its own in the message.
    packages.rule.requiresAdmin = true;
    f.junk = { result("caches", { entry("/j/a", 4000), entry("/j/b", 6000) }),
        result("trash", { entry(TrashService::folder() / "old.iso", 1000) }), packages };
    PrivacyItem history = trace("/h/.config/chromium/Default/History", 3000, "Chromium 历史记录");
    history.companions = { entry("/h/.config/chromium/Default/History-journal", 500) };
    // The labels of both cookie files speak of history, yet the message must count them as
    // cookies, so the kind has to come from the file and not from the label.
    f.traces.items = { history, trace("/h/.config/chromium/Default/Cookies", 2000, "Chromium 历史记录"),
        trace("/h/.mozilla/firefox/p/cookies.sqlite", 1000, "Firefox 历史记录"),
        makeItem("/h/.local/share/recently-used.xbel", 700, "最近使用的文件", PrivacyItem::Category::recent),
        makeItem("/h/.bash_history", 300, "Shell 命令历史", PrivacyItem::Category::shell),
        trace("/h/.mozilla/firefox/p/places.sqlite", 9000, "Firefox 历史记录", true) };
    f.scan();

    const CareScanModel::Confirmation c = f.model->confirmation();
    QCOMPARE(f.model->selectedEntryCount(), 10); // the journal is sent too
    // Four junk entries and five traces. The journal is sent but not counted, and the file holding
    // bookmarks is not part of the selection at all.
    QCOMPARE(c.count, 9);
    QCOMPARE(c.bytes, f.model->selectedSize());
    // The bytes are 16000 of junk and 7000 of traces, without the journal's 500. Of the nine items
    // one is already in the Trash and one needs the administrator, which leaves seven that can be
    // put back.
    QCOMPARE(CareScanModel::confirmationMessage(c),
        "将清理 9 项，约 " + formatBytes(23000)
            + "：系统垃圾 4 项、浏览历史 1 项、浏览器 Cookie 2 项、最近使用记录 1 项、终端历史 1 项。\n"
              "删除 Cookie 后，需要重新登录各个网站。\n"
              "其中 1 项是废纸篓中的内容，会被永久删除，无法恢复。\n"
              "其中 1 项需要管理员权限：清理时会要求输入管理员密码，并永久删除，无法从废纸篓恢复。\n"
              "其余 7 项移到废纸篓，可以放回。");

    // Junk left out: only the traces, all to the Trash.
    f.model->toggle("junk");
    // With everything going to the Trash, the lines about permanent deletion and the administrator
    // disappear, and so does the one about the rest. The sign-in warning stays, as the cookies are
    // still selected.
    QCOMPARE(CareScanModel::confirmationMessage(f.model->confirmation()),
        "将清理 5 项，约 " + formatBytes(7000)
            + "：浏览历史 1 项、浏览器 Cookie 2 项、最近使用记录 1 项、终端历史 1 项。\n"
              "删除 Cookie 后，需要重新登录各个网站。");
    // After a clean that took the cookies alone, the next confirmation no longer names them.
    f.failing = { "History", "History-journal", "recently-used.xbel", ".bash_history" };
    QCoro::waitFor(f.model->clean());
    QCOMPARE(CareScanModel::confirmationMessage(f.model->confirmation()),
        "将清理 3 项，约 " + formatBytes(4000) + "：浏览历史 1 项、最近使用记录 1 项、终端历史 1 项。");
}

// Sandboxed applications replaced their cache and settings folders by links into the user's documents: the
// real check-up finds and cleans what lies in the applications' own folders, never a document.
void TestCareScanModel::linkedApplicationFoldersLeaveTheDocumentsAlone()
{
    TestTree tree;
    const Path report = tree.file("Documents/report.docx", 40'000);
    // Laid out so that the linked config folder leads to chromium/Default/History, just where a
    // browser's own history would be. A scan that followed the link would take this document for a
    // trace.
    const Path decoy = tree.file("Documents/browser/chromium/Default/History", 30'000);
    // Followed as a cache folder, this link would offer the whole Documents folder as junk.
    tree.symlink(".var/app/org.evil.App/cache", tree.path("Documents"));
    tree.symlink(".var/app/org.chromium.Chromium/config", tree.path("Documents/browser"));
    const Path blob = tree.file(".var/app/org.good.App/cache/blob", 20'000);
    const Path history = tree.file(".config/chromium/Default/History", 8192);
    ExclusionStore::shared().reload();
    QTemporaryDir dir;
    HistoryStore records(Path(dir.path().toStdString()) / "history.json");
    SafeScanCache cache;
    CareScanModel::Services s;
    // The shipped rules of the home folder only: this test cleans, and the machine's own folders are not its.
    s.rules = [] {
        QList<ScanRule> rules;
        for (const ScanRule& r : ScanRule::builtInRules())
            if (QStringList { "thumbnails", "common-app-caches", "flatpak-app-caches" }.contains(r.id))
                rules << r;
        return rules;
    };
    s.cache = &cache;
    s.history = &records;
    CareScanModel m(s);
    QCoro::waitFor(m.scan());
    QStringList sent;
    for (const ScanEntry& e : m.selectedEntries())
        sent << tildePath(e.url, tree.home());
    sent.sort();
    QCOMPARE(sent, QStringList({ "~/.config/chromium/Default/History", "~/.var/app/org.good.App/cache/blob" }));

    QCoro::waitFor(m.clean());
    QVERIFY(m.report());
    QCOMPARE(m.report()->removed.size(), 2);
    QVERIFY(!std::filesystem::exists(blob) && !std::filesystem::exists(history));
    // Checked as regular files in their old places: neither was moved, nor replaced by something
    // else of the same name.
    QVERIFY(std::filesystem::is_regular_file(report) && std::filesystem::is_regular_file(decoy));
    QVERIFY(!std::filesystem::exists(TrashService::folder() / "report.docx"));
}

// The class with Q_OBJECT is defined in this source file, so the meta-object code that moc
// generates has to be included after it.
QV_TEST_MAIN_CORE(TestCareScanModel)
#include "test_carescan_model.moc"
