#pragma once

#include "privacy/ui/TileSpec.h"

#include <QWidget>

class QPainter;

namespace qv {

// What every check-up tile shares: the glossy background, a large tilted artwork cut off by a clip of 24, one
// accessible element.
class CareTile : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kRadius = 24;
    // A fraction as the tiles show it: NaN and negatives count 0, nothing beyond 1.
    static double limited(double progress);
    // White at `opacity`, the tiles' one text colour.
    static QColor white(qreal opacity);
    // The mark's green of a checked stage or a cleaned tile.
    static QColor mint() { return QColor(0xA8, 0xFF, 0xC4); }
    // One line of text in `rect`, shrunk down to `minScale` of its size before it is cut off.
    static void drawText(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
        Qt::Alignment align, qreal minScale = 1);

protected:
    CareTile(QString symbol, QList<QColor> colors, QWidget* parent);
    // Background, then the artwork of `artSize` centred at `artCentre`, all inside the clip.
    void paintFrame(QPainter& p, qreal backgroundOpacity, qreal artSize, QPointF artCentre, qreal artOpacity) const;
    QRectF tileRect() const { return QRectF(rect()); }

    QString m_symbol;
    QList<QColor> m_colors;
};

} // namespace qv
