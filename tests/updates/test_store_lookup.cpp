#include "core/AppVersion.h"
#include "platform/Profile.h"
#include "support/TestMain.h"
#include "support/TestTree.h"
#include "updates/StoreLookup.h"
#include "updates/UpdateFixtures.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QUrlQuery>

using namespace qv;
using namespace qv::test;

namespace {

// Subtracted from Unix seconds to get the time scale in which the database rows are stamped.
constexpr qint64 referenceOffset = 978307200;

// The fields go in verbatim between the braces of the single result, so callers supply quoted JSON
// members without a trailing comma.
QByteArray answer(const QByteArray& fields)
{
    return "{\"resultCount\":1,\"results\":[{" + fields + "}]}";
}

// Reads the country from each logged request in arrival order, so a comparison checks the order,
// repeats and omissions at once.
QStringList countriesAsked(const LoopbackHttps& server)
{
    QStringList out;
    for (const auto& r : server.requests())
        out << QUrlQuery(QUrl(QString::fromLatin1(r.target)).query()).queryItemValue(QStringLiteral("country"));
    return out;
}

// The bundle path does not exist, so identifier and version can only come from the values set
// here.
InstalledApp storeApp(const QString& id, const QString& version)
{
    InstalledApp app;
    app.url = pathFromUtf8(QStringLiteral("/nonexistent/Store.app"));
    app.name = QStringLiteral("Store");
    app.bundleID = id;
    app.version = version;
    return app;
}

// Routes match on the whole target, so the order of the query keys here has to equal the order in
// which the lookup writes them.
QString lookupTarget(const char* id, const char* country)
{
    return QStringLiteral("/lookup?bundleId=%1&country=%2").arg(QLatin1String(id), QLatin1String(country));
}

// The stand-in root with the store's files, below the tree.
Path standin(TestTree& tree)
{
    return tree.root() / "standin";
}

// Waits for the real sqlite3 to exit, so the file is complete and unlocked before the code under
// test opens it.
void sqlite(const Path& db, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/sqlite3"), { QString::fromStdString(db.native()), sql });
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.exitCode(), 0);
}

