/*
 * Decides when keyboard focus is shown, moves it within containers and paints the ring. One
 * application-wide event filter turns input into two global flags, which showsFocusRing() and
 * arrowKeyDown() read; controls call trackKeyboardFocus() first so that the flags are kept up. The
 * container helpers are independent of those flags: tabStops() collects the reachable controls,
 * readingOrder() sorts widgets by their geometry, and focusForTab() or focusWithin() sets the
 * focus with a Tab reason, which the filter then sees as keyboard use.
 */
#include "kit/FocusRing.h"

#include "kit/Paint.h"
#include "kit/Theme.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>

namespace qv::kit {

namespace {

// Both flags are shared by the whole application and written only by the filter below.
bool g_keyboard = false;
bool g_arrowDown = false;

bool isArrow(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

// One filter for the whole application; it only reads events and lets every one pass.
class FocusModeFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
            setMode(false);
            break;
        case QEvent::KeyPress:
            // An application filter sees the same key press again for other receivers, such as the
            // window or parents the event propagates to. Only the delivery to the focused widget
            // counts.
            if (watched == QApplication::focusWidget()) {
                const int key = static_cast<QKeyEvent*>(event)->key();
                g_arrowDown = isArrow(key);
                if (isNavigationKey(key))
                    setMode(true);
            }
            break;
        case QEvent::KeyRelease:
            // The release of any key clears the flag, whichever widget receives it.
            g_arrowDown = false;
            break;
        case QEvent::FocusIn: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Other reasons, such as a window being activated or a plain setFocus(), leave the
            // mode as it was.
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
                setMode(true);
            else if (reason == Qt::MouseFocusReason)
                setMode(false);
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    static bool isNavigationKey(int key)
    {
        switch (key) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
            return true;
        default:
            return false;
        }
    }

    static void setMode(bool keyboard)
    {
        if (keyboard == g_keyboard)
            return;
        g_keyboard = keyboard;
        // A ring can only show on the widget that has the focus, so that is the only one to
        // repaint.
        if (QWidget* focus = QApplication::focusWidget())
            focus->update();
    }
};

} // namespace

