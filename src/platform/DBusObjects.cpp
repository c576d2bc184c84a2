/*
 * Turns a raw D-Bus reply into plain Qt maps by walking its nested containers. The signature is
 * checked before the walk, because each begin, read and end call relies on that exact nesting.
 */
#include "platform/DBusObjects.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace qv::platform {

// Takes off one wrapper only; any other value comes back unchanged.
QVariant unwrapDBusVariant(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return value.value<QDBusVariant>().variant();
    return value;
}

std::optional<ManagedObjects> decodeManagedObjects(const QVariant& reply)
{
    if (reply.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument arg = reply.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("a{oa{sa{sv}}}"))
        return std::nullopt;
    ManagedObjects objects;
    arg.beginMap();
    while (!arg.atEnd()) {
        arg.beginMapEntry();
        QDBusObjectPath object;
        arg >> object;
        // Indexing creates the entry, so an object without interfaces still appears, with an empty
        // map.
        QMap<QString, QVariantMap>& interfaces = objects[object.path()];
        arg.beginMap();
        while (!arg.atEnd()) {
            arg.beginMapEntry();
            QString interface;
            QVariantMap properties;
            // Reads the whole inner property map at once.
            arg >> interface >> properties;
            for (auto it = properties.begin(); it != properties.end(); ++it)
                it.value() = unwrapDBusVariant(it.value());
            interfaces.insert(interface, properties);
            arg.endMapEntry();
        }
        arg.endMap();
        arg.endMapEntry();
    }
    arg.endMap();
    return objects;
}

} // namespace qv::platform
