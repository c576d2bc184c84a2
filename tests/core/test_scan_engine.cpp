/*
 * Runs the scan engine over small file trees and checks what it lists, how it adds up sizes, and
 * how it handles order, progress, time limits, exclusions and cancellation. Tests create files in
 * a fresh tree, describe rules with rule() and collect results and progress through runScan(), or
 * start scan() directly when this thread has to stay blocked. The measuring and walking functions
 * in Options can be swapped, which is how slow storage and exact sizes or dates are simulated. The
 * exclusion store is shared by the whole process, so it is reloaded before and after each test.
 */
#include "core/ExclusionStore.h"
#include "core/ScanEngine.h"
#include "platform/DefaultsStore.h"
#include "platform/Profile.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QDeadlineTimer>
#include <QThread>

#include <atomic>

using namespace qv;
using namespace qv::ScanEngine;

namespace {

// The id doubles as the name, so the rule named in a progress report can be compared with the id.
// Age and size limits keep their defaults unless a test sets them on the returned rule.
ScanRule rule(const QString& id, QStringList paths, ItemKind kind = ItemKind::entries)
{
    ScanRule r;
    r.id = id;
    r.name = id;
    r.paths = std::move(paths);
    r.kind = kind;
    return r;
}

struct Run {
    QList<RuleResult> results;
    QList<Progress> progress;
};

// Blocks until the scan has ended, running the event loop meanwhile so that progress calls can
// arrive.
Run runScan(const QList<ScanRule>& rules, Options options = {}, ScanTokenPtr token = {})
{
    Run run;
    // The callback holds a reference to the local run. Progress calls still queued when the
    // results arrive therefore have to be delivered before this function returns.
    run.results = QCoro::waitFor(scan(
        rules, std::move(token), [&run](const Progress& p) { run.progress.append(p); }, std::move(options)));
    QCoreApplication::processEvents(); // progress calls queued after the last result
    return run;
}

// File names without their folders, in the order the engine lists the entries. Tests that are not
// about that order sort the names first.
QStringList names(const RuleResult& r)
{
    QStringList out;
    for (const ScanEntry& e : r.entries)
        out << QString::fromStdString(e.url.filename().native());
    return out;
}

// Short time limits so slow calls are simulated in a second or so. The limit leaves a quick call on a loaded
// machine room to finish; a slow call takes three limits, which load only lengthens.
constexpr double quickLimit = 0.5;
// In milliseconds, while the limit above is in seconds: 1500 ms against 0.5 s.
constexpr unsigned long slowCallMs = 1500;

// For tests that need a call to time out. With default options the measuring limit is 6 s, so a
// slow call of 1.5 s is merely late and its item is still listed.
Options quick()
{
    Options o;
    o.limits.listTimeout = quickLimit;
    o.limits.walkTimeout = quickLimit;
    o.limits.measureTimeout = quickLimit;
    return o;
}

// Measures names starting with "slow" only after the time limit has passed.
ItemInfo slowForSome(const Path& p)
{
    // Looks only at the start of the name: "slow1" sleeps, "uslow" does not.
    if (p.filename().native().starts_with("slow"))
        QThread::msleep(slowCallMs);
    return itemInfo(p);
}

} // namespace

class TestScanEngine : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TestTree> m_tree;

