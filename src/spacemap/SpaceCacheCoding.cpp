/*
 * Converts scans and the cache index to and from binary property lists. Writer appends objects one
 * after another and hands back their numbers, which arrays and dictionaries use to refer to their
 * members; finish() adds the table of offsets and the trailer. Reader starts from that trailer and
 * checks numbers, offsets and lengths before it touches the bytes they point to, so malformed
 * input ends in an empty result. Records list folders as four parallel arrays in which a row names
 * its parent's row, and decodeRecord() also accepts an older layout keyed by whole paths. The
 * index is an array of small dictionaries.
 */
#include "spacemap/SpaceCacheCoding.h"

#include <QTimeZone>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv::SpaceCacheCoding {

namespace {

// Reference dates of the format are seconds since 2001-01-01 00:00:00 UTC.
constexpr double kEpoch2001 = 978307200.0;
// A path that begins with this goes through the text conversion in both directions, even when it
// is plain ASCII, so pathText() and pathKey() must make the same test.
constexpr std::string_view kBytesMarker = "%bytes:";

// For numbers, texts and containers the high four bits give the type and the low four a size or
// count: 0x53 starts an ASCII text of three characters. Booleans and dates are matched as whole
// bytes.
enum Marker : unsigned char {
    kFalse = 0x08,
    kTrue = 0x09,
    kInt = 0x10,
    kDate = 0x33,
    kAscii = 0x50,
    kUtf16 = 0x60,
    kArray = 0xA0,
    kDict = 0xD0,
};

// The narrowest width of 1, 2, 4 or 8 bytes that holds max: 255 takes one byte, 256 takes two.
int bytesFor(std::uint64_t max)
{
    if (max <= 0xFF)
        return 1;
    if (max <= 0xFFFF)
        return 2;
    if (max <= 0xFFFFFFFFULL)
        return 4;
    return 8;
}

// Members have to be written before the array or dictionary that refers to them, because a
// container stores their numbers. The methods that write an object return its number, which is its
// position in m_offsets.
class Writer {
public:
    // refSize is fixed up front from an upper bound of the object count.
    explicit Writer(std::uint64_t maxObjects)
        : m_refSize(bytesFor(maxObjects))
    {
        m_out.append("bplist00");
    }

    // An integer, written once however often it is used.
    std::uint64_t integer(qint64 v)
    {
        if (auto it = m_integers.find(v); it != m_integers.end())
            return it->second;
        const std::uint64_t ref = begin();
        m_integers.emplace(v, ref);
        if (v >= 0 && v <= 0xFF) {
            put(kInt | 0);
            putBE(std::uint64_t(v), 1);
        } else if (v >= 0 && v <= 0xFFFF) {
            // The low bits are the power of two of the byte count, so 300 becomes 0x11 0x01 0x2C.
            put(kInt | 1);
            putBE(std::uint64_t(v), 2);
        } else if (v >= 0 && v <= 0xFFFFFFFFLL) {
            put(kInt | 2);
            putBE(std::uint64_t(v), 4);
        } else {
            // Negative values must take this form as well: the decoder widens shorter ones with
            // zeros, so just the eight-byte form brings a sign back.
            put(kInt | 3);
            putBE(std::uint64_t(v), 8);
        }
        return ref;
    }

    std::uint64_t boolean(bool v)
    {
        const std::uint64_t ref = begin();
        put(v ? kTrue : kFalse);
        return ref;
    }

    std::uint64_t date(const QDateTime& when)
    {
        const std::uint64_t ref = begin();
        // Ten seconds into 2001 is 978307210000 ms, which is stored as the double 10.0.
        const double seconds = double(when.toMSecsSinceEpoch()) / 1000.0 - kEpoch2001;
        put(kDate);
        putBE(std::bit_cast<std::uint64_t>(seconds), 8);
        return ref;
    }

