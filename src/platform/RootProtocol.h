#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What the privileged subcommands of quillotaver-sys (`remove`, `install-unit`) print on standard output, one
// line each, and how the program reads it back. Paths never appear (a name may hold a line feed); an index
// names them instead:
//
//   ready 1                          the answer to --probe: the shim runs and speaks this protocol
//   ok <i>                           path i (0-based, in argument order) is gone, or the unit was installed
//   fail <i> <code> [<detail>]       path i was not removed (the unit not installed), for the reason <code>
//   step <j> <status> [<detail>]     step j (0-based, in option order) ended with this exit status; -1: it did
//                                    not start or did not end in time
//   end                              the run is over: every path and every step has had its line
//
// Codes: invalid, link, notdir, missing, device, protected, not-allowed, package, package-db, not-service,
// exists, too-large, system. The detail of "system" (and of "device", "notdir") is the errno; of "package" the
// package's name; of a step the first line the tool printed, control characters made blanks. Nothing else is
// written to standard output, so a line that does not parse is not the shim's.
namespace qv::platform::RootProtocol {

inline constexpr int version = 1;

enum class Code {
    invalid, // not an absolute path of plain names, or an empty name
    link, // a folder on the way, or the unit's own name, is a symbolic link
    notdir, // a folder on the way is not a folder
    missing, // nothing has that name (the item, or a folder on the way)
    device, // the item is a mount point or holds a file system mounted inside it
    protectedPath,
    notAllowed,
    packageOwned,
    packageDatabase,
    notService,
    exists, // install-unit: the name is taken
    tooLarge, // install-unit: standard input was larger than maxUnitBytes
    system, // another system error: the detail is its errno
};

inline constexpr qsizetype maxUnitBytes = 1024 * 1024;

QByteArray codeWord(Code code);
std::optional<Code> codeFromWord(const QByteArray& word);

struct Line {
    enum class Kind { ready, ok, fail, step, end };
    Kind kind = Kind::end;
    int index = -1; // the path's or the step's
    Code code = Code::system; // fail
    int status = 0; // step, and the protocol version for ready
    QByteArray detail;
};

// Each ends with a line feed; a detail loses its control characters.
QByteArray readyLine();
QByteArray okLine(int index);
QByteArray failLine(int index, Code code, const QByteArray& detail = {});
QByteArray stepLine(int index, int status, const QByteArray& detail = {});
QByteArray endLine();

// One line without its line feed; none when it is not one of the protocol's.
std::optional<Line> parse(const QByteArray& line);

} // namespace qv::platform::RootProtocol
