#pragma once

#include "kit/Theme.h"

#include <QWidget>

namespace qv {

// A small area-and-line chart of fractions (oldest first) that fills the space it is given.
class Sparkline : public QWidget {
    Q_OBJECT
public:
    Sparkline(QList<double> values, Gradient gradient, QWidget* parent = nullptr);

    void setValues(QList<double> values);
    const QList<double>& values() const { return m_values; }

    // The chart's points in an area of `size`: none for fewer than two values; x evenly from edge to
    // edge; 1 and above on the top edge, 0 and below (and NaN) on the bottom edge.
    static QList<QPointF> points(const QList<double>& values, QSizeF size);

    QSize sizeHint() const override { return QSize(120, 40); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QList<double> m_values;
    Gradient m_gradient;
};

} // namespace qv
