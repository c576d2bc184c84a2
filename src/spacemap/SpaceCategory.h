#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace qv {

// The seven kinds of file the space map tells apart, by extension alone. The declaration order is the order of
// allCases and the tie order wherever entries of equal size are listed.
enum class SpaceCategory { video, image, audio, document, archive, app, other };

inline constexpr int spaceCategoryCount = 7;
inline constexpr std::array<SpaceCategory, spaceCategoryCount> allSpaceCategories { SpaceCategory::video,
    SpaceCategory::image, SpaceCategory::audio, SpaceCategory::document, SpaceCategory::archive, SpaceCategory::app,
    SpaceCategory::other };

// The raw value ("video" ... "other"), also the key of cached compositions.
QString toString(SpaceCategory category);
// Exact, case-sensitive raw value; none for any other text.
std::optional<SpaceCategory> spaceCategoryFromString(QStringView text);

namespace SpaceCategories {

// The category of a file name (its last path component): the text after the last dot, in lower case.
SpaceCategory classify(std::string_view name);
// The display name, looked up for localisation.
QString title(SpaceCategory category);
// The legend colour (sRGB, opaque).
QColor color(SpaceCategory category);

} // namespace SpaceCategories

// Bytes per category: seven counters, one per case.
struct Composition {
    std::array<qint64, spaceCategoryCount> bytes {};

    qint64& operator[](SpaceCategory c) { return bytes[size_t(c)]; }
    qint64 operator[](SpaceCategory c) const { return bytes[size_t(c)]; }
    void add(const Composition& other)
    {
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] += other.bytes[i];
    }
    bool isEmpty() const;
    // The category with the most bytes (the earlier one on a tie); `other` when no entry is positive.
    SpaceCategory dominant() const;
    // Positive entries, larger first, equal sizes in category order.
    QList<QPair<SpaceCategory, qint64>> orderedEntries() const;
    // The same composition with every entry of 0 or less removed.
    Composition positiveOnly() const;
    // Only `category`, with `bytes` (kept even when 0, as for an application bundle).
    static Composition only(SpaceCategory category, qint64 bytes);
    bool operator==(const Composition&) const = default;
};

} // namespace qv
