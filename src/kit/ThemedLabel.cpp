#include "kit/ThemedLabel.h"

namespace qv {

ThemedLabel::ThemedLabel(const QString& text, const QFont& font, DynamicColor color, QWidget* parent)
    : QLabel(text, parent)
    , m_color(color)
{
    setFont(font);
    setTextFormat(Qt::PlainText);
    // Resolved now for the appearance it starts in, so that the first paint does not change the palette (and
    // repaint the label once more); a paint in another appearance still corrects it.
    Theme::setPaletteText(*this, resolvedColor(), true);
}

void ThemedLabel::paintEvent(QPaintEvent* e)
{
    Theme::setPaletteText(*this, resolvedColor(), true);
    QLabel::paintEvent(e);
}

} // namespace qv
