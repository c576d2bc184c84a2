/*
 * Shows the processor's load, temperatures, thermal pressure and uptime above the applications
 * using it most. The constructor lays out widgets with placeholder values and ends in setData(),
 * which overwrites them from the first snapshot and again on each update. Colours come from
 * PanelRules or HelperTheme, while the application list handles its own rows and quit clicks.
 */
#include "companion/panel/HelperCPUDetail.h"

#include "companion/panel/HelperMetricColumn.h"
#include "companion/panel/HelperSparkline.h"
#include "companion/panel/HelperTheme.h"
#include "companion/panel/PanelParts.h"
#include "core/Format.h"

namespace qv {

namespace P = PanelParts;

HelperCPUDetail::HelperCPUDetail(
    HelperCPUSnapshot cpu, QList<HelperAppUsage> apps, HelperAppUsageList::QuitAction onQuit, QWidget* parent)
    : QWidget(parent)
    , m_usage(P::label({}, 20, QFont::Bold, HelperTheme::textPrimary(), PanelLabel::Mode::line, true))
    , m_sparkline(new HelperSparkline({}, HelperTheme::magenta(), 34))
    , m_average(new HelperMetricColumn(localized("CPU 温度"), {}, HelperTheme::textSecondary()))
    , m_hottest(new HelperMetricColumn(localized("最高温度"), {}, HelperTheme::textSecondary()))
    , m_thermal(new HelperMetricColumn(localized("热压力"), {}, HelperTheme::green()))
    , m_uptime(new HelperMetricColumn(localized("运行时长"), {}, HelperTheme::textPrimary()))
    , m_apps(new HelperAppUsageList(
          localized("CPU 占用 Top 应用"), {}, HelperAppUsageList::Metric::cpu, 0, std::move(onQuit)))
{
    auto* column = P::column(9, this);
    auto* top = P::row(10);
    auto* load = P::column(1);
    load->addWidget(m_usage);
    load->addWidget(
        P::label(localized("实时 CPU 负载"), 9, QFont::Normal, HelperTheme::textTertiary(), PanelLabel::Mode::line));
    top->addLayout(load);
    // The stretch gives the sparkline all the width the load text does not need.
    top->addWidget(m_sparkline, 1, Qt::AlignBottom);
    column->addLayout(top);
    auto* figures = P::row(14);
    figures->addWidget(m_average);
    figures->addWidget(m_hottest);
    figures->addWidget(m_thermal);
    figures->addWidget(m_uptime);
    column->addLayout(figures);
    column->addWidget(P::divider());
    column->addWidget(m_apps);
    setData(cpu, apps);
}

void HelperCPUDetail::setData(const HelperCPUSnapshot& cpu, const QList<HelperAppUsage>& apps)
{
    m_usage->setText(formatPercent(cpu.usage));
    m_sparkline->setValues(cpu.history);
    // The tint follows the current load alone and colours the whole sparkline, so a past peak does
    // not affect it once the load has dropped.
    m_sparkline->setTint(PanelRules::cpuSparklineTint(cpu.usage));
    if (cpu.temperature) {
        // Both columns take the hottest sensor's tone.
        const QColor tone = PanelRules::temperatureTone(cpu.temperature->hottest);
        m_average->setValue(PanelRules::temperatureText(cpu.temperature->average, 1), tone);
        m_hottest->setValue(PanelRules::temperatureText(cpu.temperature->hottest, 1), tone);
    } else {
        // The colour is reset along with the text; otherwise a column would keep the tone of the
        // last reading after the sensors stop reporting.
        m_average->setValue(localized("不可用"), HelperTheme::textSecondary());
        m_hottest->setValue(localized("不可用"), HelperTheme::textSecondary());
    }
    m_thermal->setValue(title(cpu.thermal), PanelRules::thermalTone(cpu.thermal));
    m_uptime->setValue(formatUptime(cpu.uptime), HelperTheme::textPrimary());
    // Unlike in the battery section, the list stays visible when empty and shows its own "暂无数据"
    // line.
    m_apps->setApps(apps, 0);
}

} // namespace qv
