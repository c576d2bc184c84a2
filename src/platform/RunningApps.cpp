#include "platform/RunningApps.h"

#include <QHash>

namespace qv::platform::RunningApps {

namespace {

// The kernel keeps at most this many bytes of a process's name.
constexpr qsizetype commBytes = 15;

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// systemd escapes every byte outside its unit-name alphabet as \xNN (a "-" of a desktop id as \x2d).
QString unescapeUnitPart(QByteArrayView part)
{
    QByteArray out;
    out.reserve(part.size());
    for (qsizetype i = 0; i < part.size(); ++i) {
        if (part[i] == '\\' && i + 3 < part.size() && part[i + 1] == 'x' && isHexDigit(part[i + 2])
            && isHexDigit(part[i + 3])) {
            out.append(char(part.sliced(i + 2, 2).toByteArray().toInt(nullptr, 16)));
            i += 3;
            continue;
        }
        out.append(part[i]);
    }
    return QString::fromUtf8(out);
}

bool samePrograms(const RunningProcess& a, const RunningProcess& b)
{
    if (a.program().empty() || b.program().empty())
        return a.program().empty() && b.program().empty() && a.comm == b.comm;
    return a.program() == b.program();
}

bool strictlyBelow(const Path& path, const std::string& folderWithSlash)
{
    const std::string& p = path.native();
    return p.size() > folderWithSlash.size() && p.compare(0, folderWithSlash.size(), folderWithSlash) == 0;
}

} // namespace

std::optional<ScopeUnit> parseScopeUnit(QByteArrayView unit)
{
    if (!unit.startsWith("app-"))
        return std::nullopt;
    QByteArrayView body = unit.sliced(4);
    if (body.endsWith(".scope")) {
        body.chop(6);
        // A scope always ends in "-<random>"; without it the name is not one of ours.
        const qsizetype dash = body.lastIndexOf('-');
        if (dash <= 0)
            return std::nullopt;
        body.truncate(dash);
    } else if (body.endsWith(".service")) {
        body.chop(8);
        if (const qsizetype at = body.indexOf('@'); at >= 0)
            body.truncate(at);
    } else {
        return std::nullopt;
    }
    ScopeUnit scope;
    // A "-" left unescaped separates the launcher from the application id; the id's own dashes are escaped.
    if (const qsizetype dash = body.indexOf('-'); dash >= 0) {
        scope.launcher = unescapeUnitPart(body.first(dash));
        body = body.sliced(dash + 1);
    }
    scope.applicationId = unescapeUnitPart(body);
    if (scope.applicationId.isEmpty())
        return std::nullopt;
    return scope;
}

std::optional<ScopeUnit> scopeOfCgroup(QByteArrayView cgroup)
{
    // The unified hierarchy's line ("0::/…") names the process's units; on a legacy hierarchy systemd's own does.
    QByteArrayView unified, legacy;
    for (QByteArrayView rest = cgroup; !rest.isEmpty();) {
        const qsizetype end = rest.indexOf('\n');
        const QByteArrayView line = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        if (line.startsWith("0::"))
            unified = line.sliced(3);
        else if (const qsizetype at = line.indexOf(":name=systemd:"); at >= 0)
            legacy = line.sliced(at + 14);
    }
    // A hybrid layout has both, with nothing but "/" on the unified line.
    for (QByteArrayView path : { unified, legacy }) {
        while (!path.isEmpty()) {
            const qsizetype slash = path.lastIndexOf('/');
            if (std::optional<ScopeUnit> scope = parseScopeUnit(path.sliced(slash + 1)))
                return scope;
            path.truncate(std::max<qsizetype>(slash, 0));
        }
    }
    return std::nullopt;
}

QList<RunningProcess> named(const QList<RunningProcess>& processes, const QSet<QString>& names)
{
    QSet<QByteArray> full, cut;
    for (const QString& name : names) {
        const QByteArray bytes = name.toUtf8();
        full.insert(bytes);
        cut.insert(bytes.left(commBytes));
    }
    QList<RunningProcess> out;
    for (const RunningProcess& p : processes) {
        const std::string base = p.executable.filename().native();
        const bool byExecutable = !base.empty() && full.contains(QByteArray::fromStdString(base));
        // A name longer than the kernel keeps is matched by its first 15 bytes.
        const bool byComm = full.contains(p.comm) || (p.comm.size() == commBytes && cut.contains(p.comm));
        if (byExecutable || byComm)
            out.append(p);
    }
    return out;
}

QList<RunningProcess> below(const QList<RunningProcess>& processes, const Path& folder)
{
    std::string prefix = folder.lexically_normal().native();
    if (prefix.empty())
        return {};
    if (prefix.back() != '/')
        prefix.push_back('/');
    QList<RunningProcess> out;
    for (const RunningProcess& p : processes) {
        if (strictlyBelow(p.executable, prefix) || (p.appImage && strictlyBelow(*p.appImage, prefix)))
            out.append(p);
    }
    return out;
}

QList<RunningProcess> groupTops(const QList<RunningProcess>& processes)
{
    QHash<pid_t, const RunningProcess*> byPid;
    for (const RunningProcess& p : processes)
        byPid.insert(p.pid, &p);
    QList<RunningProcess> out;
    for (const RunningProcess& p : processes) {
        const RunningProcess* parent = byPid.value(p.parentPid);
        if (!parent || parent == &p || !samePrograms(*parent, p))
            out.append(p);
    }
    return out;
}

} // namespace qv::platform::RunningApps
