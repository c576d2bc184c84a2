#pragma once

#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace qv::platform {

// A value as sent over D-Bus with its variant wrapper taken off (a{sv} properties arrive wrapped).
QVariant unwrapDBusVariant(const QVariant& value);

// org.freedesktop.DBus.ObjectManager.GetManagedObjects decoded: object path → interface → properties, each
// property unwrapped. None when the reply is not of the signature a{oa{sa{sv}}}.
using ManagedObjects = QMap<QString, QMap<QString, QVariantMap>>;
std::optional<ManagedObjects> decodeManagedObjects(const QVariant& reply);

} // namespace qv::platform
