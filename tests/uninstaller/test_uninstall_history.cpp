// The uninstaller's removals through the real removal code and the real history file: record, a new store over
// the same file (a restart), put back. Every file a removal moved to the Trash comes back: the application, its
// leftovers, its autostart entry and a user unit's enablement link.
#include "core/HistoryStore.h"
#include "core/TaskPool.h"
#include "support/TestMain.h"
#include "uninstaller/UninstallerFixture.h"
#include "uninstaller/UninstallerModel.h"

#include <QtTest>

#include <qcoro/qcorotask.h>

#include <filesystem>

using namespace qv;

namespace {

namespace fs = std::filesystem;

bool present(const Path& p)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// An AppImage with its menu entry and its autostart entry, and a leftover folder of its own.
struct Demo {
    InstalledApp app;
    Path entry, autostart, config;

    QList<Path> files() const { return { app.url, entry, autostart, config }; }
};

Demo demo(test::UninstallerHost& host, const QString& name)
{
    Demo d;
    const QString id = "appimagekit-" + name.toLower();
    d.app.url = host.program(host.tree.path("~/Applications/" + name + ".AppImage"));
    d.app.executable = d.app.url;
    d.app.name = name;
    d.app.bundleID = id;
    const QString exec = QString::fromStdString(d.app.url.native());
    d.entry = host.desktopEntry(id, name, exec);
    d.autostart = host.tree.file(Path(".config/autostart") / (id.toStdString() + ".desktop"),
        "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=" + exec.toUtf8() + " --tray\n");
    d.config = host.tree.file("~/.config/" + name + "/settings.ini", 4096).parent_path();
    return d;
}

// Puts back every record of a store opened afresh over the file; the number put back.
int putBackAfterRestart(const Path& file)
{
    HistoryStore again(file);
    int restored = 0;
    const QList<ActivityRecord> records = again.records(); // a put-back saves, and a save may reload the list
    for (const ActivityRecord& r : records) {
        const HistoryStore::RestoreResult back = again.restore(r);
        for (const CleanFailure& f : back.failures)
            qWarning() << "not put back:" << QString::fromStdString(f.path.native()) << f.reason;
        restored += back.restored;
    }
    return restored;
}

} // namespace

class TestUninstallHistory : public QObject {
    Q_OBJECT

    // The program's own services, with a fixed inventory and the leftovers the test names.
    static UninstallerModel::Services services(
        HistoryStore& history, const AppList& installed, const QHash<QString, EntryList>& leftovers)
    {
        UninstallerModel::Services s;
        s.scanInstalled = [installed] { return installed; };
        s.findLeftovers
            = [leftovers](const InstalledApp& a, const RemovalPlan&) { return leftovers.value(a.bundleID); };
        s.history = &history;
        return s;
    }

private slots:
    void cleanup() { ioPool()->waitForDone(); }

    void uninstallPutsBackEverything()
    {
        test::UninstallerHost host;
        const Demo d = demo(host, "Demo");
        const Path unit
            = host.tree.file(Path(".config/systemd/user/demo-sync.service"), "[Service]\nExecStart=/bin/true\n");
        const Path link = host.tree.symlink("~/.config/systemd/user/default.target.wants/demo-sync.service", unit);
        const Path historyFile = host.tree.path("history.json");
        {
            HistoryStore history(historyFile);
            UninstallerModel model(services(history, { d.app },
                { { d.app.bundleID, { { d.config, 4096, std::nullopt, true }, { unit, 40, std::nullopt, false } } } }));
            QCoro::waitFor(model.load());
            QCoro::waitFor(model.select(d.app));
            QCOMPARE(model.loginItems().size(), 1);
            QCoro::waitFor(model.uninstall(d.app));
            QVERIFY(model.report() && model.report()->failures.isEmpty());
            for (const Path& p : d.files() + QList<Path> { unit, link })
                QVERIFY2(!present(p), p.c_str()); // the link does not dangle
            QCOMPARE(history.records().size(), 1);
            const ActivityRecord& r = history.records()[0];
            QCOMPARE(r.itemCount, 5); // the application, its entry, two leftovers and the autostart entry
            QCOMPARE(r.restoreMap->size(), 6);
            QCOMPARE(r.restoreIdentities->size(), 6);
        }
        QCOMPARE(putBackAfterRestart(historyFile), 6);
        for (const Path& p : d.files() + QList<Path> { unit })
            QVERIFY2(present(p), p.c_str());
        QCOMPARE(fs::read_symlink(link), unit);
        QVERIFY(test::readText(d.autostart).contains("--tray"));
    }

    void batchUninstallPutsBackTheAutostartEntries()
    {
        test::UninstallerHost host;
        const Demo a = demo(host, "Alpha");
        const Demo b = demo(host, "Beta");
        const Path historyFile = host.tree.path("history.json");
        {
            HistoryStore history(historyFile);
            UninstallerModel model(services(history, { a.app, b.app }, {}));
            QCoro::waitFor(model.load());
            model.setBatchMode(true);
            model.toggleBatch(a.app.url);
            model.toggleBatch(b.app.url);
            QCoro::waitFor(model.uninstallBatch());
            QCOMPARE(history.records().size(), 1);
            const ActivityRecord& r = history.records()[0];
            QCOMPARE(r.itemCount, 6);
            QVERIFY(r.restoreMap->contains(a.autostart) && r.restoreMap->contains(b.autostart));
            QVERIFY(!present(a.autostart) && !present(b.autostart));
        }
        QCOMPARE(putBackAfterRestart(historyFile), 6);
        for (const Path& p : { a.app.url, a.entry, a.autostart, b.app.url, b.entry, b.autostart })
            QVERIFY2(present(p), p.c_str());
    }

    // The user trashed the application; the clean of its leftovers takes the autostart entry along.
    void cleanAfterTheTrashPutsBackTheAutostartEntry()
    {
        test::UninstallerHost host;
        const Demo d = demo(host, "Demo");
        const platform::Trash::MoveResult trashed = platform::Trash::moveToTrash(d.app.url);
        QVERIFY(trashed.ok);
        const Path historyFile = host.tree.path("history.json");
        {
            HistoryStore history(historyFile);
            UninstallerModel model(services(history, {}, {}));
            UninstallRequest request;
            request.id = QUuid::createUuid();
            request.appName = d.app.name;
            request.bundleID = d.app.bundleID;
            request.appURL = *trashed.trashedPath;
            request.leftovers = { { d.config, 4096, std::nullopt, true } };
            model.intake(request);
            QTRY_VERIFY(!model.intakePending() && model.loginItems().size() == 1);
            QCoro::waitFor(model.cleanTrashed());
            QVERIFY(!present(d.autostart) && !present(d.config));
            QCOMPARE(history.records().size(), 1);
            const ActivityRecord& r = history.records()[0];
            QCOMPARE(r.title, QStringLiteral("清理 Demo 残留"));
            QCOMPARE(r.itemCount, 2);
            QCOMPARE(r.restoreMap->keys(), (QList<Path> { d.config, d.autostart }));
        }
        QCOMPARE(putBackAfterRestart(historyFile), 2);
        QVERIFY(present(d.autostart) && present(d.config));
    }
};

QV_TEST_MAIN_CORE(TestUninstallHistory)
#include "test_uninstall_history.moc"
