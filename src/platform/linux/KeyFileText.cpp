/*
 * Decodes configuration bytes strictly: the caller gets the whole text or nothing.
 */
#include "platform/linux/KeyFileText.h"

#include <QStringDecoder>

namespace qv::platform {

std::optional<QString> keyFileText(const QByteArray& bytes, qint64 maxBytes)
{
    if (bytes.size() > maxBytes || bytes.contains('\0'))
        return std::nullopt;
    // Stateless makes a sequence cut off at the end an error instead of input held for a next
    // call.
    QStringDecoder dec(QStringConverter::Utf8, QStringDecoder::Flag::Stateless);
    QString text = dec.decode(bytes);
    if (dec.hasError())
        return std::nullopt;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

} // namespace qv::platform
