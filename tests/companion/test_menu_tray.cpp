/*
 * Runs the menu program as a child process against a private D-Bus session bus and checks its tray
 * icon from the host's side. The setup starts the bus, exports a fake watcher on it and only then
 * launches a copy of the program with that bus address in its environment. The test takes the
 * registered item's name from the watcher, reads its pixmaps, and sends clicks whose effect it
 * asks the program about over the same bus. The watcher lives in the test's own thread, so calls
 * are made asynchronously while the event loop keeps running.
 */
#include "companion/QuillotaverMenuApp.h"
#include "support/TestMain.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

using namespace qv;

// The desktop's tray host as the status-notifier protocol has it: it owns the watcher's name, says a host is
// registered, and records the items that register.
class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    // Each entry holds a service name, with the object path appended when the item gave a path.
    // The test uses the first one.
    QStringList registered;
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return registered; }

public slots:
    // QtDBus fills the trailing QDBusMessage with the call itself; it is not part of the D-Bus
    // signature. A caller ":1.7" that sends "/Item" is recorded as ":1.7/Item".
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message)
    {
        // An item may name only its object path; then the sender is the service.
        registered << (service.startsWith(QLatin1Char('/')) ? message.service() + service : service);
    }
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString&) { }

signals:
    Q_SCRIPTABLE void StatusNotifierItemRegistered(const QString& service);
    Q_SCRIPTABLE void StatusNotifierHostRegistered();
};

// One daemon, one connection and one program serve the whole run: they are started in initTestCase
// and ended in cleanupTestCase.
class TestMenuTray : public QObject {
    Q_OBJECT

    QProcess m_daemon;
    QString m_address;
    FakeWatcher m_watcher;
    QProcess m_menu;
    QTemporaryDir m_programDir; // a file of its own: other tests' companions are not copies of this one

    // Looks the connection up by its name, so it is usable only after initTestCase has connected
    // under that name.
    QDBusConnection bus() const { return QDBusConnection(QStringLiteral("tray-test")); }

