#pragma once

#include "kit/Theme.h"

#include <QString>

class QWidget;

namespace qv {

class StyledButton;

namespace kit {

class FooterBar;
class StatusText;

// The footer of a screen that removes what is selected: the status line (11.5 points) at the leading end,
// then "取消选择" and the primary removal button with the trash symbol. The screen connects the buttons.
struct RemovalFooter {
    FooterBar* bar;
    StatusText* status;
    StyledButton* deselect;
    StyledButton* remove;
};

RemovalFooter removalFooter(const QString& removeTitle, DynamicColor statusColor, QWidget* parent);

} // namespace kit
} // namespace qv
