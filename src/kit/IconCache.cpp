/*
 * Finds the icon for a file path and keeps a limited number of them in a cache guarded by a mutex.
 * A lookup tries the cache, asks the replaceable provider without holding the lock, then takes the
 * lock again to store the answer. The desktop lookup goes by what the path is: a launcher's own
 * entry, a folder, or the file's MIME type.
 */
#include "kit/IconCache.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

namespace qv {

namespace {

// The path's raw bytes serve as key, because a file name need not be valid text and decoding could
// make two names equal.
QByteArray keyOf(const Path& path)
{
    const std::string& s = path.native();
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Outside a desktop session that names its theme (no platform theme, another desktop) the toolkit looks only
// in "hicolor", which has no file-type icons: the first installed full theme becomes the fallback.
void useAnInstalledFallbackTheme()
{
    static std::mutex guard;
    std::scoped_lock lock(guard);
    // Once a fallback has been set, later calls stop here. While none is found, each call searches
    // again.
    const QString current = QIcon::fallbackThemeName();
    if (!current.isEmpty() && current != QLatin1String("hicolor"))
        return;
    // The themes are in order of preference and form the outer loop, so the first wins in
    // whichever search folder it lies.
    for (const char* theme : { "Adwaita", "breeze", "Papirus", "gnome", "oxygen" }) {
        for (const QString& root : QIcon::themeSearchPaths()) {
            if (QFileInfo::exists(root + QLatin1Char('/') + QLatin1String(theme) + QLatin1String("/index.theme"))) {
                QIcon::setFallbackThemeName(QLatin1String(theme));
                return;
            }
        }
    }
}

QIcon themeIcon(const QString& name, const QString& fallback = {})
{
    useAnInstalledFallbackTheme();
    QIcon icon = name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
    if (icon.isNull() && !fallback.isEmpty())
        icon = QIcon::fromTheme(fallback);
    return icon;
}

} // namespace

IconCache::IconCache(Provider provider, int capacity)
    : m_provider(std::move(provider))
    , m_cache(capacity)
{ }

IconCache& IconCache::shared()
{
    static IconCache instance;
    return instance;
}

QIcon IconCache::icon(const Path& path)
{
    const QByteArray key = keyOf(path);
    Provider provider;
    {
        std::scoped_lock lock(m_mutex);
        // The icon is copied out under the lock, as another thread's insert could evict the cached
        // object.
        if (const QIcon* hit = m_cache.object(key))
            return *hit;
        provider = m_provider;
    }
    // Asked outside the lock: the provider reads files and the icon theme.
    QIcon result = provider ? provider(path) : QIcon();
    std::scoped_lock lock(m_mutex);
    // Two threads can miss on the same path and both ask the provider. The first to store wins,
    // and the other returns that icon too.
    if (const QIcon* raced = m_cache.object(key))
        return *raced;
    // The cache owns the new object. Each entry costs 1 by default, so the capacity is a number of
    // icons. Null icons are stored too, which spares asking again.
    m_cache.insert(key, new QIcon(result));
    return result;
}

int IconCache::count() const
{
    std::scoped_lock lock(m_mutex);
    return int(m_cache.count());
}

int IconCache::capacity() const
{
    std::scoped_lock lock(m_mutex);
    return int(m_cache.maxCost());
}

void IconCache::setProvider(Provider provider)
{
    std::scoped_lock lock(m_mutex);
    m_provider = std::move(provider);
    // Icons from the previous provider must not answer for the new one.
    m_cache.clear();
}

QString IconCache::desktopEntryIcon(const QByteArray& text)
{
    bool inEntry = false;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            // Any other group header ends the search area, so the icon of a "[Desktop Action ...]"
            // group is not taken.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry || !line.startsWith("Icon"))
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0 || line.left(eq).trimmed() != "Icon")
            continue; // Icon[xx]= and other keys that merely start with "Icon"
        return QString::fromUtf8(line.mid(eq + 1).trimmed());
    }
    return {};
}

QIcon IconCache::desktopIcon(const Path& path)
{
    const QString name = QFile::decodeName(QByteArray::fromStdString(path.native()));
    // With an error code, a path that can't be examined counts as no folder instead of throwing.
    std::error_code ec;
    const bool isDir = std::filesystem::is_directory(path, ec);
    if (!isDir && path.extension() == ".desktop") {
        QFile file(name);
        // A launcher that is too large or can't be opened falls through to the MIME lookup below.
        if (file.size() < 1024 * 1024 && file.open(QIODevice::ReadOnly)) {
            const QString icon = desktopEntryIcon(file.readAll());
            if (QFileInfo(icon).isAbsolute())
                return QFileInfo::exists(icon) ? QIcon(icon) : themeIcon(QStringLiteral("application-x-executable"));
            // An entry without an icon gives an empty name, and themeIcon() then goes straight to
            // the fallback.
            return themeIcon(icon, QStringLiteral("application-x-executable"));
        }
    }
    if (isDir)
        return themeIcon(QStringLiteral("folder"), QStringLiteral("inode-directory"));
    const QMimeDatabase db;
    const QMimeType mime = db.mimeTypeForFile(name);
    // The specific icon comes first, then the broader one: for plain text "text-plain", then
    // "text-x-generic".
    return themeIcon(mime.iconName(), mime.genericIconName());
}

} // namespace qv
