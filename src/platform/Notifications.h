#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace qv::platform {

// The user's permission for notifications of this program.
enum class NotificationAuthorization { notDetermined, denied, authorized, provisional, ephemeral };
QString toString(NotificationAuthorization status);
std::optional<NotificationAuthorization> notificationAuthorizationFromString(const QString& text);

// The one way the main program shows a user notification: delivered at once with the default sound. Asks for
// permission first when none was determined yet, whatever the answer. Never fails: an absent or failing
// notification server drops it silently.
QCoro::Task<> postUserNotification(QString title, QString body);

// The current permission: "authorized" while a notification server answers on the session bus, "denied" when
// none does. Under QUILLOTAVER_STANDIN_ROOT the file notifications/authorization holds the state instead.
QCoro::Task<NotificationAuthorization> notificationAuthorizationStatus();

// What "denied" means now: this desktop has no per-program permission, so it is a session bus on which no
// notification service answers; under the stand-in it is the refusal its state file records.
bool notificationRefusalMeansNoService();

// Asks for permission to show alerts with sound; the answer is read with notificationAuthorizationStatus.
QCoro::Task<> requestNotificationAuthorization();

// "quillotaver." followed by a new upper-case UUID; unique for every notification.
QString newNotificationIdentifier();

} // namespace qv::platform