    // A text, written once however often it is used.
    std::uint64_t text(const QString& s)
    {
        bool ascii = true;
        for (QChar c : s)
            if (c.unicode() >= 0x80) {
                ascii = false;
                break;
            }
        if (ascii) {
            const QByteArray latin = s.toLatin1();
            return asciiText(std::string_view(latin.constData(), size_t(latin.size())));
        }
        std::string key(1, '\x01');
        key.append(reinterpret_cast<const char*>(s.utf16()), size_t(s.size()) * 2);
        if (auto it = m_texts.find(key); it != m_texts.end())
            return it->second;
        const std::uint64_t ref = begin();
        // The count is in UTF-16 units, not bytes, so a character outside the basic plane counts
        // as two.
        header(kUtf16, std::uint64_t(s.size()));
        for (QChar c : s)
            putBE(c.unicode(), 2);
        m_texts.emplace(std::move(key), ref);
        return ref;
    }

    // A folder key as its path text; plain ASCII paths skip the text conversion.
    std::uint64_t pathText(const std::string& bytes)
    {
        bool ascii = !std::string_view(bytes).starts_with(kBytesMarker);
        for (char c : bytes)
            if (static_cast<unsigned char>(c) >= 0x80) {
                ascii = false;
                break;
            }
        return ascii ? asciiText(bytes) : text(pathToText(Path(bytes)));
    }

    std::uint64_t array(const std::vector<std::uint64_t>& refs)
    {
        const std::uint64_t ref = begin();
        header(kArray, refs.size());
        for (std::uint64_t r : refs)
            putBE(r, m_refSize);
        return ref;
    }

    // A dictionary, written once for the same keys and values: folders of the same make-up share one.
    std::uint64_t sharedDict(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& entries)
    {
        // The numbers can stand for the contents because equal integers and equal texts already
        // share one number. Order matters, though: the same entries in another order would make a
        // second dictionary.
        std::string key;
        key.reserve(entries.size() * 16);
        for (const auto& [k, v] : entries) {
            key.append(reinterpret_cast<const char*>(&k), sizeof k);
            key.append(reinterpret_cast<const char*>(&v), sizeof v);
        }
        if (auto it = m_dicts.find(key); it != m_dicts.end())
            return it->second;
        const std::uint64_t ref = dict(entries);
        m_dicts.emplace(std::move(key), ref);
        return ref;
    }

    std::uint64_t dict(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& entries)
    {
        const std::uint64_t ref = begin();
        // The format wants all key numbers first and then all value numbers in the same order, not
        // pairs.
        header(kDict, entries.size());
        for (const auto& e : entries)
            putBE(e.first, m_refSize);
        for (const auto& e : entries)
            putBE(e.second, m_refSize);
        return ref;
    }

    // Ends the list with the offset table and a 32-byte trailer, or gives none when the whole
    // would exceed limit. With objects ending at byte 200 and ten of them, the size is 200 + 10 *
    // 1 + 32 = 242. The buffer is moved out, so the Writer cannot be used afterwards.
    std::optional<QByteArray> finish(std::uint64_t top, qint64 limit)
    {
        const std::uint64_t tableAt = std::uint64_t(m_out.size());
        // Objects start before the table, so a width that holds the table's position holds their
        // offsets too.
        const int offsetSize = bytesFor(tableAt);
        if (qint64(tableAt) + qint64(m_offsets.size()) * offsetSize + 32 > limit)
            return std::nullopt;
        for (std::uint64_t off : m_offsets)
            putBE(off, offsetSize);
        // These six bytes put the two widths at positions 6 and 7 of the trailer, where Reader
        // looks for them.
        for (int i = 0; i < 6; ++i)
            put(0);
        put(std::uint8_t(offsetSize));
        put(std::uint8_t(m_refSize));
        putBE(m_offsets.size(), 8);
        putBE(top, 8);
        putBE(tableAt, 8);
        return std::move(m_out);
    }

