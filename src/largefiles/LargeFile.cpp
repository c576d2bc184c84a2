/*
 * Sorts files into categories by their names alone, without reading content, and converts
 * categories to titles and raw text. classify() takes the extension from lowercaseExtension() and
 * looks it up first among the profile's installers, then among the content families.
 * largeFileCategoryFromString() searches allCategories() with toString(), so a new category must
 * be added to both to survive a round trip.
 */
#include "largefiles/LargeFile.h"

#include "core/Format.h"
#include "platform/FileKinds.h"
#include "platform/Profile.h"

#include <QHash>

namespace qv {

namespace {

using Family = platform::FileKinds::Family;

} // namespace

QString LargeFile::otherNamesLine(const Path& home) const
{
    if (otherNames.isEmpty())
        return {};
    QStringList places;
    for (const Path& name : otherNames)
        places << tildePath(name, home);
    return fill(
        localized("另有 {0} 个硬链接：{1}"), { QString::number(otherNames.size()), places.join(QStringLiteral("、")) });
}

QString lowercaseExtension(const Path& file)
{
    const std::string name = file.filename().native();
    const size_t dot = name.rfind('.');
    // "Film.MKV" gives "mkv" and "a.tar.gz" gives "gz"; ".profile" and "name." both give an empty
    // string.
    if (dot == std::string::npos || dot == 0)
        return {};
    return QString::fromUtf8(name.data() + dot + 1, qsizetype(name.size() - dot - 1)).toLower();
}

LargeFile::Category LargeFile::classify(const Path& url)
{
    const QString ext = lowercaseExtension(url);
    // Tested first, so an installer extension that also belongs to a family such as archive still
    // counts as an installer.
    if (!ext.isEmpty() && platform::Profile::current().installerExtensions.contains(ext))
        return Category::installer;
    const std::optional<unsigned> families = platform::FileKinds::families(ext);
    if (!families)
        return Category::other;
    // The families are a bit set, one bit per enum value: the family with value 3 is tested with
    // 8.
    const auto has = [&](Family f) { return (*families & (1u << unsigned(f))) != 0; };
    // The first match wins, so the order matters: a type in both the image and the pdf family is
    // an image.
    static const std::pair<Family, Category> order[] = {
        { Family::movie, Category::video },
        { Family::video, Category::video },
        { Family::image, Category::image },
        { Family::audio, Category::audio },
        { Family::archive, Category::archive },
        { Family::zip, Category::archive },
        { Family::pdf, Category::document },
        { Family::text, Category::document },
        { Family::spreadsheet, Category::document },
        { Family::presentation, Category::document },
    };
    for (const auto& [family, category] : order)
        if (has(family))
            return category;
    return Category::other;
}

QString LargeFile::title(Category category)
{
    switch (category) {
    case Category::video:
        return localized("视频");
    case Category::image:
        return localized("图片");
    case Category::audio:
        return localized("音频");
    case Category::document:
        return localized("文档");
    case Category::archive:
        return localized("压缩包");
    case Category::installer:
        return localized("安装包");
    case Category::other:
        break;
    }
    return localized("其他");
}

const QList<LargeFile::Category>& LargeFile::allCategories()
{
    static const QList<Category> all { Category::video, Category::image, Category::audio, Category::document,
        Category::archive, Category::installer, Category::other };
    return all;
}

size_t qHash(const LargeFile& file, size_t seed)
{
    // Equality compares all fields, the hash only three: files that differ just in their dates
    // share a hash but stay unequal.
    return ::qHash(QByteArray::fromStdString(file.url.native()), seed) ^ ::qHash(file.size) ^ size_t(file.category);
}

QString toString(LargeFile::Category category)
{
    switch (category) {
    case LargeFile::Category::video:
        return QStringLiteral("video");
    case LargeFile::Category::image:
        return QStringLiteral("image");
    case LargeFile::Category::audio:
        return QStringLiteral("audio");
    case LargeFile::Category::document:
        return QStringLiteral("document");
    case LargeFile::Category::archive:
        return QStringLiteral("archive");
    case LargeFile::Category::installer:
        return QStringLiteral("installer");
    case LargeFile::Category::other:
        break;
    }
    return QStringLiteral("other");
}

std::optional<LargeFile::Category> largeFileCategoryFromString(const QString& text)
{
    // The match is exact and case-sensitive. Unknown text gives nullopt rather than `other`, so a
    // caller can tell the two apart.
    for (LargeFile::Category c : LargeFile::allCategories())
        if (toString(c) == text)
            return c;
    return std::nullopt;
}

} // namespace qv
