#include "platform/PathText.h"

#include "platform/Profile.h"

#include <QByteArray>
#include <QStringDecoder>

namespace qv {

namespace {
const QString kMarker = QStringLiteral("%bytes:");
}

bool isValidUtf8(const std::string& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return !decoder.hasError();
}

QString displayPath(const Path& path)
{
    const std::string& s = path.native();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QString pathToText(const Path& path)
{
    const std::string& s = path.native();
    if (isValidUtf8(s) && !QString::fromUtf8(s.data(), qsizetype(s.size())).startsWith(kMarker))
        return QString::fromUtf8(s.data(), qsizetype(s.size()));
    QByteArray raw(s.data(), qsizetype(s.size()));
    return kMarker + QString::fromLatin1(raw.toPercentEncoding("/"));
}

Path pathFromText(const QString& text)
{
    if (text.startsWith(kMarker)) {
        QByteArray raw = QByteArray::fromPercentEncoding(text.mid(kMarker.size()).toLatin1());
        return Path(std::string(raw.constData(), size_t(raw.size())));
    }
    return pathFromUtf8(text);
}

Path pathFromUtf8(const QString& text)
{
    QByteArray u = text.toUtf8();
    return Path(std::string(u.constData(), size_t(u.size())));
}

QString tildePath(const Path& path, const Path& home)
{
    const std::string& p = path.native();
    std::string h = home.native();
    while (h.size() > 1 && h.back() == '/')
        h.pop_back();
    if (h.empty() || h == "/")
        return displayPath(path);
    if (p == h)
        return QStringLiteral("~");
    if (p.size() > h.size() && p.compare(0, h.size(), h) == 0 && p[h.size()] == '/')
        return QStringLiteral("~") + displayPath(Path(p.substr(h.size())));
    return displayPath(path);
}

QString tildePath(const Path& path)
{
    return tildePath(path, platform::Profile::current().home());
}

} // namespace qv
