#pragma once

#include "platform/PathText.h"

#include <QDateTime>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qv {

// The one pre-order walk below a folder that every file finder uses. Each entry is read with one lstat-like
// call (links are never followed); folders are listed through their open descriptors, so a name is resolved
// once. Hidden entries (a leading ".") are left out together with everything below them; a package (a folder
// whose extension is in the profile's packageExtensions) is reported as one entry and never entered. A root
// that is a link to a folder is walked; links below it never are, nor are the kernel's virtual file systems
// mounted below it. A folder that cannot be listed is reported through the error callback, once, and the walk
// goes on. Not thread-safe: one walk belongs to one thread.
class TreeWalk {
public:
    enum class Type { file, directory, symlink, other };

    struct Entry {
        std::string path; // the root's path joined with the names below it, bytes as the kernel has them
        std::string_view name() const;
        int depth = 0; // 0 for the root's own children
        Type type = Type::other;
        bool isPackage = false;
        bool statOk = false; // false when the entry's metadata could not be read (type then from the listing)
        qint64 allocated = 0; // blocks of 512 bytes, as allocated on disk
        qint64 size = 0; // logical size
        bool hasModified = false;
        bool hasAccessed = false;
        qint64 modifiedNs = 0; // since the epoch
        qint64 accessedNs = 0;
        dev_t device = 0;
        ino_t inode = 0;

        std::optional<QDateTime> modified() const;
        std::optional<QDateTime> accessed() const;
        Path toPath() const { return Path(path); }
    };

    // The folder that could not be listed, and the errno of the failure.
    using ErrorHandler = std::function<void(const std::string& folder, int error)>;

    struct Options {
        bool skipHidden = true;
        // Lower-case extensions of folders reported as one entry; none means the profile's packageExtensions.
        std::optional<QStringList> packageExtensions;
        ErrorHandler onError;
    };

    explicit TreeWalk(const Path& root);
    TreeWalk(const Path& root, Options options);
    ~TreeWalk();
    TreeWalk(const TreeWalk&) = delete;
    TreeWalk& operator=(const TreeWalk&) = delete;

    // Whether the root could be opened as a folder; when not, next() yields nothing and the error callback has
    // been called once for the root.
    bool isOpen() const { return m_rootOpen; }
    // The next entry in pre-order, or null at the end. The entry stays valid until the next call.
    const Entry* next();
    // The folder returned last is not entered (no effect for other entries).
    void skipDescendants() { m_descend = false; }

    const std::string& root() const { return m_root; }

private:
    struct Frame;
    bool isPackageName(std::string_view name) const;
    void enterPending();
    void report(const std::string& folder, int error) const;

    std::string m_root;
    Options m_options;
    std::vector<std::string> m_packageSuffixes; // ".app" …, lower case
    std::vector<Frame*> m_stack;
    Entry m_entry;
    bool m_rootOpen = false;
    bool m_descend = false; // the last entry is a folder to enter
};

} // namespace qv
