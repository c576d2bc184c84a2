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
    Theme::setPaletteText(*this, resolvedColor(), true);
    QLabel::paintEvent(e);
}

} // namespace qv
