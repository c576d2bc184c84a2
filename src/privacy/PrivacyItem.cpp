/*
 * Maps each privacy category to its localized title and subtitle and to a fixed text key, and
 * turns such a key back into a category. The parser compares against the keys that toString
 * produces, so both directions stay in step.
 */
#include "privacy/PrivacyItem.h"

#include "core/Format.h"

namespace qv {

// Parsing walks this list as well: a category left out here would still convert to text but could
// not be read back.
QList<PrivacyItem::Category> PrivacyItem::allCategories()
{
    return { Category::browser, Category::recent, Category::shell };
}

QString PrivacyItem::title(Category category)
{
    switch (category) {
    case Category::browser:
        return localized("浏览器数据");
    case Category::recent:
        return localized("最近项目");
    case Category::shell:
        break;
    }
    return localized("终端记录");
}

QString PrivacyItem::subtitle(Category category)
{
    switch (category) {
    case Category::browser:
        return localized("浏览历史、Cookie 与网页缓存");
    case Category::recent:
        return localized("系统记录的最近打开文件与服务器");
    case Category::shell:
        break;
    }
    return localized("Shell 命令历史文件");
}

QString toString(PrivacyItem::Category category)
{
    switch (category) {
    case PrivacyItem::Category::browser:
        return QStringLiteral("browser");
    case PrivacyItem::Category::recent:
        return QStringLiteral("recent");
    case PrivacyItem::Category::shell:
        break;
    }
    return QStringLiteral("shell");
}

// The match is exact and case-sensitive: "recent" is found, "Recent" or empty text gives nullopt.
std::optional<PrivacyItem::Category> privacyCategoryFromString(const QString& text)
{
    for (PrivacyItem::Category c : PrivacyItem::allCategories()) {
        if (toString(c) == text)
            return c;
    }
    return std::nullopt;
}

} // namespace qv
