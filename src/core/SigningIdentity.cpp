/*
 * Reads a bundle's signing details and takes names and identifiers apart. signingInfo answers from
 * a process-wide cache keyed by the standardized path; on a miss it calls readSigningInfo and
 * stores whatever came back, an empty answer included. The cache's table and queue are shared
 * between threads and touched only under its mutex. The name and identifier functions work on
 * their argument alone.
 */
#include "core/SigningIdentity.h"

#include "platform/PropertyList.h"
#include "platform/standin/CodeSigning.h"

#include <QHash>
#include <QRegularExpression>

#include <deque>
#include <mutex>

namespace qv::AppIdentity {

namespace {

// Whenever the lock is free, both containers hold the same keys, each of them once in the queue.
struct SigningCache {
    std::mutex lock;
    QHash<QByteArray, SigningInfo> entries;
    std::deque<QByteArray> order; // insertion order, for dropping the oldest
};

SigningCache& cache()
{
    static SigningCache c;
    return c;
}

QByteArray keyOf(const Path& p)
{
    return QByteArray::fromStdString(p.native());
}

} // namespace

Path standardizedPath(const Path& bundle)
{
    Path p = bundle.lexically_normal();
    std::string s = p.native();
    // Normalising keeps a trailing slash, so "/a/b/" would otherwise get a second cache entry
    // beside "/a/b". The size test leaves "/" whole.
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return Path(s);
}

SigningInfo readSigningInfo(const Path& bundle)
{
    SigningInfo out;
    const auto info = platform::CodeSigning::copySigningInformation(bundle);
    if (!info)
        return out;
    if (auto team = platform::PropertyList::text(*info, QStringLiteral("teamid")); team && !team->isEmpty())
        out.teamID = *team;
    const QVariant ent = info->value(QStringLiteral("entitlements"));
    if (ent.typeId() == QMetaType::QVariantMap)
        out.groupIDs
            = platform::PropertyList::textList(ent.toMap(), QStringLiteral("com.apple.security.application-groups"))
                  .value_or(QStringList());
    return out;
}

SigningInfo signingInfo(const Path& bundle)
{
    const Path key = standardizedPath(bundle);
    const QByteArray k = keyOf(key);
    SigningCache& c = cache();
    {
        std::scoped_lock guard(c.lock);
        auto it = c.entries.constFind(k);
        if (it != c.entries.constEnd())
            return *it;
    }
    // Read outside the lock so a slow lookup never holds up others.
    SigningInfo info = readSigningInfo(key);
    std::scoped_lock guard(c.lock);
    // Two threads can miss the same key and both arrive here. Only the first queues it, as a
    // duplicate in the queue would later evict the key too early; the later answer replaces the
    // earlier one.
    if (!c.entries.contains(k)) {
        c.order.push_back(k);
        while (c.order.size() > size_t(signingCacheCapacity)) {
            c.entries.remove(c.order.front());
            c.order.pop_front();
        }
    }
    c.entries.insert(k, info);
    return info;
}

QString strippingVersion(const QString& name)
{
    // The blank before the digits is required: "App 1.2.3 " becomes "App", while "App2" and "2048"
    // stay whole.
    static const QRegularExpression version(
        QStringLiteral("\\s+\\d+(\\.\\d+)*\\s*$"), QRegularExpression::UseUnicodePropertiesOption);
    QString s = name;
    s.remove(version);
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && blank(s.at(start)))
        ++start;
    while (end > start && blank(s.at(end - 1)))
        --end;
    return s.mid(start, end - start);
}

TeamSplit splitTeamPrefix(const QString& identifier)
{
    const qsizetype dot = identifier.indexOf(u'.');
    // In "ABCDE12345.rest" the first dot is at index 10 and the remainder starts at 11. A text
    // without a dot gives -1 and also comes back whole.
    if (dot != 10)
        return { identifier, std::nullopt };
    const QStringView head = QStringView(identifier).first(dot);
    for (QChar c : head)
        if (!c.isUpper() && !c.isNumber())
            return { identifier, std::nullopt };
    return { identifier.mid(dot + 1), head.toString() };
}

std::optional<QString> vendorWord(const QString& bundleID)
{
    const QStringList parts = bundleID.split(u'.', Qt::SkipEmptyParts);
    // Empty parts are not counted, so "com..acme" has two parts and gives nothing, while
    // "com.acme.app" gives "acme".
    if (parts.size() < 3)
        return std::nullopt;
    const QString& word = parts.at(1);
    if (word.size() < 2)
        return std::nullopt;
    const QString lower = word.toLower();
    if (lower == QLatin1String("apple") || lower == QLatin1String("google") || lower == QLatin1String("microsoft"))
        return std::nullopt;
    return word;
}

} // namespace qv::AppIdentity
