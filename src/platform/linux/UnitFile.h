#pragma once

#include "platform/PathText.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv::platform {

// A service-manager unit file in its own syntax: "#" and ";" comments, backslash continuation, sections that
// may repeat (their assignments add up), and list keys that an empty assignment resets. Read with its drop-ins
// "<unit>.d/*.conf" applied in name order.
class UnitFile {
public:
    static constexpr qint64 maxBytes = 1 << 20;

    // The unit at path: a regular file (not a link: aliases and masks are links) with a valid unit name, at most
    // maxBytes, UTF-8 and well formed. Drop-ins that cannot be read or parsed are passed over.
    static std::optional<UnitFile> read(const Path& path);
    // None for a NUL byte, invalid UTF-8, an assignment before the first section or a line that is neither a
    // comment, a section header nor key=value.
    static std::optional<UnitFile> parse(const QByteArray& bytes);
    // name.service, name.timer and so on: letters, digits and ":-_.\@", a known type suffix, at most 255 bytes.
    static bool isValidUnitName(const QString& name);

    // Adds another file's assignments after this one's (how a drop-in applies).
    void append(const UnitFile& other);

    bool hasSection(const QString& section) const;
    // Every value of key in section in file order, starting after the last empty assignment.
    QStringList values(const QString& section, const QString& key) const;
    std::optional<QString> last(const QString& section, const QString& key) const;

    // The first word of the first remaining ExecStart with its prefixes (-@:+!) dropped, specifiers unexpanded.
    std::optional<QString> execProgram() const;
    // The program of the last remaining ExecStart: the one a unit runs for its work (a oneshot unit's earlier
    // commands prepare for it; every other type has one).
    std::optional<QString> mainProgram() const;
    // The program word of one command line: prefixes dropped, quotes and backslashes read.
    static std::optional<QString> commandProgram(const QString& command);
    // [Unit] Description=, trimmed; none when missing or blank.
    std::optional<QString> description() const;
    // Where the service manager finds a program named without a folder: the first executable regular file of
    // that name in its fixed search path below root, as a path from "/". None when there is none, or when the
    // name holds a "/".
    static std::optional<QString> findInSearchPath(const QString& name, const Path& root = Path("/"));
    // Enabled by installing: [Install] has WantedBy= or RequiredBy=.
    bool installed() const;
    // Restart= given and not "no".
    bool restarts() const;

    // Replaces %h %u %U and %%; none when any other specifier is left (the text cannot be judged).
    static std::optional<QString> expandSpecifiers(
        const QString& text, const QString& home, const QString& user, const QString& uid);

    // Whom a service manager runs units for: the values of %h, %u and %U.
    struct Runner {
        QString home;
        QString user;
        QString uid;

        // This process's user (its password entry's name, else $USER); the system manager runs as root.
        static Runner currentUser();
        static Runner root();
    };
    // The main program as that runner's manager starts it: specifiers expanded, a bare name found in the
    // search path below root. judged is false when a specifier cannot be expanded (program is then the word as
    // written); found is false when a bare name is nowhere in the search path. None without an ExecStart.
    struct StartedProgram {
        QString program;
        bool judged = true;
        bool found = true;
    };
    std::optional<StartedProgram> startedProgram(const Runner& runner, const Path& root = Path("/")) const;

private:
    struct Assignment {
        QString section;
        QString key;
        QString value;
    };
    QList<Assignment> m_assignments;
    QStringList m_sections;
};

} // namespace qv::platform
