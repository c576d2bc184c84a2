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

// What a removal did with the space: "已释放 {0}" for bytes deleted for good, "已移到废纸篓 {0}，清空后释放"
// for bytes moved to the Trash (they are still on the disk), both joined for a mix; "已释放 0 字节" for none.
QString removedBytesText(qint64 deletedBytes, qint64 trashedBytes);

// A user text looked up for localisation, with the Chinese text as its own key; the host profile's words for
// the other platform's parts are applied to the result (never to values filled in later).
QString localized(const char* text);
QString localized(const QString& text);

// Plain substitution of "{0}", "{1}", "{2}" ... in order; a value is never re-scanned for placeholders.
QString fill(const QString& text, const QStringList& values);

} // namespace qv
