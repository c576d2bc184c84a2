#include "CleanupFixture.h"

#include "cleanup/CleanupModel.h"
#include "cleanup/RuleListModel.h"
#include "core/Cleaner.h"
#include "core/Format.h"
#include "core/TrashService.h"
#include "support/TestMain.h"

#include <QRandomGenerator>
#include <QThread>

#include <set>

using namespace qv;
using namespace qv::test;

namespace {

QStringList selectedPaths(const CleanupModel& m, const TestTree& t)
{
    QStringList out;
    for (const Path& p : m.selected())
        out << tildePath(p, t.home());
    out.sort();
    return out;
}

int resultIndex(const CleanupModel& m, const QString& id)
{
    for (int i = 0; i < m.results().size(); ++i)
        if (m.results()[i].id() == id)
            return i;
    return -1;
}

} // namespace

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
    void texts_data();
    void texts();
    void confirmationTrashSentence();
    void selectionSumsFollowRandomToggles();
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
    QVERIFY(!m.progress());
    QVERIFY(m.expanded().isEmpty());
    QCOMPARE(m.results().size(), 7);
    // Safe and default-selected only: not the logs (not default) nor the build output (caution).
    QCOMPARE(selectedPaths(m, t),
        QStringList({ "~/.cache/junk/a.bin", "~/.cache/junk/b.bin", "~/.cache/junk/big", "~/.cache/junk/big/inner.bin",
            "~/.local/share/Trash/files/gone.txt", "~/.ssh/id.old" }));
    // a.bin under two rules is one item; big/inner.bin goes with its selected folder.
    QStringList sent = pathsOf(m.selectedEntries(), t);
    sent.sort();
    QCOMPARE(sent,
        QStringList({ "~/.cache/junk/a.bin", "~/.cache/junk/b.bin", "~/.cache/junk/big",
            "~/.local/share/Trash/files/gone.txt", "~/.ssh/id.old" }));
    qint64 sum = 0;
    for (const ScanEntry& e : m.selectedEntries())
        sum += e.size;
    QCOMPARE(m.selectedSize(), sum);
    QVERIFY(m.ruleSelection(resultIndex(m, "mirror")).all());
    QVERIFY(m.ruleSelection(resultIndex(m, "nested")).all());

    QStringList groups;
    for (const auto& s : m.sections())
        groups << s.group;
    QCOMPARE(groups, QStringList({ "系统垃圾", "开发垃圾", "应用缓存", "废纸篓" }));
}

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
    QVERIFY(second.isReady());
    QCOMPARE(gate.calls, 1);
    QCOMPARE(m.scanToken(), token);
    gate.open();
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
    QVERIFY(m.ruleSelection(caches).partial());
    QVERIFY(!m.ruleSelection(mirror).partial() && m.ruleSelection(mirror).selected == 0);
    // Partly selected: selects all; again: deselects all.
    m.toggleRule("caches");
    QVERIFY(m.ruleSelection(caches).all());
    QVERIFY(m.ruleSelection(mirror).all());
    m.toggleRule("caches");
    QCOMPARE(m.ruleSelection(caches).selected, 0);

    // Caution findings chosen by hand leave on select-all-safe; safe non-default ones join.
    m.toggleRule("dev");
    QVERIFY(m.ruleSelection(resultIndex(m, "dev")).all());
    m.selectAllSafe();
    QCOMPARE(m.ruleSelection(resultIndex(m, "dev")).selected, 0);
    QVERIFY(m.ruleSelection(resultIndex(m, "logs")).all());
    QVERIFY(m.ruleSelection(caches).all());

    m.toggleExpanded("caches");
    m.deselectAll();
    QVERIFY(m.selected().empty());
    QVERIFY(m.selectedEntries().isEmpty());
    QCOMPARE(m.selectedSize(), 0);
    QVERIFY(m.isExpanded("caches"));
}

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
    s.clean = [&](QList<ScanEntry> entries) -> QCoro::Task<CleanReport> {
        ++cleanCalls;
        CleanReport r;
        for (const ScanEntry& e : entries)
            r.removed << e.url;
        r.freed = 1200;
        return [](CleanReport r) -> QCoro::Task<CleanReport> { co_return r; }(r);
    };
    CleanupModel m(s);
    QCoro::Task<> scanning = m.scan();
    gate.open();
    QTRY_VERIFY(m.hasScanned());

    QList<std::pair<QString, QList<int>>> sections;
    for (const auto& sec : m.sections())
        sections.append({ sec.group, sec.rules });
    QCOMPARE(sections, (QList<std::pair<QString, QList<int>>> { { "X", { 0, 2 } }, { "Y", { 1 } } }));
    QCOMPARE(m.totalSize(), 180);
    QCOMPARE(m.rulesWithFindings(), 3);

    m.deselectAll();
    m.toggleRule("A");
    QCoro::waitFor(m.clean());
    QCOMPARE(cleanCalls, 1);
    QVERIFY(m.results()[0].entries.isEmpty());
    QCOMPARE(m.results()[0].totalSize, 0);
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
    connect(&m, &CleanupModel::progressChanged, &m, [&m] {
        if (m.progress())
            m.stopScan();
    });
    QCoro::waitFor(m.scan());
    QVERIFY(m.hasScanned());
    QVERIFY(m.scanToken()->cancelled());
    const int caches = resultIndex(m, "caches");
    QCOMPARE(m.results()[caches].entries.size(), 3);
    QVERIFY(m.ruleSelection(caches).all());
    QVERIFY(m.results().last().entries.isEmpty());
}

