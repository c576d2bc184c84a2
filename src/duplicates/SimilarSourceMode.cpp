/*
 * Converts the source mode to text and back; parsing compares the text with toString of each
 * listed mode, so only modes in that list can be read back.
 */
#include "duplicates/SimilarSourceMode.h"

namespace qv {

QString toString(SimilarSourceMode mode)
{
    return mode == SimilarSourceMode::files ? QStringLiteral("files") : QStringLiteral("photos");
}

std::optional<SimilarSourceMode> similarSourceModeFromString(const QString& text)
{
    for (SimilarSourceMode mode : allSimilarSourceModes())
        if (toString(mode) == text)
            return mode;
    return std::nullopt;
}

QList<SimilarSourceMode> allSimilarSourceModes()
{
    return { SimilarSourceMode::files, SimilarSourceMode::photos };
}

} // namespace qv
