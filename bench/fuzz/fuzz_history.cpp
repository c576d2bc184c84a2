// Any bytes: the history decoder either gives records or none; what it gives writes a file that reads back and
// writes the same bytes again.
#include "core/HistoryStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QList<qv::ActivityRecord>> records = qv::HistoryStore::decode(bytes);
    if (!records)
        return 0;
    const QByteArray written = qv::HistoryStore::encode(*records);
    const std::optional<QList<qv::ActivityRecord>> again = qv::HistoryStore::decode(written);
    if (!again || qv::HistoryStore::encode(*again) != written)
        std::abort();
    return 0;
}
