/*
 * Tests showing files in the desktop's file manager over D-Bus, with opening their parent folders
 * as the fallback. initTestCase starts a private bus, points the session address at it and
 * replaces the opener with one that only records URLs. Tests that need a file manager attach a
 * fake one through a second connection and must give its service name back at the end, because
 * other tests count on that name being free. The recorded URLs and the opener's answer are reset
 * before each test.
 */
#include "platform/Reveal.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>

using namespace qv;
namespace Reveal = qv::platform::Reveal;

// Stands in for the desktop's file manager on the test's own bus.
class FakeFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // When set, a call is still recorded in received but answered with a D-Bus error, so a test
    // can tell a refused call from one that never came.
    bool fail = false;
    QList<QStringList> received;

public slots:
    // startupId is unused but must stay: Qt matches the slot to the incoming call by its argument
    // types.
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        received.append(uris);
        if (fail)
            sendErrorReply(QDBusError::Failed, QStringLiteral("cannot show"));
    }
};

class TestReveal : public QObject {
    Q_OBJECT

    QProcess m_daemon;
    QString m_address;
    QList<QUrl> m_opened;
    bool m_openerResult = true;

    // Runs showItems and waits for its outcome.
    Reveal::Outcome show(const QList<Path>& paths)
    {
        // The callback writes to this local through a reference, so the function must not return
        // before the outcome is in. That is why a timeout ends the process with qFatal instead of
        // returning.
        std::optional<Reveal::Outcome> outcome;
        Reveal::showItems(paths, [&](Reveal::Outcome o) { outcome = o; });
        if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 15000))
            qFatal("no outcome");
        return *outcome;
    }

    // A second connection owns the service name, so calls travel through the daemon like a real peer's.
    QDBusConnection connectPeer(const QString& name, FakeFileManager* fake)
    {
        // Qt keeps connections by name and returns the existing one for a name already in use, so
        // each test passes a name of its own.
        QDBusConnection peer = QDBusConnection::connectToBus(m_address, name);
        if (!peer.registerObject(
                QStringLiteral("/org/freedesktop/FileManager1"), fake, QDBusConnection::ExportAllSlots))
            qFatal("register object");
        // The service name is claimed after the object is registered, so whoever sees the name
        // also finds the object behind it.
        if (!peer.registerService(QStringLiteral("org.freedesktop.FileManager1")))
            qFatal("register service");
        return peer;
    }

