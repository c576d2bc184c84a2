#pragma once

#include <QString>
#include <QStringList>

// What a finder's scan covers, in the words its screen shows.
namespace qv::ScanScope {

// The folders of the profile templates that exist, joined with "、": the standard folders by their usual titles
// (桌面, 下载, 文稿, 图片, 影片, 音乐), any other by its own name; every template's title when none exists.
QString folderTitles(const QStringList& templates);

// "扫描桌面、下载、文稿、图片、影片中 1 MB 以上的文件": the duplicate scan's folders and its size floor.
QString duplicatesLine(const QStringList& templates, qint64 minSize);

// "比较图片、桌面、下载中 51.2 kB 以上的最新 10,000 张图片，特征比对在本地完成": the similar-image scan's.
QString similarImagesLine(const QStringList& templates, qint64 minSize, qint64 maxImages);

} // namespace qv::ScanScope