void TestCleanupModel::cleanThroughDeletionEngine()
{
    TestTree t;
    populate(t);
    HistoryStore history(t.path("history.json"));
    CleanupModel m(fixtureServices(&history));
    QCoro::waitFor(m.scan());
    QCoro::waitFor(m.clean());

    QVERIFY(m.report());
    const CleanReport& r = *m.report();
    // Moved to the Trash, deleted for good from it, refused by the guard.
    QVERIFY(!std::filesystem::exists(t.path(".cache/junk/a.bin")));
    QVERIFY(!std::filesystem::exists(t.path(".cache/junk/big")));
    QVERIFY(std::filesystem::exists(TrashService::folder() / "a.bin"));
    QVERIFY(!std::filesystem::exists(TrashService::folder() / "gone.txt"));
    QVERIFY(std::filesystem::exists(t.path(".ssh/id.old")));
    QCOMPARE(r.removed.size(), 4);
    QCOMPARE(r.failures.size(), 1);
    QCOMPARE(r.trashMap.size(), 3);

    // Removed findings leave results and selection, also the one inside a removed folder; the failure stays.
    QCOMPARE(selectedPaths(m, t), QStringList({ "~/.ssh/id.old" }));
    for (const QString id : { "caches", "mirror", "nested", "trash" })
        QVERIFY2(m.results()[resultIndex(m, id)].entries.isEmpty(), qPrintable(id));
    QStringList groups;
    for (const auto& s : m.sections())
        groups << s.group;
    QCOMPARE(groups, QStringList({ "系统垃圾", "开发垃圾" }));
    for (const RuleResult& rr : m.results())
        QVERIFY(rr.totalSize >= 0);

    QCOMPARE(history.records().size(), 1);
    const ActivityRecord& a = history.records().first();
    QVERIFY(a.kind == ActivityRecord::Kind::cleanup);
    QCOMPARE(a.title, QString("清理系统垃圾"));
    QCOMPARE(a.detail, QString("移除 4 项，失败 1 项"));
    QCOMPARE(a.itemCount, 4);
    QCOMPARE(a.freed, r.freed);
    QVERIFY(a.restoreMap && a.restoreMap->size() == 3);
    QVERIFY(!a.restoredCount);

    // Only the failure is offered again.
    QCOMPARE(pathsOf(m.selectedEntries(), t), QStringList({ "~/.ssh/id.old" }));
    QCoro::waitFor(m.clean());
    QCOMPARE(m.report()->removed.size(), 0);
    QCOMPARE(m.report()->failures.size(), 1);
    QCOMPARE(history.records().size(), 2);
    QCOMPARE(history.records().first().detail, QString("移除 0 项，失败 1 项"));
}

void TestCleanupModel::cleanWithNothingSelectedCallsNothing()
{
    TestTree t;
    populate(t);
    HistoryStore history(t.path("history.json"));
    int calls = 0;
    auto s = fixtureServices(&history);
    s.clean = [&calls](QList<ScanEntry> e) {
        ++calls;
        return Cleaner::clean(std::move(e));
    };
    CleanupModel m(s);
    QCoro::waitFor(m.scan());
    m.deselectAll();
    QCoro::waitFor(m.clean());
    QCOMPARE(calls, 0);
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
    QVERIFY(!history.records().first().restoreMap);
}

