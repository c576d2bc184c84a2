#pragma once

#include <QDialog>

class QAbstractButton;

namespace qv {

class PanelLabel;

// The companion's modal alert in the panel's colours: a message, an informative text, the confirming button
// (drawn as destructive when asked) and "取消", which has the focus, so Return or Escape never confirms by
// accident.
class HelperConfirmDialog : public QDialog {
    Q_OBJECT
public:
    HelperConfirmDialog(QString message, QString informative, QString confirmTitle, bool destructive,
        QWidget* parent = nullptr, QString cancelTitle = {});

    // Shows the alert over `parent` (brought to the front) and waits for it; true when the first button closed it.
    static bool ask(QWidget* parent, const QString& message, const QString& informative, const QString& confirmTitle,
        bool destructive, const QString& cancelTitle = {});

    PanelLabel* messageLabel() const { return m_message; }
    PanelLabel* informativeLabel() const { return m_informative; }
    QAbstractButton* confirmButton() const { return m_confirm; }
    QAbstractButton* cancelButton() const { return m_cancel; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    PanelLabel* m_message;
    PanelLabel* m_informative;
    QAbstractButton* m_confirm;
    QAbstractButton* m_cancel;
};

} // namespace qv
