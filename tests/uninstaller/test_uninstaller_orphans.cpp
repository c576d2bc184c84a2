/*
 * Checks two ways in which UninstallerModel deals with files of applications that are already
 * gone: scanning for orphaned residues and cleaning them, and taking in a request for an
 * application found in the Trash. Fakes answers the model's services from tables and logs what was
 * cleaned and stopped. Gates hold single services back, so the tests can look at the model while a
 * scan, a shared test or a login item listing is still running, and can let an answer arrive too
 * late. As the lambdas point into Fakes, it has to outlive the model's work.
 */
#include "core/HistoryStore.h"
#include "core/TaskPool.h"
#include "support/TestMain.h"
#include "support/TestTree.h"
#include "uninstaller/UninstallerModel.h"

#include <QFutureInterface>

#include <qcoro/qcorofuture.h>

#include <memory>

using namespace qv;
using Reason = OrphanResidue::Reason;

namespace {

// The key decides which group a residue falls into, and admin moves it to the separate list of
// administrator groups.
OrphanResidue residue(
    const char* path, qint64 size, const char* key, bool admin = false, Reason reason = Reason::bundleID)
{
    return { Path(path), size, std::nullopt, true, QString::fromUtf8(key), reason, admin };
}

// A future the test completes by hand.
struct Gate {
    // Held by a shared pointer, so copies of a gate open and wait on the same future.
    std::shared_ptr<QFutureInterface<void>> state = std::make_shared<QFutureInterface<void>>();
    // Started at once, so the future counts as running until open finishes it.
    Gate() { state->reportStarted(); }
    void open() { state->reportFinished(); }
    QFuture<void> future() const { return state->future(); }
};

struct Fakes {
    OrphanList scanResult;
    // Makes the scan cancel its own token and still return its list, as a scan stopped partway
    // would.
    bool stopDuringScan = false;
    std::optional<Gate> scanGate;
    // Urls the fake clean refuses; all others count as removed.
    QSet<Path> cleanFails;
    // One list of entries for each call, so an empty log proves that the clean was never started.
    QList<EntryList> cleaned;
    QList<QString> stopped;
    std::optional<Gate> sharedGate;
    PathSet shared;
    QHash<QString, std::shared_ptr<Gate>> loginGates; // by application name
    QHash<QString, LoginItemList> loginItems;

    UninstallerModel::Services services(HistoryStore* history)
    {
        UninstallerModel::Services s;
        s.scanInstalled = [] { return AppList {}; };
        s.scanOrphans = [this](ScanTokenPtr token) {
            // This blocks the thread it runs on, unlike the login gates below, which are awaited.
            // The scan must therefore run off the test's thread, or a closed gate would stop the
            // test itself.
            if (scanGate)
                scanGate->future().waitForFinished();
            if (stopDuringScan)
                token->cancel();
            return scanResult;
        };
        s.clean = [this](EntryList entries) -> QCoro::Task<CleanReport> {
            cleaned.append(entries);
            CleanReport r;
            for (const ScanEntry& e : entries) {
                // A refused entry becomes a failure and adds nothing to the freed bytes, so a
                // single report can hold both results.
                if (cleanFails.contains(e.url)) {
                    r.failures.append({ e.url, QStringLiteral("refused") });
                } else {
                    r.removed.append(e.url);
                    r.freed += e.size;
                }
            }
            co_return r;
        };
        s.stopBackgroundItems = [this](QString name, QString, Path,
                                    std::optional<QSet<QString>>) -> QCoro::Task<QList<LoginItems::TrashedFile>> {
            stopped.append(name);
            co_return QList<LoginItems::TrashedFile>();
        };
        // Whatever the path, it reads back as an application called Demo.
        s.trashedApp = [](const Path& p) -> OptionalApp {
            InstalledApp a;
            a.url = p;
            a.name = QStringLiteral("Demo");
            a.bundleID = QStringLiteral("Demo");
            return a;
        };
        s.sharedLeftovers = [this](const InstalledApp&, const EntryList&, const AppList&) {
            if (sharedGate)
                sharedGate->future().waitForFinished();
            return shared;
        };
        s.appLoginItems = [this](QString name, QString, Path) -> QCoro::Task<LoginItemList> {
            // A name without a gate gives a null pointer, and its items are returned without
            // waiting.
            if (const auto gate = loginGates.value(name)) {
                QFuture<void> wait = gate->future();
                co_await wait;
            }
            co_return loginItems.value(name);
        };
        // The same entry for every application, and one that no request uses, so a test can tell a
        // selection's list from a request's.
        s.findLeftovers = [](const InstalledApp&, const RemovalPlan&) {
            return EntryList { { Path("/h/.config/selected"), 1, std::nullopt, true } };
        };
        s.history = history;
        return s;
    }
};

// Each call makes a fresh id, so two requests stay distinct even under one name. The path points
// at an AppImage of that name in the Trash.
UninstallRequest request(const char* name, EntryList leftovers)
{
    return { QUuid::createUuid(), QString::fromUtf8(name), QString::fromUtf8(name),
        Path("/h/.local/share/Trash/files") / (std::string(name) + ".AppImage"), std::move(leftovers) };
}

// For tests that expect nothing to change and so have no condition to wait for. Events and pool
// take turns because a finished job can queue a continuation that starts another. Each round waits
// at most 5 ms for the pool, about 250 ms in all, and less when the pool is idle.
void settle()
{
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
        QThreadPool::globalInstance()->waitForDone(5);
    }
}

} // namespace