// The owner's execute bit is what makes the script startable as a tool, and closing first makes
// sure its text is on disk before it is run.
void writeTool(const Path& dir, const char* name, const QByteArray& script)
{
    std::filesystem::create_directories(dir);
    QFile f(QString::fromStdString((dir / name).native()));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(script);
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

class TestStoreLookup : public QObject {
    Q_OBJECT

    std::unique_ptr<TestTree> m_tree;
    std::unique_ptr<LoopbackHttps> m_server;
    // Constructed from the server, so it is created after it and released before it.
    std::unique_ptr<TrustLoopback> m_trust;

    // Rewrites the file that names the lookup server, so a test can change the base halfway. The
    // newline imitates a hand-written file and must not end up in the address.
    void useLookupBase(const QString& base)
    {
        m_tree->file(standin(*m_tree) / "appstore" / "lookup-base", (base + QLatin1Char('\n')).toUtf8());
    }

    // Blocks until the coroutine finishes, so the request log is complete when this returns.
    AppUpdate lookup(const InstalledApp& app, std::optional<QString> local, const char* locale)
    {
        return QCoro::waitFor(UpdateChecker::lookupAppStore(app, std::move(local), QLocale(QLatin1String(locale))));
    }

private slots:
    void init()
    {
        m_tree = std::make_unique<TestTree>();
        m_server = std::make_unique<LoopbackHttps>();
        QVERIFY(m_server->isListening());
        m_trust = std::make_unique<TrustLoopback>(*m_server);
        platform::Profile::setCurrent(platform::Profile::linux());
        // The root must be set before any lookup, since both the lookup base and the database path
        // are found below it. The base can be written only once the server is listening and has an
        // address.
        qputenv("QUILLOTAVER_STANDIN_ROOT", QByteArray::fromStdString(standin(*m_tree).native()));
        useLookupBase(m_server->baseUrl());
    }
    void cleanup()
    {
        // The environment and the current profile are global to the process, so they are undone
        // here even when a test changed them or stopped early.
        qunsetenv("QUILLOTAVER_STANDIN_ROOT");
        qunsetenv("QUILLOTAVER_TOOLS_DIR");
        platform::Profile::resetCurrent();
        m_trust.reset();
        m_server.reset();
        m_tree.reset();
    }

    void countries_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("cn") << "zh_CN" << QStringList { "cn", "us" };
        // The region's own country comes first, followed by cn and us. For cn or us as the region,
        // the duplicate is dropped, so en_US gives us, cn; a locale without a region starts at cn.
        QTest::newRow("de") << "de_DE" << QStringList { "de", "cn", "us" };
        QTest::newRow("us") << "en_US" << QStringList { "us", "cn" };
        QTest::newRow("no region") << "C" << QStringList { "cn", "us" };
    }
    void countries()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, expected);
        QCOMPARE(UpdateChecker::lookupCountries(QLocale(locale)), expected);
    }

    void fetchAnswers()
    {
        m_server->setRoute(QStringLiteral("/ok"), 200, "body");
        m_server->setRoute(QStringLiteral("/empty"), 200, "");
        m_server->setRoute(QStringLiteral("/304"), 304, "");
        m_server->setRoute(QStringLiteral("/404"), 404, "gone");
        // One byte above the limit fails the whole fetch, while a body of exactly maxFetchBytes is
        // still returned in full.
        m_server->setRoute(QStringLiteral("/big"), 200, QByteArray(UpdateChecker::maxFetchBytes + 1, 'x'));
        m_server->setRoute(QStringLiteral("/limit"), 200, QByteArray(UpdateChecker::maxFetchBytes, 'x'));
        // A plain HTTP listener that counts connections, so the test can prove that the redirect
        // was refused before anything was sent there.
        ConnectionCounter plain;
        m_server->setRoute(QStringLiteral("/to-http"),
            LoopbackHttps::Route { 302, {}, {},
                { { "Location", QStringLiteral("http://127.0.0.1:%1/x").arg(plain.serverPort()).toLatin1() } } });
        m_server->setRoute(QStringLiteral("/to-https"),
            LoopbackHttps::Route { 302, {}, {}, { { "Location", m_server->url(QStringLiteral("/ok")).toEncoded() } } });

        auto fetch = [&](const char* path) {
            return QCoro::waitFor(UpdateChecker::fetch(m_server->url(QLatin1String(path))));
        };
        QCOMPARE(fetch("/ok"), QByteArray("body"));
        // An empty body with status 200 is an answer and not a failure, so it must differ from
        // nullopt.
        QCOMPARE(fetch("/empty"), QByteArray(""));
        QCOMPARE(fetch("/304"), std::nullopt);
        QCOMPARE(fetch("/404"), std::nullopt);
        QCOMPARE(fetch("/big"), std::nullopt);
        QCOMPARE(fetch("/limit")->size(), UpdateChecker::maxFetchBytes);
        QCOMPARE(fetch("/to-https"), QByteArray("body"));
        QCOMPARE(fetch("/to-http"), std::nullopt);
        QCOMPARE(plain.connections, 0);

        const QByteArray agent = "Quillotaver/" + appShortVersion().toUtf8();
        // Eight fetches plus the followed redirect to /ok make nine requests, so the user agent is
        // checked on the redirected hop as well.
        QVERIFY(m_server->requests().size() >= 9);
        for (const auto& r : m_server->requests())
            QCOMPARE(r.headers.value("user-agent"), agent);
    }

    void untrustedPeerGivesNothing()
    {
        // Without this variable the server's certificate has no trusted issuer, so the fetch must
        // fail although the route would answer 200.
        qunsetenv("QUILLOTAVER_CA_CERTS");
        m_server->setRoute(QStringLiteral("/ok"), 200, "body");
        QCOMPARE(QCoro::waitFor(UpdateChecker::fetch(m_server->url(QStringLiteral("/ok")))), std::nullopt);
    }

    void countryOrder()
    {
        // The region's own country fails (HTML, truncated JSON, no version), the next answers; later ones unasked.
        m_server->setRoute(lookupTarget("com.x", "de"), 200, "<html>busy</html>");
        m_server->setRoute(lookupTarget("com.x", "cn"), 200, answer("\"version\":\"2.0\",\"trackName\":\"X 商店\""));
        m_server->setRoute(lookupTarget("com.x", "us"), 200, answer("\"version\":\"9.0\""));
        AppUpdate u = lookup(storeApp(QStringLiteral("com.x"), QStringLiteral("1.0")), std::nullopt, "de_DE");
        QCOMPARE(u.status, AppUpdate::Status::available(QStringLiteral("2.0"), std::nullopt, std::nullopt));
        QCOMPARE(u.storeName, QStringLiteral("X 商店"));
        // de replied with HTML and cn with a version, so us is never asked, even though it would
        // offer the higher 9.0.
        QCOMPARE(countriesAsked(*m_server), (QStringList { "de", "cn" }));

        // Drops the requests of the first lookup, so the next list shows only those for com.y.
        m_server->clearLog();
        m_server->setRoute(lookupTarget("com.y", "cn"), 200, "{\"results\":[{\"version\":\"2.");
        m_server->setRoute(lookupTarget("com.y", "us"), 200, answer("\"version\":\"1.0\""));
        u = lookup(storeApp(QStringLiteral("com.y"), QStringLiteral("1.0")), std::nullopt, "zh_CN");
        QCOMPARE(u.status, AppUpdate::Status::upToDate());
        QCOMPARE(countriesAsked(*m_server), (QStringList { "cn", "us" })); // cn once
    }

    void failedCountries()
    {
        // No version in results[0], 304, 404, an empty 200: no country answers, and the local version alone
        // never makes a result.
        m_server->setRoute(lookupTarget("com.z", "cn"), 200, answer("\"trackName\":\"Z\",\"releaseNotes\":\"n\""));
        m_server->setRoute(lookupTarget("com.z", "us"), 304, "");
        m_server->setRoute(lookupTarget("com.z", "fr"), 200, "");
        // The local 5.0 is newer than the installed 1.0, yet without any store answer the status
        // stays unknown.
        AppUpdate u = lookup(storeApp(QStringLiteral("com.z"), QStringLiteral("1.0")), QStringLiteral("5.0"), "fr_FR");
        QCOMPARE(u.status, AppUpdate::Status::unknown(QStringLiteral("App Store 未返回版本信息")));
        QCOMPARE(u.storeName, std::nullopt);
        QCOMPARE(countriesAsked(*m_server), (QStringList { "fr", "cn", "us" }));
    }

    void versionsAndFields_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("latest"); // empty: up to date
        QTest::addColumn<std::optional<qint64>>("size");
        const QByteArray common = "\"trackName\":\"Store App\",\"releaseNotes\":\"  notes\\n\",\"trackViewUrl\":"
                                  "\"https://127.0.0.1/app/id1\",";
        // The newer of local and store version wins: local 5.2 beats the store's 5.1, and the
        // installed 5.1 is therefore out of date.
        QTest::newRow("local newer") << "5.2" << common + "\"version\":\"5.1\",\"fileSizeBytes\":\"1234\""
                                     << "5.1"
                                     << "5.2" << std::optional<qint64>(1234);
        // A non-empty local version overrides the store's even when it is lower: local 5.1 equals
        // the installed 5.1, so the app is up to date despite the store's 5.2, and no download
        // size is given.
        QTest::newRow("local wins") << "5.1" << common + "\"version\":\"5.2\",\"fileSizeBytes\":\"1234\""
                                    << "5.1"
                                    << "" << std::optional<qint64>();
        QTest::newRow("empty local ignored") << "" << common + "\"version\":\"5.2\",\"fileSizeBytes\":\"77\""
                                             << "5.1"
                                             << "5.2" << std::optional<qint64>(77);
        // The size is accepted only as a JSON string; a bare number leaves it unset but does not
        // spoil the rest of the answer.
        QTest::newRow("size as a number") << "" << common + "\"version\":\"5.2\",\"fileSizeBytes\":1234"
                                          << "5.1"
                                          << "5.2" << std::optional<qint64>();
    }
    void versionsAndFields()
    {
        QFETCH(QString, local);
        QFETCH(QByteArray, fields);
        QFETCH(QString, installed);
        QFETCH(QString, latest);
        QFETCH(std::optional<qint64>, size);
        m_server->setRoute(lookupTarget("com.s", "cn"), 200, answer(fields));
        const AppUpdate u = lookup(storeApp(QStringLiteral("com.s"), installed), local, "zh_CN");
        QCOMPARE(u.storeName, QStringLiteral("Store App"));
        // The fixture's notes carry leading spaces and a trailing newline, so this also checks the
        // trimming.
        QCOMPARE(u.releaseNotes, QStringLiteral("notes"));
        QCOMPARE(u.downloadSize, size);
        if (latest.isEmpty()) {
            QCOMPARE(u.status, AppUpdate::Status::upToDate());
        } else {
            QCOMPARE(u.status,
                AppUpdate::Status::available(latest, QUrl(QStringLiteral("https://127.0.0.1/app/id1")), std::nullopt));
        }
    }

    void identifierCannotAddQueryKeys()
    {
        // The route has no query, so it answers whichever way the identifier was encoded, and the
        // logged target shows what was really sent.
        m_server->setRoute(QStringLiteral("/lookup"), 200, answer("\"version\":\"1.0\""));
        const AppUpdate u = lookup(storeApp(QStringLiteral("a&country=zz"), QStringLiteral("1.0")), {}, "zh_CN");
        QCOMPARE(u.status, AppUpdate::Status::upToDate());
        QCOMPARE(m_server->requests().size(), 1);
        const QUrlQuery query(QUrl(QString::fromLatin1(m_server->requests()[0].target)).query());
        // Unescaped, the ampersand would end bundleId early and add a second country. The full
        // identifier must come back as one value, with cn as the sole country.
        QCOMPARE(
            query.allQueryItemValues(QStringLiteral("bundleId"), QUrl::FullyDecoded), QStringList { "a&country=zz" });
        QCOMPARE(query.allQueryItemValues(QStringLiteral("country")), QStringList { "cn" });
        // Each of these has a character that changes meaning in a URL or needs encoding: plus,
        // equals, hash and non-ASCII text.
        for (const char* id : { "a+b", "a=b", "a#b", "中文.app" }) {
            m_server->clearLog();
            lookup(storeApp(QString::fromUtf8(id), QStringLiteral("1.0")), {}, "zh_CN");
            const QUrlQuery q(QUrl(QString::fromLatin1(m_server->requests().value(0).target)).query());
            QCOMPARE(q.queryItemValue(QStringLiteral("bundleId"), QUrl::FullyDecoded), QString::fromUtf8(id));
        }
    }

    void noLookupBase()
    {
        // With no base configured there is no server to ask, so the lookup reports the same reason
        // as a missing answer and sends no request.
        QFile::remove(QString::fromStdString((standin(*m_tree) / "appstore" / "lookup-base").native()));
        const AppUpdate u = lookup(storeApp(QStringLiteral("com.x"), QStringLiteral("1.0")), {}, "zh_CN");
        QCOMPARE(u.status.reason, QStringLiteral("App Store 未返回版本信息"));
        QVERIFY(m_server->requests().isEmpty());
        // A base without https is rejected outright, while a trailing slash is removed so that the
        // path can be appended without doubling it.
        useLookupBase(QStringLiteral("http://127.0.0.1:%1").arg(m_server->ports()[0]));
        QCOMPARE(UpdateChecker::storeLookupBase(), std::nullopt);
        useLookupBase(m_server->baseUrl() + QStringLiteral("/"));
        QCOMPARE(UpdateChecker::storeLookupBase(), m_server->baseUrl());
    }

    void storeDatabase()
    {
        const Path db = standin(*m_tree) / "appstore" / "storeSystem.db";
        QCOMPARE(UpdateChecker::storeDatabasePath(), db);
        QVERIFY(QCoro::waitFor(UpdateChecker::loadStoreVersions()).isEmpty()); // no file yet
        const qint64 now = QDateTime::currentSecsSinceEpoch() - referenceOffset;
        // Returns a complete SQL string literal, quotes included, so it can stand directly in the
        // insert statements. The nesting is the path from which the version is extracted.
        auto meta = [](const char* v) {
            return QStringLiteral("'{\"attributes\":{\"platformAttributes\":{\"osx\":{\"latestVersionInfo\":{"
                                  "\"versionDisplay\":\"%1\"}}}}}'")
                .arg(QLatin1String(v));
        };
        // Each single arg call fills the lowest marker left, so the first four calls set %1 to %4
        // and the last one sets %5 to %8. The order of the calls therefore has to follow the
        // numbers.
        sqlite(db,
            QStringLiteral("create table mapi_app_update (bundle_id text, metadata text, timestamp);"
                           "insert into mapi_app_update values ('com.fresh', %1, %2);"
                           "insert into mapi_app_update values ('com.old', %3, %4);"
                           "insert into mapi_app_update values ('com.text', %5, 'soon');"
                           "insert into mapi_app_update values ('com.empty', %6, %2);"
                           "insert into mapi_app_update values (null, %1, %2);"
                           "insert into mapi_app_update values ('com.dup', %7, %2);"
                           "insert into mapi_app_update values ('com.dup', %8, %2);")
                .arg(meta("5.2"))
                .arg(now - 3600)
                .arg(meta("1.0"))
                .arg(now - 8 * 86400)
                .arg(meta("4.0"), meta(""), meta("first"), meta("second")));
        // com.old is dropped because its stamp is eight days old, and the rows with an empty
        // version or a null identifier are skipped. A stamp that is not a number does not
        // disqualify com.text, and for com.dup the later row wins.
        const QHash<QString, QString> expected { { "com.fresh", "5.2" }, { "com.text", "4.0" },
            { "com.dup", "second" } };
        QCOMPARE(QCoro::waitFor(UpdateChecker::loadStoreVersions()), expected);

        // Held under an exclusive lock by another process: the read fails, the table is empty.
        QProcess holder;
        holder.start(QStringLiteral("/usr/bin/sqlite3"), { QString::fromStdString(db.native()) });
        QVERIFY(holder.waitForStarted());
        holder.write("begin exclusive;\nselect 'locked';\n");
        // The word printed by the select proves that the lock is already held; reading any earlier
        // could race with the other process.
        QVERIFY(holder.waitForReadyRead());
        QVERIFY(QCoro::waitFor(UpdateChecker::loadStoreVersions()).isEmpty());
        holder.write("rollback;\n.quit\n");
        // Closing its input lets the holder finish, and waiting for its exit guarantees that the
        // lock is gone before the next read.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished());
        QCOMPARE(QCoro::waitFor(UpdateChecker::loadStoreVersions()), expected);

        // No sqlite3 at all.
        platform::Profile noTool = platform::Profile::linux();
        // Overrides the path of this one tool in a copy of the profile, so the program cannot be
        // started while the database itself is intact.
        noTool.tools.insert(QStringLiteral("sqlite3"), QStringLiteral("/nonexistent/sqlite3"));
        platform::Profile::setCurrent(noTool);
        QVERIFY(QCoro::waitFor(UpdateChecker::loadStoreVersions()).isEmpty());
        platform::Profile::setCurrent(platform::Profile::linux());

        // A corrupt file.
        m_tree->file(db, QByteArray("SQLite format 3\0garbage garbage garbage", 40).repeated(200));
        QVERIFY(QCoro::waitFor(UpdateChecker::loadStoreVersions()).isEmpty());
    }

    void storeToolLine()
    {
        const Path db = standin(*m_tree) / "appstore" / "storeSystem.db";
        m_tree->file(db, QByteArray("not read by the fake"));
        const Path tools = m_tree->root() / "tools";
        const Path argsFile = m_tree->root() / "args";
        // The fake writes one argument per line and prints four rows. com.b has no version and the
        // bad line has no separators, so both are dropped; com.c has an extra separator in its
        // last column and still yields version 2.
        writeTool(tools, "sqlite3",
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                + QByteArray::fromStdString(argsFile.native())
                + "'\nprintf 'com.a|1.0|\\ncom.b||1\\nbad line\\ncom.c|2|x|y\\n'\n");
        qputenv("QUILLOTAVER_TOOLS_DIR", QByteArray::fromStdString(tools.native()));
        const QHash<QString, QString> expected { { "com.a", "1.0" }, { "com.c", "2" } };
        QCOMPARE(QCoro::waitFor(UpdateChecker::loadStoreVersions()), expected);
        // Skipping empty parts removes the piece after the final newline, so the count of three
        // below covers real arguments only.
        const QStringList args = readText(argsFile).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(args.value(0), QStringLiteral("-readonly"));
        QCOMPARE(args.value(1), QString::fromStdString(db.native()));
        QVERIFY(args.value(2).startsWith(QStringLiteral("select bundle_id, json_extract(metadata, ")));
        QCOMPARE(args.size(), 3);
    }

    void hungToolGivesEmptyTable()
    {
        const Path db = standin(*m_tree) / "appstore" / "storeSystem.db";
        m_tree->file(db, QByteArray("x"));
        const Path tools = m_tree->root() / "tools";
        // The row is printed before the hang and must still be discarded, since output from a tool
        // that never finished may be incomplete. With exec the sleep replaces the shell, so
        // stopping the tool leaves no child behind.
        writeTool(tools, "sqlite3", "#!/bin/sh\necho 'com.a|9.9|'\nexec sleep 60\n");
        qputenv("QUILLOTAVER_TOOLS_DIR", QByteArray::fromStdString(tools.native()));
        QVERIFY(QCoro::waitFor(UpdateChecker::loadStoreVersions()).isEmpty());
    }

    void parseEdges()
    {
        const double now = 1e6;
        // The age limit is seven days, 604800 seconds, and inclusive: a is exactly that old and
        // stays, b is one second older and goes. The padded 5 of c would be far too old if read as
        // a time, so its survival shows that it is not. The nan of e does not expire its row
        // either, and the blank line is ignored.
        const QString out
            = QStringLiteral("a|1|%1\nb|2|%2\nc|3|  5\nd|4|1e6\n\ne|5|nan\n").arg(now - 604800).arg(now - 604801);
        const QHash<QString, QString> expected { { "a", "1" }, { "c", "3" }, { "d", "4" }, { "e", "5" } };
        QCOMPARE(UpdateChecker::parseStoreVersions(out, now), expected);
    }

    void noStandinRootNoDatabase()
    {
        qunsetenv("QUILLOTAVER_STANDIN_ROOT");
        QCOMPARE(UpdateChecker::storeDatabasePath(), std::nullopt);
        QCOMPARE(UpdateChecker::storeLookupBase(), std::nullopt);
        platform::Profile::setCurrent(platform::Profile::macos());
        QCOMPARE(UpdateChecker::storeDatabasePath(),
            m_tree->home() / "Library/Caches/com.apple.appstoreagent/storeSystem.db");
    }
};

QV_TEST_MAIN_CORE(TestStoreLookup)
#include "test_store_lookup.moc"