    // The D-Bus timeout of 10 s is shorter than the 12 s wait, so an unanswered call normally
    // comes back as an error message. Callers therefore check for ReplyMessage.
    QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
        const QVariantList& args = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
        m.setArguments(args);
        QDBusPendingCall pending = bus().asyncCall(m, 10000);
        // This thread serves the fake watcher while it waits.
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 12000))
            return {};
        return pending.reply();
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("the tray needs a display (run under xvfb-run)");
        // With --nofork the daemon stays this QProcess's child, so terminate() reaches it; the
        // address is printed on its standard output.
        m_daemon.start(QStringLiteral("dbus-daemon"), { "--session", "--nofork", "--print-address=1" });
        QVERIFY(m_daemon.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return m_daemon.canReadLine() || m_daemon.waitForReadyRead(100); }, 10000));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QDBusConnection c = QDBusConnection::connectToBus(m_address, QStringLiteral("tray-test"));
        QVERIFY(c.isConnected());
        QVERIFY(c.registerObject(QStringLiteral("/StatusNotifierWatcher"), &m_watcher,
            QDBusConnection::ExportScriptableContents | QDBusConnection::ExportAllProperties));
        // The name is claimed after the object is exported, so whoever sees the name finds the
        // object already there.
        QVERIFY(c.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

        // The watcher runs before the program asks whether there is a tray.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        // The platform is given on the command line; a choice inherited from the test run must not
        // reach the program.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_menu.setProcessEnvironment(env);
        m_menu.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString program = m_programDir.filePath("quillotaver-menu");
        // The copy keeps the permissions, so it can be executed. A missing source file makes the
        // copy fail here and not later at the start.
        QVERIFY(QFile::copy(qEnvironmentVariable("QV_MENU_PROGRAM"), program));
        m_menu.start(program, { "-platform", "xcb" });
        QVERIFY(m_menu.waitForStarted());
    }

    void cleanupTestCase()
    {
        // The program ends before its bus does. It gets three seconds to leave by itself; after a
        // skipped setup it is not running and nothing is sent.
        if (m_menu.state() != QProcess::NotRunning) {
            m_menu.terminate();
            if (!m_menu.waitForFinished(3000))
                m_menu.kill();
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("tray-test"));
        m_daemon.terminate();
        m_daemon.waitForFinished(3000);
    }

    void iconRegistersAndTogglesThePanel()
    {
        // The registration also shows that the program has started and has found the watcher on
        // the private bus.
        QVERIFY(QTest::qWaitFor([&] { return !m_watcher.registered.isEmpty(); }, 15000));
        QString item = m_watcher.registered.first();
        // Splits at the first slash: ":1.7/a/b" gives the service ":1.7" and the path "/a/b". An
        // entry without a slash uses the protocol's usual path.
        QString service = item.section(QLatin1Char('/'), 0, 0);
        QString path = item.contains(QLatin1Char('/')) ? QLatin1Char('/') + item.section(QLatin1Char('/'), 1)
                                                       : QStringLiteral("/StatusNotifierItem");

        // The icon as the tray host fetches it: ARGB32 images, big-endian, one per size.
        const QDBusMessage reply = call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"), { QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("IconPixmap") });
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        // Get wraps the property in a variant, and the array of structures inside stays a
        // QDBusArgument that has to be read by hand.
        const QDBusArgument images = reply.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>();
        QImage largest;
        images.beginArray();
        while (!images.atEnd()) {
            int w = 0, h = 0;
            QByteArray data;
            images.beginStructure();
            images >> w >> h >> data;
            images.endStructure();
            // A buffer that does not match its stated size is skipped, which keeps the pixel loop
            // inside the data.
            if (w * h * 4 != data.size() || w <= largest.width())
                continue;
            QImage img(w, h, QImage::Format_ARGB32);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Four bytes per pixel, alpha first: in an image 22 wide, pixel (1, 2) starts
                    // at byte (2 * 22 + 1) * 4 = 180.
                    const uchar* p = reinterpret_cast<const uchar*>(data.constData()) + (y * w + x) * 4;
                    img.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
                }
            largest = img;
        }
        images.endArray();
        QVERIFY(!largest.isNull());
        QVERIFY(largest.width() >= 18);
        int opaque = 0;
        for (int y = 0; y < largest.height(); ++y)
            for (int x = 0; x < largest.width(); ++x)
                opaque += qAlpha(largest.pixel(x, y)) > 128;
        // An icon that is present but nearly transparent fails here. For 22 by 22 pixels, 484 / 6
        // is 80, so at least 81 must be solid.
        QVERIFY(opaque > largest.width() * largest.height() / 6);
        const QString dir = qEnvironmentVariable("QV_ARTIFACTS_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            largest.scaled(largest.size() * 8).save(dir + "/menu_tray_icon.png");
        }

        // A click of the host's: the panel opens, a second one closes it.
        const auto panelVisible = [&] {
            // Asks the program itself; an error reply counts as not visible.
            const QDBusMessage r = call(QuillotaverMenuApp::busName, QuillotaverMenuApp::objectPath,
                QStringLiteral("com.quillotaver.menu"), QStringLiteral("PanelVisible"));
            return r.type() == QDBusMessage::ReplyMessage && r.arguments().value(0).toBool();
        };
        // The panel must start closed, otherwise the first click could not be told from the
        // second.
        QVERIFY(!panelVisible());
        call(service, path, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"), { 10, 10 });
        // Polled, since the answer to Activate does not say that the panel is already on the
        // screen.
        QVERIFY(QTest::qWaitFor(panelVisible, qv::test::waitLimitMs));
        call(service, path, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"), { 10, 10 });
        QVERIFY(QTest::qWaitFor([&] { return !panelVisible(); }, qv::test::waitLimitMs));
    }
};

QV_TEST_MAIN_CORE(TestMenuTray)
#include "test_menu_tray.moc"
