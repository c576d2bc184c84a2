/*
 * Builds the sentences that tell the user which folders a scan covers and its limits. Both line
 * functions get their folder part from folderTitles(), which turns profile templates into titles
 * and checks the disk on each call.
 */
#include "duplicates/ScanScope.h"

#include "core/Format.h"
#include "platform/PathText.h"
#include "platform/Profile.h"

#include <filesystem>

namespace qv::ScanScope {

namespace {

// The usual title of a standard folder, by its template: "$XDG_DESKTOP_DIR" or "~/Desktop".
QString standardTitle(const QString& folderTemplate)
{
    // Holds the source texts; localized() is applied at each lookup, not when the table is built.
    static const QList<std::pair<QStringList, const char*>> titles {
        { { QStringLiteral("$XDG_DESKTOP_DIR"), QStringLiteral("~/Desktop") }, "桌面" },
        { { QStringLiteral("$XDG_DOWNLOAD_DIR"), QStringLiteral("~/Downloads") }, "下载" },
        { { QStringLiteral("$XDG_DOCUMENTS_DIR"), QStringLiteral("~/Documents") }, "文稿" },
        { { QStringLiteral("$XDG_PICTURES_DIR"), QStringLiteral("~/Pictures") }, "图片" },
        { { QStringLiteral("$XDG_VIDEOS_DIR"), QStringLiteral("~/Movies"), QStringLiteral("~/Videos") }, "影片" },
        { { QStringLiteral("$XDG_MUSIC_DIR"), QStringLiteral("~/Music") }, "音乐" },
    };
    for (const auto& [names, title] : titles)
        if (names.contains(folderTemplate))
            return localized(title);
    return {};
}

} // namespace

QString folderTitles(const QStringList& templates)
{
    const platform::Profile& profile = platform::Profile::current();
    QStringList present, all;
    for (const QString& t : templates) {
        const Path folder = profile.expand(t);
        QString title = standardTitle(t);
        if (title.isEmpty())
            title = displayPath(folder.filename());
        // Different templates can share a title: "~/Movies" and "~/Videos" both give 影片, which is
        // named once.
        if (all.contains(title))
            continue;
        all << title;
        std::error_code ec;
        // The error_code form doesn't throw; a folder that can't be examined counts as absent.
        if (std::filesystem::is_directory(folder, ec))
            present << title;
    }
    // Falling back to all titles keeps the sentence from having a gap where the folders belong.
    return (present.isEmpty() ? all : present).join(localized("、"));
}

QString duplicatesLine(const QStringList& templates, qint64 minSize)
{
    return fill(localized("扫描{0}中 {1} 以上的文件"), { folderTitles(templates), formatBytes(minSize) });
}

QString similarImagesLine(const QStringList& templates, qint64 minSize, qint64 maxImages)
{
    return fill(localized("比较{0}中 {1} 以上的最新 {2} 张图片，特征比对在本地完成"),
        { folderTitles(templates), formatBytes(minSize), formatCount(maxImages) });
}

} // namespace qv::ScanScope
