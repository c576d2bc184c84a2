#pragma once

#include "kit/Paint.h"

#include <QMarginsF>
#include <QPointer>
#include <QWidget>

#include <functional>

class QPainter;

namespace qv::kit {

// Paints a widget's shadows from a childless sibling stacked just under it, in the widget's rectangle grown by
// `margins`. Stands in for an OverflowEffect on widgets whose children carry effects of their own: Qt cannot
// paint an effect inside another one. Follows the target's geometry, visibility, parent and stacking; lives
// in the target's parent and goes when the target goes.
class Backdrop : public QWidget {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter&, const QRectF& targetRect)>;
    Backdrop(QWidget* target, QMarginsF margins, Painter paint);

    // What a backdrop that keeps its picture paints now: a key naming all of it, and a painter holding copies of
    // what it draws (it runs on the thread pool).
    struct Layer {
        QByteArray key;
        Painter paint;
    };
    using Describer = std::function<Layer(const QRectF& targetRect)>;
    // Paints from a layer made on the pool (see PooledLayer) whenever `describe` gives a new key, in place of
    // the painter given at construction.
    void setLayered(Describer describe);

    QWidget* target() const { return m_target; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void follow();
    QByteArray prepareLayer();

    QPointer<QWidget> m_target;
    QMarginsF m_margins;
    Painter m_paint;
    Describer m_describe;
    PooledLayer m_layer;
};

} // namespace qv::kit
