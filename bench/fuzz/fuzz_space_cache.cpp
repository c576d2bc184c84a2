// Any bytes as a cached scan record and as the cache's index: either a value or none, never a crash or a hang.
#include "spacemap/SpaceCacheCoding.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (auto s = qv::SpaceCacheCoding::decodeRecord(bytes)) {
        // What was read must encode again.
        (void)qv::SpaceCacheCoding::encodeRecord(*s);
    }
    if (auto index = qv::SpaceCacheCoding::decodeIndex(bytes))
        (void)qv::SpaceCacheCoding::encodeIndex(*index);
    return 0;
}
