#include "platform/HeapArenas.h"
#include "shell/Startup.h"
#include "shell/ui/InteractiveApp.h"

int main(int argc, char** argv)
{
    qv::platform::HeapArenas::limit();
    // Decided before any application object exists: neither these answers nor the headless run need a display.
    if (const std::optional<int> answered = qv::answerInformationalArguments(argc, argv))
        return *answered;
    return qv::isScheduledMode(argc, argv) ? qv::runHeadless(argc, argv) : qv::runInteractive(argc, argv);
}
