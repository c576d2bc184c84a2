#pragma once

#include "companion/panel/HelperAppUsageList.h"
#include "companion/panel/PanelRules.h"

#include <QWidget>

namespace qv {

class HelperMetricColumn;
class HelperSparkline;
class PanelLabel;

// The processor section opened: the load with its history, temperatures, thermal pressure and uptime, and the
// applications using the most processor time.
class HelperCPUDetail : public QWidget {
    Q_OBJECT
public:
    HelperCPUDetail(HelperCPUSnapshot cpu, QList<HelperAppUsage> apps, HelperAppUsageList::QuitAction onQuit,
        QWidget* parent = nullptr);

    void setData(const HelperCPUSnapshot& cpu, const QList<HelperAppUsage>& apps);

    PanelLabel* usageLabel() const { return m_usage; }
    HelperSparkline* sparkline() const { return m_sparkline; }
    HelperMetricColumn* averageColumn() const { return m_average; }
    HelperMetricColumn* hottestColumn() const { return m_hottest; }
    HelperMetricColumn* thermalColumn() const { return m_thermal; }
    HelperMetricColumn* uptimeColumn() const { return m_uptime; }
    HelperAppUsageList* appList() const { return m_apps; }

private:
    PanelLabel* m_usage;
    HelperSparkline* m_sparkline;
    HelperMetricColumn* m_average;
    HelperMetricColumn* m_hottest;
    HelperMetricColumn* m_thermal;
    HelperMetricColumn* m_uptime;
    HelperAppUsageList* m_apps;
};

} // namespace qv
