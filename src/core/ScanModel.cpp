/*
 * Turns the JSON rule table into ScanRule values and back, and hashes rules and findings.
 * decodeTable() parses the document and gives each row to fromJson(), which takes its keys through
 * the small typed readers; the first bad value ends the decoding, and its message goes out through
 * the optional error pointer. builtInRules() sends the resource named by the current profile down
 * the same path. The enum texts that toJson() writes are the ones the FromString functions accept,
 * so both directions have to change together.
 */
#include "core/ScanModel.h"

#include "platform/Profile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <mutex>

namespace qv {

// Whatever is not safe is written as caution, so a further Risk value needs its own branch here
// and in riskFromString().
QString toString(Risk risk)
{
    return risk == Risk::safe ? QStringLiteral("safe") : QStringLiteral("caution");
}

// The match is exact and case-sensitive: "Safe" or an empty text gives none rather than a default.
std::optional<Risk> riskFromString(const QString& text)
{
    if (text == QLatin1String("safe"))
        return Risk::safe;
    if (text == QLatin1String("caution"))
        return Risk::caution;
    return std::nullopt;
}

QString toString(ItemKind kind)
{
    return kind == ItemKind::entries ? QStringLiteral("entries") : QStringLiteral("files");
}

std::optional<ItemKind> itemKindFromString(const QString& text)
{
    if (text == QLatin1String("entries"))
        return ItemKind::entries;
    if (text == QLatin1String("files"))
        return ItemKind::files;
    return std::nullopt;
}

namespace {

// The constant false lets a reader set the message and leave in one expression. Callers that
// return an optional ignore it and return none themselves.
bool fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

// An absent optional key leaves `out` untouched, which is how the defaults of ScanRule (icon
// "trash", for example) survive a row that does not name them. A JSON null counts as present and
// is refused as not being text.
bool readString(const QJsonObject& row, const char* key, bool required, QString& out, QString* error)
{
    auto it = row.find(QLatin1String(key));
    if (it == row.end())
        return required ? fail(error, QStringLiteral("missing key %1").arg(QLatin1String(key))) : true;
    if (!it->isString())
        return fail(error, QStringLiteral("%1 is not text").arg(QLatin1String(key)));
    out = it->toString();
    return true;
}

// There is no required form: without the key the field keeps its default. Text such as "true" is
// refused, not converted.
bool readBool(const QJsonObject& row, const char* key, bool& out, QString* error)
{
    auto it = row.find(QLatin1String(key));
    if (it == row.end())
        return true;
    if (!it->isBool())
        return fail(error, QStringLiteral("%1 is not a Boolean").arg(QLatin1String(key)));
    out = it->toBool();
    return true;
}

// A JSON number that is a whole number within the range of T.
template <typename T> bool readWhole(const QJsonObject& row, const char* key, std::optional<T>& out, QString* error)
{
    auto it = row.find(QLatin1String(key));
    // Unlike in the text and Boolean readers, an explicit null means the same as an absent key.
    if (it == row.end() || it->isNull())
        return true;
    if (!it->isDouble())
        return fail(error, QStringLiteral("%1 is not a number").arg(QLatin1String(key)));
    double d = it->toDouble();
    // The cast drops the fraction, so 30.5 becomes 30, differs from the original and is refused.
    // 3000000000 is whole but beyond an int, so it is refused for minAgeDays yet accepted for
    // minSize. Negative whole numbers pass.
    if (d != double(qint64(d)) || d < double(std::numeric_limits<T>::min())
        || d > double(std::numeric_limits<T>::max()))
        return fail(error, QStringLiteral("%1 is not a whole number").arg(QLatin1String(key)));
    out = T(d);
    return true;
}

} // namespace

std::optional<ScanRule> ScanRule::fromJson(const QJsonObject& row, QString* error)
{
    ScanRule r;
    // The chain stops at its first failure, so `error` names the first bad key: a row without id
    // and name reports id.
    if (!readString(row, "id", true, r.id, error) || !readString(row, "name", true, r.name, error)
        || !readString(row, "subtitle", false, r.subtitle, error) || !readString(row, "icon", false, r.icon, error)
        || !readString(row, "group", false, r.group, error))
        return std::nullopt;
    QString riskText;
    if (!readString(row, "risk", false, riskText, error))
        return std::nullopt;
    // Presence is tested separately because an absent key leaves riskText empty, which
    // riskFromString() would refuse. Absent keeps the default; present but empty is an error.
    if (row.contains(QLatin1String("risk"))) {
        auto risk = riskFromString(riskText);
        if (!risk) {
            fail(error, QStringLiteral("unknown risk %1").arg(riskText));
            return std::nullopt;
        }
        r.risk = *risk;
    }
    if (!readBool(row, "requiresAdmin", r.requiresAdmin, error))
        return std::nullopt;
    auto paths = row.find(QLatin1String("paths"));
    // The key is required, but an empty list passes and gives a rule without paths.
    if (paths == row.end() || !paths->isArray()) {
        fail(error, QStringLiteral("paths missing or not a list"));
        return std::nullopt;
    }
    for (const QJsonValue& v : paths->toArray()) {
        if (!v.isString()) {
            fail(error, QStringLiteral("a path is not text"));
            return std::nullopt;
        }
        r.paths.append(v.toString());
    }
    QString kindText;
    if (!readString(row, "kind", false, kindText, error))
        return std::nullopt;
    if (row.contains(QLatin1String("kind"))) {
        auto kind = itemKindFromString(kindText);
        if (!kind) {
            fail(error, QStringLiteral("unknown kind %1").arg(kindText));
            return std::nullopt;
        }
        r.kind = *kind;
    }
    if (!readWhole(row, "minAgeDays", r.minAgeDays, error) || !readWhole(row, "minSize", r.minSize, error)
        || !readBool(row, "defaultSelected", r.defaultSelected, error))
        return std::nullopt;
    return r;
}

QJsonObject ScanRule::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("subtitle"), subtitle);
    o.insert(QStringLiteral("icon"), icon);
    o.insert(QStringLiteral("group"), group);
    o.insert(QStringLiteral("risk"), toString(risk));
    o.insert(QStringLiteral("requiresAdmin"), requiresAdmin);
    o.insert(QStringLiteral("paths"), QJsonArray::fromStringList(paths));
    o.insert(QStringLiteral("kind"), toString(kind));
    // The two optional limits are written only when set; fromJson() reads the absent key back as
    // no limit.
    if (minAgeDays)
        o.insert(QStringLiteral("minAgeDays"), *minAgeDays);
    // A double holds whole numbers exactly up to 2^53, far above usual file sizes in bytes.
    if (minSize)
        o.insert(QStringLiteral("minSize"), double(*minSize));
    o.insert(QStringLiteral("defaultSelected"), defaultSelected);
    return o;
}

