/*
 * Decides whether an absolute path may be deleted, by comparing its text with lists expanded from
 * a profile and, outside the home folder, by asking who owns it as a package file. A Lists is
 * built first, its entries normalised lexically or resolved through links; judge() then refuses
 * protected places before it considers what is allowed. Candidate and lists must be in the same
 * form, because judge() does not resolve the candidate: a link's path and its target's would not
 * match. isServiceFile() is a separate test on the same lists.
 */
#include "platform/GuardJudgement.h"

#include "platform/PackageOwners.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::platform::GuardJudgement {

// "." and ".." are kept as ordinary names, so callers deal with them. "/a//b/" gives a and b; "/"
// gives nothing.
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

namespace {

// Bounds the links followed in one call: two links pointing at each other would otherwise refill
// the work list forever.
constexpr int maxLinks = 40;

// The slash after the folder is checked so that "/home/u2" does not count as below "/home/u". An
// empty folder would match every absolute path longer than "/", which is why callers test optional
// roots for emptiness first.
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

// An empty name means "not a direct child" here and has to fail before the loop, since it would
// match an empty prefix.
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

// The lists reach to different depths. With "/media" as a mount parent, "/media/disk" is protected
// but "/media/disk/a" is not by that rule, whereas a protected subtree covers itself and
// everything below it.
bool isProtected(const std::string& candidate, const Lists& lists)
{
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
    // With home "/home/u", "/home/u/Projects/app" leaves two names and passes; "/home/u/Projects"
    // leaves one and fails, so a top-level folder is not removable by this rule.
    const std::vector<std::string> rest = components(candidate.substr(home.size() + 1));
    return rest.size() >= 2 && rest.front()[0] != '.' && rest.front() != "Library";
}

// Looks at the template before expansion, because the expanded path no longer shows that it was
// meant to lie in the home folder.
bool homeTemplate(const QString& templ)
{
    return templ.startsWith(QLatin1Char('~')) || templ.startsWith(QLatin1String("$XDG_"));
}

// Expands list entries in the chosen form; `confined` entries of the home folder's are dropped when written
// entries would reach outside it.
class Expander {
public:
    Expander(const Profile& profile, Entries entries)
        : m_profile(profile)
        , m_entries(entries)
        , m_home(form(profile.home()))
    { }

    const std::string& home() const { return m_home; }

    // When the links cannot be resolved the lexical form is used, so an entry is kept rather than
    // lost.
    std::string form(const Path& p) const
    {
        const std::string l = lexicalForm(p);
        return m_entries == Entries::resolved ? resolveExistingPrefix(l).value_or(l) : l;
    }
    // Gives none only for a confined entry in written form, so with `confined` false the result
    // may be dereferenced unchecked, as Lists does. A "$XDG_" template that expands to "/var/x" is
    // dropped for home "/home/u".
    std::optional<std::string> entry(const QString& templ, bool confined) const
    {
        std::string e = form(m_profile.expand(templ));
        if (confined && m_entries == Entries::asWritten && homeTemplate(templ) && !startsWithChild(e, m_home))
            return std::nullopt;
        return e;
    }

private:
    const Profile& m_profile;
    Entries m_entries;
    // Must stay declared after m_entries: its initialiser calls form(), which reads that member.
    std::string m_home;
};

} // namespace

Lists::Lists(const Profile& profile, Entries entries)
{
    const Expander x(profile, entries);
    home = x.home();
    // Both profile lists merge into one, first occurrence kept. Entries are confined here because
    // a stray one would widen what may be removed; protected entries below are not, since dropping
    // one would do the same.
    for (const QString& t : profile.guardAllowedRoots + profile.cleanupRoots) {
        const std::optional<std::string> root = x.entry(t, true);
        if (root && std::find(allowedRoots.begin(), allowedRoots.end(), *root) == allowedRoots.end())
            allowedRoots.push_back(*root);
    }
    for (const QString& t : profile.guardAllowedFiles)
        if (const std::optional<std::string> file = x.entry(t, true))
            allowedFiles.insert(*file);
    // A protected entry holds in its written form too: "/lib" stays protected where it links to /usr/lib.
    for (const QString& t : profile.guardProtectedPaths) {
        protectedPaths.insert(lexicalForm(profile.expand(t)));
        protectedPaths.insert(*x.entry(t, false));
    }
    for (const QString& t : profile.guardProtectedSubtrees) {
        protectedSubtrees.push_back(lexicalForm(profile.expand(t)));
        protectedSubtrees.push_back(*x.entry(t, false));
    }
    for (const QString& t : profile.guardMountParents)
        mountParents.push_back(*x.entry(t, false));
    if (!profile.guardContainersRoot.isEmpty())
        containersRoot = *x.entry(profile.guardContainersRoot, false);
    systemContainerPrefixes = profile.guardSystemContainerPrefixes;
    if (!profile.guardGroupContainersRoot.isEmpty())
        groupContainersRoot = *x.entry(profile.guardGroupContainersRoot, false);
    systemGroupContainerPrefixes = profile.guardSystemGroupContainerPrefixes;
    for (const QString& t : profile.launchServiceFolders)
        if (const std::optional<std::string> folder = x.entry(t, true))
            serviceFolders.push_back(*folder);
    serviceExtensions = profile.launchServiceExtensions;
}

