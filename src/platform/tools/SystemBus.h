#pragma once

#include "platform/DBusObjects.h"

#include <QDBusObjectPath>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The few system-bus reads the shim's network and Bluetooth subcommands make, each bounded by a short time-out.
// The bus is the one DBUS_SYSTEM_BUS_ADDRESS names, else the system's. Nothing here throws or waits long: a
// service that is absent or slow gives none.
namespace qv::tools::SystemBus {

inline constexpr int callTimeoutMs = 2000;

// One property of an object; none when the service, object or property is missing.
std::optional<QVariant> property(
    const QString& service, const QString& path, const QString& interface, const QString& name);

// A method's first reply value; none on any error.
std::optional<QVariant> call(const QString& service, const QString& path, const QString& interface,
    const QString& method, const QVariantList& arguments = {});

// org.freedesktop.DBus.ObjectManager.GetManagedObjects: object path → interface → properties.
using platform::ManagedObjects;
std::optional<ManagedObjects> managedObjects(const QString& service, const QString& path = QStringLiteral("/"));

// A name chosen outside this system (a network, a connection, a device) made safe for one line of a report:
// control characters become "?", and where it is printed between double quotes each '"' becomes "'".
QString printableName(const QString& name, bool quoted = false);

} // namespace qv::tools::SystemBus
