/*
 * Turns property-list bytes into plain Qt values and reads typed entries out of the result.
 * parse() sorts input by its first bytes: strings tables go through decodeText() and
 * StringsParser, while XML and binary lists go to the plist library and then through convert().
 * Binary input has to pass binaryStringsAreClean() before the library sees it. The file readers
 * stack on top: readDictionary() calls read(), which calls readSmallFile() and then parse(). A
 * failing step gives none for the whole input, not a partial result.
 */
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QStringDecoder>
#include <QVariantList>

#include <plist/plist.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::platform::PropertyList {

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr qint64 referenceEpoch = 978307200;

// Frees the tree that plist_from_memory() stores through the address of node, whichever way
// parse() returns. A copy would free the same tree twice, so this has to stay a single local
// object.
struct PlistOwner {
    plist_t node = nullptr;
    ~PlistOwner()
    {
        if (node)
            plist_free(node);
    }
};

// Walks the tree by recursion; depth counts the levels below the root, which is 0. A value 128
// levels down still converts, one at 129 gives none. One failing child fails every container above
// it, up to the root.
std::optional<QVariant> convert(plist_t node, int depth)
{
    if (!node || depth > maxDepth)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return QVariant(v != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // The library keeps signed integers as their two's complement bits.
        return QVariant(qint64(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return QVariant(v);
    }
    case PLIST_STRING: {
        uint64_t len = 0;
        // This pointer belongs to the node and must not be freed here.
        const char* p = plist_get_string_ptr(node, &len);
        return QVariant(p ? QString::fromUtf8(p, qsizetype(len)) : QString());
    }
    case PLIST_KEY: {
        char* k = nullptr;
        // Unlike the string pointer above, the key is a copy made by the library, so it has to be
        // freed here.
        plist_get_key_val(node, &k);
        QString s = k ? QString::fromUtf8(k) : QString();
        free(k);
        return QVariant(s);
    }
    case PLIST_DATA: {
        uint64_t len = 0;
        const char* p = plist_get_data_ptr(node, &len);
        return QVariant(p ? QByteArray(p, qsizetype(len)) : QByteArray());
    }
    case PLIST_DATE: {
        int32_t sec = 0;
        int32_t usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // The sum is 64-bit because referenceEpoch is qint64, so adding sec cannot overflow. With
        // sec = 1 and usec = 500000 the result is 978307201500 ms.
        const qint64 ms = (referenceEpoch + sec) * 1000 + usec / 1000;
        return QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return QVariant(QVariantMap { { QStringLiteral("CF$UID"), qint64(v) } });
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(qsizetype(n));
        for (uint32_t i = 0; i < n; ++i) {
            auto v = convert(plist_array_get_item(node, i), depth + 1);
            if (!v)
                return std::nullopt;
            list.append(*v);
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        if (!it)
            return QVariant(map);
        bool ok = true;
        // A null val marks the end of the dictionary. The library allocates each key, so every way
        // out of a pass frees it, and the iterator is freed after the loop even when a child
        // failed.
        while (true) {
            char* key = nullptr;
            plist_t val = nullptr;
            plist_dict_next_item(node, it, &key, &val);
            if (!val) {
                free(key);
                break;
            }
            auto v = convert(val, depth + 1);
            if (!v || !key) {
                free(key);
                ok = false;
                break;
            }
            map.insert(QString::fromUtf8(key), *v);
            free(key);
        }
        free(it);
        if (!ok)
            return std::nullopt;
        return QVariant(map);
    }
    case PLIST_NONE:
        break;
    }
    return std::nullopt;
}

// ---- The "strings" text of localisation tables: "key" = "value"; with comments, in UTF-8 or UTF-16.

QString decodeText(const QByteArray& bytes, bool* ok)
{
    *ok = true;
    // Stateless makes the decoder report a sequence cut off at the end of the input as an error
    // instead of keeping it for a next call. skip drops the byte order mark, so it does not become
    // part of the text.
    auto decodeWith = [&](QStringConverter::Encoding enc, qsizetype skip) {
        QStringDecoder dec(enc, QStringDecoder::Flag::Stateless);
        QString s = dec.decode(QByteArrayView(bytes).sliced(skip));
        if (dec.hasError())
            *ok = false;
        return s;
    };
    if (bytes.startsWith("\xFF\xFE"))
        return decodeWith(QStringConverter::Utf16LE, 2);
    if (bytes.startsWith("\xFE\xFF"))
        return decodeWith(QStringConverter::Utf16BE, 2);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decodeWith(QStringConverter::Utf8, 3);
    return decodeWith(QStringConverter::Utf8, 0);
}

// Parses in one pass over a text it only refers to, so the QString must outlive it. m_i is the
// next unread character and only moves forward, which makes an object good for one parse().
class StringsParser {
public:
    explicit StringsParser(const QString& text)
        : m_s(text)
    { }

    // Accepts entries with or without surrounding braces; each must end in a semicolon, the last
    // one too. Text holding only blanks and comments gives an empty map. For a repeated key the
    // last value stays, since insert() replaces.
    std::optional<QVariantMap> parse()
    {
        QVariantMap out;
        // The result can be ignored: on an unterminated comment m_i stays at its slash, so the
        // first call in the loop fails again.
        skipSpace();
        bool braced = false;
        if (peek() == QLatin1Char('{')) {
            braced = true;
            ++m_i;
        }
        while (true) {
            if (!skipSpace())
                return std::nullopt;
            if (atEnd())
                return braced ? std::nullopt : std::optional(out);
            if (braced && peek() == QLatin1Char('}')) {
                ++m_i;
                // After the closing brace only blanks and comments may follow.
                if (!skipSpace())
                    return std::nullopt;
                if (!atEnd())
                    return std::nullopt;
                return out;
            }
            auto key = token();
            if (!key || !skipSpace())
                return std::nullopt;
            // An entry without an equals sign has its key as value: foo; gives "foo" -> "foo".
            QString value = *key;
            if (peek() == QLatin1Char('=')) {
                ++m_i;
                if (!skipSpace())
                    return std::nullopt;
                auto v = token();
                if (!v || !skipSpace())
                    return std::nullopt;
                value = *v;
            }
            if (peek() != QLatin1Char(';'))
                return std::nullopt;
            ++m_i;
            out.insert(*key, value);
        }
    }

private:
    const QString& m_s;
    qsizetype m_i = 0;

    bool atEnd() const { return m_i >= m_s.size(); }
    // The null character given at the end equals none of the punctuation parse() compares it with,
    // so parse() may peek without testing atEnd() first.
    QChar peek() const { return atEnd() ? QChar() : m_s.at(m_i); }

    // Skips white space and comments; false on an unterminated block comment.
    bool skipSpace()
    {
        while (!atEnd()) {
            const QChar c = m_s.at(m_i);
            if (c.isSpace()) {
                ++m_i;
            } else if (c == QLatin1Char('/') && m_i + 1 < m_s.size() && m_s.at(m_i + 1) == QLatin1Char('*')) {
                // Searching from two characters on keeps the star that opens a comment from also
                // serving to close it.
                const qsizetype end = m_s.indexOf(QLatin1String("*/"), m_i + 2);
                if (end < 0)
                    return false;
                m_i = end + 2;
            } else if (c == QLatin1Char('/') && m_i + 1 < m_s.size() && m_s.at(m_i + 1) == QLatin1Char('/')) {
                const qsizetype end = m_s.indexOf(QLatin1Char('\n'), m_i + 2);
                m_i = end < 0 ? m_s.size() : end + 1;
            } else {
                break;
            }
        }
        return true;
    }

    static bool isBareChar(QChar c) { return c.isLetterOrNumber() || QStringView(u"_$+/:.-").contains(c); }

    // Reads a bare word or a quoted string and leaves m_i just after it. A bare word needs at
    // least one character, while "" is a valid empty string. Slashes are bare characters, so a//b
    // stays one word: comments are recognised only between tokens.
    std::optional<QString> token()
    {
        if (atEnd())
            return std::nullopt;
        if (peek() != QLatin1Char('"')) {
            const qsizetype start = m_i;
            while (!atEnd() && isBareChar(peek()))
                ++m_i;
            if (m_i == start)
                return std::nullopt;
            return m_s.mid(start, m_i - start);
        }
        ++m_i;
        QString out;
        while (!atEnd()) {
            QChar c = m_s.at(m_i++);
            if (c == QLatin1Char('"'))
                return out;
            if (c != QLatin1Char('\\')) {
                out += c;
                continue;
            }
            if (atEnd())
                return std::nullopt;
            c = m_s.at(m_i++);
            switch (c.unicode()) {
            case 'n':
                out += QLatin1Char('\n');
                break;
            case 't':
                out += QLatin1Char('\t');
                break;
            case 'r':
                out += QLatin1Char('\r');
                break;
            case 'U':
            case 'u': {
                if (m_i + 4 > m_s.size())
                    return std::nullopt;
                bool ok = false;
                // Takes the next four characters as hex, so the digits 00e9 add U+00E9. Each
                // escape adds one UTF-16 unit; a character beyond U+FFFF needs two escapes in a
                // row.
                const ushort code = m_s.mid(m_i, 4).toUShort(&ok, 16);
                if (!ok)
                    return std::nullopt;
                out += QChar(code);
                m_i += 4;
                break;
            }
            default:
                // Covers the escaped quote and backslash. An unknown escape keeps its character
                // and loses the backslash.
                out += c;
            }
        }
        return std::nullopt;
    }
};

bool looksLikeStrings(const QByteArray& bytes)
{
    // Binary and XML lists are recognised by their first bytes; everything else may be a strings table.
    return !bytes.startsWith("bplist") && !bytes.trimmed().startsWith('<');
}

// The property-list library aborts (an assertion) on a string holding a NUL character, which real lists never
// have, so such input is refused before it reaches the library.
quint64 readBigEndian(const QByteArray& b, qsizetype at, int width)
{
    quint64 v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | quint8(b.at(at + i));
    return v;
}

// Follows the offset table to each object and looks for a NUL in the strings, type 5 (one byte per
// character) and type 6 (UTF-16). The expected layout is an 8-byte header, the objects, the offset
// table at tableAt and a 32-byte trailer. Offsets or string lengths that leave the object area are
// refused too, since the scan could not follow them.
bool binaryStringsAreClean(const QByteArray& b)
{
    const qsizetype n = b.size();
    if (n < 8 + 32)
        return false;
    const qsizetype trailer = n - 32;
    const int offsetSize = quint8(b.at(trailer + 6));
    const quint64 objects = readBigEndian(b, trailer + 8, 8);
    const quint64 tableAt = readBigEndian(b, trailer + 24, 8);
    // Dividing instead of multiplying keeps a huge object count from overflowing. Once this holds,
    // every table entry read below ends at or before the trailer.
    if (offsetSize < 1 || offsetSize > 8 || tableAt < 8 || tableAt > quint64(trailer)
        || objects > (quint64(trailer) - tableAt) / quint64(offsetSize))
        return false;
    for (quint64 i = 0; i < objects; ++i) {
        const quint64 at = readBigEndian(b, qsizetype(tableAt + i * quint64(offsetSize)), offsetSize);
        if (at < 8 || at >= tableAt)
            return false;
        const int marker = quint8(b.at(qsizetype(at)));
        const int type = marker >> 4;
        if (type != 0x5 && type != 0x6)
            continue;
        // The low four bits are the length, and 0xF means that an integer object holding the real
        // length follows. The bytes 5F 10 14 give type 5, an integer of 1 << 0 = 1 byte, length 20
        // and start = at + 3.
        quint64 length = quint64(marker & 0xF);
        quint64 start = at + 1;
        if (length == 0xF) {
            if (start >= tableAt)
                return false;
            const int intMarker = quint8(b.at(qsizetype(start)));
            const int width = 1 << (intMarker & 0xF);
            if ((intMarker >> 4) != 0x1 || width > 8 || start + 1 + quint64(width) > tableAt)
                return false;
            length = readBigEndian(b, qsizetype(start + 1), width);
            start += 1 + quint64(width);
        }
        const quint64 unit = type == 0x6 ? 2 : 1;
        // start is at most tableAt here, so the subtraction cannot wrap, and dividing by unit
        // avoids overflow on a large UTF-16 length.
        if (length > (tableAt - start) / unit)
            return false;
        for (quint64 k = 0; k < length; ++k) {
            const qsizetype c = qsizetype(start + k * unit);
            // A UTF-16 unit is NUL only when both its bytes are zero: 00 41 is the letter A and
            // passes.
            if (b.at(c) == 0 && (unit == 1 || b.at(c + 1) == 0))
                return false;
        }
    }
    return true;
}

} // namespace

std::optional<QVariant> parse(const QByteArray& bytes)
{
    // read() has applied the limit already, but parse() can also be called directly. The limit
    // also makes the size fit the uint32_t cast below.
    if (bytes.isEmpty() || bytes.size() > maxBytes)
        return std::nullopt;
    if (looksLikeStrings(bytes)) {
        bool ok = false;
        const QString text = decodeText(bytes, &ok);
        if (!ok)
            return std::nullopt;
        auto map = StringsParser(text).parse();
        if (!map)
            return std::nullopt;
        return QVariant(*map);
    }
    if (bytes.startsWith("bplist") && !binaryStringsAreClean(bytes))
        return std::nullopt;
    PlistOwner root;
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &root.node);
    if (!root.node)
        return std::nullopt;
    return convert(root.node, 0);
}