    // An early check on the objects alone; finish() makes the exact one, with the table and
    // trailer included.
    bool tooLarge(qint64 limit) const { return m_out.size() > limit; }

private:
    QByteArray m_out;
    // Where each object starts; the index in this list is the object's number.
    std::vector<std::uint64_t> m_offsets;
    std::unordered_map<std::string, std::uint64_t> m_texts;
    std::unordered_map<qint64, std::uint64_t> m_integers;
    std::unordered_map<std::string, std::uint64_t> m_dicts;
    // Bytes per object number in containers. It cannot follow the real count, since containers are
    // written before that is known.
    int m_refSize;

    // Gives the next object its number and notes where it starts. It must be called directly
    // before the object's own first byte, after its members have been written.
    std::uint64_t begin()
    {
        m_offsets.push_back(std::uint64_t(m_out.size()));
        return m_offsets.size() - 1;
    }
    void put(std::uint8_t b) { m_out.append(char(b)); }
    // Most significant byte first. Bits above the given width are dropped without notice, so the
    // width has to suit the value.
    void putBE(std::uint64_t v, int bytes)
    {
        for (int i = bytes - 1; i >= 0; --i)
            m_out.append(char((v >> (8 * i)) & 0xFF));
    }
    void header(std::uint8_t type, std::uint64_t count)
    {
        // Counts up to 14 fit in the low bits. From 15 on those bits are all set and the count
        // follows as an integer object: an ASCII text of 20 characters starts with 0x5F 0x10 0x14.
        if (count < 15) {
            put(std::uint8_t(type | count));
            return;
        }
        put(std::uint8_t(type | 0x0F));
        const int n = bytesFor(count);
        put(std::uint8_t(kInt | (n == 1 ? 0 : n == 2 ? 1 : n == 4 ? 2 : 3)));
        putBE(count, n);
    }
    std::uint64_t asciiText(std::string_view s)
    {
        std::string key(s);
        if (auto it = m_texts.find(key); it != m_texts.end())
            return it->second;
        const std::uint64_t ref = begin();
        header(kAscii, s.size());
        m_out.append(s.data(), qsizetype(s.size()));
        m_texts.emplace(std::move(key), ref);
        return ref;
    }
};

// Reads straight from the caller's buffer without copying it, so the bytes must outlive the
// Reader. When the trailer is malformed m_ok stays false, offset() then finds nothing, and the
// reading methods built on it fail as well.
class Reader {
public:
    explicit Reader(const QByteArray& bytes)
        : m_data(reinterpret_cast<const unsigned char*>(bytes.constData()))
        , m_size(std::uint64_t(bytes.size()))
    {
        if (m_size < 8 + 32 || std::memcmp(m_data, "bplist00", 8) != 0)
            return;
        const unsigned char* t = m_data + m_size - 32;
        m_offsetSize = t[6];
        m_refSize = t[7];
        m_count = be(t + 8, 8);
        m_top = be(t + 16, 8);
        m_tableAt = be(t + 24, 8);
        // The order counts: the width is known to be non-zero before it divides, and the table to
        // lie ahead of the trailer before the subtraction. Dividing the room instead of
        // multiplying the count keeps a huge count from overflowing. In a list of 242 bytes with
        // its table at 200 and one-byte offsets, at most 10 objects pass.
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8 || m_count == 0 || m_top >= m_count
            || m_tableAt < 8 || m_tableAt > m_size - 32 || m_count > (m_size - 32 - m_tableAt) / m_offsetSize)
            return;
        m_ok = true;
    }

    bool ok() const { return m_ok; }
    std::uint64_t top() const { return m_top; }

    std::optional<qint64> integer(std::uint64_t ref) const
    {
        const auto at = offset(ref);
        if (!at || (m_data[*at] & 0xF0) != kInt)
            return std::nullopt;
        // The low bits are a power of two: 0 to 3 mean 1, 2, 4 or 8 bytes. Wider integers would
        // not fit the result and are refused.
        const int k = m_data[*at] & 0x0F;
        if (k > 3)
            return std::nullopt;
        const int n = 1 << k;
        if (!fits(*at + 1, std::uint64_t(n)))
            return std::nullopt;
        return qint64(be(m_data + *at + 1, n));
    }

