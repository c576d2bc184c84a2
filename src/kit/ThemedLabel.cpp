#include "kit/ThemedLabel.h"

namespace qv {

ThemedLabel::ThemedLabel(const QString& text, const QFont& font, DynamicColor color, QWidget* parent)
    : QLabel(text, parent)
    , m_color(color)
{
    setFont(font);
    setTextFormat(Qt::PlainText);
}

void ThemedLabel::paintEvent(QPaintEvent* e)
{
    const QColor c = resolvedColor();
    if (palette().color(QPalette::WindowText) != c) {
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, c);
        pal.setColor(QPalette::Text, c);
        setPalette(pal);
    }
    QLabel::paintEvent(e);
}

} // namespace qv
