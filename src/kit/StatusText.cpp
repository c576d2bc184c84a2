/*
 * The setters only store state and ask for a repaint; paintEvent resolves the colour and puts it
 * into the palette before QLabel draws, so a new appearance needs only an update().
 */
#include "kit/StatusText.h"

namespace qv::kit {

StatusText::StatusText(const QFont& font, DynamicColor color, QWidget* parent)
    : QLabel(parent)
    , m_color(std::move(color))
{
    setFont(font);
    setTextFormat(Qt::PlainText);
}

void StatusText::setColor(DynamicColor color)
{
    if (color == m_color)
        return;
    m_color = std::move(color);
    update();
}

void StatusText::setTextTone(bool on)
{
    if (on == m_textTone)
        return;
    m_textTone = on;
    update();
}

void StatusText::paintEvent(QPaintEvent* e)
{
    Theme::setPaletteText(*this, resolvedColor());
    QLabel::paintEvent(e);
}

} // namespace qv::kit
