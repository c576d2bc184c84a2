/*
 * Converts activity records to and from their JSON form and builds new ones from removal reports.
 * Reading is strict: small helpers check the text of each date, UUID, number and identity, and one
 * bad field rejects the whole record. The restore map and its identities are stored apart and
 * matched by position, so writing and reading both walk the map in its key order. Changes to the
 * written form must therefore be made on both sides together.
 */
#include "core/ActivityRecord.h"

#include "core/Format.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>

#include <climits>
#include <cmath>
#include <limits>

namespace qv {

namespace {

struct KindName {
    ActivityRecord::Kind kind;
    const char* text;
};

// One table serves both directions. The texts are stored in files, so changing one makes existing
// records of that kind unreadable; a kind without a row would be written as an empty text, which
// fromJson rejects.
constexpr KindName kKinds[] = {
    { ActivityRecord::Kind::cleanup, "cleanup" },
    { ActivityRecord::Kind::uninstall, "uninstall" },
    { ActivityRecord::Kind::optimize, "optimize" },
    { ActivityRecord::Kind::careScan, "careScan" },
    { ActivityRecord::Kind::privacy, "privacy" },
    { ActivityRecord::Kind::duplicates, "duplicates" },
    { ActivityRecord::Kind::similarImages, "similarImages" },
    { ActivityRecord::Kind::largeFiles, "largeFiles" },
    { ActivityRecord::Kind::mail, "mail" },
    { ActivityRecord::Kind::loginItem, "loginItem" },
    { ActivityRecord::Kind::updater, "updater" },
};

std::optional<QDateTime> dateFromText(const QString& text)
{
    // Qt's ISO parser accepts more forms than the file allows, such as fractional seconds or no
    // zone, so the shape is checked first. The parser then catches impossible dates: 2025-02-30
    // fits the pattern but is not valid.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    // Offsets are normalized: 2025-01-31T16:30:00+08:00 becomes 08:30:00 UTC.
    return date.toUTC();
}

std::optional<QUuid> uuidFromText(const QString& text)
{
    // QUuid::fromString also takes braces and returns a null id for malformed text, so the shape
    // check is what tells failure from success.
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

// A JSON number that is a whole number within range, else none.
std::optional<qint64> integer(const QJsonValue& value, qint64 min, qint64 max)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // The upper bound is exclusive because 2^63 is exact as a double but one past the largest
    // qint64. Fractions fail the trunc test: 1.5 becomes 1 and differs.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -0x1p63 || d >= 0x1p63) // outside qint64
        return std::nullopt;
    // Going through the double would lose digits above 2^53: 9007199254740993 would come back as
    // 9007199254740992.
    const qint64 v = value.toInteger(); // exact when the document held an integer
    if (v < min || v > max)
        return std::nullopt;
    return v;
}

// One restore entry's identity in the file: "<device> <inode> <DeletionDate>", the date as written (the rest of
// the text); "" for an entry without one.
QString identityText(const platform::Trash::EntryIdentity* identity)
{
    if (!identity)
        return QString();
    // The date goes last because it is free text: the reader splits at the first two spaces and
    // keeps what follows, spaces included.
    return QString::number(identity->device) + u' ' + QString::number(identity->inode) + u' ' + identity->deletionDate;
}

// None when the text is malformed; an empty identity slot reads as an engaged optional holding none.
std::optional<std::optional<platform::Trash::EntryIdentity>> identityFromText(const QString& text)
{
    if (text.isEmpty())
        return std::optional<platform::Trash::EntryIdentity>();
    // Twenty digits is the length of the largest quint64. The dot matches line breaks too, so a
    // date text containing one is still taken whole.
    static const QRegularExpression form(
        QStringLiteral("^([0-9]{1,20}) ([0-9]{1,20}) (.*)$"), QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    bool deviceOk = false, inodeOk = false;
    const quint64 device = m.captured(1).toULongLong(&deviceOk);
    const quint64 inode = m.captured(2).toULongLong(&inodeOk);
    // The pattern limits length, not value: 99999999999999999999 has twenty digits but overflows,
    // and is refused here.
    if (!deviceOk || !inodeOk)
        return std::nullopt;
    return std::optional(platform::Trash::EntryIdentity { device, inode, m.captured(3) });
}

} // namespace

QString toString(ActivityRecord::Kind kind)
{
    for (const KindName& k : kKinds)
        if (k.kind == kind)
            return QString::fromLatin1(k.text);
    return QString();
}

std::optional<ActivityRecord::Kind> activityKindFromString(const QString& text)
{
    for (const KindName& k : kKinds)
        if (text == QLatin1String(k.text))
            return k.kind;
    return std::nullopt;
}

QString ActivityRecord::fileDate(const QDateTime& date)
{
    // The Z in the format is a literal, so the conversion to UTC must come first or local time
    // would be labelled as UTC. Milliseconds are dropped: 08:30:00.750 is written as 08:30:00Z, so
    // a fresh record can differ from its reread copy.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

QStringList ActivityRecord::identityTexts() const
{
    if (!restoreMap || !restoreIdentities || restoreIdentities->isEmpty())
        return {};
    QStringList texts;
    texts.reserve(restoreMap->size());
    // Walks the restore map, not the identities, so that each restore entry gets a slot. With
    // entries a, b and c and an identity for b alone, the result is an empty text, b's text and an
    // empty text.
    for (auto it = restoreMap->cbegin(); it != restoreMap->cend(); ++it) {
        const auto found = restoreIdentities->constFind(it.key());
        texts << identityText(found == restoreIdentities->constEnd() ? nullptr : &*found);
    }
    return texts;
}

QJsonObject ActivityRecord::toJson() const
{
    QJsonObject o;
    // Written without braces because uuidFromText refuses them; it accepts either letter case.
    o.insert(QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper());
    o.insert(QStringLiteral("date"), fileDate(date));
    o.insert(QStringLiteral("kind"), toString(kind));
    o.insert(QStringLiteral("title"), title);
    o.insert(QStringLiteral("detail"), detail);
    o.insert(QStringLiteral("freed"), freed);
    o.insert(QStringLiteral("itemCount"), itemCount);
    // An engaged but empty map is still written, as an empty object, and reads back as engaged.
    if (restoreMap) {
        QJsonObject map;
        for (auto it = restoreMap->cbegin(); it != restoreMap->cend(); ++it)
            map.insert(pathToText(it.key()), pathToText(it.value()));
        o.insert(QStringLiteral("restoreMap"), map);
    }
    if (restoredCount)
        o.insert(QStringLiteral("restoredCount"), *restoredCount);
    if (const QStringList texts = identityTexts(); !texts.isEmpty())
        o.insert(QStringLiteral("restoreIdentities"), QJsonArray::fromStringList(texts));
    if (unrestorableCount)
        o.insert(QStringLiteral("unrestorableCount"), *unrestorableCount);
    return o;
}

std::optional<ActivityRecord> ActivityRecord::fromJson(const QJsonObject& o)
{
    ActivityRecord r;
    const QJsonValue id = o.value(QStringLiteral("id"));
    const QJsonValue date = o.value(QStringLiteral("date"));
    const QJsonValue kind = o.value(QStringLiteral("kind"));
    const QJsonValue title = o.value(QStringLiteral("title"));
    const QJsonValue detail = o.value(QStringLiteral("detail"));
    // Types are checked up front because toString on a value of another type quietly gives an
    // empty string.
    if (!id.isString() || !date.isString() || !kind.isString() || !title.isString() || !detail.isString())
        return std::nullopt;
    std::optional<QUuid> uuid = uuidFromText(id.toString());
    std::optional<QDateTime> when = dateFromText(date.toString());
    std::optional<Kind> k = activityKindFromString(kind.toString());
    std::optional<qint64> freed = integer(
        o.value(QStringLiteral("freed")), std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    // The int limits make the narrowing cast below lossless; a count of 3000000000 is refused, not
    // wrapped.
    std::optional<qint64> count = integer(o.value(QStringLiteral("itemCount")), INT_MIN, INT_MAX);
    if (!uuid || !when || !k || !freed || !count)
        return std::nullopt;
    r.id = *uuid;
    r.date = *when;
    r.kind = *k;
    r.title = title.toString();
    r.detail = detail.toString();
    r.freed = *freed;
    r.itemCount = int(*count);

    const QJsonValue map = o.value(QStringLiteral("restoreMap"));
    if (map.isObject()) {
        QMap<Path, Path> m;
        const QJsonObject mo = map.toObject();
        for (auto it = mo.constBegin(); it != mo.constEnd(); ++it) {
            if (!it.value().isString())
                return std::nullopt;
            // Insertion sorts by Path, whatever order the JSON object had. Two keys that decode to
            // the same path would collapse into one entry, and the identity count would then no
            // longer fit.
            m.insert(pathFromText(it.key()), pathFromText(it.value().toString()));
        }
        r.restoreMap = m;
    } else if (!map.isUndefined() && !map.isNull()) {
        // Missing and null both mean no map; another type, such as an array, makes the record
        // invalid.
        return std::nullopt;
    }
    const QJsonValue restored = o.value(QStringLiteral("restoredCount"));
    if (!restored.isUndefined() && !restored.isNull()) {
        std::optional<qint64> n = integer(restored, INT_MIN, INT_MAX);
        if (!n)
            return std::nullopt;
        r.restoredCount = int(*n);
    }
    const QJsonValue identities = o.value(QStringLiteral("restoreIdentities"));
    if (identities.isArray()) {
        // One slot per restore entry, in the map's order.
        const QJsonArray entries = identities.toArray();
        // Needs the restore map read above. Without an equal count, slots could be paired with the
        // wrong paths.
        if (!r.restoreMap || entries.size() != r.restoreMap->size())
            return std::nullopt;
        QMap<Path, platform::Trash::EntryIdentity> m;
        auto former = r.restoreMap->cbegin();
        for (const QJsonValue& slot : entries) {
            if (!slot.isString())
                return std::nullopt;
            const std::optional<std::optional<platform::Trash::EntryIdentity>> identity
                = identityFromText(slot.toString());
            if (!identity)
                return std::nullopt;
            if (*identity)
                m.insert(former.key(), **identity);
            // Advances for empty slots as well, which keeps the following texts aligned with their
            // paths.
            ++former;
        }
        // An array of nothing but empty texts leaves the field absent, the same state as a record
        // without the key.
        if (!m.isEmpty())
            r.restoreIdentities = m;
    } else if (!identities.isUndefined() && !identities.isNull()) {
        return std::nullopt;
    }
    const QJsonValue unrestorable = o.value(QStringLiteral("unrestorableCount"));
    if (!unrestorable.isUndefined() && !unrestorable.isNull()) {
        // Unlike restoredCount, a negative number is refused here.
        std::optional<qint64> n = integer(unrestorable, 0, INT_MAX);
        if (!n)
            return std::nullopt;
        r.unrestorableCount = int(*n);
    }
    return r;
}

ActivityRecord ActivityRecord::fromRemoval(
    Kind kind, const QString& title, const QString& detailFormat, const CleanReport& report)
{
    // With 3 items removed and 1 failure, {0} becomes 3 and {1} becomes 1; the rest is left to
    // fromReport.
    return fromReport(kind, title,
        fill(detailFormat, { QString::number(report.removed.size()), QString::number(report.failures.size()) }),
        report);
}

ActivityRecord ActivityRecord::fromReport(
    Kind kind, const QString& title, const QString& detail, const CleanReport& report)
{
    ActivityRecord r;
    r.id = QUuid::createUuid();
    r.date = QDateTime::currentDateTimeUtc();
    r.kind = kind;
    r.title = title;
    r.detail = detail;
    r.freed = report.freed;
    r.itemCount = int(report.removed.size());
    // Empty maps leave the optionals absent, so toJson omits their keys and a run that trashed
    // nothing offers nothing to restore.
    if (!report.trashMap.isEmpty())
        r.restoreMap = report.trashMap;
    if (!report.trashIdentities.isEmpty())
        r.restoreIdentities = report.trashIdentities;
    return r;
}

} // namespace qv
