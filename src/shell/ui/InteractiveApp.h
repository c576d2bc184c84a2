#pragma once

#include "shell/AppState.h"

class QApplication;

namespace qv {

class MainWindow;

// The interactive program: one copy per session (a second start brings the first one's window back), a dark
// appearance, the main window and its menus. Returns the event loop's status.
int runInteractive(int argc, char** argv);

// The application fonts and the dark appearance, for the kit's colours and the standard widgets alike.
void applyInteractiveAppearance(QApplication& app);
// Loads Qt's own translations for the system locale, when the distribution has them.
void installQtTranslations(QApplication& app);

// The modal alert of the Trash-emptying flow, in front of the brought-back main window: the kit's confirmation
// for emptying (the keyboard starts on "取消"; Return never empties), a plain alert for the way to the
// permission settings.
AppState::EmptyTrashConfirmer emptyTrashAlert(MainWindow& window);

} // namespace qv
