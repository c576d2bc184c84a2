#pragma once

#include "platform/PathText.h"

#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace qv::platform {

// Which installed package lists a path, from the package manager's own file lists (<packageDatabase>/info/
// *.list) held as one sorted index. The index is rebuilt when the info folder's modification time changes (an
// install or a removal rewrites it) or the profile names another database. Merged /usr is honoured: "/bin/x"
// and "/usr/bin/x" are the same file. Callable from any thread.
class PackageOwners {
public:
    struct Answer {
        enum class State {
            none, // no package lists it, or there is no database
            owned,
            unreadable, // the database exists but could not be read: nothing can be vouched for
        };
        State state = State::none;
        QString package; // the owner's name without its architecture, when owned

        bool owned() const { return state == State::owned; }
        bool operator==(const Answer&) const = default;
    };

    static PackageOwners& shared();

    PackageOwners();
    ~PackageOwners();
    PackageOwners(const PackageOwners&) = delete;
    PackageOwners& operator=(const PackageOwners&) = delete;

    // Reads the file lists now when they changed since the last read, so that later answers come at once.
    void refresh() { current(); }
    // The package that lists exactly this absolute path.
    Answer owner(const Path& path);
    // The package that lists the path itself or anything below it.
    Answer ownerWithin(const Path& path);
    // The package's Installed-Size from the status file, in bytes; none when unknown.
    std::optional<qint64> installedSize(const QString& package);
    // Drops the index when no question came for `unused`: it holds megabytes that an idle program does not need.
    // The next question reads the lists again; a question being answered keeps its own reference.
    void forgetIfUnusedFor(std::chrono::milliseconds unused);

private:
    struct Index;
    std::shared_ptr<const Index> current();

    std::mutex m_lock;
    std::shared_ptr<const Index> m_index;
    std::chrono::steady_clock::time_point m_lastQuestion;
};

} // namespace qv::platform
