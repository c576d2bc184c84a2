#pragma once

#include "kit/Theme.h"

#include <QAbstractButton>
#include <QPoint>

#include <functional>

class QMouseEvent;
class QPainter;

namespace qv::kit {

// The one look of the program's windows: no system title bar, a card on the window colour (the main
// window paints its own backdrop instead), moved by dragging its background, closed by the kit's own button
// or Escape, never maximised, and opened centred over the window it belongs to.

// The main window's painted backdrop: a diagonal base with three soft glows. `fillAlpha` below 1 lets a
// compositor tint it.
void paintWindowBackdrop(QPainter& painter, const QRectF& rect, Appearance appearance, qreal fillAlpha = 1.0);

// Makes `window` a frameless, opaque top-level of the kit's look (a dialog keeps its dialog type and modality).
// Idempotent.
void applyWindowChrome(QWidget* window);
// Whether `window` shows the kit's chrome.
bool hasWindowChrome(const QWidget* window);
// Fills a window's background: the rounded card with its hairline under the kit's chrome, else the whole rect.
void paintWindowSurface(QPainter& painter, const QWidget* window, qreal radius = 14);

// Moves `window` so its centre lies over the centre of `over`'s window, kept inside the available area of that
// screen. Without `over`, the active window other than `window` is taken, then any visible main window, then
// the screen's centre.
void centreOver(QWidget* window, const QWidget* over = nullptr);

// Moving a frameless window by dragging: the system move starts only once the pointer has travelled
// `threshold` pixels from the press with the left button still held, so a plain click never leaves the
// window following the pointer.
class WindowDrag {
public:
    static constexpr int threshold = 4;

    // The window system's move; tests replace it to see when a move would start.
    using Starter = std::function<bool(QWidget* window)>;
    static void setStarter(Starter starter);

    // Feed the mouse events the background receives; true when the event was taken.
    bool press(QWidget* widget, QMouseEvent* event);
    bool move(QWidget* widget, QMouseEvent* event);
    bool release(QMouseEvent* event);
    bool isArmed() const { return m_armed; }

    // Whether a pointer at `now`, after a press at `pressed`, with `buttons` held, has gone far enough.
    static bool shouldStart(QPoint pressed, QPoint now, Qt::MouseButtons buttons);

private:
    bool m_armed = false;
    QPoint m_pressed;
};

// The round close control of a window without a title bar (red, with a cross on hover or focus).
class WindowCloseButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit WindowCloseButton(QWidget* parent = nullptr);
    // The same control in another colour and symbol (minimise, zoom).
    WindowCloseButton(QColor color, QString symbol, QWidget* parent = nullptr);

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;
    // Tab and Backtab reach the button; a focus move made by an arrow key passes over it.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Space and Return press it only after Tab brought the focus; arrows never move on from it.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QColor m_color;
    QString m_symbol;
    bool m_tabbedIn = false;
};

} // namespace qv::kit
