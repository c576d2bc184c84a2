/*
 * Walks a folder tree depth first without recursion, handing out one entry per call of next. The
 * constructor opens the root and pushes its frame; next reads from the top frame, fills the shared
 * m_entry and pops frames that are exhausted. A folder is returned before its contents: next only
 * sets m_descend, and the following call opens the folder through enterPending. Folders that
 * cannot be read are reported through onError, and the walk goes on with what is left.
 */
#include "core/TreeWalk.h"

#include "platform/Profile.h"
#include "platform/VirtualFileSystem.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qv {

// One open folder between the root and the current position, so the walk holds one descriptor per
// level. The stack owns the frame and its stream: next frees them once the folder is exhausted,
// the destructor when the walk is dropped early.
struct TreeWalk::Frame {
    DIR* dir = nullptr;
    std::string path;
    dev_t device = 0;
    int depth = 0;
};

namespace {

std::optional<QDateTime> fromNs(bool has, qint64 ns)
{
    if (!has)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(ns / 1'000'000, Qt::UTC);
}

} // namespace

std::string_view TreeWalk::Entry::name() const
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

std::optional<QDateTime> TreeWalk::Entry::modified() const
{
    return fromNs(hasModified, modifiedNs);
}

std::optional<QDateTime> TreeWalk::Entry::accessed() const
{
    return fromNs(hasAccessed, accessedNs);
}

TreeWalk::TreeWalk(const Path& root)
    : TreeWalk(root, Options {})
{ }

TreeWalk::TreeWalk(const Path& root, Options options)
    : m_root(root.native())
    , m_options(std::move(options))
{
    while (m_root.size() > 1 && m_root.back() == '/')
        m_root.pop_back();
    const QStringList packages
        = m_options.packageExtensions ? *m_options.packageExtensions : platform::Profile::current().packageExtensions;
    for (const QString& ext : packages)
        m_packageSuffixes.push_back("." + ext.toLower().toStdString());

    // The root itself may be a link to a folder (XDG folders often are): it is followed here, and only here.
    const int fd = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        report(m_root, errno);
        return;
    }
    DIR* dir = ::fdopendir(fd);
    // On success the stream owns the descriptor and closedir releases both; on failure it must be
    // closed here. The report comes first because close may overwrite errno.
    if (!dir) {
        report(m_root, errno);
        ::close(fd);
        return;
    }
    struct stat st { };
    ::fstat(fd, &st);
    // The root "/" is kept as an empty text because next always adds a slash before the name;
    // otherwise its children would read "//etc".
    m_stack.push_back(new Frame { dir, m_root == "/" ? std::string() : m_root, st.st_dev, 0 });
    m_rootOpen = true;
}

TreeWalk::~TreeWalk()
{
    for (Frame* f : m_stack) {
        ::closedir(f->dir);
        delete f;
    }
}

void TreeWalk::report(const std::string& folder, int error) const
{
    if (m_options.onError)
        m_options.onError(folder, error);
}

bool TreeWalk::isPackageName(std::string_view name) const
{
    for (const std::string& suffix : m_packageSuffixes) {
        // A name that is nothing but the suffix, such as ".app", is no package.
        if (name.size() <= suffix.size())
            continue;
        bool same = true;
        // For "Foo.APP" and the suffix ".app" the comparison starts at 7 - 4 = 3. The suffixes
        // were lowercased in the constructor, so only the name's ASCII capitals are folded here.
        const size_t at = name.size() - suffix.size();
        for (size_t i = 0; i < suffix.size() && same; ++i) {
            const char c = name[at + i];
            same = (c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) == suffix[i];
        }
        if (same)
            return true;
    }
    return false;
}

