#pragma once

#include "spacemap/SpaceScanner.h"

#include <QList>
#include <QString>

namespace qv::SpaceCsv {

// The space map's export of one folder: a header line, then one line per entry, larger first (equal sizes keep
// their order), fields name, path, size_bytes, percent ("%.2f" of the total, the same in every locale), category
// title and is_directory, joined by "," and lines by a line feed, no line break after the last line. A field
// holding a comma, a double quote, a line feed or a carriage return is quoted with its quotes doubled. Names and
// paths are written as the screens show them: bytes that are not UTF-8 as "\xHH", so the cell names the file.
QString text(const QList<DirNode>& nodes, qint64 currentTotal);

// The header line, never quoted.
QString header();
// One field as written.
QString quoted(const QString& field);
// A text field as written: one that a spreadsheet would take for a formula (it starts with "=", "+", "-", "@", a
// tab or a carriage return) gets a leading apostrophe, so it is shown as text; then quoted as any field.
QString textField(const QString& field);
// The folder's name with ".csv"; "DiskAnalysis.csv" for a path without a last component.
QString suggestedName(const Path& folder);

} // namespace qv::SpaceCsv
