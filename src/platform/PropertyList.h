#pragma once

#include "platform/PathText.h"

#include <QByteArray>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace qv::platform::PropertyList {

// Files larger than this are not read at all: a property list we need is never near it.
inline constexpr qint64 maxBytes = 1 << 20;
// Deeper nesting than this is treated as malformed, so hostile input cannot exhaust the stack.
inline constexpr int maxDepth = 128;

// Decodes an XML or binary property list, or the "strings" text of a localisation table, into plain values:
// dictionary -> QVariantMap, array -> QVariantList, string -> QString, integer -> qint64, real -> double,
// boolean -> bool, date -> QDateTime (UTC), data -> QByteArray, uid -> QVariantMap {"CF$UID": qint64}.
// Anything malformed, too large or too deep gives none.
std::optional<QVariant> parse(const QByteArray& bytes);

// Reads and decodes a file; none when it is missing, unreadable, not a regular file, larger than maxBytes or
// malformed.
std::optional<QVariant> read(const Path& path);

// read() whose top level must be a dictionary.
std::optional<QVariantMap> readDictionary(const Path& path);

// The value under key when it is text (empty text included).
std::optional<QString> text(const QVariantMap& dict, const QString& key);
// The value under key when it is a list whose every element is text.
std::optional<QStringList> textList(const QVariantMap& dict, const QString& key);

// Reads a whole small file: none when missing, not regular, unreadable or larger than limit.
std::optional<QByteArray> readSmallFile(const Path& path, qint64 limit);

} // namespace qv::platform::PropertyList
