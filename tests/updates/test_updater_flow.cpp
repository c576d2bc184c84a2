// The update screen as the program builds it, end to end: four bundles of a fixture HOME, their feeds and the
// store's lookup on a loopback HTTPS peer, a verified package download and the simulated store on the real
// clock.
#include "SigningKey.h"
#include "core/Preferences.h"
#include "kit/ButtonStyles.h"
#include "kit/Fonts.h"
#include "platform/Profile.h"
#include "support/FakeScreenHost.h"
#include "support/TestMain.h"
#include "support/TestTree.h"
#include "updates/UpdateFixtures.h"
#include "updates/ui/UpdateList.h"
#include "updates/ui/UpdaterView.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace qv;
using namespace qv::test;
using Phase = StoreDownloadState::Phase;
using Kind = AppUpdate::Status::Kind;

// Holds a single long scenario in which each step starts from the state the previous one left, so
// steps cannot be reordered or run alone.
class TestUpdaterFlow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kit::installFonts(); }

    // Environment, feeds and store state are all prepared before the view exists. The locals are
    // destroyed in reverse order, so the view goes before its host, and the server and tree go
    // last.
    void updateAllThenFollowTheStore()
    {
        TestTree tree;
        LoopbackHttps server;
        QVERIFY(server.isListening());
        TrustLoopback trust(server);
        SigningKey key;
        platform::Profile::setCurrent(platform::Profile::linux());
        // Only the fixture's applications: no desktop entries of this machine.
        std::filesystem::create_directories(tree.root() / "no-data-dirs");
        qputenv("XDG_DATA_DIRS", QByteArray::fromStdString((tree.root() / "no-data-dirs").native()));
        const Path standin = tree.root() / "standin";
        // Points the simulated store at a folder in the fixture; its lookup address and state are
        // written there further down.
        qputenv("QUILLOTAVER_STANDIN_ROOT", QByteArray::fromStdString(standin.native()));
        std::filesystem::create_directories(tree.path("Downloads"));

        // Editor: a newer signed package on its feed. Current: its feed offers what it has.
        const QByteArray package = QByteArray(300'000, 'q') + "editor 2.0";
        // 300000 filler bytes plus the 10 characters of "editor 2.0" make the 300010 stated as
        // length in the feed.
        server.setRoute(QStringLiteral("/Editor-2.0.zip"), 200, package);
        const QByteArray item = "<enclosure url=\"" + server.url(QStringLiteral("Editor-2.0.zip")).toString().toUtf8()
            + "\" sparkle:shortVersionString=\"2.0\" length=\"300010\" sparkle:edSignature=\""
            + key.signBase64(package).toUtf8() + "\" />";
        // Wraps one enclosure in a minimal feed. The namespace declaration is required for the
        // sparkle: attributes to be valid XML names.
        auto feed = [](const QByteArray& enclosure) {
            return "<?xml version=\"1.0\"?><rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/"
                   "sparkle\"><channel><item><title>v</title>"
                + enclosure + "</item></channel></rss>";
        };
        server.setRoute(QStringLiteral("/editor.xml"), 200, feed(item));
        // Offers 3.1 to an app that already has 3.1, so there is nothing newer and c.zip needs no
        // route.
        server.setRoute(QStringLiteral("/current.xml"), 200,
            feed("<enclosure url=\"" + server.url(QStringLiteral("c.zip")).toString().toUtf8()
                + "\" sparkle:shortVersionString=\"3.1\" sparkle:edSignature=\"c2ln\" />"));
        // Installed as 1.0 against the feed's 2.0, with the public key that matches the signature
        // above.
        makeBundle(tree, QStringLiteral("Applications/Editor.app"),
            plistStrings({ { "CFBundleIdentifier", "com.example.editor" }, { "CFBundleName", "Editor" },
                { "CFBundleShortVersionString", "1.0" },
                { "SUFeedURL", server.url(QStringLiteral("editor.xml")).toString().toUtf8() },
                { "SUPublicEDKey", key.publicKeyBase64().toUtf8() } }));
        bundleApp(tree, QStringLiteral("Current"), "com.example.current", "3.1",
            server.url(QStringLiteral("current.xml")).toString().toUtf8());
        // Numbers: a store receipt; the lookup offers 2.0. Plain: none of these.
        const InstalledApp numbers = bundleApp(tree, QStringLiteral("Numbers"), "com.example.numbers", "1.0", {}, true);
        bundleApp(tree, QStringLiteral("Plain"), "com.example.plain", "4.2");
        server.setRoute(QStringLiteral("/lookup"), 200,
            QJsonDocument(QJsonObject { { "resultCount", 1 },
                              { "results",
                                  QJsonArray { QJsonObject { { "version", "2.0" }, { "trackName", "Numbers" },
                                      { "trackViewUrl", "https://apps.example/app/numbers/id1" } } } } })
                .toJson());
        // Sends the store lookup to the loopback server, where the /lookup route answers for
        // Numbers.
        tree.file(standin / "appstore" / "lookup-base", (server.baseUrl() + QLatin1Char('\n')).toUtf8());
        // The row is tied to the bundle by its path, and installsVersion is the version the bundle
        // is expected to show once the simulated installation is over.
        const QJsonObject storeRow { { "name", "Numbers" }, { "detail", "版本 2.0" }, { "label", "更新" },
            { "speed", 12 }, { "bundle", QString::fromStdString(numbers.url.native()) }, { "installsVersion", "2.0" } };
        tree.file(standin / "appstore" / "state.json",
            QJsonDocument(QJsonObject { { "trusted", true }, { "running", false }, { "windows", 1 },
                              { "language", "zh" }, { "rows", QJsonArray { storeRow } } })
                .toJson());
        // Has to be on before the batch starts: the summary expects Numbers to be triggered
        // through the store and not left for the user.
        Preferences::shared().setAppStoreAutoUpdate(true);

        FakeScreenHost host;
        UpdaterView view(host);
        view.resize(960, 640);
        view.show();
        UpdaterModel& model = *view.model();
        // Looks the app up afresh by url and returns a copy, so each call sees the model's current
        // state. An app that is not listed gives a default update.
        auto named = [&](const InstalledApp& app) {
            for (const AppUpdate& u : model.updates())
                if (u.app.url == app.url)
                    return u;
            return AppUpdate {};
        };
        // Nothing here asks for a check; opening the view is enough to start it.
        QTRY_VERIFY_WITH_TIMEOUT(model.checked(), 30000);
        model.setFilter(UpdaterModel::Filter::all);
        QStringList verdicts;
        for (const AppUpdate& u : model.updates())
            verdicts.append(
                u.app.name + QLatin1Char(' ') + toString(u.status.kind) + QLatin1Char(' ') + u.status.latest);
        // Available updates come first, then up to date, then unknown. The last two have no latest
        // version, hence the trailing space in their text.
        QCOMPARE(verdicts,
            (QStringList { QStringLiteral("Editor available 2.0"), QStringLiteral("Numbers available 2.0"),
                QStringLiteral("Current upToDate "), QStringLiteral("Plain unknown ") }));

        QTest::mouseClick(view.batchButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!model.batchActive(), 30000);
        // Editor is the one download and Numbers the one store trigger. Current and Plain had
        // nothing to update and appear in none of the counts.
        QCOMPARE(host.lastToast(),
            QStringLiteral("批量更新完成：已下载 1 个安装包，商店触发 1 个，商店待手动 0 个，失败 0 个"));
        QFile saved(QString::fromStdString(tree.path("Downloads/Editor-2.0.zip").native()));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), package);

        // The ring moves.
        const std::string path = UpdaterModel::appKey(named(numbers));
        // Returns a default state when the store no longer lists the app, which is why percent is
        // read with value_or.
        auto state = [&] { return model.storeProgress().value(path); };
        QTRY_VERIFY_WITH_TIMEOUT(state().phase == Phase::downloading && state().percent.value_or(0) > 0, 10000);
        // The wait above has just established that percent holds a value. Waiting for a larger one
        // then shows that progress advances instead of being reported once.
        const double first = *state().percent;
        QTRY_VERIFY_WITH_TIMEOUT(state().percent.value_or(0) > first, qv::test::waitLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(state().remaining.has_value(), qv::test::waitLimitMs);
        // QVERIFY returns from the lambda only, so a screenshot that cannot be saved marks the
        // test as failed while the scenario carries on.
        auto shoot = [&](const char* name) {
            QVERIFY(view.grab().save(artifactsDir() + QStringLiteral("/updater_flow_") + QLatin1String(name) + ".png"));
        };
        shoot("downloading");

        // Pause with the ring, resume with the pill.
        UpdateListView& list = *view.list();
        const int row = view.listModel()->rowOf(path);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, *list.buttonCentre(row));
        // Also waits for togglingID to clear, so the pause request has finished before the next
        // click.
        QTRY_VERIFY_WITH_TIMEOUT(state().phase == Phase::paused && !model.togglingID(), 15000);
        // The -1 makes a missing percentage fail the check below.
        const double pausedAt = state().percent.value_or(-1);
        QVERIFY(pausedAt > 0);
        shoot("paused");
        // Leaves time for further polls, which must neither resume the download nor drop its
        // entry; polling itself goes on while paused.
        QTest::qWait(1500);
        QVERIFY(state().phase == Phase::paused);
        QVERIFY(!model.storeProgress().isEmpty() && model.polling());
        // The same spot that paused the download now has to act as resume, because the button
        // follows the row's state.
        QVERIFY(list.hitAt(row, *list.buttonCentre(row)) == UpdateListView::Hit::resume);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, *list.buttonCentre(row));
        // Asks for progress beyond the paused value, so merely returning to the downloading phase
        // is not enough.
        QTRY_VERIFY_WITH_TIMEOUT(state().phase == Phase::downloading && state().percent.value_or(0) > pausedAt, 15000);

        // After the installation the row reads up to date, checked again from its bundle.
        QTRY_VERIFY_WITH_TIMEOUT(model.storeProgress().isEmpty(), 30000);
        // The store entry disappears first and the row is checked again afterwards, so the new
        // status needs its own wait.
        QTRY_VERIFY_WITH_TIMEOUT(named(numbers).status.kind == Kind::upToDate, 10000);
        QCOMPARE(named(numbers).app.version, QStringLiteral("2.0"));
        // With no store download left to follow, polling has to stop by itself.
        QTRY_VERIFY(!model.polling());
        QApplication::processEvents();
        shoot("installed");

        // The preference, environment variables and profile are process-wide, so they are put back
        // for whatever runs next in the same process.
        Preferences::shared().setAppStoreAutoUpdate(false);
        qunsetenv("QUILLOTAVER_STANDIN_ROOT");
        qunsetenv("XDG_DATA_DIRS");
        platform::Profile::resetCurrent();
    }
};

// This scenario shows and clicks real widgets, so it uses the widgets variant of the test main.
QV_TEST_MAIN_WIDGETS(TestUpdaterFlow)
#include "test_updater_flow.moc"
