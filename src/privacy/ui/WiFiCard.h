#pragma once

#include <QHash>
#include <QWidget>

namespace qv {

class CheckMarkButton;
class InsetPanel;
class PendingConfirm;
class Preferences;
class PrivacyModel;
class StyledButton;
class ThemedLabel;

// The card of saved Wi-Fi networks: header with the count and "刷新", the networks with their check marks,
// and the removal button with the outcome line. It draws the model's state and holds none of its own.
class WiFiCard : public QWidget {
    Q_OBJECT
public:
    WiFiCard(PrivacyModel& model, Preferences& prefs, PendingConfirm& confirm, QWidget* parent = nullptr);

    // Asks first when the user wants that, then removes the chosen networks; nothing when none is chosen or a
    // removal runs.
    void requestRemoval();

    ThemedLabel* subtitle() const { return m_subtitle; }
    StyledButton* refreshButton() const { return m_refresh; }
    StyledButton* removeButton() const { return m_remove; }
    ThemedLabel* notice() const { return m_notice; }
    InsetPanel* list() const { return m_list; }
    // The check mark of one listed network; none when it is not listed.
    CheckMarkButton* checkFor(const QString& name) const { return m_checks.value(name); }

private:
    void rebuildRows();
    void updateState();

    PrivacyModel& m_model;
    Preferences& m_prefs;
    PendingConfirm& m_confirm;
    ThemedLabel* m_subtitle = nullptr;
    StyledButton* m_refresh = nullptr;
    InsetPanel* m_list = nullptr;
    ThemedLabel* m_notice = nullptr;
    StyledButton* m_remove = nullptr;
    QHash<QString, CheckMarkButton*> m_checks;
};

} // namespace qv
