/*
 * Connects the panel's abstract port to the monitor model. Changes travel from the model's signals
 * through a zero-length timer to stateChanged, and a listener then calls state() to collect the
 * current values. Commands go the other way and are handed straight to the model; only checkQuit
 * does work of its own first, opening a process handle.
 */
#include "companion/panel/MonitorPanelPort.h"

#include "companion/monitor/HelperMonitorModel.h"
#include "platform/RunningApps.h"

namespace qv {

// The model is kept by reference, so it must outlive this port.
MonitorPanelPort::MonitorPanelPort(HelperMonitorModel& model, QObject* parent)
    : PanelModelPort(parent)
    , m_model(model)
{
    m_coalesce.setSingleShot(true);
    // A zero interval fires once control is back in the event loop. Each further change before
    // that merely restarts the timer, so five signals sent in one go lead to a single
    // stateChanged.
    m_coalesce.setInterval(0);
    connect(&m_coalesce, &QTimer::timeout, this, &PanelModelPort::stateChanged);
    const auto changed = [this] { m_coalesce.start(); };
    // The list's element type is deduced, so all signals in it must have the same signature; one
    // with other parameters needs its own connect.
    for (auto signal :
        { &HelperMonitorModel::diskChanged, &HelperMonitorModel::memoryChanged, &HelperMonitorModel::batteryChanged,
            &HelperMonitorModel::cpuChanged, &HelperMonitorModel::networkChanged, &HelperMonitorModel::devicesChanged,
            &HelperMonitorModel::protectionChanged, &HelperMonitorModel::healthChanged,
            &HelperMonitorModel::appsChanged, &HelperMonitorModel::recommendationsChanged,
            &HelperMonitorModel::speedTestingChanged, &HelperMonitorModel::speedTestErrorChanged,
            &HelperMonitorModel::purgingChanged, &HelperMonitorModel::toastMessageChanged })
        connect(&m_model, signal, this, changed);
}

PanelState MonitorPanelPort::state() const
{
    // Gathers everything afresh on each call and caches nothing. A new field needs a line here,
    // and a change signal in the constructor's list if it should trigger an update by itself.
    PanelState s;
    s.sections.disk = m_model.disk();
    s.sections.memory = m_model.memory();
    s.sections.battery = m_model.battery();
    s.sections.cpu = m_model.cpu();
    s.sections.network = m_model.network();
    s.sections.devices = m_model.devices();
    s.sections.protection = m_model.protection();
    s.health = m_model.health();
    s.recommendations = m_model.recommendations();
    s.appsByCPU = m_model.appsByCPU();
    s.appsByMemory = m_model.appsByMemory();
    s.appsByPower = m_model.appsByPower();
    s.speedTesting = m_model.speedTesting();
    s.speedTestError = m_model.speedTestError();
    s.purging = m_model.purging();
    s.purgeFailure = m_model.purgeFailure();
    s.toastMessage = m_model.toastMessage();
    return s;
}

void MonitorPanelPort::start()
{
    m_model.start();
}

void MonitorPanelPort::stop()
{
    m_model.stop();
}

void MonitorPanelPort::dismissRecommendation(const QString& id)
{
    m_model.dismissRecommendation(id);
}

void MonitorPanelPort::confirmEmptyTrash()
{
    m_model.confirmEmptyTrash();
}

void MonitorPanelPort::freeMemory()
{
    // The model publishes its own progress and result; the task runs on by itself.
    m_model.freeMemory();
}

void MonitorPanelPort::runSpeedTest()
{
    m_model.runSpeedTest();
}

void MonitorPanelPort::refreshPowerIfNeeded(bool force)
{
    m_model.refreshPowerIfNeeded(force);
}

void MonitorPanelPort::showToast(const QString& text)
{
    m_model.showToast(text);
}

void MonitorPanelPort::checkQuit(const HelperAppUsage& usage)
{
    // Held by its descriptor under pid and start time: a process that already ended needs no check.
    auto handle = platform::RunningApps::ProcessHandle::open({ pid_t(usage.pid), usage.startTime });
    // If no handle could be opened, the request ends here without a message. Otherwise ownership
    // of the handle moves to the model together with the usage record.
    if (handle)
        m_model.checkQuit(std::move(handle), usage);
}

} // namespace qv
