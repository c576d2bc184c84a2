/*
 * Drives the uninstaller screen through its own view and model, while the services behind the
 * model are lambdas that answer from tables. Screen holds those tables together with a temporary
 * file tree and a fake host. A test fills the tables, calls build(), then show(), then selects an
 * application or hands over a request, and reads widgets, model state and the calls the services
 * recorded. The lambdas read the tables through the Screen, so a table changed after build()
 * counts from the next call on. Much of the work ends in a later turn of the event loop, so such
 * results are awaited with the QTRY macros.
 */
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "core/TaskPool.h"
#include "kit/Banner.h"
#include "kit/ButtonStyles.h"
#include "kit/ConfirmRequest.h"
#include "kit/EmptyHint.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Theme.h"
#include "kit/ThemedLabel.h"
#include "platform/DefaultsStore.h"
#include "platform/Profile.h"
#include "platform/Reveal.h"
#include "support/FakeScreenHost.h"
#include "support/TestMain.h"
#include "support/TestTree.h"
#include "uninstaller/ui/AppList.h"
#include "uninstaller/ui/ResidueList.h"
#include "uninstaller/ui/UninstallerView.h"

#include <QApplication>
#include <QCheckBox>
#include <QFutureInterface>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSemaphore>
#include <QStackedWidget>
#include <QToolTip>

#include <qcoro/qcorofuture.h>

#include <memory>

using namespace qv;
using Outcome = Cleaner::AppRemovalOutcome;
using Detail = UninstallerView::Detail;

namespace {

// A footer's figure is drawn at the right, ending beside its button and starting right of the screen's middle,
// where the host's toasts rise: no toast covers it.
void clearOfToasts(const QLabel* label, const QWidget* button, const QWidget* view)
{
    // Pending layout and text changes have to be applied first, otherwise the rectangles read
    // below belong to the previous state.
    QCoreApplication::processEvents();
    const QRect box(label->mapTo(view, QPoint(0, 0)), label->size());
    const int textWidth = label->fontMetrics().horizontalAdvance(label->text());
    // The label can be wider than its text, so the drawn start depends on the alignment. With the
    // box ending at 900 and 120 pixels of text, right alignment gives 780, which passes in a view
    // 1100 wide because 780 is greater than 550.
    const int textLeft = label->alignment() & Qt::AlignRight ? box.right() - textWidth : box.left();
    QVERIFY2(textLeft > view->width() / 2, qPrintable(QStringLiteral("%1 of %2").arg(textLeft).arg(view->width())));
    // A null button limits the check to the toast area; the trashed panel's footer is tested that
    // way.
    if (button) {
        const int buttonLeft = button->mapTo(view, QPoint(0, 0)).x();
        QVERIFY(box.right() < buttonLeft);
        // QRect::right() is the last pixel inside the box, not the edge after it. A box from 700
        // with width 200 ends at 899, so a button at 911 gives a difference of 12 and passes the
        // limit of 14.
        QVERIFY(buttonLeft - box.right() <= 14);
    }
}

// The screen over the real model, whose services answer from the tables below over a TestTree HOME.
struct Screen {
    // Declared first and therefore destroyed last: the history file and the files made by add(),
    // leftover(), orphan() and entry() live in this tree.
    test::TestTree tree;
    test::FakeScreenHost host;
    // Preferences is constructed from this store, so the store is declared before it and destroyed
    // after it.
    std::unique_ptr<platform::DefaultsStore> store;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<HistoryStore> history;
    // Returned as a whole by scanInstalled. The order is the order of the add() calls, which
    // detailPane relies on when it edits the first element.
    AppList installed;
    QHash<QString, EntryList> leftovers; // by bundle id
    QHash<QString, PathSet> shared;
    QHash<QString, LoginItemList> loginItems;
    // An id without an entry yields a default Outcome, so a test that checks a toast or a batch
    // result has to fill this in for each application it removes.
    QHash<QString, Outcome> outcomes;
    // These bundle ids get a plan of kind package whose list of packages stays empty, which the
    // screen treats as read-only. Ids in packagePlans get the same kind with the list filled and
    // can be removed.
    QSet<QString> readOnly;
    QHash<QString, PackagePlan> packagePlans; // by bundle id: a packaged application and its simulation
    QSet<QString> running; // bundle ids whose processes the removal would end
    OrphanList orphans;
    std::shared_ptr<QSemaphore> intakeGate; // when set, the intake's shared test waits until it is released
    QHash<QString, InstalledApp> trashedApps; // by the request's bundle id
    PathSet failing; // paths the clean fails to remove
    bool cleanTrashes = true; // the clean moves what it removes to the Trash
    QStringList removed; // bundle ids, in call order
    // Holds one element per call of clean, with the entries as requested and before failures are
    // sorted out. Its size therefore counts the calls, and an empty list proves that clean was not
    // reached.
    QList<EntryList> cleaned;
    // Raised by findLeftovers, so a reload of the leftovers shows up as a second search.
    int searches = 0;
    std::shared_ptr<QFutureInterface<void>> gate; // when set, removals wait for it
    // Shared because the scanOrphans lambda keeps its own reference to the flag. While it is true,
    // a scan goes on until its token is cancelled.
    std::shared_ptr<std::atomic<bool>> holdScan = std::make_shared<std::atomic<bool>>(false);
    // Null until build() creates it. Screen deletes it in its destructor, so a test that replaces
    // the view has to delete the old one itself and store the new pointer here.
    UninstallerView* view = nullptr;

    Screen()
    {
        store = std::make_unique<platform::DefaultsStore>(QStringLiteral("com.quillotaver.test"));
        prefs = std::make_unique<Preferences>(*store);
        // Tests start with the confirmation on; those that want a removal without a dialog switch
        // it off themselves.
        prefs->setConfirmBeforeClean(true);
        history = std::make_unique<HistoryStore>(tree.path("history.json"));
    }
    // Tears down in a fixed order: let a held scan go, delete the view, wait for the pool, then
    // deliver what is still queued. The service lambdas reach the tables through this object, so
    // background work has to be over before the members are destroyed.
    ~Screen()
    {
        // scanOrphans loops while this flag is set and its token is not cancelled. orphanPanel
        // leaves the flag set at its end, so it is cleared here before the wait for the pool.
        holdScan->store(false);
        delete view;
        ioPool()->waitForDone();
        // Events posted by work that has just finished are delivered now, while the members they
        // may touch still exist.
        QCoreApplication::processEvents();
    }

    // Registers an application for the next load and puts a small file at its path. The file is 10
    // bytes whatever size says: size is only the figure the measure service reports, and 0 stands
    // for not measured. The returned copy does not follow later edits to the table, which matters
    // little since tests use mostly its url and id.
    InstalledApp add(const char* name, const char* id, const char* rel, qint64 size = 0)
    {
        InstalledApp a;
        a.name = QString::fromUtf8(name);
        a.bundleID = QString::fromUtf8(id);
        a.url = tree.file(QString::fromUtf8(rel), 10);
        a.version = QStringLiteral("1.0");
        a.size = size;
        a.installed = QDateTime::currentDateTimeUtc().addDays(-10);
        installed.append(a);
        return a;
    }

    // Writes a file of the given size and appends an entry to the list of this bundle id. Repeated
    // calls for one id add up, and the residue list shows file entries in the order of these
    // calls.
    ScanEntry leftover(const char* id, const char* rel, qint64 size)
    {
        const ScanEntry e { tree.file(QString::fromUtf8(rel), size), size, std::nullopt, false };
        leftovers[QString::fromUtf8(id)].append(e);
        return e;
    }

    // Each orphan is 100 bytes, so the expected totals can be read as item counts: four orphans
    // make 400 bytes.
    OrphanResidue orphan(const char* rel, const char* key, OrphanResidue::Reason reason, bool admin = false)
    {
        OrphanResidue r;
        r.url = tree.file(QString::fromUtf8(rel), 100);
        r.size = 100;
        r.key = QString::fromUtf8(key);
        r.reason = reason;
        r.requiresAdmin = admin;
        orphans.append(r);
        return r;
    }

