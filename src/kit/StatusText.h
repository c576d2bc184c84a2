#pragma once

#include "kit/Theme.h"

#include <QLabel>

namespace qv::kit {

// A plain-text label whose theme colour follows the state it shows (a status or summary line); the colour is
// drawn as it is, resolved for the label's appearance at each paint.
class StatusText : public QLabel {
    Q_OBJECT
public:
    StatusText(const QFont& font, DynamicColor color, QWidget* parent = nullptr);
    DynamicColor color() const { return m_color; }
    void setColor(DynamicColor color);
    // Draws the colour as text colour (Theme::asText: darkened or lightened to read on the background).
    void setTextTone(bool on);
    QColor resolvedColor() const { return (m_textTone ? Theme::asText(m_color) : m_color).resolve(this); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    DynamicColor m_color;
    bool m_textTone = false;
};

} // namespace qv::kit
