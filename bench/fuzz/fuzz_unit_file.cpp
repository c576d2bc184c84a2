// Any bytes: the unit reader either gives a unit or none, and never crashes or hangs.
#include "platform/linux/UnitFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using qv::platform::UnitFile;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (auto unit = UnitFile::parse(bytes)) {
        (void)unit->execProgram();
        (void)unit->installed();
        (void)unit->restarts();
        if (auto program = unit->execProgram())
            (void)UnitFile::expandSpecifiers(
                *program, QStringLiteral("/home/u"), QStringLiteral("u"), QStringLiteral("1000"));
        unit->append(*unit);
        (void)unit->values(QStringLiteral("Service"), QStringLiteral("ExecStart"));
    }
    return 0;
}
