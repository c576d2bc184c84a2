#pragma once

#include "companion/panel/PanelRules.h"

#include <QDateTime>
#include <QWidget>

#include <functional>

namespace qv {

class HelperPillButton;
class HelperSparkline;
class HelperStatusBadge;
class PanelLabel;
class PanelSymbol;

// The network section opened: the connection with its security or VPN, the two rates, the throughput history
// and the speed test with its result or failure.
class HelperNetworkDetail : public QWidget {
    Q_OBJECT
public:
    HelperNetworkDetail(HelperNetworkSnapshot network, bool speedTesting, std::optional<QString> speedTestError,
        std::function<void()> onSpeedTest, QWidget* parent = nullptr);

    // `now` dates the connection time; the current time when invalid.
    void setData(const HelperNetworkSnapshot& network, bool speedTesting, const std::optional<QString>& speedTestError,
        const QDateTime& now = {});

    PanelSymbol* connectionSymbol() const { return m_symbol; }
    PanelLabel* nameLabel() const { return m_name; }
    HelperStatusBadge* badge() const { return m_badge; }
    PanelLabel* vpnLabel() const { return m_vpn; }
    PanelLabel* securityLabel() const { return m_security; }
    PanelLabel* connectedLabel() const { return m_connected; }
    PanelLabel* downloadLabel() const { return m_down; }
    PanelLabel* uploadLabel() const { return m_up; }
    HelperSparkline* sparkline() const { return m_sparkline; }
    HelperPillButton* speedTestButton() const { return m_speedTest; }
    QWidget* spinner() const { return m_spinner; }
    PanelLabel* resultLabel() const { return m_result; }
    PanelLabel* errorLabel() const { return m_error; }

private:
    PanelSymbol* m_symbol;
    PanelLabel* m_name;
    HelperStatusBadge* m_badge;
    PanelLabel* m_vpn;
    PanelLabel* m_security;
    PanelLabel* m_connected;
    PanelLabel* m_down;
    PanelLabel* m_up;
    HelperSparkline* m_sparkline;
    HelperPillButton* m_speedTest;
    QWidget* m_spinner;
    PanelLabel* m_result;
    PanelLabel* m_error;
};

} // namespace qv
