#pragma once

#include "platform/PathText.h"

#include <QWidget>

namespace qv {

// The icon of a file or application at a square size, looked up through IconCache::shared() on every paint;
// a faint rounded square stands in when the desktop has no icon for it.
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
    // Corner radius of the placeholder of a square of side `size`.
    static double placeholderRadius(double size) { return 0.24 * size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Path m_url;
    int m_size;
};

} // namespace qv