void TestCleanupModel::texts_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    CleanReport ok;
    ok.freed = 2500000;
    CleanReport failed = ok;
    failed.failures = { { "/a", "x" }, { "/b", "y" } };
    CleanReport negative;
    negative.freed = -5;
    QTest::newRow("outcome") << CleanupModel::outcomeText(ok) << fill("已释放 {0}", { formatBytes(2500000) });
    QTest::newRow("outcome failures") << CleanupModel::outcomeText(failed)
                                      << fill("{0}，{1} 项失败", { fill("已释放 {0}", { formatBytes(2500000) }), "2" });
    QTest::newRow("outcome below zero") << CleanupModel::outcomeText(negative)
                                        << fill("已释放 {0}", { formatBytes(0) });
    // Only what was deleted for good is freed; the Trash keeps the rest on the disk.
    CleanReport trashed = ok;
    trashed.trashedBytes = 2500000;
    QTest::newRow("outcome trashed") << CleanupModel::outcomeText(trashed)
                                     << QString("已移到废纸篓 2.5 MB，清空后释放");
    CleanReport mixed = ok;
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
    r.truncated = true;
    QTest::newRow("not skipped") << RuleListModel::skippedText(r) << QString();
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
    TestTree t;
    const Path trash = TrashService::folder();
    const QString base = fill("将清理 {0} 项，约 {1}。", { "3", formatBytes(2500000) });
    const QList<ScanEntry> plain { { t.path("a"), 1000000 }, { t.path("b"), 1000000 }, { t.path("c"), 500000 } };
    QCOMPARE(CleanupModel::confirmationMessage(plain, trash), base);

    QList<ScanEntry> withTrash = plain;
    withTrash[2].url = trash / "c";
    QCOMPARE(CleanupModel::confirmationMessage(withTrash, trash), base + " 其中的废纸篓内容会被永久删除，无法恢复。");

    // Another volume's Trash, a look-alike name and the Trash folder itself are not Trash content.
    QList<ScanEntry> other = plain;
    other[0].url = "/media/disk/.Trash-1000/files/x";
    other[1].url = Path(trash.native() + "-old") / "x";
    other[2].url = trash;
    QCOMPARE(CleanupModel::confirmationMessage(other, trash), base);
    QCOMPARE(CleanupModel::confirmationMessage({}, trash), fill("将清理 {0} 项，约 {1}。", { "0", formatBytes(0) }));
}

QV_TEST_MAIN_CORE(TestCleanupModel)
#include "test_cleanup_model.moc"

namespace {

QCoro::Task<QList<RuleResult>> given(QList<RuleResult> results)
{
    co_return results;
}

// Paths as Path compares them ("/a//b" is "/a/b"), which an ordered set keeps consistently.
using PlainSet = std::set<Path>;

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
        own += std::max<qint64>(r.totalSize - listedBytes, 0);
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
    QRandomGenerator rng(4242);
    QList<Path> pool;
    for (const char* p : { "/r/a", "/r/a/b", "/r/a/b/c", "/r/a/b/c/d.bin", "/r/a/x.bin", "/r/e", "/r/e/f.bin",
             "/r/g.bin", "/r/a/b/y.bin", "/s/h", "/s/h/i/j.bin", "/s/h/i", "/t//u/v.bin", "/t/u", "/t/u/" })
        pool << Path(p);
    const QList<Path> strays { Path("/r/a/b/stray"), Path("/s"), Path("/t") };
    QList<RuleResult> results;
    for (int r = 0; r < 5; ++r) {
        RuleResult rr;
        rr.rule.id = QStringLiteral("r%1").arg(r);
        rr.rule.name = rr.rule.id;
        rr.rule.risk = r == 3 ? Risk::caution : Risk::safe;
        rr.rule.defaultSelected = r != 1;
        for (const Path& p : pool)
            if (rng.bounded(2) == 0) {
                rr.entries.append(ScanEntry { p, qint64(rng.bounded(1, 100)) * 4096, std::nullopt, false });
                rr.totalSize += rr.entries.last().size;
            }
        // Some rules counted more than they list, one less.
        rr.totalSize += r == 2 ? -8192 : qint64(rng.bounded(0, 3)) * 4096;
        results << rr;
    }
    CleanupModel::Services s;
    s.rules = [] { return QList<ScanRule> { ScanRule {} }; };
    s.scan = [results](QList<ScanRule>, ScanTokenPtr, std::function<void(const ScanEngine::Progress&)>) {
        return given(results);
    };
    // Removes the first path sent: the results shrink and the selection follows.
    s.clean = [](QList<ScanEntry> entries) -> QCoro::Task<CleanReport> {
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
                if (counted.contains(e.url) || plainInside(e.url, chosen))
                    continue;
                counted.insert(e.url);
                expected << e;
                expectedSize += e.size;
            }
            QCOMPARE(m.ruleSelection(r).selected, selected);
            QCOMPARE(m.ruleSelection(r).total, int(m.results()[r].entries.size()));
        }
        QCOMPARE(m.selectedEntries(), expected);
        QCOMPARE(m.selectedCount(), int(expected.size()));
        QCOMPARE(m.selectedSize(), expectedSize);
        QCOMPARE(m.totalSize(), plainTotal(m.results()));
        for (const Path& p : strays)
            QCOMPARE(m.isSelected(p), chosen.contains(p));
    }
}