    std::optional<bool> boolean(std::uint64_t ref) const
    {
        const auto at = offset(ref);
        if (!at || (m_data[*at] != kTrue && m_data[*at] != kFalse))
            return std::nullopt;
        return m_data[*at] == kTrue;
    }

    std::optional<QDateTime> date(std::uint64_t ref) const
    {
        const auto at = offset(ref);
        if (!at || m_data[*at] != kDate || !fits(*at + 1, 8))
            return std::nullopt;
        const double seconds = std::bit_cast<double>(be(m_data + *at + 1, 8));
        const double ms = (seconds + kEpoch2001) * 1000.0;
        // Years far outside any scan's life are malformed, and keep the conversion in range.
        if (!std::isfinite(ms) || std::fabs(ms) > 1e16)
            return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(ms)), QTimeZone::utc());
    }

    std::optional<QString> text(std::uint64_t ref) const
    {
        const auto at = offset(ref);
        if (!at)
            return std::nullopt;
        const unsigned char type = m_data[*at] & 0xF0;
        if (type != kAscii && type != kUtf16)
            return std::nullopt;
        std::uint64_t count = 0, start = 0;
        if (!lengthOf(*at, count, start))
            return std::nullopt;
        if (type == kAscii) {
            if (!fits(start, count))
                return std::nullopt;
            return QString::fromLatin1(reinterpret_cast<const char*>(m_data + start), qsizetype(count));
        }
        // Comparing count with the buffer size first keeps count * 2 from overflowing in the
        // second test.
        if (count > m_size || !fits(start, count * 2))
            return std::nullopt;
        QString out(qsizetype(count), Qt::Uninitialized);
        for (std::uint64_t i = 0; i < count; ++i)
            out[qsizetype(i)] = QChar(char16_t(be(m_data + start + 2 * i, 2)));
        return out;
    }

    // A folder key from its path text; ASCII keys are taken as bytes directly.
    std::optional<std::string> pathKey(std::uint64_t ref) const
    {
        const auto at = offset(ref);
        if (at && (m_data[*at] & 0xF0) == kAscii) {
            std::uint64_t count = 0, start = 0;
            if (!lengthOf(*at, count, start) || !fits(start, count))
                return std::nullopt;
            const std::string_view raw(reinterpret_cast<const char*>(m_data + start), size_t(count));
            // Bytes of 0x80 and above are no ASCII, so such a key falls through to text() like one
            // with the marker.
            const bool plain = !raw.starts_with(kBytesMarker)
                && std::none_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
            if (plain)
                return std::string(raw);
        }
        const auto t = text(ref);
        if (!t)
            return std::nullopt;
        return pathFromText(*t).native();
    }

    // Gives the members' numbers without reading the members. They are checked against the object
    // count here, and container() has already bounded count by the bytes present, so reserve()
    // cannot be driven beyond the input's size. After a false result out may be partly filled.
    bool array(std::uint64_t ref, std::vector<std::uint64_t>& out) const
    {
        std::uint64_t count = 0, start = 0;
        if (!container(ref, kArray, 1, count, start))
            return false;
        out.clear();
        out.reserve(size_t(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t r = be(m_data + start + i * m_refSize, m_refSize);
            if (r >= m_count)
                return false;
            out.push_back(r);
        }
        return true;
    }

    bool dict(std::uint64_t ref, std::vector<std::pair<std::uint64_t, std::uint64_t>>& out) const
    {
        std::uint64_t count = 0, start = 0;
        if (!container(ref, kDict, 2, count, start))
            return false;
        out.clear();
        out.reserve(size_t(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t k = be(m_data + start + i * m_refSize, m_refSize);
            // The value numbers start after all count key numbers, hence count + i.
            const std::uint64_t v = be(m_data + start + (count + i) * m_refSize, m_refSize);
            if (k >= m_count || v >= m_count)
                return false;
            out.emplace_back(k, v);
        }
        return true;
    }

    // The dictionary's values by (text) key; false when it is no dictionary or a key is no text.
    bool fields(std::uint64_t ref, std::unordered_map<std::string, std::uint64_t>& out) const
    {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> entries;
        if (!dict(ref, entries))
            return false;
        out.clear();
        for (const auto& [k, v] : entries) {
            const auto key = text(k);
            if (!key)
                return false;
            // When a key occurs twice, the later entry wins.
            out[key->toStdString()] = v;
        }
        return true;
    }

private:
    const unsigned char* m_data;
    std::uint64_t m_size;
    std::uint64_t m_offsetSize = 0, m_refSize = 0, m_count = 0, m_top = 0, m_tableAt = 0;
    bool m_ok = false;

    // Reads n bytes, most significant first: 0x01 0x2C gives 300. n must be at most 8, or the
    // leading bytes are shifted out.
    static std::uint64_t be(const unsigned char* p, std::uint64_t n)
    {
        std::uint64_t v = 0;
        for (std::uint64_t i = 0; i < n; ++i)
            v = (v << 8) | p[i];
        return v;
    }
    // Whether [at, at + n) lies within the object area.
    bool fits(std::uint64_t at, std::uint64_t n) const { return at <= m_tableAt && n <= m_tableAt - at; }

    std::optional<std::uint64_t> offset(std::uint64_t ref) const
    {
        if (!m_ok || ref >= m_count)
            return std::nullopt;
        const std::uint64_t off = be(m_data + m_tableAt + ref * m_offsetSize, m_offsetSize);
        // An object lies after the 8-byte header and before the table, so callers may read its
        // first byte without a further check.
        if (off < 8 || off >= m_tableAt)
            return std::nullopt;
        return off;
    }

    // Reads the count that follows the type bits and sets start to the first byte of the contents.
    // For 0x5F 0x10 0x14 at offset 40 the count is 20 and start is 43. Whether the contents fit is
    // left to the caller.
    bool lengthOf(std::uint64_t at, std::uint64_t& count, std::uint64_t& start) const
    {
        const unsigned char low = m_data[at] & 0x0F;
        if (low != 0x0F) {
            count = low;
            start = at + 1;
            return true;
        }
        if (!fits(at + 1, 1) || (m_data[at + 1] & 0xF0) != kInt)
            return false;
        const int k = m_data[at + 1] & 0x0F;
        if (k > 3)
            return false;
        const std::uint64_t n = std::uint64_t(1) << k;
        if (!fits(at + 2, n))
            return false;
        count = be(m_data + at + 2, n);
        start = at + 2 + n;
        return true;
    }

    bool container(std::uint64_t ref, unsigned char type, std::uint64_t refsPerEntry, std::uint64_t& count,
        std::uint64_t& start) const
    {
        const auto at = offset(ref);
        if (!at || (m_data[*at] & 0xF0) != type || !lengthOf(*at, count, start))
            return false;
        // Division again avoids overflow with a huge count. Twelve bytes of room hold three
        // dictionary entries when numbers take two bytes, as an entry needs 2 * 2.
        const std::uint64_t room = start <= m_tableAt ? m_tableAt - start : 0;
        return count <= room / (refsPerEntry * m_refSize);
    }
};

} // namespace

