/*
 * Sorts file names into the space map's categories by extension alone, gives each category its raw
 * text, title and colour, and does the small sums over bytes per category. Classification runs on
 * a byte view and a stack buffer, so it allocates nothing however many names are fed to it. The
 * raw text is written by toString and read back by comparing against toString itself, so the two
 * directions cannot drift apart. Where sizes tie, dominant and orderedEntries rely on walking the
 * categories in declaration order.
 */
#include "spacemap/SpaceCategory.h"

#include "core/Format.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace qv {

namespace {

// Extension sets, tested in this order; they share no member. All short: a linear scan beats hashing here.
constexpr std::string_view kVideo[] = { "mp4", "mov", "mkv", "avi", "m4v", "flv", "wmv", "webm" };
constexpr std::string_view kImage[]
    = { "jpg", "jpeg", "png", "heic", "gif", "tiff", "bmp", "webp", "raw", "cr2", "nef" };
constexpr std::string_view kAudio[] = { "mp3", "m4a", "aac", "wav", "flac", "aiff", "caf" };
constexpr std::string_view kArchive[] = { "zip", "rar", "7z", "tar", "gz", "bz2", "xz", "dmg", "iso", "pkg" };
constexpr std::string_view kDocument[] = { "pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "pages", "numbers",
    "key", "txt", "rtf", "md", "epub", "csv", "swift", "m", "mm", "h", "c", "cpp", "js", "ts", "tsx", "py", "go", "rs",
    "java", "kt", "rb", "php", "json", "yml", "yaml", "sh", "css", "html" };

// Exact comparison, so `ext` must already be in lower case. The array's length is deduced, so a
// set can grow without a count to keep in step.
template <size_t N> bool contains(const std::string_view (&set)[N], std::string_view ext)
{
    return std::find(std::begin(set), std::end(set), ext) != std::end(set);
}

} // namespace

QString toString(SpaceCategory category)
{
    // No default label, so a compiler can warn about a category added to the enum but not here.
    // `other` leaves the switch and shares the last return with any value outside the enum.
    switch (category) {
    case SpaceCategory::video:
        return QStringLiteral("video");
    case SpaceCategory::image:
        return QStringLiteral("image");
    case SpaceCategory::audio:
        return QStringLiteral("audio");
    case SpaceCategory::document:
        return QStringLiteral("document");
    case SpaceCategory::archive:
        return QStringLiteral("archive");
    case SpaceCategory::app:
        return QStringLiteral("app");
    case SpaceCategory::other:
        break;
    }
    return QStringLiteral("other");
}

std::optional<SpaceCategory> spaceCategoryFromString(QStringView text)
{
    // Exact match only: "Video" or an empty text gives none, not `other`, so a caller can tell an
    // unknown key from a real `other`.
    for (SpaceCategory c : allSpaceCategories)
        if (text == toString(c))
            return c;
    return std::nullopt;
}

namespace SpaceCategories {

SpaceCategory classify(std::string_view name)
{
    // Only the last dot counts: "a.tar.gz" is judged by "gz" and is an archive. A leading dot
    // marks a hidden name, not an extension (".zip" is `other`), and a name ending in a dot has
    // nothing to judge.
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return SpaceCategory::other;
    const std::string_view rawExt = name.substr(dot + 1);
    // No extension of any set is longer than 7 letters; a longer one is `other` without lower-casing it.
    if (rawExt.size() > 7)
        return SpaceCategory::other;
    // Seven letters at most reach this buffer, and the view below carries its own length, so no
    // terminator is written. The cast to unsigned char matters: names may hold bytes above 127,
    // and std::tolower is undefined for negative values.
    char buf[8];
    for (size_t i = 0; i < rawExt.size(); ++i)
        buf[i] = char(std::tolower(static_cast<unsigned char>(rawExt[i])));
    const std::string_view ext(buf, rawExt.size());
    if (contains(kVideo, ext))
        return SpaceCategory::video;
    if (contains(kImage, ext))
        return SpaceCategory::image;
    if (contains(kAudio, ext))
        return SpaceCategory::audio;
    if (contains(kArchive, ext))
        return SpaceCategory::archive;
    if (contains(kDocument, ext))
        return SpaceCategory::document;
    if (ext == "app")
        return SpaceCategory::app;
    return SpaceCategory::other;
}

QString title(SpaceCategory category)
{
    switch (category) {
    case SpaceCategory::video:
        return localized("视频");
    case SpaceCategory::image:
        return localized("图片");
    case SpaceCategory::audio:
        return localized("音频");
    case SpaceCategory::document:
        return localized("文档");
    case SpaceCategory::archive:
        return localized("压缩包");
    case SpaceCategory::app:
        return localized("应用");
    case SpaceCategory::other:
        break;
    }
    return localized("其他");
}

QColor color(SpaceCategory category)
{
    switch (category) {
    case SpaceCategory::video:
        return QColor(91, 140, 255);
    case SpaceCategory::image:
        return QColor(233, 113, 159);
    case SpaceCategory::audio:
        return QColor(232, 180, 76);
    case SpaceCategory::document:
        return QColor(53, 201, 168);
    case SpaceCategory::archive:
        return QColor(169, 123, 234);
    case SpaceCategory::app:
        return QColor(239, 138, 91);
    case SpaceCategory::other:
        break;
    }
    return QColor(138, 146, 158);
}

} // namespace SpaceCategories

bool Composition::isEmpty() const
{
    // Entries of 0 or less count as nothing, which agrees with orderedEntries: a composition is
    // empty here exactly when that list is.
    return std::none_of(bytes.begin(), bytes.end(), [](qint64 b) { return b > 0; });
}

SpaceCategory Composition::dominant() const
{
    SpaceCategory best = SpaceCategory::other;
    qint64 most = 0;
    // The strict comparison keeps the earlier category on a tie: image 5 and audio 5 gives image.
    for (SpaceCategory c : allSpaceCategories)
        if ((*this)[c] > most) {
            most = (*this)[c];
            best = c;
        }
    return best;
}

QList<QPair<SpaceCategory, qint64>> Composition::orderedEntries() const
{
    QList<QPair<SpaceCategory, qint64>> out;
    for (SpaceCategory c : allSpaceCategories)
        if ((*this)[c] > 0)
            out.append({ c, (*this)[c] });
    // The list was filled in category order, and the stable sort keeps that order among equal
    // sizes, so legends do not shuffle between calls.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return out;
}

Composition Composition::positiveOnly() const
{
    Composition out;
    for (size_t i = 0; i < bytes.size(); ++i)
        out.bytes[i] = bytes[i] > 0 ? bytes[i] : 0;
    return out;
}

Composition Composition::only(SpaceCategory category, qint64 amount)
{
    Composition out;
    out[category] = amount;
    return out;
}

} // namespace qv
