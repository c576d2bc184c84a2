/*
 * Draws the icon of a path into a square, or a symbol for its kind when no icon can be had. The
 * static paint does this work for any painter; the widget's paintEvent only hands it a centred
 * square. Setters store their value and ask for a repaint, which looks the icon up again.
 */
#include "kit/AppIcon.h"

#include "kit/IconCache.h"
#include "kit/Symbol.h"
#include "kit/Theme.h"

#include <QFile>
#include <QMimeDatabase>

#include <QPainter>
#include <QPainterPath>

namespace qv {

AppIcon::AppIcon(Path url, int size, QWidget* parent)
    : QWidget(parent)
    , m_url(std::move(url))
    , m_size(size)
{
    setFixedSize(m_size, m_size);
}

void AppIcon::setUrl(Path url)
{
    m_url = std::move(url);
    update();
}

void AppIcon::setIconSize(int size)
{
    m_size = size;
    setFixedSize(m_size, m_size);
    update();
}

QSize AppIcon::sizeHint() const
{
    return { m_size, m_size };
}

QString AppIcon::typeSymbol(const Path& url)
{
    // The error_code form does not throw: a path that is missing or cannot be examined counts as
    // no directory and is judged by its name.
    std::error_code ec;
    if (std::filesystem::is_directory(url, ec))
        return QStringLiteral("folder.fill");
    const QString name = QFile::decodeName(QByteArray::fromStdString(url.filename().native()));
    // The extension keeps its dot and is lowercased, so "Tool.AppImage" gives ".appimage".
    const QString ext = QFile::decodeName(QByteArray::fromStdString(url.extension().native())).toLower();
    if (ext == QLatin1String(".desktop") || ext == QLatin1String(".appimage"))
        return QStringLiteral("macwindow");
    static const QMimeDatabase db;
    // MatchExtension goes by the name without opening the file. An unknown extension gives
    // application/octet-stream, which falls through to the plain "doc".
    const QMimeType mime = db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    const QString type = mime.name();
    // Media types are tested before the text types: an SVG picture is image/svg+xml, which can
    // also count as text through XML, and has to end up as "photo".
    if (type.startsWith(QLatin1String("image/")))
        return QStringLiteral("photo");
    if (type.startsWith(QLatin1String("video/")))
        return QStringLiteral("film");
    if (type.startsWith(QLatin1String("audio/")))
        return QStringLiteral("music.note");
    // inherits also accepts parent types, so C source, a kind of text/plain, gets "doc.text".
    const auto is = [&mime](const char* parent) { return mime.inherits(QLatin1String(parent)); };
    // The first match wins, so packages come before the archive test, whose generic icon check is
    // broad enough to take them too.
    if (is("application/vnd.debian.binary-package") || is("application/x-rpm") || is("application/vnd.flatpak"))
        return QStringLiteral("shippingbox.fill");
    if (is("application/zip") || is("application/x-tar") || is("application/gzip") || is("application/x-xz")
        || is("application/x-bzip2") || is("application/x-7z-compressed") || is("application/vnd.rar")
        || is("application/zstd") || is("application/x-cd-image") || is("application/x-compressed-tar")
        || mime.genericIconName() == QLatin1String("package-x-generic"))
        return QStringLiteral("archivebox");
    if (is("text/plain") || is("application/pdf") || mime.genericIconName() == QLatin1String("x-office-document")
        || mime.genericIconName() == QLatin1String("text-x-generic"))
        return QStringLiteral("doc.text");
    return QStringLiteral("doc");
}

bool AppIcon::paint(QPainter& painter, const QRectF& rect, const Path& url, const QWidget* colors)
{
    const QIcon icon = IconCache::shared().icon(url);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    bool found = !icon.isNull();
    if (found) {
        // Ask for the device's pixels so the theme picks its sharpest size, then fit it to the square.
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QSize want = (rect.size() * dpr).toSize();
        const QPixmap pixmap = icon.pixmap(want, dpr);
        // An icon that is not null can still yield no pixmap; found then turns false and the
        // placeholder is drawn.
        found = !pixmap.isNull();
        if (found)
            painter.drawPixmap(rect, pixmap, QRectF(QPointF(0, 0), pixmap.size()));
    }
    if (!found) {
        QPainterPath shape;
        // A square of side 32 gets a corner radius of 7.68 and a symbol of size 18.56.
        const double radius = placeholderRadius(rect.width());
        shape.addRoundedRect(rect, radius, radius);
        painter.fillPath(shape, Theme::neutral(0.08).resolve(colors));
        Symbol(typeSymbol(url)).paint(painter, rect, Theme::textSecondary().resolve(colors), rect.height() * 0.58);
    }
    // Gives the caller its render hints back, which matters when one painter draws many rows.
    painter.restore();
    return found;
}

void AppIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // In a widget of 40 by 32 the square has side 32 and starts at x = 4.
    const double side = std::min(width(), height());
    const QRectF square((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    paint(painter, square, m_url, this);
}

} // namespace qv
