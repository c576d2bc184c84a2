/*
 * Judges a path before it is removed: it is split into plain names, its parent folder is resolved
 * through links, the last name is put back unresolved, and the result goes to the platform's
 * judgement with the profile's lists. The single call and the batch share judge() and differ in
 * what they hand it: validate() resolves afresh, a batch remembers parents and the home folder.
 * The lists are shared through a pointer that is replaced when the profile or environment changes.
 */
#include "core/DeletionGuard.h"

#include "core/Format.h"
#include "core/MediaGuard.h"
#include "platform/GuardJudgement.h"
#include "platform/Profile.h"

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace qv::DeletionGuard {

namespace {

namespace judgement = platform::GuardJudgement;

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

// A list entry as the checks compare it: resolved like the parent of an item under test.
std::string normalised(const Path& p)
{
    // Falls back to the lexical form when the path cannot be resolved, so the home folder still
    // has a text to compare; judge() refuses an item's parent in the same case.
    const std::string l = judgement::lexicalForm(p);
    return judgement::resolveExistingPrefix(l).value_or(l);
}

// The judgement's lists for one profile and one home folder, with the media libraries this side adds.
struct Lists {
    judgement::Lists judged;
    MediaGuard media;

    explicit Lists(const platform::Profile& profile)
        : judged(profile, judgement::Entries::resolved)
        , media(profile)
    { }
};

// Keyed by the profile in force and the environment its templates read, so a test's HOME gets its own lists;
// a running program builds them once.
std::shared_ptr<const Lists> currentLists()
{
    static std::mutex lock;
    static std::shared_ptr<const Lists> cached;
    static QByteArray cachedKey;
    const platform::Profile& profile = platform::Profile::current();
    // The NUL before each value keeps neighbours apart: HOME "/a" with USER "bc" gives another key
    // than HOME "/ab" with USER "c". An unset variable counts as an empty one.
    QByteArray key = QByteArray::number(quintptr(&profile));
    for (const char* name :
        { "HOME", "USER", "TMPDIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
        key += '\0' + qgetenv(name);
    std::scoped_lock guard(lock);
    // Built with the lock held, so threads arriving together wait for one build. A batch that
    // still holds the former lists keeps them alive after the cache moves on.
    if (!cached || key != cachedKey) {
        cached = std::make_shared<const Lists>(profile);
        cachedKey = key;
    }
    return cached;
}

// The checks of validate(), with the parent's resolution and the resolved home folder supplied by the caller.
template <typename ResolveParent>
Verdict judge(const Path& path, ResolveParent&& resolveParent, const std::function<const std::string&()>& home,
    const Lists& lists)
{
    const std::optional<std::vector<std::string>> pieces = judgement::plainNames(path.native());
    if (!pieces)
        return refuse(invalidReason);
    // For "/a/b/c" the parent is "/a/b" and "c" is held back; for "/a" it stays empty and "/" is
    // resolved instead.
    std::string parent;
    for (size_t i = 0; i + 1 < pieces->size(); ++i)
        parent += '/' + (*pieces)[i];
    // A parent that exists but cannot be resolved might lead anywhere.
    std::optional<std::string> resolved = resolveParent(parent.empty() ? std::string("/") : parent);
    if (!resolved)
        return refuse(invalidReason);
    // Cleared so that the join below gives "/a" and not "//a".
    if (*resolved == "/")
        resolved->clear();
    const std::string candidate = *resolved + '/' + pieces->back();
    const judgement::Judged judged = judgement::judge(
        candidate, lists.judged, home, [&lists](const std::string& c) { return lists.media.isProtected(Path(c)); });
    if (judged.code != judgement::Code::allowed)
        return { std::nullopt, reasonText(judged.code, judged.package) };
    // Hands back the path that was judged: with "/link" leading to "/data", "/link/x" becomes
    // "/data/x".
    return { Path(candidate), std::nullopt };
}

} // namespace

QString reasonText(platform::GuardJudgement::Code code, const QString& package)
{
    switch (code) {
    case judgement::Code::allowed:
        return {};
    case judgement::Code::invalid:
        return localized(invalidReason);
    case judgement::Code::protectedPath:
        return localized(protectedReason);
    case judgement::Code::notAllowed:
        return localized(notAllowedReason);
    case judgement::Code::packageOwned:
        return fill(localized(packageReason), { package });
    case judgement::Code::packageDatabase:
        return localized(packageDatabaseReason);
    case judgement::Code::notService:
        return localized(notServiceReason);
    }
    // Reached by a value outside the enumerators; it gets a reason too, since an empty text stands
    // for allowed.
    return localized(invalidReason);
}

std::optional<std::string> resolveExistingPrefix(const std::string& absolutePath)
{
    return judgement::resolveExistingPrefix(absolutePath);
}

Verdict validate(const Path& path)
{
    std::optional<std::string> home;
    return judge(
        path, [](const std::string& parent) { return judgement::resolveExistingPrefix(parent); },
        [&home]() -> const std::string& {
            if (!home)
                home = normalised(platform::Profile::current().home());
            return *home;
        },
        *currentLists());
}

// The lists are fixed at construction; parents and home fill as items are judged. A parent that
// could not be resolved is stored as well, so its siblings are refused without another attempt.
struct Batch::State {
    std::shared_ptr<const Lists> lists = currentLists();
    std::unordered_map<std::string, std::optional<std::string>> parents;
    std::optional<std::string> home;
};

Batch::Batch()
    : m_state(std::make_unique<State>())
{ }

// Defined here because State is incomplete in the header and unique_ptr needs the full type to
// delete it.
Batch::~Batch() = default;

Verdict Batch::validate(const Path& path)
{
    State& st = *m_state;
    return judge(
        path,
        [&st](const std::string& parent) {
            auto it = st.parents.find(parent);
            if (it == st.parents.end())
                it = st.parents.emplace(parent, judgement::resolveExistingPrefix(parent)).first;
            return it->second;
        },
        [&st]() -> const std::string& {
            if (!st.home)
                st.home = normalised(platform::Profile::current().home());
            return *st.home;
        },
        *st.lists);
}

Verdict Batch::validateLaunchPlist(const Path& path)
{
    Verdict verdict = validate(path);
    // Tests the resolved path the caller will act on, not the one passed in; a refusal from
    // validate() keeps its own reason.
    if (verdict.allowed() && !judgement::isServiceFile(verdict.path->native(), m_state->lists->judged))
        return refuse(notServiceReason);
    return verdict;
}

Verdict validateLaunchPlist(const Path& path)
{
    return Batch().validateLaunchPlist(path);
}

} // namespace qv::DeletionGuard
