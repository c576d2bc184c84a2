/*
 * Talks to the desktop's notification server over the session bus, without blocking the thread
 * while a reply is pending. Both public coroutines build a message and await the shared helper,
 * which turns a missing bus into an error reply, so callers only look at the reply's type or
 * ignore it.
 */
#include "platform/linux/FreedesktopNotifications.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

#include <memory>

namespace qv::platform::linux {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// A server that hangs must not hold up the headless run.
constexpr int kCallTimeoutMs = 5000;

// The message is taken by value so that it lives in the coroutine's frame across the suspension.
QCoro::Task<QDBusMessage> call(QDBusMessage message)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return QDBusMessage::createError(QDBusError::Disconnected, QStringLiteral("no session bus"));
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(message, kCallTimeoutMs));
    // A call that is already finished is not awaited; its reply is read straight away.
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    co_return watcher->reply();
}

} // namespace

QCoro::Task<bool> notificationServerAnswers()
{
    QDBusMessage reply = co_await call(
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetServerInformation")));
    co_return reply.type() == QDBusMessage::ReplyMessage;
}

QCoro::Task<> notify(QString title, QString body, QString identifier)
{
    QDBusMessage msg = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quillotaver"));
    hints.insert(QStringLiteral("x-quillotaver-identifier"), identifier);
    // An id of 0 replaces no earlier notification, and a timeout of -1 leaves the expiry to the
    // server.
    msg << QStringLiteral("Quillotaver") << uint(0) << QString() << title << body << QStringList() << hints << int(-1);
    co_await call(msg);
}

} // namespace qv::platform::linux
