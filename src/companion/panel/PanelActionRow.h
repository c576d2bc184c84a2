#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

#include <functional>

namespace qv {

// One footer row: symbol and title, filled with the highlight and the symbol brightened while the pointer is
// over it, both easing in and out over 0.12 s (at once with reduced motion). The hover fill stands 6 in from the
// panel's edges.
class PanelActionRow : public QAbstractButton {
    Q_OBJECT
public:
    PanelActionRow(QString icon, QString title, std::function<void()> action, QWidget* parent = nullptr);

    const QString& icon() const { return m_icon; }
    bool hovering() const { return m_hovering; }
    // How far the hover look has come: 0 resting ... 1 hovered. The fill's opacity and the symbol's colour follow.
    qreal hoverAmount() const { return m_hoverAmount; }
    QColor iconColor() const;
    QColor fillColor() const;

    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    QString m_icon;
    std::function<void()> m_action;
    bool m_hovering = false;
    qreal m_hoverAmount = 0;
    QVariantAnimation m_hoverMotion;
    void setHovering(bool hovering);
};

} // namespace qv
