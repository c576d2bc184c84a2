#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

#include <functional>

namespace qv {

// The large glowing round button that starts an action: a violet sphere with its title, a pulsing ripple
// ring and, while busy, a spinning arc. Loops run only while motion is not reduced; hover always scales.
class ActionOrb : public QAbstractButton {
    Q_OBJECT
public:
    ActionOrb(const QString& title, bool busy, std::function<void()> action, QWidget* parent = nullptr);

    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);
    bool isPulsing() const { return m_pulsing; }
    bool isSpinning() const { return m_spinning; }
    bool isHovering() const { return m_hovering; }
    bool isRippleShown() const;
    // 1.0 at rest, 1.05 fully hovered.
    qreal currentScale() const { return 1.0 + 0.05 * m_hover; }
    qreal spinAngle() const { return m_spin; }

    // Ripple scale and opacity at loop phase t (0...1).
    static std::pair<qreal, qreal> ripple(qreal t);

    QSize sizeHint() const override { return QSize(108, 108); }

protected:
    void paintEvent(QPaintEvent*) override { }
    void showEvent(QShowEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void paintOrb(QPainter& p, const QRectF& rect) const;
    void startLoops();
    void setHovering(bool hovering);

    bool m_busy;
    std::function<void()> m_action;
    bool m_pulsing = false;
    bool m_spinning = false;
    bool m_hovering = false;
    qreal m_pulse = 0;
    qreal m_spin = 0;
    qreal m_hover = 0;
    QVariantAnimation m_pulseAnimation;
    QVariantAnimation m_spinAnimation;
    QVariantAnimation m_hoverAnimation;
};

} // namespace qv
