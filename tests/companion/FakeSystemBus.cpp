/*
 * Starts a private dbus-daemon and answers calls on it from in-memory property tables. start() has
 * to succeed before publish(), which connects to the address the daemon printed. Replies are made
 * in the event loop of the thread that holds the service, so that loop must keep running while a
 * client waits.
 */
#include "FakeSystemBus.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QtTest>

using InterfaceMap = QMap<QString, QVariantMap>;
using ManagedObjectMap = QMap<QDBusObjectPath, InterfaceMap>;
// The aliases are needed because a macro argument cannot contain the comma of a QMap type.
Q_DECLARE_METATYPE(InterfaceMap)
Q_DECLARE_METATYPE(ManagedObjectMap)

bool FakeBusService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QString member = message.member();
    const QVariantList args = message.arguments();
    QDBusMessage reply;
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get")
        && args.size() == 2) {
        // An unknown path or interface yields an empty map, so it ends in the same UnknownProperty
        // error as a missing property.
        const QVariantMap props = objects.value(message.path()).value(args[0].toString());
        if (!props.contains(args[1].toString()))
            reply = message.createErrorReply(QDBusError::UnknownProperty, QStringLiteral("no such property"));
        else
            reply = message.createReply(QVariant::fromValue(QDBusVariant(props.value(args[1].toString()))));
    } else if (member == QLatin1String("GetManagedObjects")) {
        ManagedObjectMap all;
        for (auto it = objects.cbegin(); it != objects.cend(); ++it)
            all.insert(QDBusObjectPath(it.key()), it.value());
        reply = message.createReply(QVariant::fromValue(all));
    } else if (member == QLatin1String("GetDeviceByIpIface") && args.size() == 1) {
        const QString path = devicesByInterface.value(args[0].toString());
        reply = path.isEmpty() ? message.createErrorReply(QDBusError::Failed, QStringLiteral("no device"))
                               : message.createReply(QVariant::fromValue(QDBusObjectPath(path)));
    } else {
        reply = message.createErrorReply(QDBusError::UnknownMethod, member);
    }
    // Every branch above has set a reply, so the caller gets an answer at once instead of running
    // into a timeout. Returning true stops Qt from sending its own error.
    connection.send(reply);
    return true;
}

FakeSystemBus::FakeSystemBus()
{
    qDBusRegisterMetaType<InterfaceMap>();
    qDBusRegisterMetaType<ManagedObjectMap>();
}

FakeSystemBus::~FakeSystemBus()
{
    for (const QString& name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    m_daemon.terminate();
    m_daemon.waitForFinished(3000);
}

bool FakeSystemBus::start()
{
    // --nofork keeps the daemon as this child process, so the destructor can end it.
    m_daemon.start(QStringLiteral("dbus-daemon"), { "--session", "--nofork", "--print-address=1" });
    if (!m_daemon.waitForStarted())
        return false;
    if (!QTest::qWaitFor([&] { return m_daemon.canReadLine() || m_daemon.waitForReadyRead(100); }, 10000))
        return false;
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    return !m_address.isEmpty();
}

bool FakeSystemBus::publish(const QString& name, FakeBusService* service)
{
    const QString connectionName = QStringLiteral("fake-") + name;
    QDBusConnection c = QDBusConnection::connectToBus(m_address, connectionName);
    // Recorded before the connection is checked, so the destructor also drops a failed one.
    m_connections << connectionName;
    // SubPath lets one object at the root answer for all paths below it. The object is registered
    // before the name, so a client that sees the name finds it ready.
    return c.isConnected() && c.registerVirtualObject(QStringLiteral("/"), service, QDBusConnection::SubPath)
        && c.registerService(name);
}
