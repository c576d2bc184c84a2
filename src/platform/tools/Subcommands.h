#pragma once

#include <QStringList>
#include <QTextStream>

// The subcommands of quillotaver-sys, each named after the tool whose command line it answers. Adding one is a
// line here and a file <name>.cpp that defines the function: arguments are those after the tool's name; what
// the tool prints goes to `out`, its errors to `err`; the result is the exit status. One subcommand a line, in
// name order.
// clang-format off
#define QV_SYS_SUBCOMMANDS(X) \
    X(ipconfig) \
    X(networkQuality) \
    X(networksetup) \
    X(pkgutil) \
    X(pluginkit) \
    X(ps) \
    X(scutil) \
    X(sfltool) \
    X(system_profiler) \
    X(top) \
    /* the end of the list */
// clang-format on

namespace qv::tools {

#define QV_SYS_DECLARE(name) int name(const QStringList& arguments, QTextStream& out, QTextStream& err);
QV_SYS_SUBCOMMANDS(QV_SYS_DECLARE)
#undef QV_SYS_DECLARE

// Exit status of a command line that names no known subcommand, option or argument count (EX_USAGE).
inline constexpr int usageStatus = 64;

} // namespace qv::tools
