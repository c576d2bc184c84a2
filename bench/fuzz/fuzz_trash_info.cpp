// Any bytes: the .trashinfo reader either gives an entry or none; an entry it gives is written and read back equal.
#include "platform/Trash.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<qv::platform::Trash::TrashInfo> info = qv::platform::Trash::parseTrashInfo(bytes);
    if (!info)
        return 0;
    const QDateTime when = info->deletionDate.value_or(QDateTime(QDate(2025, 1, 31), QTime(8, 30)));
    const std::optional<qv::platform::Trash::TrashInfo> again
        = qv::platform::Trash::parseTrashInfo(qv::platform::Trash::encodeTrashInfo(info->path, when));
    if (!again || again->path != info->path)
        std::abort();
    return 0;
}
