/*
 * Resolves where host kernel files are read from, consulting a test override first, then the
 * environment, then "/". The override sits in one process-wide optional that is read and replaced
 * under a single mutex, and the other path functions go through root() at each call, so a change
 * shows at the next call. Scoped overrides nest by saving the previous value and putting it back
 * in the destructor.
 */
#include "platform/HostRoot.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace qv::platform::HostRoot {

namespace {

std::mutex& testRootMutex()
{
    static std::mutex m;
    return m;
}

std::optional<Path>& testRootSlot()
{
    static std::optional<Path> slot;
    return slot;
}

// Returns a copy made under the lock, so the caller can use it after another thread has replaced
// the slot.
std::optional<Path> currentTestRoot()
{
    std::scoped_lock lock(testRootMutex());
    return testRootSlot();
}

} // namespace

Path root()
{
    if (std::optional<Path> test = currentTestRoot())
        return *test;
    const char* variable = std::getenv(environmentVariable);
    if (!variable || !*variable)
        return Path("/");
    Path folder(variable);
    if (folder.is_relative()) {
        std::error_code ec;
        Path absolute = std::filesystem::absolute(folder, ec);
        if (!ec)
            folder = std::move(absolute);
    }
    return folder;
}

Path path(std::string_view below)
{
    // Joining an absolute right-hand path would discard the root, so "/proc/stat" must become
    // "proc/stat" first.
    while (!below.empty() && below.front() == '/')
        below.remove_prefix(1);
    return below.empty() ? root() : root() / Path(below);
}

Path proc()
{
    return path("proc");
}

Path sys()
{
    return path("sys");
}

Path dev()
{
    return path("dev");
}

void setTestRoot(std::optional<Path> folder)
{
    std::scoped_lock lock(testRootMutex());
    testRootSlot() = std::move(folder);
}

ScopedTestRoot::ScopedTestRoot(Path folder)
    : m_previous(currentTestRoot())
{
    setTestRoot(std::move(folder));
}

ScopedTestRoot::~ScopedTestRoot()
{
    setTestRoot(std::move(m_previous));
}

} // namespace qv::platform::HostRoot