// Bytes are compared as unsigned char, because UTF-8 bytes above 127 could be negative in a plain
// char and be taken for control bytes. "/" alone has no names and gives none.
std::optional<std::vector<std::string>> plainNames(const std::string& path)
{
    std::string raw = path;
    if (raw.empty() || raw.front() != '/')
        return std::nullopt;
    // Tabs, line feeds and carriage returns are ordinary bytes of a name; other control bytes are not.
    for (unsigned char c : raw)
        if ((c < 32 && c != '\t' && c != '\n' && c != '\r') || c == 127)
            return std::nullopt;
    if (raw.size() >= 2 && raw.back() == '/')
        raw.pop_back();
    if (raw.find("//") != std::string::npos)
        return std::nullopt;
    std::vector<std::string> pieces = components(raw);
    if (pieces.empty())
        return std::nullopt;
    // components() lets these through; they are refused because the later comparisons are on text,
    // where "/a/../b" would look like something below "/a".
    for (const std::string& piece : pieces)
        if (piece == "." || piece == "..")
            return std::nullopt;
    return pieces;
}

// The order of the checks is the rule: protection beats every allowed list, and package ownership
// can still refuse a path that the lists allow.
Judged judge(const std::string& candidate, const Lists& lists, const std::function<const std::string&()>& home,
    const std::function<bool(const std::string&)>& extraProtected)
{
    if (candidate == "/" || (extraProtected && extraProtected(candidate)) || isProtected(candidate, lists))
        return { Code::protectedPath, {} };
    bool allowed = lists.allowedFiles.contains(candidate);
    for (const std::string& root : lists.allowedRoots) {
        if (allowed)
            break;
        // Only what lies strictly below a root is allowed, not the root itself: "/home/u/.cache/x"
        // passes through root "/home/u/.cache", the folder does not.
        allowed = root != "/" && startsWithChild(candidate, root);
    }
    if (!allowed && !inVisibleHomeFolder(candidate, home()))
        return { Code::notAllowed, {} };
    // Outside the home folder an installed package's files are the package manager's to remove, never ours.
    if (const std::string& h = home(); !(candidate == h || startsWithChild(candidate, h))) {
        const PackageOwners::Answer owner = PackageOwners::shared().ownerWithin(Path(candidate));
        // An unreadable database cannot rule out an owner, so the path is refused under its own
        // code instead of being taken as unowned.
        if (owner.state == PackageOwners::Answer::State::unreadable)
            return { Code::packageDatabase, {} };
        if (owner.owned())
            return { Code::packageOwned, owner.package };
    }
    return { Code::allowed, {} };
}

bool isServiceFile(const std::string& candidate, const Lists& lists)
{
    for (const std::string& folder : lists.serviceFolders) {
        if (directChildName(candidate, folder).empty())
            continue;
        // "a.Service" yields ".Service", then "service"; a name without an extension yields an
        // empty text and fails below. The configured extensions therefore need to be lower case
        // and without the dot.
        const QString extension = QString::fromStdString(Path(candidate).extension().native()).mid(1).toLower();
        return !extension.isEmpty() && lists.serviceExtensions.contains(extension);
    }
    return false;
}

std::string lexicalForm(const Path& path)
{
    std::string s = path.lexically_normal().native();
    // Normalising "/a/b/../c/" leaves "/a/c/"; the slash has to go for exact matches to work. The
    // size test keeps "/" whole.
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// Walks the path name by name as the kernel would, splicing each link's target into the names
// still to do. If "/lib" links to "usr/lib", "/lib/x" becomes "/usr/lib/x".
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
            // `out` holds no links, so cutting the last name gives the real parent: "/a/b" becomes
            // "/a". At the root rfind finds nothing, the minimum is 0 and `out` stays empty.
            out.erase(std::min(out.size(), out.rfind('/')));
            continue;
        }
        std::string next = out + '/' + name;
        // Nothing can exist below a missing name, so the rest is appended without asking the
        // kernel.
        if (missing) {
            out = std::move(next);
            continue;
        }
        struct stat st;
        if (::lstat(next.c_str(), &st) != 0) {
            // These two errors mean the name is not there; any other, such as refused permission,
            // leaves the real location unknown, so no path is given.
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
        // The reported size may be 0 for some links, as under /proc, hence the spare room.
        // readlink cuts long targets silently, so a completely filled buffer is treated as a
        // failure.
        std::string target(size_t(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
        const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
        if (n <= 0 || size_t(n) >= target.size())
            return std::nullopt;
        target.resize(size_t(n));
        std::vector<std::string> more = components(target);
        // Pushed in reverse, so that the target's first name is taken next, ahead of the names
        // that followed the link.
        for (auto it = more.rbegin(); it != more.rend(); ++it)
            todo.push_back(std::move(*it));
        // An absolute target restarts at the root. For a relative one `out` is still the link's
        // own folder, as `next` was not stored, and that is where the target begins.
        if (target.front() == '/')
            out.clear();
    }
    return out.empty() ? std::string("/") : out;
}

} // namespace qv::platform::GuardJudgement
