#pragma once

#include "companion/monitor/HelperHealth.h"
#include "companion/monitor/HelperRecommendation.h"
#include "companion/monitor/HelperSection.h"
#include "companion/monitor/HelperSnapshots.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

// The panel's rules as pure functions, so the widgets only lay out and paint what these decide. Colours are
// HelperTheme's; texts are looked up and filled here.
namespace qv::PanelRules {

// ---- Components
// A bar's fill: the width times the value limited to 0...1 (negative or NaN as 0), never narrower than the bar
// is tall, so an empty bar still shows a dot of its tint.
double fillWidth(double barWidth, double value, double height);
// A history chart's points in a frame of `size`, scaled from 0 to the largest value with 1 pt kept free at the
// top and bottom; none (the placeholder) for fewer than two values or no value above 0.
QList<QPointF> sparklinePoints(const QList<double>& values, QSizeF size);

enum class UsageMetric { cpu, memory, power };
// The figure of one application row: "%.1f%%", a byte count, or a bare "%.1f".
QString valueText(const HelperAppUsage& app, UsageMetric metric);
// Marked in amber: cpu above 20, memory above a fifth of a known total, power above 5.
bool isHigh(const HelperAppUsage& app, UsageMetric metric, qint64 totalMemory);

// ---- Panel frame
// The colour of a health tier.
QColor healthTint(HelperHealthTier tier);
QColor factorTone(HelperFactorStatus status);
// The scroll area's height for a measured content height: 120 to 520.
double scrollHeight(double contentHeight);
// A recommendation shows its action link only with both a title and an action.
bool showsActionLink(const HelperRecommendation& recommendation);

// ---- Protection
QString fullDiskAccessText(std::optional<bool> granted);
QColor fullDiskAccessTone(std::optional<bool> granted);
QString xprotectText(const HelperProtectionSnapshot& protection);
QString protectionSummary(const HelperProtectionSnapshot& protection);
struct ValueAndColor {
    QString value;
    QColor color;
};
ValueAndColor protectionValue(const HelperProtectionSnapshot& protection);

// ---- Storage
// df's used share, used / (used + free): 0 without a total.
double storageUsedShare(const HelperDiskSnapshot& disk);
// Amber territory: a known total and under a tenth of df's used + free still free.
bool storageNearlyFull(const HelperDiskSnapshot& disk);
QString storageSummary(const HelperDiskSnapshot& disk);
QString trashStatusLine(const HelperDiskSnapshot& disk);
bool showsEmptyTrash(const HelperDiskSnapshot& disk);
// 100 minus the used life, limited to 0...100.
int remainingLife(int percentageUsed);
QColor diskHealthTone(quint8 level);

// ---- Memory
double memoryUsedShare(const HelperMemorySnapshot& memory);
// Badge tone of the detail (unknown is tertiary) and value colour of the card (unknown is secondary).
QColor pressureTone(HelperMemoryPressure pressure);
QColor pressureValueColor(HelperMemoryPressure pressure);
bool pressureHint(HelperMemoryPressure pressure);
QString memorySummary(const HelperMemorySnapshot& memory);
// Widths of the composition bar's three pieces in a bar `width` wide with 1 pt gaps: system, apps, the rest.
struct CompositionWidths {
    double system = 0;
    double apps = 0;
    double rest = 0;
};
CompositionWidths compositionWidths(const HelperMemorySnapshot& memory, double width);

// ---- Battery
bool onPower(const HelperBatterySnapshot& battery);
QColor batteryTone(const HelperBatterySnapshot& battery);
QString statusLine(const HelperBatterySnapshot& battery);
QString batterySymbol(const HelperBatterySnapshot& battery);
// Segments of ten lit for a level: rounded half away from zero, 0 to 10; a level that is not finite lights none.
int litSegments(double level);
QColor batteryHealthTone(double health);
QString cyclesText(std::optional<int> cycles);
QString batterySummary(const HelperBatterySnapshot& battery);
// The card's value colour: red on a low battery that is not charging.
QColor batteryValueColor(const HelperBatterySnapshot& battery);

// ---- Processor
QColor temperatureTone(double hottest);
QColor cpuSparklineTint(double usage);
QColor thermalTone(ThermalPressure thermal);
QString cpuSummary(const HelperCPUSnapshot& cpu);
QString temperatureText(double celsius, int decimals);

// ---- Network
QString networkName(const HelperNetworkSnapshot& network);
struct SecurityStrength {
    QString label; // empty: no badge
    QColor tone;
};
SecurityStrength securityStrength(const HelperNetworkSnapshot& network);
QString networkSummary(const HelperNetworkSnapshot& network);
// formatUptime of the time since the connection was first seen (a future time counts as now).
QString connectedTimeText(const QDateTime& since, const QDateTime& now);
QString speedTestText(const HelperSpeedTestResult& result);

// ---- Devices
// df's used share of the volume; 0 without a total.
double volumeUsedFraction(const HelperVolume& volume);
// Volumes plus Bluetooth devices plus one for any number of external displays.
int deviceCount(const HelperDevicesSnapshot& devices);
QString devicesSummary(const HelperDevicesSnapshot& devices);
bool bluetoothLow(const HelperBluetoothDevice& device);

// ---- Section cards
// What the panel shows of every section; the cards read only this.
struct PanelSnapshot {
    HelperDiskSnapshot disk;
    HelperMemorySnapshot memory;
    HelperBatterySnapshot battery;
    HelperCPUSnapshot cpu;
    HelperNetworkSnapshot network;
    HelperDevicesSnapshot devices;
    HelperProtectionSnapshot protection;
};

// The inputs of a section's header row.
struct SectionHeaderInputs {
    QColor tint;
    QString icon;
    QString title;
    QString summary;
    std::optional<QString> value;
    QColor valueColor;
};
SectionHeaderInputs sectionHeader(HelperSection section, const PanelSnapshot& snapshot);

} // namespace qv::PanelRules
