/*
 * Drives a SpaceModel through scanning, cache reads, navigation, selection and removal, and checks
 * what it shows, caches and records. A Fixture builds a small folder tree and hands the model its
 * services as lambdas, so scans and cache reads touch real files while time, modifier keys and
 * deletion follow fields the test sets. A test can hold a service call at a Gate, act on the model
 * in the meantime, then release the gate and look at the outcome. Cache writes go through the
 * shared SpaceModel::saveQueue(), so a test has to drain that queue before it judges what is on
 * disk.
 */
#include "core/HistoryStore.h"
#include "platform/Profile.h"
#include "spacemap/SpaceCache.h"
#include "spacemap/SpaceModel.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QThreadPool>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

using namespace qv;
using namespace qv::test;

namespace {

// A latch that coroutines wait on. A signal is not remembered, so a waiter that arrives after
// release() would hang on opened(). Each service lambda therefore tests open first and awaits only
// while it is false.
class Gate : public QObject {
    Q_OBJECT
public:
    // Stays true after release() until a test sets it back, as lateCacheReadIsDropped does to use
    // the gate a second time.
    bool open = false;
    void release()
    {
        // Set before the signal, so code resumed by opened() already finds the gate open.
        open = true;
        emit opened();
    }
signals:
    void opened();
};

// Typed as 64-bit so that products such as 10 * GB do not overflow an int.
constexpr qint64 GB = 1'000'000'000;

// A model over a fixture HOME: the real scanner and cache, a clock, modifiers and a deletion engine the test holds.
struct Fixture {
    // Members are destroyed in reverse order, so the model goes first, while the history, gates
    // and tree its services point to still exist. Those services capture this, so a Fixture must
    // stay where it was built.
    TestTree tree;
    std::unique_ptr<HistoryStore> history;
    // Stands still at the moment of construction; time passes for the model only when a test
    // assigns a new value.
    QDateTime clock = QDateTime::currentDateTimeUtc();
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    Gate scanGate;
    // Read when the service is called. Clearing it later does not free a call already waiting;
    // only releasing the gate does. holdCache and holdClean work the same way.
    bool holdScan = false;
    // Counts calls to the scan service, held ones included, so a test can tell a cache hit from a
    // new scan.
    int scans = 0;
    Gate cacheGate;
    bool holdCache = false;
    Gate cleanGate;
    bool holdClean = false;
    // Left empty, the clean service answers with an empty report: nothing removed and nothing
    // failed.
    std::function<CleanReport(const QList<ScanEntry>&)> cleaner;
    // One inner list for each call to the clean service, holding the entries it was given.
    QList<QList<ScanEntry>> cleaned;
    std::unique_ptr<SpaceModel> model;

    Fixture()
    {
        // Home gets three entries: Movies, Docs and solo.zip. The tests take expected sizes from
        // the scanned snapshot, not from these numbers.
        tree.file("Movies/a.mp4", 40000);
        tree.file("Movies/Old/b.mkv", 20000);
        tree.file("Movies/Old/Deep/c.mov", 12000);
        tree.file("Docs/x.pdf", 8000);
        tree.file("Docs/y.txt", 4000);
        tree.file("solo.zip", 16000);
        // Must come before services(), which copies the raw pointer from history.get().
        history = std::make_unique<HistoryStore>(tree.path("history.json"));
        model = std::make_unique<SpaceModel>(services());
    }

    SpaceModel::Services services()
    {
        SpaceModel::Services s;
        s.now = [this] { return clock; };
        s.modifiers = [this] { return mods; };
        s.history = history.get();
        // After the wait this coroutine uses only its parameters, which its frame holds by value.
        // Captures live in the lambda object instead, and releaseStopsTheScan destroys the model
        // during the wait, so reading this after the co_await would be risky here.
        s.scan = [this](Path root, bool skip, ScanTokenPtr token,
                     SpaceScanProgressHandler progress) -> QCoro::Task<SpaceSnapshot> {
            ++scans;
            if (holdScan && !scanGate.open)
                co_await qCoro(&scanGate, &Gate::opened);
            SpaceScanOptions o;
            o.skipNoise = skip;
            // The scan begins after the hold, with the token it was given, so a stop requested
            // while the gate was shut is in force from the first step.
            co_return SpaceScanner::scan(root, o, token, progress);
        };
        s.loadCache = [this](Path root) -> QCoro::Task<std::optional<SpaceSnapshot>> {
            if (holdCache && !cacheGate.open)
                co_await qCoro(&cacheGate, &Gate::opened);
            // The file is read after the hold, so a held call returns what the cache contains at
            // release time.
            co_return SpaceCache::load(root);
        };
        s.clean = [this](QList<ScanEntry> entries) -> QCoro::Task<CleanReport> {
            // Recorded before the hold, so a test can inspect the request while the removal is
            // still running.
            cleaned.append(entries);
            if (holdClean && !cleanGate.open)
                co_await qCoro(&cleanGate, &Gate::opened);
            co_return cleaner ? cleaner(entries) : CleanReport {};
        };
        return s;
    }