std::optional<QByteArray> encodeRecord(const SpaceSnapshot& s)
{
    const FolderMap& folders = s.folders;
    const std::uint64_t n = folders.size();
    // A folder adds at most a name, a parent, a total and a dictionary, plus one integer per
    // category. The constant leaves room for category names, field keys, their values and the
    // containers. The estimate must not fall short, because it fixes the width of the object
    // numbers.
    Writer w(64 + n * (4 + spaceCategoryCount));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> top;
    auto field
        = [&](const char* key, std::uint64_t value) { top.emplace_back(w.text(QString::fromLatin1(key)), value); };

    std::uint64_t catKeys[spaceCategoryCount];
    for (SpaceCategory c : allSpaceCategories)
        catKeys[size_t(c)] = w.text(toString(c));
    std::vector<std::uint64_t> names, parents, totals, categories;
    names.reserve(size_t(n));
    parents.reserve(size_t(n));
    totals.reserve(size_t(n));
    categories.reserve(size_t(n));
    // Per node: the nearest recorded folder above it and, when recorded, its position in the arrays.
    std::vector<FolderMap::Index> above(folders.nodeCount(), FolderMap::none);
    std::vector<qint64> position(folders.nodeCount(), -1);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> one;
    std::vector<std::string_view> parts;
    // Index order meets parents first, so above and position are already settled for whatever lies
    // over node i.
    for (FolderMap::Index i = 0; i < folders.nodeCount(); ++i) {
        const FolderMap::Index parent = folders.parentOf(i);
        if (parent != FolderMap::none)
            above[i] = folders.isRecorded(parent) ? parent : above[parent];
        if (!folders.isRecorded(i))
            continue;
        // The name relative to the folder it hangs under: one component but where a folder between is missing.
        std::string name;
        // With "/a" and "/a/b/c" recorded but "/a/b" not, the first is written as "/a" and the
        // second as "b/c" with "/a" as its parent.
        if (above[i] == FolderMap::none) {
            name = folders.pathOf(i);
        } else {
            parts.clear();
            for (FolderMap::Index at = i; at != above[i]; at = folders.parentOf(at))
                parts.push_back(folders.nameOf(at));
            for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
                if (!name.empty())
                    name.push_back('/');
                name.append(*it);
            }
        }
        position[i] = qint64(names.size());
        names.push_back(w.pathText(name));
        // A folder with no recorded one above it gives its own position, which decodeByParent()
        // recognises as a top folder.
        parents.push_back(w.integer(above[i] == FolderMap::none ? position[i] : position[above[i]]));
        const FolderFigures& f = folders.figuresAt(i);
        totals.push_back(w.integer(f.total));
        one.clear();
        // Categories without a positive amount are left out. The fixed order of the loop makes
        // folders with equal figures produce the same entries, which is what lets sharedDict()
        // reuse a dictionary.
        for (SpaceCategory c : allSpaceCategories)
            if (f.composition[c] > 0)
                one.emplace_back(catKeys[size_t(c)], w.integer(f.composition[c]));
        categories.push_back(w.sharedDict(one));
        // Tested per folder so that an oversized scan stops early instead of being built in full
        // first.
        if (w.tooLarge(maxRecordBytes))
            return std::nullopt;
    }
    field("rootPath", w.pathText(s.root.native()));
    field("total", w.integer(s.total));
    field("folderNames", w.array(names));
    field("folderParents", w.array(parents));
    field("folderTotals", w.array(totals));
    field("folderCategories", w.array(categories));
    field("scannedAt", w.date(s.scannedAt));
    field("scannedFiles", w.integer(s.scannedFiles));
    field("scannedDirs", w.integer(s.scannedDirs));
    field("skipNoise", w.boolean(s.skipNoise));
    // The top dictionary comes last because it refers to everything written before it.
    return w.finish(w.dict(top), maxRecordBytes);
}

