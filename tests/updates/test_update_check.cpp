#include "core/AppVersion.h"
#include "platform/Profile.h"
#include "support/TestMain.h"
#include "support/TestTree.h"
#include "updates/UpdateChecker.h"
#include "updates/UpdateFixtures.h"

#include <QDir>
#include <QFile>

using namespace qv;
using namespace qv::test;
using Status = AppUpdate::Status;

namespace {

// Global because the callback from recorder() captures nothing. init() empties it, so the calls of
// one test do not reach the next.
QList<QPair<int, int>> g_progress;

UpdateChecker::Progress recorder()
{
    return [](int done, int total) { g_progress.append({ done, total }); };
}

// The progress expected of a run over n applications: counted(3) is (1,3), (2,3), (3,3). Comparing
// whole lists also catches a call that is missing, doubled or out of order.
QList<QPair<int, int>> counted(int n)
{
    QList<QPair<int, int>> out;
    for (int i = 1; i <= n; ++i)
        out.append({ i, n });
    return out;
}

// Builds a row without any check behind it, for the sorting test. The address is made from the
// name, so rows with different names also differ in address.
AppUpdate withRank(const QString& name, Status status)
{
    InstalledApp app;
    app.url = pathFromUtf8(QStringLiteral("/apps/") + name + QStringLiteral(".app"));
    app.name = name;
    return AppUpdate { app, std::move(status), {}, {}, {} };
}

QStringList names(const QList<AppUpdate>& updates)
{
    QStringList out;
    for (const AppUpdate& u : updates)
        out << u.app.name;
    return out;
}

} // namespace

// Each test gets its own tree, servers and trust. The environment variables and the platform
// profile belong to the whole process, so they are set and taken back around every test.
class TestUpdateCheck : public QObject {
    Q_OBJECT

    std::unique_ptr<TestTree> m_tree;
    std::unique_ptr<LoopbackHttps> m_server;
    std::unique_ptr<TrustLoopback> m_trust;

    // The second argument is the index of one of the three listeners, not a port number.
    QByteArray feed(const QString& path, int port = 0) { return m_server->url(path, port).toEncoded(); }

    // Checks a single application and blocks until its verdict is there, with no store data passed
    // in.
    AppUpdate checkOne(const InstalledApp& app) { return QCoro::waitFor(UpdateChecker::check(app, {})); }
    // The reason for an application without any source, in this host's words.
    static QString noSource() { return QStringLiteral("非软件包 / Flatpak / Snap / AppImage 分发"); }

