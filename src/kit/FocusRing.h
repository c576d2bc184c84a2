#pragma once

#include <QList>
#include <QPainterPath>

class QPainter;
class QWidget;

namespace qv::kit {

// Keyboard focus made visible. A control shows its ring while it holds the focus and the user is driving the
// program by keyboard: Tab, Backtab or a shortcut moved the focus, or a key went to the focused control since
// the last click. A click gives focus without a ring, as desktop toolkits do.

// Starts watching the application's input for the keyboard mode; every focusable kit control calls it once
// in its constructor (cheap after the first call). Needs a QApplication.
void trackKeyboardFocus();
// Whether the keyboard mode is on now (tests and custom painters).
bool keyboardFocusMode();
// Whether an arrow key is being delivered now (pressed and not yet released): a focus move it causes is no Tab.
bool arrowKeyDown();
// Whether `widget` should paint its focus ring now.
bool showsFocusRing(const QWidget* widget);

// Tab and Backtab inside a card shown over a window (a sheet in the window): the focus moves to the next or
// previous control of `container` in the focus chain, wrapping around, and never leaves it. A card calls it
// from its focusNextPrevChild. False when the card holds nothing that takes Tab.
bool focusWithin(QWidget* container, bool next);

// The controls inside `container` that Tab can reach now: shown, enabled, taking Tab and not standing behind a
// focus proxy, and no scroll area around other such controls; in the focus chain's order.
QList<QWidget*> tabStops(const QWidget* container);
// `widgets` in reading order within `frame`: lines from top to bottom, each line from left to right. Taken by
// their tops, a widget joins the line of the one before it when it starts above that one's middle; a widget
// that holds others (a scroll area) ends its line.
QList<QWidget*> readingOrder(QList<QWidget*> widgets, const QWidget* frame);
// Gives `widget` the keyboard focus for Tab or Backtab and scrolls every scroll area around it to show it.
void focusForTab(QWidget* widget, bool next);

// The ring in the Theme's focus colour, drawn just inside `shape` (the control's own outline in its
// coordinates), with a thin line of the window colour within it so it reads over any fill. Paints nothing
// unless showsFocusRing(widget).
void paintFocusRing(QPainter& painter, const QWidget* widget, const QPainterPath& shape);
// The same for a rounded rectangle of `radius` inside `widget`'s rectangle.
void paintFocusRing(QPainter& painter, const QWidget* widget, qreal radius);

} // namespace qv::kit