namespace {

std::optional<Composition> composition(const Reader& r, std::uint64_t ref)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> inner;
    if (!r.dict(ref, inner))
        return std::nullopt;
    Composition comp;
    for (const auto& [ck, cv] : inner) {
        const auto name = r.text(ck);
        const auto amount = r.integer(cv);
        if (!name || !amount)
            return std::nullopt;
        // A category name that is not known is passed over, while an unreadable name or amount
        // fails the whole composition.
        if (const auto c = spaceCategoryFromString(*name))
            comp[*c] = *amount;
    }
    return comp;
}

// Records written before folders were kept by parent and name: two dictionaries keyed by whole paths.
bool decodePathKeyed(const Reader& r, std::uint64_t totalsRef, std::uint64_t categoriesRef, FolderMap& folders)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> entries;
    if (!r.dict(totalsRef, entries))
        return false;
    folders.reserve(entries.size());
    for (const auto& [k, v] : entries) {
        const auto key = r.pathKey(k);
        const auto value = r.integer(v);
        if (!key || !value)
            return false;
        folders[*key].total = *value;
    }
    if (!r.dict(categoriesRef, entries))
        return false;
    for (const auto& [k, v] : entries) {
        const auto key = r.pathKey(k);
        const auto comp = key ? composition(r, v) : std::nullopt;
        if (!comp)
            return false;
        // A path that appears in the categories alone is recorded here with a total of zero.
        folders[*key].composition = *comp;
    }
    return true;
}