    Path home() const { return tree.home(); }
    // Scans to the end and drains the cache writes, so SpaceCache::load works straight afterwards.
    // It needs holdScan off or the gate open, or the wait times out. A failed QTRY_VERIFY returns
    // from this helper only, and the calling test runs on.
    void scan(const Path& folder)
    {
        auto t = model->startScan(folder);
        // A snapshot from an earlier scan may still be present, so hasSnapshot() alone proves
        // nothing. The wait relies on scanning() being true by the time startScan returns.
        QTRY_VERIFY_WITH_TIMEOUT(!model->scanning() && model->hasSnapshot(), 20000);
        SpaceModel::saveQueue()->waitForDone();
    }
    // Looks only at the direct children of the folder on display and gives null when the name is
    // not among them. Tests that need a node after the list changes copy it first.
    const DirNode* node(const char* name) const
    {
        for (const DirNode& n : model->nodes())
            if (n.url.filename() == name)
                return &n;
        return nullptr;
    }
};

// Removes every entry for real (as the engine's Trash move would) and reports it all as moved to the Trash.
CleanReport removeAll(const QList<ScanEntry>& entries)
{
    CleanReport r;
    for (const ScanEntry& e : entries) {
        // Selects the overload that reports through ec instead of throwing; the entry is listed as
        // removed whatever ec holds.
        std::error_code ec;
        std::filesystem::remove_all(e.url, ec);
        r.removed.append(e.url);
        // Uses the scanned size rather than measuring again, so freed matches the sum of the
        // selected nodes' sizes exactly.
        r.freed += e.size;
        r.trashedBytes += e.size;
        // The target is only a name beside the original; no file is created there.
        r.trashMap.insert(e.url, e.url.parent_path() / ("trashed-" + e.url.filename().native()));
    }
    return r;
}

// Built by hand, with no files behind it. Each folder's figures include those of the folders
// below: root's 7 GB of video is leaf's 5 GB plus 2 GB of its own, and mid's 3 GB of images is
// leaf's 1 GB plus 2 GB of its own.
SpaceSnapshot chain(const Path& root)
{
    // root (10 GB) > mid (8 GB) > leaf (5 GB video + 1 GB image)
    SpaceSnapshot s;
    s.root = root;
    s.total = 10 * GB;
    s.scannedAt = QDateTime::currentDateTimeUtc();
    FolderFigures r { 10 * GB, {} };
    r.composition[SpaceCategory::video] = 7 * GB;
    r.composition[SpaceCategory::image] = 3 * GB;
    FolderFigures m { 8 * GB, {} };
    m.composition[SpaceCategory::video] = 5 * GB;
    m.composition[SpaceCategory::image] = 3 * GB;
    FolderFigures l { 6 * GB, {} };
    l.composition[SpaceCategory::video] = 5 * GB;
    l.composition[SpaceCategory::image] = 1 * GB;
    s.folders[root.native()] = r;
    s.folders[(root / "mid").native()] = m;
    s.folders[(root / "mid" / "leaf").native()] = l;
    return s;
}

} // namespace

