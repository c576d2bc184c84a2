/*
 * Turns a file-name extension into a MIME type name and a bit mask of content families, using Qt's
 * MIME database. The public functions all end in lookup(), which lower-cases the extension and
 * keeps answers in a process-wide cache under one mutex; a miss runs compute(). That gathers the
 * type's own name, aliases and ancestors, then tests them against fixed lists and name prefixes.
 * Two outcomes stay distinct: an absent mask means an unknown extension, while a mask of 0 means a
 * known type outside these families.
 */
#include "platform/FileKinds.h"

#include <QHash>
#include <QMimeDatabase>
#include <QSet>

#include <mutex>

namespace qv::platform::FileKinds {

namespace {

// The enumerator's position is its bit, so reordering Family changes the masks: movie is 1,
// archive 16, zip 32.
constexpr unsigned bit(Family f)
{
    return 1u << unsigned(f);
}

// Compared by exact name with a type's lineage, so a type counts as soon as one of its ancestors
// or its own aliases is listed. The set is built on first use and shared from then on.
const QSet<QString>& archiveTypes()
{
    static const QSet<QString> types {
        QStringLiteral("application/x-tar"),
        QStringLiteral("application/gzip"),
        QStringLiteral("application/x-gzip"),
        QStringLiteral("application/x-bzip"),
        QStringLiteral("application/x-bzip2"),
        QStringLiteral("application/x-xz"),
        QStringLiteral("application/x-lzma"),
        QStringLiteral("application/x-lzip"),
        QStringLiteral("application/x-lz4"),
        QStringLiteral("application/zstd"),
        QStringLiteral("application/x-zstd"),
        QStringLiteral("application/x-compress"),
        QStringLiteral("application/x-compressed-tar"),
        QStringLiteral("application/x-bzip-compressed-tar"),
        QStringLiteral("application/x-bzip2-compressed-tar"),
        QStringLiteral("application/x-xz-compressed-tar"),
        QStringLiteral("application/x-lzma-compressed-tar"),
        QStringLiteral("application/x-zstd-compressed-tar"),
        QStringLiteral("application/x-7z-compressed"),
        QStringLiteral("application/vnd.rar"),
        QStringLiteral("application/x-rar"),
        QStringLiteral("application/x-rar-compressed"),
        QStringLiteral("application/x-cpio"),
        QStringLiteral("application/x-archive"),
        QStringLiteral("application/x-lha"),
        QStringLiteral("application/x-arj"),
        QStringLiteral("application/x-ace"),
        QStringLiteral("application/x-stuffit"),
        QStringLiteral("application/zip"),
    };
    return types;
}

// A name listed here also marks the type as office in compute(), which keeps it out of archive and
// zip.
const QSet<QString>& spreadsheetTypes()
{
    static const QSet<QString> types {
        QStringLiteral("application/vnd.ms-excel"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
        QStringLiteral("application/vnd.ms-excel.sheet.macroenabled.12"),
        QStringLiteral("application/vnd.oasis.opendocument.spreadsheet"),
        QStringLiteral("application/x-iwork-numbers-sffnumbers"),
        QStringLiteral("application/vnd.apple.numbers"),
        QStringLiteral("text/csv"),
        QStringLiteral("text/tab-separated-values"),
    };
    return types;
}

const QSet<QString>& presentationTypes()
{
    static const QSet<QString> types {
        QStringLiteral("application/vnd.ms-powerpoint"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.slideshow"),
        QStringLiteral("application/vnd.oasis.opendocument.presentation"),
        QStringLiteral("application/x-iwork-keynote-sffkey"),
        QStringLiteral("application/vnd.apple.keynote"),
    };
    return types;
}

// Word-processing documents count as text: the office formats are zip containers underneath, and a user
// looks for them among documents, not archives.
const QSet<QString>& wordTypes()
{
    // Listing a type here has two effects in compute(): it gains text and loses archive and zip.
    // An epub is therefore text although it is a zip container.
    static const QSet<QString> types {
        QStringLiteral("application/msword"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
        QStringLiteral("application/vnd.oasis.opendocument.text"),
        QStringLiteral("application/rtf"),
        QStringLiteral("application/epub+zip"),
        QStringLiteral("application/x-iwork-pages-sffpages"),
        QStringLiteral("application/vnd.apple.pages"),
    };
    return types;
}

// The type and every type it inherits from; with its aliases when `aliases` (an alias may name another
// family's prefix, such as "image/pdf", so prefixes are tested without them).
QSet<QString> lineage(const QMimeType& type, bool aliases)
{
    QSet<QString> names { type.name() };
    if (aliases)
        for (const QString& a : type.aliases())
            names.insert(a);
    // Ancestors are added under the names the database returns, without their aliases, so a list
    // meant to match through a parent needs the parent's main name.
    for (const QString& p : type.allAncestors())
        names.insert(p);
    return names;
}

bool anyIn(const QSet<QString>& names, const QSet<QString>& list)
{
    for (const QString& n : names)
        if (list.contains(n))
            return true;
    return false;
}

// The prefix carries its slash, so "image/" matches a whole top-level type and not merely names
// that begin alike.
bool anyWithPrefix(const QSet<QString>& names, QLatin1String prefix)
{
    for (const QString& n : names)
        if (n.startsWith(prefix))
            return true;
    return false;
}

// A default-built Answer, with no mask and an empty name, stands for an unknown extension and is
// cached like the rest.
struct Answer {
    std::optional<unsigned> families;
    QString mime;
};

// Expects the extension already lower-cased and runs with lookup()'s lock held.
Answer compute(const QString& ext)
{
    if (ext.isEmpty())
        return {};
    static const QMimeDatabase db;
    // The database matches whole file names, so a made-up base name goes in front: "tar.gz" is
    // looked up as "x.tar.gz".
    const QList<QMimeType> types = db.mimeTypesForFileName(QStringLiteral("x.") + ext);
    // The default type is the database's answer for "nothing matched", so it counts as unknown
    // instead of yielding a mask of 0.
    if (types.isEmpty() || !types.first().isValid() || types.first().isDefault())
        return {};
    const QMimeType& type = types.first();
    const QSet<QString> names = lineage(type, true);
    const QSet<QString> kinds = lineage(type, false);
    const bool office
        = anyIn(names, spreadsheetTypes()) || anyIn(names, presentationTypes()) || anyIn(names, wordTypes());
    unsigned out = 0;
    // Movie and video are set together, giving 1 | 2 = 3.
    if (anyWithPrefix(kinds, QLatin1String("video/")))
        out |= bit(Family::movie) | bit(Family::video);
    if (anyWithPrefix(kinds, QLatin1String("image/")))
        out |= bit(Family::image);
    if (anyWithPrefix(kinds, QLatin1String("audio/")))
        out |= bit(Family::audio);
    // Office containers inherit zip in the database; they are documents, not archives.
    if (!office && anyIn(names, archiveTypes()))
        out |= bit(Family::archive);
    // Narrower than archive: a plain zip gets both bits, 16 + 32 = 48, while a tar gets 16 alone.
    if (!office && names.contains(QStringLiteral("application/zip")))
        out |= bit(Family::zip);
    if (names.contains(QStringLiteral("application/pdf")))
        out |= bit(Family::pdf);
    // Families may overlap: a CSV type that inherits text/plain gets text and spreadsheet, 128 +
    // 256 = 384.
    if (names.contains(QStringLiteral("text/plain")) || anyIn(names, wordTypes()))
        out |= bit(Family::text);
    if (anyIn(names, spreadsheetTypes()))
        out |= bit(Family::spreadsheet);
    if (anyIn(names, presentationTypes()))
        out |= bit(Family::presentation);
    return { out, type.name() };
}

Answer lookup(const QString& extension)
{
    static std::mutex lock;
    static QHash<QString, Answer> cache;
    const QString ext = extension.toLower();
    // Held until the answer has been copied out, since another thread's insert could rehash the
    // table and invalidate the iterator.
    std::scoped_lock guard(lock);
    auto it = cache.constFind(ext);
    if (it == cache.constEnd())
        it = cache.insert(ext, compute(ext));
    return *it;
}

} // namespace

std::optional<unsigned> families(const QString& extension)
{
    return lookup(extension).families;
}

bool conforms(const QString& extension, Family family)
{
    const std::optional<unsigned> f = families(extension);
    // The mask is read only when present, so an unknown extension conforms to nothing.
    return f && (*f & bit(family));
}

QString mimeName(const QString& extension)
{
    return lookup(extension).mime;
}

} // namespace qv::platform::FileKinds