private slots:
    // Qt calls this before every test function and every data row, so each starts with an empty
    // tree.
    void init()
    {
        m_tree = std::make_unique<test::TestTree>();
        ExclusionStore::shared().reload();
    }
    void cleanup()
    {
        m_tree.reset();
        // Drops what a test added to the shared store. The rule "a" excluded by one test is used
        // again by the cancellation test, which expects a result for it.
        ExclusionStore::shared().reload();
    }

    // An excluded rule is left out altogether: it gives no empty result and no progress report,
    // just as if no rules had been passed.
    void nothingToScanReportsNoProgress()
    {
        QVERIFY(runScan({}).results.isEmpty());
        ExclusionStore::shared().addRule("a");
        const Run run = runScan({ rule("a", { "~/.cache/*" }) });
        QVERIFY(run.results.isEmpty());
        QVERIFY(run.progress.isEmpty());
    }

    // Rule 0 is first in the input but ends last, because its only file is slow to measure.
    // Results ordered by finishing time would put it at the end and fail the id check.
    void resultsInInputOrderProgressInFinishingOrder()
    {
        QList<ScanRule> rules;
        for (int i = 0; i < 10; ++i) {
            const QString name = i == 0 ? QStringLiteral("slow0") : QStringLiteral("r%1").arg(i);
            m_tree->file(QStringLiteral("~/c%1/%2").arg(i).arg(name), 4096);
            rules << rule(QStringLiteral("rule%1").arg(i), { QStringLiteral("~/c%1/*").arg(i) });
        }
        Options o;
        // The default limit applies here, so "slow0" delays its rule by 1.5 s without being
        // skipped.
        o.itemInfo = slowForSome;
        int peak = 0;
        // The engine writes through this pointer, so the variable must outlive the scan; runScan()
        // returns only after the scan has ended.
        o.peakConcurrent = &peak;
        const Run run = runScan(rules, o);
        QCOMPARE(run.results.size(), 10);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(run.results[i].id(), QStringLiteral("rule%1").arg(i));
            QCOMPARE(run.results[i].entries.size(), 1);
        }
        // Progress is coalesced (at most every 100 ms) but rises, and the last rule is always reported.
        QVERIFY(!run.progress.isEmpty());
        for (int i = 0; i < run.progress.size(); ++i) {
            // Strictly rising, so no count may be reported twice. Gaps are fine: coalescing can
            // turn 1, 2, 3 into 1, 3.
            QVERIFY(i == 0 || run.progress[i].completed > run.progress[i - 1].completed);
            QCOMPARE(run.progress[i].total, 10);
        }
        QCOMPARE(run.progress.last().completed, 10);
        QCOMPARE(run.progress.last().currentRule, QStringLiteral("rule0")); // the slow one ends last
        // Four lanes at the most; how many overlap depends on when the pool starts them (the quick rules can be
        // gone before a late lane starts), but the slow rule leaves time for a second.
        QVERIFY2(peak >= 2 && peak <= 4, qPrintable(QString::number(peak)));
    }

    void progressNamesTheRuleStillRunning()
    {
        m_tree->file("~/a/slow1", 4096);
        m_tree->file("~/b/quick", 4096);
        m_tree->file("~/c/quick", 4096);
        Options o;
        o.itemInfo = slowForSome;
        // With two lanes the slow rule holds one, and both quick rules have to go through the
        // other while it runs.
        o.limits.rulesAtOnce = 2;
        const Run run
            = runScan({ rule("slowRule", { "~/a/*" }), rule("quickB", { "~/b/*" }), rule("quickC", { "~/c/*" }) }, o);
        // The quick rules end while the slow one still runs: progress (coalesced, so one or two reports for
        // them) names the slow one, then itself at the end.
        QVERIFY(run.progress.size() >= 2 && run.progress.size() <= 3);
        // A report names a rule that is still running, not the one that has just ended: after
        // quickB is done it still says slowRule.
        for (const Progress& p : run.progress)
            QCOMPARE(p.currentRule, QStringLiteral("slowRule"));
        QCOMPARE(run.progress.last().completed, 3);
    }

    // What one template yields: a file it names, a folder's children, glob matches as they stand.
    void templatesNamingFilesAndFolders_data()
    {
        QTest::addColumn<QString>("templ");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("found");
        // The kind travels through the data table as an int, because QFETCH needs the exact column
        // type; it is cast back when the rule is built.
        const int entries = int(ItemKind::entries);
        const int files = int(ItemKind::files);
        QTest::newRow("a file by name") << "~/.xsession-errors.old" << entries
                                        << QStringList { "~/.xsession-errors.old" };
        QTest::newRow("a folder lists its children")
            << "~/.cache/fontconfig" << entries << QStringList { "~/.cache/fontconfig/a", "~/.cache/fontconfig/b" };
        // Its children's paths would name places elsewhere; the link itself holds nothing to count.
        QTest::newRow("a link to a folder lists nothing") << "~/fontlink" << entries << QStringList {};
        QTest::newRow("a link to a folder, walked for files, holds nothing") << "~/fontlink" << files << QStringList {};
        QTest::newRow("glob matches files")
            << "~/.local/share/xorg/*.log.old" << entries << QStringList { "~/.local/share/xorg/Xorg.0.log.old" };
        QTest::newRow("a file by name, walked for files")
            << "~/.xsession-errors.old" << files << QStringList { "~/.xsession-errors.old" };
        QTest::newRow("a link to a file names nothing of size") << "~/errlink" << entries << QStringList {};
    }
    // The whole set of files and links is made for every row, so a template that matches too much
    // picks up a neighbour and fails.
    void templatesNamingFilesAndFolders()
    {
        QFETCH(QString, templ);
        QFETCH(int, kind);
        QFETCH(QStringList, found);
        m_tree->file("~/.xsession-errors.old", 4096);
        m_tree->file("~/.cache/fontconfig/a", 4096);
        m_tree->file("~/.cache/fontconfig/b", 8192);
        m_tree->symlink("~/fontlink", m_tree->path("~/.cache/fontconfig"));
        m_tree->symlink("~/errlink", m_tree->path("~/.xsession-errors.old"));
        m_tree->file("~/.local/share/xorg/Xorg.0.log.old", 4096);
        // The current log next to the old one must not match "*.log.old".
        m_tree->file("~/.local/share/xorg/Xorg.0.log", 4096);
        const RuleResult r = runScan({ rule("t", { templ }, ItemKind(kind)) }).results.first();
        QStringList got;
        for (const ScanEntry& e : r.entries)
            got << QString::fromStdString(e.url.native());
        // The engine does not list by path, so the paths are sorted here; the rows give theirs
        // already in sorted order.
        got.sort();
        QStringList want;
        for (const QString& f : found)
            want << QString::fromStdString(m_tree->path(f).native());
        QCOMPARE(got, want);
        // Expected sizes come from itemInfo() rather than from the byte counts requested above, so
        // the check holds whatever the file system makes of them.
        qint64 sum = 0;
        for (const QString& f : found)
            sum += itemInfo(m_tree->path(f)).size;
        QCOMPARE(r.totalSize, sum);
    }

    // A rule lists at most 300 entries, the largest ones, while its total covers everything found.
    // Of 301 files the smallest, f1, is dropped from the list but still counted in the sum.
    void keepsLargest300WithFullTotal()
    {
        qint64 sum = 0;
        for (int i = 1; i <= 301; ++i) {
            // Every file has its own size, from 4096 bytes for f1 to 301 times that for f301, so
            // which one is dropped and which comes first is never a tie.
            m_tree->file(QStringLiteral("~/.cache/app/f%1").arg(i), qint64(i) * 4096);
        }
        const QList<RuleResult> r = runScan({ rule("cache", { "~/.cache/app" }) }).results;
        for (const ScanEntry& e : r[0].entries)
            QVERIFY(e.url.filename() != "f1");
        QCOMPARE(r[0].entries.size(), 300);
        for (int i = 1; i <= 301; ++i)
            sum += itemInfo(m_tree->path(QStringLiteral("~/.cache/app/f%1").arg(i))).size;
        QCOMPARE(r[0].totalSize, sum);
        QCOMPARE(r[0].entries.first().url.filename(), Path("f301"));
        // Leaving out small entries does not count as truncation, since the total is still
        // complete. The flag is for scans that stopped early.
        QVERIFY(!r[0].truncated);
    }

    void zeroSizeNeverListedAndMissingPathsCountNothing()
    {
        m_tree->file("~/.cache/x/empty", 0);
        m_tree->file("~/.cache/x/data", 8192);
        m_tree->symlink("~/.cache/x/link", m_tree->path("~/.cache/x/data"));
        // The first rule mixes a real folder with a missing one, the second has only a missing
        // path and the third no templates at all. The last two still get a result each, so results
        // keep matching the input by position.
        const QList<RuleResult> r = runScan(
            { rule("x", { "~/.cache/x", "~/no/such/folder" }), rule("none", { "~/absent" }), rule("empty", {}) })
                                        .results;
        // Neither the empty file nor the link is listed, and the link does not make its target
        // count twice.
        QCOMPARE(names(r[0]), QStringList({ "data" }));
        QCOMPARE(r[0].totalSize, itemInfo(m_tree->path("~/.cache/x/data")).size);
        for (const RuleResult& nothing : { r[1], r[2] }) {
            QVERIFY(nothing.entries.isEmpty());
            QCOMPARE(nothing.totalSize, 0);
            QCOMPARE(nothing.skipped, 0);
            QVERIFY(!nothing.truncated);
        }
    }

    // The age limit keeps items older than 7 days: "eight" stays and "six" goes. An item without a
    // date stays as well. The size limit is inclusive: 1048576 bytes pass and 1048575 do not.
    void ageAndSizeLimits()
    {
        const QDateTime now = QDateTime::currentDateTime();
        m_tree->file("~/old/eight", 4096, now.addDays(-8));
        m_tree->file("~/old/six", 4096, now.addDays(-6));
        m_tree->file("~/old/undated", 4096);
        m_tree->file("~/big/below", 4096);
        m_tree->file("~/big/exact", 4096);
        Options o;
        // Sizes and dates the file system cannot be made to report exactly come through the seam.
        o.itemInfo = [](const Path& p) {
            ItemInfo i = itemInfo(p);
            if (p.filename() == "undated")
                i.modified.reset();
            if (p.filename() == "below")
                i.size = 1048575;
            if (p.filename() == "exact")
                i.size = 1048576;
            return i;
        };
        ScanRule aged = rule("aged", { "~/old/*" });
        aged.minAgeDays = 7;
        ScanRule sized = rule("sized", { "~/big" });
        sized.minSize = 1048576;
        const QList<RuleResult> r = runScan({ aged, sized }, o).results;
        QStringList agedNames = names(r[0]);
        agedNames.sort();
        QCOMPARE(agedNames, QStringList({ "eight", "undated" }));
        QCOMPARE(names(r[1]), QStringList({ "exact" }));
        // Items below the size limit are left out of the total too; with "below" counted it would
        // be 2097151.
        QCOMPARE(r[1].totalSize, 1048576);
    }

    void consecutiveMeasurementTimeouts_data()
    {
        QTest::addColumn<QStringList>("files"); // found in this order (glob's sorted order)
        QTest::addColumn<int>("skipped");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<int>("listed");
        // "a1" is listed, then the six slow files time out one after another. The sixth ends the
        // rule, so "z1" is never listed although it is quick.
        QTest::newRow("six in a row end the rule")
            << QStringList { "a1", "slow1", "slow2", "slow3", "slow4", "slow5", "slow6", "z1" } << 6 << true << 1;
        // One timeout fewer and the rule goes on: "t1" and "z1" are listed, the five slow files
        // count as skipped, and the result is not marked as truncated.
        QTest::newRow("five and a quick one")
            << QStringList { "slow1", "slow2", "slow3", "slow4", "slow5", "t1", "z1" } << 5 << false << 2;
        // "uslow" is a quick file despite its name, which gives three listed entries after the
        // five skipped ones.
        QTest::newRow("a quick one resets the count")
            << QStringList { "slow1", "slow2", "slow3", "slow4", "slow5", "t1", "u1", "uslow" } << 5 << false << 3;
    }
    void consecutiveMeasurementTimeouts()
    {
        QFETCH(QStringList, files);
        QFETCH(int, skipped);
        QFETCH(bool, truncated);
        QFETCH(int, listed);
        for (const QString& f : files)
            m_tree->file("~/m/" + f, 4096);
        Options o = quick();
        o.itemInfo = slowForSome;
        const RuleResult r = runScan({ rule("m", { "~/m/*" }) }, o).results.first();
        QCOMPARE(r.skipped, skipped);
        QCOMPARE(r.truncated, truncated);
        QCOMPARE(r.entries.size(), listed);
    }

    // One walk over its time limit is enough to end the rule, unlike measurements, where it takes
    // six in a row. What "first" gave is kept, "second" counts as the one skipped item, and
    // "third" is not listed even though its walk would be quick.
    void slowWalkEndsRuleKeepingEarlierEntries()
    {
        m_tree->file("~/first/a.log", 4096);
        m_tree->file("~/second/b.log", 4096);
        m_tree->file("~/third/c.log", 4096);
        Options o = quick();
        o.enumerateFiles = [](const Path& p, int cap, const ScanTokenPtr& t) {
            // The walk is called with the folder the template names, so only the second template
            // is slowed.
            if (p.filename() == "second")
                QThread::msleep(slowCallMs);
            return enumerateFiles(p, cap, t);
        };
        const RuleResult r
            = runScan({ rule("w", { "~/first", "~/second", "~/third" }, ItemKind::files) }, o).results.first();
        QCOMPARE(names(r), QStringList({ "a.log" }));
        QCOMPARE(r.skipped, 1);
        QVERIFY(r.truncated);
    }

    // A walk for files goes into subfolders but passes over hidden files, everything below hidden
    // folders, and links. That leaves "a" and "sub/b".
    void walkSkipsHiddenAndMarksItsCap()
    {
        m_tree->file("~/w/a", 4096);
        m_tree->file("~/w/sub/b", 4096);
        m_tree->file("~/w/.hidden", 4096);
        m_tree->file("~/w/.dot/c", 4096);
        m_tree->symlink("~/w/link", m_tree->path("~/w/a"));
        RuleResult r = runScan({ rule("w", { "~/w" }, ItemKind::files) }).results.first();
        QStringList got = names(r);
        got.sort();
        QCOMPARE(got, QStringList({ "a", "b" }));
        QVERIFY(!r.truncated);

        Options capped;
        // Two files qualify, so a cap of one cuts the walk short. Only the number of entries is
        // checked, not which file was kept.
        capped.limits.filesPerWalk = 1;
        r = runScan({ rule("w", { "~/w" }, ItemKind::files) }, capped).results.first();
        QCOMPARE(r.entries.size(), 1);
        QVERIFY(r.truncated);
    }

    // Exclusions and the protection of media libraries have to hold however an item is reached: by
    // a glob, through a link, by a folder's own name or in a walk from further up.
    void excludedAndMediaItemsNeverListed()
    {
        m_tree->file("~/.cache/keep/a", 4096);
        m_tree->file("~/.cache/skip/b", 4096);
        m_tree->file("~/.var/app/org.example.Editor/cache/e", 4096);
        m_tree->file("~/.var/app/org.gnome.Shotwell/cache/thumb", 4096);
        m_tree->file("~/.local/share/shotwell/data/photo.db", 4096);
        m_tree->symlink("~/cachelink", m_tree->path("~/.cache"));
        // The excluded path is the real one, not the one through "cachelink". The viaLink rule
        // comes up empty only if the link is resolved before the comparison.
        QVERIFY(ExclusionStore::shared().addPath(QString::fromStdString(m_tree->path("~/.cache/skip").native())));
        const QList<RuleResult> r = runScan({
                                                rule("c", { "~/.cache/*" }),
                                                rule("viaLink", { "~/cachelink/skip" }),
                                                rule("containers", { "~/.var/app/*/cache/*" }),
                                                rule("media", { "~/.local/share/shotwell/data" }),
                                                rule("mediaWalk", { "~/.local/share" }, ItemKind::files),
                                            })
                                        .results;
        QCOMPARE(names(r[0]), QStringList({ "keep" }));
        QVERIFY(r[1].entries.isEmpty());
        // The same template matches the caches of both apps; only the one belonging to the photo
        // manager is held back.
        QCOMPARE(names(r[2]), QStringList({ "e" }));
        QVERIFY(r[3].entries.isEmpty());
        // The photo database is the only file below "~/.local/share" here, so an empty result
        // shows that the walk left it out.
        QVERIFY(r[4].entries.isEmpty());
    }

    // The walk, the measurements and the rule results never wait for this thread: with it blocked (no
    // events processed) every item is still measured, off this thread.
    void scanRunsWhileThisThreadIsBlocked()
    {
        QList<ScanRule> rules;
        for (int i = 0; i < 6; ++i) {
            for (int f = 0; f < 40; ++f)
                m_tree->file(QStringLiteral("~/b%1/f%2").arg(i).arg(f), 4096);
            rules << rule(QStringLiteral("b%1").arg(i), { QStringLiteral("~/b%1/*").arg(i) });
        }
        // Atomic, because the measuring function below runs on the engine's threads while this
        // thread reads the counter.
        std::atomic<int> measured { 0 };
        std::atomic<bool> onThisThread { false };
        QThread* self = QThread::currentThread();
        Options o;
        o.itemInfo = [&](const Path& p) {
            onThisThread = onThisThread || QThread::currentThread() == self;
            ++measured;
            return itemInfo(p);
        };
        // A QCoro task starts running when it is called, so the scan is under way before anything
        // waits for it.
        QCoro::Task<QList<RuleResult>> running = scan(rules, {}, {}, o);
        // Ends the loop if the scan does need this thread. The count check below then fails
        // instead of the test hanging.
        QDeadlineTimer limit(20000);
        // Sleeping does not process events, so this thread stays blocked for the engine. 240 is 6
        // rules with 40 files each.
        while (measured.load() < 240 && !limit.hasExpired())
            QThread::msleep(5);
        QCOMPARE(measured.load(), 240);
        QVERIFY(!onThisThread);
        // Only now does the event loop run, and the finished results can be handed back to this
        // thread.
        const QList<RuleResult> results = QCoro::waitFor(std::move(running));
        QCOMPARE(results.size(), 6);
        for (const RuleResult& r : results)
            QCOMPARE(r.entries.size(), 40);
    }

    // Cancelling before the start still gives one result per rule, but with nothing in it. Unlike
    // an excluded rule, a cancelled one is not left out.
    void cancelledTokenGivesEmptyResults()
    {
        m_tree->file("~/.cache/a/x", 4096);
        auto token = makeScanToken();
        token->cancel();
        const QList<RuleResult> r
            = runScan({ rule("a", { "~/.cache/a" }), rule("b", { "~/.cache/*" }) }, {}, token).results;
        QCOMPARE(r.size(), 2);
        for (const RuleResult& one : r) {
            QVERIFY(one.entries.isEmpty());
            QVERIFY(!one.truncated);
            QCOMPARE(one.totalSize, 0);
        }
    }

    // The files are measured in name order, so "a1" has been accepted when measuring "slow1"
    // cancels the scan. "slow1" is dropped although its measurement would succeed, and "z1" is not
    // listed.
    void cancelDuringSlowMeasurementReturnsWhatWasAccepted()
    {
        m_tree->file("~/m/a1", 4096);
        m_tree->file("~/m/slow1", 4096);
        m_tree->file("~/m/z1", 4096);
        auto token = makeScanToken();
        Options o; // the real 6 s limit: only the cancellation can end the wait early
        o.itemInfo = [token](const Path& p) {
            if (p.filename() == "slow1") {
                // Cancelled from inside the measurement, so the engine is certain to be waiting
                // for this very item; the sleep then keeps the call open long enough for the
                // cancellation to be noticed first.
                token->cancel();
                QThread::msleep(300);
            }
            return itemInfo(p);
        };
        const RuleResult r = runScan({ rule("m", { "~/m/*" }) }, o, token).results.first();
        QCOMPARE(names(r), QStringList({ "a1" }));
        QVERIFY(!r.truncated);
        // A cancelled measurement is not a timeout, so it neither counts as skipped nor marks the
        // result as truncated.
        QCOMPARE(r.skipped, 0);
    }
};

// The moc file is included after the class because a Q_OBJECT class defined in a .cpp file needs
// its generated code in the same translation unit.
QV_TEST_MAIN_CORE(TestScanEngine)
#include "test_scan_engine.moc"
