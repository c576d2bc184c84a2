#include "platform/Pasteboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace qv::platform {

namespace {

class SystemPasteboard final : public Pasteboard {
public:
    std::optional<QByteArray> data(const QString& type) const override
    {
        const QMimeData* mime = current();
        if (!mime)
            return std::nullopt;
        if (type == plainText) {
            // Qt reads a URL list as text too; only a real text counts here.
            const QStringList formats = mime->formats();
            if (std::none_of(formats.cbegin(), formats.cend(),
                    [](const QString& f) { return f.startsWith(QLatin1String("text/plain")); }))
                return std::nullopt;
            return mime->text().toUtf8();
        }
        if (type == fileUrl) {
            const QList<QUrl> urls = mime->urls();
            if (std::none_of(urls.cbegin(), urls.cend(), [](const QUrl& u) { return u.isLocalFile(); }))
                return std::nullopt;
            return mime->data(fileUrl);
        }
        const bool imageType = type == png || type == QLatin1String("application/x-qt-image");
        if (imageType && mime->hasImage() && mime->data(type).isEmpty()) {
            // An image this process put there is held as an image, not as bytes; others receive it as PNG.
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            qvariant_cast<QImage>(mime->imageData()).save(&buffer, "PNG");
            return bytes;
        }
        if (!mime->hasFormat(type))
            return std::nullopt;
        return mime->data(type);
    }

    QStringList types() const override
    {
        const QMimeData* mime = current();
        return mime ? mime->formats() : QStringList {};
    }

    void clearContents() override
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            return;
        clipboard->clear(QClipboard::Clipboard);
        // What was selected elsewhere is pasted with the middle button: a trace just as well.
        if (clipboard->supportsSelection())
            clipboard->clear(QClipboard::Selection);
    }

private:
    static const QMimeData* current()
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        return clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    }
};

} // namespace

Pasteboard& Pasteboard::general()
{
    static SystemPasteboard board;
    return board;
}

} // namespace qv::platform
