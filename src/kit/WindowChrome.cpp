/*
 * Gives windows a common frameless look and handles their placement, dragging and closing.
 * applyWindowChrome() sets window flags and marks the window with a property; hasWindowChrome()
 * checks both, and paintWindowSurface() uses the answer to choose between the hairline card and a
 * plain fill. WindowDrag arms on a press and hands over to the system move once the pointer has
 * travelled far enough. WindowCloseButton remembers whether Tab brought it the focus, and its key
 * handlers act on that.
 */
#include "kit/WindowChrome.h"

#include "core/Format.h"
#include "kit/FocusRing.h"
#include "kit/Paint.h"
#include "kit/Symbol.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QScreen>
#include <QWindow>

namespace qv::kit {

namespace {

constexpr const char* kChromeProperty = "qvWindowChrome";

// Shared by all drags. While it is empty, WindowDrag::move() asks the window's own handle for the
// system move.
WindowDrag::Starter g_starter;

} // namespace

void paintWindowBackdrop(QPainter& p, const QRectF& r, Appearance a, qreal fillAlpha)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient base(r.topLeft(), r.bottomRight());
    const quint32 lights[] = { 0xF7F3FD, 0xF3EEFB, 0xF6F1FC };
    const quint32 darks[] = { 0x4C1478, 0x260C48, 0x17062E };
    for (int i = 0; i < 3; ++i) {
        QColor c = Theme::dynamicColor(lights[i], darks[i]).resolve(a);
        c.setAlphaF(float(fillAlpha));
        base.setColorAt(i / 2.0, c);
    }
    p.fillRect(r, base);

    // Full strength up to radius `from`, then a fade to nothing at `to`: 20 and 620 put the inner
    // stop at about 0.03. The radii do not scale with the window, and the glows keep their own
    // alpha whatever `fillAlpha` is.
    auto radial = [&](QPointF centre, quint32 light, quint32 dark, qreal alpha, qreal from, qreal to) {
        QRadialGradient g(centre, to);
        QColor c = Theme::dynamicColor(light, dark).resolve(a);
        c.setAlphaF(float(alpha));
        QColor clear = c;
        clear.setAlphaF(0);
        g.setColorAt(0, c);
        g.setColorAt(from / to, c);
        g.setColorAt(1, clear);
        p.fillRect(r, g);
    };
    radial(QPointF(r.center().x(), r.bottom()), 0xE9C7FA, 0xE23BB8, 0.42, 20, 620);
    radial(r.topRight(), 0xD8D2FF, 0x7B5CFF, 0.34, 20, 540);
    radial(r.center(), 0xF6D2E8, 0xFF5FA8, 0.2, 40, 480);
    p.restore();
}

void applyWindowChrome(QWidget* window)
{
    if (!window)
        return;
    // Read before the flags change, because setWindowFlags() hides a visible window; without the
    // show() at the end it would vanish.
    const bool visible = window->isVisible();
    Qt::WindowFlags flags = window->windowFlags();
    // Dialog flags already include the Window bit, so a dialog passes through with its type
    // unchanged.
    if (!(flags & Qt::Window))
        flags |= Qt::Window;
    flags |= Qt::FramelessWindowHint;
    flags &= ~(Qt::WindowMaximizeButtonHint | Qt::WindowMinMaxButtonsHint);
    window->setWindowFlags(flags);
    // Opaque on purpose: on X, a translucent window stacked over another translucent one (the main window) was
    // not drawn at all under some window managers, so the confirmation the user must answer stayed invisible.
    window->setAttribute(Qt::WA_TranslucentBackground, false);
    window->setProperty(kChromeProperty, true);
    if (visible)
        window->show();
}

bool hasWindowChrome(const QWidget* window)
{
    return window && window->isWindow() && window->windowFlags().testFlag(Qt::FramelessWindowHint)
        && window->property(kChromeProperty).toBool();
}

