// Any bytes: the reader either gives an entry or none, and never crashes or hangs.
#include "platform/linux/DesktopEntry.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using qv::platform::DesktopEntry;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const auto& entry : { DesktopEntry::parse(bytes), DesktopEntry::parseKeyFile(bytes) }) {
        if (!entry)
            continue;
        (void)entry->localized(QStringLiteral("Name"), { QStringLiteral("zh_CN"), QStringLiteral("zh") });
        (void)entry->execArguments();
        (void)entry->noDisplay();
        for (const QString& g : entry->groups())
            (void)entry->value(QStringLiteral("ExecStart"), g);
    }
    return 0;
}