std::optional<QByteArray> readSmallFile(const Path& path, qint64 limit)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, which the
    // S_ISREG test then refuses.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit) {
        ::close(fd);
        return std::nullopt;
    }
    // Read to the end rather than trusting st_size, so a file that grew past the limit is refused too.
    QByteArray out;
    char chunk[65536];
    while (true) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // Tested before appending, so out never grows beyond limit. A file of exactly limit bytes
        // passes, because the last read returns 0.
        if (n < 0 || out.size() + n > limit) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        out.append(chunk, qsizetype(n));
    }
    ::close(fd);
    return out;
}

std::optional<QVariant> read(const Path& path)
{
    auto bytes = readSmallFile(path, maxBytes);
    if (!bytes)
        return std::nullopt;
    return parse(*bytes);
}

std::optional<QVariantMap> readDictionary(const Path& path)
{
    auto v = read(path);
    if (!v || v->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return v->toMap();
}

std::optional<QString> text(const QVariantMap& dict, const QString& key)
{
    // The type is compared, not converted: an integer 5 under key gives none, not "5".
    auto it = dict.constFind(key);
    if (it == dict.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

std::optional<QStringList> textList(const QVariantMap& dict, const QString& key)
{
    auto it = dict.constFind(key);
    if (it == dict.constEnd() || it->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList out;
    // One element of another type refuses the whole list, while an empty list gives an empty
    // QStringList, not none.
    for (const QVariant& v : it->toList()) {
        if (v.typeId() != QMetaType::QString)
            return std::nullopt;
        out.append(v.toString());
    }
    return out;
}

} // namespace qv::platform::PropertyList
