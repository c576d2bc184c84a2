#pragma once

#include "kit/ReleasableScreen.h"
#include "kit/Theme.h"
#include "performance/HardwareDiagnosticsModel.h"
#include "performance/StatusModel.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace qv {

class GaugeCard;
class HardwareDiagnosticsView;
class InfoTile;
class NetworkCard;
class ScreenHost;
class ThemedLabel;

// The status module's screen: three gauges, the network card, five tiles, the busiest processes and the
// hardware card, over the shared status model. It decides when the model samples: only while the screen is
// on screen, the host shows the status module and the main window is neither hidden nor minimised.
class StatusView : public QWidget, public kit::ReleasableScreen {
    Q_OBJECT
public:
    static inline const QString moduleId = QStringLiteral("status");

    StatusView(ScreenHost& host, StatusModel& model,
        HardwareDiagnosticsModel::Services hardware = HardwareDiagnosticsModel::defaultServices(),
        QWidget* parent = nullptr);
    ~StatusView() override;

    // The host's disk figures, measured again at each call; none once the host is gone.
    static StatusModel::DiskSource diskSource(ScreenHost& host);

    // ---- Rules, pure so they can be checked without painting.
    // "{0} 天 {1} 小时" from a day on, "{0} 分钟" under an hour, else "{0} 小时 {1} 分".
    static QString formatUptime(double seconds);
    static QString batterySummary(const SystemMetrics& metrics);
    static QString memoryPressureTitle(int level);
    // max(total − free, 0) / total; 0 without a total.
    static double diskUsedShare(const DiskInfo& disk);
    // The warning gradient above 0.85, the accent gradient otherwise.
    static const Gradient& diskGradient(double usedShare);
    // Warning above 20 %, success otherwise.
    static const DynamicColor& processColor(double cpu);
    static QString percentText(double percent); // "%.1f%%", cut to the tenth (never rounded up)
    static QString loadText(const std::array<double, 3>& load); // "%.2f  %.2f  %.2f"
    static QString batteryValue(const SystemMetrics& metrics);

    // ---- The parts on screen, for tests.
    StatusModel& model() const { return m_model; }
    // The shared model outlives the screen; only a hardware reading in progress or awaiting authorisation.
    bool holdsUserState() const override;
    ThemedLabel* uptimeLabel() const { return m_uptime; }
    GaugeCard* cpuCard() const { return m_cpu; }
    GaugeCard* memoryCard() const { return m_memory; }
    GaugeCard* diskCard() const { return m_disk; }
    NetworkCard* networkCard() const { return m_network; }
    InfoTile* loadTile() const { return m_load; }
    InfoTile* batteryTile() const { return m_battery; }
    InfoTile* pressureTile() const { return m_pressure; }
    InfoTile* compressedTile() const { return m_compressed; }
    InfoTile* uptimeTile() const { return m_uptimeTile; }
    HardwareDiagnosticsView* hardwareCard() const { return m_hardware; }
    // One entry per process row: name, "PID n", memory, share; or the one "暂无数据" text.
    QList<QStringList> processTexts() const;
    // The share labels of the rows, in order.
    QList<ThemedLabel*> processShareLabels() const { return m_shareLabels; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* header();
    QWidget* processCard();
    void refreshMetrics();
    void refreshProcesses();
    void updateSampling();
    void watchWindow();

    ScreenHost& m_host;
    StatusModel& m_model;
    QPointer<QWidget> m_watchedWindow;

    ThemedLabel* m_uptime = nullptr;
    GaugeCard* m_cpu = nullptr;
    GaugeCard* m_memory = nullptr;
    GaugeCard* m_disk = nullptr;
    NetworkCard* m_network = nullptr;
    InfoTile* m_load = nullptr;
    InfoTile* m_battery = nullptr;
    InfoTile* m_pressure = nullptr;
    InfoTile* m_compressed = nullptr;
    InfoTile* m_uptimeTile = nullptr;
    QVBoxLayout* m_processRows = nullptr;
    QList<QStringList> m_processTexts;
    QList<ThemedLabel*> m_shareLabels;
    HardwareDiagnosticsView* m_hardware = nullptr;
};

} // namespace qv
