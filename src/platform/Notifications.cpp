#include "platform/Notifications.h"

#include "platform/linux/FreedesktopNotifications.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace qv::platform {

namespace {

// The stand-in state folder, or empty when the real notification server decides.
QString standinFolder()
{
    const QString root = qEnvironmentVariable("QUILLOTAVER_STANDIN_ROOT");
    if (root.isEmpty())
        return {};
    const QString folder = root + QStringLiteral("/notifications");
    // The folder counts only while its authorization file exists; with the variable set but no
    // such file, the real server is asked.
    return QFile::exists(folder + QStringLiteral("/authorization")) ? folder : QString();
}

// Surrounding whitespace is trimmed, so a trailing newline in the file does no harm. An unreadable
// file or an unknown word gives none, which notificationAuthorizationStatus() turns into denied.
std::optional<NotificationAuthorization> standinStatus(const QString& folder)
{
    QFile f(folder + QStringLiteral("/authorization"));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return notificationAuthorizationFromString(QString::fromUtf8(f.readAll()).trimmed());
}

} // namespace

QString toString(NotificationAuthorization status)
{
    switch (status) {
    case NotificationAuthorization::notDetermined:
        return QStringLiteral("notDetermined");
    case NotificationAuthorization::denied:
        return QStringLiteral("denied");
    case NotificationAuthorization::authorized:
        return QStringLiteral("authorized");
    case NotificationAuthorization::provisional:
        return QStringLiteral("provisional");
    case NotificationAuthorization::ephemeral:
        return QStringLiteral("ephemeral");
    }
    return {};
}

std::optional<NotificationAuthorization> notificationAuthorizationFromString(const QString& text)
{
    // Parsing compares against toString(), so the spellings exist once and case matters. A new
    // enumerator must be added to this list as well, or its text is not recognised.
    for (auto s : { NotificationAuthorization::notDetermined, NotificationAuthorization::denied,
             NotificationAuthorization::authorized, NotificationAuthorization::provisional,
             NotificationAuthorization::ephemeral }) {
        if (toString(s) == text)
            return s;
    }
    return std::nullopt;
}

QString newNotificationIdentifier()
{
    return QStringLiteral("quillotaver.") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QCoro::Task<NotificationAuthorization> notificationAuthorizationStatus()
{
    const QString folder = standinFolder();
    if (!folder.isEmpty())
        co_return standinStatus(folder).value_or(NotificationAuthorization::denied);
    co_return co_await linux::notificationServerAnswers() ? NotificationAuthorization::authorized
                                                          : NotificationAuthorization::denied;
}

bool notificationRefusalMeansNoService()
{
    return standinFolder().isEmpty();
}

QCoro::Task<> requestNotificationAuthorization()
{
    // The desktop has no per-program prompt; the stand-in records that the request for alert and sound was made.
    const QString folder = standinFolder();
    if (!folder.isEmpty()) {
        QFile log(folder + QStringLiteral("/permission-requests"));
        if (log.open(QIODevice::Append))
            log.write("alert,sound\n");
    }
    co_return;
}

// The strings are taken by value because the coroutine may suspend before it uses them; references
// could outlive the caller's strings.
QCoro::Task<> postUserNotification(QString title, QString body)
{
    const NotificationAuthorization status = co_await notificationAuthorizationStatus();
    // The notification follows whatever the answer.
    if (status == NotificationAuthorization::notDetermined)
        co_await requestNotificationAuthorization();
    co_await linux::notify(title, body, newNotificationIdentifier());
}

} // namespace qv::platform
