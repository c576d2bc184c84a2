#pragma once

#include <QMetaType>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace qv {

// The transient message at the bottom of the window; identified by id (new for every toast).
struct ToastMessage {
    QUuid id;
    QString text;
    std::optional<QString> actionTitle;
    std::function<void()> action; // empty when the toast has no button

    bool operator==(const ToastMessage& other) const { return id == other.id; }
};

} // namespace qv

Q_DECLARE_METATYPE(qv::ToastMessage)
