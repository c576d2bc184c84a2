#pragma once

#include "companion/panel/PanelModelPort.h"
#include "support/TestTree.h"

#include <QDir>
#include <QList>
#include <QString>

namespace qv::test {

// A monitor stand-in for panel tests: holds a state the test sets and records what the panel asked of it.
class FakePanelModel : public PanelModelPort {
    Q_OBJECT
public:
    PanelState current;
    int starts = 0;
    int stops = 0;
    int confirms = 0;
    int purges = 0;
    int speedTests = 0;
    QList<bool> powerRefreshes; // the force flag of every call
    QStringList dismissed;
    QStringList toasts;
    QList<qint32> quitChecks;

    PanelState state() const override { return current; }
    void set(const PanelState& s)
    {
        current = s;
        emit stateChanged();
    }
    void start() override { ++starts; }
    void stop() override { ++stops; }
    void dismissRecommendation(const QString& id) override
    {
        dismissed << id;
        current.recommendations.removeIf([&](const HelperRecommendation& r) { return r.id == id; });
        emit stateChanged();
    }
    void confirmEmptyTrash() override { ++confirms; }
    void freeMemory() override { ++purges; }
    void runSpeedTest() override { ++speedTests; }
    void refreshPowerIfNeeded(bool force) override { powerRefreshes << force; }
    void showToast(const QString& text) override { toasts << text; }
    void checkQuit(const HelperAppUsage& usage) override { quitChecks << usage.pid; }
};

// A busy laptop: every section has something to show.
PanelState busyState();
// This machine as the companion finds it here: no battery, no external devices, no Bluetooth.
PanelState quietState();

} // namespace qv::test
