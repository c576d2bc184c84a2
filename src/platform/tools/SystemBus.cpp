#include "platform/tools/SystemBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace qv::tools::SystemBus {

namespace {

std::optional<QDBusMessage> send(const QDBusMessage& message)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return std::nullopt;
    const QDBusMessage reply = bus.call(message, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply;
}

QVariant unwrapped(const QVariant& value)
{
    if (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>())
        return value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

std::optional<QVariant> call(const QString& service, const QString& path, const QString& interface,
    const QString& method, const QVariantList& arguments)
{
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
    m.setArguments(arguments);
    const std::optional<QDBusMessage> reply = send(m);
    if (!reply)
        return std::nullopt;
    return unwrapped(reply->arguments().first());
}

std::optional<QVariant> property(
    const QString& service, const QString& path, const QString& interface, const QString& name)
{
    return call(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), { interface, name });
}

std::optional<ManagedObjects> managedObjects(const QString& service, const QString& path)
{
    const std::optional<QVariant> reply = call(
        service, path, QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("GetManagedObjects"));
    if (!reply || reply->metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument arg = reply->value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("a{oa{sa{sv}}}"))
        return std::nullopt;
    ManagedObjects objects;
    arg.beginMap();
    while (!arg.atEnd()) {
        arg.beginMapEntry();
        QDBusObjectPath object;
        arg >> object;
        QMap<QString, QVariantMap>& interfaces = objects[object.path()];
        arg.beginMap();
        while (!arg.atEnd()) {
            arg.beginMapEntry();
            QString interface;
            QVariantMap properties;
            arg >> interface >> properties;
            for (auto it = properties.begin(); it != properties.end(); ++it)
                it.value() = unwrapped(it.value());
            interfaces.insert(interface, properties);
            arg.endMapEntry();
        }
        arg.endMap();
        arg.endMapEntry();
    }
    arg.endMap();
    return objects;
}

QString printableName(const QString& name, bool quoted)
{
    QString out;
    out.reserve(name.size());
    for (QChar c : name) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            out += QLatin1Char('?');
        else if (quoted && c == QLatin1Char('"'))
            out += QLatin1Char('\'');
        else
            out += c;
    }
    return out;
}

} // namespace qv::tools::SystemBus
