#pragma once

#include <QStringList>

namespace qv {

// Scheduled mode: any argument is exactly "--scheduled-clean". Decided before any application object exists,
// so the headless run needs no display.
bool isScheduledMode(const QStringList& arguments);
bool isScheduledMode(int argc, char** argv);

// The headless daily run: a core application, the launch sequence, the scheduled clean; status 0.
int runHeadless(int argc, char** argv);

// Names and version shared by both modes.
void setApplicationIdentity();

} // namespace qv
