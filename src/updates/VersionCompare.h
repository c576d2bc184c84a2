#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Free-form version texts from other vendors (1.2.10, 2.0b3, 5.1 (1234), "—"): a dotted numeric head compared
// number by number, ties settled by the rest, token by token. Pure text work; "numeric" is any code point that
// Unicode classes as a number, though only ASCII digits give a value.
namespace qv::UpdateChecker {

struct ParsedVersion {
    QList<qint64> components; // the dotted head; a piece that is not a 64-bit decimal reads as 0
    QString suffix; // from the first character that is neither numeric nor "." on, unchanged

    bool operator==(const ParsedVersion&) const = default;
};

ParsedVersion parseVersion(const QString& text);
// Maximal runs of numeric and of other code points, in order.
QStringList tokenize(const QString& text);
// Two lower-cased suffixes: -1, 0 or +1.
int compareTokens(const QString& a, const QString& b);
// +1 when a is newer than b, -1 when older, 0 when they count as equal.
int compareVersions(const QString& a, const QString& b);

} // namespace qv::UpdateChecker
