#pragma once

#include <QTimer>
#include <QWidget>

namespace qv::kit {

// A small indeterminate spinner: an arc turning over a faint ring; still under reduce motion.
class Spinner : public QWidget {
    Q_OBJECT
public:
    struct Style {
        int side = 20;
        qreal line = 2.5; // the ring's and the arc's pen width
        qreal inset = 2; // of the ring inside the square
        int step = 30; // degrees a tick
        int interval = 80; // ms between ticks
        int arc = 90; // degrees
        int startAngle = 0;
    };

    explicit Spinner(QWidget* parent = nullptr);
    Spinner(const Style& style, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    Style m_style;
    QTimer m_timer;
    int m_angle;
};

} // namespace qv::kit
