#pragma once

#include "hardware/HardwareSnapshot.h"
#include "kit/Theme.h"
#include "performance/HardwareDiagnosticsModel.h"

#include <QList>
#include <QPair>
#include <QWidget>

class QVBoxLayout;

namespace qv {

class StyledButton;
class ThemedLabel;

// The hardware card of the status screen: drive health, processor and battery temperatures with the thermal
// pressure, and the memory purge. It creates its model when first shown and reads at once; the refresh
// button reads again (disabled while a reading runs, the previous snapshot staying on screen).
class HardwareDiagnosticsView : public QWidget {
    Q_OBJECT
public:
    explicit HardwareDiagnosticsView(QWidget* parent = nullptr,
        HardwareDiagnosticsModel::Services services = HardwareDiagnosticsModel::defaultServices());

    // None until the card is first shown.
    HardwareDiagnosticsModel* model() const { return m_model; }

    // ---- Rules of the card, pure so they can be checked without painting.
    // 100 - percentageUsed, limited to 0...100.
    static int remainingLife(const DiskHealthInfo& drive);
    // success for level 0, warning for 1, danger for any other.
    static DynamicColor levelColor(quint8 level);
    // "型号", then "磁盘温度" only with a temperature, "已用寿命" and "备用块" where the drive reports them:
    // label and value.
    static QList<QPair<QString, QString>> driveStatistics(const DiskHealthInfo& drive);
    // "已写入 {0} · 通电 {1} 小时 · 介质错误 {2}"; an ATA drive, which counts no bytes written,
    // "通电 {0} 小时 · 坏扇区 {1}".
    static QString driveSummary(const DiskHealthInfo& drive);
    // health with a drive; else loading while a reading runs; else needsAdministrator when an authorisation
    // could read the drive; else unavailable.
    enum class DriveForm { health, loading, needsAdministrator, unavailable };
    static DriveForm driveForm(const std::optional<HardwareSnapshot>& snapshot, bool loading);
    struct Column {
        QString value;
        QString caption;
        bool available = false;
    };
    static Column cpuColumn(const std::optional<HardwareSnapshot>& snapshot);
    static Column batteryColumn(const std::optional<HardwareSnapshot>& snapshot);

    // ---- The parts on screen, for tests.
    StyledButton* refreshButton() const { return m_refresh; }
    StyledButton* purgeButton() const { return m_purgeButton; }
    // None unless the drive block shows the authorisation.
    StyledButton* authorizeButton() const { return m_authorize; }
    DriveForm shownDriveForm() const { return m_shownForm; }
    // Every text of the drive block, top to bottom.
    QStringList driveTexts() const;
    ThemedLabel* remainingLifeLabel() const { return m_remainingLife; }
    QWidget* statusPill() const { return m_pill; }
    ThemedLabel* cpuValue() const { return m_cpuValue; }
    ThemedLabel* cpuCaption() const { return m_cpuCaption; }
    ThemedLabel* batteryValue() const { return m_batteryValue; }
    ThemedLabel* batteryCaption() const { return m_batteryCaption; }
    // None before the first purge.
    ThemedLabel* purgeMessage() const { return m_purgeMessage; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* header();
    QWidget* purgeRow();
    void rebuildDrive();
    void rebuildTemperatures();
    void rebuildPurgeMessage();
    void refreshState();

    HardwareDiagnosticsModel::Services m_services;
    HardwareDiagnosticsModel* m_model = nullptr;

    StyledButton* m_refresh = nullptr;
    StyledButton* m_purgeButton = nullptr;
    StyledButton* m_authorize = nullptr;
    QVBoxLayout* m_driveLayout = nullptr;
    QVBoxLayout* m_cpuLayout = nullptr;
    QVBoxLayout* m_batteryLayout = nullptr;
    QVBoxLayout* m_purgeLayout = nullptr;
    DriveForm m_shownForm = DriveForm::unavailable;
    ThemedLabel* m_remainingLife = nullptr;
    QWidget* m_pill = nullptr;
    ThemedLabel* m_cpuValue = nullptr;
    ThemedLabel* m_cpuCaption = nullptr;
    ThemedLabel* m_batteryValue = nullptr;
    ThemedLabel* m_batteryCaption = nullptr;
    ThemedLabel* m_purgeMessage = nullptr;
    QWidget* m_driveBlock = nullptr;
};

} // namespace qv
