#pragma once

#include "kit/Fonts.h"
#include "kit/Theme.h"

#include <QFont>
#include <QString>

class QHBoxLayout;
class QVBoxLayout;
class QWidget;

namespace qv {

class ThemedLabel;

namespace kit {

// A plain-text label in the system font at a pixel size, in a theme colour.
ThemedLabel* themedLabel(const QString& text, qreal size, DynamicColor color, QWidget* parent,
    QFont::Weight weight = QFont::Normal, FontDesign design = FontDesign::standard);

// The title block of a module screen's header: the screen's name (26 px bold) over a line of what it does
// (11.5 px, tertiary); the labels belong to `owner`.
QVBoxLayout* screenTitles(QWidget* owner, const QString& title, const QString& subtitle);

// The header row a module screen starts with: the house margins, the screen's name (26 px bold) over a line
// of what it does (11.5 px, tertiary), then a stretch; the screen adds its trailing controls to the row.
QHBoxLayout* screenHeaderRow(QWidget* header, const QString& title, const QString& subtitle, int spacing = 16);

} // namespace kit
} // namespace qv
