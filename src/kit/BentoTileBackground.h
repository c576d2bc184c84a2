#pragma once

#include "kit/Theme.h"

#include <QWidget>

namespace qv {

// The glossy gradient card behind the colourful tiles: a gradient through all colours, a sheen at the
// upper left, a light-catching rim, and two shadows (the second colour's, then black) outside it.
class BentoTileBackground : public QWidget {
    Q_OBJECT
public:
    BentoTileBackground(Gradient colors, qreal radius, QWidget* parent = nullptr);

    static void paintBody(QPainter& painter, const QRectF& rect, const QList<QColor>& colors, qreal radius);
    static void paintShadows(QPainter& painter, const QRectF& rect, const QList<QColor>& colors, qreal radius);
    static QMarginsF shadowMargins() { return QMarginsF(40, 28, 40, 52); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Gradient m_colors;
    qreal m_radius;
};

} // namespace qv