std::optional<QList<ScanRule>> ScanRule::decodeTable(const QByteArray& json, QString* error)
{
    QJsonParseError pe;
    QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isArray()) {
        // The parser's own text is used for malformed JSON; a well-formed document whose top level
        // is, say, an object gets "not a list".
        if (error)
            *error = pe.error != QJsonParseError::NoError ? pe.errorString() : QStringLiteral("not a list");
        return std::nullopt;
    }
    QList<ScanRule> rules;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject()) {
            if (error)
                *error = QStringLiteral("a row is not an object");
            return std::nullopt;
        }
        auto rule = fromJson(v.toObject(), error);
        // One bad row discards the rows decoded before it, so a caller never works with part of a
        // table. fromJson() has already set the message.
        if (!rule)
            return std::nullopt;
        rules.append(*rule);
    }
    return rules;
}

const QList<ScanRule>& ScanRule::builtInRules()
{
    // Function-local static: initialised once per process, thread-safe, and a failure is cached too.
    static const QList<ScanRule> table = [] {
        QFile file(platform::Profile::current().ruleTableResource);
        if (!file.open(QIODevice::ReadOnly))
            return QList<ScanRule>();
        return decodeTable(file.readAll()).value_or(QList<ScanRule>());
    }();
    return table;
}

// Combines the same fields that operator== compares. Equal rules must hash equally, so a field
// left out of the comparison must stay out of here too.
size_t qHash(const ScanRule& r, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, r.id);
    seed = combine(seed, r.name);
    seed = combine(seed, r.subtitle);
    seed = combine(seed, r.icon);
    seed = combine(seed, r.group);
    seed = combine(seed, int(r.risk));
    seed = combine(seed, r.requiresAdmin);
    // Order counts, as it does when two string lists are compared.
    for (const QString& p : r.paths)
        seed = combine(seed, p);
    seed = combine(seed, int(r.kind));
    // -1 stands for an absent limit. A rule whose limit really is -1 merely shares the hash, and
    // operator== still tells the two apart.
    seed = combine(seed, r.minAgeDays.value_or(-1));
    seed = combine(seed, r.minSize.value_or(-1));
    seed = combine(seed, r.defaultSelected);
    return seed;
}

size_t qHash(const ScanEntry& e, size_t seed)
{
    QtPrivate::QHashCombine combine;
    // The byte array borrows the path's characters instead of copying them, which holds because it
    // is used up within this statement while `e` is alive.
    seed = combine(seed, QByteArray::fromRawData(e.url.native().data(), qsizetype(e.url.native().size())));
    seed = combine(seed, e.size);
    // QDateTime compares by instant, so hashing the milliseconds since the epoch gives equal times
    // in different zones the same value.
    seed = combine(seed, e.modified ? e.modified->toMSecsSinceEpoch() : -1);
    seed = combine(seed, e.isDirectory);
    return seed;
}

} // namespace qv
