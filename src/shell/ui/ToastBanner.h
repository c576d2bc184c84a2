#pragma once

#include "shell/ToastMessage.h"

#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;

namespace qv {

// The capsule that shows one toast: its text and, only with an action title, a divider and the action button.
// The widget is larger than the capsule by its shadow margins.
class ToastBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr int shadowMargin = 28;

    ToastBanner(ToastMessage toast, std::function<void()> onAction, QWidget* parent = nullptr);

    const ToastMessage& toast() const { return m_toast; }
    QLabel* textLabel() const { return m_text; }
    QAbstractButton* actionButton() const { return m_action; } // null without an action title
    QWidget* divider() const { return m_divider; } // null without an action title
    // The capsule inside the widget.
    QRect capsuleRect() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ToastMessage m_toast;
    QLabel* m_text = nullptr;
    QAbstractButton* m_action = nullptr;
    QWidget* m_divider = nullptr;
};

} // namespace qv
