#pragma once

#include "kit/Paint.h"

#include <QWidget>

namespace qv {

namespace kit {
class Backdrop;
}

// The card look around content: the content sits `padding` inside a rounded surface with a 1-point border
// drawn within the shape (it never adds to the card's size) and soft shadows outside it. Put the content
// in the card's layout (see wrap()).
class CardBackground : public QWidget {
    Q_OBJECT
public:
    CardBackground(qreal padding, qreal radius, bool highlighted, QWidget* parent = nullptr);

    // A card holding `content` in a plain layout.
    static CardBackground* wrap(
        QWidget* content, qreal padding, qreal radius, bool highlighted, QWidget* parent = nullptr);

    qreal padding() const { return m_padding; }
    qreal radius() const { return m_radius; }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);

    // The shadows in drawing order: colour (resolved by the caller), blur radius and downward offset.
    struct Shadow {
        QColor color;
        qreal radius;
        qreal offsetY;
    };
    QList<Shadow> shadows() const;
    qreal surfaceIntensity() const { return m_highlighted ? 1.45 : 1.0; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // The surface and its border, painted on the pool; returns the key naming it now.
    QByteArray prepareSurface();

    qreal m_padding;
    qreal m_radius;
    bool m_highlighted;
    kit::Backdrop* m_backdrop; // in the parent, not a child: deleted with the card or its parent
    kit::PooledLayer m_surface;
};

} // namespace qv
