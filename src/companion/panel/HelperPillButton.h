#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>
#include <optional>

namespace qv {

// A small capsule button: optional symbol and title in the tint (tertiary while disabled) on a faint fill of
// the tint. A disabled pill never runs its action.
class HelperPillButton : public QAbstractButton {
    Q_OBJECT
public:
    HelperPillButton(QString title, std::optional<QString> symbol, QColor tint, bool disabled,
        std::function<void()> action, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setDisabled(bool disabled);
    void setAction(std::function<void()> action) { m_action = std::move(action); }
    const std::optional<QString>& symbol() const { return m_symbol; }
    const QColor& tint() const { return m_tint; }
    QColor foreground() const;
    double fillOpacity() const { return isEnabled() ? 0.16 : 0.06; }
    double borderOpacity() const { return isEnabled() ? 0.28 : 0.1; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<QString> m_symbol;
    QColor m_tint;
    std::function<void()> m_action;
};

} // namespace qv
