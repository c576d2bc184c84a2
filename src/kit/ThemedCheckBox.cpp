/*
 * Writes the resolved theme colour into the check box's palette ahead of Qt's own painting on each
 * paint.
 */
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
    Theme::setPaletteText(*this, resolvedColor());
    QCheckBox::paintEvent(e);
}

} // namespace qv
