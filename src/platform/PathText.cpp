/*
 * Converts between a path's raw bytes and text: one form for showing, one for storing and one
 * shortened at the home folder. isValidUtf8 decides between the plain and the escaped form in both
 * displayName and pathToText. pathToText and pathFromText share one marker and must change
 * together, while the shown forms have no way back to a path.
 */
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
    // Stateless makes a sequence cut off at the end an error, instead of a state kept for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Turning the result into a QString is what runs the decoder, so hasError() can be asked only
    // after it.
    QString out = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return !decoder.hasError();
}

namespace {

// A control byte as it is shown: tab, line feed and carriage return by their escapes, the others in hex.
void appendControl(QString& out, unsigned char c)
{
    if (c == '\t')
        out += QLatin1String("\\t");
    else if (c == '\n')
        out += QLatin1String("\\n");
    else if (c == '\r')
        out += QLatin1String("\\r");
    else
        out += QString::asprintf("\\x%02X", unsigned(c));
}

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

} // namespace

QString displayName(const std::string& bytes)
{
    bool plain = true;
    for (unsigned char c : bytes)
        plain = plain && !isControl(c);
    if (plain && isValidUtf8(bytes))
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    // Decode the longest valid stretch at each point; a byte that starts no valid sequence is escaped, and so is
    // a control byte, so that a name shows on one line.
    QString out;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = data[i];
        if (isControl(c)) {
            appendControl(out, c);
            ++i;
            continue;
        }
        // The lead byte gives the length; 0 stands for a stray continuation byte, 0xC0, 0xC1 or
        // anything above 0xF4. In C4 E3 ".png", C4 wants two bytes but E3 is no continuation, so
        // C4 alone is escaped; E3 then wants three, meets "." and is escaped as well.
        size_t len = c < 0x80          ? 1
            : (c >= 0xC2 && c <= 0xDF) ? 2
            : (c >= 0xE0 && c <= 0xEF) ? 3
            : (c >= 0xF0 && c <= 0xF4) ? 4
                                       : 0;
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k)
            ok = (data[i + k] & 0xC0) == 0x80;
        if (ok && len > 1) {
            // Overlong, surrogate and out-of-range forms are not UTF-8 either.
            const std::string one(bytes, i, len);
            ok = isValidUtf8(one);
        }
        if (ok) {
            out += QString::fromUtf8(bytes.data() + i, qsizetype(len));
            i += len;
        } else {
            out += QString::asprintf("\\x%02X", unsigned(c));
            ++i;
        }
    }
    return out;
}

QString displayPath(const Path& path)
{
    return displayName(path.native());
}

QString pathToText(const Path& path)
{
    const std::string& s = path.native();
    // A valid name that itself begins with the marker is encoded too, or pathFromText would take
    // it for encoded bytes.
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
    // Every absolute path lies below "/", so with such a home nothing is shortened.
    if (h.empty() || h == "/")
        return displayPath(path);
    if (p == h)
        return QStringLiteral("~");
    // The size test keeps the index in range. With home "/home/u", "/home/u2/x" matches the first
    // 7 bytes but goes on with "2", so it stays whole.
    if (p.size() > h.size() && p.compare(0, h.size(), h) == 0 && p[h.size()] == '/')
        return QStringLiteral("~") + displayPath(Path(p.substr(h.size())));
    return displayPath(path);
}

QString tildePath(const Path& path)
{
    return tildePath(path, platform::Profile::current().home());
}

} // namespace qv