class TestSpaceModel : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and data row. The save queue is shared between
    // models, so a write left by the previous test is finished before a new fixture starts.
    void init() { SpaceModel::saveQueue()->waitForDone(); }

    void newModelShowsLanding()
    {
        Fixture f;
        QVERIFY(f.model->showLanding());
        QVERIFY(!f.model->hasSnapshot());
        QVERIFY(f.model->skipNoise());
        QCOMPARE(f.model->status(), QString());
        QCOMPARE(f.model->currentURL(), platform::Profile::current().home());
    }

    void scanPublishesAndCaches()
    {
        Fixture f;
        f.scan(f.home() / "Movies");
        QCOMPARE(f.model->currentURL(), f.home() / "Movies");
        QCOMPARE(f.model->nodes().size(), 2);
        QCOMPARE(f.model->status(), QString());
        QVERIFY(!f.model->showLanding());
        QCOMPARE(f.model->currentTotal(), f.model->snapshot()->total);
        QVERIFY(SpaceCache::load(f.home() / "Movies"));
        QTRY_COMPARE(f.model->recentScanCount(), 1);
    }

    // The age limit is 24 hours, exclusive: 86399 seconds is still served from the cache, 86400
    // causes a new scan. A negative age, where the clock reads earlier than the scan time, counts
    // as fresh. A snapshot made with the other skip setting is refused even at 10 seconds old.
    void cacheFreshness_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("otherSkip");
        QTest::addColumn<bool>("fromCache");
        QTest::newRow("86399 s") << qint64(86399) << false << true;
        QTest::newRow("86400 s") << qint64(86400) << false << false;
        QTest::newRow("in the future") << qint64(-600) << false << true;
        QTest::newRow("other smart skip") << qint64(10) << true << false;
    }
    void cacheFreshness()
    {
        QFETCH(qint64, age);
        QFETCH(bool, otherSkip);
        QFETCH(bool, fromCache);
        Fixture f;
        f.scan(f.home());
        const QDateTime scannedAt = f.model->snapshot()->scannedAt;
        // Drops the snapshot on display, so hasSnapshot() turning true later shows that the load
        // delivered one.
        f.model->resetToLanding();
        if (otherSkip)
            f.model->setSkipNoise(false);
        // Moves the clock relative to the recorded scan time, not the fixture's start, so the
        // one-second boundary is exact however long the scan took.
        f.clock = scannedAt.addSecs(age);
        const int before = f.scans;
        auto t = f.model->loadCachedSnapshot(f.home());
        if (fromCache) {
            QTRY_VERIFY(f.model->hasSnapshot());
            QCOMPARE(f.scans, before);
            QCOMPARE(f.model->status(), SpaceModel::cachedText());
            QVERIFY(!f.model->scanning());
            QVERIFY(!f.model->showLanding());
        } else {
            // On a refused cache entry loadCachedSnapshot starts a scan itself, and the status
            // ends empty instead of showing cachedText().
            QTRY_COMPARE(f.scans, before + 1);
            QTRY_VERIFY(!f.model->scanning() && f.model->hasSnapshot());
            QCOMPARE(f.model->status(), QString());
        }
    }

    void stopKeepsPartialAndOlderCache()
    {
        Fixture f;
        f.scan(f.home());
        const qint64 complete = f.model->snapshot()->total;
        f.holdScan = true;
        auto t = f.model->startScan(f.home());
        QVERIFY(f.model->scanning());
        // Requests while scanning change nothing.
        auto again = f.model->startScan(f.home() / "Docs");
        auto open = f.model->loadCachedSnapshot(f.home() / "Docs");
        f.model->resetToLanding();
        // One call came from f.scan and one from the held startScan; the two requests for Docs did
        // not reach the service.
        QCOMPARE(f.scans, 2);
        QCOMPARE(f.model->currentURL(), f.home());
        // The stop comes before the release, so the scanner starts with a cancelled token and the
        // result is marked cancelled.
        f.model->stopScan();
        f.scanGate.release();
        QTRY_VERIFY(!f.model->scanning());
        QVERIFY(f.model->snapshot()->cancelled);
        QCOMPARE(f.model->status(), SpaceModel::stoppedText());
        // Without this wait a wrongly queued save of the partial result could land after the check
        // below and go unnoticed.
        SpaceModel::saveQueue()->waitForDone();
        const auto cached = SpaceCache::load(f.home());
        QVERIFY(cached);
        QVERIFY(!cached->cancelled);
        QCOMPARE(cached->total, complete);
    }

    void emptyFolderGivesEmptyText()
    {
        Fixture f;
        f.tree.folder("Nothing");
        f.scan(f.home() / "Nothing");
        QVERIFY(f.model->nodes().isEmpty());
        QCOMPARE(f.model->status(), SpaceModel::emptyText());
        // A folder that vanished: the same empty state.
        f.scan(f.home() / "gone");
        QCOMPARE(f.model->status(), SpaceModel::emptyText());
    }

    void navigation()
    {
        Fixture f;
        f.scan(f.home());
        const Path home = f.home();
        f.model->goUp(); // empty stack: nothing
        QCOMPARE(f.model->currentURL(), home);
        f.model->jumpTo(home / "Movies" / "Old" / "Deep");
        QCOMPARE(f.model->currentURL(), home / "Movies" / "Old" / "Deep");
        // The stack holds each ancestor from the scan root down and leaves out the folder shown,
        // so goUp() can step back through levels the jump skipped.
        QCOMPARE(f.model->pathStack(), QList<Path>({ home, home / "Movies", home / "Movies" / "Old" }));
        QCOMPARE(f.model->nodes().size(), 1);
        f.model->goUp();
        QCOMPARE(f.model->currentURL(), home / "Movies" / "Old");
        f.model->goUp();
        QCOMPARE(f.model->currentURL(), home / "Movies");
        f.model->jumpTo(home);
        QVERIFY(f.model->pathStack().isEmpty());
        // Outside the root, and a sibling whose name starts like the root: nothing.
        f.model->jumpTo(f.tree.root());
        QCOMPARE(f.model->currentURL(), home);
        // A file does not open; a folder does, pushing the folder shown and clearing the selection.
        f.model->select(*f.node("solo.zip"));
        f.model->openFolder(*f.node("solo.zip"));
        QCOMPARE(f.model->currentURL(), home);
        // A refused open leaves the selection alone.
        QCOMPARE(f.model->selectionCount(), 1);
        f.model->openFolder(*f.node("Docs"));
        QCOMPARE(f.model->currentURL(), home / "Docs");
        QCOMPARE(f.model->pathStack(), QList<Path>({ home }));
        QCOMPARE(f.model->selectionCount(), 0);
    }

    void wholeComponents_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("root");
        QTest::addColumn<bool>("within");
        QTest::newRow("same") << "/a/b"
                              << "/a/b" << true;
        QTest::newRow("below") << "/a/b/c"
                               << "/a/b" << true;
        // A plain string prefix test would accept this row, since "/a/bc" starts with "/a/b".
        QTest::newRow("prefix of a name") << "/a/bc"
                                          << "/a/b" << false;
        QTest::newRow("above") << "/a"
                               << "/a/b" << false;
        // Root already ends in a slash, so a test that appends one would look for "//" and refuse
        // this row.
        QTest::newRow("volume root") << "/a"
                                     << "/" << true;
    }
    void wholeComponents()
    {
        QFETCH(QString, path);
        QFETCH(QString, root);
        QFETCH(bool, within);
        QCOMPARE(SpaceModel::isWithin(Path(path.toStdString()), Path(root.toStdString())), within);
    }

    void jumpRefusesSiblingWithRootPrefix()
    {
        Fixture f;
        // Makes Mov a real folder, so the refusal cannot come from the path not existing. Here the
        // target's name is a prefix of the root's; the opposite case is a row in
        // wholeComponents_data.
        f.tree.file("Mov/z.bin", 4000);
        f.scan(f.home() / "Movies");
        f.model->jumpTo(f.home() / "Mov");
        QCOMPARE(f.model->currentURL(), f.home() / "Movies");
    }

    void selectionRules()
    {
        Fixture f;
        f.scan(f.home());
        const DirNode a = *f.node("Movies");
        const DirNode b = *f.node("Docs");
        const DirNode c = *f.node("solo.zip");
        f.model->select(a);
        QCOMPARE(f.model->selectionCount(), 1);
        f.model->select(a); // the only selected one again: cleared
        QCOMPARE(f.model->selectionCount(), 0);
        f.mods = Qt::ControlModifier;
        f.model->select(a);
        f.model->select(b);
        // Shift toggles a single item just as Control does; it does not select a range.
        f.mods = Qt::ShiftModifier;
        f.model->select(c);
        QCOMPARE(f.model->selectedNodes().size(), 3);
        // selectedNode() gives a node only when exactly one is selected, so three selected items
        // yield none.
        QVERIFY(!f.model->selectedNode());
        f.model->select(b); // toggled off, the others kept
        QCOMPARE(f.model->selectedNodes(), QList<DirNode>({ a, c }));
        f.model->select(b);
        f.mods = Qt::NoModifier;
        f.model->select(c); // plain click on another while three are selected
        QCOMPARE(f.model->selectedNodes(), QList<DirNode>({ c }));
        QCOMPARE(f.model->selectedNode()->url, c.url);
        // A selected path outside the folder shown does not count.
        f.model->setSelectedIDs({ c.id(), (f.home() / "elsewhere").native() });
        QCOMPARE(f.model->selectedNodes().size(), 1);
    }

    void currentTotalFallsBackToEntries()
    {
        Fixture f;
        f.scan(f.home() / "Docs");
        SpaceSnapshot s = *f.model->snapshot();
        // Leaves the entries in place but takes away the folder's own figures, so the total has to
        // come from adding up the listed nodes, and there is no composition to show.
        s.folders.erase((f.home() / "Docs").native());
        SpaceCache::save(s);
        f.model->resetToLanding();
        auto t = f.model->loadCachedSnapshot(f.home() / "Docs");
        QTRY_VERIFY(f.model->hasSnapshot());
        QCOMPARE(f.model->status(), SpaceModel::cachedText());
        qint64 sum = 0;
        for (const DirNode& n : f.model->nodes())
            sum += n.size;
        QVERIFY(sum > 0);
        QCOMPARE(f.model->currentTotal(), sum);
        QVERIFY(f.model->currentComposition().isEmpty());
    }

    void lateCacheReadIsDropped()
    {
        Fixture f;
        f.scan(f.home() / "Docs");
        f.model->resetToLanding();
        f.holdCache = true;
        auto first = f.model->loadCachedSnapshot(f.home() / "Docs");
        f.scan(f.home() / "Movies");
        f.cacheGate.release();
        // Runs the event loop until the held read has finished. The checks that follow then prove
        // its result was discarded, not merely that it had not arrived.
        QCoro::waitFor(std::move(first)); // the late read has returned
        QCOMPARE(f.model->currentURL(), f.home() / "Movies");
        QCOMPARE(f.model->status(), QString());

        // A newer open request wins over an older read that returns later.
        f.model->resetToLanding();
        f.cacheGate.open = false;
        auto older = f.model->loadCachedSnapshot(f.home() / "Docs");
        // The older call is already waiting at the gate, so clearing the flag lets only the newer
        // one pass straight through.
        f.holdCache = false;
        auto newer = f.model->loadCachedSnapshot(f.home() / "Movies");
        QTRY_COMPARE(f.model->currentURL(), f.home() / "Movies");
        f.cacheGate.release();
        QCoro::waitFor(std::move(older));
        QCOMPARE(f.model->currentURL(), f.home() / "Movies");
    }

    void releaseStopsTheScan()
    {
        Fixture f;
        f.holdScan = true;
        auto t = f.model->startScan(f.home());
        // Keeps the token reachable after the model that issued it is gone.
        const ScanTokenPtr token = f.model->scanToken();
        f.model.reset();
        QVERIFY(token->cancelled());
        f.scanGate.release(); // resumes into nothing
        // Also shows that the task runs to its end once its model is destroyed; a coroutine that
        // never finished would block here.
        QCoro::waitFor(std::move(t));
    }

    // ---- removal

    void pruneUpToTheRoot()
    {
        const Path root("/vol/r");
        SpaceSnapshot s = chain(root);
        // A 5 GB video folder inside "leaf", shown while "mid/leaf" is on display.
        SpaceModel::pruneSnapshot(s, 5 * GB, Composition::only(SpaceCategory::video, 5 * GB), root / "mid" / "leaf");
        QCOMPARE(s.total, 5 * GB);
        QCOMPARE(*s.totalOf(root.native()), 5 * GB);
        QCOMPARE(*s.totalOf((root / "mid").native()), 3 * GB);
        QCOMPARE(*s.totalOf((root / "mid" / "leaf").native()), 1 * GB);
        QCOMPARE(s.compositionOf((root / "mid" / "leaf").native())->positiveOnly(),
            Composition::only(SpaceCategory::image, 1 * GB));
        QCOMPARE((*s.compositionOf((root / "mid").native()))[SpaceCategory::video], 0);
        QCOMPARE((*s.compositionOf(root.native()))[SpaceCategory::video], 2 * GB);
        // Never below 0, and nothing for a size under 1.
        SpaceModel::pruneSnapshot(s, 50 * GB, Composition::only(SpaceCategory::image, 50 * GB), root / "mid");
        QCOMPARE(s.total, 0);
        QCOMPARE(*s.totalOf((root / "mid").native()), 0);
        QCOMPARE(*s.totalOf((root / "mid" / "leaf").native()), 1 * GB);
        SpaceSnapshot untouched = chain(root);
        SpaceModel::pruneSnapshot(untouched, 0, {}, root / "mid");
        QCOMPARE(untouched.folders, chain(root).folders);
    }

    void removalCorrectsMapCacheAndHistory()
    {
        Fixture f;
        f.cleaner = removeAll;
        f.scan(f.home());
        const qint64 before = f.model->currentTotal();
        f.model->openFolder(*f.node("Movies"));
        const DirNode old = *f.node("Old");
        // With no modifier the second select would replace the first, and only one item would be
        // removed.
        f.mods = Qt::ControlModifier;
        f.model->select(old);
        const DirNode a = *f.node("a.mp4");
        f.model->select(a);
        auto t = f.model->removeSelected();
        QTRY_VERIFY(!f.model->cleaning());
        QTRY_COMPARE(f.history->records().size(), 1);
        QCOMPARE(f.cleaned.size(), 1);
        QCOMPARE(f.cleaned.first().size(), 2);
        QVERIFY(f.model->nodes().isEmpty());
        QCOMPARE(f.model->selectionCount(), 0);
        const qint64 removed = old.size + a.size;
        QCOMPARE(f.model->snapshot()->total, before - removed);
        // The emptied folder keeps an entry with the value 0, so totalOf still finds it.
        QCOMPARE(*f.model->snapshot()->totalOf((f.home() / "Movies").native()), 0);
        const ActivityRecord& r = f.history->records().first();
        QVERIFY(r.kind == ActivityRecord::Kind::cleanup);
        QCOMPARE(r.title, QString("磁盘分析清理"));
        QCOMPARE(r.detail, QString("移除 2 项，失败 0 项"));
        QCOMPARE(r.itemCount, 2);
        QCOMPARE(r.freed, removed);

        // Reopened from the cache: the smaller sizes, and the cache entry kept its scan time.
        SpaceModel::saveQueue()->waitForDone();
        const QDateTime scannedAt = f.model->snapshot()->scannedAt;
        f.model->resetToLanding();
        auto open = f.model->loadCachedSnapshot(f.home());
        QTRY_VERIFY(f.model->hasSnapshot());
        QCOMPARE(f.model->status(), SpaceModel::cachedText());
        QCOMPARE(f.model->currentTotal(), before - removed);
        QCOMPARE(f.model->snapshot()->scannedAt, scannedAt);
        // removeAll deleted only the two children, so Movies itself is still on disk; at size 0 it
        // is no longer listed.
        QVERIFY(!f.node("Movies"));
    }

    // The user opens another folder's scan while the removal runs: the scan the items came from is corrected and
    // stored; the one shown at the end, and its cache entry, keep their totals.
    void removalCorrectsTheScanItStartedFrom()
    {
        Fixture f;
        f.cleaner = removeAll;
        const Path docs = SpaceScanner::resolvedURL(f.home() / "Docs");
        // Scanned first so that Docs has a cache entry, which can be opened during the removal
        // without another scan.
        f.scan(docs);
        const qint64 docsTotal = f.model->snapshot()->total;
        f.scan(f.home());
        const qint64 before = f.model->snapshot()->total;
        const Path movies = SpaceScanner::resolvedURL(f.home() / "Movies");
        const qint64 moviesBefore = *f.model->snapshot()->totalOf(movies.native());
        f.model->openFolder(*f.node("Movies"));
        const DirNode a = *f.node("a.mp4");
        f.model->select(a);
        f.holdClean = true;
        auto t = f.model->removeSelected();
        QVERIFY(f.model->cleaning());
        auto open = f.model->loadCachedSnapshot(docs);
        QTRY_COMPARE(f.model->currentURL(), docs);
        // Held so that the check after the removal can tell whether the model still shows this
        // same snapshot, not just one with equal totals.
        const SpaceModel::SnapshotPtr shown = f.model->snapshot();
        f.cleanGate.release();
        QTRY_VERIFY(!f.model->cleaning());
        QTRY_COMPARE(f.history->records().size(), 1);
        SpaceModel::saveQueue()->waitForDone();
        QCOMPARE(f.model->snapshot(), shown);
        QCOMPARE(f.model->snapshot()->total, docsTotal);
        QCOMPARE(SpaceCache::load(docs)->total, docsTotal);
        const auto home = SpaceCache::load(f.home());
        QCOMPARE(home->total, before - a.size);
        QCOMPARE(*home->totalOf(movies.native()), moviesBefore - a.size);
    }

    // Gone up a level of the same scan meanwhile: the folder shown lists the corrected sizes.
    void removalSeenFromTheFolderAbove()
    {
        Fixture f;
        f.cleaner = removeAll;
        f.scan(f.home());
        const qint64 moviesBefore = f.node("Movies")->size;
        f.model->openFolder(*f.node("Movies"));
        const DirNode a = *f.node("a.mp4");
        f.model->select(a);
        f.holdClean = true;
        auto t = f.model->removeSelected();
        f.model->goUp();
        // The removal is still held at the gate, so no size may change before the engine has
        // reported.
        QCOMPARE(f.node("Movies")->size, moviesBefore);
        f.cleanGate.release();
        QTRY_VERIFY(!f.model->cleaning());
        QCOMPARE(f.node("Movies")->size, moviesBefore - a.size);
        QCOMPARE(f.model->currentTotal(), f.model->snapshot()->total);
    }

    void everyItemFailing()
    {
        Fixture f;
        f.cleaner = [](const QList<ScanEntry>& entries) {
            CleanReport r;
            for (const ScanEntry& e : entries)
                r.failures.append({ e.url, QStringLiteral("权限不足") });
            return r;
        };
        f.scan(f.home());
        const QList<DirNode> nodes = f.model->nodes();
        const qint64 total = f.model->snapshot()->total;
        f.model->select(*f.node("Docs"));
        auto t = f.model->removeSelected();
        QTRY_VERIFY(f.model->hasReport());
        QCOMPARE(f.model->nodes(), nodes);
        QCOMPARE(f.model->selectionCount(), 1);
        QCOMPARE(f.model->snapshot()->total, total);
        // An empty history cannot be waited for by polling, because the condition is true from the
        // start. Finishing the task first gives a wrong record the chance to appear.
        QCoro::waitFor(std::move(t)); // the removal is over: whatever it records is written
        QVERIFY(f.history->records().isEmpty());
    }

    void stoppedScanIsNotSavedAfterRemoval()
    {
        Fixture f;
        f.cleaner = removeAll;
        f.scan(f.home());
        const qint64 complete = f.model->snapshot()->total;
        f.holdScan = true;
        auto t = f.model->startScan(f.home());
        f.model->stopScan();
        f.scanGate.release();
        QTRY_VERIFY(!f.model->scanning());
        QVERIFY(f.model->snapshot()->cancelled);
        // The token was cancelled before the scanner began, so the partial result may not list
        // solo.zip; the removal is tried only if it does.
        if (const DirNode* n = f.node("solo.zip")) {
            f.model->select(*n);
            auto r = f.model->removeSelected();
            QTRY_VERIFY(f.model->hasReport());
        }
        SpaceModel::saveQueue()->waitForDone();
        // The stored entry is still the earlier complete scan, with its total unreduced even if
        // solo.zip has just been deleted.
        QCOMPARE(SpaceCache::load(f.home())->total, complete);
    }

    void nothingSelectedRemovesNothing()
    {
        Fixture f;
        f.scan(f.home());
        auto t = f.model->removeSelected();
        // With an empty selection the call neither enters the cleaning state nor reaches the clean
        // service.
        QVERIFY(!f.model->cleaning());
        QVERIFY(f.cleaned.isEmpty());
        QCOMPARE(f.model->removalCount(), 0);
    }
};

// Gate and TestSpaceModel declare Q_OBJECT inside a .cpp file, so the generated .moc has to be
// included below, after both classes are defined.
QV_TEST_MAIN_CORE(TestSpaceModel)
#include "test_space_model.moc"
