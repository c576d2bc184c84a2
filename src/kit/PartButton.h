#pragma once

#include <QAbstractButton>
#include <QAccessible>

namespace qv::kit {

// An invisible control over a part its owner paints (a tile's tick, its 「查看」): a Tab stop that draws only
// its focus ring, clicks by mouse, Space or Return, and carries the name readers say. The owner places it over
// the part and keeps its checked state (setAccessibleChecked) where the part ticks.
class PartButton : public QAbstractButton {
    Q_OBJECT
public:
    PartButton(const QString& name, QAccessible::Role role, QWidget* parent);
    // The corner radius of the ring; half the height rounds it fully.
    void setRingRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    qreal m_radius = 8;
};

} // namespace qv::kit
