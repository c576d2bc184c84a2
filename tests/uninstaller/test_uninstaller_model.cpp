/*
 * Checks how UninstallerModel lists, sorts, measures, selects and removes applications, one at a
 * time or in a batch, and what it writes to the history. Most tests fill the tables of a Fakes
 * object, turn it into the model's services, load the model and then compare its state with what
 * the tables imply. Gates and delays in Fakes hold a service back, so a test can look at the model
 * halfway through an operation or delete it there. The Fakes object and the history must outlive
 * the work that uses them. The last test leaves the fakes out and works on real files and a real
 * process.
 */
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/TaskPool.h"
#include "support/TestMain.h"
#include "uninstaller/UninstallerFixture.h"
#include "uninstaller/UninstallerModel.h"

#include <QFutureInterface>
#include <QSemaphore>
#include <QSignalSpy>

#include <qcoro/qcorofuture.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using Outcome = Cleaner::AppRemovalOutcome;

namespace {

// The fake clock returns this instant, so an age such as exactly 90 days stays exact between
// filling a table and reading the list.
const QDateTime fixedNow = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);

// Without a path the url is /apps/ plus the identifier, so different identifiers give different
// urls. That matters because selections are compared by url. Tests that need a particular file
// name, such as the two Demo copies, pass the path themselves.
InstalledApp app(const char* name, const char* id, const char* path = nullptr)
{
    InstalledApp a;
    a.name = QString::fromUtf8(name);
    a.bundleID = QString::fromUtf8(id);
    a.url = Path(path ? path : (std::string("/apps/") + id));
    return a;
}

// Keeps the order of the list, so one comparison checks both which applications are there and how
// they are sorted.
QStringList namesOf(const AppList& apps)
{
    QStringList out;
    for (const InstalledApp& a : apps)
        out.append(a.name);
    return out;
}

// Services that touch nothing: leftovers and login items from tables, removals answered by a script.
struct Fakes {
    // Read at the moment of the scan, so a test may still fill it after it has built the services.
    AppList installed;
    QHash<QString, EntryList> leftovers; // by bundle id
    // How long a leftover search sleeps, by bundle id; a missing entry reads as 0 and means no
    // sleep.
    QHash<QString, int> searchDelayMs;
    QHash<QString, LoginItemList> loginItems;
    QHash<QString, Outcome> outcomes; // by bundle id; default: not gone, nothing removed
    QSet<QString> readOnly; // bundle ids planned as packages
    // An entry is added when a removal starts, not when it ends, so removals still waiting at the
    // gate are listed too.
    QList<QString> removed; // bundle ids, in call order
    std::shared_ptr<QFutureInterface<void>> gate; // when set, removals wait for it
    int scans = 0;
    std::shared_ptr<QSemaphore> planGate; // when set, planning waits until the test releases it

    // Applications A and B, each with one leftover of its own.
    std::pair<InstalledApp, InstalledApp> twoApps()
    {
        const InstalledApp a = app("A", "org.a.app");
        const InstalledApp b = app("B", "org.b.app");
        installed = { a, b };
        leftovers["org.a.app"] = { { Path("/h/.config/a"), 1, std::nullopt, true } };
        leftovers["org.b.app"] = { { Path("/h/.config/b"), 2, std::nullopt, true } };
        return { a, b };
    }

