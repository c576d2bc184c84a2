/*
 * Builds the status screen once and afterwards only feeds it values. The model's metrics signal
 * rewrites gauges and tiles in place, while its process signal throws the rows away and builds new
 * ones. Wording and colour thresholds come from static functions that touch no widget. Whether the
 * shared model samples is settled in updateSampling alone, which is reached from show and hide
 * events, the host's module change and a filter on the top-level window. The constructor does not
 * start sampling; the first show does.
 */
#include "performance/ui/StatusView.h"

#include "core/Format.h"
#include "kit/AccessibleFacts.h"
#include "kit/CardBackground.h"
#include "kit/Fonts.h"
#include "kit/ScreenHost.h"
#include "kit/ThemedLabel.h"
#include "performance/ui/GaugeCard.h"
#include "performance/ui/HardwareDiagnosticsView.h"
#include "performance/ui/InfoTile.h"
#include "performance/ui/NetworkCard.h"
#include "performance/ui/StatusParts.h"

#include <QEvent>
#include <QScrollArea>

#include <cmath>

namespace qv {

using namespace status;

StatusView::StatusView(
    ScreenHost& host, StatusModel& model, HardwareDiagnosticsModel::Services hardware, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
    , m_model(model)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // An always present bar keeps the viewport's width constant, so the cards do not shift when
    // the process list changes the page's height.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    outer->addWidget(scroll);

    auto* page = new QWidget(scroll);
    page->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(header());

    auto* gauges = row(14);
    m_cpu = new GaugeCard(localized("CPU 负载"), QStringLiteral("cpu"), Theme::accentGradient(), page);
    m_memory = new GaugeCard(localized("内存占用"), QStringLiteral("memorychip"), Theme::accentGradient(), page);
    m_disk = new GaugeCard(localized("磁盘占用"), QStringLiteral("internaldrive"), Theme::accentGradient(), page);
    // Equal stretch gives the three gauges the same share of the width whatever their texts need.
    for (GaugeCard* card : { m_cpu, m_memory, m_disk })
        gauges->addWidget(card, 1);
    layout->addLayout(gauges);

    auto* network = row(14);
    m_network = new NetworkCard(page);
    network->addWidget(m_network, 1);
    auto* side = column(12);
    m_load = new InfoTile(localized("系统负载"), QStringLiteral("chart.bar"), page);
    m_battery = new InfoTile(localized("电池"), QStringLiteral("battery.75"), page);
    side->addWidget(m_load);
    side->addWidget(m_battery);
    network->addLayout(side, 1);
    layout->addLayout(network);

    auto* tiles = row(14);
    m_pressure = new InfoTile(localized("内存压力"), QStringLiteral("gauge.with.dots.needle.33percent"), page);
    m_compressed = new InfoTile(localized("压缩内存 / 交换"), QStringLiteral("arrow.left.arrow.right"), page);
    m_uptimeTile = new InfoTile(localized("运行时长"), QStringLiteral("clock"), page);
    for (InfoTile* tile : { m_pressure, m_compressed, m_uptimeTile })
        tiles->addWidget(tile, 1);
    layout->addLayout(tiles);

    layout->addWidget(processCard());
    m_hardware = new HardwareDiagnosticsView(page, std::move(hardware));
    layout->addWidget(m_hardware);
    layout->addStretch(1);
    scroll->setWidget(page);
    page->setAutoFillBackground(false); // setWidget turns it on; the window's painted background shows through

    connect(&m_model, &StatusModel::metricsChanged, this, &StatusView::refreshMetrics);
    connect(&m_model, &StatusModel::topProcessesChanged, this, &StatusView::refreshProcesses);
    connect(&m_host, &ScreenHost::selectedModuleChanged, this, &StatusView::updateSampling);
    // The signals report only later changes, so both refreshes run once here to show what the
    // model already holds. They need every card and the process rows to exist, hence their place
    // at the end.
    refreshMetrics();
    refreshProcesses();
}

bool StatusView::holdsUserState() const
{
    // Asks the hardware card's own model, since that reading belongs to this screen and would be
    // lost with it.
    const HardwareDiagnosticsModel* hardware = m_hardware->model();
    return hardware->loading() || hardware->authorizing();
}

StatusView::~StatusView()
{
    // The model outlives the screen; nothing samples for a screen that is gone.
    m_model.setStatusVisible(false);
    m_model.stop();
}

StatusModel::DiskSource StatusView::diskSource(ScreenHost& host)
{
    // The guarded pointer turns null when the host is destroyed, so the returned function may
    // outlive the host and this screen. It refreshes before reading, otherwise it would hand back
    // the figures of an earlier measurement.
    return [guard = QPointer<ScreenHost>(&host)]() -> std::optional<DiskInfo> {
        if (!guard)
            return std::nullopt;
        guard->refreshDisk();
        return guard->disk();
    };
}

// ---- Rules

QString StatusView::formatUptime(double seconds)
{
    // NaN, infinity, zero and negative input all count as 0 and read as 0 minutes. Fractions of a
    // second are dropped. 93784 s splits into 1 day, 2 hours and 3 minutes and is shown as days
    // and hours only.
    const qint64 s = std::isfinite(seconds) && seconds > 0 ? qint64(seconds) : 0;
    const qint64 days = s / 86400;
    const qint64 hours = (s % 86400) / 3600;
    const qint64 minutes = (s % 3600) / 60;
    if (s >= 86400)
        return fill(localized("{0} 天 {1} 小时"), { QString::number(days), QString::number(hours) });
    // The edge is exact: 3599 s is still 59 minutes, 3600 s becomes 1 hour 0 minutes.
    if (s < 3600)
        return fill(localized("{0} 分钟"), { QString::number(minutes) });
    return fill(localized("{0} 小时 {1} 分"), { QString::number(hours), QString::number(minutes) });
}

QString StatusView::batterySummary(const SystemMetrics& m)
{
    if (!m.batteryLevel)
        return localized("台式机或未检测到");
    QStringList parts;
    // Charging is tested before mains power because it is the more specific state; the mains text
    // is left for a battery that is plugged in but not charging.
    if (m.charging)
        parts << localized("正在充电");
    else if (m.onAC)
        parts << localized("已接通电源");
    else
        parts << localized("使用电池");
    // Health is a share from which a whole percentage is rounded, 0.876 giving 88. Health and
    // cycles are each left out when unknown, so the separator never stands beside a gap.
    if (m.batteryHealth)
        parts << fill(localized("健康 {0}%"), { QString::number(qint64(std::round(*m.batteryHealth * 100.0))) });
    if (m.batteryCycles)
        parts << fill(localized("循环 {0} 次"), { QString::number(*m.batteryCycles) });
    return parts.join(QStringLiteral(" · "));
}

QString StatusView::memoryPressureTitle(int level)
{
    // The levels are not consecutive: 3 has no meaning here and reads as unknown, just like 0 or a
    // negative value.
    switch (level) {
    case 1:
        return localized("正常");
    case 2:
        return localized("偏高");
    case 4:
        return localized("紧张");
    default:
        return localized("未知");
    }
}

double StatusView::diskUsedShare(const DiskInfo& disk)
{
    // Guards the division behind the share; a disk that could not be measured shows an empty ring
    // in the accent colour.
    if (disk.total <= 0)
        return 0;
    return disk.usedShare();
}

const Gradient& StatusView::diskGradient(double usedShare)
{
    // Takes a share, not a percentage. The comparison is strict, so exactly 0.85 keeps the accent
    // gradient.
    return usedShare > 0.85 ? Theme::warningGradient() : Theme::accentGradient();
}

const DynamicColor& StatusView::processColor(double cpu)
{
    // Takes a percentage, so 20 means 20 %, and exactly 20 still counts as success.
    return cpu > 20 ? Theme::warning() : Theme::success();
}

// The small addend makes up for binary rounding: 0.29 * 100.0 is slightly below 29, and without it
// the cut would show 28.9 instead of 29.0. Input that is not finite shows 0.0.
QString StatusView::percentText(double percent)
{
    // Cut to the tenth like the ring's whole figure, never rounded up: 99.96 reads 99.9 beside a ring of 99.
    const double tenths = std::trunc(percent * 10.0 + 1e-7);
    return QString::asprintf("%.1f%%", std::isfinite(tenths) ? tenths / 10.0 : 0.0);
}

QString StatusView::loadText(const std::array<double, 3>& load)
{
    return QString::asprintf("%.2f  %.2f  %.2f", load[0], load[1], load[2]);
}

QString StatusView::batteryValue(const SystemMetrics& m)
{
    // The same test opens batterySummary, so the tile's value and its caption always agree on
    // whether there is a battery. Unlike percentText this rounds to the nearest whole, 0.996
    // reading 100%.
    if (!m.batteryLevel)
        return localized("无电池");
    return QString::asprintf("%.0f%%", *m.batteryLevel * 100.0);
}

// ---- Pieces

QWidget* StatusView::header()
{
    auto* box = new QWidget(this);
    auto* layout = row(0);
    box->setLayout(layout);
    auto* titles = column(4);
    titles->addWidget(label(localized("系统状态"), kit::systemFont(26, QFont::Bold), Theme::textPrimary(), box));
    titles->addWidget(label(
        localized("每 1.5 秒采样一次，实时反映负载与资源占用"), kit::systemFont(11.5), Theme::textTertiary(), box));
    layout->addLayout(titles);
    layout->addStretch(1);
    // Starts empty and is filled by refreshMetrics, which uses this pointer unchecked; the header
    // must therefore be built before the first refresh.
    m_uptime = label(QString(), kit::systemFont(11), Theme::textTertiary(), box);
    layout->addWidget(m_uptime, 0, Qt::AlignTop);
    return box;
}

QWidget* StatusView::processCard()
{
    auto* card = new CardBackground(14, 16, false, this);
    // Readers see a table of processes, one row each, rather than loose labels.
    kit::setAccessibleRole(card, QAccessible::Table);
    card->setAccessibleName(localized("CPU 占用 Top 进程"));
    auto* layout = column(8);
    card->setLayout(layout);
    auto* head = row(0);
    head->addWidget(
        label(localized("CPU 占用 Top 进程"), kit::systemFont(11, QFont::Medium), Theme::textSecondary(), card));
    head->addStretch(1);
    head->addWidget(label(localized("每 4 秒刷新"), kit::systemFont(9.5), Theme::textTertiary(), card));
    layout->addLayout(head);
    // The rows get a column of their own so that refreshProcesses can empty it completely without
    // touching the card's title line.
    m_processRows = column(1);
    layout->addLayout(m_processRows);
    return card;
}

void StatusView::refreshMetrics()
{
    const SystemMetrics& m = m_model.metrics();
    m_uptime->setText(fill(localized("运行 {0}"), { formatUptime(m.uptime) }));
    // The model's cpu is a share, which the ring takes as it is, while percentText expects a
    // percentage.
    m_cpu->setValues(m.cpu, percentText(m.cpu * 100.0), m.cpuHistory);
    m_memory->setValues(
        m.memoryRatio, formatBytes(m.memoryUsed) + QStringLiteral(" / ") + formatBytes(m.memoryTotal), m.memoryHistory);
    const double used = diskUsedShare(m.disk);
    // Chosen anew at each refresh because the share can cross the threshold in either direction
    // while the screen is open.
    m_disk->setGradient(diskGradient(used));
    // The disk has no history, so an empty one is passed.
    m_disk->setValues(used, fill(localized("剩余 {0}"), { formatBytes(m.disk.free) }), {});
    m_network->setValues(m.downSpeed, m.upSpeed, m.netHistory);
    m_load->setValues(loadText(m.load), localized("1 / 5 / 15 分钟平均"));
    m_battery->setValues(batteryValue(m), batterySummary(m));
    m_pressure->setValues(memoryPressureTitle(m.memoryPressureLevel), localized("系统当前内存压力等级"));
    m_compressed->setValues(
        formatBytes(m.compressedMemory) + QStringLiteral(" / ") + formatBytes(m.swapUsed), localized("由系统自动管理"));
    m_uptimeTile->setValues(formatUptime(m.uptime), localized("上次启动至今"));
}

void StatusView::refreshProcesses()
{
    // takeAt hands over the layout item, but the item does not own its widget, so both are
    // deleted. Deleting at once rather than later keeps old rows from showing beside the new ones.
    while (QLayoutItem* item = m_processRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Both lists describe the rows just deleted; the label list would otherwise keep dangling
    // pointers.
    m_processTexts.clear();
    m_shareLabels.clear();
    // A nested layout reports the widget of the layout around it, here the card, which becomes the
    // parent of the new rows.
    QWidget* card = m_processRows->parentWidget();
    const QList<ProcessSample>& rows = m_model.topProcesses();
    if (rows.isEmpty()) {
        const QString empty = localized("暂无数据");
        m_processRows->addWidget(label(empty, kit::systemFont(10.5), Theme::textTertiary(), card));
        // The placeholder counts as one entry with a single text, while the share labels stay
        // empty, so the two lists differ in length in this case.
        m_processTexts.append({ empty });
        return;
    }
    for (const ProcessSample& p : rows) {
        auto* line = new QWidget(card);
        line->setObjectName(QStringLiteral("process-") + QString::number(p.pid));
        auto* layout = row(10);
        layout->setContentsMargins(10, 5, 10, 5);
        layout->setAlignment(Qt::AlignVCenter);
        line->setLayout(layout);
        auto* name = label(p.name, kit::systemFont(11, QFont::Medium), Theme::textPrimary(), line);
        name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        const QString pidText = QStringLiteral("PID ") + QString::asprintf("%d", p.pid);
        auto* pid = label(pidText, mono(9.5, QFont::DemiBold), Theme::textTertiary(), line);
        const QString memoryText = formatBytes(p.memory);
        auto* memory = label(memoryText, mono(10, QFont::DemiBold), Theme::textSecondary(), line);
        // Every row has its own layout, so only fixed widths make the memory and share columns
        // line up from row to row.
        memory->setFixedWidth(72);
        memory->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // A process's cpu is already a percentage, unlike the share in the metrics, and must not
        // be multiplied again.
        const QString shareText = percentText(p.cpu);
        auto* share = label(shareText, mono(10.5, QFont::DemiBold), Theme::asText(processColor(p.cpu)), line);
        share->setFixedWidth(52);
        share->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(name);
        layout->addWidget(pid);
        layout->addStretch(1);
        layout->addWidget(memory);
        layout->addWidget(share);
        kit::setAccessibleRole(line, QAccessible::Row);
        // The row is read out as one sentence from the same strings its labels show, so the two
        // cannot drift apart.
        line->setAccessibleName(kit::rowText({ p.name, pidText, memoryText, shareText }));
        m_processRows->addWidget(line);
        m_processTexts.append({ p.name, pidText, memoryText, shareText });
        m_shareLabels.append(share);
    }
}

QList<QStringList> StatusView::processTexts() const
{
    return m_processTexts;
}

// ---- Sampling

void StatusView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Done at each show, because the screen may have been placed in another window since the last
    // one. It comes first so that no later window change is missed.
    watchWindow();
    updateSampling();
}

void StatusView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateSampling();
}