// The four keys must be present in f: operator[] would otherwise insert them with the value 0 and
// object 0 would be read instead. decodeRecord() checks this beforehand.
bool decodeByParent(const Reader& r, std::unordered_map<std::string, std::uint64_t>& f, FolderMap& folders)
{
    std::vector<std::uint64_t> names, parents, totals, categories;
    if (!r.array(f["folderNames"], names) || !r.array(f["folderParents"], parents)
        || !r.array(f["folderTotals"], totals) || !r.array(f["folderCategories"], categories))
        return false;
    const size_t n = names.size();
    // Row i describes one folder across all four arrays, so they must be equally long.
    if (parents.size() != n || totals.size() != n || categories.size() != n)
        return false;
    folders.reserve(n);
    std::vector<FolderMap::Index> placed(n, FolderMap::none);
    for (size_t i = 0; i < n; ++i) {
        const auto name = r.pathKey(names[i]);
        const auto parent = r.integer(parents[i]);
        const auto total = r.integer(totals[i]);
        const auto comp = composition(r, categories[i]);
        // A folder hangs under one listed before it, or names itself when it has none above; exactly such a
        // folder's name is a whole path.
        const bool top = parent && *parent == qint64(i);
        // Rows "/a" with parent 0 and "b/c" with parent 0 are accepted and give "/a" and "/a/b/c".
        // A row 1 named "b" with parent 1 is refused, since it claims to be a top folder without
        // an absolute path. Because a parent never lies after its row, placed[*parent] is already
        // filled when it is used.
        if (!name || name->empty() || !parent || !total || !comp || *parent < 0 || *parent > qint64(i)
            || top != (name->front() == '/'))
            return false;
        // Folders that exist merely inside the name, such as "b" in "b/c", become unrecorded
        // links.
        placed[i] = folders.addPath(top ? FolderMap::none : placed[size_t(*parent)], *name);
        folders.record(placed[i], FolderFigures { *total, *comp });
    }
    return true;
}

} // namespace

