/*
 * Builds the menu bar and carries out its commands. The Go menu is generated from goMenuOrder, and
 * each of its actions leads to open, which selects the module and then brings up the window. The
 * update check is only started here; its answer comes back through the updater's checkFinished
 * signal, which buildMenus connects to a message box.
 */
#include "shell/ui/AppCommands.h"

#include "core/AppEvents.h"
#include "core/Format.h"
#include "core/Preferences.h"
#include "shell/AppDelegate.h"
#include "shell/AppInfo.h"
#include "shell/AppState.h"
#include "shell/AppUpdater.h"
#include "shell/ui/SettingsView.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>

namespace qv {

// The state and the delegate are kept as references, so both must outlive this object. openWindow
// may be empty; the commands test it before calling.
AppCommands::AppCommands(AppState& state, AppDelegate& delegate, std::function<void()> openWindow, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_delegate(delegate)
    , m_openWindow(std::move(openWindow))
{ }

// The position of the null entry also decides the shortcuts: the nine modules before it get Ctrl+1
// to Ctrl+9. A tenth there would run past the digit keys.
const QList<std::optional<Module>>& AppCommands::goMenuOrder()
{
    static const QList<std::optional<Module>> order = {
        Module::dashboard,
        Module::careScan,
        Module::cleanup,
        Module::largeFiles,
        Module::duplicates,
        Module::similarImages,
        Module::privacy,
        Module::uninstaller,
        Module::updater,
        std::nullopt,
        Module::mailAttachments,
        Module::loginItems,
        Module::extensions,
        Module::spaceMap,
        Module::optimize,
        Module::status,
        Module::activity,
    };
    return order;
}

// Meant to be called once per object: another call would append to m_goActions again and connect a
// second result handler, showing two boxes per check.
void AppCommands::buildMenus(QMenuBar* bar, QWidget* aboutParent)
{
    // The application menu: About, the update check below it, and quitting (never deferred).
    QMenu* app = bar->addMenu(QStringLiteral("Quillotaver"));
    // The menu actions can outlive the parent widget; the guarded pointer then turns null and the
    // boxes open without a parent.
    QPointer<QWidget> parent(aboutParent);
    app->addAction(localized("关于 Quillotaver"), this, [parent] {
        QMessageBox::about(parent, localized("关于 Quillotaver"),
            fill(localized("Quillotaver {0}（{1}）"), { appShortVersion(), appBuildVersion() }));
    });
    QAction* check = app->addAction(localized("检查更新…"), this, &AppCommands::checkForUpdates);
    check->setObjectName(QStringLiteral("checkForUpdates"));
    app->addSeparator();
    QAction* settings = app->addAction(localized("设置…"), this, [] { openSettingsWindow(); });
    settings->setObjectName(QStringLiteral("openSettings"));
    // Ctrl+, as on every desktop; the standard key of preferences is empty on most Linux desktops.
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setMenuRole(QAction::PreferencesRole);
    app->addSeparator();
    QAction* quit = app->addAction(localized("退出 Quillotaver"), qApp, &QCoreApplication::quit);
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);

    QMenu* go = bar->addMenu(localized("前往"));
    go->setObjectName(QStringLiteral("goMenu"));
    int shortcut = 1;
    for (const std::optional<Module>& m : goMenuOrder()) {
        if (!m) {
            go->addSeparator();
            shortcut = 0; // the modules after the divider have no shortcut
            continue;
        }
        const Module module = *m;
        QAction* a = go->addAction(moduleTitle(module), this, [this, module] { open(module); });
        a->setObjectName(QStringLiteral("go-") + toString(module));
        if (shortcut > 0)
            a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + shortcut++)));
        // Dividers are not added, so indexes differ from goMenuOrder after the divider:
        // mailAttachments is 10 there and 9 here.
        m_goActions << a;
    }

    QMenu* help = bar->addMenu(localized("帮助"));
    help->addSeparator();
    QAction* replay = help->addAction(localized("重新查看首次引导"), this, &AppCommands::replayIntroduction);
    replay->setObjectName(QStringLiteral("replayIntroduction"));

    // With this as the context object, the connection ends when the commands are destroyed,
    // although the shared updater may live on.
    connect(&AppUpdater::shared(), &AppUpdater::checkFinished, this,
        [parent](AppUpdater::Outcome outcome, const QString& message) {
            if (outcome == AppUpdater::Outcome::failed || outcome == AppUpdater::Outcome::noFeed)
                QMessageBox::warning(parent, localized("检查更新"), message);
            else
                QMessageBox::information(parent, localized("检查更新"), message);
        });
}

void AppCommands::open(Module module)
{
    m_state.setModule(module);
    m_delegate.applyRegularUnlessScheduled();
    if (m_openWindow)
        m_openWindow();
}

void AppCommands::replayIntroduction()
{
    // Cleared before the window is asked to show, and the event is posted last, so whoever handles
    // either finds the introduction marked as not done.
    Preferences::shared().setOnboardingDone(false);
    if (m_openWindow)
        m_openWindow();
    AppEvents::shared().postShowOnboarding();
}

void AppCommands::checkForUpdates()
{
    AppUpdater::shared().checkForUpdates();
}

} // namespace qv