private slots:
    void initTestCase()
    {
        // A private bus: never the desktop's real file manager.
        m_daemon.start(QStringLiteral("dbus-daemon"), { "--session", "--nofork", "--print-address=1" });
        QVERIFY(m_daemon.waitForStarted());
        // The daemon prints its address as a line on standard output. Each round waits up to 100
        // ms for data, and ten seconds in all.
        QVERIFY(QTest::qWaitFor([&] { return m_daemon.canReadLine() || m_daemon.waitForReadyRead(100); }, 10000));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
        // Must come before the first use of sessionBus(), which connects once and keeps that
        // connection: set later, the address would have no effect.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        Reveal::setOpener([this](const QUrl& url) {
            m_opened.append(url);
            return m_openerResult;
        });
    }

    void cleanupTestCase()
    {
        // The opener holds this object's address, so it is dropped before the object goes away.
        Reveal::setOpener({});
        m_daemon.terminate();
        m_daemon.waitForFinished(3000);
    }

    void init()
    {
        m_opened.clear();
        m_openerResult = true;
    }

    void fileUrl_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("url");
        QTest::newRow("plain") << QByteArray("/home/u/a.txt") << QByteArray("file:///home/u/a.txt");
        QTest::newRow("space and hash") << QByteArray("/tmp/a b#c?.log") << QByteArray("file:///tmp/a%20b%23c%3F.log");
        QTest::newRow("chinese") << QByteArray("/tmp/下载") << QByteArray("file:///tmp/%E4%B8%8B%E8%BD%BD");
        // These bytes are not valid UTF-8. They must be encoded one by one, CF to %CF and C2 to
        // %C2, because a detour through QString would lose them.
        QTest::newRow("gbk bytes") << QByteArray("/tmp/\xcf\xc2\xd4\xd8") << QByteArray("file:///tmp/%CF%C2%D4%D8");
        QTest::newRow("percent") << QByteArray("/tmp/100%") << QByteArray("file:///tmp/100%25");
    }
    void fileUrl()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, url);
        const QUrl result = Reveal::fileUrl(Path(path.toStdString()));
        QCOMPARE(result.toEncoded(), url);
        QVERIFY(result.isValid());
    }

    void relativePathBecomesAbsolute()
    {
        const QUrl url = Reveal::fileUrl(Path("x/y"));
        const std::string expected = (std::filesystem::current_path() / "x/y").native();
        QCOMPARE(QByteArray::fromPercentEncoding(url.toEncoded().mid(7)), QByteArray::fromStdString(expected));
    }

    void fileManagerShowsItems()
    {
        test::TestTree tree;
        const Path existing = tree.file("~/Downloads/a b.zip", 10);
        const Path gone = tree.path("~/gone/\xcf\xc2.txt"); // never created: handed over unchanged
        FakeFileManager fake;
        QDBusConnection peer = connectPeer(QStringLiteral("fm-ok"), &fake);

        QCOMPARE(Reveal::toString(show({ existing, gone })), QStringLiteral("fileManager"));
        // Both paths must travel in one call, so a single list holding two URIs is expected.
        QCOMPARE(fake.received.size(), 1);
        QCOMPARE(fake.received.first(),
            QStringList({ QString::fromLatin1(Reveal::fileUrl(existing).toEncoded()),
                QString::fromLatin1(Reveal::fileUrl(gone).toEncoded()) }));
        QVERIFY(m_opened.isEmpty());

        // The name is released explicitly because peer still refers to the connection, and
        // disconnectFromBus does not close it until the last reference is gone.
        peer.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fm-ok"));
    }

    void noFileManagerOpensDistinctParents()
    {
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.FileManager1")));
        const QList<Path> paths { "/data/a/one.txt", "/data/b/two.txt", "/data/a/three.txt" };
        QCOMPARE(Reveal::toString(show(paths)), QStringLiteral("parentOpened"));
        // one.txt and three.txt share /data/a, so three paths open two folders, in the order in
        // which they first appear.
        QCOMPARE(m_opened, QList<QUrl>({ QUrl("file:///data/a"), QUrl("file:///data/b") }));
    }

    void fileManagerErrorFallsBack()
    {
        FakeFileManager fake;
        fake.fail = true;
        QDBusConnection peer = connectPeer(QStringLiteral("fm-fail"), &fake);
        QCOMPARE(Reveal::toString(show({ Path("/srv/x/file") })), QStringLiteral("parentOpened"));
        // The fake did receive the call, so the fallback was caused by its error and not by a
        // missing service.
        QCOMPARE(fake.received.size(), 1);
        QCOMPARE(m_opened, QList<QUrl>({ QUrl("file:///srv/x") }));
        peer.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fm-fail"));
    }

    void nothingWorksIsFailed()
    {
        // No file manager is on the bus here, and the opener now refuses too, so neither way is
        // left.
        m_openerResult = false;
        QCOMPARE(Reveal::toString(show({ Path("/srv/x/file") })), QStringLiteral("failed"));
        QCOMPARE(Reveal::toString(show({})), QStringLiteral("failed"));
    }

    void openPathUsesFileUrl()
    {
        QVERIFY(Reveal::openPath(Path("/tmp/a b")));
        QCOMPARE(m_opened, QList<QUrl>({ QUrl::fromEncoded("file:///tmp/a%20b") }));
    }
};

QV_TEST_MAIN_CORE(TestReveal)
#include "test_reveal.moc"
