#pragma once

#include "kit/Theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>

namespace qv {

// The banner of the item-list screens (login items, extensions): a tinted card with a symbol, a wrapped selectable
// message, and either a text button with the given title or a close button; both run `action` (neither without an
// action: the screen may add its own buttons). The orange tint is the warning (triangle), any other the success (check
// mark). It never hides itself: its screen clears the text.
class BannerRow : public QWidget {
    Q_OBJECT
public:
    BannerRow(
        DynamicColor tint, std::optional<QString> buttonTitle, std::function<void()> action, QWidget* parent = nullptr);

    void setMessage(const QString& message);
    // Shown with the message while there is one, hidden without.
    void showMessage(const std::optional<QString>& message);
    QString message() const;
    QString symbol() const { return m_symbol; }
    QLabel* messageLabel() const { return m_message; }
    // The text button when a title was given, else the close button ("关闭提示"); null without an action.
    QAbstractButton* button() const { return m_button; }
    bool hasCloseButton() const { return m_button && !m_title; }
    // A further compact text button at the trailing end.
    QAbstractButton* addButton(const QString& title, std::function<void()> action);

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    void applyColors();

    DynamicColor m_tint;
    QString m_symbol;
    std::optional<QString> m_title;
    QLabel* m_message;
    QAbstractButton* m_button = nullptr;
    QHBoxLayout* m_row;
    std::function<void()> m_action;
};

} // namespace qv