    // Several of these lambdas hold the address of this object, so it must not move or go away
    // while the model can still call them. The tables are looked up at call time, which lets a
    // test change an outcome between two removals. A test that needs other behaviour replaces
    // single members of the returned struct before it builds its model. The history may be null
    // when nothing is to be recorded.
    UninstallerModel::Services services(HistoryStore* history)
    {
        UninstallerModel::Services s;
        s.scanInstalled = [this] {
            ++scans;
            return installed;
        };
        s.plan = [this](const InstalledApp& a, const AppList&) {
            // Each planner takes the permit and hands it straight back, so a single release by the
            // test lets all of them through, one after another. Without the second call, two
            // applications would need two releases.
            if (planGate) {
                planGate->acquire();
                planGate->release();
            }
            RemovalPlan p;
            p.kind = readOnly.contains(a.bundleID) ? RemovalPlan::Kind::package : RemovalPlan::Kind::appImage;
            // A package gets no target. Code that dereferences the target therefore must not be
            // called for one.
            if (!readOnly.contains(a.bundleID))
                p.target = a.url;
            return p;
        };
        // The size is the length of the name: "A" measures 1 and "Ace" measures 3.
        s.measure = [](const InstalledApp& a, const RemovalPlan&) { return qint64(a.name.size()); };
        s.findLeftovers = [this](const InstalledApp& a, const RemovalPlan&) {
            // Holding back one application's search lets a search that started later finish first.
            if (const int ms = searchDelayMs.value(a.bundleID))
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return leftovers.value(a.bundleID);
        };
        s.appLoginItems
            = [this](QString, QString id, Path) -> QCoro::Task<LoginItemList> { co_return loginItems.value(id); };
        // The arguments come by value because the coroutine may be suspended at the gate after the
        // caller's own objects are gone.
        s.removeApp = [this](InstalledApp a, EntryList, std::optional<QSet<QString>>,
                          Cleaner::RemoveOptions) -> QCoro::Task<Outcome> {
            // Logged before the wait, so a test can tell which removals have begun while the gate
            // is still closed.
            removed.append(a.bundleID);
            if (gate) {
                QFuture<void> wait = gate->future();
                co_await wait;
            }
            Outcome o = outcomes.value(a.bundleID);
            co_return o;
        };
        s.history = history;
        s.now = [] { return fixedNow; };
        return s;
    }
};

// Describes a complete removal in which the application's url is the one removed path and all
// freed bytes went to the Trash. The map leads from an original path to its copy in the Trash;
// when it is left empty, the history record carries nothing to restore.
Outcome goneOutcome(const InstalledApp& a, qint64 trashed, QMap<Path, Path> trashMap = {})
{
    Outcome o;
    o.gone = true;
    o.report.removed = { a.url };
    o.report.freed = trashed;
    o.report.trashedBytes = trashed;
    o.report.trashMap = trashMap;
    return o;
}

} // namespace

// Qt Test runs the private slots as tests, except that cleanup follows each of them and
// visibleList_data supplies the rows for visibleList.
class TestUninstallerModel : public QObject {
    Q_OBJECT

private slots:
    // Work a test started on the pool ends before its fakes go.
    void cleanup()
    {
        // The pool comes first, since a job that ends may leave a continuation queued for this
        // thread, and processEvents then runs it.
        ioPool()->waitForDone();
        QCoreApplication::processEvents();
    }

