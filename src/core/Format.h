#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>

namespace qv {

// "yyyy-MM-dd HH:mm" in local time; "—" for none.
QString formatDateTime(const std::optional<QDateTime>& date);

// Decimal with the current locale's grouping.
QString formatCount(qint64 value);

// File-size style: decimal units; bytes and KB whole, MB one decimal, GB and above two, trailing zeros
// dropped; zero is a number; negative counts show as zero.
QString formatBytes(qint64 bytes);

// A user text looked up for localisation, with the Chinese text as its own key; the host profile's words for
// the other platform's parts are applied to the result (never to values filled in later).
QString localized(const char* text);
QString localized(const QString& text);

// Plain substitution of "{0}", "{1}", "{2}" ... in order; a value is never re-scanned for placeholders.
QString fill(const QString& text, const QStringList& values);

} // namespace qv
