#pragma once

#include "core/ActivityRecord.h"
#include "platform/PathText.h"

#include <QList>
#include <QString>

namespace qv::ActivityExport {

// The header line, never quoted.
inline constexpr const char* header = "date,kind,title,detail,freed_bytes,item_count,restorable_count";

// A field quoted (quotes doubled) when it holds a comma, a double quote, a line feed or a carriage return.
QString quoteField(const QString& field);
QString line(const ActivityRecord& record);
// The header and one line per record in the given order, joined by line feeds, without a final one.
QString csv(const QList<ActivityRecord>& records);

struct Result {
    bool ok = false;
    QString error; // the write's own description when not ok
};
// Writes the text as UTF-8 without a byte-order mark, replacing the target only once all of it is written.
Result write(const QList<ActivityRecord>& records, const Path& target);

// "已导出 {0} 条记录" or "导出失败：{0}".
QString toastText(const Result& result, int recordCount);

} // namespace qv::ActivityExport
