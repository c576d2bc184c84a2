#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace qv {

// One row of the busiest processes, identified by its pid.
struct ProcessSample {
    qint32 pid = 0;
    double cpu = 0; // percent of one processor, as the process list prints it (above 100 on several)
    qint64 memory = 0; // resident bytes
    QString name; // the last path component of the command

    bool operator==(const ProcessSample&) const = default;

    // The rows of `ps -axo pid=,pcpu=,rss=,comm=` output that parse, busiest first (equal shares: more
    // memory first, then list order), at most `limit`. A line is skipped unless its pid, share, resident
    // kilobytes and non-empty name all read.
    static QList<ProcessSample> parseList(const QString& output, int limit);
};

} // namespace qv