void paintWindowSurface(QPainter& p, const QWidget* window, qreal radius)
{
    const Appearance a = Theme::appearanceOf(window);
    if (!hasWindowChrome(window)) {
        p.fillRect(window->rect(), Theme::windowBackground().resolve(a));
        return;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(window->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Only a translucent window can show rounded corners; an opaque one is a square card.
    const QPainterPath shape = roundedRect(r, window->testAttribute(Qt::WA_TranslucentBackground) ? radius : 0);
    p.fillRect(window->rect(), Theme::windowBackground().resolve(a));
    strokeInside(p, shape, 1, Theme::hairline().resolve(a));
    p.restore();
}

void centreOver(QWidget* window, const QWidget* over)
{
    if (!window)
        return;
    const QWidget* anchor = over ? over->window() : nullptr;
    // A window cannot be centred over itself, so a widget inside `window` counts as no anchor and
    // the search starts.
    if (!anchor || anchor == window) {
        anchor = nullptr;
        QWidget* active = QApplication::activeWindow();
        if (active && active != window && active->isVisible())
            anchor = active;
        // An active window found above ends this loop at its first step, so main windows are only
        // a second choice.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (anchor)
                break;
            if (top != window && top->isVisible() && qobject_cast<QMainWindow*>(top))
                anchor = top;
        }
    }
    const QSize size = window->size().isEmpty() ? window->sizeHint() : window->size();
    QScreen* screen = anchor ? anchor->screen() : window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QPoint centre = anchor ? anchor->frameGeometry().center() : area.center();
    QRect target(QPoint(0, 0), size);
    target.moveCenter(centre);
    if (area.isValid()) {
        // QRect's right() is the last column inside, hence the + 1: on an area from 0 to 1919, a
        // window 400 wide may start at 1520 at most. The inner max() keeps the upper bound from
        // falling below the lower one, which std::clamp does not allow; a window wider than the
        // area therefore starts at its left edge.
        target.moveLeft(std::clamp(target.left(), area.left(), std::max(area.left(), area.right() - size.width() + 1)));
        target.moveTop(std::clamp(target.top(), area.top(), std::max(area.top(), area.bottom() - size.height() + 1)));
    }
    window->move(target.topLeft());
}

// ---- Dragging

void WindowDrag::setStarter(Starter starter)
{
    g_starter = std::move(starter);
}

bool WindowDrag::shouldStart(QPoint pressed, QPoint now, Qt::MouseButtons buttons)
{
    // The distance is the sum of both axes, so 2 right and 2 down already reach the threshold of
    // 4.
    return (buttons & Qt::LeftButton) && (now - pressed).manhattanLength() >= threshold;
}

bool WindowDrag::press(QWidget* widget, QMouseEvent* event)
{
    // Windows that keep their system frame are not dragged here; the press stays untaken for them.
    if (event->button() != Qt::LeftButton || !widget->window()->windowFlags().testFlag(Qt::FramelessWindowHint))
        return false;
    m_armed = true;
    m_pressed = event->globalPosition().toPoint();
    event->accept();
    return true;
}

bool WindowDrag::move(QWidget* widget, QMouseEvent* event)
{
    if (!m_armed)
        return false;
    if (!(event->buttons() & Qt::LeftButton)) {
        m_armed = false; // the release went elsewhere
        return false;
    }
    // Still armed and below the threshold: the event counts as taken, but nothing moves yet.
    if (!shouldStart(m_pressed, event->globalPosition().toPoint(), event->buttons()))
        return true;
    // Disarmed before the move starts, so one press starts at most one move and later events of
    // the same drag do nothing.
    m_armed = false;
    QWidget* window = widget->window();
    if (g_starter)
        g_starter(window);
    else if (window->windowHandle())
        window->windowHandle()->startSystemMove();
    event->accept();
    return true;
}

bool WindowDrag::release(QMouseEvent* event)
{
    // True only when the press never grew into a drag; after a started move the release is left to
    // the caller.
    const bool was = m_armed;
    m_armed = false;
    if (was)
        event->accept();
    return was;
}

// ---- Close button

WindowCloseButton::WindowCloseButton(QWidget* parent)
    : WindowCloseButton(rgbHex(0xFF5F57), QStringLiteral("xmark"), parent)
{
    setAccessibleName(localized("关闭"));
    setToolTip(localized("关闭"));
}

WindowCloseButton::WindowCloseButton(QColor color, QString symbol, QWidget* parent)
    : QAbstractButton(parent)
    , m_color(color)
    , m_symbol(std::move(symbol))
{
    // A 12-point dot with room around it for the focus ring.
    setFixedSize(16, 16);
    // Tab only: a click presses the button without taking the focus from where it was.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    trackKeyboardFocus();
}

void WindowCloseButton::focusInEvent(QFocusEvent* event)
{
    // An arrow key's focus walk also arrives with a Tab reason, so the reason alone cannot tell
    // the two apart; arrowKeyDown() does.
    const bool tab = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (tab && arrowKeyDown()) {
        // A button's arrow keys walk the focus chain as Tab does; the window's own buttons are not on that walk.
        QAbstractButton::focusInEvent(event);
        focusNextPrevChild(event->reason() == Qt::TabFocusReason);
        return;
    }
    // Focus that comes from window activation or from code leaves this false, so a key press meant
    // for something else does not press the button. Coming back to the window counts as such,
    // since focusOutEvent() cleared the flag.
    m_tabbedIn = tab;
    QAbstractButton::focusInEvent(event);
}

void WindowCloseButton::focusOutEvent(QFocusEvent* event)
{
    m_tabbedIn = false;
    QAbstractButton::focusOutEvent(event);
}

void WindowCloseButton::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Accepted here, so the key neither starts the base class's focus walk nor travels on to
        // the parent.
        event->accept();
        return;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!m_tabbedIn) {
            // Swallowed rather than ignored: an ignored key would go on to the parent widget.
            event->accept();
            return;
        }
        // Return and Enter click on key down, once however long they are held. Space goes to the
        // base class, which presses on key down and clicks on release.
        if (event->key() != Qt::Key_Space) {
            if (!event->isAutoRepeat())
                click();
            return;
        }
        break;
    default:
        break;
    }
    QAbstractButton::keyPressEvent(event);
}

void WindowCloseButton::keyReleaseEvent(QKeyEvent* event)
{
    // Matches keyPressEvent(): the release of a Space whose press was swallowed is swallowed too.
    if (event->key() == Qt::Key_Space && !m_tabbedIn) {
        event->accept();
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}

void WindowCloseButton::enterEvent(QEnterEvent*)
{
    // The symbol is drawn only under the pointer or with the focus ring, so entering and leaving
    // both need a repaint.
    update();
}

void WindowCloseButton::leaveEvent(QEvent*)
{
    update();
}

void WindowCloseButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    // 16 less 2.5 on each side leaves a dot 11 across; the focus ring follows the full 16.
    const QRectF dot = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
    p.drawEllipse(dot);
    const bool focused = showsFocusRing(this);
    if (underMouse() || focused)
        Symbol(m_symbol).paint(p, dot, blackAlpha(0.6), 9);
    if (focused) {
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()));
        paintFocusRing(p, this, circle);
    }
}

} // namespace qv::kit
