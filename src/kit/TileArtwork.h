#pragma once

#include "kit/Theme.h"

#include <QWidget>

namespace qv {

// A tilted, glowing icon-like square with a symbol. The art scales with `size`; its glow and coloured
// shadow reach beyond the size × size frame.
class TileArtwork : public QWidget {
    Q_OBJECT
public:
    TileArtwork(QString symbol, Gradient colors, qreal size, qreal rotationDegrees, QWidget* parent = nullptr);

    // Paints the whole artwork centred on `centre` (glow, body, symbol, then the shadow under them).
    static void paint(QPainter& painter, QPointF centre, const QString& symbol, const QList<QColor>& colors, qreal size,
        qreal rotationDegrees);
    static qreal cornerRadius(qreal size) { return 0.36 * size; }
    // How far the art may reach past its frame on any side.
    static qreal overflow(qreal size) { return 0.75 * size; }

    QSize sizeHint() const override;

private:
    QString m_symbol;
    Gradient m_colors;
    qreal m_size;
    qreal m_rotation;
};

} // namespace qv
