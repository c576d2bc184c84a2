// The freedesktop Trash: items go to <trash>/files/<name>, with <trash>/info/<name>.trashinfo naming where
// they came from. The info file is created first with O_EXCL, which reserves the name among concurrent
// trashers; the item is then moved in without replacing anything.
#include "platform/Trash.h"
#include "platform/WriteAll.h"

#include "platform/ErrorReason.h"
#include "platform/NewFiles.h"
#include "platform/Profile.h"
#include "platform/TreeRemoval.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace qv::platform::Trash {

namespace {

constexpr const char* kInfoSuffix = ".trashinfo";
constexpr size_t kNameMax = 255;

// The DeletionDate value: local time to the second, as the format writes it.
QString deletionDateText(const QDateTime& date)
{
    return date.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QByteArray infoDocument(const Path& original, const QString& deletionDate)
{
    const std::string& raw = original.native();
    QByteArray out("[Trash Info]\nPath=");
    out += QByteArray(raw.data(), qsizetype(raw.size())).toPercentEncoding("/");
    out += "\nDeletionDate=";
    out += deletionDate.toLatin1();
    out += '\n';
    return out;
}

QString tr(const char* text)
{
    return QCoreApplication::translate("Quillotaver", text);
}

QString systemReason(int err)
{
    return errorReason(err);
}

// Whether the folder refuses new names or removals by this process (mode, read-only mount, missing).
bool refusesWrites(const Path& folder)
{
    return ::access(folder.c_str(), W_OK | X_OK) != 0;
}

std::string uidText()
{
    return std::to_string(::getuid());
}

Path homeTrashFolder()
{
    return expandTemplate(QStringLiteral("$XDG_DATA_HOME/Trash"));
}

Path normalised(const Path& p)
{
    std::error_code ec;
    Path n = std::filesystem::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : n;
}

bool isStrictlyInside(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Whether the folder is the top of a mounted file system (its device differs from its parent's).
bool isMountTop(const Path& folder)
{
    struct stat self {
    }, up {};
    if (::stat(folder.c_str(), &self) != 0)
        return false;
    if (folder == folder.root_path())
        return true;
    if (::stat(folder.parent_path().c_str(), &up) != 0)
        return false;
    return self.st_dev != up.st_dev || self.st_ino == up.st_ino;
}

// Whether the folder is a volume's own Trash of this user: $topdir/.Trash-$uid or $topdir/.Trash/$uid.
bool isVolumeTrash(const Path& trashDir)
{
    const std::string uid = uidText();
    if (trashDir.filename() == ".Trash-" + uid)
        return isMountTop(trashDir.parent_path());
    if (trashDir.filename() == uid && trashDir.parent_path().filename() == ".Trash")
        return isMountTop(trashDir.parent_path().parent_path());
    return false;
}

bool makeDir(const Path& dir, mode_t mode)
{
    if (::mkdir(dir.c_str(), mode) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    struct stat st { };
    if (::lstat(dir.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// Makes <trash>, <trash>/files and <trash>/info; the Trash itself is private to the user.
bool prepareTrash(const Path& trashDir, bool withParents)
{
    if (withParents) {
        std::error_code ec;
        std::filesystem::create_directories(trashDir.parent_path(), ec);
    }
    return makeDir(trashDir, 0700) && makeDir(trashDir / "files", 0700) && makeDir(trashDir / "info", 0700);
}

// The top folder of the file system holding the item: the highest ancestor on the same device.
Path mountTopOf(const Path& item, dev_t device)
{
    Path top = item.parent_path();
    while (top != top.root_path()) {
        struct stat st { };
        if (::stat(top.parent_path().c_str(), &st) != 0 || st.st_dev != device)
            break;
        top = top.parent_path();
    }
    return top;
}

// The Trash a volume's item goes to; $topdir/.Trash-$uid is made when missing but never trusted as a link.
std::optional<Path> volumeTrash(const Path& top, int* err)
{
    const Path dir = top / (".Trash-" + uidText());
    struct stat st { };
    if (::lstat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
            *err = EPERM;
            return std::nullopt;
        }
    }
    if (!prepareTrash(dir, false)) {
        *err = errno;
        return std::nullopt;
    }
    return dir;
}

// Shortens a name at a UTF-8 boundary so that it and its info file both fit in NAME_MAX bytes.
std::string fitted(std::string name, size_t reserve)
{
    const size_t limit = kNameMax - std::strlen(kInfoSuffix) - reserve;
    if (name.size() <= limit)
        return name;
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut);
}

std::string candidateName(const std::string& base, int n)
{
    if (n == 1)
        return fitted(base, 0);
    const std::string counter = "." + std::to_string(n);
    const size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return fitted(base, counter.size()) + counter;
    const std::string ext = base.substr(dot);
    if (ext.size() > 32)
        return fitted(base, counter.size()) + counter;
    return fitted(base.substr(0, dot), counter.size() + ext.size()) + counter + ext;
}

} // namespace

bool prepareHomeTrash()
{
    return prepareTrash(homeTrashFolder(), true);
}

Path homeFilesFolder()
{
    return homeTrashFolder() / "files";
}

bool isInTrash(const Path& path)
{
    const std::string& p = path.native();
    return isStrictlyInside(p, normalised(homeFilesFolder()).native()) || isInVolumeTrash(path);
}

bool isInVolumeTrash(const Path& path)
{
    // Look for an ancestor ".../<trash>/files/<item>".
    for (Path files = path.parent_path(); files.has_relative_path(); files = files.parent_path()) {
        if (files.filename() == "files" && isVolumeTrash(files.parent_path()))
            return true;
    }
    return false;
}

std::optional<Path> infoFileFor(const Path& trashed)
{
    const Path files = trashed.parent_path();
    if (files.filename() != "files" || !trashed.has_filename())
        return std::nullopt;
    const Path trashDir = files.parent_path();
    const bool home = normalised(trashDir) == normalised(homeTrashFolder());
    if (!home && !isVolumeTrash(trashDir))
        return std::nullopt;
    return trashDir / "info" / (trashed.filename().native() + kInfoSuffix);
}

namespace {

struct CreatedNames {
    static constexpr size_t limit = 4096;
    std::mutex lock;
    std::deque<std::string> order;
    std::unordered_multiset<std::string> names;
};

CreatedNames& createdNames()
{
    static CreatedNames created;
    return created;
}

} // namespace

void noteCreatedName(const std::string& name)
{
    CreatedNames& c = createdNames();
    std::scoped_lock guard(c.lock);
    if (c.order.size() >= CreatedNames::limit) {
        if (auto it = c.names.find(c.order.front()); it != c.names.end())
            c.names.erase(it);
        c.order.pop_front();
    }
    c.order.push_back(name);
    c.names.insert(name);
}

bool takeCreatedName(const std::string& name)
{
    CreatedNames& c = createdNames();
    std::scoped_lock guard(c.lock);
    const auto it = c.names.find(name);
    if (it == c.names.end())
        return false;
    c.names.erase(it);
    if (auto o = std::find(c.order.begin(), c.order.end(), name); o != c.order.end())
        c.order.erase(o);
    return true;
}

MoveResult moveToTrash(const Path& item)
{
    return MoveBatch().move(item);
}

MoveBatch::~MoveBatch()
{
    if (m_home)
        closeFolders(*m_home);
    for (Place& v : m_volumes)
        closeFolders(v);
}

bool MoveBatch::openFolders(Place& place)
{
    closeFolders(place);
    // The Trash was just made or checked as a folder of this user; its two folders are never followed as links.
    place.files = ::open((place.trashDir / "files").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    place.info = ::open((place.trashDir / "info").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (place.files >= 0 && place.info >= 0)
        return true;
    const int err = errno;
    closeFolders(place);
    errno = err;
    return false;
}

void MoveBatch::closeFolders(Place& place)
{
    if (place.files >= 0)
        ::close(place.files);
    if (place.info >= 0)
        ::close(place.info);
    place.files = place.info = -1;
}

QString MoveBatch::deletionDateNow()
{
    // Local time looks at the zone file on every conversion: once a second is enough for a text in seconds.
    const std::time_t now = std::time(nullptr);
    if (now != m_dateSecond) {
        m_dateSecond = now;
        m_dateText = deletionDateText(QDateTime::fromSecsSinceEpoch(qint64(now)));
    }
    return m_dateText;
}

MoveResult MoveBatch::move(const Path& given)
{
    MoveResult result;
    Path item = given.is_absolute() ? given : std::filesystem::absolute(given);
    while (item.native().size() > 1 && item.native().back() == '/')
        item = Path(item.native().substr(0, item.native().size() - 1));
    struct stat st { };
    if (::lstat(item.c_str(), &st) != 0) {
        result.error = systemReason(errno);
        return result;
    }
    if (!item.has_filename() || item == item.root_path()) {
        result.error = systemReason(EINVAL);
        return result;
    }

    // Finds (and makes) the Trash for the item's device; with fresh set, the cached folders are made again.
    // `attempted` names the Trash folder being made when that fails. The place returned shares the batch's
    // descriptors.
    Path attempted;
    auto placeFor = [&](bool fresh) -> const Place* {
        if (!m_home || fresh) {
            const Path trashDir = homeTrashFolder();
            attempted = trashDir;
            if (m_home)
                closeFolders(*m_home);
            m_home.reset();
            if (!prepareTrash(trashDir, true))
                return nullptr;
            struct stat trashStat { };
            if (::stat(trashDir.c_str(), &trashStat) != 0)
                return nullptr;
            Place home { trashStat.st_dev, trashDir, {} };
            if (!openFolders(home))
                return nullptr;
            m_home = home;
        }
        if (m_home->device == st.st_dev)
            return &*m_home;
        const Path top = mountTopOf(item, st.st_dev);
        attempted = top / (".Trash-" + uidText());
        for (Place& v : m_volumes) {
            if (v.device == st.st_dev && v.top == top) {
                if (fresh && (!prepareTrash(v.trashDir, false) || !openFolders(v)))
                    return nullptr;
                return &v;
            }
        }
        int err = 0;
        std::optional<Path> volume = volumeTrash(top, &err);
        if (!volume) {
            errno = err;
            return nullptr;
        }
        Place v { st.st_dev, *volume, top };
        if (!openFolders(v))
            return nullptr;
        m_volumes.push_back(v);
        return &m_volumes.back();
    };

    const Place* place = placeFor(false);
    if (!place) {
        result.error = trashRefusedReason(errno, attempted);
        return result;
    }
    // What the .trashinfo names: absolute for the home Trash, relative to the top for a volume's.
    const QString date = deletionDateNow();
    const auto infoText = [&item, &date](const Place& at) {
        return infoDocument(at.top.empty() ? item : item.lexically_relative(at.top), date);
    };
    QByteArray info = infoText(*place);
    bool remade = false;
    const std::string base = item.filename().native();
    for (int n = 1; n < 100000; ++n) {
        const std::string name = candidateName(base, n);
        const std::string infoName = name + kInfoSuffix;
        int fd = ::openat(place->info, infoName.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && (errno == ENOENT || errno == ENOTDIR) && !remade) {
            remade = true; // the Trash went away since it was made: make it again, once
            place = placeFor(true);
            if (!place) {
                result.error = trashRefusedReason(errno, attempted);
                return result;
            }
            info = infoText(*place);
            --n;
            continue;
        }
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            result.error = trashRefusedReason(errno, place->trashDir);
            return result;
        }
        const bool written = writeAll(fd, info);
        const int writeErr = errno == 0 ? ENOSPC : errno;
        ::close(fd);
        if (!written) {
            ::unlinkat(place->info, infoName.c_str(), 0);
            result.error = trashRefusedReason(writeErr, place->trashDir);
            return result;
        }
        // Noted before the rename, so the watcher never sees the entry without the note.
        const bool homeTrash = place->top.empty();
        if (homeTrash)
            noteCreatedName(name);
        const int err = NewFiles::renameNoReplaceAt(item, place->files, name, S_ISDIR(st.st_mode));
        if (err != 0 && homeTrash)
            takeCreatedName(name);
        if (err == EEXIST) { // a stray item without info holds the name: try the next one
            ::unlinkat(place->info, infoName.c_str(), 0);
            continue;
        }
        if (err != 0) {
            ::unlinkat(place->info, infoName.c_str(), 0);
            // The item's own folder and the Trash's files folder can both refuse a rename: blame the Trash only
            // when it is the one that takes no new names.
            const bool trashRefused = (err == EACCES || err == EPERM || err == EROFS || err == ENOSPC)
                && refusesWrites(place->trashDir / "files") && !refusesWrites(item.parent_path());
            result.error = trashRefused ? trashRefusedReason(err, place->trashDir) : systemReason(err);
            return result;
        }
        result.ok = true;
        result.trashedPath = place->trashDir / "files" / name;
        result.identity = EntryIdentity { quint64(st.st_dev), quint64(st.st_ino), date };
        return result;
    }
    result.error = systemReason(EEXIST);
    return result;
}

Outcome putBack(const Path& trashed, const Path& destination)
{
    struct stat st { };
    if (::lstat(trashed.c_str(), &st) != 0)
        return { false, systemReason(errno) };
    const int err = NewFiles::renameNoReplace(trashed, destination, S_ISDIR(st.st_mode));
    if (err != 0)
        return { false, systemReason(err) };
    if (std::optional<Path> info = infoFileFor(trashed))
        ::unlink(info->c_str());
    return { true, {} };
}

Outcome eraseForGood(const Path& item)
{
    struct stat st { };
    if (::lstat(item.c_str(), &st) != 0)
        return { false, systemReason(errno) };
    // Bounded descriptors however deep the tree, links removed as links, nothing on another file system.
    const TreeRemoval::Outcome removed = TreeRemoval::removePath(item);
    if (!removed.ok) {
        // An item lying directly in a Trash that takes no removals: the Trash refused, not the item.
        const Path files = item.parent_path();
        if (infoFileFor(item) && refusesWrites(files))
            return { false, trashRefusedReason(removed.error, files.parent_path()) };
        if (removed.error == EXDEV)
            return { false, tr("其中有另一个磁盘或分区上的内容，未删除") };
        return { false, systemReason(removed.error) };
    }
    if (std::optional<Path> info = infoFileFor(item))
        ::unlink(info->c_str());
    return { true, {} };
}

std::optional<Entry> readEntry(const Path& trashed)
{
    const std::optional<Path> infoFile = infoFileFor(trashed);
    if (!infoFile)
        return std::nullopt;
    struct stat st { };
    if (::lstat(trashed.c_str(), &st) != 0)
        return std::nullopt;
    const int fd = ::open(infoFile->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    QByteArray data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || data.size() > 64 * 1024) // an info file is a few lines; a huge one is not ours
            break;
        data.append(buffer, n);
    }
    ::close(fd);
    const std::optional<TrashInfo> info = parseTrashInfo(data);
    if (!info)
        return std::nullopt;
    Entry entry;
    entry.identity = EntryIdentity { quint64(st.st_dev), quint64(st.st_ino), info->deletionDateText };
    // A volume's Trash names places relative to the volume's top, the folder holding the Trash.
    const Path trashDir = trashed.parent_path().parent_path();
    const Path top
        = trashDir.parent_path().filename() == ".Trash" ? trashDir.parent_path().parent_path() : trashDir.parent_path();
    entry.original = info->path.is_absolute() ? info->path : (top / info->path).lexically_normal();
    return entry;
}

QByteArray encodeTrashInfo(const Path& original, const QDateTime& deletionDate)
{
    return infoDocument(original, deletionDateText(deletionDate));
}

std::optional<TrashInfo> parseTrashInfo(const QByteArray& data)
{
    bool inGroup = false;
    bool sawGroup = false;
    std::optional<QByteArray> pathValue;
    std::optional<QByteArray> dateValue;
    for (QByteArray line : data.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        if (trimmed.startsWith('[')) {
            inGroup = trimmed == "[Trash Info]";
            if (inGroup && sawGroup)
                return std::nullopt; // a second group of the same name makes the file ambiguous
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (key == "Path" && !pathValue)
            pathValue = value;
        else if (key == "DeletionDate" && !dateValue)
            dateValue = value;
    }
    if (!pathValue || pathValue->isEmpty())
        return std::nullopt;
    const QByteArray decoded = QByteArray::fromPercentEncoding(*pathValue);
    if (decoded.contains('\0'))
        return std::nullopt;
    TrashInfo info;
    info.path = Path(std::string(decoded.constData(), size_t(decoded.size())));
    if (dateValue) {
        info.deletionDateText = QString::fromLatin1(*dateValue);
        QDateTime date = QDateTime::fromString(QString::fromLatin1(*dateValue), Qt::ISODate);
        if (date.isValid())
            info.deletionDate = date;
    }
    return info;
}

} // namespace qv::platform::Trash
