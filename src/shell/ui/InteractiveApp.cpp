#include "shell/ui/InteractiveApp.h"

#include "core/Format.h"
#include "core/HistoryStore.h"
#include "kit/ConfirmRequest.h"
#include "kit/Fonts.h"
#include "kit/Paint.h"
#include "kit/ScrollBarStyle.h"
#include "kit/Theme.h"
#include "platform/SingleInstance.h"
#include "shell/AppDelegate.h"
#include "shell/AppState.h"
#include "shell/Startup.h"
#include "shell/ui/AppCommands.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/RootView.h"
#include "shell/ui/SettingsView.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QTranslator>

#include <memory>

namespace qv {

void applyInteractiveAppearance(QApplication& app)
{
    kit::installFonts();
    // The program always draws dark, whatever the desktop's setting: the kit's colours and the standard widgets'
    // palette (alerts, menus) both follow the dark appearance.
    Theme::setApplicationAppearance(Appearance::dark);
    app.setStyle(new kit::ScrollBarStyle); // Fusion, with thin scroll handles on clear tracks
    const QColor window = Theme::windowBackground().dark, base = Theme::surface().dark;
    const QColor text = Theme::textPrimary().dark, muted = Theme::textTertiary().dark;
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, Theme::panelFill().dark);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Highlight, Theme::selection().dark); // menus and selections in the brand violet
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, Theme::textSecondary().dark);
    p.setColor(QPalette::Disabled, QPalette::Text, muted);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, muted);
    app.setPalette(p);
}

void installQtTranslations(QApplication& app)
{
    // Qt's own texts (file dialogs, standard buttons) in the system's language, from the distribution's
    // translations of Qt; without them they stay English.
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale::system(), QStringLiteral("qt"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(translator);
    else
        delete translator;
}

AppState::EmptyTrashConfirmer emptyTrashAlert(MainWindow& window)
{
    return [&window](const EmptyTrashPrompt& prompt, std::function<void()> onFirstButton) {
        window.bringToFront();
        if (prompt.destructive) {
            // The kit's alert: the keyboard starts on "取消", and neither Return nor Space can empty the Trash.
            CleanConfirmRequest request(prompt.message, prompt.informativeText, prompt.confirmTitle, onFirstButton);
            std::unique_ptr<ConfirmAlert> alert(CleanConfirmRequest::makeAlert(request, &window));
            alert->exec();
            return;
        }
        // Only the way to the permission settings: nothing is deleted from here.
        QMessageBox box(QMessageBox::Information, QString(), prompt.message, QMessageBox::NoButton, &window);
        box.setInformativeText(prompt.informativeText);
        QPushButton* first = box.addButton(prompt.confirmTitle, QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(localized("取消"), QMessageBox::RejectRole);
        box.setDefaultButton(first);
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() == first)
            onFirstButton();
    };
}

int runInteractive(int argc, char** argv)
{
    kit::prepareFontsEarly();
    kit::startPoolThreads();
    QApplication app(argc, argv);
    setApplicationIdentity();
    installQtTranslations(app);

    platform::SingleInstance instance;
    if (instance.claim() != platform::SingleInstance::Claim::owner)
        return 0; // the running copy was asked to show its window

    // Closing the window leaves a background process that a reopen, the companion or a menu command revives.
    app.setQuitOnLastWindowClosed(false);
    applyInteractiveAppearance(app);

    AppState state;
    AppDelegate delegate(false);
    MainWindow window(state, delegate);
    state.setEmptyTrashConfirmer(emptyTrashAlert(window));
    AppCommands commands(state, delegate, [&window] { window.bringToFront(); });
    commands.buildMenus(window.menuBar(), &window);
    setSettingsMainWindowOpener([&window, &delegate] {
        delegate.applyRegularUnlessScheduled();
        window.bringToFront();
    });
    // The root view decides when the companion's request is fresh enough; the settings window opens here.
    QObject::connect(window.rootView(), &RootView::openSettingsRequested, &window, [] { openSettingsWindow(); });

    QObject::connect(&instance, &platform::SingleInstance::activateRequested, &window, [&] {
        if (delegate.shouldHandleReopen(window.isVisible()))
            window.bringToFront();
    });
    QObject::connect(&instance, &platform::SingleInstance::quitRequested, &app, &QCoreApplication::quit);
    QObject::connect(&delegate, &AppDelegate::activateRequested, &window, &MainWindow::bringToFront);

    delegate.launch();
    window.show();
    const int code = app.exec();
    // A folder moved to the Trash just before quitting is still being measured: its bytes go into the history,
    // with the window already gone.
    window.hide();
    HistoryStore::waitForSharedFigures(5000);
    return code;
}

} // namespace qv
