// quillotaver-menu: the tray companion. `--show-panel` asks the running copy to open its panel (and opens it
// here when no copy runs).

#include "companion/QuillotaverMenuApp.h"
#include "companion/monitor/HelperMonitorModel.h"
#include "companion/panel/HelperPanelFactory.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("quillotaver-menu"));
    app.setOrganizationName(QStringLiteral("Quillotaver"));
    // The panel closing must not end the program: only a quit does.
    app.setQuitOnLastWindowClosed(false);
    const bool showPanel = app.arguments().contains(QStringLiteral("--show-panel"));
    if (showPanel && qv::QuillotaverMenuApp::showPanelOnRunningCopy())
        return 0;

    qv::QuillotaverMenuApp menu([] { return qv::makeHelperPanel(qv::HelperMonitorModel::shared()); });
    menu.showTrayIcon();
    if (showPanel)
        menu.ShowPanel();
    return app.exec();
}
