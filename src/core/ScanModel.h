#pragma once

#include "platform/PathText.h"
#include "platform/Trash.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

enum class Risk { safe, caution };
QString toString(Risk risk);
std::optional<Risk> riskFromString(const QString& text);

enum class ItemKind { entries, files };
QString toString(ItemKind kind);
std::optional<ItemKind> itemKindFromString(const QString& text);

// One cleanup rule of the rule table.
struct ScanRule {
    QString id;
    QString name;
    QString subtitle;
    QString icon = QStringLiteral("trash");
    QString group = QStringLiteral("系统垃圾");
    Risk risk = Risk::safe;
    bool requiresAdmin = false;
    QStringList paths;
    ItemKind kind = ItemKind::entries;
    std::optional<int> minAgeDays;
    std::optional<qint64> minSize;
    bool defaultSelected = true;

    bool operator==(const ScanRule&) const = default;

    // Strict decoding of one table row; none on a missing required key, a wrong type or an unknown enum text.
    static std::optional<ScanRule> fromJson(const QJsonObject& row, QString* error = nullptr);
    QJsonObject toJson() const;

    // The rule table in resource order, decoded at most once per process. Empty when the resource is missing
    // or any row fails to decode.
    static const QList<ScanRule>& builtInRules();
    // Decodes a whole table document; none when any row fails.
    static std::optional<QList<ScanRule>> decodeTable(const QByteArray& json, QString* error = nullptr);
};
size_t qHash(const ScanRule& rule, size_t seed = 0);

// One finding: the unit every scanner produces and the deletion engine consumes.
struct ScanEntry {
    Path url;
    qint64 size = 0;
    std::optional<QDateTime> modified;
    bool isDirectory = false;

    bool operator==(const ScanEntry&) const = default;
};
size_t qHash(const ScanEntry& entry, size_t seed = 0);

// The removal entries of found files (anything with a url, a size and an optional modified date).
template <class File> QList<ScanEntry> scanEntriesOf(const QList<File>& files)
{
    QList<ScanEntry> entries;
    entries.reserve(files.size());
    for (const File& f : files)
        entries.append(ScanEntry { f.url, f.size, f.modified, false });
    return entries;
}

struct RuleResult {
    ScanRule rule;
    QList<ScanEntry> entries; // largest first, at most 300
    qint64 totalSize = 0; // of every accepted finding, also beyond the first 300
    int skipped = 0;
    bool truncated = false;

    const QString& id() const { return rule.id; }
};

struct CleanFailure {
    Path path;
    QString reason;
    bool operator==(const CleanFailure&) const = default;
};

struct CleanReport {
    qint64 freed = 0; // allocated bytes of what was removed, measured right before each removal
    QList<Path> removed;
    QList<CleanFailure> failures;
    int skipped = 0;
    QMap<Path, Path> trashMap; // former path -> path inside the Trash
    QMap<Path, platform::Trash::EntryIdentity> trashIdentities; // former path -> what its Trash entry was made as
    qint64 trashedBytes = 0; // the part of freed that went to the Trash
    // Folders moved to the Trash are measured there after the report comes back (former path -> allocated
    // bytes); until Cleaner::settled folds them in, their bytes are in neither figure above. Absent: all known.
    std::optional<QFuture<QMap<Path, qint64>>> pendingSizes;

    bool sizesPending() const { return pendingSizes.has_value(); }
};

} // namespace qv
