/*
 * Converts the panel's sections to and from their text names and supplies their display order.
 * Reading a name walks the ordered list and compares with toString, so a new section needs an
 * entry in both: without the list entry its name is not recognised.
 */
#include "companion/monitor/HelperSection.h"

namespace qv {

const QList<HelperSection>& allHelperSections()
{
    // Built on first use and kept for the program's life, so the returned reference stays valid.
    static const QList<HelperSection> all { HelperSection::protection, HelperSection::storage, HelperSection::memory,
        HelperSection::battery, HelperSection::cpu, HelperSection::network, HelperSection::devices };
    return all;
}

QString toString(HelperSection section)
{
    switch (section) {
    case HelperSection::protection:
        return QStringLiteral("protection");
    case HelperSection::storage:
        return QStringLiteral("storage");
    case HelperSection::memory:
        return QStringLiteral("memory");
    case HelperSection::battery:
        return QStringLiteral("battery");
    case HelperSection::cpu:
        return QStringLiteral("cpu");
    case HelperSection::network:
        return QStringLiteral("network");
    case HelperSection::devices:
        return QStringLiteral("devices");
    }
    return QStringLiteral("protection");
}

std::optional<HelperSection> helperSectionFromString(const QString& text)
{
    for (HelperSection s : allHelperSections()) {
        if (toString(s) == text)
            return s;
    }
    return std::nullopt;
}

} // namespace qv
