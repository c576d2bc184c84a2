/*
 * Drives a TrashSentinel against a real Trash folder in a temporary HOME and checks which arrivals
 * it announces. A test puts files in place, starts the watcher, attaches a spy to its checked
 * signal, then changes the Trash with command-line tools or the program's own Trash functions.
 * Each checked signal carries the number of applications that arrived, while the requests list
 * holds what was announced, so the tests can tell "seen but skipped" from "not seen". The order
 * matters: whatever is trashed before start is the quiet baseline, and the spy must exist before
 * the change it is to count.
 */
#include "core/HistoryStore.h"
#include "core/TaskPool.h"
#include "platform/Profile.h"
#include "platform/Trash.h"
#include "shell/NotificationServer.h"
#include "support/TestMain.h"
#include "support/TestTree.h"
#include "uninstaller/TrashSentinel.h"
#include "uninstaller/UninstallerFixture.h"
#include "uninstaller/UninstallerModel.h"

#include <QProcess>

#include <QSignalSpy>
#include <qcoro/qcorotask.h>

#include <sys/stat.h>

using namespace qv;

namespace {

// The watcher over a TestTree HOME with the Linux profile; records come from the real reader, leftovers from
// a table by application name, notifications go to the private bus.
struct Watch {
    test::TestTree tree;
    // Looked up by InstalledApp::name when the watcher asks, so a test may fill it before or after
    // start. A name that isn't here yields an empty list.
    QHash<QString, QList<ScanEntry>> leftovers;
    QList<UninstallRequest> requests;
    // Held by pointer so that a test can fill the Trash before the watcher exists, and so that the
    // destructor can end it ahead of the pool wait.
    std::unique_ptr<TrashSentinel> sentinel;

    Watch() { platform::Profile::setCurrent(platform::Profile::linux()); }
    ~Watch()
    {
        // The order matters. The watcher goes first so that it starts no more work, then the pool
        // is drained, because its tasks may still call the lambdas that point into this object,
        // and only then is the profile reset that such tasks may read.
        sentinel.reset();
        ioPool()->waitForDone();
        platform::Profile::resetCurrent();
    }

    void start(bool inBackground = false)
    {
        TrashSentinel::Services s;
        // Both lambdas capture this, so a Watch has to stay at its address while the watcher
        // lives. The services not set here keep their defaults.
        s.leftovers = [this](const InstalledApp& app) { return leftovers.value(app.name); };
        s.announce = [this](const UninstallRequest& r) { requests.append(r); };
        sentinel = std::make_unique<TrashSentinel>(s);
        inBackground ? sentinel->startInBackground() : sentinel->start();
    }
    Path files() const { return tree.path(".local/share/Trash/files"); }
    Path appImage(const char* rel)
    {
        // The content is only filler of 4096 bytes; the name and the mode set below are what make
        // it look like an application.
        const Path p = tree.file(QString::fromUtf8(rel), 4096);
        ::chmod(p.c_str(), 0755);
        return p;
    }
    // QVERIFY and QCOMPARE return from this helper only. A command that fails marks the test as
    // failed, but the calling test runs on to its next statement.
    static void run(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.start(program, args);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
    }
    static QString text(const Path& p) { return QString::fromStdString(p.native()); }
    // Waits for the next check to be applied and the announcements it started to end.
    bool nextCheck(QSignalSpy& checks, int before)
    {
        // The spy keeps every signal since it was attached, so a check that came before this call
        // counts too and none is missed. With before = 1, for instance, the wait ends as soon as a
        // second check is recorded.
        if (!QTest::qWaitFor([&] { return checks.size() > before; }, qv::test::waitLimitMs))
            return false;
        // Pool work has to end first; the 50 ms of event loop after it then deliver the results
        // that work queued for this thread.
        ioPool()->waitForDone();
        QTest::qWait(50);
        return true;
    }
};

QStringList names(const QList<UninstallRequest>& requests)
{
    QStringList out;
    for (const UninstallRequest& r : requests)
        out << QString::fromStdString(r.appURL.filename().native());
    // Sorted because the order of the announcements within one check is not part of what the tests
    // expect.
    out.sort();
    return out;
}

} // namespace