    // Wires the services to the tables and creates the view. It has to run before show(),
    // select(), model() and alert(), which all go through the view pointer. The lambdas capture
    // this and not the local Services object, so that object may go when the function returns.
    void build()
    {
        UninstallerModel::Services s;
        s.scanInstalled = [this] { return installed; };
        s.plan = [this](const InstalledApp& a, const AppList&) {
            RemovalPlan p;
            // Both tables lead to a package plan; the difference is made two lines further on,
            // where only an id with a simulation gets its package named. Any other application is
            // planned as a single image file.
            if (readOnly.contains(a.bundleID) || packagePlans.contains(a.bundleID)) {
                p.kind = RemovalPlan::Kind::package;
                p.package = a.bundleID;
                if (packagePlans.contains(a.bundleID))
                    p.packages = { a.bundleID };
            } else {
                p.kind = RemovalPlan::Kind::appImage;
                p.target = a.url;
            }
            return p;
        };
        s.measure = [](const InstalledApp& a, const RemovalPlan&) { return a.size; };
        // Only the first package is looked up, as the plan above never names more than one. An
        // empty list gives a null key and so a default PackagePlan instead of an out-of-range
        // access.
        s.simulatePackages = [this](QStringList packages) { return packagePlans.value(packages.value(0)); };
        s.findLeftovers = [this](const InstalledApp& a, const RemovalPlan&) {
            ++searches;
            return leftovers.value(a.bundleID);
        };
        s.sharedLeftovers
            = [this](const InstalledApp& a, const EntryList&, const AppList&) { return shared.value(a.bundleID); };
        s.appLoginItems
            = [this](QString, QString id, Path) -> QCoro::Task<LoginItemList> { co_return loginItems.value(id); };
        // The parameters are taken by value because this coroutine can be suspended on the gate
        // and reads a.bundleID again after it resumes, when a reference to the caller's argument
        // might no longer be valid.
        s.removeApp = [this](InstalledApp a, EntryList, std::optional<QSet<QString>>,
                          Cleaner::RemoveOptions) -> QCoro::Task<Outcome> {
            // Recorded before the wait, so a test can see that a removal has started while the
            // gate still holds it.
            removed.append(a.bundleID);
            if (gate) {
                // Once the gate is finished it stays finished: the removals that come later pass
                // this await without being held.
                QFuture<void> wait = gate->future();
                co_await wait;
            }
            Outcome o = outcomes.value(a.bundleID);
            co_return o;
        };
        s.running = [this](const InstalledApp& a, const RemovalPlan&, bool) { return running.contains(a.bundleID); };
        // A cancelled scan leaves the loop but still returns the whole table. That is why
        // orphanPanel finds all four orphans in a scan it stopped, marked as incomplete.
        s.scanOrphans = [this, hold = holdScan](ScanTokenPtr token) {
            while (hold->load() && !token->cancelled())
                QThread::msleep(5);
            return orphans;
        };
        // Plays the clean without touching the tree: the entries are only sorted into removed and
        // failed. With entries of 1500 and 2500 bytes and the second one in failing, the report
        // has one removed path, one failure, and 1500 for both freed and trashedBytes.
        s.clean = [this](EntryList entries) -> QCoro::Task<CleanReport> {
            cleaned.append(entries);
            CleanReport r;
            for (const ScanEntry& e : entries) {
                if (failing.count(e.url)) {
                    r.failures.append({ e.url, QStringLiteral("权限不足") });
                    continue;
                }
                r.removed.append(e.url);
                r.freed += e.size;
                // With cleanTrashes off this stays 0 while freed still grows, which makes the
                // toast speak of freed space and offer no emptying of the Trash.
                r.trashedBytes += cleanTrashes ? e.size : 0;
            }
            co_return r;
        };
        s.stopBackgroundItems
            = [](QString, QString, Path, std::optional<QSet<QString>>) -> QCoro::Task<QList<LoginItems::TrashedFile>> {
            co_return QList<LoginItems::TrashedFile>();
        };
        // Finds the application by its path in the Trash, while the table is keyed by bundle id,
        // hence the loop. A request whose path was never entered gets no application. With a gate
        // set, the call blocks its thread until a test releases the semaphore.
        s.trashedApp = [this](const Path& p) -> OptionalApp {
            if (intakeGate) {
                intakeGate->acquire();
                // The permit is given back at once, so a single release by the test opens the gate
                // for later calls too.
                intakeGate->release();
            }
            for (const InstalledApp& a : std::as_const(trashedApps))
                if (a.url == p)
                    return a;
            return std::nullopt;
        };
        // Only a raw pointer is passed; Screen keeps the ownership, and its destructor deletes the
        // view before the history store goes.
        s.history = history.get();
        view = new UninstallerView(host, new UninstallerModel(s), *prefs);
        // A fixed size keeps the geometry checks independent of the platform's default. The middle
        // that clearOfToasts compares with lies at 550.
        view->resize(1100, 720);
    }

    UninstallerModel* model() const { return view->model(); }
    // Shows the view and waits until the applications are loaded and the progress line has gone,
    // so the sizes have been counted when a test goes on. The helper returns void because the QTRY
    // macros leave the function with a plain return when they fail.
    void show()
    {
        view->show();
        QTRY_VERIFY(!model()->loading());
        QTRY_VERIFY(!view->progressLine()->isVisible());
    }
    // Selects through the list as a user would and returns once the leftovers are loaded. The
    // application must be in the list at that moment: a row hidden by the filter makes rowOf
    // negative. Outside batch mode only, since there the same activation ticks the row.
    void select(const InstalledApp& a)
    {
        const int row = view->appRows()->rowOf(a.url);
        QVERIFY(row >= 0);
        view->appList()->activate(row);
        QTRY_VERIFY(!model()->loadingLeftovers());
        QTRY_COMPARE(model()->selectedID(), OptionalPath(a.url));
        // Gives the detail pane a turn to lay itself out before a test measures or clicks in it.
        QApplication::processEvents();
    }
    // Writes a picture of the given widget, or of the whole view when none is given, into the
    // artifacts directory. Nothing is compared with it.
    void save(const char* name, QWidget* w = nullptr)
    {
        // Two rounds, because handling the first can post further layout or paint work that the
        // second then handles.
        QApplication::processEvents();
        QApplication::processEvents();
        (w ? w : view)->grab().save(test::artifactsDir() + "/" + name);
    }
    // Null while no confirmation is open, which is how tests check that a press did not ask. After
    // a cancel the dialog goes in a later turn, so its absence is awaited there.
    ConfirmAlert* alert() const { return view->pendingConfirm()->alert(); }

    // A request for an application in the Trash, handed to the shown screen through the host.
    UninstallRequest trash(const char* name, const char* id, EntryList found)
    {
        InstalledApp a;
        a.name = QString::fromUtf8(name);
        a.bundleID = QString::fromUtf8(id);
        a.url = tree.file(QString(".local/share/Trash/files/%1.AppImage").arg(name), 10);
        // The application has to be in the table before the request is handed over:
        // setUninstallRequest() reaches the shown view at once, and the intake that starts then
        // looks the path up.
        trashedApps.insert(a.bundleID, a);
        UninstallRequest r { QUuid::createUuid(), a.name, a.bundleID, a.url, std::move(found) };
        host.setUninstallRequest(r);
        return r;
    }
    // Writes the file but leaves the leftovers table alone, because a request for a trashed
    // application carries its own entries.
    ScanEntry entry(const char* rel, qint64 size)
    {
        return { tree.file(QString::fromUtf8(rel), size), size, {}, false };
    }
    QString text(const char* rel) const { return QString::fromStdString(tree.path(rel).native()); }
};

// The outcome of a complete removal in which all that was freed went to the Trash. The figure is
// the caller's and is not computed from the application: gone(a, 7000) covers an application of
// 5000 bytes plus a leftover of 2000.
Outcome gone(const InstalledApp& a, qint64 trashed)
{
    Outcome o;
    o.gone = true;
    o.report.removed = { a.url };
    o.report.freed = trashed;
    o.report.trashedBytes = trashed;
    return o;
}

QStringList tagTexts(const QList<Tag*>& tags)
{
    QStringList out;
    for (const Tag* t : tags)
        out << t->text();
    return out;
}

} // namespace

