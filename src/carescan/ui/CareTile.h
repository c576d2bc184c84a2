#pragma once

#include "carescan/ui/TileSpec.h"

#include <QWidget>

class QPainter;

namespace qv {

// What every check-up tile shares: the glossy background, a large tilted artwork cut off by a clip of 24, one
// accessible element. The background's shadows fall outside the tile, so the widget under the grid paints them
// (paintShadow) and hears of every change that moves them through shadowChanged.
class CareTile : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kRadius = 24;
    static constexpr qreal kHoverGrowth = 0.012;
    // The body of a tile framed to `frame`, inset so that its growth under the pointer stays inside the frame.
    static QRectF bodyRect(const QRectF& frame);
    // The two shadows of this tile's background, for the tile placed at `frame` in the painter's coordinates.
    void paintShadow(QPainter& p, const QRectF& frame) const;
    // A fraction as the tiles show it: NaN and negatives count 0, nothing beyond 1.
    static double limited(double progress);
    // White at `opacity`, the tiles' one text colour.
    static QColor white(qreal opacity);
    // The mark's green of a checked stage or a cleaned tile.
    static QColor mint() { return QColor(0xA8, 0xFF, 0xC4); }
    // One line of text in `rect`, shrunk down to `minScale` of its size before it is cut off.
    static void drawText(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
        Qt::Alignment align, qreal minScale = 1);

signals:
    void shadowChanged();

protected:
    CareTile(QString symbol, QList<QColor> colors, QWidget* parent);
    // What the shadows follow: the background's opacity and the growth under the pointer (0 to 1).
    virtual qreal backgroundOpacity() const { return 1; }
    virtual qreal growth() const { return 0; }
    // Background, then the artwork of `artSize` centred at `artCentre`, all inside the clip.
    void paintFrame(QPainter& p, qreal backgroundOpacity, qreal artSize, QPointF artCentre, qreal artOpacity) const;
    QRectF tileRect() const { return bodyRect(QRectF(rect())); }

    QString m_symbol;
    QList<QColor> m_colors;
};

} // namespace qv
