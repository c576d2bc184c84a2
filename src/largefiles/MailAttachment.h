#pragma once

#include "platform/PathText.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace qv {

// One attachment file a mail application keeps on disk. Equal over all four fields; its identity in lists is
// its path.
struct MailAttachment {
    enum class Category { image, document, archive, other };

    Path url;
    qint64 size = 0; // allocated bytes; always above 0
    std::optional<QDateTime> modified;
    Category category = Category::other;

    bool operator==(const MailAttachment&) const = default;

    // From the lower-cased extension's type: images, then archives, then documents (PDF, text, spreadsheets,
    // presentations); anything else, an unknown extension included, is other.
    static Category classify(const Path& url);
    // "图片", "文档", "压缩包", "其他", looked up.
    static QString title(Category category);
    // Every category in order (the chips' order).
    static const QList<Category>& allCategories();
};

size_t qHash(const MailAttachment& attachment, size_t seed = 0);

// The raw values: the case names.
QString toString(MailAttachment::Category category);
std::optional<MailAttachment::Category> mailCategoryFromString(const QString& text);

} // namespace qv
