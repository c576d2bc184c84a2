#pragma once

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

    QWidget* target() const { return m_target; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void follow();

    QPointer<QWidget> m_target;
    QMarginsF m_margins;
    Painter m_paint;
};

} // namespace qv::kit
