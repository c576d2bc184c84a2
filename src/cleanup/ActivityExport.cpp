/*
 * Turns activity records into CSV text, saves it and words the outcome for a toast. write builds
 * the whole text through csv, which calls line for each record, and line passes each value through
 * textField or quoteField before joining them. Nothing is kept between calls.
 */
#include "cleanup/ActivityExport.h"

#include "core/Format.h"
#include "core/HistoryStore.h"
#include "platform/AtomicSave.h"

namespace qv::ActivityExport {

QString quoteField(const QString& field)
{
    if (!field.contains(u',') && !field.contains(u'"') && !field.contains(u'\n') && !field.contains(u'\r'))
        return field;
    QString quoted = field;
    // Inner quotes are doubled before the outer pair is added, or that pair would be doubled too:
    // a"b,c becomes "a""b,c".
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString textField(const QString& field)
{
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    // The apostrophe goes in before quoting so that it ends up inside the quotes: =A1,B1 becomes
    // "'=A1,B1".
    if (!field.isEmpty() && formulaStarts.contains(field.front()))
        return quoteField(u'\'' + field);
    return quoteField(field);
}

QString line(const ActivityRecord& record, const RestorableCount& restorable)
{
    // The order must match the columns named in header. The numbers skip textField, which would
    // put an apostrophe before a minus sign and turn the value into text. An empty restorable
    // function tests as false and must not be called, hence the fallback.
    const QStringList fields {
        textField(record.date.toUTC().toString(Qt::ISODate)),
        textField(toString(record.kind)),
        textField(record.title),
        textField(record.detail),
        quoteField(QString::number(record.freed)),
        quoteField(QString::number(record.itemCount)),
        quoteField(QString::number(restorable ? restorable(record) : HistoryStore::restorableCount(record))),
    };
    return fields.join(u',');
}

QString csv(const QList<ActivityRecord>& records, const RestorableCount& restorable)
{
    QStringList lines { QString::fromLatin1(header) };
    for (const ActivityRecord& record : records)
        lines << line(record, restorable);
    return lines.join(u'\n');
}

Result write(const QList<ActivityRecord>& records, const Path& target, const RestorableCount& restorable)
{
    // A returned value means failure here; an empty optional means the text was saved.
    if (const std::optional<platform::SaveFailure> failure
        = platform::saveAtomically(target, csv(records, restorable).toUtf8(), { .createFolders = false }))
        return { false, failure->reason };
    return { true, {} };
}

QString toastText(const Result& result, int recordCount)
{
    if (!result.ok)
        return fill(localized("导出失败：{0}"), { result.error });
    return fill(localized("已导出 {0} 条记录"), { QString::number(recordCount) });
}

} // namespace qv::ActivityExport
