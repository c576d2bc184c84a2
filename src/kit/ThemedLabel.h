#pragma once

#include "kit/Theme.h"

#include <QLabel>

namespace qv {

// A QLabel whose text colour is a theme colour, resolved for its appearance at each paint; a status colour
// shows as its text variant (Theme::asText).
class ThemedLabel : public QLabel {
    Q_OBJECT
public:
    ThemedLabel(const QString& text, const QFont& font, DynamicColor color, QWidget* parent = nullptr);
    DynamicColor color() const { return m_color; }
    QColor resolvedColor() const { return Theme::asText(m_color).resolve(this); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    DynamicColor m_color;
};

} // namespace qv
