#pragma once

#include "platform/PathText.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace qv {

// One file at or above a size threshold, as a scan found it. Its identity is its path.
struct LargeFile {
    enum class Category { video, image, audio, document, archive, installer, other };

    Path url; // as the walk produced it, below one of the roots
    qint64 size = 0; // space on disk: allocated bytes (0 for a file with nothing allocated)
    std::optional<QDateTime> modified;
    std::optional<QDateTime> lastAccessed;
    Category category = Category::other;
    QList<Path> otherNames; // hard links to the same file (device and inode) found by the scan, in walk order

    // "另有 {0} 个硬链接：{1}" with the other names' places; empty without other names.
    QString otherNamesLine(const Path& home) const;

    bool operator==(const LargeFile&) const = default;

    // Installer extensions of the profile first, then the content family of the extension's type.
    static Category classify(const Path& url);
    // The display title ("视频" …), looked up.
    static QString title(Category category);
    // Every category in order (also the order of the groups on screen).
    static const QList<Category>& allCategories();
};

size_t qHash(const LargeFile& file, size_t seed = 0);

// The raw values: the case names.
QString toString(LargeFile::Category category);
std::optional<LargeFile::Category> largeFileCategoryFromString(const QString& text);

// A file name's extension after its last dot, lower-cased; empty when there is none (a leading dot names a
// hidden file, not an extension).
QString lowercaseExtension(const Path& file);

} // namespace qv
