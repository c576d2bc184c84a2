/*
 * Implements a button that paints nothing but its focus ring and adds Return and Enter to the keys
 * that click it.
 */
#include "kit/PartButton.h"

#include "kit/AccessibleFacts.h"
#include "kit/FocusRing.h"

#include <QKeyEvent>
#include <QPainter>

namespace qv::kit {

PartButton::PartButton(const QString& name, QAccessible::Role role, QWidget* parent)
    : QAbstractButton(parent)
{
    setAccessibleRole(this, role);
    setAccessibleName(name);
    setFocusPolicy(Qt::TabFocus);
    trackKeyboardFocus();
}

void PartButton::setRingRadius(qreal radius)
{
    m_radius = radius;
    update();
}

void PartButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintFocusRing(p, this, m_radius);
}

void PartButton::keyPressEvent(QKeyEvent* event)
{
    // Space is left to QAbstractButton, and so is Return with a modifier held, which does not
    // click here.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->modifiers()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace qv::kit