    // The sort mode travels as an int and is cast back in visibleList. The expected names refer to
    // the five applications which that function adds.
    void visibleList_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("unusedOnly");
        QTest::addColumn<int>("sort");
        QTest::addColumn<QStringList>("expected");
        using S = UninstallerModel::SortMode;
        // "zed 9" comes before "Zed 10" because 9 is less than 10 and case does not count;
        // comparing character by character would put the 1 first.
        QTest::newRow("by name, numbers by value")
            << "" << false << int(S::name) << QStringList { "Alpha", "Beta Tool", "Gamma", "zed 9", "Zed 10" };
        // Alpha and Beta Tool share 300 and stay as listed, then come 50 and 10. The size 0 of
        // "zed 9" stands for unmeasured.
        QTest::newRow("by size, unmeasured last, ties kept")
            << "" << false << int(S::size) << QStringList { "Alpha", "Beta Tool", "Zed 10", "Gamma", "zed 9" };
        // Gamma and Beta Tool have no installation date, so their modification 1 and 5 days ago
        // counts. Then come 100 and 200 days, and Alpha, which has no date at all, goes last.
        QTest::newRow("by installation, else modification")
            << "" << false << int(S::installed) << QStringList { "Gamma", "Beta Tool", "zed 9", "Zed 10", "Alpha" };
        // "zed 9" was never used, so its installation 100 days ago decides. "Zed 10" is older but
        // was used 10 days ago, Beta Tool sits exactly on the limit, and Alpha has no date to
        // judge by.
        QTest::newRow("unused: only a reference date strictly older than 90 days")
            << "" << true << int(S::name) << QStringList { "zed 9" };
        // The query is not trimmed: a single space keeps the names that contain one, where an
        // empty query would show all five.
        QTest::newRow("a space is a query")
            << " " << false << int(S::name) << QStringList { "Beta Tool", "zed 9", "Zed 10" };
        QTest::newRow("identifier match") << "vendor" << false << int(S::name) << QStringList { "Gamma" };
        QTest::newRow("case-insensitive") << "ZED" << false << int(S::name) << QStringList { "zed 9", "Zed 10" };
    }
    void visibleList()
    {
        QFETCH(QString, query);
        QFETCH(bool, unusedOnly);
        QFETCH(int, sort);
        QFETCH(QStringList, expected);
        Fakes fakes;
        // Ages are in days before fixedNow. An empty optional leaves the date unset, which is a
        // different case from 0 days ago.
        auto add = [&](const char* name, const char* id, qint64 size, std::optional<int> usedDaysAgo,
                       std::optional<int> installedDaysAgo, std::optional<int> modifiedDaysAgo) {
            InstalledApp a = app(name, id);
            a.size = size;
            if (usedDaysAgo)
                a.lastUsed = fixedNow.addDays(-*usedDaysAgo);
            if (installedDaysAgo)
                a.installed = fixedNow.addDays(-*installedDaysAgo);
            if (modifiedDaysAgo)
                a.modified = fixedNow.addDays(-*modifiedDaysAgo);
            fakes.installed.append(a);
        };
        add("Alpha", "org.alpha", 300, {}, {}, {});
        add("Beta Tool", "org.beta", 300, 90, {}, 5);
        add("Gamma", "com.vendor.gamma", 10, {}, {}, 1);
        add("zed 9", "dev.zed9", 0, {}, 100, {});
        add("Zed 10", "dev.zed", 50, 10, 200, {});
        // Moves Beta Tool from 90 calendar days to exactly the model's own limit, so the row for
        // unused applications tests the boundary even if the constant changes.
        fakes.installed[1].lastUsed = fixedNow.addSecs(-UninstallerModel::unusedAfterSeconds);

        // The walks give back the table's sizes.
        UninstallerModel::Services s = fakes.services(nullptr);
        // The lambda owns a copy of the table, apart from the list the model works on. indexOf
        // gives -1 when nothing matches, so the application handed to measure must still equal its
        // row.
        const AppList table = fakes.installed;
        s.measure = [table](const InstalledApp& a, const RemovalPlan&) { return table[table.indexOf(a)].size; };
        UninstallerModel model(s);
        // Filter and order are set before the load, so the model has to apply them to applications
        // that arrive later.
        model.setQuery(query);
        model.setUnusedOnly(unusedOnly);
        model.setSort(UninstallerModel::SortMode(sort));
        QCoro::waitFor(model.load());
        QCOMPARE(namesOf(model.visibleApps()), expected);
    }

    // Fourteen walks of 30 ms each leave time for them to overlap. The highest number running at
    // once must equal maxSizeWalks: more would break the limit, fewer would mean the walks are not
    // run in parallel as far as allowed.
    void loadsOnceAndMeasuresSixAtATime()
    {
        Fakes fakes;
        for (int i = 0; i < 14; ++i)
            fakes.installed.append(
                app(qPrintable(QStringLiteral("App %1").arg(i)), qPrintable(QStringLiteral("a.b.%1").arg(i))));
        // The counters are shared with the lambda, and atomic because several walks change them at
        // the same time.
        auto current = std::make_shared<std::atomic<int>>(0);
        auto most = std::make_shared<std::atomic<int>>(0);
        UninstallerModel::Services s = fakes.services(nullptr);
        s.measure = [current, most](const InstalledApp& a, const RemovalPlan&) {
            const int now = ++*current;
            int seen = most->load();
            // Raises the maximum without a lock. A failed exchange reloads seen, so if this walk
            // counted 5 and another has just stored 6, the loop ends and the 6 stays.
            while (now > seen && !most->compare_exchange_weak(seen, now)) { }
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            --*current;
            return qint64(1000 + a.name.size());
        };
        UninstallerModel model(s);
        // A new model already counts as loading, before load is called, so an empty list is not
        // taken for a finished one.
        QVERIFY(model.loading());
        QSignalSpy progress(&model, &UninstallerModel::sizingProgressChanged);
        QCoro::waitFor(model.load());
        QVERIFY(!model.loading());
        QCOMPARE(most->load(), UninstallerModel::maxSizeWalks);
        QCOMPARE(model.sizingProgress(), 1.0);
        QVERIFY(progress.count() >= 14);
        for (const InstalledApp& a : model.apps())
            QCOMPARE(a.size, qint64(1000 + a.name.size()));
        // The second load must return without another scan, which the scan counter shows.
        QCoro::waitFor(model.load());
        QCOMPARE(fakes.scans, 1);
    }

    // The list shows as soon as it is read. Until its plans are in, every application counts as read-only and a
    // selection waits to search with its application's plan; the sizes follow the plans and land in place.
    void listShowsBeforeItsPlans()
    {
        Fakes fakes;
        const auto [a, b] = fakes.twoApps();
        // Starts with no permits, so planning blocks until the release further down.
        fakes.planGate = std::make_shared<QSemaphore>();
        // The search may run on a pool thread while this thread reads the list, hence the lock and
        // the shared ownership.
        auto lock = std::make_shared<std::mutex>();
        auto searchedWith = std::make_shared<QStringList>(); // the plans' kinds
        UninstallerModel::Services s = fakes.services(nullptr);
        s.findLeftovers = [&fakes, lock, searchedWith](const InstalledApp& x, const RemovalPlan& p) {
            std::scoped_lock guard(*lock);
            searchedWith->append(toString(p.kind));
            return fakes.leftovers.value(x.bundleID);
        };

        UninstallerModel model(s);
        QSignalSpy sized(&model, &UninstallerModel::appSizeChanged);
        QSignalSpy members(&model, &UninstallerModel::appsChanged);
        // A QCoro task runs at once up to its first suspension. Keeping it without waiting lets
        // the test look at the model in the middle of the load.
        QCoro::Task<> loading = model.load();
        QTRY_COMPARE(model.apps().size(), 2);
        QVERIFY(model.planning());
        QVERIFY(!model.loading());
        QVERIFY(model.isReadOnly(a));
        // With every application still read-only, selecting all must tick none.
        model.setBatchMode(true);
        model.selectAllVisible();
        QVERIFY(model.batchSelection().empty());
        model.setBatchMode(false);
        QCoro::Task<> selecting = model.select(a);
        // Gives a search that wrongly ignored the missing plan time to show up before the checks
        // below.
        QTest::qWait(50);
        QVERIFY(model.loadingLeftovers());
        QVERIFY(searchedWith->isEmpty());
        QVERIFY(sized.isEmpty());

        fakes.planGate->release();
        QCoro::waitFor(std::move(selecting));
        QVERIFY(!model.planning());
        // Exactly one search ran, and it saw the finished plan's kind rather than a placeholder.
        QCOMPARE(*searchedWith, QStringList { "appImage" });
        QCOMPARE(model.leftovers(), fakes.leftovers["org.a.app"]);
        QCoro::waitFor(std::move(loading));
        QCOMPARE(sized.count(), 2);
        QCOMPARE(members.count(), 1); // the load; a size is no change of members
        // The signal carries the index of the application in apps(). Both names have one letter,
        // so the size is 1 whichever was measured first.
        QCOMPARE(model.apps().at(sized.first().at(0).toInt()).size, qint64(1));
        // A pass that finds the same sizes changes nothing.
        sized.clear();
        QCoro::waitFor(model.measureSizes());
        QVERIFY(sized.isEmpty());
    }

    // A model that goes while a selection waits for the plans: the selection ends, nothing is searched.
    void modelGoneWhileASelectionWaitsForPlans()
    {
        Fakes fakes;
        const InstalledApp a = fakes.twoApps().first;
        // The closed gate keeps the load in its planning step, so the selection below has
        // something to wait for.
        fakes.planGate = std::make_shared<QSemaphore>();
        auto searched = std::make_shared<std::atomic<int>>(0);
        UninstallerModel::Services s = fakes.services(nullptr);
        s.findLeftovers = [searched](const InstalledApp&, const RemovalPlan&) {
            ++*searched;
            return EntryList {};
        };
        auto* model = new UninstallerModel(s);
        QCoro::Task<> loading = model->load();
        QTRY_VERIFY(model->planning());
        QCoro::Task<> selecting = model->select(a);
        // Deleted while both coroutines are suspended. The gate opens only afterwards, so planning
        // finishes with no model left; both tasks must still complete, or the waits below would
        // hang.
        delete model;
        fakes.planGate->release();
        QCoro::waitFor(std::move(selecting));
        QCoro::waitFor(std::move(loading));
        QCOMPARE(searched->load(), 0);
    }

    void nameOrderReadsNumbersByValue()
    {
        Fakes fakes;
        int n = 0;
        // "App 10" and "app 010" compare equal, both reading as app followed by 10, and so keep
        // this order. "App 2" comes before "App 2 Pro" as the shorter of the two, and numbers come
        // before the letters of "Apple". The counter only keeps the identifiers apart.
        for (const char* name : { "App 10", "App 9", "Apple", "app 010", "App 2 Pro", "App", "App 2" })
            fakes.installed.append(app(name, qPrintable(QStringLiteral("id.%1").arg(n++))));
        UninstallerModel model(fakes.services(nullptr));
        QCoro::waitFor(model.load());
        // Equal up to case and leading zeros: the listed order stays.
        QCOMPARE(namesOf(model.visibleApps()),
            QStringList({ "App", "App 2", "App 2 Pro", "App 9", "App 10", "app 010", "Apple" }));
    }

    // With nothing to measure there is no share to compute, so progress stays at 0.0 and does not
    // jump to 1.0, although loading does end.
    void emptyScanLeavesProgressAtZero()
    {
        Fakes fakes;
        UninstallerModel model(fakes.services(nullptr));
        QCoro::waitFor(model.load());
        QVERIFY(!model.loading());
        QCOMPARE(model.sizingProgress(), 0.0);
    }

    void laterSelectionWinsWhicheverSearchEndsLast()
    {
        Fakes fakes;
        const auto [a, b] = fakes.twoApps();
        // The search for A starts first and ends about 300 ms later, after the one for B.
        fakes.searchDelayMs["org.a.app"] = 300;
        UninstallerModel model(fakes.services(nullptr));
        QCoro::waitFor(model.load());

        QCoro::Task<> first = model.select(a);
        QCoro::Task<> second = model.select(b);
        QCoro::waitFor(std::move(second));
        QCOMPARE(model.leftovers().first().url, Path("/h/.config/b"));
        // Waits until the outdated search has really ended; only then do the checks below show
        // that its result was dropped.
        QCoro::waitFor(std::move(first));
        QCOMPARE(model.selectedID(), std::optional(b.url));
        QCOMPARE(model.leftovers(), fakes.leftovers["org.b.app"]);
        QVERIFY(!model.loadingLeftovers());

        // A selection cleared while its search runs leaves empty lists and stops loading.
        QCoro::Task<> again = model.select(a);
        QCoro::Task<> none = model.select(std::nullopt);
        QCoro::waitFor(std::move(none));
        QCoro::waitFor(std::move(again));
        QVERIFY(model.leftovers().isEmpty());
        QVERIFY(!model.loadingLeftovers());
    }

    // Two versions of Demo lie side by side and both relate to the same settings folder. Selecting
    // the old one must list that folder as shared and leave it unticked, while the unrelated
    // application, given the same folder, has it ticked.
    void defaultTicksAndTheSecondCopyRule()
    {
        Fakes fakes;
        const InstalledApp old = app("Demo 1.0", "Demo-1.0", "/h/Applications/Demo-1.0.AppImage");
        const InstalledApp live = app("Demo 2.0", "Demo-2.0", "/h/Applications/Demo-2.0.AppImage");
        const InstalledApp other = app("Other", "org.other.app");
        fakes.installed = { old, live, other };
        const EntryList found { { Path("/h/.config/Demo"), 5, std::nullopt, true } };
        fakes.leftovers["Demo-1.0"] = found;
        fakes.leftovers["org.other.app"] = found;
        // Three items with the same name differ only in their path. The selection identifies them
        // by name, a bar and the path, and a missing path gives the key "Other|".
        fakes.loginItems["org.other.app"]
            = { { "Other", QStringLiteral("/a/other") }, { "Other", QStringLiteral("/b/other") }, { "Other", {} } };
        UninstallerModel::Services s = fakes.services(nullptr);
        s.sharedLeftovers = {}; // the program's own test
        UninstallerModel model(s);
        QCoro::waitFor(model.load());

        QCoro::waitFor(model.select(old));
        QCOMPARE(model.sharedLeftoverIDs(), PathSet({ Path("/h/.config/Demo") }));
        QVERIFY(model.selectedLeftovers().empty());
        QCOMPARE(model.selectedLeftoverSize(), 0);

        QCoro::waitFor(model.select(other));
        QVERIFY(model.sharedLeftoverIDs().empty());
        QCOMPARE(model.selectedLeftovers(), PathSet({ Path("/h/.config/Demo") }));
        QCOMPARE(model.selectedLeftoverSize(), 5);
        QCOMPARE(model.selectedLoginItems(), QSet<QString>({ "Other|/a/other", "Other|/b/other", "Other|" }));
        // Flips one tick: the key "Other|/a/other" goes and the other two stay.
        model.toggleLoginItem(model.loginItems().first());
        QCOMPARE(model.selectedLoginItems(), QSet<QString>({ "Other|/b/other", "Other|" }));
        model.toggleLeftover(Path("/h/.config/Demo"));
        QCOMPARE(model.selectedLeftoverSize(), 0);
        // Selecting again puts the defaults back.
        QCoro::waitFor(model.select(other));
        QCOMPARE(model.selectedLoginItems().size(), 3);
        QCOMPARE(model.selectedLeftoverSize(), 5);
    }

    // The confirmation's question is asked as the removal would match: by path alone beside a second copy, and
    // never for an application that cannot be removed.
    void runningAsTheRemovalWouldFindIt()
    {
        Fakes fakes;
        const InstalledApp old = app("Demo 1.0", "Demo-1.0", "/h/Applications/Demo-1.0.AppImage");
        const InstalledApp live = app("Demo 2.0", "Demo-2.0", "/h/Applications/Demo-2.0.AppImage");
        const InstalledApp other = app("Other", "org.other.app");
        const InstalledApp pkg = app("Pkg", "pkg");
        fakes.installed = { old, live, other, pkg };
        fakes.readOnly = { "pkg" };
        UninstallerModel::Services s = fakes.services(nullptr);
        auto asked = std::make_shared<QList<std::pair<QString, bool>>>();
        // Captured by reference, so it has to be declared before the model, which then is
        // destroyed first.
        std::mutex lock;
        s.running = [asked, &lock](const InstalledApp& a, const RemovalPlan& plan, bool pathOnly) {
            std::scoped_lock guard(lock);
            // The target is dereferenced without a check, which holds because the package, the one
            // plan without a target, must not be asked about.
            asked->append({ pathToText(*plan.target), pathOnly });
            return a.bundleID == "org.other.app";
        };
        UninstallerModel model(s);
        QCoro::waitFor(model.load());
        QVERIFY(!QCoro::waitFor(model.isRunning(old)));
        QVERIFY(QCoro::waitFor(model.isRunning(other)));
        QVERIFY(!QCoro::waitFor(model.isRunning(pkg)));
        // In call order. The old Demo is looked for by path alone because Demo 2.0 is installed
        // beside it, the other application is not, and the package is missing although isRunning
        // was called for it.
        const QList<std::pair<QString, bool>> expected {
            { "/h/Applications/Demo-1.0.AppImage", true },
            { "/apps/org.other.app", false },
        };
        QVERIFY(*asked == expected);
    }

    // The gate holds the removal open while the test tries a second one and then deletes the
    // model. The history belongs to the test and outlives the model, so the record must still
    // appear once the removal ends.
    void uninstallIsGuardedByWorkingAndRecordsAfterTheModelIsGone()
    {
        test::TestTree tree;
        HistoryStore history(tree.path("history.json"));
        Fakes fakes;
        const InstalledApp a = app("A", "org.a.app");
        fakes.installed = { a };
        fakes.outcomes["org.a.app"] = goneOutcome(a, 10);
        fakes.gate = std::make_shared<QFutureInterface<void>>();
        // Marks the future as running, so the removal waits until reportFinished is called below.
        fakes.gate->reportStarted();
        auto* model = new UninstallerModel(fakes.services(&history));
        QCoro::waitFor(model->load());

        QCoro::Task<> running = model->uninstall(a);
        QVERIFY(model->working());
        QCoro::waitFor(model->uninstall(a)); // ignored while the first runs
        QCOMPARE(fakes.removed, QStringList({ "org.a.app" }));
        delete model;
        fakes.gate->reportFinished();
        QCoro::waitFor(std::move(running));
        QCOMPARE(history.records().size(), 1);
        QCOMPARE(history.records().first().title, QStringLiteral("卸载 A"));
        QCOMPARE(history.records().first().detail, QStringLiteral("移除应用与 0 个残留项，失败 0 项"));
        // Counts the application itself, since there were no leftovers.
        QCOMPARE(history.records().first().itemCount, 1);
        QVERIFY(!history.records().first().restoreMap);
    }

    // The outcome removes one leftover and fails on the application, so the application stays
    // listed and selected. Of the three leftovers, .config/a was removed and .local/share/a had
    // been unticked, which leaves .cache/a as the one entry still shown and ticked.
    void partialRemovalKeepsWhatStayed()
    {
        test::TestTree tree;
        HistoryStore history(tree.path("history.json"));
        Fakes fakes;
        const InstalledApp a = app("A", "org.a.app");
        fakes.installed = { a };
        fakes.leftovers["org.a.app"] = { { Path("/h/.config/a"), 1, std::nullopt, true },
            { Path("/h/.cache/a"), 2, std::nullopt, true }, { Path("/h/.local/share/a"), 3, std::nullopt, true } };
        Outcome partial;
        // gone keeps its default, so the model must treat this as a partial removal and use the
        // other title in the history.
        partial.report.removed = { Path("/h/.config/a") };
        partial.report.failures = { { a.url, QStringLiteral("x") } };
        fakes.outcomes["org.a.app"] = partial;
        UninstallerModel model(fakes.services(&history));
        QCoro::waitFor(model.load());
        QCoro::waitFor(model.select(a));
        model.toggleLeftover(Path("/h/.local/share/a"));
        QCoro::waitFor(model.uninstall(a));

        QCOMPARE(model.apps().size(), 1);
        QCOMPARE(model.selectedID(), std::optional(a.url));
        QCOMPARE(model.leftovers(), EntryList({ { Path("/h/.cache/a"), 2, std::nullopt, true } }));
        QCOMPARE(model.selectedLeftovers(), PathSet({ Path("/h/.cache/a") }));
        QCOMPARE(history.records().first().title, QStringLiteral("清理 A 部分残留"));
        QCOMPARE(history.records().first().detail, QStringLiteral("移除 1 项，失败 1 项"));

        // Nothing removed at all: no record.
        fakes.outcomes["org.a.app"] = Outcome {};
        QCoro::waitFor(model.uninstall(a));
        QCOMPARE(history.records().size(), 1);
    }

    // Two applications go, one fails and one is a package. What could not be removed stays listed
    // and ticked, and the whole batch makes a single history record.
    void batch()
    {
        test::TestTree tree;
        HistoryStore history(tree.path("history.json"));
        Fakes fakes;
        const InstalledApp a = app("Ace", "org.a.app");
        const InstalledApp b = app("Bee", "org.b.app");
        const InstalledApp c = app("Cee", "org.c.app");
        const InstalledApp d = app("Dee", "org.d.pkg");
        fakes.installed = { a, b, c, d };
        fakes.readOnly = { "org.d.pkg" };
        // Two reports that moved the same path: the later Trash copy is the one to put back.
        const Path first = tree.file(QStringLiteral("~/.local/share/Trash/files/x"), 1);
        const Path second = tree.file(QStringLiteral("~/.local/share/Trash/files/x.2"), 1);
        fakes.outcomes["org.a.app"] = goneOutcome(a, 100, { { Path("/h/x"), first } });
        fakes.outcomes["org.b.app"] = goneOutcome(b, 100, { { Path("/h/x"), second } });
        Outcome failed;
        // Two failures for one application: the record counts failed items, not failed
        // applications.
        failed.report.failures = { { c.url, QStringLiteral("no") }, { Path("/h/y"), QStringLiteral("no") } };
        fakes.outcomes["org.c.app"] = failed;
        UninstallerModel model(fakes.services(&history));
        QCoro::waitFor(model.load());
        QCoro::waitFor(model.select(a));

        model.selectAllVisible();
        QCOMPARE(model.batchSelection(), PathSet({ a.url, b.url, c.url })); // the package is skipped
        model.toggleBatch(d.url); // ticked by hand, still never removed
        model.setQuery(QStringLiteral("Ace")); // hidden applications are removed too
        QCoro::waitFor(model.uninstallBatch());

        QCOMPARE(fakes.removed, QStringList({ "org.a.app", "org.b.app", "org.c.app" }));
        QCOMPARE(namesOf(model.apps()), QStringList({ "Cee", "Dee" }));
        QCOMPARE(model.batchSelection(), PathSet({ c.url, d.url }));
        // Ace was the selected application, and its removal clears the selection.
        QCOMPARE(model.selectedID(), std::nullopt);
        QCOMPARE(model.batchTrashedBytes(), 200);
        QCOMPARE(model.batchSummary(),
            std::optional(fill(QStringLiteral("已卸载 {0} 个应用，约 {1} 已移到废纸篓"), { "2", formatBytes(200) })));
        QVERIFY(!model.batchWorking());
        const ActivityRecord& r = history.records().first();
        QCOMPARE(r.title, QStringLiteral("批量卸载 2 个应用"));
        QCOMPARE(r.detail, QStringLiteral("已卸载：Ace、Bee；失败 2 项"));
        QCOMPARE(r.itemCount, 2);
        // Both outcomes name /h/x. The maps are merged in removal order, so Bee's copy replaces
        // Ace's.
        QCOMPARE(r.restoreMap, std::optional(QMap<Path, Path>({ { Path("/h/x"), second } })));

        // Nothing could go: the summary says so and nothing is recorded.
        fakes.removed.clear();
        // Cee and Dee are still ticked from the first run. Cee is tried and fails again, and Dee
        // is passed over as before.
        QCoro::waitFor(model.uninstallBatch());
        QCOMPARE(fakes.removed, QStringList({ "org.c.app" }));
        QCOMPARE(model.batchSummary(), std::optional(QStringLiteral("未能卸载所选应用")));
        QCOMPARE(history.records().size(), 1);
        QCOMPARE(model.apps().size(), 2);
    }

    // The whole path on a real home: a running AppImage with its menu entry and settings goes, is recorded, and
    // comes back from the history.
    void uninstallsARunningAppImageAndPutsItBack()
    {
        test::UninstallerHost host;
        HistoryStore history(host.tree.path("history.json"));
        const Path appImage = host.program(host.tree.path("~/Applications/Demo.AppImage"));
        const Path entry = host.desktopEntry(
            QStringLiteral("appimagekit-demo"), QStringLiteral("Demo"), QString::fromStdString(appImage.native()));
        // The leftover to expect is the folder ~/.config/Demo, not the settings file inside it,
        // hence the parent path.
        const Path config = host.tree.file(QStringLiteral("~/.config/Demo/settings.ini"), 2048).parent_path();
        InstalledApp demo;
        demo.url = appImage;
        demo.executable = appImage;
        demo.name = QStringLiteral("Demo");
        demo.bundleID = QStringLiteral("appimagekit-demo");

        // The child calls only execl and _exit, which are allowed after a fork in a program with
        // threads. If execl fails, _exit ends the child without running the parent's exit handlers
        // or continuing the test.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(appImage.c_str(), "Demo.AppImage", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Only the scan and the history are given, so planning, measuring, searching and removing
        // fall to the model's defaults and act on the files made above.
        UninstallerModel::Services s;
        s.scanInstalled = [demo] { return AppList { demo }; };
        s.history = &history;
        UninstallerModel model(s);
        QCoro::waitFor(model.load());
        QCOMPARE(toString(model.planFor(demo).kind), QStringLiteral("appImage"));
        QVERIFY(model.apps().first().size > 0);
        QCoro::waitFor(model.select(demo));
        QCOMPARE(model.leftovers().size(), 1);
        QCOMPARE(model.leftovers().first().url, config);
        // Once the child runs the program, the confirmation would say it is quit first.
        QTRY_COMPARE(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe"), appImage);
        QVERIFY(QCoro::waitFor(model.isRunning(demo)));
        QCoro::waitFor(model.uninstall(demo));

        int status = 0;
        // Collects the child, so no zombie remains, and its status shows that a signal ended it
        // rather than a normal exit.
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFSIGNALED(status));
        QVERIFY(model.apps().isEmpty());
        QVERIFY(
            !std::filesystem::exists(appImage) && !std::filesystem::exists(entry) && !std::filesystem::exists(config));
        const ActivityRecord record = history.records().first();
        QCOMPARE(record.title, QStringLiteral("卸载 Demo"));
        QCOMPARE(record.detail, QStringLiteral("移除应用与 1 个残留项，失败 0 项"));
        // The AppImage, its menu entry and the settings folder make 3, although the text above
        // counts only 1 leftover.
        QCOMPARE(record.itemCount, 3);
        // The settings file alone accounts for 2048 bytes, so the rest must come from the other
        // removed files.
        QVERIFY(record.freed > 2048);

        const HistoryStore::RestoreResult back = history.restore(record);
        QCOMPARE(back.restored, 3);
        QVERIFY(std::filesystem::exists(appImage) && std::filesystem::exists(entry) && std::filesystem::exists(config));
    }
};

// The class with Q_OBJECT is defined in a source file, so the generated moc code has to be
// included here, after the class.
QV_TEST_MAIN_CORE(TestUninstallerModel)
#include "test_uninstaller_model.moc"