class TestUninstallerOrphans : public QObject {
    Q_OBJECT

private slots:
    // Work a test started on the pool ends before its fakes go.
    void cleanup()
    {
        ioPool()->waitForDone();
        QCoreApplication::processEvents();
    }

    // Keys that differ only in case form one group. Its residues are ordered by size, so /b with
    // 20 comes before /a with 10, and the groups by total, so 30 comes before 25.
    void groups()
    {
        const OrphanList list { residue("/a", 10, "org.vendor.tool"), residue("/b", 20, "Org.Vendor.Tool"),
            residue("/c", 25, "com.single.app"), residue("/d", 5, "org.vendor.tool", true) };
        const QList<OrphanGroup> groups = UninstallerModel::groupOrphans({ list[0], list[1], list[2] });
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0].key, QStringLiteral("org.vendor.tool")); // spelled as the first one found
        QCOMPARE(groups[0].residues.first().url, Path("/b"));
        QCOMPARE(groups[0].totalSize(), 30);
        QCOMPARE(groups[1].key, QStringLiteral("com.single.app"));

        Fakes fakes;
        fakes.scanResult = list;
        UninstallerModel model(fakes.services(nullptr));
        QCoro::waitFor(model.scanOrphans());
        QCOMPARE(model.userOrphanGroups().size(), 2);
        // /d has the same key as the first group but needs administrator rights, so it forms a
        // group of its own.
        QCOMPARE(model.adminOrphanGroups().size(), 1);
        QCOMPARE(model.adminOrphanGroups().first().residues.first().url, Path("/d"));
        // Covers both kinds: 10 + 20 + 25 + 5.
        QCOMPARE(model.orphanTotalBytes(), 60);
    }

    // A stopped scan still counts as scanned and keeps what it found, but is marked incomplete.
    // The next scan replaces the list and clears both the mark and the ticks.
    void scanStopsAndRescansKeepTheOldList()
    {
        Fakes fakes;
        fakes.scanResult = { residue("/a", 10, "org.a.x", false, Reason::nameOnly) };
        fakes.stopDuringScan = true;
        UninstallerModel model(fakes.services(nullptr));
        QCoro::waitFor(model.scanOrphans());
        QVERIFY(model.orphanMode() && model.orphanScanned() && !model.orphanScanning());
        QVERIFY(model.orphanIncomplete());
        // The token exists only while a scan runs; the rescan below shows it again.
        QVERIFY(!model.orphanToken());
        model.selectAllOrphans();
        QCOMPARE(model.selectedNameOnlyCount(), 1);
        QVERIFY(model.hasNameOnlyOrphans());

        fakes.stopDuringScan = false;
        fakes.scanResult = { residue("/b", 20, "org.b.x") };
        fakes.scanGate.emplace();
        // The scan is held at its gate, so this returns with the model still scanning.
        QCoro::Task<> rescan = model.scanOrphans();
        QVERIFY(model.orphanScanning());
        QVERIFY(model.orphanToken());
        QCOMPARE(model.orphans().first().url, Path("/a")); // the old list until the new one is in
        fakes.scanGate->open();
        QCoro::waitFor(std::move(rescan));
        QCOMPARE(model.orphans().first().url, Path("/b"));
        QVERIFY(model.selectedOrphans().empty());
        QVERIFY(!model.orphanIncomplete());
    }

    // Goes from nothing ticked, through a clean that partly fails, to one that fails altogether.
    void cleaningOrphans()
    {
        test::TestTree tree;
        HistoryStore history(tree.path("history.json"));
        Fakes fakes;
        fakes.scanResult = { residue("/a", 10, "org.a.x"), residue("/b", 20, "org.b.x"), residue("/c", 30, "org.c.x") };
        fakes.cleanFails = { Path("/b") };
        UninstallerModel model(fakes.services(&history));
        QCoro::waitFor(model.scanOrphans());
        QCoro::waitFor(model.cleanOrphans()); // nothing ticked
        QVERIFY(fakes.cleaned.isEmpty());
        QVERIFY(!model.report());

        model.toggleOrphan(Path("/a"));
        model.toggleOrphan(Path("/b"));
        // 10 for /a and 20 for /b; /c is not ticked.
        QCOMPARE(model.selectedOrphanBytes(), 30);
        QCoro::waitFor(model.cleanOrphans());
        // /a is gone, while /b was refused and /c was never asked for.
        QCOMPARE(model.orphans().size(), 2);
        QCOMPARE(model.selectedOrphans(), PathSet({ Path("/b") })); // the failure stays ticked
        QCOMPARE(history.records().first().title, QStringLiteral("清理已卸载应用残留"));
        QCOMPARE(history.records().first().detail, QStringLiteral("移除 1 项残留，失败 1 项"));

        // Only /b is still ticked. The report is replaced and shows the failure, but the history
        // keeps its one record.
        QCoro::waitFor(model.cleanOrphans()); // everything fails: no record
        QCOMPARE(history.records().size(), 1);
        QCOMPARE(model.report()->failures.size(), 1);
        QCOMPARE(model.orphans().size(), 2);
    }

    // An accepted request shows its leftovers at once but ticks none until the shared test has
    // answered, so nothing another application uses can be cleaned before that is known.
    void intakeWaitsForTheSharedTest()
    {
        test::TestTree tree;
        HistoryStore history(tree.path("history.json"));
        Fakes fakes;
        fakes.sharedGate.emplace();
        fakes.shared = { Path("/h/.config/shared") };
        const EntryList leftovers { { Path("/h/.config/Demo"), 5, std::nullopt, true },
            { Path("/h/.config/shared"), 7, std::nullopt, true } };
        UninstallerModel model(fakes.services(&history));
        const UninstallRequest r = request("Demo", leftovers);
        model.intake(r);
        QCOMPARE(model.leftovers(), leftovers);
        QVERIFY(model.selectedLeftovers().empty());
        QVERIFY(model.intakePending());
        // Returns without cleaning or stopping anything, so the request is still there for the
        // steps below.
        QCoro::waitFor(model.cleanTrashed()); // disabled while pending
        QVERIFY(fakes.cleaned.isEmpty());

        fakes.sharedGate->open();
        QTRY_VERIFY(!model.intakePending());
        QCOMPARE(model.selectedLeftovers(), PathSet({ Path("/h/.config/Demo") }));
        QCOMPARE(model.sharedLeftoverIDs(), fakes.shared);

        // Selecting an application shows its lists; clearing the selection shows the request's again.
        InstalledApp other;
        other.url = Path("/apps/other");
        other.name = QStringLiteral("Other");
        QCoro::waitFor(model.select(other));
        QCOMPARE(model.leftovers().first().url, Path("/h/.config/selected"));
        QCoro::waitFor(model.select(std::nullopt));
        QCOMPARE(model.leftovers(), leftovers);
        QCOMPARE(model.selectedLeftovers(), PathSet({ Path("/h/.config/Demo") }));

        // A clean with only login items ticked does nothing.
        model.toggleLeftover(Path("/h/.config/Demo"));
        QCoro::waitFor(model.cleanTrashed());
        QVERIFY(fakes.cleaned.isEmpty());
        model.toggleLeftover(Path("/h/.config/Demo"));

        QCoro::waitFor(model.cleanTrashed());
        QCOMPARE(fakes.stopped, QStringList({ "Demo" }));
        QCOMPARE(fakes.cleaned.size(), 1);
        // The shared folder was never ticked, so only /h/.config/Demo is handed over.
        QCOMPARE(fakes.cleaned.first().size(), 1);
        QCOMPARE(history.records().first().title, QStringLiteral("清理 Demo 残留"));
        QVERIFY(!model.trashed());
        QVERIFY(model.leftovers().isEmpty());
    }

    // The gate keeps the first request's login items back until a second request has replaced it.
    // The late answer must not overwrite or extend the list of the second.
    void lateLoginItemsOfAReplacedRequestAreDropped()
    {
        Fakes fakes;
        fakes.loginGates["First"] = std::make_shared<Gate>();
        fakes.loginItems["First"] = { { "First", QStringLiteral("/x/first") } };
        fakes.loginItems["Second"] = { { "Second", {} } };
        UninstallerModel model(fakes.services(nullptr));
        model.intake(request("First", {}));
        model.intake(request("Second", {}));
        settle();
        QCOMPARE(model.loginItems(), LoginItemList({ { "Second", {} } }));
        QCOMPARE(model.selectedLoginItems(), QSet<QString>({ "Second|" }));
        // The first answer arrives only now, and settle gives it time to do harm before the list
        // is compared again.
        fakes.loginGates["First"]->open();
        settle();
        QCOMPARE(model.loginItems(), LoginItemList({ { "Second", {} } }));

        // Dismissed while the items are listed: they are dropped too.
        fakes.loginGates["Third"] = std::make_shared<Gate>();
        fakes.loginItems["Third"] = { { "Third", {} } };
        model.intake(request("Third", {}));
        model.ignoreTrashed();
        fakes.loginGates["Third"]->open();
        settle();
        QVERIFY(model.loginItems().isEmpty());
        QVERIFY(!model.trashed());
    }

    // The request stays open and the refused entry stays ticked, so the clean can be tried again.
    void failedTrashCleanKeepsWhatStayed()
    {
        test::TestTree tree;
        HistoryStore history(tree.path("history.json"));
        Fakes fakes;
        fakes.cleanFails = { Path("/h/.config/Demo") };
        UninstallerModel model(fakes.services(&history));
        model.intake(request("Demo", { { Path("/h/.config/Demo"), 5, std::nullopt, true } }));
        QTRY_VERIFY(!model.intakePending());
        QCoro::waitFor(model.cleanTrashed());
        // A record is written even though nothing was removed, unlike a clean of orphans in which
        // everything fails.
        QCOMPARE(history.records().first().detail, QStringLiteral("移除 0 项残留，失败 1 项"));
        QVERIFY(model.trashed());
        QCOMPARE(model.selectedLeftovers(), PathSet({ Path("/h/.config/Demo") }));
    }
};

QV_TEST_MAIN_CORE(TestUninstallerOrphans)
#include "test_uninstaller_orphans.moc"
