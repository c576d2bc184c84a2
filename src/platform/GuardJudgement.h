#pragma once

#include "platform/PathText.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace qv::platform {
struct Profile;
}

// The deletion guard's judgement of one place, as pure comparisons against the profile's lists: which places
// are protected, which may be removed, and the package manager's claim on what lies outside the home folder.
// Both the program's own guard and the privileged remover judge with it, each from the path it will act on;
// the reasons are codes, and each side words them itself. Callable from any thread.
namespace qv::platform::GuardJudgement {

// The names between the slashes of a path, in order, empty ones left out.
std::vector<std::string> components(const std::string& path);

enum class Code {
    allowed,
    invalid, // not an absolute path of plain names ("//", ".", "..", empty)
    protectedPath, // a protected place or below a protected subtree, a mount, a system container
    notAllowed, // outside every allowed root and file
    packageOwned, // an installed package lists it or something below it
    packageDatabase, // the package database exists but cannot be read
    notService, // not a background-service file where one may be removed
};

// How the lists' entries become paths. resolved: through the symbolic links of their longest existing prefix,
// as the program's own side compares parents it resolved the same way. asWritten: lexically only, and an entry
// of the home folder's (a template starting "~" or "$XDG_") counts only when it lies strictly inside the home
// folder: the side acting as root compares paths it opened without following any link, and no link or
// settings file the user can change may widen what it removes.
enum class Entries { resolved, asWritten };

struct Lists {
    std::string home; // the home folder the lists were expanded for, in the entries' form
    std::vector<std::string> allowedRoots;
    std::unordered_set<std::string> allowedFiles;
    std::unordered_set<std::string> protectedPaths;
    std::vector<std::string> protectedSubtrees;
    std::vector<std::string> mountParents;
    std::string containersRoot;
    QStringList systemContainerPrefixes;
    std::string groupContainersRoot;
    QStringList systemGroupContainerPrefixes;
    std::vector<std::string> serviceFolders;
    QStringList serviceExtensions;

    Lists(const Profile& profile, Entries entries);
};

// The names of an absolute path written as plain names, a trailing "/" dropped; none when it is "invalid".
// Any other byte, line feeds and tabs included, is part of a name.
std::optional<std::vector<std::string>> plainNames(const std::string& path);

struct Judged {
    Code code = Code::invalid;
    QString package; // the owner, for packageOwned
};

// Judges the absolute candidate (its parent already resolved as the lists' entries were) against the lists.
// `home` is the home folder in the same form; `extraProtected`, when given, names more protected places.
Judged judge(const std::string& candidate, const Lists& lists, const std::function<const std::string&()>& home,
    const std::function<bool(const std::string&)>& extraProtected = {});

// Whether the allowed candidate is a background-service file: a direct child of one of the service folders with
// one of the service extensions (compared in lower case).
bool isServiceFile(const std::string& candidate, const Lists& lists);

// The parent-folder resolution the program's own guard uses: symbolic links of the longest existing prefix
// resolved, the rest kept as written. None when a prefix exists but cannot be resolved (no permission, a loop).
std::optional<std::string> resolveExistingPrefix(const std::string& absolutePath);

// The path with "." and ".." resolved lexically and no trailing "/" (except the root itself).
std::string lexicalForm(const Path& path);

} // namespace qv::platform::GuardJudgement
