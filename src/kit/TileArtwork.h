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
    // Blurs the shadow and glow of artworks of one size in each of `palettes` into the shared layer cache for a
    // device of `devicePixelRatio`, so that a later paint only composes them. Artworks of one size share their
    // masks: one call per size blurs each mask once. Touches no widget: safe on a pool thread.
    static void prepareLayers(
        const QList<QList<QColor>>& palettes, qreal size, qreal rotationDegrees, qreal devicePixelRatio);
    static qreal cornerRadius(qreal size) { return 0.36 * size; }
    // How far the art may reach past its frame on any side.
    static qreal overflow(qreal size) { return 0.75 * size; }

    QSize sizeHint() const override;

private:
    // The coloured shadow and the glow, turned with the art, under it.
    static void paintHalo(
        QPainter& p, QPointF centre, const QColor& first, const QColor& second, qreal size, qreal rotationDegrees);

    QString m_symbol;
    Gradient m_colors;
    qreal m_size;
    qreal m_rotation;
};

} // namespace qv
