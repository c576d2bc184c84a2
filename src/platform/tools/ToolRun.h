#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace qv::tools {

// One run of a tool of the host, found through the tool map (and QUILLOTAVER_TOOLS_DIR), with its two streams
// apart. status -1: it could not be started or did not end within the time-out (it was killed).
struct ToolRun {
    int status = -1;
    QByteArray output;
    QByteArray errors;
    // The tool is not installed on this host (no such program), as apart from one that failed to run.
    bool missing = false;
    // The first line that explains a failure: the tool's own error, else why it did not run.
    QString reason() const;
};
ToolRun runTool(const QString& tool, const QStringList& arguments, int timeoutMs = 10'000);

// The fields of one line of nmcli's terse output with escaping on ("-t -e yes"): split at every ":" that is
// not written "\:", with "\:" and "\\" read back. At most `maxFields`: the last field takes the rest.
QStringList terseFields(const QString& line, int maxFields = -1);

} // namespace qv::tools
