/*
 * Builds the CSV text of one folder's listing in memory. text sorts a copy and sends each cell
 * down one of two routes: names, paths and titles pass through textField, which defuses formulas
 * before quoting, while numbers need quoted alone.
 */
#include "spacemap/SpaceCsv.h"

#include "platform/PathText.h"

#include <QStringList>

#include <algorithm>

namespace qv::SpaceCsv {

QString header()
{
    return QStringLiteral("name,path,size_bytes,percent,category,is_directory");
}

QString quoted(const QString& field)
{
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"')) && !field.contains(QLatin1Char('\n'))
        && !field.contains(QLatin1Char('\r')))
        return field;
    QString out = field;
    // Inner quotes are doubled before the outer pair is added, or that pair would be doubled too:
    // a"b becomes "a""b".
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString textField(const QString& field)
{
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    // The apostrophe goes in first, so it ends up inside the quotes: =A,1 becomes "'=A,1".
    if (!field.isEmpty() && formulaStarts.contains(field.front()))
        return quoted(QLatin1Char('\'') + field);
    return quoted(field);
}

QString text(const QList<DirNode>& nodes, qint64 currentTotal)
{
    // A total below 1 divides by 1 instead of 0. Size 50 of 200 gives 25.00.
    const double denominator = currentTotal >= 1 ? double(currentTotal) : 1.0;
    QList<DirNode> sorted = nodes;
    std::stable_sort(sorted.begin(), sorted.end(), [](const DirNode& a, const DirNode& b) { return a.size > b.size; });
    QStringList lines { header() };
    lines.reserve(sorted.size() + 1);
    for (const DirNode& n : sorted) {
        const std::string name = n.url.filename().native();
        // A path such as "/" has no last component, so the whole path stands in for the name.
        const QStringList fields {
            textField(displayName(name.empty() ? n.url.native() : name)),
            textField(displayPath(n.url)),
            quoted(QString::number(n.size)),
            quoted(QString::asprintf("%.2f", double(n.size) / denominator * 100.0)),
            textField(SpaceCategories::title(n.category)),
            n.isDirectory ? QStringLiteral("true") : QStringLiteral("false"),
        };
        lines.append(fields.join(QLatin1Char(',')));
    }
    return lines.join(QLatin1Char('\n'));
}

QString suggestedName(const Path& folder)
{
    const std::string name = folder.filename().native();
    return (name.empty() ? QStringLiteral("DiskAnalysis") : QString::fromUtf8(name)) + QStringLiteral(".csv");
}

} // namespace qv::SpaceCsv
