// Updating through the system's own tools, from the screen's model and the screen: a package update with its
// ring fed by apt's status lines, a batch that is one apt run, a refused authorisation, the package lists'
// refresh, an AppImage's new version beside the old one, and a real flatpak over a private local repository.
#include "SystemSourcesFixture.h"
#include "UpdateFixtures.h"
#include "UpdaterFixtures.h"
#include "core/HistoryStore.h"
#include "kit/ButtonStyles.h"
#include "kit/Fonts.h"
#include "platform/DefaultsStore.h"
#include "support/FakeScreenHost.h"
#include "support/LoopbackHttps.h"
#include "support/TestMain.h"
#include "updates/SystemSources.h"
#include "updates/UpdaterModel.h"
#include "updates/ui/UpdateList.h"
#include "updates/ui/UpdaterView.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>

#include <qcoro/qcorotimer.h>

#include <sys/stat.h>
#include <zlib.h>

using namespace qv;
using namespace qv::test;
using Kind = AppUpdate::Status::Kind;
using Phase = StoreDownloadState::Phase;

namespace {

// init() opens the settings store under this domain for every test, and packageUpdate() reads the
// remembered update count back from it.
const QString domain = QStringLiteral("com.quillotaver.system-updates-test");

// Gives the first entry with that name, or null when there is none. The pointer leads into the
// list that was passed in, so an entry needed after the model has changed its rows must be copied,
// as packageUpdate() does with the editor.
const AppUpdate* named(const QList<AppUpdate>& list, const QString& name)
{
    for (const AppUpdate& u : list)
        if (u.app.name == name)
            return &u;
    return nullptr;
}

// Runs the event loop until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, int ms = 20000)
{
    // The condition is tried before the clock, so one that already holds returns at once without
    // running any events. With a limit of 20000 ms, a condition that stays false ends the loop on
    // the first look at the clock past 20 seconds.
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        // The 20 ms cap brings control back to the condition and the clock even while events keep
        // arriving. Process output, signals and coroutine steps are delivered here, so a plain
        // sleep would leave the model standing still.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace

// Runs the updater model, and in some tests its screen, against a make-believe desktop whose tools
// record how they were called. init() builds a new host, history, settings and store for each
// test, desktop() fills the host with applications, and services() hands them to the model. The
// tests then start an update, pump the event loop until a message or a state appears, and compare
// the rows, the installed versions and the recorded command lines. Flags on the host must be set
// before the step they are meant to influence.
class TestSystemUpdates : public QObject {
    Q_OBJECT

    std::unique_ptr<SystemHost> m_host;
    // Its file lies inside the host's tree, so it is created after the host and released before
    // it.
    std::unique_ptr<HistoryStore> m_history;
    std::unique_ptr<platform::DefaultsStore> m_defaults;
    std::unique_ptr<VirtualStore> m_store;
    // Filled by collect(). Tests wait for it to become non-empty, so it has to be cleared before a
    // second operation in the same test, or the wait would end on the old message.
    QStringList m_messages;

    // The model gets bare pointers to the history and settings owned by the fixture, so it must
    // not be used after cleanup() has run. Revealing a file does nothing and opening a link only
    // reports success, which keeps a test from starting a file manager or a browser.
    UpdaterModel::Services services()
    {
        UpdaterModel::Services s;
        s.history = m_history.get();
        s.defaults = m_defaults.get();
        s.revealFile = [](const Path&) {};
        s.openURL = [](const QUrl&) { return true; };
        s.store = m_store->env();
        return s;
    }
    // The callback captures the fixture itself, so it may be called long after the function that
    // asked for it has returned, as long as the same test is running.
    UpdaterModel::OnMessage collect()
    {
        return [this](const QString& text) { m_messages.append(text); };
    }
    // Two packaged editors, a Flatpak of the user, one of the system and a snap, all with updates.
    void desktop()
    {
        // One file name ties three things together: the program on disk, the desktop entry that
        // starts it, and the package that owns it. The package is found through the program's
        // path, so the entry and the package must name the same file.
        auto packaged = [&](const char* name, const char* file, const char* installed, const char* candidate) {
            const Path program = m_host->program(QString::fromLatin1(file));
            m_host->systemEntry(
                QString::fromLatin1(file) + QStringLiteral(".desktop"), QString::fromLatin1(name), program);
            m_host->package(QString::fromLatin1(file), { SystemHost::text(program) }, QString::fromLatin1(installed),
                QString::fromLatin1(candidate));
        };
        // The candidate carries an epoch. In Debian's ordering 2:9.0-1 beats 8.2-1 on the epoch
        // alone, as a version without one counts as epoch 0. The tests expect the epoch to stay in
        // the version that is shown.
        packaged("Editor", "editor", "8.2-1", "2:9.0-1");
        packaged("Viewer", "viewer", "1.0-1", "1.1-1");
        // Installed and candidate versions are equal, so this package gives a row but no update.
        // It is why the desktop has six applications and five available updates.
        packaged("Shell", "shell", "3.0-1", "3.0-1");
        m_host->flatpak(QStringLiteral("org.example.Paint"), QStringLiteral("Paint"), QStringLiteral("1.0"));
        // The columns are parted by tabs, while the bytes C2 A0 inside the size are a UTF-8
        // no-break space. Splitting on any white space would therefore break the size in two.
        m_host->flatpakUpdates(
            false, "org.example.Paint\t1.4\t1b7a8049afda\t201.0\xc2\xa0kB\tapp/org.example.Paint/x86_64/stable\n");
        m_host->flatpak(QStringLiteral("org.example.Mail"), QStringLiteral("Mail"), QStringLiteral("5.1"), true);
        // The first argument picks the installation: true stands for the system's, whose update
        // has to pass the elevator, false above for the user's, which does not.
        m_host->flatpakUpdates(
            true, "org.example.Mail\t5.2\tceda956772c4\t1.0\xc2\xa0MB\tapp/org.example.Mail/x86_64/stable\n");
        m_host->snap(QStringLiteral("notes"), QStringLiteral("Notes"), QStringLiteral("3.2"));
        m_host->snapUpdates("notes    3.3      120   52MB   someone✓   -\n");
    }

private slots:
    void initTestCase() { kit::installFonts(); }

    void init()
    {
        // The host comes first because the history's path is taken from its tree.
        m_host = std::make_unique<SystemHost>();
        m_history = std::make_unique<HistoryStore>(m_host->tree.path("history.json"));
        m_defaults = std::make_unique<platform::DefaultsStore>(domain);
        m_store = std::make_unique<VirtualStore>(std::nullopt);
        m_messages.clear();
    }
    void cleanup()
    {
        // Released in the reverse order of init(), with the host last, since the history's file
        // lives in its tree.
        m_store.reset();
        m_defaults.reset();
        m_history.reset();
        m_host.reset();
    }

    // One package: one elevated apt run with the argument vector, the ring fed from its status lines and not
    // pausable, then a fresh check that reads up to date.
    void packageUpdate()
    {
        desktop();
        FakeScreenHost screen;
        auto* model = new UpdaterModel(services());
        UpdaterView view(screen, model);
        view.resize(900, 700);
        QCoro::waitFor(model->check());
        // A copy, not a reference: the rows are replaced by the check after the update, while this
        // entry is still needed for its key.
        const AppUpdate editor = *named(model->updates(), QStringLiteral("Editor"));
        QVERIFY(editor.status.kind == Kind::available);
        QCOMPARE(editor.status.latest, QStringLiteral("2:9.0-1"));
        QCOMPARE(UpdateListView::sourceText(editor), QStringLiteral("软件包 editor"));

        // The flag is raised before the update starts, so the run is still under way while the
        // ring and the row are examined. It is lowered again before the test waits for the closing
        // message.
        m_host->flag("hold", true);
        model->update(editor, collect());
        const UpdaterModel::AppKey key = UpdaterModel::appKey(editor);
        // apt's "dlstatus:1:51.2467" is half of the download: a quarter of the whole run.
        QVERIFY(waitUntil([&] { return model->storeProgress().value(key).percent.value_or(0) > 25; }));
        const StoreDownloadState running = model->storeProgress().value(key);
        QVERIFY(running.phase == Phase::downloading);
        // Half of 51.2467 is 25.62335. The model keeps the full fraction, and only the text below
        // rounds it to 26%.
        QCOMPARE(running.percent, std::optional(25.62335));
        QVERIFY(!running.pausable);
        QCOMPARE(UpdaterView::storeStatusText(running), QStringLiteral("下载中 26%"));
        // The ring takes no click: there is no pause for this source.
        UpdateListView* list = view.list();
        const int row = list->rows()->rowOf(key);
        QVERIFY(row >= 0);
        // The row does show the controls that hold the ring, yet it offers no button position and
        // a click in the middle of the row hits nothing. Testing the three together tells a ring
        // without a pause from a row that has no ring.
        QVERIFY(list->trailingFor(*model, list->rows()->update(row)) == UpdateListView::Trailing::storeControls);
        QCOMPARE(list->buttonCentre(row), std::nullopt);
        QVERIFY(list->hitAt(row, list->visualRect(list->rows()->index(row)).center()) == UpdateListView::Hit::none);
        view.show();
        QVERIFY(view.grab().save(artifactsDir() + QStringLiteral("/system_updates_installing.png")));
        m_host->flag("hold", false);

        // The message and the new check are awaited one after the other, because the message may
        // arrive while the row still shows its old state.
        QVERIFY(waitUntil([&] { return !m_messages.isEmpty(); }));
        QCOMPARE(m_messages, QStringList { QStringLiteral("Editor 已更新") });
        QVERIFY(waitUntil(
            [&] { return named(model->updates(), QStringLiteral("Editor"))->status.kind == Kind::upToDate; }));
        QCOMPARE(named(model->updates(), QStringLiteral("Editor"))->app.version, QStringLiteral("2:9.0-1"));
        // A progress entry left behind would keep the ring on a row that is already up to date.
        QVERIFY(model->storeProgress().isEmpty());
        QCOMPARE(m_host->installedVersion(QStringLiteral("editor")), QStringLiteral("2:9.0-1"));
        // The viewer also had an update waiting. Its unchanged version shows that updating one row
        // does not pull in the others.
        QCOMPARE(m_host->installedVersion(QStringLiteral("viewer")), QStringLiteral("1.0-1"));
        const QList<QStringList> elevated = m_host->callsOf(QStringLiteral("elevator"));
        QCOMPARE(elevated.size(), 1);
        // The first recorded word is skipped and the rest must match exactly. --only-upgrade keeps
        // apt from installing a package that is absent, Status-Fd=1 puts the status lines on
        // standard output, and the two dpkg options settle questions about changed configuration
        // files without a prompt, keeping the old file where there is no default. The closing --
        // stops a package name from being read as an option.
        QCOMPARE(elevated[0].mid(1),
            (QStringList { m_host->tools.path(QStringLiteral("apt-get")), "install", "--only-upgrade", "-y", "-o",
                "APT::Status-Fd=1", "-o", "Dpkg::Options::=--force-confdef", "-o", "Dpkg::Options::=--force-confold",
                "--", "editor" }));
        QCOMPARE(m_history->records().front().title, QStringLiteral("更新 Editor"));
        QCOMPARE(m_history->records().front().detail, QStringLiteral("8.2-1 → 2:9.0-1，由软件包更新"));
        // Five updates were available and Editor is done, so the check after the run stores four.
        QCOMPARE(m_defaults->intValue(QLatin1String(UpdaterModel::lastKnownCountKey)), std::optional<qint64>(4));
    }

    // A batch: the packages in one apt run, the system's Flatpak and the snap through the elevator, the user's
    // Flatpak without it; every row reads up to date afterwards.
    void batchIsOneRunPerTool()
    {
        desktop();
        UpdaterModel model(services());
        QCoro::waitFor(model.check());
        // Editor, Viewer, Paint, Mail and Notes. Shell is left out because its candidate equals
        // the installed version.
        QCOMPARE(model.availableUpdates().size(), 5);
        QCoro::waitFor(model.updateAll(collect()));
        QCOMPARE(m_messages.last(), QStringLiteral("批量更新完成：已通过系统更新 5 个，已下载 0 个新版本，失败 0 个"));
        const QList<QStringList> apt = m_host->callsOf(QStringLiteral("apt-get"));
        QCOMPARE(apt.size(), 1);
        // indexOf() compares whole arguments, so it finds the bare -- and not --only-upgrade. What
        // follows must be both package names in one call, not two runs with one name each.
        QCOMPARE(apt[0].mid(apt[0].indexOf(QStringLiteral("--"))), (QStringList { "--", "editor", "viewer" }));
        QCOMPARE(m_host->callsOf(QStringLiteral("elevator")).size(), 3); // apt, the system's Flatpak, snap
        const QList<QStringList> flatpak = m_host->callsOf(QStringLiteral("flatpak"));
        // The elevator count above cannot show that the user's Flatpak was updated at all, so the
        // recorded calls are searched for an update that carries --user.
        QVERIFY(std::any_of(flatpak.cbegin(), flatpak.cend(), [](const QStringList& c) {
            return c.contains(QStringLiteral("update")) && c.contains(QStringLiteral("--user"));
        }));
        // Shell is covered too: it was up to date before the batch and must still be so.
        for (const AppUpdate& u : model.updates())
            QVERIFY2(u.status.kind == Kind::upToDate, qPrintable(u.app.name));
        QVERIFY(model.storeProgress().isEmpty());
    }

    // A refused authorisation fails its group and asks no further one; the user's Flatpak still updates.
    void batchWithARefusingElevator()
    {
        desktop();
        // From here on the elevator refuses. The check still works, since reading versions needs
        // no authorisation.
        m_host->elevator(false);
        FakeScreenHost screen;
        auto* model = new UpdaterModel(services());
        UpdaterView view(screen, model);
        view.resize(900, 760);
        QCoro::waitFor(model->check());
        view.show();
        QCoro::waitFor(model->updateAll(view.messageCallback()));
        // The counts add up to the five updates: Paint goes through, while Editor, Viewer, Mail
        // and Notes fail. Mail and Notes are counted as failed although no prompt was shown for
        // them.
        QCOMPARE(screen.toasts.last().first,
            QStringLiteral("批量更新完成：已通过系统更新 1 个，已下载 0 个新版本，失败 4 个（已取消授权）"));
        // Without the early stop there would be three requests, one each for apt, the system's
        // Flatpak and the snap, and the user would have to refuse three times.
        QCOMPARE(m_host->callsOf(QStringLiteral("elevator")).size(), 1);
        // The refusal comes before the tool starts, so apt-get has no recorded call and the
        // installed version stays as it was.
        QVERIFY(m_host->callsOf(QStringLiteral("apt-get")).isEmpty());
        QCOMPARE(m_host->installedVersion(QStringLiteral("editor")), QStringLiteral("8.2-1"));
        QVERIFY(named(model->updates(), QStringLiteral("Paint"))->status.kind == Kind::upToDate);
        QVERIFY(named(model->updates(), QStringLiteral("Editor"))->status.kind == Kind::available);
        // A batch that ends in failures must still clear its running state, or the screen would go
        // on showing it as busy.
        QVERIFY(!model->batchActive());
        QVERIFY(view.grab().save(artifactsDir() + QStringLiteral("/system_updates_refused_batch.png")));
        // A single update refused says so.
        m_messages.clear();
        // A lone update has its own wording, without the counts of a batch. The elevator is still
        // refusing here.
        model->update(*named(model->updates(), QStringLiteral("Viewer")), collect());
        QVERIFY(waitUntil([&] { return !m_messages.isEmpty(); }));
        QCOMPARE(m_messages, QStringList { QStringLiteral("已取消授权，未更新") });
    }

    // A failing apt run reports its last line and checks the rows again.
    void failingPackageRun()
    {
        desktop();
        // Makes apt-get itself fail, unlike the refused elevator above. The check is not touched
        // by it, so Viewer still shows up as available.
        m_host->flag("apt-get.fail", true);
        UpdaterModel model(services());
        QCoro::waitFor(model.check());
        model.update(*named(model.updates(), QStringLiteral("Viewer")), collect());
        QVERIFY(waitUntil([&] { return !m_messages.isEmpty(); }));
        QCOMPARE(m_messages,
            QStringList { QStringLiteral("Viewer 更新失败：E: Sub-process /usr/bin/dpkg returned an error code (1)") });
        QVERIFY(named(model.updates(), QStringLiteral("Viewer"))->status.kind == Kind::available);
        // With no identifier left, the row is no longer marked as downloading and the update can
        // be tried again.
        QVERIFY(!model.downloadingID());
    }

    // The lists' age on the screen, their refresh through the elevator, then a new check.
    void refreshTheLists()
    {
        desktop();
        FakeScreenHost screen;
        auto* model = new UpdaterModel(services());
        UpdaterView view(screen, model);
        view.resize(900, 700);
        QCoro::waitFor(model->check());
        view.show();
        const QDateTime before = *model->listsRefreshed();
        // The fixture's fixed time is 27 December 2025, 01:46:40 UTC.
        QCOMPARE(before, QDateTime::fromSecsSinceEpoch(1'766'800'000, Qt::UTC));
        QVERIFY(view.refreshButton()->isVisible());
        QCOMPARE(view.listsLabel()->text(), UpdaterView::listsRefreshedText(before, QDateTime::currentDateTime()));
        // Only the year and month are compared, because the day may differ with the machine's time
        // zone: 01:46 UTC on the 27th is still the 26th in America. No zone moves it out of
        // December.
        QVERIFY2(view.listsLabel()->text().startsWith(QStringLiteral("软件源更新于 2025-12-")),
            qPrintable(view.listsLabel()->text()));
        QVERIFY(view.grab().save(artifactsDir() + QStringLiteral("/system_updates_list.png")));

        // Created after the first check, so that check's own signals are not counted.
        QSignalSpy checks(model, &UpdaterModel::checkedChanged);
        view.refreshButton()->click();
        // Tested straight after the click, before any event is processed: the state must change
        // within the click itself, or a second click could start another refresh.
        QVERIFY(model->refreshingSources());
        QVERIFY(!view.refreshButton()->isEnabled());
        // Both parts are needed. The refresh can be over while the check that follows it is still
        // running.
        QVERIFY(waitUntil([&] { return !model->refreshingSources() && model->checked(); }));
        QCOMPARE(screen.toasts.first().first, QStringLiteral("软件源已刷新"));
        QVERIFY(*model->listsRefreshed() > before);
        QVERIFY(!view.listsLabel()->text().contains(QLatin1String("2025-12-")));
        // At least two changes are expected: checked goes off when the new check begins and comes
        // on again when it ends.
        QVERIFY(checks.count() >= 2);
        const QList<QStringList> elevated = m_host->callsOf(QStringLiteral("elevator"));
        QCOMPARE(elevated.size(), 1);
        QCOMPARE(elevated[0].mid(1), (QStringList { m_host->tools.path(QStringLiteral("apt-get")), "update" }));
        QVERIFY(view.grab().save(artifactsDir() + QStringLiteral("/system_updates_refreshed.png")));

        // The toasts are emptied before each further run, so that first() reads the message of
        // that run and not the earlier success.
        m_host->elevator(false);
        screen.toasts.clear();
        QCoro::waitFor(model->refreshSources(view.messageCallback()));
        QCOMPARE(screen.toasts.first().first, QStringLiteral("已取消授权，软件源未刷新"));
        // The elevator has to agree again, or the run would end at the refusal and never reach
        // apt's own failure.
        m_host->elevator(true);
        m_host->flag("update.fail", true);
        screen.toasts.clear();
        QCoro::waitFor(model->refreshSources(view.messageCallback()));
        QCOMPARE(screen.toasts.first().first,
            QStringLiteral("刷新软件源失败：E: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease"));
    }

    // The AppImage's new version lands beside the old file once its SHA-1 matches, never executable; a file
    // with another digest is rejected and leaves nothing.
    void appImageBesideTheOldFile()
    {
        LoopbackHttps server;
        QVERIFY(server.isListening());
        TrustLoopback trust(server);
        const QString objcopy = QStandardPaths::findExecutable(QStringLiteral("objcopy"));
        if (objcopy.isEmpty())
            QSKIP("objcopy is needed to write an ELF section");
        // An AppImage carries its update information in an ELF section. This text names the zsync
        // method and the address of the control file.
        const Path info = m_host->tree.file(m_host->tree.root() / "upd.bin",
            "zsync|" + server.url(QStringLiteral("/dl/Tool.AppImage.zsync")).toEncoded());
        const Path old = m_host->tree.path("Applications/Tool-1.0-x86_64.AppImage");
        std::filesystem::create_directories(old.parent_path());
        QProcess p;
        // objcopy writes a copy of /bin/true with the section added, which gives a real ELF file
        // without needing a real AppImage. The version in its file name becomes part of the row's
        // name, Tool-1.0-x86_64.
        p.start(objcopy,
            { QStringLiteral("--add-section"), QStringLiteral(".upd_info=") + SystemHost::text(info),
                QStringLiteral("/bin/true"), SystemHost::text(old) });
        QVERIFY(p.waitForFinished(20000) && p.exitCode() == 0);
        const QByteArray newFile(70000, 'n');
        const QString sha = QString::fromLatin1(QCryptographicHash::hash(newFile, QCryptographicHash::Sha1).toHex());
        // The URL in the control file is relative, so it is resolved against the control file's
        // own address and leads to /dl/Tool-2.0-x86_64.AppImage. Length matches the 70000 bytes
        // served, and the empty line ends the header.
        server.setRoute(QStringLiteral("/dl/Tool.AppImage.zsync"), 200,
            "zsync: 0.6.2\nFilename: Tool-2.0-x86_64.AppImage\nBlocksize: 2048\nLength: 70000\n"
            "URL: Tool-2.0-x86_64.AppImage\nSHA-1: "
                + sha.toLatin1() + "\n\n");
        server.setRoute(QStringLiteral("/dl/Tool-2.0-x86_64.AppImage"), 200, newFile);

        UpdaterModel model(services());
        QCoro::waitFor(model.check());
        const AppUpdate tool = *named(model.updates(), QStringLiteral("Tool-1.0-x86_64"));
        // The control file has no field for the application's version, so 2.0 has to be read out
        // of the name Tool-2.0-x86_64.AppImage.
        QCOMPARE(tool.status.latest, QStringLiteral("2.0"));
        model.update(tool, collect());
        QVERIFY(waitUntil([&] { return !m_messages.isEmpty(); }));
        const Path saved = old.parent_path() / "Tool-2.0-x86_64.AppImage";
        QCOMPARE(m_messages,
            QStringList { QStringLiteral(
                "Tool-1.0-x86_64 的新版本已保存到 ~/Applications/Tool-2.0-x86_64.AppImage，原文件未改动") });
        QCOMPARE(readText(saved).toLatin1(), newFile);
        struct stat st { };
        QCOMPARE(::stat(saved.c_str(), &st), 0);
        // The mask 0111 covers the execute bits of owner, group and others, so one of them being
        // set is enough to fail.
        QCOMPARE(st.st_mode & 0111, 0u);
        QVERIFY(std::filesystem::exists(old));

        // Another digest: rejected, nothing left beside the old file but what was there.
        server.setRoute(QStringLiteral("/dl/Tool-2.0-x86_64.AppImage"), 200, QByteArray(70000, 'x'));
        m_messages.clear();
        model.update(tool, collect());
        QVERIFY(waitUntil([&] { return !m_messages.isEmpty(); }));
        QCOMPARE(m_messages, QStringList { QStringLiteral("Tool-1.0-x86_64 的新版本校验未通过，已删除") });
        // Two files are right: the old 1.0 and the 2.0 saved by the first, accepted download. A
        // third would be a remnant of the rejected one.
        int files = 0;
        for (const auto& e : std::filesystem::directory_iterator(old.parent_path())) {
            Q_UNUSED(e);
            ++files;
        }
        QCOMPARE(files, 2);
    }

    // The real flatpak over a private repository: an exported second version is an update, the update runs
    // without the elevator for the user's installation, and the fresh check reads up to date.
    void realFlatpak()
    {
        const QString flatpak = QStandardPaths::findExecutable(QStringLiteral("flatpak"));
        if (flatpak.isEmpty())
            QSKIP("flatpak is not installed (scripts/install-deps.sh installs it)");
        const Path base = m_host->tree.root() / "fp";
        const Path user = m_host->tree.path(".local/share/flatpak");
        // Both installations are moved into the test's tree, so the real tool neither lists nor
        // changes the Flatpaks of the machine.
        qputenv("FLATPAK_USER_DIR", QByteArray::fromStdString(user.native()));
        qputenv("FLATPAK_SYSTEM_DIR", QByteArray::fromStdString((base / "system").native()));
        // Flatpak reads the remote's compressed appstream data only with the system's MIME database in reach.
        qputenv("XDG_DATA_DIRS", qgetenv("XDG_DATA_DIRS") + ":/usr/share");
        // Output and errors are merged and printed only on failure, so a failed step shows what
        // flatpak said.
        auto run = [&](const QStringList& args) {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(flatpak, args);
            const bool ok = p.waitForFinished(120000) && p.exitCode() == 0;
            if (!ok)
                qWarning("flatpak %s: %s", qPrintable(args.join(' ')), p.readAll().constData());
            return ok;
        };
        const QString repo = SystemHost::text(base / "repo");
        // A runtime with nothing in it and an application on it, version 1.0, then 2.0.
        m_host->tree.file(base / "rt" / "metadata",
            "[Runtime]\nname=org.test.Platform\nruntime=org.test.Platform/x86_64/1\nsdk=org.test.Platform/x86_64/1\n");
        m_host->tree.file(base / "rt" / "files" / "lib" / "empty", QByteArray("x"));
        m_host->tree.file(base / "rt" / "usr" / "lib" / "empty", QByteArray("x"));
        QVERIFY(run({ "build-export", "--runtime", repo, SystemHost::text(base / "rt"), "1" }));
        // Writes the application's tree again with the given version and exports it to the same
        // stable branch. The second call therefore adds a newer commit to a branch that is already
        // installed, which is what flatpak sees as an update.
        auto exportApp = [&](const QByteArray& version) {
            const Path app = base / "app";
            m_host->tree.file(app / "metadata",
                "[Application]\nname=org.test.Hello\nruntime=org.test.Platform/x86_64/1\nsdk=org.test.Platform/x86_64/"
                "1\ncommand=hello\n");
            const Path hello = m_host->tree.file(app / "files" / "bin" / "hello", "#!/bin/sh\necho " + version + "\n");
            m_host->tree.setMode(hello, 0755);
            m_host->tree.file(app / "files" / "share" / "metainfo" / "org.test.Hello.metainfo.xml",
                "<?xml version=\"1.0\"?><component "
                "type=\"desktop-application\"><id>org.test.Hello</id><name>Hello</name>"
                "<releases><release version=\""
                    + version + "\"/></releases></component>\n");
            m_host->tree.file(app / "files" / "share" / "applications" / "org.test.Hello.desktop",
                QByteArray("[Desktop Entry]\nType=Application\nName=Hello\nExec=hello\n"));
            m_host->tree.file(app / "export" / "share" / "applications" / "org.test.Hello.desktop",
                QByteArray("[Desktop Entry]\nType=Application\nName=Hello\nExec=hello\n"));
            const Path xml = app / "files" / "share" / "app-info" / "xmls" / "org.test.Hello.xml.gz";
            std::filesystem::create_directories(xml.parent_path());
            // The version stands here as well as in the metainfo file, because the remote's
            // listing takes it from this data. The bundle line has to name the exact ref, or the
            // version would not be tied to the application.
            const QByteArray appstream
                = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><components version=\"0.8\" "
                  "origin=\"local\"><component type=\"desktop-application\"><id>org.test.Hello</id>"
                  "<name>Hello</name><summary>Says hello</summary><bundle "
                  "type=\"flatpak\">app/org.test.Hello/x86_64/stable</bundle><releases><release "
                  "version=\""
                + version + "\" timestamp=\"1704067200\"/></releases></component></components>\n";
            gzFile gz = gzopen(xml.c_str(), "wb");
            gzwrite(gz, appstream.constData(), unsigned(appstream.size()));
            gzclose(gz);
            // The remote's appstream data is built from the exported copy.
            const Path exported = app / "export" / "share" / "app-info" / "xmls" / "org.test.Hello.xml.gz";
            std::filesystem::create_directories(exported.parent_path());
            // The second export finds the copy made by the first, and without overwriting the call
            // would throw.
            std::filesystem::copy_file(xml, exported, std::filesystem::copy_options::overwrite_existing);
            return run({ "build-export", repo, SystemHost::text(app), "stable" }) && run({ "build-update-repo", repo });
        };
        // The order matters. Version 1.0 is installed before 2.0 is exported, or the installation
        // would fetch 2.0 at once. The --appstream update then fetches only the remote's data and
        // leaves the application at 1.0.
        QVERIFY(exportApp("1.0"));
        QVERIFY(run({ "--user", "remote-add", "--no-gpg-verify", "local", QStringLiteral("file://") + repo }));
        QVERIFY(run({ "--user", "install", "-y", "--noninteractive", "local", "org.test.Hello" }));
        QVERIFY(exportApp("2.0"));
        QVERIFY(run({ "--user", "update", "--appstream" }));

        // The real tool, not the fixture's fake.
        QFile::remove(m_host->tools.path(QStringLiteral("flatpak")));
        UpdaterModel model(services());
        QCoro::waitFor(model.check());
        const AppUpdate* hello = named(model.updates(), QStringLiteral("Hello"));
        QVERIFY(hello);
        QCOMPARE(hello->app.version, QStringLiteral("1.0"));
        QVERIFY(hello->status.kind == Kind::available);
        QCOMPARE(hello->status.latest, QStringLiteral("2.0"));
        // The update belongs to the user's installation, which is why the elevator must have no
        // call at the end.
        QVERIFY(hello->source && !hello->source->systemWide);
        model.update(*hello, collect());
        // The real tool deploys files here, so the wait is two minutes instead of the usual twenty
        // seconds.
        QVERIFY(waitUntil([&] { return !m_messages.isEmpty(); }, 120000));
        QCOMPARE(m_messages, QStringList { QStringLiteral("Hello 已更新") });
        QVERIFY(
            waitUntil([&] { return named(model.updates(), QStringLiteral("Hello"))->status.kind == Kind::upToDate; }));
        QCOMPARE(named(model.updates(), QStringLiteral("Hello"))->app.version, QStringLiteral("2.0"));
        QVERIFY(m_host->callsOf(QStringLiteral("elevator")).isEmpty());
        qunsetenv("FLATPAK_USER_DIR");
        qunsetenv("FLATPAK_SYSTEM_DIR");
    }
};

// The class has Q_OBJECT inside a .cpp file, so the generated moc file has to be included after
// it.
QV_TEST_MAIN_WIDGETS(TestSystemUpdates)
#include "test_system_updates.moc"
