#pragma once

#include "companion/panel/PanelLabel.h"

#include <QBoxLayout>
#include <QWidget>

// Small building blocks the panel's views share: labels in the panel's fonts, hairline dividers, bare layouts.
namespace qv::PanelParts {

// The application font at `size` px and `weight`; monospaced digits where figures change.
QFont font(qreal size, QFont::Weight weight = QFont::Normal, bool monoDigits = false);
PanelLabel* label(const QString& text, qreal size, QFont::Weight weight, const QColor& color,
    PanelLabel::Mode mode = PanelLabel::Mode::elideRight, bool monoDigits = false);
// A 1 pt line in `color` (the hairline unless given), as wide as its row.
QWidget* divider(const QColor& color = QColor());
QHBoxLayout* row(int spacing, QWidget* owner = nullptr);
QVBoxLayout* column(int spacing, QWidget* owner = nullptr);

} // namespace qv::PanelParts
