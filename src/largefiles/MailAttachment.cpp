/*
 * Sorts mail attachments into four categories by file extension and gives those categories their
 * titles, order and raw names. classify() turns the platform's type families for an extension into
 * one category, and mailCategoryFromString() reverses toString() by trying each category in turn.
 */
#include "largefiles/MailAttachment.h"

#include "core/Format.h"
#include "largefiles/LargeFile.h"
#include "platform/FileKinds.h"

#include <QHash>

namespace qv {

namespace {

using Family = platform::FileKinds::Family;

} // namespace

MailAttachment::Category MailAttachment::classify(const Path& url)
{
    // The result is a bit mask, as one type can belong to several families; an extension without
    // an entry gives nullopt.
    const std::optional<unsigned> families = platform::FileKinds::families(lowercaseExtension(url));
    if (!families)
        return Category::other;
    // The first matching row wins, so order decides: a type that is both zip and spreadsheet
    // becomes an archive, not a document.
    static const std::pair<Family, Category> order[] = {
        { Family::image, Category::image },
        { Family::archive, Category::archive },
        { Family::zip, Category::archive },
        { Family::pdf, Category::document },
        { Family::text, Category::document },
        { Family::spreadsheet, Category::document },
        { Family::presentation, Category::document },
    };
    // A family's enum value is its bit position: value 3 tests 1 << 3, or 8.
    for (const auto& [family, category] : order)
        if ((*families & (1u << unsigned(family))) != 0)
            return category;
    return Category::other;
}

QString MailAttachment::title(Category category)
{
    switch (category) {
    case Category::image:
        return localized("图片");
    case Category::document:
        return localized("文档");
    case Category::archive:
        return localized("压缩包");
    case Category::other:
        break;
    }
    return localized("其他");
}

const QList<MailAttachment::Category>& MailAttachment::allCategories()
{
    static const QList<Category> all { Category::image, Category::document, Category::archive, Category::other };
    return all;
}

size_t qHash(const MailAttachment& a, size_t seed)
{
    size_t h = ::qHash(QByteArray::fromStdString(a.url.native()), seed) ^ ::qHash(a.size) ^ size_t(a.category);
    // Hashed as milliseconds since the epoch, so one instant written in two time zones, which
    // QDateTime treats as equal, hashes alike.
    if (a.modified)
        h ^= ::qHash(a.modified->toMSecsSinceEpoch());
    return h;
}

QString toString(MailAttachment::Category category)
{
    switch (category) {
    case MailAttachment::Category::image:
        return QStringLiteral("image");
    case MailAttachment::Category::document:
        return QStringLiteral("document");
    case MailAttachment::Category::archive:
        return QStringLiteral("archive");
    case MailAttachment::Category::other:
        break;
    }
    return QStringLiteral("other");
}

// The match is case-sensitive: "image" is found, "Image" gives nullopt.
std::optional<MailAttachment::Category> mailCategoryFromString(const QString& text)
{
    for (MailAttachment::Category c : MailAttachment::allCategories())
        if (toString(c) == text)
            return c;
    return std::nullopt;
}

} // namespace qv