std::optional<SpaceSnapshot> decodeRecord(const QByteArray& bytes)
{
    if (bytes.size() > maxRecordBytes)
        return std::nullopt;
    const Reader r(bytes);
    std::unordered_map<std::string, std::uint64_t> f;
    if (!r.ok() || !r.fields(r.top(), f))
        return std::nullopt;
    // Presence is settled before any f[...] below, because that operator would insert a missing
    // key as object 0.
    for (const char* k : { "rootPath", "total", "scannedAt", "scannedFiles", "scannedDirs", "skipNoise" })
        if (!f.count(k))
            return std::nullopt;
    // When a record carries both layouts, the arrays by parent are used.
    const bool byParent
        = f.count("folderNames") && f.count("folderParents") && f.count("folderTotals") && f.count("folderCategories");
    const bool pathKeyed = f.count("totals") && f.count("categories");
    if (!byParent && !pathKeyed)
        return std::nullopt;
    SpaceSnapshot s;
    const auto root = r.pathKey(f["rootPath"]);
    const auto total = r.integer(f["total"]);
    const auto at = r.date(f["scannedAt"]);
    const auto files = r.integer(f["scannedFiles"]);
    const auto dirs = r.integer(f["scannedDirs"]);
    const auto noise = r.boolean(f["skipNoise"]);
    // The file holds 64-bit counts but the snapshot holds int, so values outside 0 to INT_MAX are
    // refused rather than cut off.
    if (!root || !total || !at || !files || !dirs || !noise || *files < 0 || *files > INT_MAX || *dirs < 0
        || *dirs > INT_MAX)
        return std::nullopt;
    s.root = Path(*root);
    s.total = *total;
    s.scannedAt = *at;
    s.scannedFiles = int(*files);
    s.scannedDirs = int(*dirs);
    s.skipNoise = *noise;
    if (byParent ? !decodeByParent(r, f, s.folders) : !decodePathKeyed(r, f["totals"], f["categories"], s.folders))
        return std::nullopt;
    // The flag is not part of a record; SpaceCache::save() does not store cancelled scans.
    s.cancelled = false;
    return s;
}

std::optional<QByteArray> encodeIndex(const QList<SpaceCacheMeta>& entries)
{
    // An entry makes at most five objects: id, root, total, date and its dictionary. The 8 covers
    // the four shared keys and the array, so eight entries give a bound of 48 and one-byte
    // numbers.
    Writer w(8 + std::uint64_t(entries.size()) * 5);
    const std::uint64_t kId = w.text(QStringLiteral("id"));
    const std::uint64_t kRoot = w.text(QStringLiteral("rootPath"));
    const std::uint64_t kTotal = w.text(QStringLiteral("total"));
    const std::uint64_t kAt = w.text(QStringLiteral("scannedAt"));
    std::vector<std::uint64_t> items;
    for (const SpaceCacheMeta& m : entries) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> d { { kId, w.text(m.id) }, { kRoot, w.text(m.rootPath) },
            { kTotal, w.integer(m.total) }, { kAt, w.date(m.scannedAt) } };
        items.push_back(w.dict(d));
    }
    return w.finish(w.array(items), maxIndexBytes);
}

// The id names a file in the cache folder: only the UUID form is taken, so an index can never name another file.
bool isUuidText(const QString& id)
{
    if (id.size() != 36)
        return false;
    for (qsizetype i = 0; i < id.size(); ++i) {
        const char16_t c = id[i].unicode();
        // Dashes sit between groups of 8, 4, 4, 4 and 12 hex digits. Either letter case passes,
        // but a slash or a dot cannot.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != u'-' : !((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

std::optional<QList<SpaceCacheMeta>> decodeIndex(const QByteArray& bytes)
{
    if (bytes.size() > maxIndexBytes)
        return std::nullopt;
    const Reader r(bytes);
    std::vector<std::uint64_t> items;
    if (!r.ok() || !r.array(r.top(), items))
        return std::nullopt;
    QList<SpaceCacheMeta> out;
    std::unordered_map<std::string, std::uint64_t> f;
    for (std::uint64_t item : items) {
        // fields() clears f for each item, so a key missing here cannot be filled by the previous
        // entry.
        if (!r.fields(item, f) || !f.count("id") || !f.count("rootPath") || !f.count("total") || !f.count("scannedAt"))
            return std::nullopt;
        const auto id = r.text(f["id"]);
        const auto root = r.text(f["rootPath"]);
        const auto total = r.integer(f["total"]);
        const auto at = r.date(f["scannedAt"]);
        // One malformed entry discards the whole index, which loadIndex() then reports as empty.
        if (!id || !root || !total || !at || !isUuidText(*id))
            return std::nullopt;
        out.append({ *id, *root, *total, *at });
    }
    return out;
}

} // namespace qv::SpaceCacheCoding