// Each test that needs the screen builds its own, so nothing carries over from one to the next.
// The exceptions are process-wide settings such as the platform profile and the reveal opener,
// which the tests using them put back at their end.
class TestUninstallerView : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests, because text widths, and with them the footer checks and the
    // saved pictures, depend on the fonts.
    void initTestCase() { kit::installFonts(); }

    // The rows fix the order of precedence: orphans come before a selection, a selection before a
    // trashed application, and the placeholder is what remains when none of the three applies.
    void detailPrecedence_data()
    {
        QTest::addColumn<bool>("orphanMode");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("trashed");
        QTest::addColumn<int>("expected");
        QTest::newRow("nothing") << false << false << false << int(Detail::placeholder);
        QTest::newRow("trashed") << false << false << true << int(Detail::trashed);
        QTest::newRow("selection hides trashed") << false << true << true << int(Detail::app);
        QTest::newRow("orphans hide all") << true << true << true << int(Detail::orphans);
        QTest::newRow("orphans over selection") << true << true << false << int(Detail::orphans);
    }
    void detailPrecedence()
    {
        QFETCH(bool, orphanMode);
        QFETCH(bool, selected);
        QFETCH(bool, trashed);
        QFETCH(int, expected);
        // The enum travels as int, which QTest can already store in a column and print on a
        // mismatch.
        QCOMPARE(int(UninstallerView::detailFor(orphanMode, selected, trashed)), expected);
    }

    // The live screen walks the same table: placeholder, selection, orphans, back to the trashed application
    // once the selection clears; a filter that hides the selected application keeps its pane.
    void detailAreaFollowsTheModel()
    {
        Screen s;
        const InstalledApp a = s.add("Alpha", "alpha", "Applications/Alpha.AppImage", 5000);
        s.add("Beta", "beta", "Applications/Beta.AppImage", 6000);
        s.build();
        s.show();
        QCOMPARE(s.view->detailArea()->currentWidget(), s.view->placeholder());
        QCOMPARE(s.view->placeholder()->titleLabel()->text(), QString("选择一个应用"));
        s.save("uninstaller_placeholder.png");

        // Sent while nothing is selected, otherwise the selection would win and the trashed panel
        // would stay hidden. The path is only a name in the tree; no file is created for it.
        UninstallRequest req { QUuid::createUuid(), "Gone", "gone", s.tree.path(".local/share/Trash/files/Gone"), {} };
        s.host.setUninstallRequest(req);
        QCOMPARE(s.view->detail(), Detail::trashed);
        QCOMPARE(s.view->detailArea()->currentWidget(), s.view->trashedPanel());
        // The request is still there, yet the selection now takes the detail area.
        s.select(a);
        QCOMPARE(s.view->detailArea()->currentWidget(), s.view->detailPane());
        // Only Beta is left in the list while Alpha stays selected, so the pane has to follow the
        // selection and not the visible rows.
        s.view->searchField()->setText("Beta");
        QCOMPARE(s.view->appRows()->rowCount(), 1);
        QCOMPARE(s.view->detailArea()->currentWidget(), s.view->detailPane());
        s.view->searchField()->clear();
        s.view->pressOrphanEntry();
        QTRY_VERIFY(s.model()->orphanScanned());
        QCOMPARE(s.view->detailArea()->currentWidget(), s.view->orphanPanel());
        QTRY_VERIFY(!s.model()->orphanScanning());
    }

    // The header's progress line: reading, then counting, then gone; an empty list counts nothing.
    void progressLine()
    {
        for (const bool empty : { false, true }) {
            Screen s;
            if (!empty)
                s.add("Alpha", "alpha", "Applications/Alpha.AppImage", 5000);
            s.build();
            // Checked before show(), so this is the text the line starts with. isHidden() is used
            // because isVisible() is false for any child of a window that has not been shown yet.
            QCOMPARE(s.view->progressText()->text(), QString("正在读取应用…"));
            QVERIFY(!s.view->progressLine()->isHidden());
            // The spy has to exist before show() starts the counting, or early progress signals
            // would be missed.
            QSignalSpy sizing(s.model(), &UninstallerModel::sizingProgressChanged);
            s.show();
            QCOMPARE(sizing.isEmpty(), empty);
            QVERIFY(s.view->progressLine()->isHidden());
            // Holds for the empty list too: the text moves on to the counting phase even though no
            // progress signal was sent, and it stays there after the line is hidden.
            QCOMPARE(s.view->progressText()->text(), QString("正在统计体积…"));
        }
    }

    void emptyTrashButton_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("accessible");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("help");
        QTest::newRow("none") << false << 0 << true << false << QString();
        QTest::newRow("empty") << true << 0 << true << false << QString();
        // A count of 0 from a Trash that cannot be read does not hide the button; the help then
        // names the access that is needed instead of a number of items.
        QTest::newRow("empty, unreadable") << true << 0 << false << true << localized("清空废纸篓需要完全磁盘访问权限");
        QTest::newRow("items") << true << 3 << true << true << "永久删除废纸篓中的 3 项（约 2 KB）";
    }
    void emptyTrashButton()
    {
        QFETCH(bool, present);
        QFETCH(int, count);
        QFETCH(bool, accessible);
        QFETCH(bool, shown);
        QFETCH(QString, help);
        const TrashService::Snapshot snap { count, 2000, accessible };
        const auto snapshot = present ? std::optional(snap) : std::nullopt;
        QCOMPARE(UninstallerView::showsEmptyTrash(snapshot), shown);
        if (shown)
            QCOMPARE(UninstallerView::emptyTrashHelp(snap), help);
        // Without a snapshot there is nothing to hand to the host, so only the static rule above
        // is checked for that row.
        if (!present)
            return;
        // The header follows the host's snapshot, and the button asks the host to empty.
        Screen s;
        s.build();
        s.show();
        // Set after show(), so the button has to react to the change and not merely read the state
        // at start.
        s.host.setTrash(snap);
        QCOMPARE(s.view->emptyTrashButton()->isVisible(), shown);
        if (shown) {
            QCOMPARE(s.view->emptyTrashButton()->toolTip(), help);
            s.view->emptyTrashButton()->click();
            QCOMPARE(s.host.emptyTrashRequests, 1);
        }
    }

    // The columns describe the outcome a removal reports and the toast expected from it. An empty
    // text means that no toast may appear, and action says whether the toast offers to empty the
    // Trash.
    void uninstallToast_data()
    {
        QTest::addColumn<bool>("bundleRemoved");
        QTest::addColumn<bool>("leftoverRemoved");
        QTest::addColumn<qint64>("trashed");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("action");
        // freed is 5000 in all rows. When something went to the Trash the toast names that part,
        // here 3000 bytes as 3 KB; with 0 in the Trash it names the freed 5 KB and offers no
        // action.
        QTest::newRow("to the Trash") << true << false << qint64(3000) << false << "已卸载 Alpha，约 3 KB 已移到废纸篓"
                                      << true;
        QTest::newRow("removed for good") << true << false << qint64(0) << false << "已卸载 Alpha，释放 5 KB" << false;
        QTest::newRow("leftovers only, trashed")
            << false << true << qint64(10) << true << "已清理部分残留，应用本体未移除" << true;
        QTest::newRow("leftovers only, for good")
            << false << true << qint64(0) << true << "已清理部分残留，应用本体未移除" << false;
        QTest::newRow("failed") << false << false << qint64(0) << true << "未能卸载 Alpha" << false;
        QTest::newRow("nothing") << false << false << qint64(0) << false << QString() << false;
        // The folder went while its menu entry, refused, stayed: the application is gone, the entry a failure.
        QTest::newRow("folder gone, entry stayed")
            << false << true << qint64(0) << true << "已卸载 Alpha，释放 5 KB" << false;
    }
    void uninstallToast()
    {
        QFETCH(bool, bundleRemoved);
        QFETCH(bool, leftoverRemoved);
        QFETCH(qint64, trashed);
        QFETCH(bool, failed);
        QFETCH(QString, text);
        QFETCH(bool, action);
        // Through the screen: the preference is off, so the press removes at once and the toast follows.
        Screen s;
        const InstalledApp a = s.add("Alpha", "alpha", "Applications/Alpha.AppImage", 5000);
        Outcome o;
        // Normally the application counts as gone when its own path was removed. One row needs
        // gone without that path in the report, and it is recognised by its tag instead of by a
        // further column.
        o.gone = bundleRemoved || QByteArray(QTest::currentDataTag()) == "folder gone, entry stayed";
        if (bundleRemoved)
            o.report.removed.append(a.url);
        if (leftoverRemoved)
            o.report.removed.append(s.tree.path(".config/Alpha"));
        o.report.freed = 5000;
        o.report.trashedBytes = trashed;
        if (failed)
            o.report.failures.append({ a.url, "拒绝访问" });
        s.outcomes["alpha"] = o;
        s.build();
        s.prefs->setConfirmBeforeClean(false);
        s.show();
        s.select(a);
        // Connected before the press, so the signal cannot be missed even if the removal ended
        // within the click.
        QSignalSpy finished(s.view, &UninstallerView::removalFinished);
        s.view->uninstallButton()->click();
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(!s.alert());
        QCOMPARE(s.model()->confirmTarget(), OptionalApp());
        // Asserted for all rows: disk and Trash are refreshed once, also after a removal that
        // failed or removed nothing.
        QCOMPARE(s.host.diskRefreshes, 1);
        QCOMPARE(s.host.trashRefreshes, 1);
        if (text.isEmpty()) {
            QVERIFY(s.host.toasts.isEmpty());
            return;
        }
        QCOMPARE(s.host.toasts.size(), 1);
        QCOMPARE(s.host.lastToast(), text);
        QCOMPARE(s.host.toasts.last().second == ToastAction::emptyTrash(), action);
    }

    // The post-Trash panel over the Part's cases.
    void trashedPanel()
    {
        // One screen goes through all the cases in turn. Each new request replaces the one before,
        // while the counts of toasts, refreshes and finished signals add up, so the order of the
        // blocks matters for the numbers expected.
        Screen s;
        s.build();
        s.show();

        // Nothing found: the header counts 0, the hint, the clean disabled.
        s.trash("Empty", "empty", {});
        QTRY_VERIFY(!s.model()->intakePending());
        QCOMPARE(s.view->detailArea()->currentWidget(), s.view->trashedPanel());
        QCOMPARE(s.view->trashedName()->text(), QString("Empty"));
        QCOMPARE(s.view->trashedIDTag()->text(), QString("empty"));
        QCOMPARE(s.view->trashedCountTag()->text(), QString("0 项 · 0 字节"));
        QVERIFY(s.view->trashedCleanHint()->isVisible());
        QVERIFY(!s.view->trashedCleanButton()->isEnabled());
        QVERIFY(!s.view->trashedBanner()->isVisible());
        s.save("uninstaller_trashed_empty.png");

        // Login items alone: listed under the startup section, the clean stays disabled.
        s.loginItems["tray"] = { { "Tray 助手", QString() } };
        s.trash("Tray", "tray", {});
        // The login items arrive separately from the intake's shared test, so both are awaited.
        QTRY_COMPARE(s.model()->loginItems().size(), 1);
        QTRY_VERIFY(!s.model()->intakePending());
        QVERIFY(s.view->trashedList()->isVisible());
        QCOMPARE(s.view->trashedRows()->text(s.view->trashedRows()->rowCount() - 1), QString("Tray 助手"));
        QVERIFY(!s.view->trashedCleanButton()->isEnabled());

        // Only startup leftovers: 0 files, "没有发现残留文件", the startup section lists them, clean enabled.
        const ScanEntry unit = s.entry(".config/systemd/user/svc.service", 300);
        s.trash("Svc", "svc", { unit });
        QTRY_VERIFY(!s.model()->intakePending());
        QCOMPARE(s.view->trashedCountTag()->text(), QString("0 项 · 0 字节"));
        // Row 0 is the header of the files, row 1 the note that there are none, and row 2 the
        // header of the startup section. The 300 bytes of the unit appear only in that section and
        // not in the count tag.
        QCOMPARE(s.view->trashedRows()->item(1).kind, ResidueListModel::Kind::noLeftovers);
        QCOMPARE(s.view->trashedRows()->text(2), QString("启动项 1 项 · 300 字节"));
        QVERIFY(s.view->trashedCleanButton()->isEnabled());

        // Files, startup and a shared one: the footer follows the ticks; nothing ticked cleans nothing and
        // says nothing.
        const ScanEntry cfg = s.entry(".config/Demo/settings.json", 1500);
        const ScanEntry cache = s.entry(".cache/Demo/blob", 2500);
        const ScanEntry shared = s.entry(".local/share/fonts/demo.ttf", 700);
        s.shared["demo"] = { shared.url };
        s.loginItems["demo"] = { { "Demo 托盘", s.text(".config/autostart/demo.desktop") } };
        const UninstallRequest demo = s.trash("Demo", "demo", { cfg, cache, shared, unit });
        QTRY_VERIFY(!s.model()->intakePending());
        QTRY_COMPARE(s.model()->loginItems().size(), 1);
        // The tag counts the files alone: 1500 + 2500 + 700 makes 4700 in 3 items, without the
        // startup unit.
        QCOMPARE(s.view->trashedCountTag()->text(), "3 项 · " + formatBytes(4700));
        // The footer adds the ticked entries of both sections: 1500 + 2500 + 300 makes 4300. The
        // shared file starts unticked and is left out.
        QCOMPARE(s.view->trashedFooterText()->text(), "将释放 " + formatBytes(4300));
        // Rows 1 to 3 are the files in the order of the request, so row 3 is the shared one.
        // Ticking it adds its 700 bytes and brings the footer to 5000.
        s.view->trashedList()->activate(3, ResidueListView::Hit::mark);
        QCOMPARE(s.view->trashedFooterText()->text(), "将释放 " + formatBytes(5000));
        clearOfToasts(s.view->trashedFooterText(), nullptr, s.view);
        s.save("uninstaller_trashed.png");
        // The button stays enabled with nothing ticked. A press still runs through to
        // removalFinished and a disk refresh, but the clean service is not called.
        s.model()->setSelectedLeftovers({});
        QSignalSpy finished(s.view, &UninstallerView::removalFinished);
        s.view->trashedCleanButton()->click();
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(s.cleaned.isEmpty());
        QVERIFY(s.host.toasts.isEmpty());
        QCOMPARE(s.host.diskRefreshes, 1);

        // A partial failure keeps what failed, ticked; the toast tells what was freed.
        s.model()->setSelectedLeftovers({ cfg.url, cache.url });
        s.failing = { cache.url };
        s.view->trashedCleanButton()->click();
        QTRY_COMPARE(finished.size(), 2);
        // Only the file that was removed counts, so the toast says 1500 and not the 4000 that were
        // ticked.
        QCOMPARE(s.host.lastToast(), "已移到废纸篓 " + formatBytes(1500) + "，清空后释放");
        QCOMPARE(s.host.toasts.last().second, ToastAction::emptyTrash());
        QCOMPARE(s.model()->trashed()->id, demo.id);
        // Just the failed entry is left. The shared file and the startup unit, which were not
        // ticked, leave the list as well.
        QCOMPARE(s.model()->leftovers(), EntryList({ cache }));
        QCOMPARE(s.model()->selectedLeftovers(), PathSet({ cache.url }));
        s.save("uninstaller_trashed_failed.png");

        // A full clean: its toast, and the panel goes.
        s.failing.clear();
        // Uses the selection the failed clean left behind, hence the 2500 bytes in the next toast.
        // Since nothing fails this time, the request is dropped and the placeholder returns.
        s.view->trashedCleanButton()->click();
        QTRY_COMPARE(finished.size(), 3);
        QCOMPARE(s.host.lastToast(), "已移到废纸篓 " + formatBytes(2500) + "，清空后释放");
        QVERIFY(!s.model()->trashed());
        QCOMPARE(s.view->detailArea()->currentWidget(), s.view->placeholder());

        // "忽略" clears the request.
        s.trash("Other", "other", { s.entry(".config/Other/x", 10) });
        QCOMPARE(s.view->detailArea()->currentWidget(), s.view->trashedPanel());
        s.view->trashedIgnoreButton()->click();
        QVERIFY(!s.model()->trashed());
    }

    // While the intake's shared test is out the clean waits; without Full Disk Access the banner sits between
    // the header and the list.
    void trashedPanelPendingAndBanner()
    {
        Screen s;
        // Set before build(), so the view finds the access denied from the start.
        s.host.access = FullDiskAccess::Status::denied;
        // Created without permits, so the first acquire in trashedApp blocks. It has to be
        // released before the test ends, or that call would never return.
        s.intakeGate = std::make_shared<QSemaphore>();
        s.build();
        // A probe that returns a path makes the banner offer its action button.
        // fullDiskAccessReload covers the other case, a probe that returns none and a banner
        // without the button.
        s.view->setRefusedProbe([&s] { return std::optional<Path>(s.tree.path(".var")); });
        s.show();
        const UninstallRequest r { QUuid::createUuid(), "Slow", "slow", s.tree.path("t/Slow.AppImage"),
            { s.entry(".config/Slow/a", 100) } };
        // Given straight to the model and not through the host. The call returns with the intake
        // still pending, which lets the waiting state be checked below.
        s.model()->intake(r);
        QVERIFY(s.model()->intakePending());
        QVERIFY(s.view->trashedRows()->fileHeaderLoading());
        QVERIFY(!s.view->trashedCleanButton()->isEnabled());
        s.intakeGate->release();
        QTRY_VERIFY(!s.model()->intakePending());
        QVERIFY(!s.view->trashedRows()->fileHeaderLoading());
        QVERIFY(s.view->trashedCleanButton()->isEnabled());
        // The banner's place in the layout is settled only after the events have run, and the
        // positions below are read from it.
        QApplication::processEvents();
        QVERIFY(s.view->trashedBanner()->isVisible());
        QVERIFY(s.view->trashedBanner()->actionButton()->isVisible());
        // All positions are mapped into the view's coordinates, as the three widgets need not have
        // the same parent. The order checked is name, banner, list from top to bottom; the banner
        // may touch the list but not overlap it.
        const int bannerBottom
            = s.view->trashedBanner()->mapTo(s.view, QPoint(0, s.view->trashedBanner()->height())).y();
        const int nameBottom = s.view->trashedName()->mapTo(s.view, QPoint(0, s.view->trashedName()->height())).y();
        QVERIFY(nameBottom < bannerBottom);
        QVERIFY(bannerBottom <= s.view->trashedList()->mapTo(s.view, QPoint(0, 0)).y());
    }

    // Which removals ask: one application only with the preference on; a batch always; orphans with the
    // preference on, and with it off when a name-guessed one is ticked.
    void confirmations()
    {
        Screen s;
        const InstalledApp a = s.add("Alpha", "alpha", "Applications/Alpha.AppImage", 5000);
        const InstalledApp b = s.add("Beta", "beta", "Applications/Beta.AppImage", 6000);
        // With the application's 5000 bytes this gives the 7 KB named in the dialog, because a
        // leftover that is not shared starts ticked.
        s.leftover("alpha", ".config/Alpha/settings.json", 2000);
        s.outcomes["alpha"] = gone(a, 7000);
        s.outcomes["beta"] = gone(b, 6000);
        const OrphanResidue byId = s.orphan(".config/com.gone.app", "com.gone.app", OrphanResidue::Reason::bundleID);
        const OrphanResidue byName = s.orphan(".cache/gonetool", "gonetool", OrphanResidue::Reason::nameOnly);
        s.build();
        s.show();

        // Preference on: the dialog, with the app's size and its ticked leftovers, focus on "取消".
        s.select(a);
        s.view->uninstallButton()->click();
        QCOMPARE(s.model()->confirmTarget(), OptionalApp(a));
        QTRY_VERIFY(s.alert());
        QCOMPARE(s.alert()->titleLabel()->text(), QString("卸载 Alpha？"));
        QCOMPARE(s.alert()->messageLabel()->text(),
            QString("应用本体与勾选的残留项会移到废纸篓；需要管理员权限的系统级残留会被永久删除（7 KB）。"));
        // Shown explicitly, since focus can only settle in a visible window.
        s.alert()->show();
        QTRY_VERIFY(s.alert()->cancelButton()->hasFocus());
        s.save("uninstaller_confirm_uninstall.png", s.alert());
        s.alert()->cancelButton()->click();
        QTRY_VERIFY(!s.alert());
        // Cancelling also clears the target in the model, so no removal is left waiting for an
        // answer.
        QCOMPARE(s.model()->confirmTarget(), OptionalApp());
        QVERIFY(s.removed.isEmpty());

        // Running: the dialog says it will be quit before it goes.
        s.running.insert("alpha");
        s.view->uninstallButton()->click();
        QTRY_VERIFY(s.alert());
        QCOMPARE(s.alert()->messageLabel()->text(),
            QString("应用本体与勾选的残留项会移到废纸篓；需要管理员权限的系统级残留会被永久删除（7 KB）。 "
                    "Alpha 正在运行，卸载前会先退出。"));
        s.save("uninstaller_confirm_running.png", s.alert());
        s.alert()->cancelButton()->click();
        QTRY_VERIFY(!s.alert());
        QVERIFY(s.removed.isEmpty());

        // A batch asks even with the preference off.
        s.prefs->setConfirmBeforeClean(false);
        s.view->toggleBatchMode();
        // In batch mode the same activation ticks the row instead of selecting the application for
        // the pane.
        s.view->appList()->activate(s.view->appRows()->rowOf(b.url));
        s.view->batchUninstall()->click();
        // The batch dialog is up when click() returns, so it is checked without waiting.
        QVERIFY(s.alert());
        QCOMPARE(s.alert()->titleLabel()->text(), QString("批量卸载选中的应用？"));
        QCOMPARE(s.alert()->messageLabel()->text(),
            QString("将卸载选中的 1 个应用本体，不会自动删除残留文件；残留可在之后用「扫描已卸载残留」清理。"));
        s.save("uninstaller_confirm_batch.png", s.alert());
        s.alert()->confirm();
        // Only Beta was ticked. Alpha is still the selected application of the pane and must not
        // be taken along.
        QTRY_COMPARE(s.removed, QStringList({ "beta" }));
        QTRY_VERIFY(!s.model()->batchWorking());
        QTRY_COMPARE(s.host.toasts.size(), 1);
        QCOMPARE(s.host.toasts.last().second, ToastAction::emptyTrash());
        s.view->toggleBatchMode();

        // Orphans: by identifier alone, no dialog; with a name-guessed one ticked, the dialog counts it.
        s.view->pressOrphanEntry();
        QTRY_VERIFY(s.model()->orphanScanned() && !s.model()->orphanScanning());
        // The preference is still off from the batch above. What makes this clean ask is the entry
        // whose reason is nameOnly.
        s.model()->setSelectedOrphans({ byId.url, byName.url });
        s.view->orphanCleanButton()->click();
        QVERIFY(s.alert());
        QCOMPARE(s.alert()->titleLabel()->text(), QString("清理选中的残留？"));
        QCOMPARE(s.alert()->messageLabel()->text(),
            QString("将清理 2 项残留，其中 1 项为「按名称推测」，可能误删其他应用的数据。请确认后再继续。"));
        s.save("uninstaller_confirm_orphans.png", s.alert());
        s.alert()->cancelButton()->click();
        QTRY_VERIFY(!s.alert());
        QVERIFY(s.cleaned.isEmpty());
        s.model()->setSelectedOrphans({ byId.url });
        // Makes the clean report freed bytes with nothing in the Trash, so the toast reads as
        // freed space and carries no action.
        s.cleanTrashes = false;
        s.view->orphanCleanButton()->click();
        QVERIFY(!s.alert());
        QTRY_COMPARE(s.cleaned.size(), 1);
        QCOMPARE(s.cleaned.first().first().url, byId.url);
        QTRY_COMPARE(s.host.lastToast(), QString("已释放 100 字节"));
        QCOMPARE(s.host.toasts.last().second, ToastAction());
    }

    // A Flatpak goes through its own tool: the dialog does not promise the Trash.
    void flatpakMessage()
    {
        Screen s;
        const InstalledApp a = s.add("Flat", "org.example.Flat", ".local/share/flatpak/app/org.example.Flat", 1000);
        s.build();
        s.show();
        // The fixture plans appImage; a Flatpak plan is taken from a model whose plan says so.
        delete s.view;
        s.view = nullptr;
        // Only the services used on the way to the dialog are filled in. The removal itself has
        // none, which holds because the dialog is cancelled at the end.
        UninstallerModel::Services sv;
        sv.scanInstalled = [&s] { return s.installed; };
        sv.plan = [](const InstalledApp& x, const AppList&) {
            RemovalPlan p;
            p.kind = RemovalPlan::Kind::flatpak;
            p.target = x.url;
            p.flatpakId = x.bundleID;
            return p;
        };
        sv.measure = [](const InstalledApp& x, const RemovalPlan&) { return x.size; };
        sv.findLeftovers = [](const InstalledApp&, const RemovalPlan&) { return EntryList {}; };
        sv.sharedLeftovers = [](const InstalledApp&, const EntryList&, const AppList&) { return PathSet {}; };
        sv.appLoginItems = [](QString, QString, Path) -> QCoro::Task<LoginItemList> { co_return {}; };
        // Answers yes for the id the plan carries, so the message has to contain the line about
        // quitting first. The 1 KB in it is the application alone, as no leftovers are found.
        sv.running = [](const InstalledApp&, const RemovalPlan& p, bool) { return p.flatpakId == "org.example.Flat"; };
        sv.history = s.history.get();
        s.view = new UninstallerView(s.host, new UninstallerModel(sv), *s.prefs);
        s.show();
        s.select(a);
        s.view->uninstallButton()->click();
        QTRY_VERIFY(s.alert());
        QCOMPARE(s.alert()->messageLabel()->text(),
            QString("应用会通过 Flatpak 卸载，不经过废纸篓；勾选的残留项会移到废纸篓（1 KB） "
                    "Flat 正在运行，卸载前会先退出。"));
        s.alert()->cancelButton()->click();
    }

    // A size arrival repaints its own row; sorted by size the rows move in place, with no reset of the list.
    void sizeArrivals()
    {
        // Shared between the test and the measure lambda, so new figures can be given to the same
        // model later on.
        auto sizes = std::make_shared<QHash<QString, qint64>>(
            QHash<QString, qint64> { { "a", 100 }, { "b", 200 }, { "c", 300 } });
        UninstallerModel::Services sv;
        sv.scanInstalled = [] {
            AppList list;
            for (const char* id : { "a", "b", "c" }) {
                InstalledApp x;
                x.name = QString::fromLatin1(id).toUpper();
                x.bundleID = QString::fromLatin1(id);
                x.url = Path(std::string("/apps/") + id);
                list.append(x);
            }
            return list;
        };
        sv.plan = [](const InstalledApp& x, const AppList&) {
            RemovalPlan p;
            p.kind = RemovalPlan::Kind::appImage;
            p.target = x.url;
            return p;
        };
        sv.measure = [sizes](const InstalledApp& x, const RemovalPlan&) { return sizes->value(x.bundleID); };
        // No view here: the list model is attached directly to the model, so the signals counted
        // below come from the model's changes and not from widgets.
        UninstallerModel model(sv);
        AppListModel rows(&model);
        // Runs the event loop until the load is over, the sizes included: the order by size
        // checked next already depends on them.
        QCoro::waitFor(model.load());
        model.setSort(UninstallerModel::SortMode::size);
        const auto order = [&rows] {
            QStringList out;
            for (int r = 0; r < rows.rowCount(); ++r)
                out << rows.app(r).bundleID;
            return out;
        };
        QCOMPARE(order(), QStringList({ "c", "b", "a" }));

        QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
        QSignalSpy moves(&rows, &QAbstractItemModel::layoutChanged);
        // A persistent index is updated when rows move by a layout change. It starts on the last
        // row with 100 bytes and has to end on row 0 once the size is 900.
        const QPersistentModelIndex held = rows.index(rows.rowOf(Path("/apps/a")));
        *sizes = { { "a", 900 }, { "b", 50 }, { "c", 300 } }; // read by the walks only after this
        QCoro::waitFor(model.measureSizes());
        QCOMPARE(order(), QStringList({ "a", "c", "b" }));
        QCOMPARE(resets.count(), 0);
        // Two sizes changed, a from 100 to 900 and b from 200 to 50, and each gives one layout
        // change. c is measured again at 300 and causes none.
        QCOMPARE(moves.count(), 2);
        QCOMPARE(held.row(), 0);

        model.setSort(UninstallerModel::SortMode::name);
        // Created after the change of sort order, so that only the arrival of a size is counted.
        QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
        (*sizes)["b"] = 70;
        QCoro::waitFor(model.measureSizes());
        // Only b has a new figure, 50 to 70. The first and last index of the signal both name its
        // row, so the rows beside it are not repainted.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), rows.rowOf(Path("/apps/b")));
        QCOMPARE(changed.first().at(1).toModelIndex().row(), rows.rowOf(Path("/apps/b")));
        QCOMPARE(rows.app(rows.rowOf(Path("/apps/b"))).size, qint64(70));
    }

    // Pairs an identifier and a path with the platform they are judged on. On macOS the identifier
    // needs exactly 32 letters after its prefix, so 31 and 33 are refused, while the folder of web
    // apps is enough by itself. On Linux the letters have to lie between a and p, so one q at the
    // front is enough to refuse the id.
    void webApps_data()
    {
        QTest::addColumn<bool>("macos");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("web");
        const QString a32(32, u'a');
        QTest::newRow("32 letters") << true << "com.google.Chrome.app." + a32 << "/Applications/X.app" << true;
        QTest::newRow("31 letters") << true << "com.google.Chrome.app." + QString(31, u'a') << "/Applications/X.app"
                                    << false;
        QTest::newRow("33 letters") << true << "com.google.Chrome.app." + QString(33, u'a') << "/Applications/X.app"
                                    << false;
        QTest::newRow("upper case") << true << "com.google.Chrome.app." + QString(32, u'Q') << "/Applications/X.app"
                                    << true;
        QTest::newRow("web apps folder") << true << "com.example"
                                         << "/Users/u/Applications/Apps.localized/X.app" << true;
        QTest::newRow("plain") << true << "com.example.app"
                               << "/Applications/X.app" << false;
        QTest::newRow("chromium id") << false << "chrome-" + QString("abcdefghijklmnopabcdefghijklmnop") + "-Default"
                                     << "/home/u/.local/share/applications/x.desktop" << true;
        QTest::newRow("letter past p") << false << "chrome-" + QString("qbcdefghijklmnopabcdefghijklmnop") + "-Default"
                                       << "/home/u/.local/share/applications/x.desktop" << false;
        QTest::newRow("epiphany") << false << "org.gnome.Epiphany.WebApp_3a1b"
                                  << "/home/u/x.desktop" << true;
        QTest::newRow("linux plain") << false << "org.gnome.Epiphany"
                                     << "/usr/share/applications/x.desktop" << false;
    }
    void webApps()
    {
        QFETCH(bool, macos);
        QFETCH(QString, id);
        QFETCH(QString, path);
        QFETCH(bool, web);
        // The profile is process-wide and decides which rules apply, so both sets of rules can be
        // tested on either system. It is reset at the end for the tests that follow.
        platform::Profile::setCurrent(macos ? platform::Profile::macos() : platform::Profile::linux());
        InstalledApp a;
        a.bundleID = id;
        a.url = Path(path.toStdString());
        a.version = "2.1";
        QCOMPARE(AppRow::isWebApp(a), web);
        RemovalPlan plan;
        plan.kind = RemovalPlan::Kind::bundle;
        plan.target = a.url;
        QCOMPARE(AppRow::versionLine(a, plan), web ? QString("v2.1 · 网页应用") : QString("v2.1"));
        platform::Profile::resetCurrent();
    }

    // Duplicate names (any case) show their paths; the version line of a read-only package says so; sizes
    // show "…" until measured.
    void rows()
    {
        Screen s;
        // The two names differ only in case and still count as duplicates; duplicateNames() holds
        // them once, in lower case.
        const InstalledApp one = s.add("Editor", "editor.one", "Applications/Editor.AppImage", 0);
        const InstalledApp two = s.add("editor", "editor.two", "opt-copy/Editor.AppImage", 4000);
        const InstalledApp other = s.add("Viewer", "viewer", "Applications/Viewer.AppImage", 3000);
        s.readOnly.insert("viewer");
        s.build();
        s.show();
        AppListModel* rows = s.view->appRows();
        QVERIFY(rows->showsPath(rows->rowOf(one.url)));
        QVERIFY(rows->showsPath(rows->rowOf(two.url)));
        QVERIFY(!rows->showsPath(rows->rowOf(other.url)));
        QCOMPARE(s.model()->duplicateNames(), QSet<QString>({ "editor" }));
        // Rows that show their location are taller; the others keep the one height.
        AppListView* list = s.view->appList();
        QVERIFY(!list->uniformItemSizes());
        QCOMPARE(list->visualRect(rows->index(rows->rowOf(one.url))).height(), AppListView::rowHeight(true) + 2);
        QCOMPARE(list->visualRect(rows->index(rows->rowOf(other.url))).height(), AppListView::rowHeight(false) + 2);
        s.save("uninstaller_duplicate_names.png");
        // Zero and negative sizes both count as not measured yet.
        QCOMPARE(AppRow::sizeText(0), QString("…"));
        QCOMPARE(AppRow::sizeText(-4), QString("…"));
        QCOMPARE(AppRow::sizeText(4000), QString("4 KB"));
        QCOMPARE(AppRow::versionLine(other, s.model()->planFor(other)), QString("v1.0 · 软件包"));
        // An application that states no version says so, never "v—".
        InstalledApp unknown = other;
        // Three ways of stating no version: a null string, a lone dash and a blank. All must lead
        // to the same text.
        for (const QString& none : { QString(), QStringLiteral("\u2014"), QStringLiteral(" ") }) {
            unknown.version = none;
            QCOMPARE(AppRow::versionLine(unknown, s.model()->planFor(other)), QString("版本未知 · 软件包"));
            QCOMPARE(AppRow::versionText(none), QString("版本未知"));
        }
        QCOMPARE(AppRow::versionText("2.1"), QString("v2.1"));
        const QString home = displayPath(s.tree.home());
        // The home path is replaced wherever it occurs and not only at the front. With a home of
        // /h the input /h/a/h/b becomes ~/a~/b.
        QCOMPARE(AppRow::homeTilde(home + "/a" + home + "/b"), QString("~/a~/b"));
        QCOMPARE(AppRow::homeTilde(displayPath(two.url)), QString("~/opt-copy/Editor.AppImage"));
    }

    // A read-only application: its leftovers without marks, the plan's reason in the footer, no uninstall;
    // in batch mode its row does nothing and select-all skips it.
    void readOnlyApp()
    {
        Screen s;
        const InstalledApp pkg = s.add("Viewer", "viewer", "usr-share/applications/viewer.desktop", 3000);
        const InstalledApp a = s.add("Alpha", "alpha", "Applications/Alpha.AppImage", 5000);
        s.readOnly.insert("viewer");
        s.leftover("viewer", ".config/viewer/rc", 1000);
        s.build();
        s.show();
        s.select(pkg);
        QCOMPARE(s.view->footerText()->text(), s.model()->planFor(pkg).readOnlyReason());
        QVERIFY(s.view->footerText()->text().contains("viewer"));
        QVERIFY(!s.view->uninstallButton()->isEnabled());
        QVERIFY(!s.view->leftoverRows()->checkable());
        // Row 0 is the section header, so the single leftover is on row 1.
        const int row = 1;
        QCOMPARE(s.view->leftoverRows()->item(row).kind, ResidueListModel::Kind::leftover);
        // The place where a mark would be hits nothing, because a list that is not checkable has
        // no marks to click.
        QCOMPARE(s.view->leftoverList()->hitAt(row, s.view->leftoverList()->centreOf(row, ResidueListView::Hit::mark)),
            ResidueListView::Hit::none);
        // The reveal arrow is named for assistive technology and reachable from the row's menu.
        QCOMPARE(s.view->leftoverRows()->index(row).data(Qt::AccessibleDescriptionRole).toString(),
            ResidueListView::revealLabel());
        QCOMPARE(ResidueListView::revealLabel(), localized("在访达中显示"));
        QList<QUrl> opened;
        // Replaces the process-wide opener so that no real window opens. The lambda refers to the
        // local list opened, so the opener has to be put back before that list goes out of scope.
        platform::Reveal::setOpener([&opened](const QUrl& url) {
            opened << url;
            return true;
        });
        QSignalSpy revealed(s.view->leftoverList(), &ResidueListView::revealRequested);
        // The caller owns the menu returned, hence the unique_ptr.
        std::unique_ptr<QMenu> menu(s.view->leftoverList()->contextMenuAt(row));
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), ResidueListView::revealLabel());
        menu->actions().first()->trigger();
        QCOMPARE(revealed.count(), 1);
        QCOMPARE(revealed.first().first().value<Path>(), s.view->leftoverRows()->entry(row).url);
        QTRY_COMPARE(opened.size(), 1); // no file manager on the test's bus: the folder is opened
        platform::Reveal::setOpener({});
        QVERIFY(!s.view->leftoverList()->contextMenuAt(0)); // the section header has none
        // Over the arrow the list shows its name as a tool tip; elsewhere on the row none.
        ResidueListView* list = s.view->leftoverList();
        const QPoint arrow = list->centreOf(row, ResidueListView::Hit::reveal);
        QCOMPARE(list->toolTipAt(row, arrow), ResidueListView::revealLabel());
        QVERIFY(list->toolTipAt(row, list->visualRect(s.view->leftoverRows()->index(row)).center()).isEmpty());
        // Item views receive their help events at the viewport, so the event is sent there, with
        // the position in viewport coordinates and once more in global ones.
        QHelpEvent help(QEvent::ToolTip, arrow, list->viewport()->mapToGlobal(arrow));
        QApplication::sendEvent(list->viewport(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), ResidueListView::revealLabel());
        QToolTip::hideText();
        // Calls the handler directly. A click on the disabled button would do nothing and so would
        // not show that the handler refuses as well.
        s.view->pressUninstall();
        QVERIFY(!s.alert());
        QVERIFY(s.removed.isEmpty());

        s.view->toggleBatchMode();
        s.view->appList()->activate(s.view->appRows()->rowOf(pkg.url));
        QVERIFY(s.model()->batchSelection().empty());
        s.view->batchSelectAll()->click();
        QCOMPARE(s.model()->batchSelection(), PathSet({ a.url }));
        QCOMPARE(s.view->batchCount()->text(), QString("已选 1 个"));
        // Leaving and entering batch mode starts empty.
        s.view->toggleBatchMode();
        s.view->toggleBatchMode();
        QVERIFY(s.model()->batchSelection().empty());
    }

    // A packaged application: the pane lists every package its removal takes, with sizes; the confirmation names
    // them all and says they come back through the package manager. An essential package is refused with its
    // reason and cannot be pressed.
    void packagePane()
    {
        Screen s;
        const InstalledApp note
            = s.add("NoteForge", "noteforge", "usr-share/applications/noteforge.desktop", 3'900'000);
        const InstalledApp core
            = s.add("Core Tools", "coreutils", "usr-share/applications/coreutils.desktop", 18'000'000);
        s.leftover("noteforge", ".config/NoteForge/settings.ini", 4'000);
        PackagePlan ok;
        ok.requested = { "noteforge" };
        // Sizes are shown in decimal units: 251 × 1024 is 257,024 bytes and reads 257 KB, and 3650
        // × 1024 is 3,737,600 bytes and reads 3.7 MB. The footer takes their sum plus the leftover
        // of 4,000, not the size given for the application.
        ok.removed = { { "noteforge-data", 251 * 1024 }, { "noteforge", 3650 * 1024 } };
        s.packagePlans["noteforge"] = ok;
        PackagePlan refused;
        refused.requested = { "coreutils" };
        refused.removed = { { "coreutils", 18062 * 1024 } };
        // Setting the refusal is what makes the plan unusable; the text itself reaches the screen
        // unchanged, in the package section and in the footer.
        refused.refusal = "将被移除的 coreutils 是系统必需的软件包（Essential），已拒绝卸载";
        s.packagePlans["coreutils"] = refused;
        s.build();
        s.show();

        s.select(note);
        // The simulation runs after the selection, on its own, so select() returning does not mean
        // the package list is there.
        QTRY_VERIFY(!s.model()->simulatingPackages());
        QVERIFY(s.view->packageSection()->isVisible());
        QCOMPARE(s.view->packageList()->text(), QString("noteforge-data · 257 KB\nnoteforge · 3.7 MB"));
        QVERIFY(s.view->packageRefusal()->isHidden());
        QVERIFY(s.view->uninstallButton()->isEnabled());
        // Every package of the plan is freed, beside the chosen leftover.
        QCOMPARE(s.view->footerText()->text(), fill(localized("将释放 {0}"), { formatBytes(ok.totalSize() + 4'000) }));
        s.save("uninstaller_package_removal.png");
        s.view->uninstallButton()->click();
        QTRY_VERIFY(s.alert());
        const QString message = s.alert()->messageLabel()->text();
        QVERIFY2(message.contains("noteforge-data、noteforge"), qPrintable(message));
        QVERIFY(message.contains("可以用软件包管理器重新安装"));

        s.alert()->cancelButton()->click();
        QTRY_VERIFY(!s.alert());
        s.select(core);
        QTRY_VERIFY(!s.model()->simulatingPackages());
        QVERIFY(s.view->packageRefusal()->isVisible());
        QCOMPARE(s.view->packageRefusal()->text(), *refused.refusal);
        QCOMPARE(s.view->footerText()->text(), *refused.refusal);
        QVERIFY(!s.view->uninstallButton()->isEnabled());
        s.save("uninstaller_package_refused.png");
        // The handler has to refuse by itself too, as the disabled button is bypassed here.
        s.view->pressUninstall();
        QVERIFY(!s.alert());
        QVERIFY(s.removed.isEmpty());
    }

    // The detail pane with a file section, a startup section, a shared tag and a login item, in both looks.
    void detailPane()
    {
        Screen s;
        const InstalledApp a = s.add("Alpha", "org.example.Alpha", "Applications/Alpha.AppImage", 52'000'000);
        s.add("Viewer", "viewer", "usr-share/applications/viewer.desktop", 3'000'000);
        s.add("Beta", "beta", "Applications/Beta.AppImage", 0);
        s.readOnly.insert("viewer");
        const ScanEntry cfg = s.leftover("org.example.Alpha", ".config/Alpha/settings.json", 12'000);
        const ScanEntry cache = s.leftover("org.example.Alpha", ".cache/Alpha/blob", 3'400'000);
        const ScanEntry sharedOne = s.leftover("org.example.Alpha", ".local/share/fonts/shared.ttf", 800'000);
        const ScanEntry unit = s.leftover("org.example.Alpha", ".config/systemd/user/alpha-sync.service", 500);
        s.shared["org.example.Alpha"] = { sharedOne.url };
        s.loginItems["org.example.Alpha"]
            = { { "Alpha 助手", s.tree.path(".config/autostart/alpha.desktop").native().c_str() },
                  { "Alpha 托盘", QString() } };
        // Changes Alpha, which was added first, and does so before build() so that the load picks
        // it up. At 200 days it is past the 90 that the last tag names. The copy in a does not
        // have this date, but it only serves for selecting.
        s.installed[0].lastUsed = QDateTime::currentDateTimeUtc().addDays(-200);
        s.build();
        s.show();
        s.select(a);
        QCOMPARE(s.view->appName()->text(), QString("Alpha"));
        QCOMPARE(s.view->appBundleID()->text(), QString("org.example.Alpha"));
        const QStringList tags = tagTexts(s.view->appTags());
        QCOMPARE(tags.size(), 5);
        QCOMPARE(tags[0], QString("v1.0"));
        QCOMPARE(tags[1], QString("52 MB"));
        QVERIFY(tags[2].startsWith("安装于 "));
        QVERIFY(tags[3].startsWith("最近使用 "));
        QCOMPARE(tags[4], QString("90 天未使用"));
        QVERIFY(!s.view->fullDiskAccessBanner()->isVisible());
        ResidueListModel* rows = s.view->leftoverRows();
        QStringList kinds;
        for (int r = 0; r < rows->rowCount(); ++r)
            kinds << rows->text(r);
        // The files add up to 12,000 + 3,400,000 + 800,000 = 4,212,000 bytes, shown as 4.2 MB. The
        // startup section counts the unit and both login items, but only the unit has a size. An
        // item with a path is still listed by its name.
        QCOMPARE(kinds,
            QStringList({ "残留文件 3 项 · 4.2 MB", "~/.config/Alpha/settings.json", "~/.cache/Alpha/blob",
                "~/.local/share/fonts/shared.ttf", "启动项 3 项 · 500 字节",
                "~/.config/systemd/user/alpha-sync.service", "Alpha 助手", "Alpha 托盘" }));
        // Shared starts unticked; ticking it raises the footer by its size.
        QVERIFY(!s.model()->selectedLeftovers().count(sharedOne.url));
        // 52,000,000 for the application plus 12,000, 3,400,000 and 500 for the ticked leftovers
        // is 55,412,500. Ticking the shared 800,000 below makes it 56,212,500, hence 56.2 MB.
        QCOMPARE(s.view->footerText()->text(), QString("将释放 55.4 MB"));
        clearOfToasts(s.view->footerText(), s.view->uninstallButton(), s.view);
        ResidueListView* list = s.view->leftoverList();
        // A real mouse event at the centre of the mark, so the hit test of the list is covered
        // along with the toggle.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->centreOf(3, ResidueListView::Hit::mark));
        QVERIFY(s.model()->selectedLeftovers().count(sharedOne.url));
        QCOMPARE(s.view->footerText()->text(), QString("将释放 56.2 MB"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->centreOf(7, ResidueListView::Hit::mark));
        // Login items are selected by a key made of name and path with a bar between them. This
        // one has no path, so its key ends with the bar.
        QVERIFY(!s.model()->selectedLoginItems().contains("Alpha 托盘|"));
        Q_UNUSED(cfg);
        Q_UNUSED(cache);
        Q_UNUSED(unit);
        s.save("uninstaller_detail_light.png");
        // Read before the look changes, so the last check can prove that the colour really became
        // another one.
        const QColor lightFilter = s.view->unusedBox()->palette().color(QPalette::WindowText);
        Theme::setAppearance(s.view, Appearance::dark);
        s.save("uninstaller_detail_dark.png");
        // The filter's label follows the look it is painted in.
        QCOMPARE(s.view->unusedBox()->palette().color(QPalette::WindowText),
            Theme::textSecondary().resolve(s.view->unusedBox()));
        QVERIFY(s.view->unusedBox()->palette().color(QPalette::WindowText) != lightFilter);
    }

    // Full Disk Access granted while away reloads the leftovers once; a second activation does nothing.
    void fullDiskAccessReload()
    {
        Screen s;
        const InstalledApp a = s.add("Alpha", "alpha", "Applications/Alpha.AppImage", 5000);
        s.host.access = FullDiskAccess::Status::denied;
        s.build();
        // No refused path is reported, so the banner shows without its action button.
        s.view->setRefusedProbe([] { return std::optional<Path>(); });
        s.show();
        s.select(a);
        QVERIFY(!s.view->fdaGranted());
        QVERIFY(s.view->fullDiskAccessBanner()->isVisible());
        QVERIFY(!s.view->fullDiskAccessBanner()->actionButton()->isVisible());
        QCOMPARE(s.searches, 1);
        s.host.access = FullDiskAccess::Status::granted;
        // Emits the application's own signal to play the user's return from the system settings;
        // the test does not need a real change of focus.
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QTRY_COMPARE(s.searches, 2);
        QTRY_VERIFY(!s.model()->loadingLeftovers());
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        // Gives a reload that should not happen the chance to start, so that the unchanged count
        // means something.
        QApplication::processEvents();
        QCOMPARE(s.searches, 2);
        QVERIFY(s.view->fdaGranted());
        QVERIFY(!s.view->fullDiskAccessBanner()->isVisible());
    }

    // A request pending at the first appearance is taken and cleared; one arriving later too; each once.
    void pendingRequest()
    {
        Screen s;
        s.build();
        const UninstallRequest first { QUuid::createUuid(), "Gone", "gone", s.tree.path("t/Gone.AppImage"), {} };
        // Put into the host before the view is shown, as a request that came while the screen was
        // not open.
        s.host.pendingUninstall = first;
        s.show();
        QCOMPARE(s.host.uninstallClears, 1);
        QVERIFY(!s.host.pendingUninstall);
        QCOMPARE(s.model()->trashed()->id, first.id);
        const UninstallRequest second { QUuid::createUuid(), "Other", "other", s.tree.path("t/Other.AppImage"), {} };
        s.host.setUninstallRequest(second);
        QCOMPARE(s.model()->trashed()->id, second.id);
        QCOMPARE(s.host.uninstallClears, 2);
        // Showing the view again must not take a request a second time, so the number of clears
        // stays at 2.
        s.view->hide();
        s.view->show();
        QCOMPARE(s.host.uninstallClears, 2);
    }

    // While a batch runs, no other removal starts: the pane's button, the orphan clean and the model refuse.
    void batchBlocksOtherRemovals()
    {
        Screen s;
        const InstalledApp a = s.add("Alpha", "alpha", "Applications/Alpha.AppImage", 5000);
        const InstalledApp b = s.add("Beta", "beta", "Applications/Beta.AppImage", 6000);
        s.outcomes["alpha"] = gone(a, 5000);
        s.outcomes["beta"] = gone(b, 6000);
        s.orphan(".config/com.gone.app", "com.gone.app", OrphanResidue::Reason::bundleID);
        // Started but not finished, so the batch's first removal stays suspended and the busy
        // state can be examined for as long as the test needs.
        s.gate = std::make_shared<QFutureInterface<void>>();
        s.gate->reportStarted();
        s.build();
        s.prefs->setConfirmBeforeClean(false);
        s.show();
        s.select(a);
        s.view->toggleBatchMode();
        s.view->batchSelectAll()->click();
        s.view->pressBatchUninstall();
        QVERIFY(s.alert());
        s.alert()->confirm();
        QTRY_VERIFY(s.model()->batchWorking());
        QCOMPARE(s.view->batchCount()->text(), QString("正在卸载 0/2…"));
        QVERIFY(!s.view->batchUninstall()->isEnabled());
        QVERIFY(!s.view->uninstallButton()->isEnabled());
        s.save("uninstaller_batch_running.png");
        s.view->pressUninstall();
        // A QCoro task runs from the moment of the call, so no co_await is needed for the model to
        // reach its refusal.
        QCoro::Task<> direct = s.model()->uninstall(a);
        Q_UNUSED(direct);
        QApplication::processEvents();
        // Just the batch's first removal is recorded. The second waits for the first to end, and
        // neither the press nor the direct call added one.
        QCOMPARE(s.removed, QStringList({ "alpha" }));

        s.model()->setSelectedOrphans({ s.orphans.first().url });
        QCoro::Task<> orphanClean = s.model()->cleanOrphans();
        Q_UNUSED(orphanClean);
        QApplication::processEvents();
        QVERIFY(s.cleaned.isEmpty());

        // Lets Alpha's removal resume. Beta then finds the gate already finished and is not held.
        s.gate->reportFinished();
        QTRY_VERIFY(!s.model()->batchWorking());
        QCOMPARE(s.removed, QStringList({ "alpha", "beta" }));
        // The batch tells its result in one toast, not one per application.
        QTRY_COMPARE(s.host.toasts.size(), 1);
    }

    // The orphan panel: groups with the administrator section, both notices, select-all, group marks, and
    // the scanning state with its stop.
    void orphanPanel()
    {
        Screen s;
        s.orphan(".config/com.gone.app", "com.gone.app", OrphanResidue::Reason::bundleID);
        s.orphan(".cache/com.gone.app", "com.gone.app", OrphanResidue::Reason::bundleID);
        s.orphan(".cache/gonetool", "gonetool", OrphanResidue::Reason::nameOnly);
        s.orphan("srv/gone-daemon.service", "gone-daemon", OrphanResidue::Reason::service, true);
        s.build();
        s.show();
        QCOMPARE(s.view->orphanEntry()->subtitle(), QString("应用已删除但数据还在"));
        // Set before the press, so the scan cannot end before the scanning state has been looked
        // at.
        s.holdScan->store(true);
        s.view->pressOrphanEntry();
        QTRY_VERIFY(s.model()->orphanScanning());
        QCOMPARE(s.view->orphanContent()->currentWidget(), s.view->orphanProgress());
        QCOMPARE(s.view->orphanEntry()->subtitle(), QString("点击停止扫描"));
        QVERIFY(!s.view->orphanRescan()->isEnabled());
        QVERIFY(!s.view->orphanSelectAll()->isVisible());
        s.save("uninstaller_orphans_scanning.png");
        s.view->orphanStop()->click();
        // The stop only cancels the token; the scan is over when the worker has noticed it, which
        // is why the end is awaited next.
        QVERIFY(s.model()->orphanToken()->cancelled());
        QTRY_VERIFY(!s.model()->orphanScanning());
        QVERIFY(s.model()->orphanIncomplete());

        QCOMPARE(s.view->orphanContent()->currentWidget(), s.view->orphanList());
        QVERIFY(s.view->incompleteNotice()->isVisible());
        QVERIFY(s.view->nameOnlyNotice()->isVisible());
        QCOMPARE(s.view->orphanCountTag()->text(), QString("4 项 · 400 字节"));
        ResidueListModel* rows = s.view->orphanRows();
        QStringList texts;
        for (int r = 0; r < rows->rowCount(); ++r)
            texts << rows->text(r);
        // The group is headed by the last part of its key, so com.gone.app appears as app.
        QCOMPARE(texts.first(), QString("app"));
        QVERIFY(texts.contains("需要管理员权限"));
        QCOMPARE(texts.last(), QStringLiteral("~/srv/gone-daemon.service"));
        QVERIFY(texts.indexOf("需要管理员权限") > texts.indexOf("gonetool"));
        QVERIFY(!s.view->orphanCleanButton()->isEnabled());
        QCOMPARE(s.view->orphanFooterText()->text(), QString("将释放 0 字节"));

        // The first group's mark ticks it; a row unticks one ("minus"), the mark ticks the rest.
        ResidueListView* list = s.view->orphanList();
        // Row 0 heads the first group and rows 1 and 2 are its entries. The selection goes 2, 1,
        // 2, 0: a partly ticked group is completed by the mark, and only a full one is cleared.
        list->activate(0, ResidueListView::Hit::mark);
        QCOMPARE(s.model()->selectedOrphans().size(), size_t(2));
        list->activate(1, ResidueListView::Hit::mark);
        QCOMPARE(s.model()->selectedOrphans().size(), size_t(1));
        list->activate(0, ResidueListView::Hit::mark);
        QCOMPARE(s.model()->selectedOrphans().size(), size_t(2));
        list->activate(0, ResidueListView::Hit::mark);
        QVERIFY(s.model()->selectedOrphans().empty());
        QCOMPARE(s.view->orphanSelectAll()->text(), QString("全选当前列表"));
        s.view->orphanSelectAll()->click();
        QCOMPARE(s.model()->selectedOrphans().size(), size_t(4));
        QCOMPARE(s.view->orphanSelectAll()->text(), QString("取消全选"));
        QCOMPARE(s.view->orphanFooterText()->text(), QString("将释放 400 字节"));
        clearOfToasts(s.view->orphanFooterText(), s.view->orphanCleanButton(), s.view);
        // Leaves three of four ticked. The button then ticks the remaining one instead of
        // clearing, and clears only when pressed with everything ticked.
        list->activate(1, ResidueListView::Hit::mark);
        s.save("uninstaller_orphans.png");
        s.view->orphanSelectAll()->click();
        QCOMPARE(s.model()->selectedOrphans().size(), size_t(4));
        s.view->orphanSelectAll()->click();
        QVERIFY(s.model()->selectedOrphans().empty());

        // The orphan entry stops a running scan, as the panel's stop button does.
        s.view->orphanRescan()->click();
        QTRY_VERIFY(s.model()->orphanScanning());
        QCOMPARE(s.view->orphanEntry()->subtitle(), QString("点击停止扫描"));
        s.view->orphanEntry()->click();
        QVERIFY(s.model()->orphanToken()->cancelled());
        QTRY_VERIFY(!s.model()->orphanScanning());
        QVERIFY(s.model()->orphanIncomplete());
        QCOMPARE(s.view->orphanEntry()->subtitle(), QString("应用已删除但数据还在"));
        QVERIFY(s.model()->orphanMode());
    }

    // With "清理前再次确认" on, the orphan clean asks first, saying what the password is for; cancelling
    // removes nothing, Return on the focused "清理" removes what was ticked.
    void orphanCleanAsksWhileThePreferenceIsOn()
    {
        // The third orphan needs the administrator, which lets the test compare the plain message
        // with the one that explains the password and the permanent deletion.
        Screen s;
        const OrphanResidue config = s.orphan(".config/com.gone.app", "com.gone.app", OrphanResidue::Reason::bundleID);
        const OrphanResidue cache = s.orphan(".cache/com.gone.app", "com.gone.app", OrphanResidue::Reason::bundleID);
        const OrphanResidue daemon
            = s.orphan("srv/gone-daemon.service", "gone-daemon", OrphanResidue::Reason::service, true);
        s.build();
        s.show();
        s.view->pressOrphanEntry();
        QTRY_VERIFY(s.model()->orphanScanned() && !s.model()->orphanScanning());

        s.model()->setSelectedOrphans({ config.url, cache.url });
        s.view->orphanCleanButton()->click();
        QVERIFY(s.alert());
        QCOMPARE(s.alert()->titleLabel()->text(), QString("清理选中的残留？"));
        QCOMPARE(s.alert()->messageLabel()->text(), QString("将清理 2 项残留，约 200 字节。"));
        s.alert()->cancelButton()->click();
        QTRY_VERIFY(!s.alert());
        QVERIFY(s.cleaned.isEmpty());

        // One entry of each kind at 100 bytes: the total stays 200, while the message splits into
        // 1 removed permanently and 1 moved to the Trash.
        s.model()->setSelectedOrphans({ config.url, daemon.url });
        s.view->orphanCleanButton()->click();
        QVERIFY(s.alert());
        QCOMPARE(s.alert()->messageLabel()->text(),
            QString("将清理 2 项残留，约 200 字节。\n"
                    "其中 1 项需要管理员权限：清理时会要求输入管理员密码，并永久删除，无法从废纸篓恢复。\n"
                    "其余 1 项移到废纸篓，可以放回。"));
        s.alert()->show();
        QTRY_VERIFY(s.alert()->isVisible());
        s.save("uninstaller_confirm_orphans_admin.png", s.alert());
        // The focus starts on the cancel button, so the confirmation takes a Tab first; pressing
        // Return right away would cancel.
        QTest::keyClick(s.alert()->focusWidget(), Qt::Key_Tab);
        QCOMPARE(s.alert()->focusWidget(), s.alert()->confirmButton());
        QTest::keyClick(s.alert()->focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(s.cleaned.size(), 1);
        QStringList sent;
        for (const ScanEntry& e : s.cleaned.first())
            sent << QString::fromStdString(e.url.native());
        // The selection is a set of paths, so the order in which the entries reach the clean is
        // not part of what is tested. Both lists are sorted before they are compared.
        sent.sort();
        QStringList expected { QString::fromStdString(config.url.native()),
            QString::fromStdString(daemon.url.native()) };
        expected.sort();
        QCOMPARE(sent, expected);
    }
};

// The test class with its Q_OBJECT macro is defined in a .cpp file, so the code moc generates for
// it is included by hand right after this line.
QV_TEST_MAIN_WIDGETS(TestUninstallerView)
#include "test_uninstaller_view.moc"
