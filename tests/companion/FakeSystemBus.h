#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QMap>
#include <QProcess>
#include <QVariantMap>

// A private bus daemon standing in for the system bus, with fake services whose objects are plain property
// tables: Properties.Get/GetAll, ObjectManager.GetManagedObjects and NetworkManager's GetDeviceByIpIface are
// answered from them. Point DBUS_SYSTEM_BUS_ADDRESS of a child process at address().
class FakeBusService : public QDBusVirtualObject {
    Q_OBJECT
public:
    using Interfaces = QMap<QString, QVariantMap>;
    QMap<QString, Interfaces> objects; // object path → interface → properties
    QMap<QString, QString> devicesByInterface; // GetDeviceByIpIface

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
};

class FakeSystemBus {
public:
    FakeSystemBus();
    ~FakeSystemBus();
    bool start();
    QString address() const { return m_address; }
    // Owns the name on its own connection and answers from `service`.
    bool publish(const QString& name, FakeBusService* service);

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};
