#pragma once

#include "platform/GuardJudgement.h"
#include "platform/PathText.h"

#include <QString>

#include <memory>
#include <optional>

// The path check in front of every destructive file operation. It decides from the path alone: apart from
// resolving symbolic links of the item's parent (and of the home folder and its own list entries) it never
// touches the file system. The comparisons are the platform's GuardJudgement, which the privileged remover
// applies again to what it opened; this side adds the media libraries and words the reasons. A name may hold
// any byte but NUL, "/" and the control bytes other than tab, line feed and carriage return. Callable from any
// thread.
namespace qv::DeletionGuard {

struct Verdict {
    // On success: the path the caller must act on (the parent resolved through links, the item itself
    // never resolved, a trailing "/" dropped). Absent on refusal.
    std::optional<Path> path;
    // On refusal: the reason to show, already looked up for localisation.
    std::optional<QString> reason;

    bool allowed() const { return path.has_value(); }
    bool operator==(const Verdict&) const = default;
};

Verdict validate(const Path& path);

// validate() for many paths in a row: each parent folder (and the home folder) is resolved once per batch and
// every item judged against that, with the same answers as validate() while the folders stay as they are.
// For one pass over a removal's items; not shared between threads.
class Batch {
public:
    Batch();
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    Verdict validate(const Path& path);
    // validateLaunchPlist() with the batch's resolved folders.
    Verdict validateLaunchPlist(const Path& path);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The narrower check for a background-service file (a launch job or autostart entry) before it is removed:
// a direct child of one of the profile's service folders with one of the profile's extensions.
Verdict validateLaunchPlist(const Path& path);

// The parent-folder resolution the guard uses: symbolic links of the longest existing prefix resolved,
// the rest kept as written. None when a prefix exists but cannot be resolved (no permission, a loop).
std::optional<std::string> resolveExistingPrefix(const std::string& absolutePath);

// The reason shown for a judgement's refusal (empty for allowed); `package` names the owner of packageOwned.
QString reasonText(platform::GuardJudgement::Code code, const QString& package = {});

} // namespace qv::DeletionGuard
