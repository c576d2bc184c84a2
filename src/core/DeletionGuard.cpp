#include "core/DeletionGuard.h"

#include "core/Format.h"
#include "core/MediaGuard.h"
#include "platform/PackageOwners.h"
#include "platform/Profile.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qv::DeletionGuard {

namespace {

constexpr int maxLinks = 40;

const char* const invalidReason = "安全校验未通过：路径无效";
const char* const protectedReason = "安全校验未通过：受保护路径";
const char* const notAllowedReason = "安全校验未通过：目标不在允许清理的目录内";
const char* const notServiceReason = "安全校验未通过：不是合法的后台服务配置";
const char* const packageReason = "安全校验未通过：属于软件包 {0}";
const char* const packageDatabaseReason = "安全校验未通过：无法读取软件包数据库";

Verdict refuse(const char* reason)
{
    return { std::nullopt, localized(reason) };
}

bool startsWithChild(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// What follows "<folder>/" when the path is a direct child of the folder, else empty.
std::string directChildName(const std::string& path, const std::string& folder)
{
    if (!startsWithChild(path, folder))
        return {};
    std::string rest = path.substr(folder.size() + 1);
    return rest.find('/') == std::string::npos ? rest : std::string();
}

std::vector<std::string> components(const std::string& path)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        if (j > i)
            out.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

std::string lexical(const Path& p)
{
    return standardizedPath(p).native();
}

// A list entry as the checks compare it: resolved like the parent of an item under test.
std::string normalised(const Path& p)
{
    const std::string l = lexical(p);
    return resolveExistingPrefix(l).value_or(l);
}

// The six lists and their companions for one profile and one home folder, built once.
struct Lists {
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
    MediaGuard media;

    explicit Lists(const platform::Profile& profile)
        : media(profile)
    {
        for (const QString& t : profile.guardAllowedRoots + profile.cleanupRoots) {
            std::string root = normalised(profile.expand(t));
            if (std::find(allowedRoots.begin(), allowedRoots.end(), root) == allowedRoots.end())
                allowedRoots.push_back(root);
        }
        for (const QString& t : profile.guardAllowedFiles)
            allowedFiles.insert(normalised(profile.expand(t)));
        // A protected entry holds in its written form too: "/lib" stays protected where it links to /usr/lib.
        for (const QString& t : profile.guardProtectedPaths) {
            protectedPaths.insert(lexical(profile.expand(t)));
            protectedPaths.insert(normalised(profile.expand(t)));
        }
        for (const QString& t : profile.guardProtectedSubtrees) {
            protectedSubtrees.push_back(lexical(profile.expand(t)));
            protectedSubtrees.push_back(normalised(profile.expand(t)));
        }
        for (const QString& t : profile.guardMountParents)
            mountParents.push_back(normalised(profile.expand(t)));
        if (!profile.guardContainersRoot.isEmpty())
            containersRoot = normalised(profile.expand(profile.guardContainersRoot));
        systemContainerPrefixes = profile.guardSystemContainerPrefixes;
        if (!profile.guardGroupContainersRoot.isEmpty())
            groupContainersRoot = normalised(profile.expand(profile.guardGroupContainersRoot));
        systemGroupContainerPrefixes = profile.guardSystemGroupContainerPrefixes;
        for (const QString& t : profile.launchServiceFolders)
            serviceFolders.push_back(normalised(profile.expand(t)));
        serviceExtensions = profile.launchServiceExtensions;
    }
};

// Keyed by the profile in force and the environment its templates read, so a test's HOME gets its own lists;
// a running program builds them once.
std::shared_ptr<const Lists> currentLists()
{
    static std::mutex lock;
    static std::shared_ptr<const Lists> cached;
    static QByteArray cachedKey;
    const platform::Profile& profile = platform::Profile::current();
    QByteArray key = QByteArray::number(quintptr(&profile));
    for (const char* name :
        { "HOME", "USER", "TMPDIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
        key += '\0' + qgetenv(name);
    std::scoped_lock guard(lock);
    if (!cached || key != cachedKey) {
        cached = std::make_shared<const Lists>(profile);
        cachedKey = key;
    }
    return cached;
}

bool namedWithPrefix(const std::string& name, const QStringList& prefixes)
{
    if (name.empty())
        return false;
    const QString text = QString::fromStdString(name);
    for (const QString& p : prefixes)
        if (text.startsWith(p))
            return true;
    return false;
}

bool isProtected(const std::string& candidate, const Lists& lists)
{
    if (lists.media.isProtected(Path(candidate)))
        return true;
    if (lists.protectedPaths.contains(candidate))
        return true;
    for (const std::string& parent : lists.mountParents)
        if (!directChildName(candidate, parent).empty())
            return true;
    for (const std::string& subtree : lists.protectedSubtrees)
        if (candidate == subtree || startsWithChild(candidate, subtree))
            return true;
    if (!lists.containersRoot.empty()
        && namedWithPrefix(directChildName(candidate, lists.containersRoot), lists.systemContainerPrefixes))
        return true;
    if (!lists.groupContainersRoot.empty()
        && namedWithPrefix(directChildName(candidate, lists.groupContainersRoot), lists.systemGroupContainerPrefixes))
        return true;
    return false;
}

// ~/Projects/app/build: at least two names below the home folder, the first neither hidden nor "Library".
bool inVisibleHomeFolder(const std::string& candidate, const std::string& home)
{
    if (home == "/" || home.empty() || !startsWithChild(candidate, home))
        return false;
    const std::vector<std::string> rest = components(candidate.substr(home.size() + 1));
    return rest.size() >= 2 && rest.front()[0] != '.' && rest.front() != "Library";
}

} // namespace

std::optional<std::string> resolveExistingPrefix(const std::string& absolutePath)
{
    // Names still to walk, the next one last.
    std::vector<std::string> todo = components(absolutePath);
    std::reverse(todo.begin(), todo.end());
    std::string out; // resolved so far; empty stands for "/"
    bool missing = false;
    int links = 0;
    while (!todo.empty()) {
        const std::string name = std::move(todo.back());
        todo.pop_back();
        if (name == ".")
            continue;
        if (name == "..") {
            // Below a missing folder ".." has nothing to step back from: the kernel would refuse the path.
            if (missing)
                return std::nullopt;
            out.erase(std::min(out.size(), out.rfind('/')));
            continue;
        }
        std::string next = out + '/' + name;
        if (missing) {
            out = std::move(next);
            continue;
        }
        struct stat st;
        if (::lstat(next.c_str(), &st) != 0) {
            if (errno != ENOENT && errno != ENOTDIR)
                return std::nullopt;
            missing = true;
            out = std::move(next);
            continue;
        }
        if (!S_ISLNK(st.st_mode)) {
            out = std::move(next);
            continue;
        }
        if (++links > maxLinks)
            return std::nullopt;
        std::string target(size_t(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
        const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
        if (n <= 0 || size_t(n) >= target.size())
            return std::nullopt;
        target.resize(size_t(n));
        std::vector<std::string> more = components(target);
        for (auto it = more.rbegin(); it != more.rend(); ++it)
            todo.push_back(std::move(*it));
        if (target.front() == '/')
            out.clear();
    }
    return out.empty() ? std::string("/") : out;
}

namespace {

// The checks of validate(), with the parent's resolution and the resolved home folder supplied by the caller.
template <typename ResolveParent, typename Home>
Verdict judge(const Path& path, ResolveParent&& resolveParent, Home&& home, const Lists& lists)
{
    std::string raw = path.native();
    if (raw.empty() || raw.front() != '/')
        return refuse(invalidReason);
    for (unsigned char c : raw)
        if (c < 32 || c == 127)
            return refuse(invalidReason);
    if (raw.size() >= 2 && raw.back() == '/')
        raw.pop_back();
    if (raw.find("//") != std::string::npos)
        return refuse(invalidReason);
    const std::vector<std::string> pieces = components(raw);
    if (pieces.empty())
        return refuse(invalidReason);
    for (const std::string& piece : pieces)
        if (piece == "." || piece == "..")
            return refuse(invalidReason);

    std::string parent;
    for (size_t i = 0; i + 1 < pieces.size(); ++i)
        parent += '/' + pieces[i];
    // A parent that exists but cannot be resolved might lead anywhere.
    std::optional<std::string> resolved = resolveParent(parent.empty() ? std::string("/") : parent);
    if (!resolved)
        return refuse(invalidReason);
    if (*resolved == "/")
        resolved->clear();
    const std::string candidate = *resolved + '/' + pieces.back();

    if (candidate == "/" || isProtected(candidate, lists))
        return refuse(protectedReason);
    bool allowed = lists.allowedFiles.contains(candidate);
    for (const std::string& root : lists.allowedRoots) {
        if (allowed)
            break;
        allowed = root != "/" && startsWithChild(candidate, root);
    }
    if (!allowed && !inVisibleHomeFolder(candidate, home()))
        return refuse(notAllowedReason);
    // Outside the home folder an installed package's files are the package manager's to remove, never ours.
    if (const std::string& h = home(); !(candidate == h || startsWithChild(candidate, h))) {
        const platform::PackageOwners::Answer owner = platform::PackageOwners::shared().ownerWithin(Path(candidate));
        if (owner.state == platform::PackageOwners::Answer::State::unreadable)
            return refuse(packageDatabaseReason);
        if (owner.owned())
            return { std::nullopt, fill(localized(packageReason), { owner.package }) };
    }
    return { Path(candidate), std::nullopt };
}

} // namespace

Verdict validate(const Path& path)
{
    return judge(
        path, [](const std::string& parent) { return resolveExistingPrefix(parent); },
        [] { return normalised(platform::Profile::current().home()); }, *currentLists());
}

struct Batch::State {
    std::shared_ptr<const Lists> lists = currentLists();
    std::unordered_map<std::string, std::optional<std::string>> parents;
    std::optional<std::string> home;
};

Batch::Batch()
    : m_state(std::make_unique<State>())
{ }

Batch::~Batch() = default;

Verdict Batch::validate(const Path& path)
{
    State& st = *m_state;
    return judge(
        path,
        [&st](const std::string& parent) {
            auto it = st.parents.find(parent);
            if (it == st.parents.end())
                it = st.parents.emplace(parent, resolveExistingPrefix(parent)).first;
            return it->second;
        },
        [&st]() -> const std::string& {
            if (!st.home)
                st.home = normalised(platform::Profile::current().home());
            return *st.home;
        },
        *st.lists);
}

Verdict validateLaunchPlist(const Path& path)
{
    Verdict verdict = validate(path);
    if (!verdict.allowed())
        return verdict;
    const std::string validated = verdict.path->native();
    const std::shared_ptr<const Lists> lists = currentLists();
    for (const std::string& folder : lists->serviceFolders) {
        if (directChildName(validated, folder).empty())
            continue;
        const QString extension = QString::fromStdString(verdict.path->extension().native()).mid(1).toLower();
        if (!extension.isEmpty() && lists->serviceExtensions.contains(extension))
            return verdict;
        break;
    }
    return refuse(notServiceReason);
}

} // namespace qv::DeletionGuard
