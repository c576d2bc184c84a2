#pragma once

#include "platform/PathText.h"

#include <QWidget>

namespace qv {

// The icon of a file or application at a square size, looked up through IconCache::shared() on every paint;
// when the desktop has no icon for it, the symbol of its kind (typeSymbol) on a faint rounded square.
class AppIcon : public QWidget {
    Q_OBJECT
public:
    explicit AppIcon(Path url = {}, int size = 32, QWidget* parent = nullptr);

    const Path& url() const { return m_url; }
    void setUrl(Path url);
    int iconSize() const { return m_size; }
    void setIconSize(int size);

    QSize sizeHint() const override;

    // Paints the icon of `url` into the square `rect` (list delegates draw rows with this). Returns whether an
    // icon was found; otherwise the placeholder was drawn. `colors` selects the appearance.
    static bool paint(QPainter& painter, const QRectF& rect, const Path& url, const QWidget* colors);
    // The symbol of a path's kind, by its name alone (no file is read): a folder, a picture, a film, music, an
    // archive or package, an application, a text or document, else a plain document.
    static QString typeSymbol(const Path& url);
    // Corner radius of the placeholder of a square of side `size`.
    static double placeholderRadius(double size) { return 0.24 * size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Path m_url;
    int m_size;
};

} // namespace qv
