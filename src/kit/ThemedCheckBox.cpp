#include "kit/ThemedCheckBox.h"

namespace qv {

ThemedCheckBox::ThemedCheckBox(const QString& text, const QFont& font, DynamicColor color, QWidget* parent)
    : QCheckBox(text, parent)
    , m_color(color)
{
    setFont(font);
}

void ThemedCheckBox::paintEvent(QPaintEvent* e)
{
    const QColor c = resolvedColor();
    if (palette().color(QPalette::WindowText) != c) {
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, c);
        setPalette(pal);
    }
    QCheckBox::paintEvent(e);
}

} // namespace qv