void TreeWalk::enterPending()
{
    // Cleared before anything can fail, so a folder that cannot be opened is tried once and the
    // next read continues with its siblings in the parent.
    m_descend = false;
    Frame* parent = m_stack.back();
    const std::string nameCopy(m_entry.name());
    // Opening relative to the parent's descriptor keeps the walk in the folder that was listed
    // even if a folder above is renamed meanwhile. O_NOFOLLOW refuses a link put in the folder's
    // place.
    const int fd = ::openat(::dirfd(parent->dir), nameCopy.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A folder replaced by a link or a file since it was listed is not entered; anything else (no access,
        // gone) leaves part of the tree unexamined.
        if (errno != ELOOP && errno != ENOTDIR)
            report(m_entry.path, errno);
        return;
    }
    // A mount point of a kernel's virtual file system is left alone.
    if (m_entry.device != parent->device && platform::isVirtualFileSystem(fd)) {
        ::close(fd);
        return;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        report(m_entry.path, errno);
        ::close(fd);
        return;
    }
    m_stack.push_back(new Frame { dir, m_entry.path, m_entry.device, m_entry.depth + 1 });
}

const TreeWalk::Entry* TreeWalk::next()
{
    if (m_descend)
        enterPending();
    while (!m_stack.empty()) {
        Frame* top = m_stack.back();
        // readdir returns null both at the end and on an error, and leaves errno alone at the end.
        // Without this reset an older error would be reported as a failed read.
        errno = 0;
        const dirent* d = ::readdir(top->dir);
        if (!d) {
            if (errno != 0)
                report(top->path.empty() ? std::string("/") : top->path, errno);
            ::closedir(top->dir);
            delete top;
            m_stack.pop_back();
            continue;
        }
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        if (m_options.skipHidden && name[0] == '.')
            continue;

        // The same entry is refilled for every item, so each field needs a fresh value here;
        // otherwise an item whose statx fails would show the previous item's times or sizes.
        Entry& e = m_entry;
        e.path.assign(top->path);
        e.path.push_back('/');
        e.path.append(name);
        e.depth = top->depth;
        e.isPackage = false;
        e.hasModified = e.hasAccessed = false;
        e.allocated = e.size = 0;
        e.inode = d->d_ino;
        // The folder's own device stands in until statx gives the real one, so an entry without
        // metadata counts as lying on its folder's file system.
        e.device = top->device;

        struct statx sx { };
        const unsigned mask = STATX_TYPE | STATX_SIZE | STATX_BLOCKS | STATX_MTIME | STATX_ATIME | STATX_INO;
        e.statOk = ::statx(::dirfd(top->dir), name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &sx) == 0;
        unsigned type = DT_UNKNOWN;
        if (e.statOk) {
            if (sx.stx_mask & STATX_TYPE)
                type = IFTODT(sx.stx_mode);
            if (sx.stx_mask & STATX_SIZE)
                e.size = qint64(sx.stx_size);
            // stx_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks
            // are 4096 bytes. A sparse file can therefore have allocated far below size.
            if (sx.stx_mask & STATX_BLOCKS)
                e.allocated = qint64(sx.stx_blocks) * 512;
            if (sx.stx_mask & STATX_MTIME) {
                e.hasModified = true;
                e.modifiedNs = qint64(sx.stx_mtime.tv_sec) * 1'000'000'000 + sx.stx_mtime.tv_nsec;
            }
            if (sx.stx_mask & STATX_ATIME) {
                e.hasAccessed = true;
                e.accessedNs = qint64(sx.stx_atime.tv_sec) * 1'000'000'000 + sx.stx_atime.tv_nsec;
            }
            if (sx.stx_mask & STATX_INO)
                e.inode = sx.stx_ino;
            e.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        } else {
            // Without metadata the directory record still may know the type; where the file system
            // leaves it unknown, the entry becomes Type::other and is not entered.
            type = d->d_type;
        }
        switch (type) {
        case DT_REG:
            e.type = Type::file;
            break;
        case DT_DIR:
            e.type = Type::directory;
            break;
        case DT_LNK:
            e.type = Type::symlink;
            break;
        default:
            e.type = Type::other;
            break;
        }
        if (e.type == Type::directory) {
            e.isPackage = isPackageName(name);
            // Entered on the next call unless the caller says otherwise; a folder whose metadata could not be
            // read is still listed, since its children may be readable.
            m_descend = !e.isPackage;
        }
        // The pointer refers to m_entry, so its contents hold only until the next call; a caller
        // that needs them longer must copy them.
        return &e;
    }
    return nullptr;
}

} // namespace qv
