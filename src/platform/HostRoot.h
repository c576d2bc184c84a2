#pragma once

#include "platform/PathText.h"

#include <optional>
#include <string_view>

// The one folder below which every reader of the host's kernel interfaces (/proc, /sys, /dev) reads: "/" on a
// real machine, the folder named by QUILLOTAVER_HOST_ROOT (holding proc/, sys/, dev/) for a whole-program run on
// a snapshot, or a test's own folder. No reader forms "/proc/..." itself; it asks here.
namespace qv::platform::HostRoot {

inline constexpr const char* environmentVariable = "QUILLOTAVER_HOST_ROOT";

// The test's folder when one is set, else QUILLOTAVER_HOST_ROOT when set and not empty (made absolute), else
// "/". Read at each call; a worker that must see one root throughout takes it once and passes it on.
Path root();

// A path below the root: "proc/stat" and "/proc/stat" both give <root>/proc/stat.
Path path(std::string_view below);
Path proc();
Path sys();
Path dev();

// A test's root for the rest of the process (none: back to the variable or "/"). Safe from any thread.
void setTestRoot(std::optional<Path> folder);

// The test's root for one scope; the previous one comes back when it ends.
class ScopedTestRoot {
public:
    explicit ScopedTestRoot(Path folder);
    ~ScopedTestRoot();
    ScopedTestRoot(const ScopedTestRoot&) = delete;
    ScopedTestRoot& operator=(const ScopedTestRoot&) = delete;

private:
    std::optional<Path> m_previous;
};

} // namespace qv::platform::HostRoot
