#pragma once

#include <QElapsedTimer>
#include <QRectF>
#include <QTimer>

class QPainter;
class QString;
class QWidget;

// Pieces the item-list screens (login items, extensions) draw and build alike: switches, spinners, card slices.
namespace qv {

// A row's on/off switch: a green or grey capsule with a white knob; dimmed while its item is busy.
void paintRowSwitch(QPainter& p, const QRectF& r, bool on, bool disabled, const QWidget* w);

// The small ring with a turning quarter arc shown beside a busy item; `angle` in degrees.
void paintRowSpinner(QPainter& p, const QRectF& r, int angle, const QWidget* w);

// One row's slice of a card drawn across several rows: from `top` when the row is the card's first and down
// to `bottom` when it is the last; otherwise the shape runs past the row so only the ends show corners.
void paintCardSlice(QPainter& p, const QRectF& row, qreal top, qreal bottom, bool first, bool last, const QWidget* w);

// Turns a list's row spinners: while running, repaints `target` every 80 ms; the angle steps 30 degrees a tick
// from when the clock was made.
class RowSpinClock {
public:
    explicit RowSpinClock(QWidget* target);
    void setRunning(bool running);
    int angle() const;

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
};

// The header's "正在读取…" with a small spinner, shown while the screen reads.
QWidget* headerReadingIndicator(QWidget* parent);

// The page shown while nothing is read yet: a spinner over `text`, centred.
QWidget* readingPage(const QString& text, QWidget* parent);

} // namespace qv
