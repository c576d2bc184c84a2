/*
 * Paints one symbol in a widget whose size the constructor fixes for good; the colour is resolved
 * at each paint, so a changed appearance shows after an update().
 */
#include "kit/SymbolGlyph.h"

#include "kit/Symbol.h"

#include <QPainter>
#include <QtMath>

namespace qv::kit {

SymbolGlyph::SymbolGlyph(QString symbol, qreal size, DynamicColor color, QWidget* parent)
    : QWidget(parent)
    , m_symbol(std::move(symbol))
    , m_size(size)
    , m_color(std::move(color))
{
    const int side = qCeil(Symbol::boxSide(size));
    setFixedSize(side, side);
}

void SymbolGlyph::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Symbol(m_symbol).paint(p, QRectF(rect()), m_color.resolve(this), m_size);
}

} // namespace qv::kit
