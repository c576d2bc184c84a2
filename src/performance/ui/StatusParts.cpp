/*
 * Supplies the bare layouts, plain-text labels and fixed-size glyph from which the status cards
 * are put together. The layouts are created without a parent, so the caller must install them on a
 * widget or nest them in another layout.
 */
#include "performance/ui/StatusParts.h"

#include "kit/Fonts.h"
#include "kit/Symbol.h"

#include <QPainter>

#include <cmath>

namespace qv::status {

QHBoxLayout* row(int spacing)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QVBoxLayout* column(int spacing)
{
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

ThemedLabel* label(const QString& text, const QFont& font, const DynamicColor& color, QWidget* parent)
{
    auto* l = new ThemedLabel(text, font, color, parent);
    // Names of processes reach this label, and Qt would otherwise guess the format and render text
    // that looks like markup.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QFont mono(qreal size, QFont::Weight weight)
{
    return kit::systemFont(size, weight, kit::FontDesign::monospaced);
}

SymbolGlyph::SymbolGlyph(QString symbol, qreal size, DynamicColor color, QWidget* parent)
    : QWidget(parent)
    , m_symbol(std::move(symbol))
    , m_size(size)
    , m_color(std::move(color))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SymbolGlyph::sizeHint() const
{
    // Rounded up so a fractional side never clips the glyph: 17.2 gives 18 by 18.
    const int side = int(std::ceil(Symbol::boxSide(m_size)));
    return { side, side };
}

void SymbolGlyph::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Symbol(m_symbol).paint(p, QRectF(rect()), m_color.resolve(this), m_size);
}

} // namespace qv::status
