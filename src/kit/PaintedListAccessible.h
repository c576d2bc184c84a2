#pragma once

#include <QAccessibleInterface>

namespace qv::kit {

class PaintedListView;

// The accessible side of PaintedListView: the list is a List whose children are its rows (list items).
// Installs the factory for every painted list once; needs a QGuiApplication.
void installPaintedListAccessibility();
// A new interface for row `row` of `view`; the view registers it in Qt's cache and keeps its id.
QAccessibleInterface* createPaintedRowInterface(PaintedListView* view, int row);

} // namespace qv::kit
