#pragma once

#include "shell/Module.h"

#include <QList>
#include <QObject>

#include <functional>

class QAction;
class QMenuBar;
class QWidget;

namespace qv {

class AppDelegate;
class AppState;

// The program's menu commands: the Go menu with every module, the update check and the replay of the
// introduction, beside quitting and the About box. Holds no state of its own.
class AppCommands : public QObject {
    Q_OBJECT
public:
    // openWindow shows the main window again (or brings it forward) and activates the program.
    AppCommands(AppState& state, AppDelegate& delegate, std::function<void()> openWindow, QObject* parent = nullptr);

    // The Go menu's modules in menu order; a null entry marks the divider.
    static const QList<std::optional<Module>>& goMenuOrder();

    void buildMenus(QMenuBar* bar, QWidget* aboutParent);
    const QList<QAction*>& goActions() const { return m_goActions; }

    void open(Module module);
    void replayIntroduction();
    void checkForUpdates();

private:
    AppState& m_state;
    AppDelegate& m_delegate;
    std::function<void()> m_openWindow;
    QList<QAction*> m_goActions;
};

} // namespace qv
