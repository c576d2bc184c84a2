// The daily background check as a real interactive start of the program: a fixture home with two bundles, the
// test's loopback feeds, the private session bus and the fake notification server.
#include "core/AppFixtures.h"
#include "shell/NotificationServer.h"
#include "support/FakeTools.h"
#include "support/LoopbackHttps.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <csignal>

using namespace qv;
using namespace qv::test;

namespace {

QString text(const Path& path)
{
    return QString::fromStdString(path.native());
}

QJsonObject defaultsOf(const TestTree& tree)
{
    QFile f(text(tree.path(".config/Quillotaver/com.quillotaver.app.json")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

QByteArray feedWith(const QByteArray& version)
{
    return "<?xml version=\"1.0\"?><rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><item><title>v</title><enclosure url=\"https://127.0.0.1/pkg.zip\" "
           "sparkle:shortVersionString=\""
        + version + "\" /></item></channel></rss>";
}

// The program started as a user starts it, offscreen, until stopped.
class Launch {
public:
    Launch(const TestTree& tree, const LoopbackHttps& server)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment(); // HOME and XDG_* of the fixture
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), text(tree.root() / "run"));
        // Only the fixture's applications: no desktop entries of this machine.
        env.insert(QStringLiteral("XDG_DATA_DIRS"), text(tree.root() / "share"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QUILLOTAVER_CA_CERTS"), server.caFile());
        m_process.setProgram(qEnvironmentVariable("QV_APP"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        m_process.waitForStarted();
        m_started.start();
    }
    ~Launch()
    {
        m_process.kill();
        m_process.waitForFinished();
        endCompanion();
    }
    // A normal start launches the tray companion beside the program, which outlives it by design; here it goes
    // with the program, so no later test meets it on the session bus.
    static void endCompanion()
    {
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        const QString name = QStringLiteral("com.quillotaver.menu");
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20000 && !bus->isServiceRegistered(name).value())
            QThread::msleep(100);
        const QDBusReply<uint> pid = bus->servicePid(name);
        if (!pid.isValid())
            return;
        ::kill(pid_t(pid.value()), SIGTERM);
        while (waited.elapsed() < 40000 && bus->isServiceRegistered(name).value())
            QThread::msleep(50);
    }
    // Not ended meanwhile (the check itself reads the child's end, which no event loop here would).
    bool running() { return !m_process.waitForFinished(0) && m_process.state() == QProcess::Running; }
    qint64 elapsedMs() const { return m_started.elapsed(); }

    // Waits until the condition holds or the time is up, with the program's and the server's threads running.
    template <typename Condition> bool waitUntil(Condition condition, int timeoutMs)
    {
        while (m_started.elapsed() < timeoutMs) {
            if (condition())
                return true;
            QThread::msleep(100);
        }
        return condition();
    }

private:
    QProcess m_process;
    QElapsedTimer m_started;
};

// Longer than the check's wait and a loopback check together, so "nothing happened" means nothing will.
constexpr int quietMs = 9000;

} // namespace

class TestBackgroundUpdateProcess : public QObject {
    Q_OBJECT

    std::unique_ptr<TestTree> m_tree;
    std::unique_ptr<LoopbackHttps> m_server;

private slots:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "runs under a private session bus");
        QVERIFY(QFile::exists(qEnvironmentVariable("QV_APP")));
    }
    void init()
    {
        m_tree = std::make_unique<TestTree>();
        m_tree->folder("run");
        m_tree->folder(text(m_tree->root() / "share"));
        m_server = std::make_unique<LoopbackHttps>();
        QVERIFY(m_server->isListening());
        m_server->setRoute(QStringLiteral("/newer.xml"), 200, feedWith("2.0"));
        m_server->setRoute(QStringLiteral("/same.xml"), 200, feedWith("1.0"));
        for (const auto& [name, feed] : { std::pair { "Newer", "/newer.xml" }, std::pair { "Same", "/same.xml" } })
            makeBundle(*m_tree, QStringLiteral("Applications/%1.app").arg(QLatin1String(name)),
                plistStrings({ { "CFBundleIdentifier", QByteArray("com.example.") + name }, { "CFBundleName", name },
                    { "CFBundleShortVersionString", "1.0" },
                    { "SUFeedURL", m_server->url(QLatin1String(feed)).toEncoded() } }));
    }
    void cleanup()
    {
        m_server.reset();
        m_tree.reset();
    }

    void checksOnceADayAndTellsTheCount()
    {
        NotificationServer notifications;
        QVERIFY(notifications.ready());
        const TestTree& tree = *m_tree;
        qint64 writtenAfterMs = 0;
        {
            Launch first(tree, *m_server);
            QVERIFY2(first.waitUntil(
                         [&] {
                             return defaultsOf(tree).contains(QStringLiteral("lastKnownUpdateCount"))
                                 && !notifications.received().isEmpty();
                         },
                         60000),
                "the count and the notification arrive");
            writtenAfterMs = first.elapsedMs();
            QVERIFY(first.running());
        }
        QVERIFY2(writtenAfterMs >= 5000, qPrintable(QString::number(writtenAfterMs)));
        const QJsonObject defaults = defaultsOf(tree);
        QCOMPARE(defaults.value(QStringLiteral("lastKnownUpdateCount")).toInt(-1), 1);
        const QDateTime checked = QDateTime::fromString(
            defaults.value(QStringLiteral("lastBackgroundUpdateCheck")).toString(), Qt::ISODateWithMs);
        QVERIFY(checked.isValid());
        QVERIFY(qAbs(checked.secsTo(QDateTime::currentDateTimeUtc())) < 120);
        QCOMPARE(m_server->requests().size(), 2);
        const QList<QJsonObject> sent = notifications.received();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].value("summary").toString(), QStringLiteral("有 1 个应用可更新"));
        QCOMPARE(
            sent[0].value("body").toString(), QStringLiteral("打开 Quillotaver 的「应用更新」查看新版本与更新说明"));

