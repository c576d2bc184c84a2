/*
 * Draws a named symbol in a widget whose size follows from the font size. The setters for name,
 * colour and angle store a value and schedule a repaint if it differs, and paintEvent then reads
 * the current fields.
 */
#include "companion/panel/PanelSymbol.h"

#include "kit/Symbol.h"

#include <QPainter>

namespace qv {

PanelSymbol::PanelSymbol(QString name, qreal size, QColor color, QWidget* parent)
    : QWidget(parent)
    , m_name(std::move(name))
    , m_size(size)
    , m_color(color)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PanelSymbol::setName(const QString& name)
{
    if (name != m_name) {
        m_name = name;
        update();
    }
}

void PanelSymbol::setColor(const QColor& color)
{
    if (color != m_color) {
        m_color = color;
        update();
    }
}

void PanelSymbol::setRotation(qreal degrees)
{
    if (degrees != m_rotation) {
        m_rotation = degrees;
        update();
    }
}

void PanelSymbol::setFrameWidth(int width)
{
    m_frameWidth = width;
    updateGeometry();
}

QSize PanelSymbol::sizeHint() const
{
    const int side = int(Symbol::boxSide(m_size));
    // A frame width can widen the box but not narrow it: with a side of 16, a width of 10 gives 16
    // by 16 and 24 gives 24 by 16.
    return QSize(qMax(side, m_frameWidth), side);
}

void PanelSymbol::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRectF r = rect();
    if (m_rotation != 0) {
        // The origin goes to the centre and back so that the symbol turns in place, not about the
        // top-left corner.
        p.translate(r.center());
        p.rotate(m_rotation);
        p.translate(-r.center());
    }
    Symbol(m_name).paint(p, r, m_color, m_size);
}

} // namespace qv
