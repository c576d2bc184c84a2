#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv::platform {

// The desktop's general clipboard in the terms the privacy screen reads it: typed data, the list of types, and
// clearing. Types are MIME names; the four the screen asks for have constants below. Used on the GUI thread.
class Pasteboard {
public:
    static inline const QString plainText = QStringLiteral("text/plain");
    static inline const QString tiff = QStringLiteral("image/tiff");
    static inline const QString png = QStringLiteral("image/png");
    static inline const QString fileUrl = QStringLiteral("text/uri-list");

    virtual ~Pasteboard() = default;

    // The data of one type; none when the clipboard offers no such type. Plain text is the UTF-8 of the text;
    // fileUrl is present only when at least one of the offered URLs is a local file.
    virtual std::optional<QByteArray> data(const QString& type) const = 0;
    // Every type offered, in the clipboard's order.
    virtual QStringList types() const = 0;
    // Empties the clipboard, and the selection buffer where the desktop has one.
    virtual void clearContents() = 0;

    // The application's clipboard (QClipboard); needs a QGuiApplication.
    static Pasteboard& general();
};

} // namespace qv::platform
