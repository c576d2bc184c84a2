#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTextStream>

// The subcommands of quillotaver-sys, each named after the tool whose command line it answers. Adding one is a
// line here and a file <name>.cpp that defines the function: arguments are those after the tool's name; what
// the tool prints goes to `out`, its errors to `err`; the result is the exit status. One subcommand a line, in
// name order.
// clang-format off
#define QV_SYS_SUBCOMMANDS(X) \
    X(networksetup) \
    X(pkgutil) \
    X(pluginkit) \
    X(ps) \
    X(sfltool) \
    X(top) \
    /* the end of the list */

// The subcommands whose libraries the others should not load at every start (the system bus, the network
// stack) live in modules beside the executable, libquillotaver-sys-<module>.so, opened only when one of them
// runs. Adding one is a line (name, module) here and a file <name>.cpp in that module's list of CMakeLists.txt
// that ends with QV_SYS_MODULE_ENTRY(name).
#define QV_SYS_MODULE_SUBCOMMANDS(X) \
    X(drivehealth, bus) \
    X(ipconfig, bus) \
    X(networkQuality, net) \
    X(scutil, bus) \
    X(system_profiler, bus) \
    /* the end of the list */

// The subcommands that take paths of any bytes read their arguments as the kernel passed them, before Qt decodes
// anything (the program writes each path in the lossless text form of platform/PathText.h). Adding one is a line
// (function, name on the command line) here and a file that defines the function; the arguments are those
// after the name, and what it prints goes straight to standard output. Both run as root through the elevator:
// see platform/RootProtocol.h for what they print and remove.cpp for their command lines.
#define QV_SYS_RAW_SUBCOMMANDS(X) \
    X(installUnit, "install-unit") \
    X(remove, "remove") \
    /* the end of the list */
// clang-format on

namespace qv::tools {

#define QV_SYS_DECLARE(name) int name(const QStringList& arguments, QTextStream& out, QTextStream& err);
QV_SYS_SUBCOMMANDS(QV_SYS_DECLARE)
#undef QV_SYS_DECLARE
#define QV_SYS_DECLARE_MODULE(name, module) int name(const QStringList& arguments, QTextStream& out, QTextStream& err);
QV_SYS_MODULE_SUBCOMMANDS(QV_SYS_DECLARE_MODULE)
#undef QV_SYS_DECLARE_MODULE

#define QV_SYS_DECLARE_RAW(function, name) int function(const QList<QByteArray>& arguments);
QV_SYS_RAW_SUBCOMMANDS(QV_SYS_DECLARE_RAW)
#undef QV_SYS_DECLARE_RAW

using Subcommand = int (*)(const QStringList&, QTextStream&, QTextStream&);

// Exit status of a command line that names no known subcommand, option or argument count (EX_USAGE).
inline constexpr int usageStatus = 64;

} // namespace qv::tools

// The module's exported entry of one subcommand, looked up by the executable as "qv_sys_<name>".
#define QV_SYS_MODULE_ENTRY(name)                                                                                      \
    extern "C" __attribute__((visibility("default"))) int qv_sys_##name(                                               \
        const QStringList& arguments, QTextStream& out, QTextStream& err)                                              \
    {                                                                                                                  \
        return qv::tools::name(arguments, out, err);                                                                   \
    }
