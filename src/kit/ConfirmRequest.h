#pragma once

#include "kit/Theme.h"
#include "kit/WindowChrome.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;

namespace qv {

class ConfirmAlert;

// A screen's request to confirm one destructive step. Texts are shown exactly as passed (callers localise and
// fill them); `action` runs on the GUI thread when the user confirms. Every request gets a fresh id, so a new
// request is a new alert even when its texts equal the previous one's.
struct CleanConfirmRequest {
    QUuid id;
    QString title;
    QString message;
    QString confirmTitle;
    std::function<void()> action;

    CleanConfirmRequest(QString title, QString message, QString confirmTitle, std::function<void()> action);

    // The two-button alert of the request: title, message, the destructive confirming button, "取消".
    // The alert keeps its own copy of the request for its confirming button.
    static ConfirmAlert* makeAlert(const CleanConfirmRequest& request, QWidget* parent = nullptr);
};

// The alert built by CleanConfirmRequest::makeAlert. Confirming runs the request's action once, after the
// alert has closed; cancelling or closing it any other way runs nothing. The keyboard starts on "取消":
// Return or Enter presses the focused button, Escape cancels.
class ConfirmAlert : public QDialog {
    Q_OBJECT
public:
    ConfirmAlert(CleanConfirmRequest request, QWidget* parent);

    const CleanConfirmRequest& request() const { return m_request; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* messageLabel() const { return m_message; }
    QAbstractButton* confirmButton() const { return m_confirm; }
    QAbstractButton* cancelButton() const { return m_cancel; }
    // The buttons in their order in the alert: the confirming one first.
    QList<QAbstractButton*> buttons() const { return { m_confirm, m_cancel }; }

    void confirm();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyColors();
    kit::WindowDrag m_drag;

    CleanConfirmRequest m_request;
    Appearance m_appearance = Appearance::light;
    QLabel* m_title;
    QLabel* m_message;
    QAbstractButton* m_confirm;
    QAbstractButton* m_cancel;
};

// A screen's pending-confirmation slot: assigning a request presents its alert at once (window-modal over
// `host`); the slot is empty again as soon as the alert closes, whichever button closed it.
class PendingConfirm : public QObject {
    Q_OBJECT
public:
    explicit PendingConfirm(QWidget* host);
    ~PendingConfirm() override;

    // Replaces any request shown now (its alert closes without running anything).
    void assign(CleanConfirmRequest request);
    const std::optional<CleanConfirmRequest>& pending() const { return m_pending; }
    ConfirmAlert* alert() const { return m_alert; }

signals:
    void changed();

private:
    void closeAlert();

    QWidget* m_host;
    std::optional<CleanConfirmRequest> m_pending;
    QPointer<ConfirmAlert> m_alert;
};

} // namespace qv
