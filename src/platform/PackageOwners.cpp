#include "platform/PackageOwners.h"

#include "platform/Profile.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::platform {

namespace {

// The whole file; none when it cannot be opened or read.
std::optional<std::string> readAll(int folder, const char* name)
{
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        out.append(buffer, size_t(n));
    }
    ::close(fd);
    return out;
}

// The same file under merged /usr: "/bin/x" <-> "/usr/bin/x" for the folders the merge links.
std::optional<std::string> mergedForm(std::string_view path)
{
    static constexpr std::array<std::string_view, 6> merged { "bin", "sbin", "lib", "lib32", "lib64", "libx32" };
    for (std::string_view top : merged) {
        const std::string plain = "/" + std::string(top);
        const std::string usr = "/usr" + plain;
        auto under = [&](const std::string& folder) {
            return path == folder
                || (path.size() > folder.size() && path.substr(0, folder.size()) == folder
                    && path[folder.size()] == '/');
        };
        if (under(usr))
            return std::string(path.substr(4));
        if (under(plain))
            return "/usr" + std::string(path);
    }
    return std::nullopt;
}

} // namespace

struct PackageOwners::Index {
    std::string database;
    bool exists = false;
    bool unreadable = false;
    timespec infoModified {};
    timespec statusModified {};
    std::vector<QString> packages;
    std::vector<std::pair<std::string, quint32>> paths; // sorted by path
    QHash<QString, qint64> installedKiB;

    const QString* exact(const std::string& path) const
    {
        auto it = std::lower_bound(paths.begin(), paths.end(), path,
            [](const std::pair<std::string, quint32>& e, const std::string& p) { return e.first < p; });
        if (it != paths.end() && it->first == path)
            return &packages[it->second];
        return nullptr;
    }
    const QString* within(const std::string& path) const
    {
        if (const QString* p = exact(path))
            return p;
        const std::string prefix = path == "/" ? path : path + '/';
        auto it = std::lower_bound(paths.begin(), paths.end(), prefix,
            [](const std::pair<std::string, quint32>& e, const std::string& p) { return e.first < p; });
        if (it != paths.end() && it->first.compare(0, prefix.size(), prefix) == 0)
            return &packages[it->second];
        return nullptr;
    }
};

namespace {

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

void readStatus(const std::string& database, QHash<QString, qint64>& sizes)
{
    const int folder = ::open(database.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    const std::optional<std::string> text = readAll(folder, "status");
    ::close(folder);
    if (!text)
        return;
    QString package;
    std::string_view rest(*text);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty()) {
            package.clear();
        } else if (line.starts_with("Package:")) {
            package = QString::fromUtf8(line.substr(8).data(), qsizetype(line.size() - 8)).trimmed();
        } else if (line.starts_with("Installed-Size:") && !package.isEmpty()) {
            bool ok = false;
            const qint64 kib
                = QByteArray(line.substr(15).data(), qsizetype(line.size() - 15)).trimmed().toLongLong(&ok);
            if (ok && kib >= 0 && !sizes.contains(package))
                sizes.insert(package, kib);
        }
    }
}

} // namespace

PackageOwners& PackageOwners::shared()
{
    static PackageOwners owners;
    return owners;
}

PackageOwners::PackageOwners() = default;
PackageOwners::~PackageOwners() = default;

std::shared_ptr<const PackageOwners::Index> PackageOwners::current()
{
    const QString templ = Profile::current().packageDatabase;
    const std::string database = templ.isEmpty() ? std::string() : Profile::current().expand(templ).native();
    const std::string info = database + "/info";
    struct stat dbStat { };
    struct stat infoStat { };
    const bool dbExists = !database.empty() && ::stat(database.c_str(), &dbStat) == 0;
    const bool infoOk = dbExists && ::stat(info.c_str(), &infoStat) == 0;
    struct stat statusStat { };
    const bool statusOk = dbExists && ::stat((database + "/status").c_str(), &statusStat) == 0;

    std::scoped_lock lock(m_lock);
    if (m_index && m_index->database == database && m_index->exists == dbExists
        && (!infoOk || sameTime(m_index->infoModified, infoStat.st_mtim))
        && (!statusOk || sameTime(m_index->statusModified, statusStat.st_mtim)))
        return m_index;

    auto index = std::make_shared<Index>();
    index->database = database;
    index->exists = dbExists;
    if (infoOk)
        index->infoModified = infoStat.st_mtim;
    if (statusOk)
        index->statusModified = statusStat.st_mtim;
    if (dbExists) {
        // A database that is there but cannot be listed (or a file list that cannot be read) vouches for
        // nothing; a missing info folder means the same.
        DIR* dir = ::opendir(info.c_str());
        if (!dir) {
            index->unreadable = true;
        } else {
            const int folder = ::dirfd(dir);
            QHash<QString, quint32> ids;
            while (dirent* e = ::readdir(dir)) {
                std::string_view name(e->d_name);
                if (!name.ends_with(".list") || name.size() <= 5)
                    continue;
                const std::optional<std::string> text = readAll(folder, e->d_name);
                if (!text) {
                    index->unreadable = true;
                    break;
                }
                std::string_view package = name.substr(0, name.size() - 5);
                if (const size_t colon = package.find(':'); colon != std::string_view::npos)
                    package = package.substr(0, colon);
                const QString packageName = QString::fromUtf8(package.data(), qsizetype(package.size()));
                auto id = ids.find(packageName);
                if (id == ids.end()) {
                    id = ids.insert(packageName, quint32(index->packages.size()));
                    index->packages.push_back(packageName);
                }
                std::string_view rest(*text);
                while (!rest.empty()) {
                    const size_t end = rest.find('\n');
                    std::string_view line = rest.substr(0, end);
                    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
                    while (line.size() > 1 && line.back() == '/')
                        line.remove_suffix(1);
                    if (line.empty() || line.front() != '/' || line == "/." || line == "/")
                        continue;
                    index->paths.emplace_back(std::string(line), *id);
                }
            }
            ::closedir(dir);
            std::stable_sort(index->paths.begin(), index->paths.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
            readStatus(database, index->installedKiB);
        }
    }
    m_index = index;
    return m_index;
}

PackageOwners::Answer PackageOwners::owner(const Path& path)
{
    const std::shared_ptr<const Index> index = current();
    if (!index->exists)
        return {};
    if (index->unreadable)
        return { Answer::State::unreadable, {} };
    const std::string p = path.lexically_normal().native();
    if (const QString* pkg = index->exact(p))
        return { Answer::State::owned, *pkg };
    if (const auto alt = mergedForm(p))
        if (const QString* pkg = index->exact(*alt))
            return { Answer::State::owned, *pkg };
    return {};
}

PackageOwners::Answer PackageOwners::ownerWithin(const Path& path)
{
    const std::shared_ptr<const Index> index = current();
    if (!index->exists)
        return {};
    if (index->unreadable)
        return { Answer::State::unreadable, {} };
    std::string p = path.lexically_normal().native();
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (const QString* pkg = index->within(p))
        return { Answer::State::owned, *pkg };
    if (const auto alt = mergedForm(p))
        if (const QString* pkg = index->within(*alt))
            return { Answer::State::owned, *pkg };
    return {};
}

std::optional<qint64> PackageOwners::installedSize(const QString& package)
{
    const std::shared_ptr<const Index> index = current();
    const auto it = index->installedKiB.constFind(package);
    if (it == index->installedKiB.cend())
        return std::nullopt;
    return *it * 1024;
}

} // namespace qv::platform
