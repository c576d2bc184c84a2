#include "platform/TreeRemoval.h"

#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::platform::TreeRemoval {

namespace {

bool validName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// One folder being emptied: its name in the folder above, what it was when entered, and the names still to do.
struct Frame {
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
    blkcnt_t blocks = 0;
    int fd = -1; // -1 while closed to keep the count of open descriptors bounded
    std::vector<std::string> children;
    size_t next = 0;
    bool kept = false; // something below it stays, so it stays too
};

// Opens the folder `name` below `parentFd` without following a link, and only if it is still the folder that
// fstatat saw. -1 with errno set otherwise.
int openFolder(int parentFd, const char* name, const struct stat& seen)
{
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino) {
        ::close(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}

// The names of the open folder, "." and ".." left out; read in full before anything is removed, since removing
// while reading may skip entries. The folder's own descriptor keeps its place.
bool listNames(int fd, std::vector<std::string>& names)
{
    const int copy = ::dup(fd);
    if (copy < 0)
        return false;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return false;
    }
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        names.emplace_back(n);
    }
    const int err = errno;
    ::closedir(dir);
    errno = err;
    return err == 0;
}

class Walk {
public:
    Walk(int parentFd, dev_t device)
        : m_parentFd(parentFd)
        , m_device(device)
    { }
    ~Walk()
    {
        for (Frame& f : m_stack)
            if (f.fd >= 0)
                ::close(f.fd);
    }

    // Removes the folder `name` of the parent, which fstatat described as `st`.
    Outcome run(const std::string& name, const struct stat& st)
    {
        if (!enter(m_parentFd, name, st))
            return finish(false);
        while (!m_stack.empty()) {
            Frame& top = m_stack.back();
            if (top.next < top.children.size()) {
                const std::string child = std::move(top.children[top.next++]);
                step(top, child);
                continue;
            }
            if (!leave())
                return finish(false);
        }
        return finish(m_removedRoot);
    }

private:
    void note(int err)
    {
        if (m_outcome.error == 0)
            m_outcome.error = err;
    }

    // A child entry of the open folder at the top of the stack.
    void step(Frame& top, const std::string& child)
    {
        struct stat st;
        if (::fstatat(top.fd, child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                keep(top, errno);
            return;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (::unlinkat(top.fd, child.c_str(), 0) != 0) {
                if (errno != ENOENT)
                    keep(top, errno);
                return;
            }
            if (st.st_nlink <= 1)
                m_outcome.freedBytes += qint64(st.st_blocks) * 512;
            return;
        }
        if (st.st_dev != m_device) {
            keep(top, EXDEV); // a file system mounted here is never entered
            return;
        }
        const int at = top.fd;
        if (!enter(at, child, st))
            keep(m_stack.back(), errno);
    }

    void keep(Frame& frame, int err)
    {
        frame.kept = true;
        ++m_outcome.leftEntries;
        note(err);
    }

    // Opens and lists the folder and pushes it; false (nothing pushed) when it cannot be read.
    bool enter(int parentFd, const std::string& name, const struct stat& st)
    {
        const int fd = openFolder(parentFd, name.c_str(), st);
        if (fd < 0)
            return false;
        Frame frame;
        frame.name = name;
        frame.device = st.st_dev;
        frame.inode = st.st_ino;
        frame.blocks = st.st_blocks;
        frame.fd = fd;
        if (!listNames(fd, frame.children)) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return false;
        }
        m_stack.push_back(std::move(frame));
        // The open descriptors are always the deepest levels: close the shallowest while there are too many.
        while (int(m_stack.size() - m_firstOpen) > maxOpenFolders) {
            ::close(m_stack[m_firstOpen].fd);
            m_stack[m_firstOpen].fd = -1;
            ++m_firstOpen;
        }
        return true;
    }

    // The top folder is done: it is closed and removed from its parent. False when the parent can no longer be
    // reached safely, which ends the walk.
    bool leave()
    {
        Frame done = std::move(m_stack.back());
        m_stack.pop_back();
        int parentFd = m_parentFd;
        if (!m_stack.empty()) {
            Frame& parent = m_stack.back();
            if (parent.fd < 0 && !reopenFromChild(parent, done.fd)) {
                ::close(done.fd);
                return false;
            }
            parentFd = parent.fd;
        }
        ::close(done.fd);
        if (m_firstOpen > m_stack.size())
            m_firstOpen = m_stack.size();
        if (done.kept) {
            if (!m_stack.empty())
                m_stack.back().kept = true;
            return true;
        }
        if (::unlinkat(parentFd, done.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            note(errno);
            if (!m_stack.empty())
                keep(m_stack.back(), errno);
            else
                ++m_outcome.leftEntries;
            return true;
        }
        m_outcome.freedBytes += qint64(done.blocks) * 512;
        if (m_stack.empty())
            m_removedRoot = true;
        return true;
    }

    // A closed level is reached again as ".." of its child, and only if it is the very folder that was entered:
    // a folder moved meanwhile has another parent.
    bool reopenFromChild(Frame& parent, int childFd)
    {
        const int fd = ::openat(childFd, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            note(errno);
            return false;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0 || st.st_dev != parent.device || st.st_ino != parent.inode) {
            ::close(fd);
            note(ESTALE);
            return false;
        }
        parent.fd = fd;
        m_firstOpen = m_stack.size() - 1;
        return true;
    }

    Outcome finish(bool removed)
    {
        if (!removed && m_outcome.error == 0)
            m_outcome.error = errno != 0 ? errno : EIO;
        if (!removed && m_outcome.leftEntries == 0)
            m_outcome.leftEntries = 1;
        m_outcome.ok = removed;
        return m_outcome;
    }

    int m_parentFd;
    dev_t m_device;
    std::vector<Frame> m_stack;
    size_t m_firstOpen = 0; // frames from here to the top hold open descriptors
    bool m_removedRoot = false;
    Outcome m_outcome;
};

} // namespace

Outcome removeAt(int parentFd, const std::string& name)
{
    Outcome o;
    if (!validName(name)) {
        o.error = EINVAL;
        return o;
    }
    struct stat parent;
    if (::fstat(parentFd, &parent) != 0) {
        o.error = errno;
        return o;
    }
    struct stat st;
    if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        o.ok = errno == ENOENT;
        o.error = o.ok ? 0 : errno;
        return o;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(parentFd, name.c_str(), 0) != 0) {
            o.ok = errno == ENOENT;
            o.error = o.ok ? 0 : errno;
            return o;
        }
        o.ok = true;
        if (st.st_nlink <= 1)
            o.freedBytes = qint64(st.st_blocks) * 512;
        return o;
    }
    if (st.st_dev != parent.st_dev) {
        o.error = EXDEV; // a mount point: the mounted file system is not ours to empty
        return o;
    }
    errno = 0;
    return Walk(parentFd, parent.st_dev).run(name, st);
}

Outcome removePath(const Path& given)
{
    std::string text = given.native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    const Path item(text);
    const std::string name = item.filename().native();
    if (!item.has_parent_path() || !validName(name))
        return { false, EINVAL, 0, 0 };
    const int parentFd = ::open(item.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        const int err = errno;
        return { err == ENOENT, err == ENOENT ? 0 : err, 0, 0 };
    }
    const Outcome o = removeAt(parentFd, name);
    ::close(parentFd);
    return o;
}

} // namespace qv::platform::TreeRemoval
