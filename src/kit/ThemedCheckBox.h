#pragma once

#include "kit/Theme.h"

#include <QCheckBox>

namespace qv {

// A check box whose label colour is a theme colour, resolved for its appearance at each paint, so a switch of
// look after it was built still reads.
class ThemedCheckBox : public QCheckBox {
    Q_OBJECT
public:
    ThemedCheckBox(const QString& text, const QFont& font, DynamicColor color, QWidget* parent = nullptr);
    QColor resolvedColor() const { return m_color.resolve(this); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    DynamicColor m_color;
};

} // namespace qv
