// drivehealth: the root side of the drive-health reading. Run through the elevator, it opens the NVMe
// controllers below the host root itself and prints the bridge's record in the reader's text form; it takes no
// arguments, so nothing the unprivileged side chose reaches it. Exit status 0 with a drive, 1 without.

#include "platform/HardwareBridge.h"
#include "platform/tools/Subcommands.h"

namespace qv::tools {

int drivehealth(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    if (!arguments.isEmpty()) {
        err << "usage: drivehealth\n";
        return usageStatus;
    }
    NVMeSMARTRecord record {};
    const int32_t result = readNVMeSMART(&record);
    out << QString::fromStdString(platform::nvmeReadingText(result, record));
    return result == 0 ? 0 : 1;
}

} // namespace qv::tools

QV_SYS_MODULE_ENTRY(drivehealth)