// Each slot builds its own tree and watcher, so no state passes from one test to the next. A slot
// ending in _data supplies the rows for the slot of the same name without the suffix.
class TestTrashSentinel : public QObject {
    Q_OBJECT

private slots:
    // What is there at start stays quiet; two AppImages in one trash-put give one check and two requests; a
    // put-back and a second trashing announce again; a clash-renamed entry is announced under its own name.
    void arrivals()
    {
        Watch w;
        const Path old = w.appImage("Applications/Old.AppImage");
        Watch::run("trash-put", { Watch::text(old) });
        w.start();
        QVERIFY(w.sentinel->watching());
        QSignalSpy checks(w.sentinel.get(), &TrashSentinel::checked);

        const Path a = w.appImage("Applications/Alpha.AppImage");
        const Path b = w.appImage("Applications/Beta.appimage");
        // A third item in the same command that is no application: it must neither raise the count
        // of 2 below nor appear among the requests.
        w.tree.file("Documents/notes.txt", 10);
        Watch::run("trash-put", { Watch::text(a), Watch::text(b), Watch::text(w.tree.path("Documents/notes.txt")) });
        QVERIFY(w.nextCheck(checks, 0));
        // Waits past the debounce time, so a second check caused by the same command would have
        // shown up before the count is compared.
        QTest::qWait(TrashSentinel::debounceMs + 300);
        QCOMPARE(checks.size(), 1);
        QCOMPARE(checks.first().first().toInt(), 2);
        QCOMPARE(names(w.requests), QStringList({ "Alpha.AppImage", "Beta.appimage" }));
        for (const UninstallRequest& r : std::as_const(w.requests))
            QCOMPARE(r.appURL.parent_path(), w.files());

        // Put back, then trashed again: announced again.
        w.requests.clear();
        QVERIFY(platform::Trash::putBack(w.files() / "Alpha.AppImage", a).ok);
        // The put-back gets a check of its own, with 0 arrivals. Waiting for it before trashing
        // again keeps removal and return from falling into one check, where the name might look
        // unchanged.
        QVERIFY(w.nextCheck(checks, 1));
        QCOMPARE(checks.last().first().toInt(), 0);
        Watch::run("gio", { "trash", Watch::text(a) });
        QVERIFY(w.nextCheck(checks, 2));
        QCOMPARE(names(w.requests), QStringList({ "Alpha.AppImage" }));

        // Another Alpha.AppImage lands under a new entry name; its request points at that entry.
        w.requests.clear();
        // The earlier Alpha.AppImage is still in the Trash, so its entry name is taken and the
        // tool has to choose another.
        const Path again = w.appImage("Applications/Alpha.AppImage");
        Watch::run("trash-put", { Watch::text(again) });
        QVERIFY(w.nextCheck(checks, 3));
        QCOMPARE(w.requests.size(), 1);
        const Path entry = w.requests.first().appURL;
        QVERIFY(entry.filename() != "Alpha.AppImage");
        // The display name follows the original path, not the entry: whatever suffix the tool
        // added, the application is still called Alpha.
        QCOMPARE(w.requests.first().appName, QString("Alpha"));
        QVERIFY(std::filesystem::is_regular_file(entry));
        QCOMPARE(entry.parent_path(), w.files());
    }

    // Started at once or from the pool, on a fresh account or over a Trash holding an application: the folders
    // are made (0700), the watch comes up, what was there stays quiet and the next arrival is announced.
    void startMakesTheTrashAndWatches_data()
    {
        QTest::addColumn<bool>("fromPool");
        QTest::addColumn<bool>("appThere");
        QTest::newRow("at once, no Trash yet") << false << false;
        QTest::newRow("from the pool, no Trash yet") << true << false;
        QTest::newRow("from the pool, an application there") << true << true;
    }

