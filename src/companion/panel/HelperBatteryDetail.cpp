/*
 * Shows the battery's state and the applications drawing the most power, or a single line when
 * there is no battery. The constructor builds both blocks once with empty values, then passes its
 * arguments to setData(), the same path later updates take. setData() picks the visible block and,
 * with a battery present, gets texts and colours from PanelRules and hands them to the child
 * widgets.
 */
#include "companion/panel/HelperBatteryDetail.h"

#include "companion/panel/HelperMetricColumn.h"
#include "companion/panel/HelperTheme.h"
#include "companion/panel/PanelParts.h"
#include "companion/panel/PanelSymbol.h"
#include "core/Format.h"
#include "kit/Paint.h"

#include <QPainter>

namespace qv {

namespace P = PanelParts;

HelperBatterySegments::HelperBatterySegments()
{
    setFixedHeight(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HelperBatterySegments::set(int lit, const QColor& tone)
{
    // Out-of-range counts are pulled in, so 12 lights all ten segments and -1 lights none.
    m_lit = std::clamp(lit, 0, 10);
    m_tone = tone;
    update();
}

void HelperBatterySegments::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Ten segments leave nine gaps of 2 pixels, 18 in all. At a width of 218 each segment is 20
    // wide and they start at 0, 22, 44 and so on, the last ending at 218.
    const qreal w = (width() - 18.0) / 10.0;
    for (int i = 0; i < 10; ++i) {
        p.setBrush(i < m_lit ? m_tone : HelperTheme::track());
        p.drawRoundedRect(QRectF(i * (w + 2), 0, w, height()), 2, 2);
    }
}

HelperBatteryDetail::HelperBatteryDetail(
    HelperBatterySnapshot battery, QList<HelperAppUsage> apps, HelperAppUsageList::QuitAction onQuit, QWidget* parent)
    : QWidget(parent)
    , m_absent(P::label(localized("台式机或未检测到电池"), 10.5, QFont::Normal, HelperTheme::textTertiary()))
    , m_present(new QWidget)
    , m_symbol(new PanelSymbol(QStringLiteral("battery.100"), 20, HelperTheme::green()))
    , m_level(P::label({}, 18, QFont::Bold, HelperTheme::textPrimary(), PanelLabel::Mode::line, true))
    , m_status(P::label({}, 10, QFont::Normal, HelperTheme::textSecondary()))
    , m_segments(new HelperBatterySegments)
    , m_health(new HelperMetricColumn(localized("健康度"), {}, HelperTheme::green()))
    , m_cycles(new HelperMetricColumn(localized("循环次数"), {}, HelperTheme::textPrimary()))
    , m_temperature(new HelperMetricColumn(localized("电池温度"), {}, HelperTheme::textPrimary()))
    , m_divider(P::divider())
    , m_apps(
          new HelperAppUsageList(localized("高耗电应用"), {}, HelperAppUsageList::Metric::power, 0, std::move(onQuit)))
{
    auto* outer = P::column(0, this);
    outer->addWidget(m_absent);
    outer->addWidget(m_present);

    auto* column = P::column(9, m_present);
    auto* header = P::row(10);
    header->addWidget(m_symbol);
    auto* texts = P::column(1);
    texts->addWidget(m_level);
    texts->addWidget(m_status);
    header->addLayout(texts, 1);
    column->addLayout(header);
    column->addWidget(m_segments);
    auto* figures = P::row(14);
    figures->addWidget(m_health);
    figures->addWidget(m_cycles);
    figures->addWidget(m_temperature);
    column->addLayout(figures);
    column->addWidget(m_divider);
    column->addWidget(m_apps);
    // Runs after the layouts are filled, so the visibility changes apply to child widgets and not
    // to separate windows.
    setData(battery, apps);
}

void HelperBatteryDetail::setData(const HelperBatterySnapshot& battery, const QList<HelperAppUsage>& apps)
{
    m_absent->setVisible(!battery.present);
    m_present->setVisible(battery.present);
    // The hidden block keeps its earlier values; the next snapshot with a battery rewrites them
    // before they matter.
    if (!battery.present)
        return;
    // One tone serves both the symbol and the lit segments, so the two agree.
    const QColor tone = PanelRules::batteryTone(battery);
    m_symbol->setName(PanelRules::batterySymbol(battery));
    m_symbol->setColor(tone);
    m_level->setText(formatPercent(battery.level));
    m_status->setText(PanelRules::statusLine(battery));
    m_segments->set(PanelRules::litSegments(battery.level), tone);
    // An unknown health hides its column, while an unknown temperature keeps its column and shows
    // a text in place of the figure.
    m_health->setVisible(battery.health.has_value());
    if (battery.health)
        m_health->setValue(formatPercent(*battery.health), PanelRules::batteryHealthTone(*battery.health));
    m_cycles->setValue(PanelRules::cyclesText(battery.cycles), HelperTheme::textPrimary());
    m_temperature->setValue(
        battery.temperatureC ? PanelRules::temperatureText(*battery.temperatureC, 0) : localized("不可用"),
        HelperTheme::textPrimary());
    // Without applications the divider goes too, so the list's own empty text is not seen here.
    // The list is still updated while hidden, which drops its old rows.
    m_divider->setVisible(!apps.isEmpty());
    m_apps->setVisible(!apps.isEmpty());
    m_apps->setApps(apps, 0);
}

} // namespace qv
