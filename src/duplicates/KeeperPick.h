#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <algorithm>
#include <cmath>
#include <optional>

// The keep-one selection of the similar-image screens, over any group of items named by a text id: one item
// of each group is kept (the chosen one, else the first), the others may be selected. A group has at least
// one item.
namespace qv::KeeperPick {

// What the default keeper of a group of look-alike images is chosen by: the best original is the one with the
// most pixels, then the least compressed, and only between otherwise equal images the sharper.
struct Facts {
    qint64 pixels = 0; // of the full image
    qint64 bytes = 0; // on disk
    bool lossless = false;
    double sharpness = 0; // of the rendition both scanners make to the same bound, so equal pixels compare alike
    std::optional<QDateTime> modified;
};

// Bytes per pixel this far apart (relative) tell a recompressed copy from its original; closer is noise of the
// encoder and of the disk's block rounding.
constexpr double compressionTolerance = 0.05;
// Sharpness this far apart (relative) decides; closer is the same picture.
constexpr double sharpnessTolerance = 0.10;

// Whether a lower-case extension names a format that keeps every pixel as it was.
inline bool isLossless(const QString& extension)
{
    static const QSet<QString> lossless { QStringLiteral("png"), QStringLiteral("tif"), QStringLiteral("tiff"),
        QStringLiteral("bmp"), QStringLiteral("gif") };
    return lossless.contains(extension);
}

// The lower-case extension of a file name or path, after its last dot; empty when there is none.
inline QString lowerExtension(const QString& name)
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > slash + 1 ? name.mid(dot + 1).toLower() : QString();
}

// True when `a` differs from `b` by more than `tolerance` of the larger of the two.
inline bool clearlyMore(double a, double b, double tolerance)
{
    return a - b > tolerance * std::max(std::abs(a), std::abs(b));
}

// Best first: more pixels; at equal pixels more bytes per pixel (beyond the tolerance), then a lossless format
// over a lossy one, then the clearly sharper; then the older, since copies and edits are made after their
// original (an unknown date last); then the larger file. Not transitive through the tolerances: order with
// orderBestFirst.
inline bool keepsBefore(const Facts& a, const Facts& b)
{
    if (a.pixels != b.pixels)
        return a.pixels > b.pixels;
    if (a.pixels > 0) {
        const double perPixelA = double(a.bytes) / double(a.pixels), perPixelB = double(b.bytes) / double(b.pixels);
        if (clearlyMore(perPixelA, perPixelB, compressionTolerance))
            return true;
        if (clearlyMore(perPixelB, perPixelA, compressionTolerance))
            return false;
    }
    if (a.lossless != b.lossless)
        return a.lossless;
    if (clearlyMore(a.sharpness, b.sharpness, sharpnessTolerance))
        return true;
    if (clearlyMore(b.sharpness, a.sharpness, sharpnessTolerance))
        return false;
    if (a.modified.has_value() != b.modified.has_value())
        return a.modified.has_value();
    if (a.modified && *a.modified != *b.modified)
        return *a.modified < *b.modified;
    return a.bytes > b.bytes;
}

// The item kept of `items`: the one `keepers` names for `groupId` when it is still there, else the first.
template <class Item, class IdOf>
const Item& keeper(const QList<Item>& items, const QHash<QString, QString>& keepers, const QString& groupId, IdOf idOf)
{
    if (const auto it = keepers.constFind(groupId); it != keepers.cend())
        for (const Item& item : items)
            if (idOf(item) == *it)
                return item;
    return items.first();
}

// The ids of every item but the kept one.
template <class Item, class IdOf> QSet<QString> others(const QList<Item>& items, const QString& kept, IdOf idOf)
{
    QSet<QString> out;
    for (const Item& item : items)
        if (idOf(item) != kept)
            out.insert(idOf(item));
    return out;
}

// True when the group has items besides the kept one and all of them are selected.
inline bool allSelected(const QSet<QString>& selected, const QSet<QString>& others)
{
    return !others.isEmpty() && selected.contains(others);
}

// The selection with `id` flipped.
inline QSet<QString> toggled(QSet<QString> selected, const QString& id)
{
    if (!selected.remove(id))
        selected.insert(id);
    return selected;
}

// The selection with a group's other items all removed when all were selected, else all added.
inline QSet<QString> toggledGroup(QSet<QString> selected, const QSet<QString>& others)
{
    if (allSelected(selected, others))
        selected.subtract(others);
    else
        selected.unite(others);
    return selected;
}

} // namespace qv::KeeperPick
