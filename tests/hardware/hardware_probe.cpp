// Run by the readings test as an unprivileged user: purges and reads the drive below QUILLOTAVER_HOST_ROOT,
// then prints "<success>\t<message>\t<readNVMeSMART result>".
#include "hardware/HardwareReadings.h"
#include "platform/HardwareBridge.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qv::MemoryPurgeOutcome outcome = qv::runMemoryPurge();
    NVMeSMARTRecord record {};
    const int32_t drive = readNVMeSMART(&record);
    std::printf("%d\t%s\t%d\n", outcome.success ? 1 : 0, outcome.message.toUtf8().constData(), int(drive));
    return 0;
}
