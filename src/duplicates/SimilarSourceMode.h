#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace qv {

// Where the similar-images screen looks: image files in the user's folders, or the photo library.
enum class SimilarSourceMode { files, photos };

// "files", "photos"; any other text is no mode.
QString toString(SimilarSourceMode mode);
std::optional<SimilarSourceMode> similarSourceModeFromString(const QString& text);
// Both cases in their order.
QList<SimilarSourceMode> allSimilarSourceModes();

inline size_t qHash(SimilarSourceMode mode, size_t seed = 0)
{
    return qHash(toString(mode), seed);
}

} // namespace qv
