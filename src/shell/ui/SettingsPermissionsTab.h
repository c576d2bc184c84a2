#pragma once

#include "core/FullDiskAccess.h"
#include "platform/PathText.h"

#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;

namespace qv {

class SettingsStatusRow;
class ThemedLabel;

// The "权限" page: what the Full Disk Access probe finds and whether the login-items listing was refused, read
// again each time the page appears. It grants nothing and stores nothing.
class SettingsPermissionsTab : public QWidget {
    Q_OBJECT
public:
    struct Probe {
        FullDiskAccess::Status status = FullDiskAccess::Status::unknown;
        std::optional<Path> unreadableFolder; // the first probe folder that refused its listing
    };
    using Prober = std::function<Probe()>;

    static inline const QString automationDeniedKey = QStringLiteral("automationDenied");

    explicit SettingsPermissionsTab(QWidget* parent = nullptr);

    // Default: the profile's probe folders.
    void setProber(Prober prober) { m_prober = std::move(prober); }
    static Probe probeProfileFolders();

    FullDiskAccess::Status fdStatus() const { return m_fdStatus; }
    bool automationDenied() const { return m_automationDenied; }
    void refresh();

    SettingsStatusRow* accessRow() const { return m_accessRow; }
    SettingsStatusRow* automationRow() const { return m_automationRow; }
    QAbstractButton* accessButton() const { return m_accessButton; }
    QAbstractButton* automationButton() const { return m_automationButton; }
    // The probe folders as listed on the page.
    QStringList folderTexts() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void apply();
    void openAccessSettings();

    Prober m_prober;
    FullDiskAccess::Status m_fdStatus = FullDiskAccess::Status::unknown;
    bool m_automationDenied = false;
    std::optional<Path> m_unreadable;
    SettingsStatusRow* m_accessRow = nullptr;
    SettingsStatusRow* m_automationRow = nullptr;
    QAbstractButton* m_accessButton = nullptr;
    QAbstractButton* m_automationButton = nullptr;
    QList<ThemedLabel*> m_folders;
};

} // namespace qv
