/*
 * Makes blocking calls on the system bus and reduces each outcome to a value or none. property()
 * and managedObjects() are calls to standard D-Bus interfaces that go through call() and on to
 * send(), so the time-out and the error check sit in one place. printableName() uses no bus and
 * only replaces characters.
 */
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
    // A reply without values counts as a failure, so call() can take the first one unchecked. A
    // method that returns nothing therefore gives none even when it succeeds.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply;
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
    return platform::unwrapDBusVariant(reply->arguments().first());
}

std::optional<QVariant> property(
    const QString& service, const QString& path, const QString& interface, const QString& name)
{
    // Get wraps the value in a variant, which call() takes off.
    return call(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), { interface, name });
}

std::optional<ManagedObjects> managedObjects(const QString& service, const QString& path)
{
    const std::optional<QVariant> reply = call(
        service, path, QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("GetManagedObjects"));
    if (!reply)
        return std::nullopt;
    return platform::decodeManagedObjects(*reply);
}

QString printableName(const QString& name, bool quoted)
{
    QString out;
    out.reserve(name.size());
    for (QChar c : name) {
        // Each character is replaced by exactly one, so the length stays the same.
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
