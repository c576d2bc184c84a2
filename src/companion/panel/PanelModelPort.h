#pragma once

#include "companion/panel/PanelRules.h"

#include <QObject>

#include <optional>

namespace qv {

// Everything of the monitor the panel draws, in one value.
struct PanelState {
    PanelRules::PanelSnapshot sections;
    HelperHealth health;
    QList<HelperRecommendation> recommendations;
    QList<HelperAppUsage> appsByCPU;
    QList<HelperAppUsage> appsByMemory;
    QList<HelperAppUsage> appsByPower;
    bool speedTesting = false;
    std::optional<QString> speedTestError;
    bool purging = false;
    std::optional<QString> purgeFailure; // why the last purge did not happen
    std::optional<QString> toastMessage;
};

// The panel's view of the monitor model: its published state and the operations the panel calls. The panel
// never writes the state; every change arrives through stateChanged.
class PanelModelPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual PanelState state() const = 0;
    // Sampling runs between start and stop; both may repeat.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void dismissRecommendation(const QString& id) = 0;
    // Asks for confirmation itself.
    virtual void confirmEmptyTrash() = 0;
    // The model's asynchronous actions, started and left to publish their own progress.
    virtual void freeMemory() = 0;
    virtual void runSpeedTest() = 0;
    // A per-application energy reading, unless one runs, sampling is stopped or (unless forced) the last is recent.
    virtual void refreshPowerIfNeeded(bool force) = 0;
    virtual void showToast(const QString& text) = 0;
    // After an accepted quit request: reports the application when that very process (its pid with its start
    // time) has not ended a moment later.
    virtual void checkQuit(const HelperAppUsage& usage) = 0;

signals:
    void stateChanged();
};

} // namespace qv
