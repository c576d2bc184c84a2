#pragma once

#include "platform/PathText.h"

#include <QByteArray>
#include <QCache>
#include <QIcon>

#include <functional>
#include <mutex>

namespace qv {

// The process-wide memory cache of file and application icons, keyed by the path's bytes, so a long list asks
// the desktop for each icon once rather than on every redraw. Bounded: the least recently used entries go
// first once `capacity` distinct paths are held. A null icon is a result like any other and is cached too.
class IconCache {
public:
    using Provider = std::function<QIcon(const Path&)>;
    static constexpr int kDefaultCapacity = 2048;

    explicit IconCache(Provider provider = &IconCache::desktopIcon, int capacity = kDefaultCapacity);

    // The one instance, created on first use.
    static IconCache& shared();

    // The cached icon of `path`, asking the provider only when the path is not held.
    QIcon icon(const Path& path);

    int count() const;
    int capacity() const;
    // Replaces the provider and forgets every entry (tests count how often the desktop is asked).
    void setProvider(Provider provider);

    // The icon the desktop shows for a path: a desktop entry's own Icon (a theme name or an image file), a
    // folder icon for a folder, otherwise the icon of the file's MIME type (by content when readable, else by
    // name, so a path that does not exist still gets one). Null when the icon theme has none of them.
    static QIcon desktopIcon(const Path& path);

    // The Icon value of the [Desktop Entry] group of a desktop file's text; empty when absent.
    static QString desktopEntryIcon(const QByteArray& text);

private:
    mutable std::mutex m_mutex;
    Provider m_provider;
    QCache<QByteArray, QIcon> m_cache;
};

} // namespace qv
