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
    m_backdrop = new kit::Backdrop(this, QMarginsF(48, 44, 48, 56), [this](QPainter& p, const QRectF& r) {
        for (const Shadow& s : shadows())
            kit::drawShadow(p, r, m_radius, s.color, s.radius, QPointF(0, s.offsetY));
    });
}

CardBackground* CardBackground::wrap(QWidget* content, qreal padding, qreal radius, bool highlighted, QWidget* parent)
{
    auto* card = new CardBackground(padding, radius, highlighted, parent);
    auto* layout = new QVBoxLayout(card);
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
    glow.setAlphaF(m_highlighted ? glow.alphaF() * 0.18f : 0.0f);
    return {
        { Theme::cardShadow(m_highlighted).resolve(this), m_highlighted ? 22.0 : 12.0, m_highlighted ? 10.0 : 5.0 },
        { glow, 36.0, 0.0 },
    };
}

void CardBackground::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const Appearance a = Theme::appearanceOf(this);
    const QPainterPath shape = kit::roundedRect(r, m_radius);
    p.fillPath(shape, Theme::surfaceGradient(surfaceIntensity()).diagonal(r, a));
    const auto tint = m_highlighted ? std::optional<DynamicColor>(Theme::success()) : std::nullopt;
    kit::strokeInside(p, shape, 1, Theme::strokeGradient(tint).diagonal(r, a));
}

} // namespace qv