bool StatusView::eventFilter(QObject* watched, QEvent* event)
{
    // Minimising or restoring the window changes its state rather than this widget's visibility,
    // so the window itself has to be watched. The event is only observed and always passed on.
    if (watched == m_watchedWindow
        && (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Hide
            || event->type() == QEvent::Show))
        updateSampling();
    return QWidget::eventFilter(watched, event);
}

void StatusView::watchWindow()
{
    QWidget* top = window();
    // An unchanged window needs no second filter. A screen without a parent is its own window and
    // gets none, as its show and hide handlers already report to updateSampling.
    if (top == m_watchedWindow || top == this)
        return;
    // The guarded pointer is null if the former window is gone; otherwise its filter is removed so
    // that the old window no longer triggers updates here.
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = top;
    top->installEventFilter(this);
}

void StatusView::updateSampling()
{
    const bool statusShown = m_host.selectedModule() == moduleId;
    // A minimised window's children still count as visible in Qt, so the minimised state is asked
    // for separately.
    const bool onScreen = isVisible() && !window()->isMinimized();
    // Follows the chosen module alone: with the status module selected and the window minimised,
    // the model is told the status is visible and yet is stopped. The decision is not compared
    // with the previous one, so start and stop can be called repeatedly in the same state.
    m_model.setStatusVisible(statusShown);
    if (statusShown && onScreen)
        m_model.start();
    else
        m_model.stop();
}

} // namespace qv