    // Processes the queued progress calls.
    void settle()
    {
        // The run's result can be ready while progress calls are still waiting in the queue.
        // Without this step the recorded list could be too short.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

private slots:
    void init()
    {
        m_tree = std::make_unique<TestTree>();
        m_server = std::make_unique<LoopbackHttps>(3);
        QVERIFY(m_server->isListening());
        QCOMPARE(m_server->ports().size(), 3);
        m_trust = std::make_unique<TrustLoopback>(*m_server);
        // No package database: the machine's own packages never answer for a fixture.
        platform::Profile linux = platform::Profile::linux();
        linux.packageDatabase.clear();
        platform::Profile::setCurrent(linux);
        // The store's lookup address is read from a file below this folder. It is set to the third
        // listener, so lookups stay on this machine and show up in the same request log as the
        // feeds.
        const Path standin = m_tree->root() / "standin";
        qputenv("QUILLOTAVER_STANDIN_ROOT", QByteArray::fromStdString(standin.native()));
        m_tree->file(standin / "appstore" / "lookup-base", m_server->baseUrl(2).toUtf8());
        g_progress.clear();
    }
    void cleanup()
    {
        // Both variables are removed after every test, although only one test sets the tools
        // folder. Removing one that is not set does no harm.
        qunsetenv("QUILLOTAVER_STANDIN_ROOT");
        qunsetenv("QUILLOTAVER_TOOLS_DIR");
        platform::Profile::resetCurrent();
        // The trust was built on the server, so it goes first.
        m_trust.reset();
        m_server.reset();
        m_tree.reset();
    }

    void sixAtATime()
    {
        // Three ports, so the client's own limit of six connections per host and port cannot hide a wrong one.
        QList<InstalledApp> apps;
        // Ten applications are spread over the listeners as 4, 3 and 3, each below the client's
        // limit of six. Every answer is held back 300 ms, so the requests overlap and a checker
        // without its own limit would show a peak of ten.
        for (int i = 0; i < 10; ++i) {
            const QString path = QStringLiteral("/feed/%1.xml").arg(i);
            m_server->setRoute(path, 200, feedWith(i % 2 ? "2.0" : "1.0"), std::chrono::milliseconds(300));
            apps << bundleApp(*m_tree, QStringLiteral("App %1").arg(i), QStringLiteral("com.app%1").arg(i).toUtf8(),
                "1.0", feed(path, i % 3));
        }
        const QList<AppUpdate> results = QCoro::waitFor(UpdateChecker::checkAll(apps, recorder()));
        settle();
        QCOMPARE(results.size(), 10);
        QCOMPARE(m_server->peakOpenRequests(), UpdateChecker::maxConcurrentChecks);
        QCOMPARE(m_server->requests().size(), 10);
        // The count goes up by one as each check ends, whichever application it was, so the list
        // is fixed although the order of finishing is not.
        QCOMPARE(g_progress, counted(10));
        // Five available (odd), then five up to date, each group by name.
        QCOMPARE(names(results),
            (QStringList { "App 1", "App 3", "App 5", "App 7", "App 9", "App 0", "App 2", "App 4", "App 6", "App 8" }));
        const QByteArray agent = "Quillotaver/" + appShortVersion().toUtf8();
        for (const auto& r : m_server->requests())
            QCOMPARE(r.headers.value("user-agent"), agent);
    }

    // Fewer applications than the limit must all be under way at once. The shortest answer takes
    // 100 ms, so a peak of three means that the third request was open before the first was
    // answered.
    void threeStartTogether()
    {
        QList<InstalledApp> apps;
        const int delays[] = { 300, 100, 200 };
        for (int i = 0; i < 3; ++i) {
            const QString path = QStringLiteral("/f%1").arg(i);
            m_server->setRoute(path, 200, feedWith("1.0"), std::chrono::milliseconds(delays[i]));
            apps << bundleApp(
                *m_tree, QStringLiteral("T%1").arg(i), "com.t" + QByteArray::number(i), "1.0", feed(path));
        }
        // Equal rank and names sort as they finished: T1 (100 ms), T2, T0 would follow completion order if the
        // names tied; here the names decide.
        const QList<AppUpdate> results = QCoro::waitFor(UpdateChecker::checkAll(apps, recorder()));
        settle();
        QCOMPARE(m_server->peakOpenRequests(), 3);
        QCOMPARE(g_progress, counted(3));
        QCOMPARE(names(results), (QStringList { "T0", "T1", "T2" }));
    }

    void storeDatabaseReadOncePerRun()
    {
        const Path db = m_tree->root() / "standin" / "appstore" / "storeSystem.db";
        // The content does not matter, since the sqlite3 script below answers in place of a real
        // query. The file only has to exist.
        m_tree->file(db, QByteArray("x"));
        const Path tools = m_tree->root() / "tools";
        const Path marker = m_tree->root() / "reads";
        std::filesystem::create_directories(tools);
        QFile tool(QString::fromStdString((tools / "sqlite3").native()));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        // Every call adds one line to the marker file, which turns the number of reads into
        // something to compare. The answer gives version 3.0 for com.s and nothing for other
        // identifiers.
        tool.write("#!/bin/sh\necho read >> '" + QByteArray::fromStdString(marker.native()) + "'\necho 'com.s|3.0|'\n");
        tool.close();
        tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("QUILLOTAVER_TOOLS_DIR", QByteArray::fromStdString(tools.native()));

        // An empty list must cost nothing: no progress call and no read of the database.
        QVERIFY(QCoro::waitFor(UpdateChecker::checkAll({}, recorder())).isEmpty());
        settle();
        QVERIFY(g_progress.isEmpty());
        QVERIFY(!std::filesystem::exists(marker));

        m_server->setRoute(QStringLiteral("/lookup"), 200, "{\"results\":[{\"version\":\"2.0\"}]}");
        QList<InstalledApp> apps;
        // S0 has the identifier the script knows, S1 and S2 share one it does not. All are
        // installed as 2.0, the version the lookup returns.
        for (int i = 0; i < 3; ++i)
            apps << bundleApp(*m_tree, QStringLiteral("S%1").arg(i), i ? "com.other" : "com.s", "2.0", {}, true);
        const QList<AppUpdate> results = QCoro::waitFor(UpdateChecker::checkAll(apps, recorder()));
        // One line for three applications: the database is read for the run, not for each
        // application.
        QCOMPARE(readText(marker), QStringLiteral("read\n"));
        // The local database's 3.0 beats the lookup's 2.0 for com.s only.
        QCOMPARE(results[0].app.name, QStringLiteral("S0"));
        QCOMPARE(results[0].status.latest, QStringLiteral("3.0"));
        // For com.other only the lookup's 2.0 is left, which equals the installed version.
        QCOMPARE(results[1].status, AppUpdate::Status::upToDate());
    }

    void backgroundCountOfTheInventory()
    {
        // Only the fixture's applications: none of this machine's desktop entries.
        const std::optional<QByteArray> dataDirs
            = qEnvironmentVariableIsSet("XDG_DATA_DIRS") ? std::optional(qgetenv("XDG_DATA_DIRS")) : std::nullopt;
        // An empty folder takes the place of the system's data folders, so the inventory has only
        // the tree to search.
        const Path share = m_tree->folder(QString::fromStdString((m_tree->root() / "share").native()));
        qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(share.native()));
        QCOMPARE(QCoro::waitFor(UpdateChecker::availableUpdateCount()), std::nullopt); // nothing installed
        m_server->setRoute(QStringLiteral("/newer.xml"), 200, feedWith("2.0"));
        m_server->setRoute(QStringLiteral("/same.xml"), 200, feedWith("1.0"));
        // The returned applications are not used: the count has to find the bundles on disk by
        // itself.
        bundleApp(*m_tree, QStringLiteral("Newer"), "com.newer", "1.0", feed(QStringLiteral("/newer.xml")));
        bundleApp(*m_tree, QStringLiteral("Same"), "com.same", "1.0", feed(QStringLiteral("/same.xml")));
        bundleApp(*m_tree, QStringLiteral("Plain"), "com.plain", "1.0");
        // Only Newer counts, as 2.0 is above its 1.0. Same is level with its feed and Plain has
        // none, so the two requests below belong to Newer and Same.
        QCOMPARE(QCoro::waitFor(UpdateChecker::availableUpdateCount()), 1);
        // Put back as it was: a variable that was not set is removed again, not left empty.
        if (dataDirs)
            qputenv("XDG_DATA_DIRS", *dataDirs);
        else
            qunsetenv("XDG_DATA_DIRS");
        QCOMPARE(m_server->requests().size(), 2);
    }

