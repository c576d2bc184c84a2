#pragma once

#include <QStringList>

#include <optional>

namespace qv {

// Scheduled mode: any argument is exactly "--scheduled-clean". Decided before any application object exists,
// so the headless run needs no display.
bool isScheduledMode(const QStringList& arguments);
bool isScheduledMode(int argc, char** argv);

// The headless daily run: a core application, the launch sequence, the scheduled clean. Leaves the run's one
// line on standard error; status 0 only when nothing failed and the clean could run.
int runHeadless(int argc, char** argv);

// "--help"/"-h" and "--version" print their text to standard output, and an option that is neither the
// program's nor the toolkit's prints "未知选项 …" and the usage to standard error (status 2), before any
// application object exists (no display is needed); the status to exit with, or none when the start goes on.
std::optional<int> answerInformationalArguments(int argc, char** argv);
QString helpText();
QString versionText();

// Names and version shared by both modes.
void setApplicationIdentity();

} // namespace qv
