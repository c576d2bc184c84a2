#pragma once

#include "core/ScanModel.h"
#include "platform/PathText.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

// One trace a browser, the recent-items lists or a shell left on disk. Its identity is the path.
struct PrivacyItem {
    enum class Category { browser, recent, shell };

    Path url;
    qint64 size = 0; // allocated bytes: a folder over its contents, a file with its companions
    std::optional<QDateTime> modified;
    bool isDirectory = false;
    Category category = Category::browser;
    QString label;
    // The database's journal files beside a file trace (-wal, -shm, -journal, those that exist): they hold the
    // newest rows, so they go with it.
    QList<ScanEntry> companions;
    // The file also keeps the user's bookmarks: shown with a tag, never chosen for the user.
    bool holdsBookmarks = false;

    bool operator==(const PrivacyItem&) const = default;
    const Path& id() const { return url; }

    // Every category in display order.
    static QList<Category> allCategories();
    // "浏览器数据", "最近项目", "终端记录" and their subtitles, looked up for localisation.
    static QString title(Category category);
    static QString subtitle(Category category);
};

QString toString(PrivacyItem::Category category);
std::optional<PrivacyItem::Category> privacyCategoryFromString(const QString& text);

struct PrivacyScanResult {
    QList<PrivacyItem> items; // largest first; equal sizes in the order found
    QStringList runningBrowsers; // names of the browsers running when the scan ended, in process order

    bool operator==(const PrivacyScanResult&) const = default;
};

} // namespace qv