    void startMakesTheTrashAndWatches()
    {
        QFETCH(bool, fromPool);
        QFETCH(bool, appThere);
        Watch w;
        QVERIFY(!std::filesystem::exists(w.files()));
        // Here trash-put creates the Trash folders itself, so this row covers a start over
        // existing folders; the other rows leave their creation to the watcher.
        if (appThere)
            Watch::run("trash-put", { Watch::text(w.appImage("Applications/Old.AppImage")) });
        w.start(fromPool);
        // A direct start must be watching when it returns. A start from the pool gets there later,
        // so the next check retries while the event loop runs.
        if (!fromPool)
            QVERIFY(w.sentinel->watching());
        QTRY_VERIFY(w.sentinel->watching());
        for (const char* part : { "files", "info" }) {
            struct stat st { };
            QCOMPARE(::stat(w.tree.path(QString(".local/share/Trash/") + part).c_str(), &st), 0);
            QCOMPARE(int(st.st_mode & 0777), 0700);
        }
        // Attached once the watch is up, so the count of 1 below belongs to the new file and not
        // to the start.
        QSignalSpy checks(w.sentinel.get(), &TrashSentinel::checked);
        Watch::run("gio", { "trash", Watch::text(w.appImage("Applications/Fresh.AppImage")) });
        QVERIFY(w.nextCheck(checks, 0));
        QCOMPARE(checks.last().first().toInt(), 1);
        QCOMPARE(names(w.requests), QStringList({ "Fresh.AppImage" }));
    }

    // What this process moved to the Trash itself (the uninstaller's removal) is skipped, once.
    void ownMovesAreSkipped()
    {
        Watch w;
        w.start();
        QSignalSpy checks(w.sentinel.get(), &TrashSentinel::checked);
        const Path app = w.appImage("Applications/Demo.AppImage");
        QVERIFY(platform::Trash::moveToTrash(app).ok);
        QVERIFY(w.nextCheck(checks, 0));
        // The count is 1 although nothing is announced: the arrival was noticed and then skipped,
        // which an empty request list alone would not show.
        QCOMPARE(checks.last().first().toInt(), 1);
        QVERIFY(w.requests.isEmpty());
        // Put back and dragged there by the user: announced.
        QVERIFY(platform::Trash::putBack(w.files() / "Demo.AppImage", app).ok);
        // The skip was used up by the first arrival. After this check has seen the file leave, the
        // same path trashed by another program counts as the user's doing.
        QVERIFY(w.nextCheck(checks, 1));
        Watch::run("trash-put", { Watch::text(app) });
        QVERIFY(w.nextCheck(checks, 2));
        QCOMPARE(names(w.requests), QStringList({ "Demo.AppImage" }));
    }

    // An uninstall through the model moves the AppImage, its menu entry and its settings to the Trash, and the
    // watcher says nothing of it; the same stand-in trashed by the user afterwards is announced.
    void uninstallThroughTheModel()
    {
        test::UninstallerHost host;
        HistoryStore history(host.tree.path("history.json"));
        const Path appImage = host.program(host.tree.path("~/Applications/Demo.AppImage"));
        host.desktopEntry(
            QStringLiteral("appimagekit-demo"), QStringLiteral("Demo"), QString::fromStdString(appImage.native()));
        host.tree.file(QStringLiteral("~/.config/Demo/settings.ini"), 2048);
        InstalledApp demo;
        demo.url = appImage;
        demo.executable = appImage;
        demo.name = QStringLiteral("Demo");
        demo.bundleID = QStringLiteral("appimagekit-demo");

        QList<UninstallRequest> requests;
        TrashSentinel::Services ts;
        ts.announce = [&requests](const UninstallRequest& r) { requests.append(r); };
        // A coroutine that ends at once takes the place of posting, so this test needs no
        // notification server.
        ts.post = [](QString, QString) -> QCoro::Task<> { co_return; };
        TrashSentinel sentinel(ts);
        sentinel.start();
        // Attached before the uninstall, because QCoro::waitFor runs the event loop and checks may
        // already arrive while the model is still moving files.
        QSignalSpy checks(&sentinel, &TrashSentinel::checked);

        UninstallerModel::Services s;
        s.scanInstalled = [demo] { return AppList { demo }; };
        s.history = &history;
        UninstallerModel model(s);
        QCoro::waitFor(model.load());
        QCoro::waitFor(model.select(demo));
        QCoro::waitFor(model.uninstall(demo));
        QVERIFY(!std::filesystem::exists(appImage));
        QVERIFY(std::filesystem::exists(platform::Trash::homeFilesFolder() / "Demo.AppImage"));
        QVERIFY(QTest::qWaitFor([&] { return !checks.isEmpty(); }, qv::test::waitLimitMs));
        ioPool()->waitForDone();
        QTest::qWait(TrashSentinel::debounceMs + 300);
        // At least one arrival has to be counted, or the empty request list would only mean that
        // the AppImage went unnoticed.
        QVERIFY(checks.first().first().toInt() >= 1);
        QVERIFY(requests.isEmpty());

        QVERIFY(platform::Trash::putBack(platform::Trash::homeFilesFolder() / "Demo.AppImage", appImage).ok);
        // Taken before the event loop runs again, so the wait below is for the check that the
        // put-back causes and not for an earlier one.
        const int before = int(checks.size());
        QVERIFY(QTest::qWaitFor([&] { return checks.size() > before; }, qv::test::waitLimitMs));
        Watch::run("gio", { "trash", Watch::text(appImage) });
        QVERIFY(QTest::qWaitFor([&] { return !requests.isEmpty(); }, qv::test::waitLimitMs));
        QCOMPARE(requests.first().appName, QString("Demo"));
        QCOMPARE(requests.first().appURL, platform::Trash::homeFilesFolder() / "Demo.AppImage");
        // Drains the pool while requests and the watcher, both locals of this test, still exist.
        ioPool()->waitForDone();
    }

