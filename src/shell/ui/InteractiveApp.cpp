#include "shell/ui/InteractiveApp.h"

#include "platform/SingleInstance.h"
#include "shell/AppDelegate.h"
#include "shell/AppState.h"
#include "shell/Startup.h"
#include "shell/ui/AppCommands.h"
#include "shell/ui/MainWindow.h"

#include <QApplication>
#include <QMenuBar>
#include <QPalette>
#include <QStyleFactory>

namespace qv {

namespace {

// The program always draws dark, whatever the desktop's setting.
void applyDarkAppearance(QApplication& app)
{
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    const QColor window(0x1e, 0x1f, 0x24), base(0x16, 0x17, 0x1b), text(0xec, 0xec, 0xf0);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x2a, 0x2b, 0x31));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Highlight, QColor(0x5b, 0x8c, 0xff));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x8b, 0x93));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x6a, 0x6b, 0x73));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x6a, 0x6b, 0x73));
    app.setPalette(p);
}

} // namespace

int runInteractive(int argc, char** argv)
{
    QApplication app(argc, argv);
    setApplicationIdentity();

    platform::SingleInstance instance;
    if (instance.claim() != platform::SingleInstance::Claim::owner)
        return 0; // the running copy was asked to show its window

    // Closing the window leaves a background process that a reopen, the companion or a menu command revives.
    app.setQuitOnLastWindowClosed(false);
    applyDarkAppearance(app);

    AppState state;
    AppDelegate delegate(false);
    MainWindow window(state, delegate);
    AppCommands commands(state, delegate, [&window] { window.bringToFront(); });
    commands.buildMenus(window.menuBar(), &window);

    QObject::connect(&instance, &platform::SingleInstance::activateRequested, &window, [&] {
        if (delegate.shouldHandleReopen(window.isVisible()))
            window.bringToFront();
    });
    QObject::connect(&instance, &platform::SingleInstance::quitRequested, &app, &QCoreApplication::quit);
    QObject::connect(&delegate, &AppDelegate::activateRequested, &window, &MainWindow::bringToFront);

    delegate.launch();
    window.show();
    return app.exec();
}

} // namespace qv
