#pragma once

#include "companion/panel/HelperAppUsageList.h"
#include "companion/panel/PanelRules.h"

#include <QWidget>

#include <functional>

namespace qv {

class HelperMetricColumn;
class HelperPillButton;
class HelperStatusBadge;
class PanelLabel;

// The memory section opened: the used share with the pressure, the purge button, the composition bar and its
// legend, swap and compressed figures, and the applications using the most memory.
class HelperMemoryDetail : public QWidget {
    Q_OBJECT
public:
    HelperMemoryDetail(HelperMemorySnapshot memory, QList<HelperAppUsage> apps, bool purging,
        std::function<void()> onFreeMemory, HelperAppUsageList::QuitAction onQuit, QWidget* parent = nullptr);

    void setData(const HelperMemorySnapshot& memory, const QList<HelperAppUsage>& apps, bool purging);
    // The line under the header that says why the last purge did not happen; hidden without one.
    void setPurgeFailure(const std::optional<QString>& failure);

    PanelLabel* shareLabel() const { return m_share; }
    HelperStatusBadge* pressureBadge() const { return m_badge; }
    PanelLabel* pressureHint() const { return m_hint; }
    HelperPillButton* freeButton() const { return m_free; }
    PanelLabel* purgeFailureLabel() const { return m_purgeFailure; }
    HelperAppUsageList* appList() const { return m_apps; }
    QWidget* compositionBar() const { return m_bar; }

private:
    PanelLabel* m_share;
    PanelLabel* m_usedOfTotal;
    HelperStatusBadge* m_badge;
    PanelLabel* m_hint;
    HelperPillButton* m_free;
    PanelLabel* m_purgeFailure;
    QWidget* m_bar;
    PanelLabel* m_legendSystem;
    PanelLabel* m_legendApps;
    PanelLabel* m_legendFree;
    HelperMetricColumn* m_swap;
    HelperMetricColumn* m_compressed;
    HelperMetricColumn* m_available;
    HelperAppUsageList* m_apps;
};

} // namespace qv
