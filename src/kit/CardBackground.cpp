/*
 * Paints a rounded card with a thin border, and its shadows through a backdrop widget. Surface and
 * shadows are both layers found by a key built from the values that shape them, so a changed
 * colour or radius leads to a new layer. The highlight affects both, which is why setHighlighted()
 * updates the card and the backdrop.
 */
#include "kit/CardBackground.h"

#include "kit/Backdrop.h"
#include "kit/Paint.h"
#include "kit/Theme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace qv {

CardBackground::CardBackground(qreal padding, qreal radius, bool highlighted, QWidget* parent)
    : QWidget(parent)
    , m_padding(padding)
    , m_radius(radius)
    , m_highlighted(highlighted)
{
    const int pad = qRound(padding);
    setContentsMargins(pad, pad, pad, pad);
    // Cards hold badges and buttons with effects of their own, so the shadows come from a sibling behind.
    m_backdrop = new kit::Backdrop(this, QMarginsF(48, 44, 48, 56), {});
    m_backdrop->setLayered([this](const QRectF&) {
        const QList<Shadow> list = shadows();
        QByteArray key = "card-shadows";
        for (const Shadow& s : list) {
            kit::addToKey(key, s.color);
            kit::addToKey(key, s.radius);
            kit::addToKey(key, s.offsetY);
        }
        kit::addToKey(key, m_radius);
        // The painter holds copies of the list and radius, so it does not read the card when it
        // runs.
        return kit::Backdrop::Layer { key, [list, radius = m_radius](QPainter& p, const QRectF& r) {
                                         for (const Shadow& s : list)
                                             kit::drawShadow(p, r, radius, s.color, s.radius, QPointF(0, s.offsetY));
                                     } };
    });
}

CardBackground* CardBackground::wrap(QWidget* content, qreal padding, qreal radius, bool highlighted, QWidget* parent)
{
    auto* card = new CardBackground(padding, radius, highlighted, parent);
    auto* layout = new QVBoxLayout(card);
    // The padding moves to the layout. A layout also respects its widget's own margins, so without
    // the reset below a padding of 16 would count as 32.
    layout->setContentsMargins(card->contentsMargins());
    card->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return card;
}

void CardBackground::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    update();
    m_backdrop->update();
}

QList<CardBackground::Shadow> CardBackground::shadows() const
{
    QColor glow = Theme::success().resolve(this);
    // Without the highlight the glow stays in the list but is fully transparent.
    glow.setAlphaF(m_highlighted ? glow.alphaF() * 0.18f : 0.0f);
    return {
        { Theme::cardShadow(m_highlighted).resolve(this), m_highlighted ? 22.0 : 12.0, m_highlighted ? 10.0 : 5.0 },
        { glow, 36.0, 0.0 },
    };
}

// Returns the key of the layer it prepared, so that paintEvent() takes that very layer.
QByteArray CardBackground::prepareSurface()
{
    const QRectF r = rect();
    const Appearance a = Theme::appearanceOf(this);
    const QLinearGradient fill = Theme::surfaceGradient(surfaceIntensity()).diagonal(r, a);
    const auto tint = m_highlighted ? std::optional<DynamicColor>(Theme::success()) : std::nullopt;
    const QLinearGradient stroke = Theme::strokeGradient(tint).diagonal(r, a);
    QByteArray key = "card-surface";
    const qreal dpr = devicePixelRatioF();
    for (qreal v : { r.width(), r.height(), dpr, m_radius })
        kit::addToKey(key, v);
    // The resolved gradients are part of the key, so a change of appearance or highlight is picked
    // up at the next paint.
    kit::addToKey(key, fill);
    kit::addToKey(key, stroke);
    m_surface.prepare(key, size(), dpr, [r, radius = m_radius, fill, stroke](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = kit::roundedRect(r, radius);
        p.fillPath(shape, fill);
        kit::strokeInside(p, r, radius, 1, stroke);
    });
    return key;
}

void CardBackground::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    kit::prepareBeforePaint(this, [this] { prepareSurface(); });
}

void CardBackground::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The argument is evaluated first, so the layer is prepared before it is taken.
    p.drawImage(QPointF(0, 0), m_surface.take(prepareSurface()));
}

} // namespace qv