    void verdicts()
    {
        // Listens on plain HTTP and only counts connections. It must stay at zero, which shows
        // that the http address was not even tried.
        ConnectionCounter plain;
        const QByteArray httpFeed = QStringLiteral("http://127.0.0.1:%1/feed.xml").arg(plain.serverPort()).toUtf8();
        m_server->setRoute(QStringLiteral("/lookup"), 200,
            "{\"results\":[{\"version\":\"4.0\",\"trackName\":\"Shop "
            "Name\",\"trackViewUrl\":\"https://127.0.0.1/p\"}]}");
        m_server->setRoute(QStringLiteral("/newer.xml"), 200,
            feedWith("1.0", "<description>Fixed &lt;b&gt;two&lt;/b&gt; bugs</description>"));
        m_server->setRoute(QStringLiteral("/same.xml"), 200, feedWith("2.0", "<description>notes</description>"));
        m_server->setRoute(QStringLiteral("/garbage.xml"), 200, "<html><body>no feed here");
        m_server->setRoute(QStringLiteral("/gone.xml"), 404, "");

        InstalledApp noId
            = bundleApp(*m_tree, QStringLiteral("NoId"), "com.noid", "1.0", feed(QStringLiteral("/newer.xml")));
        // The feed is still declared and would answer, so the missing identifier has to be noticed
        // before the feed is asked.
        noId.bundleID.clear();
        QCOMPARE(checkOne(noId).status, Status::unknown(QStringLiteral("缺少 Bundle ID")));

        // Without an installed version there is nothing to compare, so the feed's 1.0 counts as
        // available and a dash is shown for the version.
        const AppUpdate dash
            = checkOne(bundleApp(*m_tree, QStringLiteral("Dash"), "com.dash", {}, feed(QStringLiteral("/newer.xml"))));
        QCOMPARE(dash.app.version, QStringLiteral("\u2014"));
        QCOMPARE(dash.status,
            Status::available(QStringLiteral("1.0"), QUrl(QStringLiteral("https://127.0.0.1/pkg-1.0.zip")),
                QStringLiteral("c2lnbmF0dXJl")));
        // The notes hold escaped markup. It is unescaped first and the tags are then dropped,
        // which turns &lt;b&gt;two&lt;/b&gt; into plain "two".
        QCOMPARE(dash.releaseNotes, QStringLiteral("Fixed two bugs"));
        QCOMPARE(dash.downloadSize, 2048);
        QCOMPARE(dash.storeName, std::nullopt);

        const AppUpdate same = checkOne(
            bundleApp(*m_tree, QStringLiteral("Same"), "com.same", "2.0", feed(QStringLiteral("/same.xml"))));
        QCOMPARE(same.status, Status::upToDate());
        // This feed does have notes, but they describe a version that is already installed, so
        // neither notes nor size are kept.
        QCOMPARE(same.releaseNotes, std::nullopt);
        QCOMPARE(same.downloadSize, std::nullopt);

        QCOMPARE(checkOne(bundleApp(
                              *m_tree, QStringLiteral("Garbage"), "com.g", "1.0", feed(QStringLiteral("/garbage.xml"))))
                     .status.reason,
            QStringLiteral("更新源没有有效版本"));

        // A declared feed decides alone: failing, it never falls back to the store.
        m_server->clearLog();
        QCOMPARE(checkOne(bundleApp(*m_tree, QStringLiteral("Gone"), "com.gone", "1.0",
                              feed(QStringLiteral("/gone.xml")), true))
                     .status.reason,
            QStringLiteral("无法访问更新源"));
        QCOMPARE(m_server->requests().size(), 1);

        // http (and "HTTPS" in capitals) is no feed: a store application goes to the store, others are unknown.
        const AppUpdate store
            = checkOne(bundleApp(*m_tree, QStringLiteral("Store"), "com.store", "3.0", httpFeed, true));
        // The link is the store's page and not a package, so there is no signature to go with it.
        QCOMPARE(store.status,
            Status::available(QStringLiteral("4.0"), QUrl(QStringLiteral("https://127.0.0.1/p")), std::nullopt));
        QCOMPARE(store.storeName, QStringLiteral("Shop Name"));
        QCOMPARE(checkOne(bundleApp(*m_tree, QStringLiteral("Plain"), "com.plain", "1.0", httpFeed)).status.reason,
            noSource());
        // Only the first five characters change, from https to HTTPS. The installed 0.5 is below
        // the feed's 1.0, so a feed accepted in this form would show as available and fail the
        // comparison.
        const QByteArray capitals = "HTTPS" + feed(QStringLiteral("/newer.xml")).mid(5);
        QCOMPARE(checkOne(bundleApp(*m_tree, QStringLiteral("Caps"), "com.caps", "0.5", capitals)).status.reason,
            noSource());
        QCOMPARE(plain.connections, 0);
        // The secure server must not have been asked for the path either, which rules out an http
        // address quietly turned into https.
        for (const auto& r : m_server->requests())
            QVERIFY(r.path() != QLatin1String("/feed.xml"));
    }

