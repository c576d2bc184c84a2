#pragma once

#include <QString>
#include <QStringList>

namespace qv {

// How to start one of the command-line tools the system runs, by the tool's name ("ps", "systemctl").
struct ToolCommand {
    QString program;
    QStringList arguments;

    bool operator==(const ToolCommand&) const = default;
};

// An executable file named after the tool in QUILLOTAVER_TOOLS_DIR wins (tests put fake scripts there);
// otherwise the profile's tool map decides, where the shim marker means the quillotaver-sys multi-call tool
// beside the running program with the tool's name as its first argument. An unknown tool keeps its name,
// which then fails to launch rather than being searched for.
ToolCommand toolCommand(const QString& tool, const QStringList& arguments = {});

} // namespace qv
