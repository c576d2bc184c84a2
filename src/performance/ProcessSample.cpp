/*
 * Turns the text of a process list into rows sorted by load. Each line is trimmed, split into pid,
 * processor share, memory and command, and dropped if a number does not parse; the remaining rows
 * are sorted and then cut to the limit.
 */
#include "performance/ProcessSample.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace qv {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// At most four fields: three words, then the rest of the line with its inner spaces.
QStringList fields(QStringView line)
{
    // The split stops after three words so that a command with spaces stays whole: "12 3.5 2048
    // /opt/My App" gives "12", "3.5", "2048" and "/opt/My App".
    QStringList out;
    qsizetype i = 0;
    while (i < line.size() && out.size() < 3) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        const qsizetype start = i;
        while (i < line.size() && !isBlank(line[i]))
            ++i;
        if (i > start)
            out.append(line.mid(start, i - start).toString());
    }
    while (i < line.size() && isBlank(line[i]))
        ++i;
    if (i < line.size())
        out.append(line.mid(i).toString());
    return out;
}

} // namespace

QList<ProcessSample> ProcessSample::parseList(const QString& output, int limit)
{
    QList<ProcessSample> rows;
    for (QStringView raw : QStringView(output).split(QLatin1Char('\n'))) {
        qsizetype from = 0;
        qsizetype to = raw.size();
        while (from < to && isBlank(raw[from]))
            ++from;
        while (to > from && isBlank(raw[to - 1]))
            --to;
        if (from == to)
            continue;
        const QStringList f = fields(raw.mid(from, to - from));
        if (f.size() != 4)
            continue;
        bool ok = false;
        ProcessSample s;
        s.pid = f[0].toInt(&ok);
        if (!ok)
            continue;
        s.cpu = f[1].toDouble(&ok);
        if (!ok)
            continue;
        const qint64 kib = f[2].toLongLong(&ok);
        // Checked before the multiplication below, since signed overflow is undefined behaviour.
        if (!ok || kib > std::numeric_limits<qint64>::max() / 1024 || kib < std::numeric_limits<qint64>::min() / 1024)
            continue;
        s.memory = kib * 1024;
        QStringView command = f[3];
        // Trailing slashes would leave an empty last component: "/opt/tool/" becomes "/opt/tool"
        // and then "tool". A lone "/" is kept as the name.
        while (command.size() > 1 && command.endsWith(QLatin1Char('/')))
            command.chop(1);
        const qsizetype slash = command.lastIndexOf(QLatin1Char('/'));
        s.name = (slash < 0 || command.size() == 1 ? command : command.mid(slash + 1)).toString();
        if (s.name.isEmpty())
            continue;
        rows.append(std::move(s));
    }
    // The stable sort keeps rows equal in both values in the order of the list.
    std::stable_sort(rows.begin(), rows.end(), [](const ProcessSample& a, const ProcessSample& b) {
        if (a.cpu != b.cpu)
            return a.cpu > b.cpu;
        return a.memory > b.memory;
    });
    // Cut only after sorting, or busy processes late in the list would be lost. A negative limit
    // keeps all rows.
    if (limit >= 0 && rows.size() > limit)
        rows.resize(limit);
    return rows;
}

} // namespace qv
