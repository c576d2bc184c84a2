#include "shell/Startup.h"
#include "shell/ui/InteractiveApp.h"

int main(int argc, char** argv)
{
    // Decided before any application object exists: the headless run must start without a display.
    return qv::isScheduledMode(argc, argv) ? qv::runHeadless(argc, argv) : qv::runInteractive(argc, argv);
}