    // An AppImage another program moves to the Trash leaves the list, selected or not, without a new scan.
    void listFollowsTheWatcher()
    {
        test::UninstallerHost host;
        const Path appImage = host.program(host.tree.path("~/Applications/Demo.AppImage"));
        const Path other = host.program(host.tree.path("~/Applications/Other.AppImage"));
        const auto listed = [](const Path& p) {
            InstalledApp a;
            // emplace returns a reference to the path it stored in the optional, so the chained
            // assignment gives url and executable the same value.
            a.url = a.executable.emplace(p);
            a.name = a.bundleID = QString::fromStdString(p.stem().native());
            return a;
        };
        TrashSentinel::Services ts;
        ts.post = [](QString, QString) -> QCoro::Task<> { co_return; };
        TrashSentinel sentinel(ts); // announces through the application's events, as the program's own does
        sentinel.start();
        int scans = 0;
        UninstallerModel::Services s;
        // The list returned is fixed and still holds Demo. A new scan would bring it back, so a
        // drop to one row can only come from the watcher's announcement, and the counter staying
        // at 1 confirms it.
        s.scanInstalled = [&] {
            ++scans;
            return AppList { listed(appImage), listed(other) };
        };
        UninstallerModel model(s);
        QCoro::waitFor(model.load());
        QCoro::waitFor(model.select(listed(appImage)));
        QCOMPARE(model.apps().size(), 2);

        Watch::run("gio", { "trash", Watch::text(appImage) });
        QVERIFY(QTest::qWaitFor([&] { return model.apps().size() == 1; }, 10000));
        QCOMPARE(model.apps().first().url, other);
        // The trashed application was the selected one, so the selection has to go with its row.
        QVERIFY(!model.selectedID());
        QCOMPARE(scans, 1);
        ioPool()->waitForDone();
    }

    // Named like an application but a folder or a link: nothing. Emptying a large Trash: one check, no arrival.
    void badEntries()
    {
        Watch w;
        for (int i = 0; i < 2000; ++i)
            w.tree.file(QString("t/f%1.txt").arg(i), 1);
        QStringList all;
        for (int i = 0; i < 2000; ++i)
            all << Watch::text(w.tree.path(QString("t/f%1.txt").arg(i)));
        // All 2000 files are trashed before the start and belong to the baseline; they matter only
        // when the Trash is emptied.
        Watch::run("trash-put", all);
        w.start();
        QSignalSpy checks(w.sentinel.get(), &TrashSentinel::checked);

        w.tree.folder("odd/Folder.AppImage");
        // The link points to a real AppImage, so a test that followed it would accept the entry.
        // The entry itself has to be a regular file.
        const Path link = w.tree.symlink("odd/Link.AppImage", w.appImage("Applications/Real.AppImage"));
        Watch::run("trash-put", { Watch::text(w.tree.path("odd/Folder.AppImage")), Watch::text(link) });
        QVERIFY(w.nextCheck(checks, 0));
        QCOMPARE(checks.last().first().toInt(), 0);
        QVERIFY(w.requests.isEmpty());

        Watch::run("trash-empty", {});
        QVERIFY(w.nextCheck(checks, 1));
        QTest::qWait(TrashSentinel::debounceMs + 300);
        // Two checks in total, one for the odd entries and one for the emptying: over 2000
        // removals are gathered into a single check.
        QCOMPARE(checks.size(), 2);
        QCOMPARE(checks.last().first().toInt(), 0);
        QVERIFY(w.requests.isEmpty());
    }

