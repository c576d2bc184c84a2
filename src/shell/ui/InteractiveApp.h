#pragma once

namespace qv {

// The interactive program: one copy per session (a second start brings the first one's window back), a dark
// appearance, the main window and its menus. Returns the event loop's status.
int runInteractive(int argc, char** argv);

} // namespace qv
