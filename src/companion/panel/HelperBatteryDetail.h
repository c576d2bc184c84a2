#pragma once

#include "companion/panel/HelperAppUsageList.h"
#include "companion/panel/PanelRules.h"

#include <QWidget>

namespace qv {

class HelperMetricColumn;
class PanelLabel;
class PanelSymbol;

// Ten segments of charge, lit in the battery's tone.
class HelperBatterySegments : public QWidget {
    Q_OBJECT
public:
    HelperBatterySegments();
    void set(int lit, const QColor& tone);
    int lit() const { return m_lit; }
    const QColor& tone() const { return m_tone; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_lit = 0;
    QColor m_tone;
};

// The battery section opened: the charge with its symbol and status line, ten segments, health, cycles and
// temperature, and the applications with the highest energy impact. Without a battery, one line says so.
class HelperBatteryDetail : public QWidget {
    Q_OBJECT
public:
    HelperBatteryDetail(HelperBatterySnapshot battery, QList<HelperAppUsage> apps,
        HelperAppUsageList::QuitAction onQuit, QWidget* parent = nullptr);

    void setData(const HelperBatterySnapshot& battery, const QList<HelperAppUsage>& apps);

    PanelLabel* absentLabel() const { return m_absent; }
    QWidget* presentBlock() const { return m_present; }
    PanelSymbol* symbol() const { return m_symbol; }
    PanelLabel* levelLabel() const { return m_level; }
    PanelLabel* statusLabel() const { return m_status; }
    HelperBatterySegments* segments() const { return m_segments; }
    HelperMetricColumn* healthColumn() const { return m_health; }
    HelperMetricColumn* cyclesColumn() const { return m_cycles; }
    HelperMetricColumn* temperatureColumn() const { return m_temperature; }
    QWidget* appsDivider() const { return m_divider; }
    HelperAppUsageList* appList() const { return m_apps; }

private:
    PanelLabel* m_absent;
    QWidget* m_present;
    PanelSymbol* m_symbol;
    PanelLabel* m_level;
    PanelLabel* m_status;
    HelperBatterySegments* m_segments;
    HelperMetricColumn* m_health;
    HelperMetricColumn* m_cycles;
    HelperMetricColumn* m_temperature;
    QWidget* m_divider;
    HelperAppUsageList* m_apps;
};

} // namespace qv