    // Each row gives the entry name in the Trash, the original path its info file records, and
    // whether it counts as an application.
    void originalNames_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("original");
        QTest::addColumn<bool>("app");
        QTest::newRow("renamed on a clash") << "Foo.2.AppImage"
                                            << "/home/u/Foo.AppImage" << true;
        QTest::newRow("trash-cli suffix") << "Foo.AppImage_1"
                                          << "/home/u/Foo.AppImage" << true;
        // The entry name x says nothing, so the answer has to come from the recorded path, whose
        // extension is in capitals.
        QTest::newRow("encoded name") << "x"
                                      << "/home/u/My%20Tool.APPIMAGE" << true;
        // The recorded path outranks the entry name, even where the entry name alone would pass.
        QTest::newRow("no longer an AppImage") << "Foo.AppImage"
                                               << "/home/u/Foo.txt" << false;
        QTest::newRow("no info: own name") << "Bar.AppImage" << QString() << true;
    }
    void originalNames()
    {
        QFETCH(QString, entry);
        QFETCH(QString, original);
        QFETCH(bool, app);
        Watch w;
        platform::Trash::prepareHomeTrash();
        w.tree.file(QString(".local/share/Trash/files/") + entry, 10);
        // An info file is named after the entry with .trashinfo appended, as in
        // Foo.AppImage_1.trashinfo. A null original writes none, which leaves the entry name as
        // the only source.
        if (!original.isEmpty())
            w.tree.file(Path(".local/share/Trash/info") / (entry.toStdString() + ".trashinfo"),
                "[Trash Info]\nPath=" + original.toUtf8() + "\nDeletionDate=2026-01-01T00:00:00\n");
        QCOMPARE(TrashSentinel::isTrashedApp(w.files(), entry.toStdString()), app);
    }

    // A user notification only when leftovers were found, with its title and body.
    void notification()
    {
        // Must be up before the watcher posts anything. The post service stays unset below, so the
        // watcher's own notification path is what gets tested.
        test::NotificationServer server;
        QVERIFY(server.ready());
        Watch w;
        // 1500 + 500 = 2000 bytes in two items, which the body below gives as 2 items and 2 KB.
        w.leftovers["Demo"] = { { w.tree.file(".config/Demo/a", 1500), 1500, std::nullopt, false },
            { w.tree.file(".cache/Demo/b", 500), 500, std::nullopt, false } };
        TrashSentinel::Services s;
        s.leftovers = [&w](const InstalledApp& app) { return w.leftovers.value(app.name); };
        s.announce = [&w](const UninstallRequest& r) { w.requests.append(r); };
        w.sentinel = std::make_unique<TrashSentinel>(s);
        w.sentinel->start();
        QSignalSpy checks(w.sentinel.get(), &TrashSentinel::checked);
        // Plain has no row in leftovers: it is announced to the program but must cause no
        // notification.
        Watch::run("trash-put", { Watch::text(w.appImage("Applications/Plain.AppImage")) });
        QVERIFY(w.nextCheck(checks, 0));
        QCOMPARE(w.requests.size(), 1);
        Watch::run("trash-put", { Watch::text(w.appImage("Applications/Demo.AppImage")) });
        QVERIFY(w.nextCheck(checks, 1));
        QCOMPARE(w.requests.size(), 2);
        QCOMPARE(w.requests.last().leftovers.size(), 2);
        // The notification crosses the bus and arrives later, hence the retry. A count of 1 after
        // two announcements also shows that Plain posted nothing.
        QTRY_COMPARE(server.received().size(), 1);
        const QJsonObject n = server.received().first();
        QCOMPARE(n["summary"].toString(), QString("Demo 已移到废纸篓"));
        QCOMPARE(n["body"].toString(), QString("还发现 2 项残留（偏好、缓存等，共 2 KB），可以一并清理。"));
    }
};

QV_TEST_MAIN_CORE(TestTrashSentinel)
#include "test_trash_sentinel.moc"
