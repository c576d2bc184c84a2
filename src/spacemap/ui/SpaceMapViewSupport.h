#pragma once

#include "kit/Fonts.h"
#include "kit/Theme.h"
#include "platform/PathText.h"

#include <QFont>
#include <QString>

class QLayout;
class QScrollArea;
class QWidget;

// What the space map screen's sections (SpaceMapView*.cpp) share to build themselves.
namespace qv::spacemap {

class TextLine;

// The side panel lists at most this many entries of a folder.
constexpr int maxListedItems = 30;

// A one-line label in the system font at a pixel size.
TextLine* text(const QString& s, qreal size, DynamicColor color, QWidget* parent, QFont::Weight weight = QFont::Normal,
    kit::FontDesign design = kit::FontDesign::standard, Qt::TextElideMode elide = Qt::ElideNone);

// A path for showing, the home folder written "~" (names that are not UTF-8 show U+FFFD).
QString tildeText(const Path& path);

// A scroll area without a frame or a background of its own.
QScrollArea* clearScrollArea(QWidget* parent, Qt::Orientation orientation);

// Scroll areas give their content a filled background; ours stands on the screen's.
void setScrollContent(QScrollArea* area, QWidget* content);

// Deletes every item of the layout, its widgets and nested layouts with it.
void clearLayout(QLayout* layout);

} // namespace qv::spacemap
