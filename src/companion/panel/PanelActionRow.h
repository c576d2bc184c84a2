#pragma once

#include <QAbstractButton>

#include <functional>

namespace qv {

// One footer row: symbol and title, filled with the highlight and the symbol brightened while the pointer is
// over it. The hover fill stands 6 in from the panel's edges.
class PanelActionRow : public QAbstractButton {
    Q_OBJECT
public:
    PanelActionRow(QString icon, QString title, std::function<void()> action, QWidget* parent = nullptr);

    const QString& icon() const { return m_icon; }
    bool hovering() const { return m_hovering; }
    QColor iconColor() const;

    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    QString m_icon;
    std::function<void()> m_action;
    bool m_hovering = false;
};

} // namespace qv
