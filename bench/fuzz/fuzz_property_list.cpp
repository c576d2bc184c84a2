// Any bytes: the reader either gives a value or none, and never crashes or hangs.
#include "platform/PropertyList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (auto v = qv::platform::PropertyList::parse(bytes); v && v->typeId() == QMetaType::QVariantMap) {
        const QVariantMap m = v->toMap();
        (void)qv::platform::PropertyList::text(m, QStringLiteral("CFBundleIdentifier"));
        (void)qv::platform::PropertyList::textList(m, QStringLiteral("ProgramArguments"));
    }
    return 0;
}