    void desktopEntries()
    {
        m_server->setRoute(QStringLiteral("/tool.xml"), 200, feedWith("7.1"));
        // Writes a real desktop file, because the feed's address is read from the file and not
        // from the fields set here.
        auto entry = [&](const char* name, const QByteArray& extra) {
            InstalledApp app;
            app.url = m_tree->file(m_tree->path(QStringLiteral(".local/share/applications/") + QLatin1String(name)),
                "[Desktop Entry]\nType=Application\nName=Tool\nExec=/bin/true\n" + extra);
            app.name = QStringLiteral("Tool");
            app.bundleID = QString::fromLatin1(name);
            app.version = QStringLiteral("7.0");
            return app;
        };
        const QByteArray key = "X-Quillotaver-FeedURL=" + feed(QStringLiteral("/tool.xml")) + "\n";
        QCOMPARE(UpdateChecker::feedURL(entry("tool.desktop", key)), m_server->url(QStringLiteral("/tool.xml")));
        const AppUpdate u = checkOne(entry("tool.desktop", key));
        QCOMPARE(u.status.latest, QStringLiteral("7.1"));
        // The same key that worked above is ignored once the entry belongs to a Flatpak, whose
        // updates come from its own tool.
        QCOMPARE(UpdateChecker::feedURL(entry("flat.desktop", key + "X-Flatpak=org.example.Tool\n")), std::nullopt);
        QCOMPARE(checkOne(entry("plain.desktop", {})).status.reason, noSource());
        // An AppImage is no desktop entry: its own update information decides, and this one has none.
        InstalledApp image;
        image.url = m_tree->file(QStringLiteral("Applications/Tool.AppImage"), 10);
        image.bundleID = QStringLiteral("Tool");
        QCOMPARE(checkOne(image).status.reason, QStringLiteral("没有更新信息"));
    }

