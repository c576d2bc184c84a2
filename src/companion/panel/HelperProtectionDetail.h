#pragma once

#include "companion/panel/PanelRules.h"
#include "platform/PathText.h"

#include <QFutureWatcher>
#include <QWidget>

#include <functional>
#include <optional>

namespace qv {

class HelperDetailRow;
class HelperPillButton;

// The protection section opened: the malware definitions' version, the Full Disk Access state and, while access
// is denied, a way to grant it. With no settings page on this host that way is the first probe folder that
// refused a listing; the button stays hidden while there is none.
class HelperProtectionDetail : public QWidget {
    Q_OBJECT
public:
    using RefusedFolderFinder = std::function<std::optional<Path>()>;

    explicit HelperProtectionDetail(
        HelperProtectionSnapshot protection, RefusedFolderFinder finder = {}, QWidget* parent = nullptr);

    void setProtection(const HelperProtectionSnapshot& protection);
    HelperDetailRow* xprotectRow() const { return m_xprotect; }
    HelperDetailRow* accessRow() const { return m_access; }
    HelperPillButton* grantButton() const { return m_grant; }
    // Where the grant button leads: the host's settings page, else the refusing folder; none hides it.
    std::optional<QString> grantTarget() const;

signals:
    // The grant button was looked at again (after the refusing folder was probed).
    void grantTargetChanged();

private:
    void probe();
    void openGrant();
    void applyButton();

    HelperProtectionSnapshot m_protection;
    RefusedFolderFinder m_finder;
    HelperDetailRow* m_xprotect;
    HelperDetailRow* m_access;
    HelperPillButton* m_grant;
    std::optional<Path> m_refused;
    QFutureWatcher<std::optional<Path>> m_probe;
};

} // namespace qv
