/*
 * Wires the panel, its port and the model's confirmations together, creating the port first
 * because the view's constructor takes it.
 */
#include "companion/panel/HelperPanelFactory.h"

#include "companion/monitor/HelperMonitorModel.h"
#include "companion/panel/HelperConfirmDialog.h"
#include "companion/panel/HelperPanelView.h"
#include "companion/panel/MonitorPanelPort.h"
#include "kit/Fonts.h"

#include <QPointer>

namespace qv {

QWidget* makeHelperPanel(HelperMonitorModel& model)
{
    kit::installFonts();
    auto* port = new MonitorPanelPort(model);
    auto* panel = new HelperPanelView(port);
    port->setParent(panel);
    // The model keeps the callback and may outlive the panel, so it holds a guarded pointer.
    QPointer<HelperPanelView> host(panel);
    model.setConfirmer([host](const HelperAlert& alert) {
        if (alert.buttons.isEmpty())
            return -1;
        // The result is a button index: 0 confirmed, 1 declined with a second button, otherwise
        // -1.
        const QString cancel = alert.buttons.size() > 1 ? alert.buttons[1] : QString();
        const bool confirmed = HelperConfirmDialog::ask(
            host, alert.message, alert.informativeText, alert.buttons.front(), alert.firstIsDestructive, cancel);
        return confirmed ? 0 : (alert.buttons.size() > 1 ? 1 : -1);
    });
    return panel;
}

} // namespace qv
