#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace qv::platform::linux {

// Whether org.freedesktop.Notifications answers on the session bus.
QCoro::Task<bool> notificationServerAnswers();
// Sends one notification; the identifier travels as a hint. Errors are dropped.
QCoro::Task<> notify(QString title, QString body, QString identifier);

} // namespace qv::platform::linux