        // The same day again: no request, nothing rewritten, nobody told.
        m_server->clearLog();
        {
            Launch second(tree, *m_server);
            second.waitUntil([] { return false; }, quietMs);
            QVERIFY(second.running());
        }
        QVERIFY(m_server->requests().isEmpty());
        QCOMPARE(defaultsOf(tree).value(QStringLiteral("lastBackgroundUpdateCheck")),
            defaults.value(QStringLiteral("lastBackgroundUpdateCheck")));
        QCOMPARE(notifications.received().size(), 1);
    }

    // The system's own sources count too: a user's entry of the packaged dpkg program with an upgrade in the
    // (fake) package lists, and a Flatpak of the user's installation that its (fake) remote lists.
    void systemSourcesCount()
    {
        NotificationServer notifications;
        QVERIFY(notifications.ready());
        FakeTools tools;
        tools.install(QStringLiteral("apt-cache"),
            "#!/bin/sh\nfor p in \"$@\"; do case \"$p\" in policy|--) ;; *) printf '%s:\n  Installed: 1.0\n  "
            "Candidate: 2:1.1\n  Version table:\n' \"$p\" ;; esac; done\n");
        tools.install(QStringLiteral("flatpak"),
            "#!/bin/sh\n[ \"$1\" = remote-ls ] && printf 'org.example.Paint\\t1.4\\t1b7a8049afda\\t201.0 kB\\t"
            "app/org.example.Paint/x86_64/stable\\n'\n");
        qputenv("QUILLOTAVER_TOOLS_DIR", tools.path(QString()).toUtf8());
        m_tree->file(m_tree->path(".local/share/applications/packages.desktop"),
            QByteArray("[Desktop Entry]\nType=Application\nName=Packages\nExec=/usr/bin/dpkg\n"));
        const Path active = m_tree->path(".local/share/flatpak/app/org.example.Paint/current/active");
        m_tree->file(active / "metadata", QByteArray("[Application]\nname=org.example.Paint\ncommand=paint\n"));
        m_tree->file(m_tree->path(".local/share/flatpak/exports/share/applications/org.example.Paint.desktop"),
            QByteArray("[Desktop Entry]\nType=Application\nName=Paint\nExec=flatpak run org.example.Paint\n"
                       "X-Flatpak=org.example.Paint\n"));
        {
            Launch launch(*m_tree, *m_server);
            QVERIFY2(launch.waitUntil([&] { return !notifications.received().isEmpty(); }, 60000),
                "the notification arrives");
        }
        qunsetenv("QUILLOTAVER_TOOLS_DIR");
        QCOMPARE(defaultsOf(*m_tree).value(QStringLiteral("lastKnownUpdateCount")).toInt(-1), 3);
        QCOMPARE(notifications.received().first().value("summary").toString(), QStringLiteral("有 3 个应用可更新"));
    }

    void notificationsOffMeansNoCheck()
    {
        NotificationServer notifications;
        QVERIFY(notifications.ready());
        m_tree->file(
            Path(".config/Quillotaver/com.quillotaver.app.json"), QByteArray("{\"notificationsEnabled\": false}"));
        {
            Launch launch(*m_tree, *m_server);
            launch.waitUntil([] { return false; }, quietMs);
            QVERIFY(launch.running());
        }
        QVERIFY(m_server->requests().isEmpty());
        const QJsonObject defaults = defaultsOf(*m_tree);
        QVERIFY(!defaults.contains(QStringLiteral("lastBackgroundUpdateCheck")));
        QVERIFY(!defaults.contains(QStringLiteral("lastKnownUpdateCount")));
        QVERIFY(notifications.received().isEmpty());
    }
};

QV_TEST_MAIN_CORE(TestBackgroundUpdateProcess)
#include "test_background_update_process.moc"