void trackKeyboardFocus()
{
    // The filter is a child of the application object and dies with it. The guarded pointer then
    // turns null, so a later application in the same process gets a filter of its own.
    static QPointer<FocusModeFilter> filter;
    if (filter || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    filter = new FocusModeFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

bool arrowKeyDown()
{
    return g_arrowDown;
}

bool keyboardFocusMode()
{
    return g_keyboard;
}

bool showsFocusRing(const QWidget* widget)
{
    return widget && g_keyboard && widget->hasFocus();
}

bool focusWithin(QWidget* container, bool next)
{
    QList<QWidget*> chain;
    for (QWidget* w = container->nextInFocusChain(); w && w != container; w = w->nextInFocusChain()) {
        // Visibility is tested relative to the container, so its controls count even while the
        // container itself is not yet on screen.
        if (container->isAncestorOf(w) && w->isVisibleTo(container) && w->isEnabled()
            && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            chain.append(w);
    }
    if (chain.isEmpty())
        return false;
    const qsizetype at = chain.indexOf(QApplication::focusWidget());
    qsizetype to = 0;
    // When the focus is outside the chain, Tab enters at the first control and Backtab at the
    // last.
    if (at < 0)
        to = next ? 0 : chain.size() - 1;
    else
        to = (at + (next ? 1 : chain.size() - 1)) % chain.size();
    chain.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

QList<QWidget*> tabStops(const QWidget* container)
{
    QList<QWidget*> stops;
    // Unlike focusWithin(), this yields nothing while the container is hidden or disabled.
    if (!container || !container->isVisible() || !container->isEnabled())
        return stops;
    QWidget* start = const_cast<QWidget*>(container);
    for (QWidget* w = start->nextInFocusChain(); w && w != start; w = w->nextInFocusChain()) {
        if (container->isAncestorOf(w) && w->isVisibleTo(container) && w->isEnabled()
            && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            stops.append(w);
    }
    // A scroll area that holds controls of its own is no stop: it would take the focus with nothing to show
    // it, and its controls scroll into view as they take the focus.
    stops.removeIf([&stops](const QWidget* w) {
        return qobject_cast<const QScrollArea*>(w)
            && std::any_of(stops.begin(), stops.end(), [w](const QWidget* o) { return w->isAncestorOf(o); });
    });
    return stops;
}

QList<QWidget*> readingOrder(QList<QWidget*> widgets, const QWidget* frame)
{
    // mapTo() needs `frame` to be an ancestor of each widget; the common coordinates make widgets
    // with different parents comparable.
    const auto box = [frame](const QWidget* w) { return QRect(w->mapTo(frame, QPoint(0, 0)), w->size()); };
    // The sort is stable, so widgets with equal tops keep their incoming order, and a container
    // listed before a child at the same height stays before it.
    std::stable_sort(widgets.begin(), widgets.end(),
        [&](const QWidget* a, const QWidget* b) { return box(a).top() < box(b).top(); });
    QList<QWidget*> out;
    out.reserve(widgets.size());
    qsizetype lineStart = 0;
    // Sorts the finished line by left edge. The widgets from `end` on are untouched, so the loop
    // still compares them in order of their tops.
    const auto closeLine = [&](qsizetype end) {
        std::stable_sort(widgets.begin() + lineStart, widgets.begin() + end,
            [&](const QWidget* a, const QWidget* b) { return box(a).left() < box(b).left(); });
        out.append(widgets.mid(lineStart, end - lineStart));
        lineStart = end;
    };
    for (qsizetype i = 1; i < widgets.size(); ++i) {
        // A line runs on while each widget starts above the middle of the one before it; a container (a
        // scroll area holding the others) stands on a line of its own before what it holds.
        const QWidget* before = widgets[i - 1];
        const QRect above = box(before);
        // A widget at top 0 and 30 high has its middle at 15, so one starting at 10 joins its
        // line. If that one is 20 high its middle is at 20, and a third starting at 22 opens a new
        // line.
        if (box(widgets[i]).top() >= above.top() + above.height() / 2 || before->isAncestorOf(widgets[i]))
            closeLine(i);
    }
    // The loop closes a line only when the next one begins, so the last is closed here; an empty
    // list skips this.
    if (lineStart < widgets.size())
        closeLine(widgets.size());
    return out;
}

void focusForTab(QWidget* widget, bool next)
{
    widget->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Walks outwards from the widget, so nested scroll areas are adjusted from the innermost to
    // the outermost. The check on the area's inner widget leaves out controls that belong to the
    // area but not to its scrolled content. The 8s keep a small margin around the widget.
    for (QWidget* p = widget->parentWidget(); p; p = p->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(p); area && area->widget() && area->widget()->isAncestorOf(widget))
            area->ensureWidgetVisible(widget, 8, 8);
    }
}

void paintFocusRing(QPainter& painter, const QWidget* widget, const QPainterPath& shape)
{
    if (!showsFocusRing(widget))
        return;
    const Appearance appearance = Theme::appearanceOf(widget);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A caller may have lowered the opacity for its own drawing; the ring is painted at full
    // strength and restore() brings the caller's state back.
    painter.setOpacity(1);
    strokeInside(painter, shape, 2, Theme::focusRing().resolve(appearance));
    // Within the ring a line of the window colour keeps it apart from a fill of a similar tone.
    QPainterPathStroker inner;
    // A stroke 4 wide centred on the outline reaches 2 inwards, the width of the ring. Subtracting
    // it leaves the area within the ring, where the separating line goes.
    inner.setWidth(4);
    const QPainterPath innerShape = shape.subtracted(inner.createStroke(shape));
    strokeInside(painter, innerShape, 1, Theme::windowBackground().resolve(appearance));
    painter.restore();
}

void paintFocusRing(QPainter& painter, const QWidget* widget, qreal radius)
{
    if (!showsFocusRing(widget))
        return;
    // The half-pixel inset takes a widget 100 wide to an outline from 0.5 to 99.5, so the ring
    // stays inside the widget's rectangle.
    paintFocusRing(painter, widget, roundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius));
}

} // namespace qv::kit