    // Rows sort by rank first: 0 available, 1 up to date, 2 unknown. Within a rank names compare
    // without regard to case and with numbers by value, so "Alpha 2" precedes "beta" and "App 9"
    // precedes "App 10".
    void displayOrder()
    {
        QList<AppUpdate> list { withRank(QStringLiteral("Zeta"), Status::unknown(QStringLiteral("x"))),
            withRank(QStringLiteral("Alpha"), Status::upToDate()),
            withRank(QStringLiteral("beta"), Status::available(QStringLiteral("2"), {}, {})),
            withRank(QStringLiteral("Alpha 2"), Status::available(QStringLiteral("2"), {}, {})),
            withRank(QStringLiteral("App 10"), Status::upToDate()),
            withRank(QStringLiteral("App 9"), Status::upToDate()) };
        UpdateChecker::sortForDisplay(list);
        QCOMPARE(names(list), (QStringList { "Alpha 2", "beta", "Alpha", "App 9", "App 10", "Zeta" }));
        QCOMPARE(list[0].sortRank(), 0);
        QCOMPARE(list[2].sortRank(), 1);
        QCOMPARE(list[5].sortRank(), 2);

        // Equal rank and name keep their order.
        QList<AppUpdate> twins { withRank(QStringLiteral("Same"), Status::upToDate()),
            withRank(QStringLiteral("same"), Status::upToDate()) };
        // The names differ only in case and so count as equal. The address marks the first row,
        // and an unstable sort could swap the two.
        twins[0].app.url = pathFromUtf8(QStringLiteral("/first"));
        UpdateChecker::sortForDisplay(twins);
        QCOMPARE(twins[0].app.url, pathFromUtf8(QStringLiteral("/first")));
    }
};

QV_TEST_MAIN_CORE(TestUpdateCheck)
#include "test_update_check.moc"
