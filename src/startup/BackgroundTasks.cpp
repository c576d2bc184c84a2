/*
 * Turns the text dump of background items into a sorted list of rows. Each piece of text is read
 * into a Record, its target is made a plain path, and records are dropped by path, type and system
 * prefix before a key removes duplicates. The disk is touched only to see whether a target exists.
 */
#include "startup/BackgroundTasks.h"

#include "platform/PathText.h"
#include "platform/Profile.h"

#include <QCollator>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <filesystem>

namespace qv::LoginItems {

namespace {

// A carriage return is trimmed at the end only, which lets text with CRLF line ends, split at the
// line feed, read the same.
QString trimBlanks(const QString& s)
{
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && (s[from] == u' ' || s[from] == u'\t'))
        ++from;
    while (to > from && (s[to - 1] == u' ' || s[to - 1] == u'\t' || s[to - 1] == u'\r'))
        --to;
    return s.mid(from, to - from);
}

struct Record {
    QString name;
    QString type;
    QString disposition;
    QString target;
    QString identifier;
};

// Fields that are absent or "(null)" stay empty. If a field is repeated, its last usable value
// wins.
Record readRecord(const QString& piece)
{
    Record r;
    for (const QString& raw : piece.split(u'\n')) {
        const QString line = trimBlanks(raw);
        if (line.startsWith(QLatin1String("Name:"))) {
            const QString value = trimBlanks(line.mid(5));
            if (value != QLatin1String("(null)"))
                r.name = value;
        } else if (line.startsWith(QLatin1String("Type:"))) {
            const QString value = trimBlanks(line.mid(5));
            // The code in brackets is cut off, so "developer (0x20)" becomes "developer" and can
            // be compared and used in the key.
            const qsizetype cut = value.indexOf(QLatin1String(" ("));
            r.type = cut >= 0 ? trimBlanks(value.left(cut)) : value;
        } else if (line.startsWith(QLatin1String("Disposition:"))) {
            r.disposition = line;
        } else if (line.startsWith(QLatin1String("URL:"))) {
            const QString value = trimBlanks(line.mid(4));
            if (value != QLatin1String("(null)"))
                r.target = value;
        } else if (line.startsWith(QLatin1String("Identifier:"))) {
            const QString value = trimBlanks(line.mid(11));
            if (value != QLatin1String("(null)"))
                r.identifier = value;
        }
    }
    return r;
}

QString targetPath(const QString& target)
{
    if (!target.startsWith(QLatin1String("file://")))
        return target;
    const QUrl url(target, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile())
        return target;
    QString path = url.toLocalFile();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QString lastComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

QList<BackgroundTaskItem> parseBackgroundTasks(const QString& text)
{
    const QStringList systemPrefixes = platform::Profile::current().backgroundTaskSystemPrefixes;
    // Here a record is a unit, and units share programs (every getty runs agetty): the unit keys the row.
    const bool byUnit = platform::Profile::current().kind == platform::Profile::Kind::linux;
    QSet<QString> seen;
    QList<BackgroundTaskItem> out;
    // Text before the first record forms a piece as well; without an absolute target it is dropped
    // like any other.
    for (const QString& piece : text.split(QStringLiteral("\n #"))) {
        const Record r = readRecord(piece);
        const QString path = targetPath(r.target);
        if (path.isEmpty() || !path.startsWith(u'/'))
            continue;
        if (r.type == QLatin1String("developer") || r.type == QLatin1String("smart card"))
            continue;
        if (std::any_of(systemPrefixes.cbegin(), systemPrefixes.cend(),
                [&](const QString& prefix) { return path.startsWith(prefix); }))
            continue;
        BackgroundTaskItem item;
        // Two units running /sbin/agetty keep separate rows this way; keyed by path they would
        // merge. A unit record without an identifier falls back to the path.
        if (byUnit && !r.identifier.isEmpty()) {
            item.identifier = r.identifier;
            item.id = r.identifier + u'|' + r.type;
        } else {
            item.id = path + u'|' + r.type;
        }
        if (seen.contains(item.id))
            continue;
        seen.insert(item.id);
        item.name = r.name.isEmpty() ? lastComponent(path) : r.name;
        item.type = r.type;
        // The bracket is part of the test: "[enabled, allowed]" counts as enabled, "[disabled,
        // allowed]" does not.
        item.enabled = r.disposition.contains(QLatin1String("[enabled"));
        item.path = path;
        std::error_code ec;
        // The error_code form does not throw; if the check itself fails, it returns false and the
        // target is shown as missing.
        item.targetMissing = !std::filesystem::exists(pathFromUtf8(path), ec);
        out.append(std::move(item));
    }
    // The C locale brings no language's sorting rules, so US English stands in for it.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Being stable, the sort leaves rows that compare equal in the order of the dump.
    std::stable_sort(out.begin(), out.end(), [&](const BackgroundTaskItem& a, const BackgroundTaskItem& b) {
        if (a.targetMissing != b.targetMissing)
            return a.targetMissing;
        if (a.enabled != b.enabled)
            return a.enabled;
        return collator.compare(a.name, b.name) < 0;
    });
    return out;
}

} // namespace qv::LoginItems
