#pragma once

#include "companion/panel/PanelModelPort.h"

#include <QTimer>

namespace qv {

class HelperMonitorModel;

// The panel's port onto the companion's monitor model: the model's published fields gathered into one state,
// with a burst of change signals (one merge sends several) coalesced into one stateChanged.
class MonitorPanelPort : public PanelModelPort {
    Q_OBJECT
public:
    explicit MonitorPanelPort(HelperMonitorModel& model, QObject* parent = nullptr);

    HelperMonitorModel& monitor() const { return m_model; }

    PanelState state() const override;
    void start() override;
    void stop() override;
    void dismissRecommendation(const QString& id) override;
    void confirmEmptyTrash() override;
    void freeMemory() override;
    void runSpeedTest() override;
    void refreshPowerIfNeeded(bool force) override;
    void showToast(const QString& text) override;
    void checkQuit(const HelperAppUsage& usage) override;

private:
    HelperMonitorModel& m_model;
    QTimer m_coalesce;
};

} // namespace qv
