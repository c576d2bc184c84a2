#pragma once

#include "core/ActivityRecord.h"
#include "platform/PathText.h"

#include <QList>
#include <QString>

#include <functional>

namespace qv::ActivityExport {

// The header line, never quoted.
inline constexpr const char* header = "date,kind,title,detail,freed_bytes,item_count,restorable_count";

// A field quoted (quotes doubled) when it holds a comma, a double quote, a line feed or a carriage return.
QString quoteField(const QString& field);
// A text field (date, kind, title, detail) as written: one that a spreadsheet would take for a formula (it starts
// with "=", "+", "-", "@", a tab or a carriage return) gets a leading apostrophe, so it is shown as text; then
// quoted as any field.
QString textField(const QString& field);
// A record's restorable_count; empty means HistoryStore::restorableCount, the same test the screen's counts use.
using RestorableCount = std::function<int(const ActivityRecord&)>;
QString line(const ActivityRecord& record, const RestorableCount& restorable = {});
// The header and one line per record in the given order, joined by line feeds, without a final one.
QString csv(const QList<ActivityRecord>& records, const RestorableCount& restorable = {});

struct Result {
    bool ok = false;
    QString error; // the write's own description when not ok
};
// Writes the text as UTF-8 without a byte-order mark, replacing the target only once all of it is written.
Result write(const QList<ActivityRecord>& records, const Path& target, const RestorableCount& restorable = {});

// "已导出 {0} 条记录" or "导出失败：{0}".
QString toastText(const Result& result, int recordCount);

} // namespace qv::ActivityExport
