#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace qv {

// The panel's sections in the order their cards are shown; the raw value of each is its case name.
enum class HelperSection { protection, storage, memory, battery, cpu, network, devices };

QString toString(HelperSection section);
// Exactly the seven raw values; anything else is none.
std::optional<HelperSection> helperSectionFromString(const QString& text);
// Every section, in display order.
const QList<HelperSection>& allHelperSections();

} // namespace qv
